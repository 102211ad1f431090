// Property sets: the layered lookup, layers over compiled declarations
// (including damaged ones) and over serialised Lua tables, and Lua values.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wytest/log_capture.h>

#include <gameobject/gameobject_script.h>
#include <gameobject/properties.h>
#include <gameobject/properties.wbx.h>
#include <script/script.h>
#include <script/script_vmath.h>
#include <wylib/hash.h>

using namespace wyGameObject;

namespace
{
    typedef wyPropertiesWBX::PropertyDeclarationEntry Entry;

    // Declarations built in code; the vectors own what the record points at.
    struct Decls
    {
        // The slot number is the PropertyType value, because Add indexes by type. The enum's order
        // therefore has to match the list order given here and the order used in Get.
        std::vector<Entry> m_Lists[7]; // number, hash, url, vector3, vector4, quat, bool
        std::vector<float> m_Floats;
        std::vector<uint64> m_Hashes;
        std::vector<const char*> m_Strings;
        wyPropertiesWBX::PropertyDeclarations m_Record;

        // The index is an offset into the value list for that type: m_Hashes for a hash, m_Strings
        // for a URL and m_Floats for the others. It is not checked here, so a test can declare an
        // entry that points outside its list. The key pointer is kept rather than copied, so it
        // must outlive the record; the tests pass literals.
        void Add(PropertyType type, const char* key, uint32 index)
        {
            Entry e;
            memset(&e, 0, sizeof(e));
            e.m_Key = key;
            e.m_Id = wyHashString64(key);
            e.m_Index = index;
            m_Lists[type].push_back(e);
        }

        // The record is rebuilt on each call, since push_back can move a vector's storage. The
        // returned pointers hold until the next change to the vectors or the end of this object.
        const wyPropertiesWBX::PropertyDeclarations* Get()
        {
            memset(&m_Record, 0, sizeof(m_Record));
            // This order must match m_Lists. Swapping two entries would file declarations under
            // the wrong type, for example vector3 entries read as vector4.
            wyWBX::RepeatedField<Entry>* lists[7] = {&m_Record.m_NumberEntries, &m_Record.m_HashEntries,
                                                     &m_Record.m_UrlEntries, &m_Record.m_Vector3Entries,
                                                     &m_Record.m_Vector4Entries, &m_Record.m_QuatEntries,
                                                     &m_Record.m_BoolEntries};
            for (int i = 0; i < 7; ++i)
            {
                lists[i]->m_Data = m_Lists[i].data();
                lists[i]->m_ArrayCount = (uint32)m_Lists[i].size();
            }
            m_Record.m_FloatValues.m_Data = m_Floats.data();
            m_Record.m_FloatValues.m_ArrayCount = (uint32)m_Floats.size();
            m_Record.m_HashValues.m_Data = m_Hashes.data();
            m_Record.m_HashValues.m_ArrayCount = (uint32)m_Hashes.size();
            m_Record.m_StringValues.m_Data = m_Strings.data();
            m_Record.m_StringValues.m_ArrayCount = (uint32)m_Strings.size();
            return &m_Record;
        }

        // A copied layer, as the resource code builds it.
        PropertySet Layer()
        {
            PropertySet set;
            // EXPECT is used because the fatal ASSERT macros return without a value and so can't
            // be used in a function that returns one.
            EXPECT_TRUE(CreatePropertySetUserData(Get(), &set.m_UserData));
            // Both callbacks must belong to the function that made the user data. Data from
            // CreatePropertySetUserData can't be read or released by the Lua counterparts.
            set.m_GetPropertyCallback = GetPropertyCallbackWBX;
            set.m_FreeUserDataCallback = DestroyPropertySetUserData;
            return set;
        }
    };

    // Each test gets a new script context and a message socket named "props". That name matters:
    // URLs such as "props:/enemy#gun" in the tests resolve to this socket.
    struct PropertiesFixture : public ::testing::Test
    {
        wyScript::Context* m_Script = nullptr;
        lua_State* L = nullptr;
        wyMessage::HSocket m_Socket = 0;

        void SetUp() override
        {
            m_Script = wyScript::NewContext(0, 0);
            wyScript::Initialize(m_Script);
            L = wyScript::GetLuaState(m_Script);
            // A fatal failure in SetUp makes the framework skip the test body, so no test runs
            // without its socket.
            ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("props", &m_Socket));
        }
        void TearDown() override
        {
            wyMessage::DeleteSocket(m_Socket);
            wyScript::Finalize(m_Script);
            wyScript::DeleteContext(m_Script);
        }

