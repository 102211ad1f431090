// Test helper for script tests: a script context per test, chunks run from
// text, their results and exact error texts, and a script-instance type whose
// meta functions the test supplies. Include it from any test program that
// links the script library.
#ifndef WYTEST_SCRIPT_HARNESS_H
#define WYTEST_SCRIPT_HARNESS_H

#include <string.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <script/script.h>
#include <wylib/hash.h>
#include <wylib/message.h>
#include <wytest/log_capture.h>

namespace wytest
{
    // Chunks run under this name, so error positions read "test:LINE: ...".
    static const char* const SCRIPT_CHUNK_NAME = "=test";

    // One initialised context, finalised and deleted with the object.
    class ScriptContext
    {
    public:
        explicit ScriptContext(wyConfigFile::HConfig config = 0, wyResource::HFactory factory = 0)
        {
            m_Context = wyScript::NewContext(config, factory);
            wyScript::Initialize(m_Context);
            m_Finalized = false;
        }
        ~ScriptContext()
        {
            Finalize();
            wyScript::DeleteContext(m_Context);
        }
        ScriptContext(const ScriptContext&) = delete;
        ScriptContext& operator=(const ScriptContext&) = delete;

        wyScript::Context* Get() { return m_Context; }
        lua_State* L() { return wyScript::GetLuaState(m_Context); }

        // Finalizes now (once); the destructor then only deletes.
        void Finalize()
        {
            if (!m_Finalized)
                wyScript::Finalize(m_Context);
            m_Finalized = true;
        }

        // Runs chunk through wyScript::PCall (errors are logged and handled
        // as in the engine); returns its status. A chunk that does not
        // compile gives its load status and nothing is logged.
        int Run(const char* chunk)
        {
            lua_State* L = this->L();
            int top = lua_gettop(L);
            int status = luaL_loadbuffer(L, chunk, strlen(chunk), SCRIPT_CHUNK_NAME);
            if (status == 0)
                status = wyScript::PCall(L, 0, 0);
            else
                lua_pop(L, 1);
            EXPECT_EQ(top, lua_gettop(L)) << chunk;
            return status;
        }

        // Runs chunk with a plain lua_pcall (no log, no handler) and returns
        // the tostring text of each result, or {"error: " + message} on failure.
        std::vector<std::string> Results(const char* chunk)
        {
            lua_State* L = this->L();
            int top = lua_gettop(L);
            std::vector<std::string> results;
            int status = luaL_loadbuffer(L, chunk, strlen(chunk), SCRIPT_CHUNK_NAME);
            if (status == 0)
                status = lua_pcall(L, 0, LUA_MULTRET, 0);
            if (status != 0)
            {
                const char* message = lua_tostring(L, -1);
                results.push_back(std::string("error: ") + (message ? message : "(not a string)"));
            }
            else
            {
                for (int i = top + 1; i <= lua_gettop(L); ++i)
                {
                    lua_getglobal(L, "tostring");
                    lua_pushvalue(L, i);
                    if (lua_pcall(L, 1, 1, 0) != 0 || !lua_isstring(L, -1))
                        results.push_back("(tostring failed)");
                    else
                        results.push_back(lua_tostring(L, -1));
                    lua_pop(L, 1);
                }
            }
            lua_settop(L, top);
            return results;
        }

        // The first result of chunk as text ("" when there is none).
        std::string Result(const char* chunk)
        {
            std::vector<std::string> results = Results(chunk);
            return results.empty() ? std::string() : results[0];
        }

        // The error message of chunk ("" when it succeeds).
        std::string Error(const char* chunk)
        {
            std::vector<std::string> results = Results(chunk);
            if (results.size() == 1 && results[0].compare(0, 7, "error: ") == 0)
                return results[0].substr(7);
            return std::string();
        }

        // Distinct hash values interned in this context so far.
        int InternedHashCount() { return (int)wyScript::GetInternedHashCount(m_Context); }

    private:
        wyScript::Context* m_Context;
        bool m_Finalized;
    };

