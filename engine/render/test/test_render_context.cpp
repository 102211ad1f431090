// The render context: defaults, render targets by name, view and
// projection, per-object constants, AddToRender and Draw's call sequence.
#include "render_fixture.h"

#include <wytest/log_capture.h>

using namespace wyRender;
using namespace wyRenderTest;
using namespace Vectormath::Aos;

TEST(RenderParams, DefaultsAreZeroExceptTheCommandBuffer)
{
    RenderContextParams p;
    EXPECT_EQ(nullptr, p.m_ScriptContext);
    EXPECT_EQ(nullptr, p.m_ScriptHost);
    EXPECT_EQ(nullptr, p.m_SystemFontMap);
    EXPECT_EQ(nullptr, p.m_VertexProgramData);
    EXPECT_EQ(nullptr, p.m_FragmentProgramData);
    // Seven sizes and limits are checked in one sum: unsigned values that do not wrap add up to 0
    // only if each is 0. A failure therefore does not tell which one changed.
    EXPECT_EQ(0u, p.m_MaxRenderTypes + p.m_MaxInstances + p.m_MaxRenderTargets + p.m_VertexProgramDataSize +
                      p.m_FragmentProgramDataSize + p.m_MaxCharacters + p.m_MaxDebugVertexCount);
    EXPECT_EQ(1024u, p.m_CommandBufferSize);
}

namespace
{
    // Device calls that the sequence comparisons look at; others, such as ActiveTexture, are left
    // out and do not make a test fail. DrawCalls names the elements one by one, so a name added
    // here must be added there too.
    const char* const DRAW_CALLS[] = {"UseProgram", "Uniform4fv", "UniformMatrix4fv", "Uniform1i", "BlendFunc", "ColorMask", "StencilMask",
                                      "StencilFunc", "StencilOp", "BindTexture", "DrawArrays", "DrawElements"};

    std::vector<std::string> DrawCalls()
    {
        return Calls({DRAW_CALLS[0], DRAW_CALLS[1], DRAW_CALLS[2], DRAW_CALLS[3], DRAW_CALLS[4], DRAW_CALLS[5], DRAW_CALLS[6],
                      DRAW_CALLS[7], DRAW_CALLS[8], DRAW_CALLS[9], DRAW_CALLS[10], DRAW_CALLS[11]});
    }

    // A matrix in the recorder's text form, for the world constant in Prologue.
    const char IDENTITY[] = "[1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 0 0 0 1]";
}

// Adds one material with five uniforms at the fixed locations 3 to 7. The expected strings in the
// tests spell out these locations, so a change to the list in SetUp changes them as well.
class RenderContextTest : public RenderTest
{
protected:
    // The base set-up runs first, because the material is created in the context it makes.
    void SetUp() override
    {
        RenderTest::SetUp();
        // tint (USER) and world (WORLD) are the material's own constants;
        // extra and fog are there for the objects' slots.
        m_Material = NewMaterial({{"tint", wyGraphics::TYPE_FLOAT_VEC4, 3},
                                  {"world", wyGraphics::TYPE_FLOAT_MAT4, 4},
                                  {"extra", wyGraphics::TYPE_FLOAT_VEC4, 5},
                                  {"fog", wyGraphics::TYPE_FLOAT_VEC4, 6},
                                  {"texture_sampler", wyGraphics::TYPE_SAMPLER_2D, 7}});
        // Draw sends this value for each object of the material, and it comes back as [1 0.5 0.25
        // 1] in Prologue.
        SetMaterialProgramConstant(m_Material, wyHashString64("tint"), Vector4(1.0f, 0.5f, 0.25f, 1.0f));
        // No value is given for world: its type makes Draw send a matrix, which is the identity
        // for the objects in these tests.
        SetMaterialProgramConstantType(m_Material, wyHashString64("world"), wyRenderWBX::MaterialDesc::CONSTANT_TYPE_WORLD);
        m_Program = GetMaterialProgram(m_Material);
    }

