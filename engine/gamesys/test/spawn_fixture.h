// The harness of the spawning kinds: every game-system kind registered, with
// real factory, collection factory and collection proxy contexts (default
// capacities) and a GUI library context whose scenes run GUI scripts, on
// the recording device with a window open; helpers that write small
// scripts, prototypes and collections, and count a collection's free spawn
// indices.
#ifndef GAMESYS_TEST_SPAWN_FIXTURE_H
#define GAMESYS_TEST_SPAWN_FIXTURE_H

#include <string>

#include <gui/gui.h>
#include <gui/gui_script.h>
#include <rig/rig.h>
#include <wbx/wbx.h>

#include "render_kinds_fixture.h"

namespace gstest
{
    // Builds on the render harness by putting a rig context and a GUI library context in place
    // before the resource kinds are registered, then registers the component kinds with contexts
    // of its own that have room for factories, collection factories and proxies. The contexts are
    // passed by address, so they are members that last as long as the test. Teardown runs in
    // reverse: loaded resources and the render context go first, then the GUI library while the
    // script context is still there, and the rig context last. The writers turn short texts into
    // encoded resources under the test directory, and the remaining helpers read back spawn
    // indices and Lua globals.
    class SpawnTest : public RenderKindsTest
    {
    public:
        // Owned here: made in RegisterResourceKinds and deleted in BeforeScriptFinalize, because
        // deleting it needs the script context.
        wyGui::Context* m_GuiLib = nullptr;
        wyRig::RigContext* m_Rig = nullptr;
        // RegisterComponentKinds assigns the limits of these three contexts, so a limit set before
        // it runs is overwritten.
        wyGameSystem::CollectionProxyContext m_ProxyContext = {};
        wyGameSystem::FactoryContext m_Factories = {};
        wyGameSystem::CollectionFactoryContext m_CollectionFactories = {};

    protected:
        void RegisterResourceKinds() override
        {
            wyRig::NewContextParams rig;
            // NewContext returns the rig context through this pointer, so m_Rig can be read only
            // after the call has succeeded.
            rig.m_Context = &m_Rig;
            rig.m_MaxRigInstanceCount = 4;
            ASSERT_EQ(wyRig::RESULT_OK, wyRig::NewContext(rig));
            m_Gui.m_RigContext = m_Rig;
            wyGui::NewContextParams params;
            params.m_RigContext = m_Rig;
            params.m_ScriptContext = m_Script->Get();
            params.m_GetURLCallback = wyGameSystem::GuiGetURLCallback;
            params.m_GetUserDataCallback = wyGameSystem::GuiGetUserDataCallback;
            params.m_ResolvePathCallback = wyGameSystem::GuiResolvePathCallback;
            params.m_GetTextMetricsCallback = wyGameSystem::GuiGetTextMetricsCallback;
            // Physical and project sizes are equal, so the ratio between them is 64 / 64 = 1 on
            // both axes.
            params.m_PhysicalWidth = 64;
            params.m_PhysicalHeight = 64;
            params.m_DefaultProjectWidth = 64;
            params.m_DefaultProjectHeight = 64;
            m_GuiLib = wyGui::NewContext(&params);
            ASSERT_NE(nullptr, m_GuiLib);
            wyGui::InitializeScript(m_GuiLib);
            m_Gui.m_GuiContext = m_GuiLib;
            m_Gui.m_ScriptContext = m_Script->Get();
            // Comes last because the base hands &m_Gui to the resource types; the rig, GUI and
            // script contexts have to be in it by then. The base adds the render context itself.
            RenderKindsTest::RegisterResourceKinds();
        }