    // Fixture: a fresh context and a log capture per test; afterwards the
    // live-reference counter must be back at its start, apart from one per
    // hash value the test interned.
    class ScriptTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Script = new ScriptContext();
            m_RefCountAtStart = wyScript::GetLuaRefCount();
            m_HashesAtStart = m_Script->InternedHashCount();
            m_Log.Clear();
        }
        void TearDown() override
        {
            EXPECT_EQ(m_RefCountAtStart + m_Script->InternedHashCount() - m_HashesAtStart,
                      wyScript::GetLuaRefCount())
                << "live references leaked";
            delete m_Script;
        }

        lua_State* L() { return m_Script->L(); }
        int Run(const char* chunk) { return m_Script->Run(chunk); }
        std::vector<std::string> Results(const char* chunk) { return m_Script->Results(chunk); }
        std::string Result(const char* chunk) { return m_Script->Result(chunk); }
        std::string Error(const char* chunk) { return m_Script->Error(chunk); }

        // The captured lines that start with prefix (e.g. "ERROR:SCRIPT: ").
        std::vector<std::string> LogLines(const std::string& prefix)
        {
            std::vector<std::string> lines;
            for (const std::string& line : m_Log.Lines())
                if (line.compare(0, prefix.size(), prefix) == 0)
                    lines.push_back(line);
            return lines;
        }

        LogCapture m_Log;
        ScriptContext* m_Script = nullptr;
        int m_RefCountAtStart = 0;
        int m_HashesAtStart = 0;
    };

    // A script-instance type for tests: its userdata holds one value, and
    // its metatable holds the meta functions the test supplies (any of
    // "__get_url", "__resolve_path", "__get_user_data", "__is_valid").
    struct TestInstance
    {
        uintptr_t m_Value;
    };

    // Registers the type type_name with the meta functions meta (may be 0).
    inline void RegisterTestInstanceType(lua_State* L, const char* type_name, const luaL_Reg* meta)
    {
        wyScript::RegisterUserType(L, type_name, 0, meta);
    }

    // Pushes a new instance of type_name holding value.
    inline TestInstance* PushTestInstance(lua_State* L, const char* type_name, uintptr_t value)
    {
        TestInstance* instance = (TestInstance*)lua_newuserdata(L, sizeof(TestInstance));
        instance->m_Value = value;
        luaL_getmetatable(L, type_name);
        EXPECT_TRUE(lua_istable(L, -1)) << type_name << " is not registered";
        lua_setmetatable(L, -2);
        return instance;
    }

    // The fake instance's URL, what its "__get_url" reports; a test sets it
    // with SetFakeInstanceURL once its sockets exist.
    inline wyMessage::URL& FakeInstanceURL()
    {
        static wyMessage::URL url = {0, 0, 0, 0};
        return url;
    }

    // The running instance is the component fragment of the game object
    // path in socket.
    inline void SetFakeInstanceURL(wyMessage::HSocket socket, const char* path, const char* fragment)
    {
        wyMessage::URL& url = FakeInstanceURL();
        wyMessage::ResetURL(url);
        url.m_Socket = socket;
        url.m_Path = wyHashString64(path);
        url.m_Fragment = wyHashString64(fragment);
    }

    // "__get_url" of the fake instance: pushes FakeInstanceURL().
    inline int FakeInstanceGetURL(lua_State* L)
    {
        wyScript::PushURL(L, FakeInstanceURL());
        return 1;
    }

    // "__resolve_path" of the fake instance: relative ids live under "/"
    // ("enemy" names "/enemy").
    inline int FakeInstanceResolvePath(lua_State* L)
    {
        std::string path = luaL_checkstring(L, 2);
        if (path[0] != '/')
            path = "/" + path;
        wyScript::PushHash(L, wyHashString64(path.c_str()));
        return 1;
    }

    // The meta functions of a fake instance type: "__get_url" and
    // "__resolve_path" as above.
    static const luaL_Reg FAKE_INSTANCE_META[] = {
        {"__get_url", FakeInstanceGetURL},
        {"__resolve_path", FakeInstanceResolvePath},
        {0, 0},
    };

    // Makes a new instance of type_name holding value the current instance.
    inline void SetTestInstance(lua_State* L, const char* type_name, uintptr_t value)
    {
        PushTestInstance(L, type_name, value);
        wyScript::SetInstance(L);
    }

    // Clears the current instance.
    inline void ClearInstance(lua_State* L)
    {
        lua_pushnil(L);
        wyScript::SetInstance(L);
    }
}

#endif
