// The game-system test harness: a resource factory over a temporary copy of
// the fixtures (protobuf text under test/data, encoded at build time), one
// script context with the game-system modules, a register holding the game
// object kinds and the kinds under test, collections loaded from fixtures
// and stepped frame by frame, and capture sockets ("@render", ...) whose
// queues a test reads. Optionally a render context over the recording
// graphics device. At the end the live Lua references must be back where
// they started, apart from interned hash values.
#ifndef GAMESYS_TEST_FIXTURE_H
#define GAMESYS_TEST_FIXTURE_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wytest/files.h>
#include <wytest_gl/gl_window.h>
#include <wytest/log_capture.h>
#include <wytest_script/script_harness.h>

#include <gameobject/gameobject.h>
#include <gameobject/gameobject_script.h>
#include <gamesys/gamesys.h>
#include <gamesys/gamesys_script.h>
#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <graphics/graphics_recording.h>
#include <render/render.h>
#include <resource/resource.h>
#include <wylib/hash.h>
#include <wylib/message.h>


namespace gstest
{
    // Copies the tree under from into to (both existing folders).
    inline void CopyTree(const std::string& from, const std::string& to)
    {
        DIR* dir = opendir(from.c_str());
        ASSERT_NE(nullptr, dir) << from;
        while (struct dirent* e = readdir(dir))
        {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            std::string src = from + "/" + name, dst = to + "/" + name;
            struct stat st;
            ASSERT_EQ(0, stat(src.c_str(), &st));
            if (S_ISDIR(st.st_mode))
            {
                mkdir(dst.c_str(), 0700);
                CopyTree(src, dst);
            }
            else
                ASSERT_TRUE(wytest::WriteFile(dst, wytest::ReadFile(src))) << dst;
        }
        closedir(dir);
    }

    // One message read from a capture socket, payload copied.
    struct Captured
    {
        wyMessage::URL m_Sender;
        wyMessage::URL m_Receiver;
        uint64 m_Id;
        uintptr m_Descriptor;
        std::string m_Data;
    };

    // The render context over the recording graphics device, with helpers to
    // build materials from scripted uniforms. Creates "@render". With
    // m_OpenGL set before New, it draws through OpenGL into a window of
    // m_Width x m_Height on the test display instead.
    // A pixel's red, green and blue as read back from the window.
    struct Rgb
    {
        int m_R, m_G, m_B;
        bool operator==(const Rgb& o) const { return m_R == o.m_R && m_G == o.m_G && m_B == o.m_B; }
    };

    inline std::ostream& operator<<(std::ostream& out, const Rgb& c)
    {
        return out << "(" << c.m_R << ", " << c.m_G << ", " << c.m_B << ")";
    }

    struct RenderSetup
    {
        bool m_OpenGL = false;
        uint32_t m_Width = 32;
        uint32_t m_Height = 32;
        wyGraphics::Context* m_GraphicsContext = nullptr;
        wyRender::RenderContext* m_RenderContext = nullptr;
        wyGraphics::HVertexProgram m_VertexProgram = 0;
        wyGraphics::HFragmentProgram m_FragmentProgram = 0;
        std::vector<wyRender::Material*> m_Materials;

        void New()
        {
            if (m_OpenGL)
            {
                m_GraphicsContext = wyTest::OpenGLWindow(m_Width, m_Height, "gamesys test");
                ASSERT_NE(nullptr, m_GraphicsContext);
            }
            else
            {
                wyGlfwFake::Reset();
                wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
                wyGraphics::ResetRecording();
                wyGraphics::SetDevice(wyGraphics::GetRecordingDevice());
                m_GraphicsContext = wyGraphics::NewContext(wyGraphics::ContextParams());
                ASSERT_NE(nullptr, m_GraphicsContext);
                // No window opens here: take the limit the device reports once one does.
                m_GraphicsContext->m_MaxTextureSize = 4096;
            }
            wyRender::RenderContextParams params;
            params.m_MaxInstances = 64;
            params.m_MaxRenderTargets = 4;
            m_RenderContext = wyRender::NewRenderContext(m_GraphicsContext, params);
            ASSERT_NE(nullptr, m_RenderContext);
            if (!m_OpenGL)
            {
                m_VertexProgram = wyGraphics::NewVertexProgram(m_GraphicsContext, "v", 1);
                m_FragmentProgram = wyGraphics::NewFragmentProgram(m_GraphicsContext, "f", 1);
            }
        }

