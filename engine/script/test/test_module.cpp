// Script sources and modules: LuaLoad, require through the module registry,
// bytecode preferred (and refused bytecode falling back to the text),
// reloading, growth past the initial tables, and the release of each
// module's resource.
#include <string>
#include <vector>

#include <resource/resource.h>
#include <script/lua_source.wbx.h>
#include <wbx/wbx.h>
#include <wylib/hash.h>
#include <wytest/files.h>
#include <wytest_script/script_harness.h>

using wytest::ScriptTest;

namespace
{
    // A LuaSource over strings the holder owns.
    struct Source
    {
        // Script and bytecode are copied into the holder, but the filename is kept as the caller's
        // pointer, so that string has to outlive this object.
        Source(const std::string& script, const char* filename, const std::string& bytecode = "")
            : m_ScriptText(script), m_BytecodeBytes(bytecode)
        {
            // The data pointers lead into this object's own strings. A copied Source would still
            // point into the original's strings, so the tests build each one in place and hand out
            // its address.
            m_Source.m_Script.m_Data = (uint8*)m_ScriptText.data();
            m_Source.m_Script.m_ArrayCount = (uint32)m_ScriptText.size();
            m_Source.m_Filename = filename;
            // Absent bytecode shows as a count of zero, not as a null pointer, because data() of
            // an empty std::string is not null.
            m_Source.m_Bytecode.m_Data = (uint8*)m_BytecodeBytes.data();
            m_Source.m_Bytecode.m_ArrayCount = (uint32)m_BytecodeBytes.size();
        }
        wyLuaWBX::LuaSource* Get() { return &m_Source; }

        std::string m_ScriptText;
        std::string m_BytecodeBytes;
        wyLuaWBX::LuaSource m_Source;
    };
}

// Modules are known by two keys here: require finds them by name, while ReloadModule takes the
// path hash. ModuleLoaded accepts either, which is why the integer arguments are cast to uint64 to
// pick the hash overload.
class ScriptModuleTest : public ScriptTest
{
protected:
    wyScript::Context* C() { return m_Script->Get(); }

    // The Source dies when this returns, yet the tests require the module afterwards, so they also
    // depend on AddModule keeping its own copy of what it needs. The 0 means that no resource is
    // attached.
    void Add(const char* name, const std::string& text, uint64 path_hash, const std::string& bytecode = "")
    {
        Source source(text, "unused", bytecode);
        ASSERT_EQ(wyScript::RESULT_OK, wyScript::AddModule(C(), source.Get(), name, 0, path_hash));
    }

    // Bytecode of a function returning text, dumped by this virtual machine.
    std::string Bytecode(const char* text)
    {
        // The text is pasted between single quotes in Lua source, so it must hold no quote,
        // backslash or line break.
        std::string chunk = std::string("return string.dump(function() return '") + text + "' end)";
        lua_State* L = this->L();
        EXPECT_EQ(0, luaL_loadstring(L, chunk.c_str()));
        EXPECT_EQ(0, lua_pcall(L, 0, 1, 0));
        size_t size = 0;
        // The bytes belong to the Lua string on the stack, so they are copied before the pop. The
        // explicit size matters because bytecode can contain zero bytes, where a C string copy
        // would stop.
        const char* data = lua_tolstring(L, -1, &size);
        std::string bytes(data, size);
        lua_pop(L, 1);
        return bytes;
    }

    // The same bytecode with another virtual machine version in its header
    // (ESC 'L' 'J' version).
    std::string OtherVersion(std::string bytecode)
    {
        EXPECT_EQ("\x1bLJ", bytecode.substr(0, 3));
        // The version byte follows the three signature bytes. A dump with version 2 becomes 1 and
        // one with version 1 becomes 2, so the result differs from what this virtual machine wrote
        // whichever of the two it uses.
        bytecode[3] = (char)(bytecode[3] == 1 ? 2 : 1);
        return bytecode;
    }
};

