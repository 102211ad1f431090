// Fixtures of the renderer's tests: a render context over the recording
// graphics device (headless), and helpers to script uniforms, build
// materials and read the recorded calls.
#ifndef WY_RENDER_TEST_FIXTURE_H
#define WY_RENDER_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <initializer_list>
#include <string>
#include <vector>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <graphics/graphics_recording.h>
#include <render/render.h>
#include <wylib/hash.h>

#include "render/core/render_private.h"

namespace wyRenderTest
{
    // The calls of the recording log whose name is one of names ("UseProgram", ...).
    inline std::vector<std::string> Calls(std::initializer_list<const char*> names)
    {
        // The result keeps the order of the log, whatever the order of names, so a test can
        // compare sequences that mix several kinds of call.
        std::vector<std::string> calls;
        for (uint32_t i = 0; i < wyGraphics::GetRecordedCallCount(); ++i)
        {
            const char* call = wyGraphics::GetRecordedCall(i);
            for (const char* name : names)
            {
                // Matching the whole name up to the parenthesis keeps a name from selecting a
                // longer one that starts the same way: "BufferData" takes "BufferData(..." but not
                // "BufferDataX(...". A call shorter than the name already differs at its
                // terminator, so call[n] is read only within the string.
                size_t n = strlen(name);
                if (strncmp(call, name, n) == 0 && call[n] == '(')
                {
                    calls.push_back(call);
                    // Stopping at the first match adds a call once even if names holds duplicates.
                    break;
                }
            }
        }
        return calls;
    }

    // format must consume exactly one unsigned value, as in Str("UseProgram(%u)", 7), which gives
    // "UseProgram(7)". Results over 127 characters are cut.
    inline std::string Str(const char* format, unsigned value)
    {
        char buffer[128];
        snprintf(buffer, sizeof(buffer), format, value);
        return buffer;
    }

    // Base fixture. SetUp builds from the fake window backend up to the render context, and
    // TearDown takes it down in reverse. Subclasses that override either one must call the base
    // version, and should change creation parameters through Configure.
    class RenderTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The registry is reset without a context, so its state outlives any single test and
            // has to be emptied before materials are made.
            wyRender::ResetMaterialTagRegistry();
            wyGlfwFake::Reset();
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            wyGraphics::ResetRecording();
            // The backend and the device must be in place before NewContext, which creates the
            // context on them.
            wyGraphics::SetDevice(wyGraphics::GetRecordingDevice());
            wyGraphics::ContextParams graphics_params;
            m_GraphicsContext = wyGraphics::NewContext(graphics_params);
            ASSERT_NE(nullptr, m_GraphicsContext);
            m_Params.m_MaxInstances = 16;
            m_Params.m_MaxRenderTargets = 4;
            // Runs after the defaults above, so an override can replace them. The graphics context
            // exists by now and may be used, while m_Context is still null.
            Configure(m_Params);
            m_Context = wyRender::NewRenderContext(m_GraphicsContext, m_Params);
            ASSERT_NE(nullptr, m_Context);
            m_VertexProgram = wyGraphics::NewVertexProgram(m_GraphicsContext, "v", 1);
            m_FragmentProgram = wyGraphics::NewFragmentProgram(m_GraphicsContext, "f", 1);
            wyGraphics::VertexElement elements[] = {{"position", 0, 3, wyGraphics::TYPE_FLOAT, false}};
            m_VertexDeclaration = wyGraphics::NewVertexDeclaration(m_GraphicsContext, elements, 1);
            // 64 bytes without initial data: at 12 bytes per position this holds five whole
            // vertices.
            m_VertexBuffer = wyGraphics::NewVertexBuffer(m_GraphicsContext, 64, 0, wyGraphics::BUFFER_USAGE_STATIC_DRAW);
            m_IndexBuffer = wyGraphics::NewIndexBuffer(m_GraphicsContext, 64, 0, wyGraphics::BUFFER_USAGE_STATIC_DRAW);
        }

        void TearDown() override
        {
            // Materials go first because deleting them needs the render context.
            for (wyRender::Material* m : m_Materials)
                wyRender::DeleteMaterial(m_Context, m);
            if (m_Context)
                wyRender::DeleteRenderContext(m_Context, 0);
            // The null checks matter when an assertion stopped SetUp early, since TearDown still
            // runs then.
            if (m_GraphicsContext)
            {
                wyGraphics::DeleteIndexBuffer(m_IndexBuffer);
                wyGraphics::DeleteVertexBuffer(m_VertexBuffer);
                wyGraphics::DeleteVertexDeclaration(m_VertexDeclaration);
                wyGraphics::DeleteVertexProgram(m_VertexProgram);
                wyGraphics::DeleteFragmentProgram(m_FragmentProgram);
                wyGraphics::DeleteContext(m_GraphicsContext);
            }
            glfwTerminate();
            wyGraphics::SetDevice(nullptr);
            // Comes last so that the calls recorded during the deletions above are dropped as
            // well.
            wyGraphics::ResetRecording();
        }

        // Lets a test change the context's parameters before creation.
        virtual void Configure(wyRender::RenderContextParams&) {}

        // A material over the scripted uniforms, deleted with the fixture.
        wyRender::Material* NewMaterial(std::initializer_list<wyGraphics::RecordedUniform> uniforms)
        {
            std::vector<wyGraphics::RecordedUniform> list(uniforms);
            // The scripted uniforms apply only while the material is created. They are withdrawn
            // before list goes out of scope, so a program queried later sees none of them.
            wyGraphics::SetRecordedUniforms(list.data(), (uint32_t)list.size());
            wyRender::Material* m = wyRender::NewMaterial(m_Context, m_VertexProgram, m_FragmentProgram);
            wyGraphics::SetRecordedUniforms(nullptr, 0);
            m_Materials.push_back(m);
            return m;
        }

        // A render object with geometry and material, drawing count vertices.
        void Prepare(wyRender::RenderObject& ro, wyRender::Material* material, uint32_t count)
        {
            // Init precedes the assignments so that they are the values that remain. No index
            // buffer is set here; a test that draws indexed geometry assigns m_IndexBuffer itself.
            ro.Init();
            ro.m_Material = material;
            ro.m_VertexBuffer = m_VertexBuffer;
            ro.m_VertexDeclaration = m_VertexDeclaration;
            ro.m_PrimitiveType = wyGraphics::PRIMITIVE_TRIANGLES;
            ro.m_VertexCount = count;
        }

    public:
        // Kept as a member, so a test can still read the values that the context was created with.
        wyRender::RenderContextParams m_Params;
        wyGraphics::Context* m_GraphicsContext = nullptr;
        wyRender::RenderContext* m_Context = nullptr;
        wyGraphics::HVertexProgram m_VertexProgram = 0;
        wyGraphics::HFragmentProgram m_FragmentProgram = 0;
        wyGraphics::VertexDeclaration* m_VertexDeclaration = nullptr;
        wyGraphics::HVertexBuffer m_VertexBuffer = 0;
        wyGraphics::HIndexBuffer m_IndexBuffer = 0;
        std::vector<wyRender::Material*> m_Materials;
    };
}

#endif