        // Static because OwnerURL is a plain function pointer with no access to the fixture. New
        // stores the current socket here before the callback can be used.
        static wyMessage::HSocket s_Owner;
        static void OwnerURL(lua_State*, wyMessage::URL* url)
        {
            url->m_Socket = s_Owner;
            url->m_Path = wyHashString64("/owner");
        }

        // The Lua state is handed over as user data, though OwnerURL ignores it and reads s_Owner.
        // The caller must pass the result to DeleteProperties.
        Properties* New()
        {
            s_Owner = m_Socket;
            NewPropertiesParams params;
            params.m_ResolvePathUserData = (uintptr_t)L;
            params.m_GetURLCallback = OwnerURL;
            return NewProperties(params);
        }

        // The serialised form of the table a chunk returns.
        std::vector<uint8> Serialise(const char* chunk)
        {
            int top = lua_gettop(L);
            EXPECT_EQ(0, luaL_dostring(L, chunk));
            std::vector<uint8> buffer(4096);
            // The chunk leaves its table on top of the stack, hence the -1. The serialised form
            // has to fit in 4096 bytes; the buffer is then cut to the size actually written, and
            // the stack is put back to its old height.
            uint32 size = wyScript::CheckTable(L, (char*)buffer.data(), (uint32)buffer.size(), -1);
            buffer.resize(size);
            lua_settop(L, top);
            return buffer;
        }
    };
    wyMessage::HSocket PropertiesFixture::s_Owner = 0;
}

// Each case builds three layers and asks for "speed" once. The loop index is cast to
// PropertyLayer, so 0, 1 and 2 must be instance, prototype and default for the columns to line up.
TEST_F(PropertiesFixture, LayersAnswerInOrderInstancePrototypeDefault)
{
    struct Case
    {
        const char* m_Name;
        float m_Instance, m_Prototype, m_Default; // 0: the layer does not hold "speed"
        PropertyResult m_Result;
        double m_Expected;
    } cases[] = {
        {"only default", 0, 0, 2.5f, PROPERTY_RESULT_OK, 2.5},
        {"instance over default", 3, 0, 2.5f, PROPERTY_RESULT_OK, 3},
        {"prototype over default", 0, 4, 2.5f, PROPERTY_RESULT_OK, 4},
        {"instance over prototype", 3, 4, 2.5f, PROPERTY_RESULT_OK, 3},
        {"nowhere", 0, 0, 0, PROPERTY_RESULT_NOT_FOUND, 0},
    };
    for (const Case& c : cases)
    {
        Properties* p = New();
        float values[3] = {c.m_Instance, c.m_Prototype, c.m_Default};
        Decls decls[3];
        for (int layer = 0; layer < 3; ++layer)
        {
            // "other" takes index 0 in each layer, so a layer without "speed" still holds
            // something and has to be searched. It also puts "speed" at index 1: for an instance
            // value of 3 the floats are {9, 3}, and a lookup that ignored the index would return
            // 9.
            decls[layer].Add(PROPERTY_TYPE_NUMBER, "other", 0);
            decls[layer].m_Floats.push_back(9);
            if (values[layer] != 0)
            {
                decls[layer].Add(PROPERTY_TYPE_NUMBER, "speed", 1);
                decls[layer].m_Floats.push_back(values[layer]);
            }
            // The set's user data now belongs to the properties object, and DeleteProperties
            // releases it through the free callback.
            SetPropertySet(p, (PropertyLayer)layer, decls[layer].Layer());
        }
        // Capturing starts after the layers are built, so the checks on log lines concern the
        // lookup alone.
        wytest::LogCapture log;
        PropertyVar out;
        EXPECT_EQ(c.m_Result, GetProperty(p, wyHashString64("speed"), out)) << c.m_Name;
        if (c.m_Result == PROPERTY_RESULT_OK)
        {
            EXPECT_EQ(PROPERTY_TYPE_NUMBER, out.m_Type) << c.m_Name;
            // Exact comparison works because 2.5, 3 and 4 have exact float and double forms.
            EXPECT_EQ(c.m_Expected, out.m_Number) << c.m_Name;
            EXPECT_TRUE(log.Lines().empty()) << c.m_Name;
        }
        else
        {
            EXPECT_TRUE(log.Contains("The property with id 'speed' could not be found.")) << c.m_Name;
        }
        DeleteProperties(p);
    }
}