    // The calls every drawn object of m_Material starts with.
    std::vector<std::string> Prologue(const char* extra = 0)
    {
        // The matrix is listed last here and moved to second place below, which gives locations 3,
        // 4, 5, 6. extra and fog have no value on the material and go out as zeros. The sampler at
        // 7 is missing because it is sent only together with a texture.
        std::vector<std::string> calls = {Str("UseProgram(%u)", m_Program), "Uniform4fv(3, 1, [1 0.5 0.25 1])",
                                          "Uniform4fv(5, 1, [0 0 0 0])", "Uniform4fv(6, 1, [0 0 0 0])",
                                          std::string("UniformMatrix4fv(4, 1, 0, ") + IDENTITY + ")"};
        // The material's constants come in the program's uniform order.
        calls = {calls[0], calls[1], calls[4], calls[2], calls[3]};
        if (extra)
            calls.push_back(extra);
        return calls;
    }

    Material* m_Material = nullptr;
    wyGraphics::HProgram m_Program = 0;
};

// Each row alters a fresh object, draws it alone and expects the prologue followed by the row's
// tail. The order of the calls counts as well as their arguments.
TEST_F(RenderContextTest, DrawIssuesOneCallSequencePerObject)
{
    wyGraphics::TextureCreationParams tcp;
    tcp.m_Width = tcp.m_Height = 4;
    wyGraphics::Texture* texture = wyGraphics::NewTexture(m_GraphicsContext, tcp);
    NamedConstantBuffer* buffer = NewNamedConstantBuffer();
    SetNamedConstant(buffer, "fog", Vector4(9.0f, 9.0f, 9.0f, 9.0f));
    // The material has no uniform of this name. The row that uses the buffer expects a single call
    // from it, for fog, so an unknown name is passed over without a call.
    SetNamedConstant(buffer, "not_in_material", Vector4(1.0f, 1.0f, 1.0f, 1.0f));

    struct Case
    {
        const char* m_Name;
        // A plain function pointer, so the lambdas cannot capture anything; the fixture and the
        // texture come in as arguments instead.
        void (*m_Setup)(RenderObject& ro, RenderTest* test, wyGraphics::Texture* texture);
        // Whether Draw gets the named constant buffer or a null one.
        bool m_Buffer;
        std::vector<std::string> m_Tail; // after the prologue
    };
    // 0xde1 is the 2D texture target, and the number after it is the device's name for the
    // texture.
    const std::string texture_bind = Str("BindTexture(0xde1, %u)", texture->m_Texture);
    const Case cases[] = {
        {"count 0 is skipped without a program",
         [](RenderObject& ro, RenderTest*, wyGraphics::Texture*) { ro.m_VertexCount = 0; }, false, {}},
        {"arrays from the vertex start", [](RenderObject& ro, RenderTest*, wyGraphics::Texture*) { ro.m_VertexStart = 7; }, false,
         {"DrawArrays(4, 7, 3)"}},
        {"indices ignore the vertex start",
         [](RenderObject& ro, RenderTest* t, wyGraphics::Texture*) {
             // The start 7 must not show up: DrawElements gets offset 0, with 0x1403 for unsigned
             // short indices.
             ro.m_VertexStart = 7;
             ro.m_IndexBuffer = t->m_IndexBuffer;
             ro.m_IndexType = wyGraphics::TYPE_UNSIGNED_SHORT;
         },
         false, {"DrawElements(4, 3, 0x1403, 0)"}},
        {"blend only when flagged",
         [](RenderObject& ro, RenderTest*, wyGraphics::Texture*) {
             ro.m_SourceBlendFactor = wyGraphics::BLEND_FACTOR_SRC_ALPHA;
             ro.m_DestinationBlendFactor = wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
             ro.m_SetBlendFactors = 1;
         },
         false, {"BlendFunc(0x302, 0x303)", "DrawArrays(4, 0, 3)"}},
        {"blend factors without the flag are not applied",
         [](RenderObject& ro, RenderTest*, wyGraphics::Texture*) { ro.m_SourceBlendFactor = wyGraphics::BLEND_FACTOR_ONE; }, false,
         {"DrawArrays(4, 0, 3)"}},
        {"stencil only when flagged, colour mask from its bits",
         [](RenderObject& ro, RenderTest*, wyGraphics::Texture*) {
             // The fields get different values so that swapped arguments would show. The reference
             // mask 0x0f goes to StencilFunc and the buffer mask 0xf0 to StencilMask; the three
             // operations arrive in the order stencil fail, depth fail, pass.
             StencilTestParams& st = ro.m_StencilTestParams;
             st.m_Func = wyGraphics::COMPARE_FUNC_EQUAL;
             st.m_OpSFail = wyGraphics::STENCIL_OP_ZERO;
             st.m_OpDPFail = wyGraphics::STENCIL_OP_INCR;
             st.m_OpDPPass = wyGraphics::STENCIL_OP_REPLACE;
             st.m_Ref = 3;
             st.m_RefMask = 0x0f;
             st.m_BufferMask = 0xf0;
             // 0xa is binary 1010, and red is the highest of the four bits: red 1, green 0, blue
             // 1, alpha 0, hence ColorMask(1, 0, 1, 0).
             st.m_ColorBufferMask = 0xa; // red and blue
             ro.m_SetStencilTest = 1;
         },
         false,
         {"ColorMask(1, 0, 1, 0)", "StencilMask(0xf0)", "StencilFunc(0x202, 3, 0xf)", "StencilOp(0x0, 0x1e02, 0x1e01)",
          "DrawArrays(4, 0, 3)"}},
        {"object constants in slot order, then the buffer",
         [](RenderObject& ro, RenderTest*, wyGraphics::Texture*) {
             // fog is enabled before extra although its location is higher, so the calls 6 then 5
             // show that slots decide the order. The buffer's fog comes last and is therefore the
             // value in force at the draw.
             EnableRenderObjectConstant(&ro, wyHashString64("fog"), Vector4(1.0f, 2.0f, 3.0f, 4.0f));
             EnableRenderObjectConstant(&ro, wyHashString64("extra"), Vector4(5.0f, 6.0f, 7.0f, 8.0f));
         },
         true, {"Uniform4fv(6, 1, [1 2 3 4])", "Uniform4fv(5, 1, [5 6 7 8])", "Uniform4fv(6, 1, [9 9 9 9])", "DrawArrays(4, 0, 3)"}},
        {"a texture binds with its sampler slot",
         [](RenderObject& ro, RenderTest*, wyGraphics::Texture* t) { ro.m_Textures[0] = t; }, false,
         {texture_bind, "Uniform1i(7, 0)", "DrawArrays(4, 0, 3)", "BindTexture(0xde1, 0)"}},
    };

    // The sampler is set for all rows, but Uniform1i(7, 0) is expected only where the object has a
    // texture: location 7, unit 0. That row also expects the texture to be unbound after the draw.
    SetMaterialSampler(m_Material, wyHashString64("texture_sampler"), 0, wyGraphics::TEXTURE_WRAP_REPEAT, wyGraphics::TEXTURE_WRAP_REPEAT,
                       wyGraphics::TEXTURE_FILTER_NEAREST, wyGraphics::TEXTURE_FILTER_NEAREST);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // A new object per row, so that flags and constants set by one row do not reach the next.
        RenderObject ro;
        Prepare(ro, m_Material, 3);
        c.m_Setup(ro, this, texture);
        // Without this the objects of earlier rows would still be in the list and be drawn again.
        ClearRenderObjects(m_Context);
        ASSERT_EQ(RESULT_OK, AddToRender(m_Context, &ro));
        wyGraphics::ClearRecordedCalls();
        ASSERT_EQ(RESULT_OK, Draw(m_Context, 0, c.m_Buffer ? buffer : 0));
        std::vector<std::string> expected;
        // An empty tail stands for no calls at all, so the prologue is left out too: an object
        // with vertex count 0 must not even select its program.
        if (!c.m_Tail.empty())
        {
            expected = Prologue();
            expected.insert(expected.end(), c.m_Tail.begin(), c.m_Tail.end());
        }
        EXPECT_EQ(expected, DrawCalls());
    }
    DeleteNamedConstantBuffer(buffer);
    wyGraphics::DeleteTexture(texture);
}