        // Replaces the base's registration instead of extending it: calling both would register
        // the kinds twice, and the base's proxy and factory contexts are zeroed. It relies on
        // m_RenderContext, so the resource kinds must be registered first.
        void RegisterComponentKinds() override
        {
            m_ProxyContext.m_Factory = m_Factory;
            m_ProxyContext.m_MaxCollectionProxyCount = 8;
            m_Factories.m_MaxFactoryCount = 128;
            m_CollectionFactories.m_MaxCollectionFactoryCount = 128;
            m_SpriteContext.m_RenderContext = m_RenderContext;
            m_SpriteContext.m_MaxSpriteCount = 8;
            m_LabelContext.m_RenderContext = m_RenderContext;
            m_LabelContext.m_MaxLabelCount = 8;
            m_ParticleContext.m_Factory = m_Factory;
            m_ParticleContext.m_RenderContext = m_RenderContext;
            m_ParticleContext.m_MaxParticleFXCount = 8;
            m_ParticleContext.m_MaxParticleCount = 64;
            ASSERT_EQ(wyGameObject::RESULT_OK,
                      wyGameSystem::RegisterComponentTypes(m_Factory, m_Register, m_RenderContext, &m_Physics,
                                                           &m_ParticleContext, &m_Gui, &m_SpriteContext, &m_ProxyContext,
                                                           &m_Factories, &m_CollectionFactories, &m_SpineContext,
                                                           &m_ModelContext, &m_LabelContext));
        }

        void SetUp() override
        {
            // msg.post finds the messages' layouts by name.
            wyWBX::RegisterAllTypes();
            RenderKindsTest::SetUp();
            // A failed ASSERT in the base only returns from the base's function, so without this
            // check the set-up would go on with a null graphics context.
            if (HasFatalFailure())
                return;
            wyGraphics::WindowParams window;
            ASSERT_EQ(wyGraphics::WINDOW_RESULT_OK, wyGraphics::OpenWindow(m_GraphicsContext, &window));
            // Set only once the window is open; the base's TearDown closes the window on this flag
            // before deleting the graphics context.
            m_WindowOpen = true;
            for (const char* program : {"/gui/v.vpc", "/gui/f.fpc"})
                WriteProgram(program, "void main() {}\n");
            // The folders of the files the cases write.
            for (const char* folder : {"/fac/.keep", "/cf/.keep", "/px/.keep"})
                m_Dir.Write(folder, "");
        }

        void BeforeScriptFinalize() override
        {
            // The base releases the held resources first, so GUI scenes among them are let go
            // while the GUI library context still exists.
            RenderKindsTest::BeforeScriptFinalize();
            // Null when set-up stopped before the context was made.
            if (m_GuiLib)
            {
                wyGui::FinalizeScript(m_GuiLib);
                wyGui::DeleteContext(m_GuiLib, m_Script->Get());
            }
            m_GuiLib = nullptr;
        }

        void TearDown() override
        {
            // The rig context outlives the base's teardown because the GUI library context and
            // m_Gui were both given a pointer to it.
            RenderKindsTest::TearDown();
            if (m_Rig)
                wyRig::DeleteContext(m_Rig);
            m_Rig = nullptr;
        }

    public:
        // A Lua module file (game object or GUI script) of source, with the
        // property declarations text ("number_entries { ... }").
        void WriteLua(const std::string& path, const std::string& source, const std::string& properties = "")
        {
            std::string escaped;
            // Escapes the source for a quoted protobuf string. The line x = "a" becomes x =
            // \"a\"\n, with the line break written as two characters. A backslash is doubled, so
            // an escape inside a Lua string reaches Lua unchanged. The path is inserted without
            // escaping.
            for (char c : source)
            {
                if (c == '"' || c == '\\')
                    escaped += '\\';
                if (c == '\n')
                    escaped += "\\n";
                else
                    escaped += c;
            }
            Encode(path, "gameobject/lua_module.proto", "wyLuaWBX.LuaModule",
                   "source { script: \"" + escaped + "\" filename: \"" + path + "\" }\n" +
                       (properties.empty() ? "" : "properties { " + properties + " }\n"));
        }