TEST_F(ScriptModuleTest, RequireRunsARegisteredModuleOnce)
{
    // The global runs counts executions of the chunk, and the three dots receive the name passed
    // to require. The second require returns the cached table, so the names match, the tables are
    // equal and runs stays at 1.
    Add("a.b", "runs = (runs or 0) + 1 return {name = ...}", 1);
    EXPECT_TRUE(wyScript::ModuleLoaded(C(), "a.b"));
    EXPECT_TRUE(wyScript::ModuleLoaded(C(), (uint64)1));
    // The part of the name before the dot is not itself a module.
    EXPECT_FALSE(wyScript::ModuleLoaded(C(), "a"));
    EXPECT_FALSE(wyScript::ModuleLoaded(C(), (uint64)2));
    EXPECT_EQ("a.b true 1", Result("local m = require 'a.b' local n = require 'a.b' "
                                   "return m.name .. ' ' .. tostring(m == n) .. ' ' .. runs"));
    // The standard libraries are still found in package.loaded.
    EXPECT_EQ("true", Result("return require 'string' == string"));
    // Stock Lua 5.1 installs four loaders. A count of one shows that require has no further file
    // or C library searchers to fall through to.
    EXPECT_EQ("1", Result("return #package.loaders"));
}

TEST_F(ScriptModuleTest, RequireFailuresGiveErrorsNotCrashes)
{
    std::string error = Error("require 'nosuch'");
    EXPECT_NE(std::string::npos, error.find("module 'nosuch' not found")) << error;
    EXPECT_NE(std::string::npos, error.find("\n\tno file 'nosuch'")) << error;

    // Two modules requiring each other: the loop is refused, the stack stays sound.
    Add("ping", "return require 'pong'", 1);
    // Requiring ping runs pong, which requires ping again while its first load is unfinished.
    // Lua's marker for a load in progress is then found in package.loaded and raises the loop
    // error.
    Add("pong", "return require 'ping'", 2);
    error = Error("require 'ping'");
    EXPECT_NE(std::string::npos, error.find("loop or previous error loading module 'ping'")) << error;

    Add("broken", "return {", 3);
    // The failures above may have logged lines of their own, so the log is emptied before exactly
    // one line is expected.
    m_Log.Clear();
    error = Error("require 'broken'");
    // Position 0 pins the start of the message, including the missing space before "from". The
    // chunk is named after the module, not after the filename that Add passes.
    EXPECT_EQ(0u, error.find("error loading module 'broken'from file 'broken':\n\tbroken:1: ")) << error;
    std::vector<std::string> lines = LogLines("ERROR:SCRIPT: Error running script: broken:1: ");
    EXPECT_EQ(1u, lines.size());
}