        // The pixel at x, y from the bottom left, read back from the window.
        Rgb Pixel(uint32_t x, uint32_t y) const
        {
            std::vector<uint8_t> bytes(m_Width * m_Height * 4);
            wyGraphics::ReadPixels(m_GraphicsContext, bytes.data(), (uint32_t)bytes.size());
            const uint8_t* p = &bytes[(y * m_Width + x) * 4];
            return Rgb{p[2], p[1], p[0]};
        }

        void Delete()
        {
            for (wyRender::Material* m : m_Materials)
                wyRender::DeleteMaterial(m_RenderContext, m);
            m_Materials.clear();
            if (m_RenderContext)
                wyRender::DeleteRenderContext(m_RenderContext, 0);
            m_RenderContext = nullptr;
            if (m_GraphicsContext)
            {
                if (m_VertexProgram)
                    wyGraphics::DeleteVertexProgram(m_VertexProgram);
                if (m_FragmentProgram)
                    wyGraphics::DeleteFragmentProgram(m_FragmentProgram);
                m_VertexProgram = 0;
                m_FragmentProgram = 0;
                if (m_OpenGL)
                {
                    wyTest::CloseGLWindow(m_GraphicsContext);
                }
                else
                {
                    wyGraphics::DeleteContext(m_GraphicsContext);
                    glfwTerminate();
                    wyGraphics::SetDevice(nullptr);
                }
                m_GraphicsContext = nullptr;
                wyGraphics::ResetRecording();
            }
        }

        // A material whose program reflects these uniforms; deleted with the setup.
        wyRender::Material* NewMaterial(std::initializer_list<wyGraphics::RecordedUniform> uniforms)
        {
            std::vector<wyGraphics::RecordedUniform> list(uniforms);
            wyGraphics::SetRecordedUniforms(list.data(), (uint32_t)list.size());
            wyRender::Material* m = wyRender::NewMaterial(m_RenderContext, m_VertexProgram, m_FragmentProgram);
            wyGraphics::SetRecordedUniforms(nullptr, 0);
            m_Materials.push_back(m);
            return m;
        }
    };

    class GameSystemTest : public ::testing::Test
    {
    public:
        wytest::TempDir m_Dir{"gamesys"};
        wyResource::HFactory m_Factory = nullptr;
        wytest::ScriptContext* m_Script = nullptr;
        wyGameObject::Register* m_Register = nullptr;
        wyGameObject::ModuleContext m_Modules;
        wyGameSystem::ScriptLibContext m_ScriptLibs;
        RenderSetup m_Render;
        wytest::LogCapture m_Log;
        std::vector<void*> m_Held;
        std::map<std::string, wyMessage::HSocket> m_Captures;
        std::vector<wyMessage::HSocket> m_OwnSockets;
        wyGameObject::UpdateContext m_UpdateContext;
        int m_RefsAtStart = 0;
        int m_HashesAtStart = 0;

    protected:
        // Overridden by a test that needs the render context.
        virtual bool WantsRender() const { return false; }
        // Adds to the factory's parameters (a built-in archive).
        virtual void ConfigureFactory(wyResource::NewFactoryParams&) {}
        // Registers the resource kinds under test (after the game object kinds).
        virtual void RegisterResourceKinds() {}
        // Registers the component kinds under test; the register is sorted after.
        virtual void RegisterComponentKinds() {}
        // Deletes what a test made over the script context (a render context
        // running render scripts), after the reference check and before the
        // context is finalised.
        virtual void BeforeScriptFinalize() {}

