// A script world for the game object tests: a script context with the "go"
// module, a register with the script and animation kinds, one collection,
// scripts loaded from inline Lua text (with optional declared properties)
// and instances made from them. Scripts append to the Lua table `trace`.
// Afterwards the live-reference counter and the registry's live slots must
// be back where they started, apart from interned hash values.
#ifndef GAMEOBJECT_TEST_SCRIPT_FIXTURE_H
#define GAMEOBJECT_TEST_SCRIPT_FIXTURE_H

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wytest/log_capture.h>
#include <wytest_script/script_harness.h>

#include <gameobject/animation.h>
#include <gameobject/gameobject.h>
#include <gameobject/gameobject_script.h>
#include <gameobject/lua_module.wbx.h>
#include <wylib/hash.h>

#include "gameobject/core/gameobject_private.h"
#include "gameobject/script/gameobject_script_private.h"

namespace gotest
{
    // Turns inline Lua text into running script instances and checks that they leave no references
    // behind. Text passes through Module, which wraps it in a record, Load, which makes a script
    // of it, Proto, which lists scripts as components, and Make, which creates the instance in the
    // one collection. The fixture keeps the modules, scripts and prototypes alive behind the raw
    // pointers it hands out. Frame steps the collection, ErrorAs and ResultAs run a chunk on
    // behalf of an instance, and Trace drains what the scripts recorded. CheckReferences deletes
    // the collection before the scripts, then compares the counts with those SetUp took.
    typedef wyPropertiesWBX::PropertyDeclarationEntry DeclEntry;

    // A lua_module record built in code; owns everything it points at.
    struct TestModule
    {
        std::string m_Text;
        std::string m_File;
        // The PropertyType value is the index, and Build relies on the same order when it connects
        // these lists to the record.
        std::vector<DeclEntry> m_Lists[7]; // by PropertyType
        std::vector<std::vector<uint64>> m_ElementIds;
        std::vector<std::string> m_Keys;
        std::vector<float> m_Floats;
        std::vector<uint64> m_Hashes;
        std::vector<const char*> m_Strings;
        std::vector<std::string> m_StringStore;
        // Holds raw pointers into the vectors and strings above, so it is valid only until one of
        // them changes; Build refreshes it.
        wyLuaWBX::LuaModule m_Module;

        TestModule(const char* text, const char* file) : m_Text(text), m_File(file)
        {
            // Entries keep c_str() pointers into these strings, and a short string may store its
            // characters inside the object itself, so growth of the vector would move them. The
            // reserve keeps them in place for up to 32 properties per module.
            m_Keys.reserve(32);
            m_ElementIds.reserve(32);
            m_StringStore.reserve(32);
            Build();
        }
        // A copied m_Module would still point into the members of the source object, hence no
        // copies.
        TestModule(const TestModule&) = delete;
        TestModule& operator=(const TestModule&) = delete;

        // Declares a property; values go into the float, hash or string list.
        void Declare(wyGameObject::PropertyType type, const char* key, std::vector<float> floats, uint64 hash = 0,
                     const char* text = 0)
        {
            // The key is copied first because the entry stores a pointer that must outlive the
            // argument.
            m_Keys.push_back(key);
            DeclEntry e;
            // Leaves m_ElementIds empty for properties that have a single value.
            memset(&e, 0, sizeof(e));
            e.m_Key = m_Keys.back().c_str();
            e.m_Id = wyHashString64(key);
            if (type == wyGameObject::PROPERTY_TYPE_HASH)
            {
                e.m_Index = (uint32)m_Hashes.size();
                m_Hashes.push_back(hash);
            }
            else if (type == wyGameObject::PROPERTY_TYPE_URL)
            {
                // The index is read before the push, so it names the slot about to be filled. A
                // null text is stored as an empty string, which keeps a slot behind each URL
                // entry.
                e.m_Index = (uint32)m_Strings.size();
                m_StringStore.push_back(text ? text : "");
                m_Strings.push_back(m_StringStore.back().c_str());
            }
            else
            {
                // Numbers, bools, vectors and quaternions share one float list, and m_Index is
                // where the values begin. After one declared number, a vector3 gets index 1 and
                // takes floats 1 to 3.
                e.m_Index = (uint32)m_Floats.size();
                m_Floats.insert(m_Floats.end(), floats.begin(), floats.end());
            }
            // Only multi-element values get element ids: a vector3 "pos" gets the hashes of
            // "pos.x", "pos.y" and "pos.z". There are four suffixes, so a property may have at
            // most four floats.
            if (floats.size() > 1)
            {
                static const char* const suffix[] = {".x", ".y", ".z", ".w"};
                m_ElementIds.push_back(std::vector<uint64>());
                for (size_t i = 0; i < floats.size(); ++i)
                    m_ElementIds.back().push_back(wyHashString64((std::string(key) + suffix[i]).c_str()));
                e.m_ElementIds.m_Data = m_ElementIds.back().data();
                e.m_ElementIds.m_ArrayCount = (uint32)floats.size();
            }
            m_Lists[type].push_back(e);
            // The pushes above may have reallocated the vectors, so the record's pointers and
            // counts have to be taken again.
            Build();
        }

