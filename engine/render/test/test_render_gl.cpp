// The render list on a real device: overlapping blended quads drawn far
// before near whatever order they were submitted in.
#include "render_gl_fixture.h"

using namespace wyRender;
using namespace wyRenderTest;
using namespace Vectormath::Aos;

namespace
{
    const char VS_TINT[] =
        "uniform mat4 view_proj;\n"
        "attribute vec3 position;\n"
        "void main() { gl_Position = view_proj * vec4(position, 1.0); }\n";
    const char FS_TINT[] =
        "uniform vec4 tint;\n"
        "void main() { gl_FragColor = tint; }\n";

    // Each entry's user data is the render object it stands for.
    void DrawEntries(const RenderListDispatchParams& params)
    {
        // BEGIN and END have no entries to add; the test needs nothing from them.
        if (params.m_Operation != RENDER_LIST_OPERATION_BATCH)
            return;
        for (const uint32_t* i = params.m_Begin; i != params.m_End; ++i)
            AddToRender(params.m_Context, (RenderObject*)params.m_Buf[*i].m_UserData);
    }
}

typedef RenderGLTest RenderGL;

TEST_F(RenderGL, BlendedQuadsAreDrawnFarBeforeNear)
{
    // sizeof counts the terminating zero of the string, which is not part of the source, hence the
    // - 1.
    wyGraphics::HVertexProgram vs = wyGraphics::NewVertexProgram(m_GraphicsContext, VS_TINT, sizeof(VS_TINT) - 1);
    wyGraphics::HFragmentProgram fs = wyGraphics::NewFragmentProgram(m_GraphicsContext, FS_TINT, sizeof(FS_TINT) - 1);
    ASSERT_NE(0u, vs);
    ASSERT_NE(0u, fs);
    Material* material = NewMaterial(m_Context, vs, fs);
    ASSERT_NE(0u, GetMaterialProgram(material));
    ASSERT_NE(-1, GetMaterialConstantLocation(material, wyHashString64("tint")));
    // view_proj is thereby filled from the matrices set on the context below, while tint stays a
    // value each render object carries.
    SetMaterialProgramConstantType(material, wyHashString64("view_proj"), wyRenderWBX::MaterialDesc::CONSTANT_TYPE_VIEWPROJ);

    wyGraphics::VertexElement elements[] = {{"position", 0, 3, wyGraphics::TYPE_FLOAT, false}};
    wyGraphics::VertexDeclaration* vd = wyGraphics::NewVertexDeclaration(m_GraphicsContext, elements, 1);
    // Two triangles each: the far quad covers x -1..0.5, the near quad -0.5..1.
    const float far_quad[] = {-1, -1, 0, 0.5f, -1, 0, -1, 1, 0, -1, 1, 0, 0.5f, -1, 0, 0.5f, 1, 0};
    const float near_quad[] = {-0.5f, -1, 0, 1, -1, 0, -0.5f, 1, 0, -0.5f, 1, 0, 1, -1, 0, 1, 1, 0};
    wyGraphics::HVertexBuffer far_vb = wyGraphics::NewVertexBuffer(m_GraphicsContext, sizeof(far_quad), far_quad, wyGraphics::BUFFER_USAGE_STATIC_DRAW);
    wyGraphics::HVertexBuffer near_vb = wyGraphics::NewVertexBuffer(m_GraphicsContext, sizeof(near_quad), near_quad, wyGraphics::BUFFER_USAGE_STATIC_DRAW);

    RenderObject objects[2];
    // Index 0 is the near quad and index 1 the far one; tints and z further down follow the same
    // order and must change together with this.
    const wyGraphics::HVertexBuffer buffers[2] = {near_vb, far_vb};
    const Vector4 tints[2] = {Vector4(0.0f, 1.0f, 0.0f, 0.5f), Vector4(1.0f, 0.0f, 0.0f, 0.5f)}; // near green, far red
    for (int i = 0; i < 2; ++i)
    {
        RenderObject& ro = objects[i];
        ro.m_Material = material;
        ro.m_VertexBuffer = buffers[i];
        ro.m_VertexDeclaration = vd;
        ro.m_PrimitiveType = wyGraphics::PRIMITIVE_TRIANGLES;
        ro.m_VertexCount = 6;
        // The result is source * alpha + destination * (1 - alpha), which depends on the drawing
        // order where the quads overlap. That is what makes the order visible in the pixels.
        ro.m_SourceBlendFactor = wyGraphics::BLEND_FACTOR_SRC_ALPHA;
        ro.m_DestinationBlendFactor = wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        ro.m_SetBlendFactors = 1;
        EnableRenderObjectConstant(&ro, wyHashString64("tint"), tints[i]);
    }

    // The near quad is submitted first; the list must still draw it last.
    SetViewMatrix(m_Context, Matrix4::translation(Vector3(0.0f, 0.0f, -5.0f)));
    // The view moves the world by -5, so the entries at z = 2 and z = -2 lie 3 and 7 in front of
    // the camera, both inside the 1..10 range. The vertices themselves all have z = 0: only
    // m_WorldPosition tells the quads apart in depth.
    SetProjectionMatrix(m_Context, Matrix4::orthographic(-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 10.0f));
    RenderListBegin(m_Context);
    uint8_t dispatch = RenderListMakeDispatch(m_Context, DrawEntries, 0);
    RenderListEntry* entries = RenderListAlloc(m_Context, 2);
    const float z[2] = {2.0f, -2.0f}; // world z: the near quad is closer to the camera at z = 5
    for (int i = 0; i < 2; ++i)
    {
        RenderListEntry& e = entries[i];
        // Gives the fields not set below, such as m_Order and m_TagMask, a defined value.
        e = RenderListEntry();
        e.m_WorldPosition = Point3(0.0f, 0.0f, z[i]);
        e.m_MajorOrder = MAJOR_ORDER_DEPTH;
        e.m_Dispatch = dispatch;
        // The near quad has the lower batch key as well as the lower index, so neither of these
        // could put the far one first; only depth can. Different keys also keep the two in
        // separate runs.
        e.m_BatchKey = (uint32_t)i;
        e.m_UserData = (uintptr_t)&objects[i];
    }
    RenderListSubmit(m_Context, entries, entries + 2);
    RenderListEnd(m_Context);

    wyGraphics::Clear(m_GraphicsContext, wyGraphics::BUFFER_TYPE_COLOR_BIT, 0, 0, 0, 255, 1.0f, 0);
    // The objects only set the blend factors; blending itself is switched on here around the draw.
    wyGraphics::EnableState(m_GraphicsContext, wyGraphics::STATE_BLEND);
    ASSERT_EQ(RESULT_OK, DrawRenderList(m_Context, 0, 0));
    wyGraphics::DisableState(m_GraphicsContext, wyGraphics::STATE_BLEND);

    // Red at alpha 0.5 over black: 255 * 0.5 is about 128.
    EXPECT_RGB_NEAR(128, 0, 0, Pixel(3, 16));  // far quad alone
    // The far quad leaves red 128; the near one halves it to 64 and adds green 128. The opposite
    // order would give 128, 64, 0.
    EXPECT_RGB_NEAR(64, 128, 0, Pixel(16, 16)); // green over red: near drawn last
    EXPECT_RGB_NEAR(0, 128, 0, Pixel(29, 16)); // near quad alone
    // AddToRender was given pointers to the local objects, so the context is emptied before they
    // go out of scope.
    ClearRenderObjects(m_Context);

    wyGraphics::DeleteVertexBuffer(far_vb);
    wyGraphics::DeleteVertexBuffer(near_vb);
    wyGraphics::DeleteVertexDeclaration(vd);
    DeleteMaterial(m_Context, material);
    wyGraphics::DeleteVertexProgram(vs);
    wyGraphics::DeleteFragmentProgram(fs);
}