TEST_F(PropertiesFixture, DeclarationsGiveEveryTypeAndAnUnresolvedURLStopsTheLookup)
{
    Decls d;
    // Fourteen floats shared by the entries below: "n" reads 1.5 at 0, "off" reads 0 at 1, "on"
    // reads 0.25 at 2, and "q" reads the four halves at 10 to 13, ending exactly at the end of the
    // list. "v3" and "v4" both start at 3, which shows that entries may overlap: they read 1, 2, 3
    // and 1, 2, 3, 4.
    d.m_Floats = {1.5f, 0.0f, 0.25f, 1, 2, 3, 4, 5, 6, 7, 0.5f, 0.5f, 0.5f, 0.5f};
    d.m_Hashes = {wyHashString64("target")};
    d.m_Strings = {"props:/enemy#gun", "nosuchsocket:/x"};
    d.Add(PROPERTY_TYPE_NUMBER, "n", 0);
    d.Add(PROPERTY_TYPE_BOOLEAN, "off", 1);
    d.Add(PROPERTY_TYPE_BOOLEAN, "on", 2);
    d.Add(PROPERTY_TYPE_VECTOR3, "v3", 3);
    d.Add(PROPERTY_TYPE_VECTOR4, "v4", 3);
    d.Add(PROPERTY_TYPE_QUAT, "q", 10);
    d.Add(PROPERTY_TYPE_HASH, "h", 0);
    d.Add(PROPERTY_TYPE_URL, "u", 0);
    d.Add(PROPERTY_TYPE_URL, "bad", 1);
    Properties* p = New();
    // The instance layer is left unset, so the lookup must also pass over a layer without
    // callbacks.
    SetPropertySet(p, PROPERTY_LAYER_PROTOTYPE, d.Layer());
    // A lower layer also declaring "bad" must not be asked.
    Decls lower;
    lower.m_Floats = {1};
    lower.Add(PROPERTY_TYPE_NUMBER, "bad", 0);
    SetPropertySet(p, PROPERTY_LAYER_DEFAULT, lower.Layer());

    PropertyVar out;
    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(p, wyHashString64("n"), out));
    EXPECT_EQ(PROPERTY_TYPE_NUMBER, out.m_Type);
    EXPECT_EQ(1.5, out.m_Number);
    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(p, wyHashString64("off"), out));
    EXPECT_EQ(PROPERTY_TYPE_BOOLEAN, out.m_Type);
    EXPECT_FALSE(out.m_Bool);
    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(p, wyHashString64("on"), out));
    // The stored value is 0.25, so a boolean is true for a nonzero float and not just for 1.
    EXPECT_TRUE(out.m_Bool);
    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(p, wyHashString64("v3"), out));
    EXPECT_EQ(PROPERTY_TYPE_VECTOR3, out.m_Type);
    EXPECT_EQ(1, out.m_V4[0]);
    EXPECT_EQ(3, out.m_V4[2]);
    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(p, wyHashString64("v4"), out));
    EXPECT_EQ(PROPERTY_TYPE_VECTOR4, out.m_Type);
    EXPECT_EQ(4, out.m_V4[3]);
    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(p, wyHashString64("q"), out));
    EXPECT_EQ(PROPERTY_TYPE_QUAT, out.m_Type);
    EXPECT_EQ(0.5f, out.m_V4[3]);
    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(p, wyHashString64("h"), out));
    EXPECT_EQ(PROPERTY_TYPE_HASH, out.m_Type);
    EXPECT_EQ(wyHashString64("target"), out.m_Hash);
    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(p, wyHashString64("u"), out));
    EXPECT_EQ(PROPERTY_TYPE_URL, out.m_Type);
    // "props:/enemy#gun" splits into the socket before the colon, the hash of "/enemy" with its
    // slash, and the hash of "gun" without the hash sign.
    EXPECT_EQ(m_Socket, out.m_URL.m_Socket);
    EXPECT_EQ(wyHashString64("/enemy"), out.m_URL.m_Path);
    EXPECT_EQ(wyHashString64("gun"), out.m_URL.m_Fragment);
    // No socket has the name "nosuchsocket", so the URL can't be resolved. Falling through to the
    // default layer would have returned the number 1 instead; not found lets the search go on,
    // while this failure ends it.
    EXPECT_EQ(PROPERTY_RESULT_INVALID_FORMAT, GetProperty(p, wyHashString64("bad"), out));
    DeleteProperties(p);
}

