// The game-system harness with every game-system resource kind registered
// over a render context that runs render scripts in the harness's script
// context, and an input context. The graphics device is the recording one,
// or OpenGL in a small window on the test display (Xvfb, Mesa), where the
// device's links and texture parameters are counted on the way to GL.
#ifndef GAMESYS_TEST_RENDER_KINDS_FIXTURE_H
#define GAMESYS_TEST_RENDER_KINDS_FIXTURE_H

#include <map>
#include <string>
#include <vector>

#include <input/input.h>
#include <render/render.h>
#include <render/render_script.h>
#include <wytest_gl/gl_window.h>

#include "gamesys_fixture.h"

namespace gstest
{
    const uint32_t GL_SIZE = 32;

    // A texture parameter as the device set it.
    struct TexParameter
    {
        uint32_t m_Name;
        int32_t m_Value;
    };

    // OpenGL with the links and texture parameters counted.
    struct CountingDevice
    {
        static wyGraphics::Device& Get()
        {
            static wyGraphics::Device device;
            return device;
        }
        static std::map<uint32_t, int>& Links()
        {
            static std::map<uint32_t, int> links;
            return links;
        }
        static std::vector<TexParameter>& TexParameters()
        {
            static std::vector<TexParameter> parameters;
            return parameters;
        }
        static void LinkProgram(uint32_t program)
        {
            ++Links()[program];
            wyGraphics::GetOpenGLDevice()->m_LinkProgram(program);
        }
        static void TexParameteri(uint32_t target, uint32_t name, int32_t value)
        {
            TexParameters().push_back(TexParameter{name, value});
            wyGraphics::GetOpenGLDevice()->m_TexParameteri(target, name, value);
        }
        static const wyGraphics::Device* Make()
        {
            Get() = *wyGraphics::GetOpenGLDevice();
            Get().m_LinkProgram = LinkProgram;
            Get().m_TexParameteri = TexParameteri;
            Links().clear();
            TexParameters().clear();
            return &Get();
        }
    };

    class RenderKindsTest : public GameSystemTest
    {
    public:
        wyGraphics::Context* m_GraphicsContext = nullptr;
        wyRender::RenderContext* m_RenderContext = nullptr;
        wyInput::Context* m_Input = nullptr;
        wyGameSystem::GuiContext m_Gui;
        wyGameSystem::PhysicsContext m_Physics = {};
        wyGameSystem::LabelContext m_Label = {};
        bool m_WindowOpen = false; // a window opened on the fake backend by the test
        bool m_GLWindow = false;   // the GL window of UsesGL()

    protected:
        // OpenGL on the test display instead of the recording device.
        virtual bool UsesGL() const { return false; }
        // Adds to the render context's parameters (a system font).
        virtual void ConfigureRender(wyRender::RenderContextParams&) {}

        void SetUp() override
        {
            if (UsesGL())
            {
                wyTest::GLWindowParams window;
                window.m_Width = GL_SIZE;
                window.m_Height = GL_SIZE;
                window.m_Title = "gamesys test";
                window.m_Device = CountingDevice::Make();
                m_GraphicsContext = wyTest::OpenGLWindow(window);
                ASSERT_NE(nullptr, m_GraphicsContext);
                m_GLWindow = true;
            }
            else
            {
                wyGlfwFake::Reset();
                wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
                wyGraphics::ResetRecording();
                wyGraphics::SetDevice(wyGraphics::GetRecordingDevice());
                m_GraphicsContext = wyGraphics::NewContext(wyGraphics::ContextParams());
                ASSERT_NE(nullptr, m_GraphicsContext);
            }
            wyInput::NewContextParams input_params;
            m_Input = wyInput::NewContext(input_params);
            GameSystemTest::SetUp();
        }

        void RegisterResourceKinds() override
        {
            wyRender::RenderContextParams params;
            params.m_ScriptContext = m_Script->Get();
            params.m_ScriptHost = wyRender::GetRenderScriptHost();
            params.m_MaxInstances = 64;
            params.m_MaxRenderTargets = 4;
            params.m_MaxCharacters = 1024;
            ConfigureRender(params);
            m_RenderContext = wyRender::NewRenderContext(m_GraphicsContext, params);
            ASSERT_NE(nullptr, m_RenderContext);
            // GUI worlds draw through it.
            m_Gui.m_RenderContext = m_RenderContext;
            ASSERT_EQ(wyResource::RESULT_OK,
                      wyGameSystem::RegisterResourceTypes(m_Factory, m_RenderContext, &m_Gui, m_Input, &m_Physics));
        }

        void RegisterComponentKinds() override
        {
            // Only the emitter kind is exercised here; the others get empty
            // contexts, but every collection makes a world of each kind and
            // the sprite, label and particle effect worlds draw through its
            // render context.
            m_Sprite.m_RenderContext = m_RenderContext;
            m_Sprite.m_MaxSpriteCount = 8;
            m_Label.m_RenderContext = m_RenderContext;
            m_Label.m_MaxLabelCount = 8;
            m_Particle.m_Factory = m_Factory;
            m_Particle.m_RenderContext = m_RenderContext;
            m_Particle.m_MaxParticleFXCount = 8;
            m_Particle.m_MaxParticleCount = 64;
            ASSERT_EQ(wyGameObject::RESULT_OK,
                      wyGameSystem::RegisterComponentTypes(m_Factory, m_Register, m_RenderContext, &m_Physics,
                                                           &m_Particle, &m_Gui, &m_Sprite, &m_Proxy, &m_FactoryContext,
                                                           &m_CollectionFactory, &m_Spine, &m_Model, &m_Label));
        }