        void Build()
        {
            memset((void*)&m_Module, 0, sizeof(m_Module));
            m_Module.m_Source.m_Script.m_Data = (uint8*)m_Text.data();
            // The source is passed with its length, without counting the terminator.
            m_Module.m_Source.m_Script.m_ArrayCount = (uint32)m_Text.size();
            m_Module.m_Source.m_Filename = m_File.c_str();
            wyPropertiesWBX::PropertyDeclarations& d = m_Module.m_Properties;
            // The position in this array must equal the PropertyType value, since slot i receives
            // m_Lists[i]. A change of order here or in the enum would file entries under the wrong
            // type.
            wyWBX::RepeatedField<DeclEntry>* lists[7] = {&d.m_NumberEntries,  &d.m_HashEntries,    &d.m_UrlEntries,
                                                         &d.m_Vector3Entries, &d.m_Vector4Entries, &d.m_QuatEntries,
                                                         &d.m_BoolEntries};
            for (int i = 0; i < 7; ++i)
            {
                lists[i]->m_Data = m_Lists[i].data();
                lists[i]->m_ArrayCount = (uint32)m_Lists[i].size();
            }
            d.m_FloatValues.m_Data = m_Floats.data();
            d.m_FloatValues.m_ArrayCount = (uint32)m_Floats.size();
            d.m_HashValues.m_Data = m_Hashes.data();
            d.m_HashValues.m_ArrayCount = (uint32)m_Hashes.size();
            d.m_StringValues.m_Data = m_Strings.data();
            d.m_StringValues.m_ArrayCount = (uint32)m_Strings.size();
        }
    };

    // Registry slots holding a value: luaL_ref's free slots hold numbers.
    inline int LiveRegistrySlots(lua_State* L)
    {
        int count = 0;
        // A nil key asks lua_next for the first pair.
        lua_pushnil(L);
        while (lua_next(L, LUA_REGISTRYINDEX) != 0)
        {
            // Named entries drop out by key type, and keys of 0 or below are not slots luaL_ref
            // hands out for a value. With slot 1 a table, slot 2 a number and slot 3 a function,
            // the count is 2.
            if (lua_type(L, -2) == LUA_TNUMBER && lua_tonumber(L, -2) > 0 && lua_type(L, -1) != LUA_TNUMBER)
                ++count;
            // Pops the value but leaves the key, which lua_next needs to find the next pair.
            lua_pop(L, 1);
        }
        return count;
    }

    // No resource factory hands out types here, so these values only have to differ from each
    // other and match between registration and the lookup in Proto.
    const uintptr_t SCRIPT_RESOURCE_TYPE = 51;
    const uintptr_t ANIM_RESOURCE_TYPE = 52;

    struct ScriptFixture : public ::testing::Test
    {
        wytest::ScriptContext* m_Script = nullptr;
        wyGameObject::Register* m_Register = nullptr;
        wyGameObject::Collection* m_Collection = nullptr;
        // Held by pointer so that a module stays at its address while the vector grows; NewScript
        // is given the address of its record. m_Prototypes does the same for the instances'
        // prototypes.
        std::vector<std::unique_ptr<TestModule>> m_Modules;
        std::vector<wyGameObject::Script*> m_Scripts;
        std::vector<std::unique_ptr<wyGameObject::Prototype>> m_Prototypes;
        wytest::LogCapture m_Log;
        int m_RefsAtStart = 0;
        int m_SlotsAtStart = 0;
        int m_HashesAtStart = 0;
        wyGameObject::UpdateContext m_Frame;