TEST_F(RenderContextTest, OverrideDrawsWithItsProgramWhileThePredicateTestsTheObjectsMaterial)
{
    // Neither of the objects' materials has uniforms, so each of their draws is just UseProgram
    // and DrawArrays. Only the override has a constant, at location 2.
    Material* tagged = NewMaterial({});
    AddMaterialTag(tagged, wyHashString64("tile"));
    Material* untagged = NewMaterial({});
    Material* override_material = NewMaterial({{"tint", wyGraphics::TYPE_FLOAT_VEC4, 2}});
    SetMaterialProgramConstant(override_material, wyHashString64("tint"), Vector4(0.0f, 1.0f, 0.0f, 1.0f));

    RenderObject a, b;
    Prepare(a, tagged, 6);
    Prepare(b, untagged, 9);
    // The objects are added once and drawn by all four rows: Draw does not empty the list. The
    // counts 6 and 9 identify them.
    AddToRender(m_Context, &a);
    AddToRender(m_Context, &b);
    Predicate predicate;
    predicate.m_Tags[predicate.m_TagCount++] = wyHashString64("tile");

    struct Case
    {
        const char* m_Name;
        Material* m_Override;
        Predicate* m_Predicate;
        std::vector<std::string> m_Expected;
    };
    // The override has no tile tag, yet the third row draws the 6 vertices of a and leaves out b,
    // so the predicate looks at the object's material. In the last row the program and the tint
    // are sent again for the second object, although both use the same material.
    const Case cases[] = {
        {"own materials, no predicate", 0, 0,
         {Str("UseProgram(%u)", GetMaterialProgram(tagged)), "DrawArrays(4, 0, 6)", Str("UseProgram(%u)", GetMaterialProgram(untagged)),
          "DrawArrays(4, 0, 9)"}},
        {"own materials, predicate", 0, &predicate, {Str("UseProgram(%u)", GetMaterialProgram(tagged)), "DrawArrays(4, 0, 6)"}},
        {"override, predicate on the objects' own tags", override_material, &predicate,
         {Str("UseProgram(%u)", GetMaterialProgram(override_material)), "Uniform4fv(2, 1, [0 1 0 1])", "DrawArrays(4, 0, 6)"}},
        {"override, no predicate", override_material, 0,
         {Str("UseProgram(%u)", GetMaterialProgram(override_material)), "Uniform4fv(2, 1, [0 1 0 1])", "DrawArrays(4, 0, 6)",
          Str("UseProgram(%u)", GetMaterialProgram(override_material)), "Uniform4fv(2, 1, [0 1 0 1])", "DrawArrays(4, 0, 9)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // A null material, as in the first two rows, means no override.
        SetMaterialOverride(m_Context, c.m_Override);
        wyGraphics::ClearRecordedCalls();
        Draw(m_Context, c.m_Predicate, 0);
        EXPECT_EQ(c.m_Expected, DrawCalls());
    }
}

TEST_F(RenderContextTest, TextureOverrideReplacesTheObjectsTextureOnItsUnit)
{
    wyGraphics::TextureCreationParams tcp;
    wyGraphics::Texture* own = wyGraphics::NewTexture(m_GraphicsContext, tcp);
    wyGraphics::Texture* over = wyGraphics::NewTexture(m_GraphicsContext, tcp);
    RenderObject ro;
    Prepare(ro, m_Material, 3);
    // The texture id of own must not appear among the expected calls, since the override takes
    // over unit 1.
    ro.m_Textures[1] = own;
    SetTextureUnit(m_Context, 1, over);
    SetTextureUnit(m_Context, 31, over); // the object has nothing on 31: the override still binds
    AddToRender(m_Context, &ro);
    wyGraphics::ClearRecordedCalls();
    Draw(m_Context, 0, 0);
    // ActiveTexture takes 0x84c0 plus the unit: unit 1 gives 0x84c1 and unit 31 gives 0x84df.
    // Units are bound in rising order before the draw and unbound in the same order after it.
    std::vector<std::string> expected = {"ActiveTexture(0x84c1)", Str("BindTexture(0xde1, %u)", over->m_Texture),
                                         "ActiveTexture(0x84df)", Str("BindTexture(0xde1, %u)", over->m_Texture),
                                         "ActiveTexture(0x84c1)", "BindTexture(0xde1, 0)",
                                         "ActiveTexture(0x84df)", "BindTexture(0xde1, 0)"};
    EXPECT_EQ(expected, Calls({"ActiveTexture", "BindTexture"}));
    // The overrides are removed before the textures are deleted, so the context does not keep
    // pointers to them.
    SetTextureUnit(m_Context, 1, 0);
    SetTextureUnit(m_Context, 31, 0);
    wyGraphics::DeleteTexture(own);
    wyGraphics::DeleteTexture(over);
}

TEST_F(RenderContextTest, ObjectConstantSlots)
{
    const uint64_t tint = wyHashString64("tint"), extra = wyHashString64("extra"), fog = wyHashString64("fog"),
                   world = wyHashString64("world"), absent = wyHashString64("absent");
    wytest::LogCapture log;
    RenderObject ro;
    Prepare(ro, m_Material, 3);

    EnableRenderObjectConstant(&ro, absent, Vector4(1.0f));
    // A location of -1 marks a free slot, here and in the checks below.
    for (const Constant& c : ro.m_Constants)
        EXPECT_EQ(-1, c.m_Location) << "a name the material lacks changes nothing";

    // tint takes slot 0 and extra slot 1. The third call finds the hash of tint already in slot 0
    // and replaces the value there, so slot 2 is still free.
    EnableRenderObjectConstant(&ro, tint, Vector4(1.0f));
    EnableRenderObjectConstant(&ro, extra, Vector4(2.0f));
    EnableRenderObjectConstant(&ro, tint, Vector4(3.0f)); // in place
    EXPECT_EQ(tint, ro.m_Constants[0].m_NameHash);
    EXPECT_EQ(3.0f, ro.m_Constants[0].m_Value.getX());
    // The location comes from the material: SetUp declared tint at 3.
    EXPECT_EQ(3, ro.m_Constants[0].m_Location);
    EXPECT_EQ(-1, ro.m_Constants[2].m_Location);

    // These two take slots 2 and 3, the last free ones. The log is still empty afterwards, so the
    // absent name at the start was ignored without a message.
    EnableRenderObjectConstant(&ro, fog, Vector4(4.0f));
    EnableRenderObjectConstant(&ro, world, Vector4(5.0f));
    EXPECT_TRUE(log.Lines().empty());
    // The name must be one the material has. An unknown one would be ignored silently, as absent
    // was, and never get as far as the lack of slots.
    const uint64_t fifth = wyHashString64("texture_sampler");
    EnableRenderObjectConstant(&ro, fifth, Vector4(6.0f));
    EnableRenderObjectConstant(&ro, fifth, Vector4(6.0f));
    ASSERT_EQ(2u, log.Lines().size()) << "one error per call";
    EXPECT_EQ("ERROR:RENDER: Out of per object constant slots, max 4, when setting constant texture_sampler \n", log.Lines()[0]);
    // The refused calls have not pushed out or moved any of the four constants.
    const uint64_t held[] = {tint, extra, fog, world};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(held[i], ro.m_Constants[i].m_NameHash);

    // Disabling frees slot 1 in the middle, and the next new name goes into that gap. Its location
    // 7 is the sampler's from SetUp.
    DisableRenderObjectConstant(&ro, extra);
    EXPECT_EQ(-1, ro.m_Constants[1].m_Location);
    EnableRenderObjectConstant(&ro, fifth, Vector4(6.0f));
    EXPECT_EQ(fifth, ro.m_Constants[1].m_NameHash) << "a freed slot is reused";
    EXPECT_EQ(7, ro.m_Constants[1].m_Location);

    EXPECT_DEATH(EnableRenderObjectConstant(0, tint, Vector4(1.0f)), "ro");
    // This object has not been through Prepare and has no material in which to look up the name,
    // which stops the call.
    RenderObject bare;
    EXPECT_DEATH(EnableRenderObjectConstant(&bare, tint, Vector4(1.0f)), "m_Material");
    EXPECT_DEATH(DisableRenderObjectConstant(0, tint), "ro");
}

TEST_F(RenderContextTest, AddToRenderWarnsOnceWhenFull)
{
    wytest::LogCapture log;
    RenderObject ro;
    Prepare(ro, m_Material, 3);
    // The same object may be added repeatedly, and each time uses up one of the m_MaxInstances
    // places.
    for (uint32_t i = 0; i < m_Params.m_MaxInstances; ++i)
        ASSERT_EQ(RESULT_OK, AddToRender(m_Context, &ro));
    // Each call past the limit returns the error, but only the first one logs a warning.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RESULT_OUT_OF_RESOURCES, AddToRender(m_Context, &ro));
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_EQ("WARNING:RENDER: Renderer is out of resources, some objects will not be rendered.\n", log.Lines()[0]);
    // Clearing the list makes room again without a new context.
    ClearRenderObjects(m_Context);
    EXPECT_EQ(RESULT_OK, AddToRender(m_Context, &ro));
    // A null context is reported through the result code here, where the constant functions above
    // stop the process.
    EXPECT_EQ(RESULT_INVALID_CONTEXT, AddToRender(0, &ro));
    EXPECT_EQ(RESULT_INVALID_CONTEXT, Draw(0, 0, 0));
    EXPECT_EQ(RESULT_INVALID_CONTEXT, DeleteRenderContext(0, 0));
}

TEST_F(RenderContextTest, ViewProjectionIsTheSameWhicheverMatrixComesFirst)
{
    const Matrix4 view = Matrix4::lookAt(Point3(1.0f, 2.0f, 5.0f), Point3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f));
    const Matrix4 projection = Matrix4::perspective(1.0f, 1.5f, 0.1f, 100.0f);
    // The order of the product matters: view is applied first, then projection.
    const Matrix4 expected = projection * view;
    for (int projection_first = 0; projection_first < 2; ++projection_first)
    {
        // Both matrices go back to identity, so the second pass cannot succeed on values left by
        // the first. If only SetProjectionMatrix updated the product, the pass that sets the
        // projection first would end with the projection alone.
        SetViewMatrix(m_Context, Matrix4::identity());
        SetProjectionMatrix(m_Context, Matrix4::identity());
        if (projection_first)
        {
            SetProjectionMatrix(m_Context, projection);
            SetViewMatrix(m_Context, view);
        }
        else
        {
            SetViewMatrix(m_Context, view);
            SetProjectionMatrix(m_Context, projection);
        }
        const Matrix4* vp = GetViewProjectionMatrix(m_Context);
        // The elements are compared exactly, without a tolerance, so the context has to form the
        // same product and not one that is merely close.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_EQ(expected.getElem(c, r), vp->getElem(c, r));
    }
}

TEST_F(RenderContextTest, RenderTargetsByName)
{
    wyGraphics::RenderTarget* targets[5];
    for (uintptr_t i = 0; i < 5; ++i)
        targets[i] = (wyGraphics::RenderTarget*)(0x1000 + i * 0x10); // never dereferenced
    const uint64_t a = wyHashString64("a"), b = wyHashString64("b");
    EXPECT_EQ(RESULT_OK, RegisterRenderTarget(m_Context, targets[0], a));
    // A name may be registered more than once, and each registration takes a place of its own.
    EXPECT_EQ(RESULT_OK, RegisterRenderTarget(m_Context, targets[1], a)); // same name again
    EXPECT_EQ(RESULT_OK, RegisterRenderTarget(m_Context, targets[2], b));
    EXPECT_EQ(RESULT_OK, RegisterRenderTarget(m_Context, targets[3], b));
    // Four targets are registered by now, which is the limit this test expects from the fixture.
    // The fifth is refused and must leave the earlier ones findable.
    EXPECT_EQ(RESULT_BUFFER_IS_FULL, RegisterRenderTarget(m_Context, targets[4], b));
    EXPECT_EQ(RESULT_INVALID_CONTEXT, RegisterRenderTarget(0, targets[4], b));
    EXPECT_EQ(targets[0], GetRenderTarget(m_Context, a)) << "the first registered wins";
    EXPECT_EQ(targets[2], GetRenderTarget(m_Context, b));
    // An unknown name gives null.
    EXPECT_EQ(nullptr, GetRenderTarget(m_Context, wyHashString64("c")));

    // A deleted target is never handed out; the next of its name is.
    UnregisterRenderTarget(m_Context, targets[0]);
    EXPECT_EQ(targets[1], GetRenderTarget(m_Context, a));
    // Removal goes by target, not by name: both targets called a have to be removed before the
    // name is gone.
    UnregisterRenderTarget(m_Context, targets[1]);
    EXPECT_EQ(nullptr, GetRenderTarget(m_Context, a));
    // targets[4] was refused above and fits now that two places are free.
    EXPECT_EQ(RESULT_OK, RegisterRenderTarget(m_Context, targets[4], a)) << "removal frees its place";
    EXPECT_EQ(targets[4], GetRenderTarget(m_Context, a));
}

TEST_F(RenderContextTest, RenderSocketLivesWithTheContext)
{
    // The handle is kept in a local so that it can still be tested once the context is gone.
    wyMessage::HSocket socket = GetRenderSocket(m_Context);
    EXPECT_TRUE(wyMessage::IsSocketValid(socket));
    EXPECT_STREQ("@render", wyMessage::GetSocketName(socket));
    // Materials are deleted before the context they belong to. m_Material is the first entry of
    // m_Materials, because SetUp creates it first; erasing that entry keeps the loop from deleting
    // it a second time.
    DeleteMaterial(m_Context, m_Material);
    m_Materials.erase(m_Materials.begin());
    for (Material* m : m_Materials)
        DeleteMaterial(m_Context, m);
    m_Materials.clear();
    EXPECT_EQ(RESULT_OK, DeleteRenderContext(m_Context, 0));
    // With the list cleared and the pointer at 0, the fixture holds nothing that has already been
    // deleted.
    m_Context = 0;
    EXPECT_FALSE(wyMessage::IsSocketValid(socket));
}

namespace
{
    // A Lua half that records what the context asks of it.
    struct FakeScriptHost
    {
        // Keeps its arguments for the test to compare and returns the address of s_State, which
        // serves only as a recognisable pointer and has no script state behind it.
        static RenderScriptContext* New(RenderContext* context, wyScript::Context* script_context, uint32_t size)
        {
            s_Calls.push_back(Str("new %u", size));
            s_NewContext = context;
            s_ScriptContext = script_context;
            return (RenderScriptContext*)&s_State;
        }
        // Records whether it gets back the pointer that New returned and whether the context's
        // socket is still valid. A context torn down too early would turn the entry into "delete
        // own after the context" and fail the comparison.
        static void Delete(RenderContext* context, RenderScriptContext* state)
        {
            // The Lua half frees its targets through a context still whole.
            bool whole = context == s_NewContext && wyMessage::IsSocketValid(GetRenderSocket(context));
            s_Calls.push_back(std::string(state == (RenderScriptContext*)&s_State ? "delete own" : "delete other") +
                              (whole ? "" : " after the context"));
        }
        // RenderScriptHost holds plain function pointers with no object to go with them, so the
        // records have to be static. The test clears the calls before each row.
        static std::vector<std::string> s_Calls;
        static RenderContext* s_NewContext;
        static wyScript::Context* s_ScriptContext;
        static int s_State;
        static char s_Lua;
    };
    std::vector<std::string> FakeScriptHost::s_Calls;
    RenderContext* FakeScriptHost::s_NewContext;
    wyScript::Context* FakeScriptHost::s_ScriptContext;
    int FakeScriptHost::s_State;
    char FakeScriptHost::s_Lua;

    const RenderScriptHost FAKE_HOST = {FakeScriptHost::New, FakeScriptHost::Delete};
}

TEST_F(RenderContextTest, ScriptHostMakesTheLuaHalfOnlyWithAScriptContext)
{
    // One "@render" socket at a time: the fixture's context goes first.
    for (Material* m : m_Materials)
        DeleteMaterial(m_Context, m);
    m_Materials.clear();
    DeleteRenderContext(m_Context, 0);
    m_Context = 0;

    // Only the address matters, since the fake host stores and compares it without reading through
    // it.
    wyScript::Context* script_context = (wyScript::Context*)&FakeScriptHost::s_Lua;
    struct Case
    {
        wyScript::Context* m_ScriptContext;
        std::vector<std::string> m_Calls;
    } cases[] = {
        {script_context, {"new 7", "delete own"}},
        {0, {}},
    };
    // Both rows supply the host; only the script context differs. The second row expects no calls
    // at all, so a host alone does not create a script half.
    for (const Case& c : cases)
    {
        FakeScriptHost::s_Calls.clear();
        FakeScriptHost::s_NewContext = 0;
        RenderContextParams params;
        params.m_ScriptContext = c.m_ScriptContext;
        params.m_ScriptHost = &FAKE_HOST;
        // A value unlike the default 1024, so that "new 7" shows that the host is given the
        // command buffer size from the params.
        params.m_CommandBufferSize = 7;
        RenderContext* context = NewRenderContext(m_GraphicsContext, params);
        EXPECT_EQ(c.m_ScriptContext, GetScriptContext(context));
        // Without a script context there is no script half, and the getter returns null.
        EXPECT_EQ(c.m_ScriptContext ? (RenderScriptContext*)&FakeScriptHost::s_State : nullptr, GetRenderScriptContext(context));
        if (c.m_ScriptContext)
        {
            EXPECT_EQ(context, FakeScriptHost::s_NewContext);
            EXPECT_EQ(c.m_ScriptContext, FakeScriptHost::s_ScriptContext);
        }
        EXPECT_EQ(RESULT_OK, DeleteRenderContext(context, 0));
        // Compared after the context is deleted, so the list covers both ends: one creation and
        // one deletion, in that order.
        EXPECT_EQ(c.m_Calls, FakeScriptHost::s_Calls);
    }

    // A script context with no host to run it is the caller's mistake.
    RenderContextParams params;
    params.m_ScriptContext = script_context;
    // m_ScriptHost is still null from the defaults, and the creation stops on it. This happens in
    // the death test's child process, so there is no context to delete here.
    EXPECT_DEATH(NewRenderContext(m_GraphicsContext, params), "m_ScriptHost");
}