// Covers the range check for each type. An index of 2 into two floats is one past the end, whereas
// a vector at index 0 starts inside the list but runs out: a vector3 needs floats 0 to 2 and a
// vector4 needs 0 to 3.
TEST_F(PropertiesFixture, AnIndexOutsideItsValueListFailsTheLookup)
{
    struct Case
    {
        PropertyType m_Type;
        uint32 m_Index;
    } cases[] = {
        {PROPERTY_TYPE_NUMBER, 2},  {PROPERTY_TYPE_BOOLEAN, 2}, {PROPERTY_TYPE_VECTOR3, 0},
        {PROPERTY_TYPE_VECTOR4, 0}, {PROPERTY_TYPE_QUAT, 0xffffffffu}, {PROPERTY_TYPE_HASH, 1},
        {PROPERTY_TYPE_URL, 1},
    };
    for (const Case& c : cases)
    {
        Decls d;
        d.m_Floats = {1, 2}; // two floats: too few for any vector
        d.m_Hashes = {7};
        d.m_Strings = {"#a"};
        d.Add(c.m_Type, "broken", c.m_Index);
        wytest::LogCapture log;
        PropertyVar out;
        // The declarations are queried directly, without layers or a copy. No properties object is
        // needed, since a URL entry with a bad index has no string to resolve against an owner.
        EXPECT_EQ(PROPERTY_RESULT_INVALID_FORMAT,
                  GetPropertyFromDeclarations(nullptr, d.Get(), wyHashString64("broken"), out))
            << c.m_Type;
        EXPECT_TRUE(log.Contains("The property 'broken' refers to value")) << c.m_Type;
        // A failed lookup leaves the type at number, even when the broken entry was declared as a
        // vector or a URL.
        EXPECT_EQ(PROPERTY_TYPE_NUMBER, out.m_Type) << c.m_Type;
    }
}

TEST_F(PropertiesFixture, EmptyDeclarationsMakeAnEmptyLayer)
{
    Decls d;
    // A nonzero start value proves that the zero checked below was written by the call.
    uintptr_t user_data = 123;
    EXPECT_TRUE(CreatePropertySetUserData(d.Get(), &user_data));
    EXPECT_EQ(0u, user_data);
    PropertyVar out;
    // Zero user data stands for an empty layer. A lookup in it answers not found, which lets a
    // search continue to the next layer, and destroying it is allowed.
    EXPECT_EQ(PROPERTY_RESULT_NOT_FOUND, GetPropertyCallbackWBX(nullptr, 0, 1, out));
    DestroyPropertySetUserData(0);
}

TEST_F(PropertiesFixture, LogLinesNameTheIdOrShowItInHex)
{
    wytest::LogCapture log;
    LogNotFound(wyHashString64("speed"));
    // The expected type comes first and the actual one second, which gives "should be a URL, not a
    // bool".
    LogInvalidType(wyHashString64("speed"), PROPERTY_TYPE_URL, PROPERTY_TYPE_BOOLEAN);
    const char* unknown = "never.hashed.with.reverse";
    // This hash is made without recording its string, so the log has no name to print and falls
    // back to the number.
    uint64 id = wyHashBufferNoReverse64(unknown, (uint32)strlen(unknown));
    LogNotFound(id);
    LogInvalidType(id, PROPERTY_TYPE_VECTOR3, PROPERTY_TYPE_QUAT);
    char hex[32];
    // Upper-case hex without prefix or leading zeros, matching the log format. A 64-bit value
    // needs at most 16 digits, so 32 characters are ample.
    snprintf(hex, sizeof(hex), "%llX", (unsigned long long)id);
    EXPECT_TRUE(log.Contains("The property with id 'speed' could not be found."));
    EXPECT_TRUE(log.Contains("The property with id 'speed' should be a URL, not a bool."));
    EXPECT_TRUE(log.Contains(std::string("The property with id ") + hex + " could not be found."));
    EXPECT_TRUE(log.Contains(std::string("The property with id ") + hex + " should be a vector3, not a quat."));
}

