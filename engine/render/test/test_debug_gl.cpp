// The debug renderer on a real device, with the built-in debug shaders: a
// 3D line under a known view-projection and a 2D rectangle land on their pixels.
#include "render_gl_fixture.h"
#include "render/debug/debug_renderer_private.h"
#include "render/debug_shaders.h"

using namespace wyRender;
using namespace wyRenderTest;
using namespace Vectormath::Aos;

namespace
{
    class DebugGL : public RenderGLTest
    {
    protected:
        void SetUp() override
        {
            ResetDebugVertexWarning();
            RenderGLTest::SetUp();
        }
        void Configure(RenderContextParams& params) override
        {
            params.m_MaxDebugVertexCount = 64;
            params.m_VertexProgramData = wyRenderDebugVertexProgram;
            params.m_VertexProgramDataSize = wyRenderDebugVertexProgram_SIZE;
            params.m_FragmentProgramData = wyRenderDebugFragmentProgram;
            params.m_FragmentProgramDataSize = wyRenderDebugFragmentProgram_SIZE;
        }
    };
}

TEST_F(DebugGL, LineAndRectangleLandOnTheirPixels)
{
    ASSERT_NE(nullptr, m_Context->m_DebugRenderer->m_Materials[0]) << "the built-in shaders compile and link";
    // World units are pixels: x and y 0..32 across the window.
    SetViewMatrix(m_Context, Matrix4::translation(Vector3(0.0f, 0.0f, -1.0f)));
    SetProjectionMatrix(m_Context, Matrix4::orthographic(0.0f, (float)GL_SIZE, 0.0f, (float)GL_SIZE, 0.1f, 10.0f));
    Line3D(m_Context, Point3(0.0f, 10.4f, 0.0f), Point3((float)GL_SIZE, 10.4f, 0.0f), Vector4(1.0f, 0.0f, 0.0f, 1.0f),
           Vector4(1.0f, 0.0f, 0.0f, 1.0f));
    Square2d(m_Context, 20.0f, 20.0f, 28.0f, 28.0f, Vector4(0.0f, 1.0f, 0.0f, 1.0f));

    wyGraphics::Clear(m_GraphicsContext, wyGraphics::BUFFER_TYPE_COLOR_BIT, 0, 0, 0, 255, 1.0f, 0);
    RenderListBegin(m_Context);
    RenderListEnd(m_Context);
    ASSERT_EQ(RESULT_OK, DrawDebug3d(m_Context));
    EXPECT_RGB_NEAR(255, 0, 0, Pixel(3, 10));
    EXPECT_RGB_NEAR(255, 0, 0, Pixel(30, 10));
    EXPECT_RGB_NEAR(0, 0, 0, Pixel(24, 24)); // 2D shapes wait for their own draw

    // The render script's 2D view for draw_debug2d: the same pixels here.
    ASSERT_EQ(RESULT_OK, DrawDebug2d(m_Context));
    EXPECT_RGB_NEAR(0, 255, 0, Pixel(20, 20));
    EXPECT_RGB_NEAR(0, 255, 0, Pixel(27, 27));
    EXPECT_RGB_NEAR(0, 0, 0, Pixel(28, 24));
    EXPECT_RGB_NEAR(0, 0, 0, Pixel(3, 11));
    ClearRenderObjects(m_Context);
}
