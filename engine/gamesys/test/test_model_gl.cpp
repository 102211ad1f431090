// A textured model drawn by OpenGL (Mesa's software renderer on the test
// display) with the built-in model material and the default render script's
// depth test and culling, read back where its triangle should be.
#include "model_fixture.h"

#include <resource_builtins.h>

using namespace Vectormath::Aos;

namespace
{
    struct ModelGL : public gstest::ModelTest
    {
        ModelGL() { m_Render.m_OpenGL = true; }

        void ConfigureFactory(wyResource::NewFactoryParams& params) override
        {
            params.m_BuiltinsArchive = wyResourceBuiltinsArchive;
            params.m_BuiltinsArchiveSize = wyResourceBuiltinsArchive_SIZE;
        }

        std::vector<int> Pixel(uint32 x, uint32 y)
        {
            const gstest::Rgb c = m_Render.Pixel(x, y);
            return {c.m_R, c.m_G, c.m_B};
        }
    };
}

TEST_F(ModelGL, TexturedTriangleIsDrawnWhereItBelongs)
{
    // Facing the viewer, so that culling keeps it and the light is full.
    Encode("/model/front.meshsetc", "rig/rig.proto", "wyRigWBX.MeshSet",
           "mesh_entries { id: 0 meshes { positions: [0, 0, 0, 1, 0, 0, 0, 1, 0] texcoord0: [0, 0, 1, 0, 0, 1] "
           "indices: [0, 1, 2] weights: [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0] "
           "bone_indices: [0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0] normals: [0, 0, 1] normals_indices: [0, 0, 0] } }\n"
           "bone_list: [" + gstest::H("root") + ", " + gstest::H("mid") + ", " + gstest::H("tip") +
               "] max_bone_count: 3\n");
    WriteScene("/model/front.rigscenec", "/spine/chain.skeletonc", nullptr, nullptr, "/model/front.meshsetc");
    WriteModelFile("/model/gl.modelc", "/model/front.rigscenec", {"/sprite/t.texturec"}, "",
                   "/builtins/materials/model.material");
    WriteModelObject("/gl.goc", "/model/gl.modelc");
    wyGameObject::Collection* c = Load({{"/hero", "/gl.goc"}});
    ASSERT_NE(nullptr, c);
    wyGameObject::Instance* hero = Find(c, "/hero");
    wyGameObject::SetPosition(hero, Point3(4.0f, 4.0f, 0.0f));
    wyGameObject::SetScale(hero, 24.0f);
    wyGraphics::Context* gc = m_Render.m_GraphicsContext;
    wyRender::RenderContext* rc = m_Render.m_RenderContext;
    wyRender::SetViewMatrix(rc, Matrix4::identity());
    wyRender::SetProjectionMatrix(rc, Matrix4::orthographic(0, 32, 0, 32, -1, 1));
    wyGraphics::EnableState(gc, wyGraphics::STATE_DEPTH_TEST);
    wyGraphics::SetDepthMask(gc, true);
    wyGraphics::EnableState(gc, wyGraphics::STATE_CULL_FACE);
    wyGraphics::Clear(gc, wyGraphics::BUFFER_TYPE_COLOR_BIT | wyGraphics::BUFFER_TYPE_DEPTH_BIT, 0, 0, 0, 255, 1.0f, 0);
    Step(c);
    // The triangle (4, 4), (28, 4), (4, 28) over the 2x2 texture: red by
    // the right angle, green along the bottom edge, blue up the left.
    struct Probe
    {
        uint32 m_X, m_Y;
        int m_Channel; // dominant channel, -1: black
    };
    const Probe probes[] = {{6, 6, 0}, {22, 6, 1}, {6, 22, 2}, {24, 24, -1}, {2, 2, -1}};
    for (const Probe& p : probes)
    {
        SCOPED_TRACE(testing::Message() << p.m_X << ", " << p.m_Y);
        const std::vector<int> px = Pixel(p.m_X, p.m_Y);
        if (p.m_Channel < 0)
        {
            EXPECT_EQ(0, px[0] + px[1] + px[2]);
            continue;
        }
        EXPECT_GT(px[p.m_Channel], 150);
        for (int k = 0; k < 3; ++k)
        {
            if (k != p.m_Channel)
            {
                EXPECT_LT(px[k], px[p.m_Channel] / 2);
            }
        }
    }
    wyGraphics::DisableState(gc, wyGraphics::STATE_CULL_FACE);
    wyGraphics::DisableState(gc, wyGraphics::STATE_DEPTH_TEST);
}
