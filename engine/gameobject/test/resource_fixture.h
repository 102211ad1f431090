// The game object world over a real resource factory: a content folder, the
// game object resource kinds and the built-in component kinds, one script
// context (also the module context), and a kind "failc" whose Create always
// fails. Afterwards the live Lua references must be back where they started,
// apart from interned hash values.
#ifndef GAMEOBJECT_TEST_RESOURCE_FIXTURE_H
#define GAMEOBJECT_TEST_RESOURCE_FIXTURE_H

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wytest/log_capture.h>
#include <wytest_script/script_harness.h>

#include <gameobject/gameobject.h>
#include <gameobject/gameobject_script.h>
#include <resource/resource.h>

#include "content_fixture.h"
#include "gameobject/core/gameobject_private.h"
#include "test_kinds.h"

namespace gotest
{
    // Builds a resource factory over a content folder, registers the resource and component kinds
    // against it, and gives tests helpers to load resources, find instances and read the captured
    // log. SetUp depends on its order: the factory comes first because the script context is built
    // on it, and the reference baselines are taken last, once registration is done. Get records
    // what it loads in m_Held, and TearDown releases it before comparing references and taking the
    // world apart. Printed empties the log, so log checks through Lines belong before it.
    struct ResourceFixture : public ::testing::Test
    {
        Content m_Content;
        wyResource::HFactory m_Factory = nullptr;
        wytest::ScriptContext* m_Script = nullptr;
        wyGameObject::Register* m_Register = nullptr;
        // RegisterResourceTypes gets a pointer to this, so it has to be a member that lives as
        // long as the factory, not a local of SetUp.
        wyGameObject::ModuleContext m_Modules;
        Kind m_Fail{"failc", 0, nullptr};
        // One entry per successful Get, duplicates included: a resource fetched twice is listed
        // twice and released twice.
        std::vector<void*> m_Held;
        wytest::LogCapture m_Log;
        int m_RefsAtStart = 0;
        int m_HashesAtStart = 0;

        // Its address serves as a non-null resource pointer for every "failc" resource, which
        // leaves FailDestroy nothing to free.
        static inline int s_FailResource = 0;
        // Succeeds despite its name: the resource loads normally, so a test gets as far as
        // creating the component before anything fails.
        static wyResource::Result FailCreate(const wyResource::ResourceCreateParams& p)
        {
            p.m_Resource->m_Resource = &s_FailResource;
            return wyResource::RESULT_OK;
        }
        static wyResource::Result FailDestroy(const wyResource::ResourceDestroyParams&) { return wyResource::RESULT_OK; }

        lua_State* L() { return m_Script->L(); }

        void SetUp() override
        {
            // The file has to exist for the name to load, but FailCreate ignores its bytes.
            m_Content.Raw("/x.failc", "x");
            wyResource::NewFactoryParams params;
            params.m_Flags = wyResource::RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT;
            m_Factory = wyResource::NewFactory(&params, m_Content.Root().c_str());
            ASSERT_NE(nullptr, m_Factory);
            m_Script = new wytest::ScriptContext(0, m_Factory);
            ASSERT_EQ(wyGameObject::RESULT_OK, wyGameObject::Initialize(m_Script->Get()));
            m_Register = wyGameObject::NewRegister();
            m_Modules.m_ScriptContexts.SetCapacity(1);
            m_Modules.m_ScriptContexts.Push(m_Script->Get());
            ASSERT_EQ(wyResource::RESULT_OK,
                      wyGameObject::RegisterResourceTypes(m_Factory, m_Register, m_Script->Get(), &m_Modules));
            ASSERT_EQ(wyResource::RESULT_OK,
                      wyResource::RegisterType(m_Factory, "failc", 0, 0, FailCreate, FailDestroy, 0));
            ASSERT_EQ(wyGameObject::RESULT_OK,
                      wyGameObject::RegisterComponentTypes(m_Factory, m_Register, m_Script->Get()));
            // The factory assigns the type value, so this lookup must come after RegisterType and
            // before RegisterComponentType, which takes m_Type with the value filled in.
            wyResource::GetTypeFromExtension(m_Factory, "failc", &m_Fail.m_Type.m_ResourceType);
            m_Fail.m_FailCreate = 0;
            ASSERT_EQ(wyGameObject::RESULT_OK, wyGameObject::RegisterComponentType(m_Register, m_Fail.m_Type));
            // Sorting comes after the last registration, so that "failc" is ordered together with
            // the built-in kinds.
            wyGameObject::SortComponentTypes(m_Register);
            // Taken at the very end of SetUp, so references held by registration itself belong to
            // the baseline.
            m_RefsAtStart = wyScript::GetLuaRefCount();
            m_HashesAtStart = (int)wyScript::GetInternedHashCount(m_Script->Get());
        }

        void TearDown() override
        {
            for (void* r : m_Held)
                wyResource::Release(m_Factory, r);
            m_Held.clear();
            wyGameObject::PostUpdate(m_Register);
            wyGameObject::DeleteRegister(m_Register);
            // Unreachable Lua objects can hold references until their finalizers run. Without a
            // full collection, plain garbage could look like a leak.
            lua_gc(L(), LUA_GCCOLLECT, 0);
            // Each hash interned during the test keeps one reference. With 40 references and 10
            // hashes at the start, 13 hashes at the end make 43 the expected count.
            int hashes = (int)wyScript::GetInternedHashCount(m_Script->Get()) - m_HashesAtStart;
            EXPECT_EQ(m_RefsAtStart + hashes, wyScript::GetLuaRefCount()) << "live references leaked";
            m_Script->Finalize();
            delete m_Script;
            // The factory goes last because the script context was created with it.
            wyResource::DeleteFactory(m_Factory);
        }

        // Gets name and keeps it until the end of the test.
        wyResource::Result Get(const char* name, void** out = nullptr)
        {
            void* resource = nullptr;
            wyResource::Result r = wyResource::Get(m_Factory, name, &resource);
            if (r == wyResource::RESULT_OK)
                m_Held.push_back(resource);
            // Assigned whatever the result, so a variable reused by the caller does not keep the
            // pointer of an earlier call.
            if (out)
                *out = resource;
            return r;
        }

        // Asks for the descriptor instead of calling Get, so the question adds nothing to m_Held.
        bool Loaded(const char* name)
        {
            wyResource::SResourceDescriptor d;
            return wyResource::GetDescriptor(m_Factory, name, &d) == wyResource::RESULT_OK;
        }

        std::vector<std::string> Lines(const std::string& prefix)
        {
            std::vector<std::string> lines;
            for (const std::string& line : m_Log.Lines())
                if (line.compare(0, prefix.size(), prefix) == 0)
                    lines.push_back(line);
            return lines;
        }

        // The printed lines of the scripts, joined by spaces.
        std::string Printed()
        {
            std::string out;
            for (const std::string& line : Lines("DEBUG:SCRIPT: "))
            {
                // 14 is the length of "DEBUG:SCRIPT: ", so two lines printing "a" and "b" come out
                // as "a b".
                std::string text = line.substr(14);
                while (!text.empty() && text.back() == '\n')
                    text.pop_back();
                out += (out.empty() ? "" : " ") + text;
            }
            // Drops every captured line, not only the script lines, so a second call returns just
            // what was printed in between.
            m_Log.Clear();
            return out;
        }

        wyGameObject::Instance* Find(wyGameObject::Collection* c, const char* id)
        {
            return wyGameObject::GetInstanceFromIdentifier(c, wyHashString64(id));
        }
    };
}

#endif