        void BeforeScriptFinalize() override
        {
            // Render scripts live in the script context; nothing loaded may
            // still use the render context.
            for (void* r : m_Held)
                wyResource::Release(m_Factory, r);
            m_Held.clear();
            if (m_RenderContext)
                wyRender::DeleteRenderContext(m_RenderContext, nullptr);
            m_RenderContext = nullptr;
        }

        void TearDown() override
        {
            GameSystemTest::TearDown();
            if (m_RenderContext)
                wyRender::DeleteRenderContext(m_RenderContext, nullptr);
            wyInput::DeleteContext(m_Input);
            if (m_GLWindow)
            {
                wyTest::CloseGLWindow(m_GraphicsContext);
            }
            else
            {
                if (m_GraphicsContext)
                {
                    if (m_WindowOpen)
                        wyGraphics::CloseWindow(m_GraphicsContext);
                    wyGraphics::DeleteContext(m_GraphicsContext);
                }
                glfwTerminate();
                wyGraphics::SetDevice(nullptr);
            }
            wyGraphics::ResetRecording();
        }

    public:
        // Writes a GLSL program file.
        void WriteProgram(const std::string& name, const std::string& source) { m_Dir.Write(name, source); }

        void EncodeMaterial(const std::string& name, const std::string& text)
        {
            Encode(name, "render/material.proto", "wyRenderWBX.MaterialDesc", text);
        }

        // The loaded object of name, or null.
        void* Loaded(const char* name)
        {
            wyResource::SResourceDescriptor d;
            if (wyResource::GetDescriptor(m_Factory, name, &d) != wyResource::RESULT_OK)
                return nullptr;
            return d.m_Resource;
        }

        // References held on name, 0 when it is not loaded.
        uint32_t RefCount(const char* name)
        {
            wyResource::SResourceDescriptor d;
            if (wyResource::GetDescriptor(m_Factory, name, &d) != wyResource::RESULT_OK)
                return 0;
            return d.m_ReferenceCount;
        }

        // Red, green, blue of a pixel read back (x, y from the bottom left).
        std::vector<int> Pixel(uint32_t x, uint32_t y)
        {
            std::vector<uint8_t> bytes(GL_SIZE * GL_SIZE * 4);
            wyGraphics::ReadPixels(m_GraphicsContext, bytes.data(), (uint32_t)bytes.size());
            const uint8_t* p = &bytes[(y * GL_SIZE + x) * 4];
            return {p[2], p[1], p[0]};
        }

        // Draws a quad over the whole window with the material, whose vertex
        // program takes the clip-space "position" as it is.
        void DrawQuad(wyRender::Material* material)
        {
            wyGraphics::VertexElement elements[] = {{"position", 0, 2, wyGraphics::TYPE_FLOAT, false}};
            wyGraphics::VertexDeclaration* vd = wyGraphics::NewVertexDeclaration(m_GraphicsContext, elements, 1);
            const float quad[] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
            wyGraphics::HVertexBuffer vb = wyGraphics::NewVertexBuffer(m_GraphicsContext, sizeof(quad), quad,
                                                                       wyGraphics::BUFFER_USAGE_STATIC_DRAW);
            wyRender::RenderObject ro;
            ro.m_Material = material;
            ro.m_VertexBuffer = vb;
            ro.m_VertexDeclaration = vd;
            ro.m_PrimitiveType = wyGraphics::PRIMITIVE_TRIANGLES;
            ro.m_VertexCount = 6;
            wyGraphics::Clear(m_GraphicsContext, wyGraphics::BUFFER_TYPE_COLOR_BIT, 0, 0, 0, 255, 1.0f, 0);
            wyRender::RenderListBegin(m_RenderContext);
            uint8_t dispatch = wyRender::RenderListMakeDispatch(m_RenderContext, DispatchOne, &ro);
            wyRender::RenderListEntry* entry = wyRender::RenderListAlloc(m_RenderContext, 1);
            *entry = wyRender::RenderListEntry();
            entry->m_Dispatch = dispatch;
            wyRender::RenderListSubmit(m_RenderContext, entry, entry + 1);
            wyRender::RenderListEnd(m_RenderContext);
            EXPECT_EQ(wyRender::RESULT_OK, wyRender::DrawRenderList(m_RenderContext, 0, 0));
            wyRender::ClearRenderObjects(m_RenderContext);
            wyGraphics::DeleteVertexBuffer(vb);
            wyGraphics::DeleteVertexDeclaration(vd);
        }

    private:
        static void DispatchOne(const wyRender::RenderListDispatchParams& params)
        {
            if (params.m_Operation == wyRender::RENDER_LIST_OPERATION_BATCH)
                wyRender::AddToRender(params.m_Context, (wyRender::RenderObject*)params.m_UserData);
        }

        wyGameSystem::ParticleFXContext m_Particle = {};
        wyGameSystem::SpriteContext m_Sprite = {};
        wyGameSystem::CollectionProxyContext m_Proxy = {};
        wyGameSystem::FactoryContext m_FactoryContext = {};
        wyGameSystem::CollectionFactoryContext m_CollectionFactory = {};
        wyGameSystem::SpineModelContext m_Spine = {};
        wyGameSystem::ModelContext m_Model = {};
    };
}

#endif