        // Declarations of one number property and its default.
        static std::string NumberProperty(const char* name, float value)
        {
            // The entry's index is fixed at 0, matching the single value that follows, so two
            // results joined in one module would share that index. The value is printed with six
            // decimals: 2.5 gives 2.500000, and anything that rounds to zero there is lost.
            return std::string("number_entries { key: \"") + name + "\" id: " + std::to_string(wyHashString64(name)) +
                   " index: 0 } float_values: " + std::to_string(value);
        }

        // A prototype whose components are the text's "components { ... }" entries.
        void WritePrototype(const std::string& path, const std::string& components)
        {
            Encode(path, "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc", components);
        }

        // A prototype with one component "script" of a script of source.
        void WriteScriptObject(const std::string& path, const std::string& source, const std::string& more = "",
                               const std::string& properties = "")
        {
            // The script is stored beside the prototype under a derived name: /fac/a.goc gets
            // /fac/a.goc.scriptc. More is appended as it stands, so it must hold complete
            // component entries.
            WriteLua(path + ".scriptc", source, properties);
            WritePrototype(path, "components { id: \"script\" component: \"" + path + ".scriptc\" }\n" + more);
        }

        void WriteCollection(const std::string& path, const std::string& text)
        {
            Encode(path, "gameobject/gameobject.proto", "wyGameObjectWBX.CollectionDesc", text);
        }

        void WriteFactory(const std::string& path, const std::string& prototype)
        {
            Encode(path, "gamesys/gamesys.proto", "wyGameSystemWBX.FactoryDesc", "prototype: \"" + prototype + "\"\n");
        }

        void WriteCollectionFactory(const std::string& path, const std::string& collection)
        {
            // This description names its collection in a field called prototype, whereas the
            // proxy's field is called collection.
            Encode(path, "gamesys/gamesys.proto", "wyGameSystemWBX.CollectionFactoryDesc",
                   "prototype: \"" + collection + "\"\n");
        }

        void WriteProxy(const std::string& path, const std::string& collection)
        {
            Encode(path, "gamesys/gamesys.proto", "wyGameSystemWBX.CollectionProxyDesc",
                   "collection: \"" + collection + "\"\n");
        }

        // The spawn indices the collection can still hand out.
        uint32 FreeIndices(wyGameObject::Collection* c)
        {
            // Every index is held until the pool is exhausted, and only then given back. Releasing
            // inside the loop could hand out the same index again and never reach the 0xffffffff
            // that ends it. With five indices free, five are taken and returned, and the result is
            // 5.
            std::vector<uint32> taken;
            for (uint32 i = wyGameObject::AcquireInstanceIndex(c); i != 0xffffffff; i = wyGameObject::AcquireInstanceIndex(c))
                taken.push_back(i);
            for (uint32 i : taken)
                wyGameObject::ReleaseInstanceIndex(i, c);
            return (uint32)taken.size();
        }

        // The Lua global name as a number (nil: -1).
        double Global(const char* name)
        {
            // A global that really holds -1 looks the same as a missing one, and a value that does
            // not convert to a number, such as a table or a boolean, reads as 0.
            lua_getglobal(L(), name);
            double v = lua_isnil(L(), -1) ? -1 : lua_tonumber(L(), -1);
            lua_pop(L(), 1);
            return v;
        }

        // The Lua global name as a string ("" when it is none).
        std::string GlobalText(const char* name)
        {
            lua_getglobal(L(), name);
            const char* s = lua_tostring(L(), -1);
            // Copied before the pop, since Lua guarantees the characters only while the value is
            // on the stack. A number converts to its text; nil, booleans and tables give "".
            std::string v = s ? s : "";
            lua_pop(L(), 1);
            return v;
        }

        // The base's particle, sprite, spine and model contexts are private, so this class keeps
        // its own set for registration. The spine and model ones stay zeroed.
        wyGameSystem::ParticleFXContext m_ParticleContext = {};
        wyGameSystem::SpriteContext m_SpriteContext = {};
        wyGameSystem::SpineModelContext m_SpineContext = {};
        wyGameSystem::ModelContext m_ModelContext = {};
        wyGameSystem::LabelContext m_LabelContext = {};
    };
}

#endif