        void SetUp() override
        {
            CopyTree(WY_GAMESYS_FIXTURES, m_Dir.Path());
            if (WantsRender())
            {
                m_Render.New();
                ASSERT_FALSE(HasFatalFailure());
            }
            wyResource::NewFactoryParams params;
            params.m_Flags = wyResource::RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT;
            ConfigureFactory(params);
            m_Factory = wyResource::NewFactory(&params, ("file:" + m_Dir.Path()).c_str());
            ASSERT_NE(nullptr, m_Factory);
            m_Script = new wytest::ScriptContext(0, m_Factory);
            ASSERT_EQ(wyGameObject::RESULT_OK, wyGameObject::Initialize(m_Script->Get()));
            m_Register = wyGameObject::NewRegister();
            m_Modules.m_ScriptContexts.SetCapacity(1);
            m_Modules.m_ScriptContexts.Push(m_Script->Get());
            ASSERT_EQ(wyResource::RESULT_OK,
                      wyGameObject::RegisterResourceTypes(m_Factory, m_Register, m_Script->Get(), &m_Modules));
            RegisterResourceKinds();
            ASSERT_EQ(wyGameObject::RESULT_OK,
                      wyGameObject::RegisterComponentTypes(m_Factory, m_Register, m_Script->Get()));
            RegisterComponentKinds();
            wyGameObject::SortComponentTypes(m_Register);
            m_ScriptLibs.m_LuaState = L();
            m_ScriptLibs.m_Factory = m_Factory;
            m_ScriptLibs.m_Register = m_Register;
            ASSERT_TRUE(wyGameSystem::InitializeScriptLibs(m_ScriptLibs));
            m_RefsAtStart = wyScript::GetLuaRefCount();
            m_HashesAtStart = (int)wyScript::GetInternedHashCount(m_Script->Get());
            // Tests see only the lines they cause (set-up may report, e.g.,
            // an HTTP cache another test process holds).
            m_Log.Clear();
        }

        void TearDown() override
        {
            for (void* r : m_Held)
                wyResource::Release(m_Factory, r);
            m_Held.clear();
            if (m_Register)
            {
                wyGameObject::PostUpdate(m_Register);
                wyGameObject::DeleteRegister(m_Register);
            }
            if (m_Script)
            {
                wyGameSystem::FinalizeScriptLibs(m_ScriptLibs);
                lua_gc(L(), LUA_GCCOLLECT, 0);
                int hashes = (int)wyScript::GetInternedHashCount(m_Script->Get()) - m_HashesAtStart;
                EXPECT_EQ(m_RefsAtStart + hashes, wyScript::GetLuaRefCount()) << "live references leaked";
                BeforeScriptFinalize();
                m_Script->Finalize();
                delete m_Script;
            }
            if (m_Factory)
                wyResource::DeleteFactory(m_Factory);
            for (wyMessage::HSocket s : m_OwnSockets)
                wyMessage::DeleteSocket(s);
            m_Render.Delete();
        }

    public:
        lua_State* L() { return m_Script->L(); }

        // Gets name and keeps it until the end of the test.
        wyResource::Result Get(const char* name, void** out = nullptr)
        {
            void* resource = nullptr;
            wyResource::Result r = wyResource::Get(m_Factory, name, &resource);
            if (r == wyResource::RESULT_OK)
                m_Held.push_back(resource);
            if (out)
                *out = resource;
            return r;
        }

        // Loads and initialises a collection fixture; null on failure.
        wyGameObject::Collection* Collection(const char* path)
        {
            void* collection = nullptr;
            if (Get(path, &collection) != wyResource::RESULT_OK)
                return nullptr;
            EXPECT_TRUE(wyGameObject::Init((wyGameObject::Collection*)collection)) << path;
            return (wyGameObject::Collection*)collection;
        }

        // Releases a collection got with Collection; the next Frame deletes it.
        void Release(wyGameObject::Collection* collection)
        {
            for (size_t i = 0; i < m_Held.size(); ++i)
                if (m_Held[i] == collection)
                {
                    wyResource::Release(m_Factory, collection);
                    m_Held.erase(m_Held.begin() + i);
                    return;
                }
        }

        wyGameObject::Instance* Find(wyGameObject::Collection* c, const char* id)
        {
            return wyGameObject::GetInstanceFromIdentifier(c, wyHashString64(id));
        }