TEST_F(ScriptModuleTest, BytecodeIsPreferredAndOtherVersionsFallBackToTheText)
{
    // The bytecode and the text return different words, so the result tells which of the two was
    // run.
    std::string bytecode = Bytecode("bytecode");
    Add("dumped", "return 'text'", 1, bytecode);
    EXPECT_EQ("bytecode", Result("return require 'dumped'"));
    EXPECT_TRUE(LogLines("WARNING:SCRIPT: ").empty());

    m_Log.Clear();
    Add("foreign", "return 'text'", 2, OtherVersion(bytecode));
    EXPECT_EQ("text", Result("return require 'foreign'"));
    std::vector<std::string> warnings = LogLines("WARNING:SCRIPT: ");
    ASSERT_EQ(1u, warnings.size());
    EXPECT_NE(std::string::npos, warnings[0].find("The bytecode of 'foreign' does not load")) << warnings[0];

    // LuaLoad makes the same choice for scripts.
    struct Case
    {
        std::string m_Bytecode;
        const char* m_Expected;
        size_t m_Warnings;
    };
    const Case cases[] = {
        {"", "text", 0},
        {bytecode, "bytecode", 0},
        {OtherVersion(bytecode), "text", 1},
    };
    for (const Case& c : cases)
    {
        // Without this the warning from 'foreign' would be counted in the first case, which
        // expects none.
        m_Log.Clear();
        Source source("return 'text'", "main.script", c.m_Bytecode);
        // On success LuaLoad leaves the compiled chunk on the stack without running it. The call
        // replaces it with its one result, and the pop after the comparison restores the stack for
        // the next case.
        ASSERT_EQ(0, wyScript::LuaLoad(L(), source.Get()));
        ASSERT_EQ(0, lua_pcall(L(), 0, 1, 0));
        EXPECT_STREQ(c.m_Expected, lua_tostring(L(), -1));
        lua_pop(L(), 1);
        EXPECT_EQ(c.m_Warnings, LogLines("WARNING:SCRIPT: ").size());
    }

    // Refused bytecode without text: the load fails with the VM's message.
    Source no_text("", "main.script", OtherVersion(bytecode));
    EXPECT_NE(0, wyScript::LuaLoad(L(), no_text.Get()));
    // A failed load leaves its message on top of the stack, so it is read there and then popped
    // like a result.
    EXPECT_NE(std::string::npos, std::string(lua_tostring(L(), -1)).find("main.script")) << lua_tostring(L(), -1);
    lua_pop(L(), 1);
}

TEST_F(ScriptModuleTest, LuaLoadNamesChunksAfterTheFile)
{
    Source named("error('boom')", "/main/hero.script");
    ASSERT_EQ(0, wyScript::LuaLoad(L(), named.Get()));
    ASSERT_NE(0, lua_pcall(L(), 0, 0, 0));
    EXPECT_STREQ("/main/hero.script:1: boom", lua_tostring(L(), -1));
    lua_pop(L(), 1);

    // The name is far longer than what is kept. Of its 2000 characters 1022 survive, which with
    // the one-character prefix of a Lua chunk name and the terminating zero makes 1024 bytes.
    std::string long_name(2000, 'n');
    Source cut("error('boom')", long_name.c_str());
    ASSERT_EQ(0, wyScript::LuaLoad(L(), cut.Get()));
    lua_Debug info;
    // lua_getinfo with ">" pops the function it inspects, so it is given a duplicate. The original
    // stays on the stack and keeps the string behind info.source alive until the comparison is
    // done.
    lua_pushvalue(L(), -1);
    lua_getinfo(L(), ">S", &info);
    // Adding one skips the prefix character that marks how Lua should display the chunk name.
    EXPECT_EQ(std::string(1022, 'n'), std::string(info.source + 1));
    lua_pop(L(), 1);

    Source broken("return {", "broken.script");
    EXPECT_NE(0, wyScript::LuaLoad(L(), broken.Get()));
    EXPECT_EQ(0u, std::string(lua_tostring(L(), -1)).find("broken.script:1: "));
    lua_pop(L(), 1);
}