        lua_State* L() { return m_Script->L(); }

        void SetUp() override
        {
            m_Script = new wytest::ScriptContext();
            ASSERT_EQ(wyGameObject::RESULT_OK, wyGameObject::Initialize(m_Script->Get()));
            m_Register = wyGameObject::NewRegister();
            ASSERT_EQ(wyGameObject::RESULT_OK,
                      wyGameObject::RegisterComponentType(
                          m_Register, wyGameObject::GetScriptComponentType(SCRIPT_RESOURCE_TYPE, m_Script->Get())));
            ASSERT_EQ(wyGameObject::RESULT_OK,
                      wyGameObject::RegisterComponentType(m_Register,
                                                          wyGameObject::GetAnimationComponentType(ANIM_RESOURCE_TYPE)));
            wyGameObject::SortComponentTypes(m_Register);
            m_Collection = wyGameObject::NewCollection("main", nullptr, m_Register, 1100);
            ASSERT_NE(nullptr, m_Collection);
            // Scripts append to this global, so it must exist before any of them runs.
            m_Script->Run("trace = {}");
            // A quarter second is exact in binary, so four frames add up to exactly one second.
            m_Frame.m_DT = 0.25f;
            // Clears the garbage of the setup first, so that it cannot disappear later and lower
            // the counts below the baseline.
            lua_gc(L(), LUA_GCCOLLECT, 0);
            m_RefsAtStart = wyScript::GetLuaRefCount();
            m_SlotsAtStart = LiveRegistrySlots(L());
            m_HashesAtStart = (int)wyScript::GetInternedHashCount(m_Script->Get());
        }

        // Deletes the collection and the scripts, then checks the references.
        void CheckReferences()
        {
            // The null check lets a test call this itself and TearDown call it again. After the
            // first call there is no collection left for Make or Frame.
            if (m_Collection)
            {
                // Instances run the scripts, so the collection is deleted and the register's post
                // update run before any script is deleted.
                wyGameObject::DeleteCollection(m_Collection);
                wyGameObject::PostUpdate(m_Register);
                m_Collection = nullptr;
            }
            for (wyGameObject::Script* s : m_Scripts)
                wyGameObject::DeleteScript(s);
            // Keeps a second call from deleting the same scripts again.
            m_Scripts.clear();
            lua_gc(L(), LUA_GCCOLLECT, 0);
            int hashes = (int)wyScript::GetInternedHashCount(m_Script->Get()) - m_HashesAtStart;
            // This reads the script module's own counter, while the next check walks the registry,
            // so a slot taken without being counted would show up there alone. An interned hash
            // costs one of each, hence the same allowance in both.
            EXPECT_EQ(m_RefsAtStart + hashes, wyScript::GetLuaRefCount()) << "live references leaked";
            EXPECT_EQ(m_SlotsAtStart + hashes, LiveRegistrySlots(L())) << "registry slots leaked";
            EXPECT_EQ(0u, wyScript::GetCallbackWordCount(m_Script->Get()));
        }

        void TearDown() override
        {
            // Must come first: the check still needs the register and the Lua state.
            CheckReferences();
            wyGameObject::DeleteRegister(m_Register);
            delete m_Script;
        }

        TestModule* Module(const char* text, const char* file = "/test.script")
        {
            m_Modules.emplace_back(new TestModule(text, file));
            return m_Modules.back().get();
        }

        wyGameObject::Script* Load(TestModule* module)
        {
            wyGameObject::Script* s = wyGameObject::NewScript(L(), &module->m_Module);
            // A script that failed to load is not recorded for deletion, and the caller gets the
            // null.
            if (s)
                m_Scripts.push_back(s);
            return s;
        }

        wyGameObject::Script* Load(const char* text) { return Load(Module(text)); }

