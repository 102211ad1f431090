// The physics debug-draw callbacks: whole segments and triangles only, seen
// as the vertex counts the debug renderer draws.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <graphics/graphics_recording.h>
#include <physics/physics.h>
#include <render/debug_shaders.h>
#include <render/render.h>

#include "engine/engine_callbacks.h"

using Vectormath::Aos::Point3;
using Vectormath::Aos::Vector4;

namespace
{
    // Runs the debug callbacks against a real render context on the fake window backend and the
    // recording graphics device, so a test can read back what would be drawn as text, with no
    // display needed.
    class PhysicsDebugRenderTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            wyGlfwFake::Reset();
            // The backend and the device are chosen before NewContext, so that the contexts below
            // are made on the fakes.
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            wyGraphics::ResetRecording();
            wyGraphics::SetDevice(wyGraphics::GetRecordingDevice());
            wyGraphics::ContextParams graphics_params;
            m_GraphicsContext = wyGraphics::NewContext(graphics_params);
            ASSERT_NE(nullptr, m_GraphicsContext);
            wyRender::RenderContextParams params;
            params.m_MaxInstances = 16;
            // Well above the eight vertices that the largest case submits, so the limit plays no
            // part in the expected counts.
            params.m_MaxDebugVertexCount = 64;
            params.m_VertexProgramData = wyRenderDebugVertexProgram;
            params.m_VertexProgramDataSize = wyRenderDebugVertexProgram_SIZE;
            params.m_FragmentProgramData = wyRenderDebugFragmentProgram;
            params.m_FragmentProgramDataSize = wyRenderDebugFragmentProgram_SIZE;
            m_Context = wyRender::NewRenderContext(m_GraphicsContext, params);
            ASSERT_NE(nullptr, m_Context);
            for (uint32_t i = 0; i < 8; ++i)
                m_Points[i] = Point3((float)i, (float)(2 * i), 0.0f);
        }

        void TearDown() override
        {
            // TearDown also runs after a failed ASSERT in SetUp, when the render context may still
            // be null. It goes before the graphics context it was made with.
            if (m_Context)
                wyRender::DeleteRenderContext(m_Context, 0);
            wyGraphics::DeleteContext(m_GraphicsContext);
            glfwTerminate();
            wyGraphics::SetDevice(nullptr);
            wyGraphics::ResetRecording();
        }

        // The vertices of each primitive type drawn by the 3D debug pass,
        // as "type:count" texts in draw order.
        std::vector<std::string> DrawnVertices()
        {
            wyRender::RenderListBegin(m_Context);
            // Drops the calls recorded so far, so that the loop below sees only what DrawDebug3d
            // issues.
            wyGraphics::ClearRecordedCalls();
            wyRender::DrawDebug3d(m_Context);
            std::vector<std::string> drawn;
            for (uint32_t i = 0; i < wyGraphics::GetRecordedCallCount(); ++i)
            {
                unsigned type = 0, first = 0, count = 0;
                // Only a text that yields all three numbers counts as a draw; other recorded calls
                // are skipped. "DrawArrays(4, 0, 3)" becomes "4:3".
                if (sscanf(wyGraphics::GetRecordedCall(i), "DrawArrays(%u, %u, %u)", &type, &first, &count) == 3)
                    drawn.push_back(std::to_string(type) + ":" + std::to_string(count));
            }
            wyRender::ClearRenderObjects(m_Context);
            return drawn;
        }

        wyGraphics::Context* m_GraphicsContext = nullptr;
        wyRender::RenderContext* m_Context = nullptr;
        // Point i is (i, 2i, 0). A case may ask for at most eight points, since the callbacks are
        // handed this array with the case's count.
        Point3 m_Points[8];
        const Vector4 m_Colour = Vector4(0.0f, 1.0f, 0.0f, 0.5f);
    };
}

// Assigning the functions to the record checks their signatures at compile time; calling through
// it checks that the render context arrives as the user data. The line is submitted first, yet the
// triangle's "4:3" is expected ahead of "1:2".
TEST_F(PhysicsDebugRenderTest, TheCallbacksFitThePhysicsDebugRecord)
{
    wyPhysics::DebugCallbacks callbacks;
    callbacks.m_DrawLines = PhysicsDebugRender::DrawLines;
    callbacks.m_DrawTriangles = PhysicsDebugRender::DrawTriangles;
    callbacks.m_UserData = m_Context;
    callbacks.m_DrawLines(m_Points, 2, m_Colour, callbacks.m_UserData);
    callbacks.m_DrawTriangles(m_Points, 3, m_Colour, callbacks.m_UserData);
    EXPECT_EQ((std::vector<std::string>{"4:3", "1:2"}), DrawnVertices()) << "triangles are drawn before lines";
}

TEST_F(PhysicsDebugRenderTest, OnlyWholeSegmentsAndTrianglesAreDrawn)
{
    struct Case
    {
        bool m_Triangles;
        uint32_t m_PointCount;
        const char* m_Drawn; // the vertices drawn, "" for nothing
    };
    // An incomplete tail is dropped: five points give two segments, four vertices ("1:4"), or one
    // triangle, three vertices ("4:3"). The cases share one context, so each count also shows that
    // nothing is left over from the case before.
    const Case cases[] = {
        {false, 0, ""}, {false, 1, ""}, {false, 2, "1:2"}, {false, 5, "1:4"}, {false, 8, "1:8"},
        {true, 0, ""},  {true, 1, ""},  {true, 2, ""},     {true, 5, "4:3"},  {true, 6, "4:6"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.m_Triangles ? "triangles " : "lines ") << c.m_PointCount);
        if (c.m_Triangles)
            PhysicsDebugRender::DrawTriangles(m_Points, c.m_PointCount, m_Colour, m_Context);
        else
            PhysicsDebugRender::DrawLines(m_Points, c.m_PointCount, m_Colour, m_Context);
        std::vector<std::string> drawn = DrawnVertices();
        std::string text;
        // Joined with spaces, so an unexpected second draw changes the text and fails the
        // comparison, while no draw at all leaves it empty.
        for (const std::string& d : drawn)
            text += (text.empty() ? "" : " ") + d;
        EXPECT_EQ(c.m_Drawn, text);
    }
}