TEST_F(ScriptModuleTest, ReloadReplacesTheChunkAndRunsIt)
{
    Add("state", "counter = {value = 1, name = ...} return counter", 7);
    // The global held refers to the same table as counter, which lets later chunks change the
    // module's value in place.
    ASSERT_EQ(0, Run("held = require 'state'"));

    // Hash 8 belongs to no module. The value staying at 1 proves that the chunk was refused
    // without being run.
    Source unknown("counter.value = 99", "x");
    EXPECT_EQ(wyScript::RESULT_MODULE_NOT_LOADED, wyScript::ReloadModule(C(), unknown.Get(), 8));
    EXPECT_EQ("1", Result("return counter.value"));

    // The new chunk runs with the module name; package.loaded keeps the old value.
    Source update("local name = ... held.value = 2 held.name = name return {}", "x");
    // The chunk changes the table through held, so value becomes 2 while the empty table it
    // returns is dropped and package.loaded.state is still the old table.
    EXPECT_EQ(wyScript::RESULT_OK, wyScript::ReloadModule(C(), update.Get(), 7));
    EXPECT_EQ("2 state true", Result("return held.value .. ' ' .. held.name .. ' ' .. "
                                     "tostring(package.loaded.state == held)"));

    m_Log.Clear();
    Source broken("held.value = ", "x");
    EXPECT_EQ(wyScript::RESULT_LUA_ERROR, wyScript::ReloadModule(C(), broken.Get(), 7));
    // The error names the module, "state", and not the filename "x" of the new source. A chunk
    // that does not compile is logged with the "Error running script" prefix, while one that
    // raises, as below, is logged without it.
    EXPECT_EQ(1u, LogLines("ERROR:SCRIPT: Error running script: state:1: ").size());

    m_Log.Clear();
    Source raising("error('in reload')", "x");
    EXPECT_EQ(wyScript::RESULT_LUA_ERROR, wyScript::ReloadModule(C(), raising.Get(), 7));
    EXPECT_EQ(1u, LogLines("ERROR:SCRIPT: state:1: in reload").size());
    // The failing chunk stays stored: a fresh require now fails with it.
    ASSERT_EQ(0, Run("package.loaded.state = nil"));
    EXPECT_NE(std::string::npos, Error("require 'state'").find("in reload"));
}

TEST_F(ScriptModuleTest, ModulesBeyondTheInitialTablesStayReachable)
{
    const int count = 300;
    for (int i = 0; i < count; ++i)
    {
        std::string name = "m" + std::to_string(i);
        // Each module returns its own index, so a lookup that lands on the wrong entry shows in
        // the result. Module 150, for example, has hash 1150 and returns 150.
        Add(name.c_str(), "return " + std::to_string(i), 1000 + i);
    }
    // Lookups start after the last insertion, so entries added early are checked after the tables
    // have grown, by name and by hash.
    for (int i = 0; i < count; ++i)
    {
        std::string name = "m" + std::to_string(i);
        ASSERT_TRUE(wyScript::ModuleLoaded(C(), name.c_str())) << name;
        ASSERT_TRUE(wyScript::ModuleLoaded(C(), (uint64)(1000 + i))) << name;
    }
    EXPECT_EQ("0 150 299", Result("return require 'm0' .. ' ' .. require 'm150' .. ' ' .. require 'm299'"));
    Source update("changed = ...", "x");
    EXPECT_EQ(wyScript::RESULT_OK, wyScript::ReloadModule(C(), update.Get(), 1000 + 299));
    EXPECT_EQ("m299", Result("return changed"));
}

namespace
{
    // A resource kind whose objects count their destruction.
    struct Counted
    {
        int m_Destroyed;
    };

    // Objects are listed in the order of their destruction. The list is global because the destroy
    // callback is a plain function, so the test clears it before use.
    std::vector<Counted*> g_Destroyed;

    wyResource::Result CreateCounted(const wyResource::ResourceCreateParams& params)
    {
        params.m_Resource->m_Resource = new Counted{0};
        return wyResource::RESULT_OK;
    }

    // The object is recorded but not freed. Its address therefore cannot be reused by a later
    // allocation, and comparing pointers at the end stays meaningful; the test deletes the objects
    // itself.
    wyResource::Result DestroyCounted(const wyResource::ResourceDestroyParams& params)
    {
        Counted* counted = (Counted*)params.m_Resource->m_Resource;
        g_Destroyed.push_back(counted);
        return wyResource::RESULT_OK;
    }
}