        // A prototype with one script component "script" per given script.
        wyGameObject::Prototype* Proto(std::vector<wyGameObject::Script*> scripts,
                                       wyGameObject::PropertySet set = wyGameObject::PropertySet())
        {
            m_Prototypes.emplace_back(new wyGameObject::Prototype());
            wyGameObject::Prototype* p = m_Prototypes.back().get();
            p->m_Components.SetCapacity((uint32)scripts.size());
            for (size_t i = 0; i < scripts.size(); ++i)
            {
                wyGameObject::Prototype::Component c;
                // The ids run "script", "script1", "script2". The temporary string lives until the
                // end of the full expression, so its characters are still there when they are
                // hashed.
                c.m_Id = wyHashString64(i == 0 ? "script" : ("script" + std::to_string(i)).c_str());
                uint32 index = 0;
                c.m_Type = wyGameObject::FindComponentType(m_Register, SCRIPT_RESOURCE_TYPE, &index);
                c.m_TypeIndex = index;
                c.m_Resource = scripts[i];
                // Every component gets the same property set.
                c.m_PropertySet = set;
                p->m_Components.Push(c);
            }
            return p;
        }

        wyGameObject::Instance* Make(wyGameObject::Prototype* p, const char* id)
        {
            wyGameObject::Instance* i = wyGameObject::NewInstance(m_Collection, p, nullptr);
            if (!i)
                return nullptr;
            // Relative ids continue the path of a top-level instance.
            wyGameObject::SetPathPrefix(i, "/", 1);
            if (id)
            {
                // EXPECT is used because a fatal gtest assertion cannot be placed in a function
                // that returns a value.
                EXPECT_EQ(wyGameObject::RESULT_OK, wyGameObject::SetIdentifier(m_Collection, i, id));
            }
            if (!wyGameObject::CreateComponents(m_Collection, i))
            {
                // When a component fails to create, the identifier is given back before the
                // instance is undone, so the same id can be used again. The caller sees null.
                wyGameObject::ReleaseIdentifier(m_Collection, i);
                wyGameObject::UndoNewInstance(m_Collection, i);
                return nullptr;
            }
            return i;
        }

        wyGameObject::Instance* Make(wyGameObject::Script* s, const char* id) { return Make(Proto({s}), id); }

        // The cast holds only for slots that belong to script components. In a prototype from
        // Proto every component is one, so slot 1 is "script1".
        static wyGameObject::ScriptInstance* Self(wyGameObject::Instance* i, uint32 slot = 0)
        {
            return (wyGameObject::ScriptInstance*)i->m_ComponentInstanceUserData[slot];
        }

        // Runs chunk with the instance's script current; its error ("" on success).
        std::string ErrorAs(wyGameObject::Instance* i, const char* chunk)
        {
            // SetInstance takes the current instance from the Lua stack, so the push has to come
            // right before it. The first script of the instance is the one used.
            wyGameObject::PushScriptInstance(L(), Self(i));
            wyScript::SetInstance(L());
            std::string e = m_Script->Error(chunk);
            // Cleared before returning, so that later chunks do not run as this instance.
            wytest::ClearInstance(L());
            return e;
        }

        std::string ResultAs(wyGameObject::Instance* i, const char* chunk)
        {
            wyGameObject::PushScriptInstance(L(), Self(i));
            wyScript::SetInstance(L());
            std::string r = m_Script->Result(chunk);
            wytest::ClearInstance(L());
            return r;
        }

        // The trace so far, space separated, and a fresh trace.
        std::string Trace()
        {
            // Reading and resetting happen in one chunk. The global is replaced by a new table, so
            // a script that kept the old one in a local would go on writing where nobody reads.
            std::string t = m_Script->Result("local t = table.concat(trace, ' '); trace = {}; return t");
            return t;
        }

        bool Frame()
        {
            bool ok = wyGameObject::Update(m_Collection, &m_Frame);
            // PostUpdate stands to the left of && so that it runs even when Update failed; the
            // other way round it would be skipped.
            ok = wyGameObject::PostUpdate(m_Collection) && ok;
            return ok;
        }

        std::vector<std::string> Lines(const std::string& prefix)
        {
            std::vector<std::string> lines;
            for (const std::string& line : m_Log.Lines())
                if (line.compare(0, prefix.size(), prefix) == 0)
                    lines.push_back(line);
            return lines;
        }
    };
}

#endif