        // Posts to path#fragment in the collection (payload of the
        // descriptor's message, or raw bytes when descriptor is 0).
        void Post(wyGameObject::Collection* c, const char* path, const char* fragment, const char* message_id,
                  uintptr descriptor = 0, const void* data = nullptr, uint32 size = 0)
        {
            wyMessage::URL receiver = {};
            receiver.m_Socket = wyGameObject::GetMessageSocket(c);
            receiver.m_Path = wyHashString64(path);
            receiver.m_Fragment = fragment ? wyHashString64(fragment) : 0;
            ASSERT_EQ(wyMessage::RESULT_OK,
                      wyMessage::Post(0, &receiver, wyHashString64(message_id), 0, descriptor, data, size, 0));
        }

        // One frame: Update, Render and PostUpdate of the collection, then
        // the register's deferred deletions. False when a phase failed.
        bool Frame(wyGameObject::Collection* c, float dt = 1.0f / 60.0f)
        {
            m_UpdateContext.m_DT = dt;
            bool ok = true;
            if (c)
            {
                ok = wyGameObject::Update(c, &m_UpdateContext) && ok;
                ok = wyGameObject::Render(c) && ok;
                ok = wyGameObject::PostUpdate(c) && ok;
            }
            ok = wyGameObject::PostUpdate(m_Register) && ok;
            return ok;
        }

        // Makes the socket name readable by Captures: an existing socket is
        // read in place (its owner then sees nothing of what was captured),
        // a missing one is made for the test.
        void Capture(const char* name)
        {
            wyMessage::HSocket socket = 0;
            if (wyMessage::GetSocket(name, &socket) != wyMessage::RESULT_OK)
            {
                ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket(name, &socket));
                m_OwnSockets.push_back(socket);
            }
            m_Captures[name] = socket;
        }

        // Drains a capture socket's queue.
        std::vector<Captured> Captures(const char* name)
        {
            std::vector<Captured> out;
            auto it = m_Captures.find(name);
            EXPECT_NE(m_Captures.end(), it) << name << " is not captured";
            if (it == m_Captures.end())
                return out;
            wyMessage::Dispatch(
                it->second,
                [](wyMessage::Message* m, void* user) {
                    Captured c;
                    c.m_Sender = m->m_Sender;
                    c.m_Receiver = m->m_Receiver;
                    c.m_Id = m->m_Id;
                    c.m_Descriptor = m->m_Descriptor;
                    c.m_Data.assign((const char*)m->m_Data, m->m_DataSize);
                    ((std::vector<Captured>*)user)->push_back(c);
                },
                &out);
            return out;
        }

        // The captured log lines starting with prefix ("ERROR:GAMESYS: ").
        std::vector<std::string> Lines(const std::string& prefix)
        {
            std::vector<std::string> lines;
            for (const std::string& line : m_Log.Lines())
                if (line.compare(0, prefix.size(), prefix) == 0)
                    lines.push_back(line);
            return lines;
        }

        // Writes a fixture at test time: name (absolute under the folder)
        // encoded as type from protobuf text, with the same protoc as the build.
        void Encode(const std::string& name, const char* proto, const char* type, const std::string& text)
        {
            std::string txt = m_Dir.Path() + "/.fixture.txt";
            ASSERT_TRUE(wytest::WriteFile(txt, text));
            std::string out = m_Dir.Path() + name;
            std::string encode = std::string("--encode=") + type;
            std::string inc_go = std::string("-I") + WY_GAMEOBJECT_PROTO_DIR;
            std::string inc_script = std::string("-I") + WY_SCRIPT_PROTO_DIR;
            std::string inc_wbx = std::string("-I") + WY_WBX_PROTO_ROOT;
            std::string inc_render = std::string("-I") + WY_RENDER_PROTO_DIR;
            std::string inc_input = std::string("-I") + WY_INPUT_PROTO_DIR;
            std::string inc_gs = std::string("-I") + WY_GAMESYS_PROTO_DIR;
            std::string inc_particle = std::string("-I") + WY_PARTICLE_PROTO_DIR;
            std::string inc_rig = std::string("-I") + WY_RIG_PROTO_DIR;
            ASSERT_TRUE(wytest::RunWithFiles(WY_PROTOC, {WY_PROTOC, encode, inc_go, inc_script, inc_wbx, inc_render,
                                                         inc_input, inc_gs, inc_particle, inc_rig, proto},
                                             txt, out))
                << name << ":\n" << text;
            unlink(txt.c_str());
        }
    };
}

#endif