TEST(ScriptModuleResources, EachResourceIsReleasedExactlyOnce)
{
    std::string dir = wytest::MakeTempDir("script_modules");
    ASSERT_FALSE(dir.empty());
    const char* names[] = {"/a.luac", "/b.luac", "/c.luac"};
    for (const char* name : names)
        ASSERT_TRUE(wytest::WriteFile(dir + name, "x"));
    wyResource::NewFactoryParams params;
    wyResource::HFactory factory = wyResource::NewFactory(&params, ("file:" + dir).c_str());
    ASSERT_NE(nullptr, factory);
    ASSERT_EQ(wyResource::RESULT_OK,
              wyResource::RegisterType(factory, "luac", 0, 0, CreateCounted, DestroyCounted, 0));

    g_Destroyed.clear();
    std::vector<void*> resources;
    {
        // The inner scope ends the context's life before the final count and before the factory it
        // was given is deleted.
        wytest::ScriptContext script(0, factory);
        Source source("return 1", "x");
        for (const char* name : names)
        {
            void* resource = 0;
            ASSERT_EQ(wyResource::RESULT_OK, wyResource::Get(factory, name, &resource));
            resources.push_back(resource);
        }
        // "b" and "c" provide the same module name: the replaced entry's
        // resource is released at once, and its path no longer reaches the name.
        wyScript::AddModule(script.Get(), source.Get(), "first", resources[0], wyHashString64(names[0]));
        wyScript::AddModule(script.Get(), source.Get(), "second", resources[1], wyHashString64(names[1]));
        wyScript::AddModule(script.Get(), source.Get(), "second", resources[2], wyHashString64(names[2]));
        // One release at this point, and it is the second resource: "first" and the new "second"
        // still hold theirs.
        ASSERT_EQ(1u, g_Destroyed.size());
        EXPECT_EQ(resources[1], (void*)g_Destroyed[0]);
        EXPECT_FALSE(wyScript::ModuleLoaded(script.Get(), wyHashString64(names[1])));
        EXPECT_TRUE(wyScript::ModuleLoaded(script.Get(), wyHashString64(names[2])));
        script.Finalize();
    }
    // Deleting the context released the other two, once each.
    ASSERT_EQ(3u, g_Destroyed.size());
    // Three recorded releases and one match for each resource together rule out a double release,
    // a missed one and a foreign object.
    for (void* resource : resources)
    {
        int times = 0;
        for (Counted* destroyed : g_Destroyed)
            times += destroyed == resource;
        EXPECT_EQ(1, times);
    }
    // The pointers are freed only after the comparisons, since the destroy callback left them
    // allocated.
    for (void* resource : resources)
        delete (Counted*)resource;
    wyResource::DeleteFactory(factory);
    wytest::RemoveTree(dir);
}

TEST(ScriptModuleSchema, LuaSourceIsRegisteredWithItsLayout)
{
    // Registration comes first so that the lookup by name below can find the descriptor.
    wyWBX::RegisterAllTypes();
    const wyWBX::Descriptor* descriptor = wyWBX::GetDescriptor("lua_source");
    ASSERT_EQ(wyLuaWBX::LuaSource::m_WBXDescriptor, descriptor);
    ASSERT_EQ(3u, descriptor->m_FieldCount);
    EXPECT_STREQ("script", descriptor->m_Fields[0].m_Name);
    EXPECT_EQ((uint32)wyWBX::TYPE_BYTES, (uint32)descriptor->m_Fields[0].m_Type);
    EXPECT_EQ((uint32)wyWBX::LABEL_REQUIRED, (uint32)descriptor->m_Fields[1].m_Label);
    EXPECT_EQ((uint32)wyWBX::LABEL_OPTIONAL, (uint32)descriptor->m_Fields[2].m_Label);
    static_assert(offsetof(wyLuaWBX::LuaSource, m_Script) == 0, "script first");
    // These offsets assume 64-bit pointers: 8 bytes of pointer, 4 of count and 4 of padding give
    // 16, and the filename pointer brings the next field to 24. Being static assertions, they stop
    // the build instead of failing a run.
    static_assert(offsetof(wyLuaWBX::LuaSource, m_Filename) == 16, "RepeatedField is pointer and count");
    static_assert(offsetof(wyLuaWBX::LuaSource, m_Bytecode) == 24, "filename is one pointer");
    EXPECT_EQ(sizeof(wyLuaWBX::LuaSource), descriptor->m_Size);
}