TEST_F(PropertiesFixture, LuaTablesBecomeLayers)
{
    // The last entry has an integer key. It is found below under the hash of the text "7", so
    // numeric keys are turned into strings before hashing.
    std::vector<uint8> buffer =
        Serialise("return {speed = 3, target = hash('enemy'), pos = vmath.vector3(1, 2, 3), [7] = true}");
    int top = lua_gettop(L);
    uintptr_t user_data = 0;
    ASSERT_EQ(PROPERTY_RESULT_OK,
              CreatePropertySetUserDataLua(m_Script, buffer.data(), (uint32)buffer.size(), &user_data));
    // The table is unpacked through the Lua state, and the stack must come back to the height it
    // had before.
    EXPECT_EQ(top, lua_gettop(L));
    ASSERT_NE(0u, user_data);
    struct Case
    {
        const char* m_Key;
        PropertyType m_Type;
    } cases[] = {
        {"speed", PROPERTY_TYPE_NUMBER},
        {"target", PROPERTY_TYPE_HASH},
        {"pos", PROPERTY_TYPE_VECTOR3},
        {"7", PROPERTY_TYPE_BOOLEAN},
    };
    for (const Case& c : cases)
    {
        PropertyVar out;
        ASSERT_EQ(PROPERTY_RESULT_OK, GetPropertyCallbackLua(nullptr, user_data, wyHashString64(c.m_Key), out))
            << c.m_Key;
        EXPECT_EQ(c.m_Type, out.m_Type) << c.m_Key;
    }
    PropertyVar out;
    // The result is ignored because the loop above has already asserted that this key is found.
    GetPropertyCallbackLua(nullptr, user_data, wyHashString64("speed"), out);
    EXPECT_EQ(3.0, out.m_Number);
    GetPropertyCallbackLua(nullptr, user_data, wyHashString64("pos"), out);
    EXPECT_EQ(2.0f, out.m_V4[1]);
    EXPECT_EQ(PROPERTY_RESULT_NOT_FOUND, GetPropertyCallbackLua(nullptr, user_data, wyHashString64("nope"), out));
    // The data is gone after this call, so the lookup below passes 0, the value for an empty
    // layer.
    DestroyPropertySetUserDataLua(user_data);
    DestroyPropertySetUserDataLua(0);
    EXPECT_EQ(PROPERTY_RESULT_NOT_FOUND, GetPropertyCallbackLua(nullptr, 0, wyHashString64("speed"), out));
}

TEST_F(PropertiesFixture, LuaTablesWithBadValuesOrNoEntriesBuildNoLayer)
{
    // The number is acceptable but the string is not. One bad value rejects the whole table, so
    // "speed" does not survive in a partial layer.
    std::vector<uint8> bad = Serialise("return {speed = 3, name = 'x'}");
    int top = lua_gettop(L);
    uintptr_t user_data = 0;
    wytest::LogCapture log;
    EXPECT_EQ(PROPERTY_RESULT_UNSUPPORTED_TYPE,
              CreatePropertySetUserDataLua(m_Script, bad.data(), (uint32)bad.size(), &user_data));
    EXPECT_EQ(0u, user_data);
    EXPECT_EQ(top, lua_gettop(L));
    EXPECT_TRUE(log.Contains("Properties can not be of type 'string'."));

    user_data = 0;
    // A size of zero means no properties, whatever the pointer holds: the result is OK with no
    // user data. A serialised empty table below ends the same way.
    EXPECT_EQ(PROPERTY_RESULT_OK, CreatePropertySetUserDataLua(m_Script, bad.data(), 0, &user_data));
    EXPECT_EQ(0u, user_data);
    std::vector<uint8> empty = Serialise("return {}");
    EXPECT_EQ(PROPERTY_RESULT_OK,
              CreatePropertySetUserDataLua(m_Script, empty.data(), (uint32)empty.size(), &user_data));
    EXPECT_EQ(0u, user_data);
    // A damaged buffer is a result, not a Lua error escaping into C.
    std::vector<uint8> damaged(bad.begin(), bad.begin() + bad.size() / 2);
    // Half of a valid buffer is passed. The stack check afterwards shows that nothing is left
    // behind on this failure path either.
    EXPECT_EQ(PROPERTY_RESULT_INVALID_FORMAT,
              CreatePropertySetUserDataLua(m_Script, damaged.data(), (uint32)damaged.size(), &user_data));
    EXPECT_EQ(0u, user_data);
    EXPECT_EQ(top, lua_gettop(L));
}

TEST_F(PropertiesFixture, LuaValuesRoundTrip)
{
    const char* chunks[] = {
        "return true", "return false", "return 2.5", "return hash('h')", "return msg.url('props:/a#b')",
        "return vmath.vector3(1, 2, 3)", "return vmath.vector4(1, 2, 3, 4)", "return vmath.quat(0, 0, 0.6, 0.8)",
    };
    for (const char* chunk : chunks)
    {
        ASSERT_EQ(0, luaL_dostring(L, chunk)) << chunk;
        PropertyVar var;
        ASSERT_EQ(PROPERTY_RESULT_OK, LuaToVar(L, -1, var)) << chunk;
        // The copy lands above the original, so index -1 now reads the copy, and the pop of two at
        // the end removes both.
        LuaPushVar(L, var);
        PropertyVar again;
        ASSERT_EQ(PROPERTY_RESULT_OK, LuaToVar(L, -1, again)) << chunk;
        EXPECT_EQ(var.m_Type, again.m_Type) << chunk;
        // This compares all the bytes of the variable, including those its type does not use.
        // Conversion must therefore leave the unused bytes the same each time.
        EXPECT_EQ(0, memcmp(&var, &again, sizeof(var))) << chunk;
        lua_pop(L, 2);
    }
    // Values that can't be properties. Plain Lua types are refused with a line naming the type,
    // while a matrix is refused without logging.
    struct Bad
    {
        const char* m_Chunk;
        const char* m_Line; // 0: no log line
    } bad[] = {
        {"return 'text'", "Properties can not be of type 'string'."},
        {"return {}", "Properties can not be of type 'table'."},
        {"return nil", "Properties can not be of type 'nil'."},
        {"return print", "Properties can not be of type 'function'."},
        {"return vmath.matrix4()", nullptr},
    };
    for (const Bad& b : bad)
    {
        ASSERT_EQ(0, luaL_dostring(L, b.m_Chunk)) << b.m_Chunk;
        wytest::LogCapture log;
        PropertyVar var;
        EXPECT_EQ(PROPERTY_RESULT_UNSUPPORTED_TYPE, LuaToVar(L, -1, var)) << b.m_Chunk;
        if (b.m_Line)
            EXPECT_TRUE(log.Contains(b.m_Line)) << b.m_Chunk;
        else
            EXPECT_TRUE(log.Lines().empty()) << b.m_Chunk;
        lua_pop(L, 1);
    }
}

TEST_F(PropertiesFixture, DeleteFreesEachLayerOnceAndReplacingFreesNothing)
{
    // Counts releases by user data value: 0 to 2 for the original layers and 3 for the
    // replacement. It is static because the free callback is a plain function and can't capture
    // locals.
    static int s_Freed[4];
    memset(s_Freed, 0, sizeof(s_Freed));
    struct Free
    {
        static void Call(uintptr_t user_data) { ++s_Freed[user_data]; }
    };
    Properties* p = New();
    for (int layer = 0; layer < 3; ++layer)
    {
        PropertySet set;
        set.m_FreeUserDataCallback = Free::Call;
        set.m_UserData = (uintptr_t)layer;
        SetPropertySet(p, (PropertyLayer)layer, set);
    }
    PropertySet replacement;
    replacement.m_FreeUserDataCallback = Free::Call;
    replacement.m_UserData = 3;
    // Replacing a layer drops user data 0 without releasing it. Code that replaces a set must free
    // the old data itself or it leaks.
    SetPropertySet(p, PROPERTY_LAYER_INSTANCE, replacement);
    EXPECT_EQ(0, s_Freed[0]);
    DeleteProperties(p);
    // The final counts are {0, 1, 1, 1}: the replaced data is still untouched, and the three sets
    // held at deletion are released once each.
    EXPECT_EQ(0, s_Freed[0]);
    EXPECT_EQ(1, s_Freed[1]);
    EXPECT_EQ(1, s_Freed[2]);
    EXPECT_EQ(1, s_Freed[3]);
    DeleteProperties(nullptr);
}
