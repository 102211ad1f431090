// The collection factory component and collectionfactory.create: the map
// from the file's ids to the new ones (also indexed by id text), property
// tables per object, the caller current again afterwards, argument errors,
// and a spawn that fails giving an empty table.
#include <script/script.h>

#include "spawn_fixture.h"

namespace
{
    // The tests share one route: the Lua under test runs in a caller's init, leaves its results in
    // global variables, and the C++ side reads those globals back and checks the collection
    // itself. Spawned objects report through the same Lua state, so a caller can look up what each
    // one received.
    struct CollectionFactoryTest : public gstest::SpawnTest
    {
        void SetUp() override
        {
            gstest::SpawnTest::SetUp();
            // A fatal failure in the base SetUp only returns from that function, so it has to be
            // asked for here before the Lua state or the files are used.
            if (HasFatalFailure())
                return;
            // Each spawned object records its property under its own new id, which lets a test
            // tell which object got which value. The property is 1 unless the spawn supplies
            // another.
            WriteScriptObject("/cf/member.goc",
                              "function init(self)\n"
                              "  values = values or {}\n"
                              "  values[go.get_id()] = self.value\n"
                              "end\n",
                              "", NumberProperty("value", 1));
            // The two objects differ in x, 0 and 1, so a position check can tell them apart.
            WriteCollection("/cf/two.collectionc", "name: \"two\"\n"
                                                   "instances { id: \"/a\" prototype: \"/cf/member.goc\" }\n"
                                                   "instances { id: \"/b\" prototype: \"/cf/member.goc\" "
                                                   "position { x: 1 } }\n");
            WriteCollectionFactory("/cf/two.collectionfactoryc", "/cf/two.collectionc");
            // No collection is written at this path. The factory itself can still be created with
            // its caller, and the failure appears when create is called.
            WriteCollectionFactory("/cf/missing.collectionfactoryc", "/cf/missing.collectionc");
        }

        // A collection whose /caller at (10, 0, 0) has the collection
        // factories "cf" (two objects) and "missing", and runs body in init.
        wyGameObject::Collection* Calls(const std::string& body)
        {
            // The body becomes the text of init, so it has already run when Collection returns and
            // its globals can be read at once. Each call writes the same paths again with a new
            // body.
            WriteScriptObject("/cf/caller.goc", "function init(self)\n" + body + "\nend\n",
                              "components { id: \"cf\" component: \"/cf/two.collectionfactoryc\" }\n"
                              "components { id: \"missing\" component: \"/cf/missing.collectionfactoryc\" }\n");
            WriteCollection("/cf/calls.collectionc", "name: \"calls\" instances { id: \"/caller\" "
                                                     "prototype: \"/cf/caller.goc\" position { x: 10 } }\n");
            return Collection("/cf/calls.collectionc");
        }

        uint64 HashGlobal(const char* name)
        {
            // Gives 0 when the global is missing or is no hash. Two missing globals would
            // therefore compare equal, so a test should first check one of them against 0. The pop
            // leaves the Lua stack as it was.
            lua_getglobal(L(), name);
            uint64 h = wyScript::IsHash(L(), -1) ? wyScript::CheckHash(L(), -1) : 0;
            lua_pop(L(), 1);
            return h;
        }
    };
}

TEST_F(CollectionFactoryTest, TwoObjectsAreMappedByHashAndByText)
{
    // The nils leave out position and rotation. The pairs loop counts entries before any lookup by
    // text, and the values table is already filled when create returns, because the members' init
    // has run by then.
    wyGameObject::Collection* c = Calls("ids = collectionfactory.create('#cf', nil, nil, { [hash('/a')] = { value = 5 } })\n"
                                        "after = go.get_id()\n"
                                        "count = 0 for k, v in pairs(ids) do count = count + 1 end\n"
                                        "a_text, a_hash, b_hash = ids['/a'], ids[hash('/a')], ids[hash('/b')]\n"
                                        "a_value, b_value = values[a_hash], values[b_hash]\n"
                                        "unknown = ids['/c'] == nil and ids[7] == nil");
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(2, Global("count"));
    uint64 a = HashGlobal("a_hash"), b = HashGlobal("b_hash");
    EXPECT_NE(0u, a);
    EXPECT_EQ(a, HashGlobal("a_text")) << "an id text indexes as its hash";
    EXPECT_NE(a, b);
    // The new ids are looked up in the caller's own collection, which is where the spawned objects
    // live.
    wyGameObject::Instance* ia = wyGameObject::GetInstanceFromIdentifier(c, a);
    wyGameObject::Instance* ib = wyGameObject::GetInstanceFromIdentifier(c, b);
    ASSERT_NE(nullptr, ia);
    ASSERT_NE(nullptr, ib);
    // Placed at the caller: its world position is the root transform.
    EXPECT_FLOAT_EQ(10.0f, wyGameObject::GetPosition(ia).getX());
    // The file puts /b at x 1 and the caller stands at x 10, so 10 + 1 = 11.
    EXPECT_FLOAT_EQ(11.0f, wyGameObject::GetPosition(ib).getX());
    EXPECT_EQ(5, Global("a_value")) << "the table keyed by /a reaches /a only";
    EXPECT_EQ(1, Global("b_value"));
    EXPECT_EQ(wyHashString64("/caller"), HashGlobal("after")) << "the caller is current again";
    // True only if both an id text outside the file and a plain number index to nil without
    // raising an error.
    lua_getglobal(L(), "unknown");
    EXPECT_TRUE(lua_toboolean(L(), -1));
    lua_pop(L(), 1);
    EXPECT_TRUE(Lines("ERROR:").empty());
}

TEST_F(CollectionFactoryTest, ArgumentErrors)
{
    // m_Error is a fragment searched for in the message, so position text added by Lua does not
    // matter.
    struct Case
    {
        const char* m_Call;
        const char* m_Error;
    };
    // The 40 tables exceed the limit of 32 objects. The next case names only 4 objects, well below
    // that limit, so its 4 * 300 = 1200 properties are what gets refused.
    const Case cases[] = {
        {"collectionfactory.create('#cf', nil, nil, 5)", "expected table at argument #4 to collectionfactory.create"},
        {"collectionfactory.create('#cf', nil, nil, { a = {} })", "hash expected"},
        // The text names factory.create, as it always has.
        {"collectionfactory.create('#cf', nil, nil, {}, -1)", "The scale supplied to factory.create must be greater than 0."},
        {"local t = {} for i = 1, 40 do t[hash('/x' .. i)] = {} end collectionfactory.create('#cf', nil, nil, t)",
         "name more than 32 objects"},
        {"local p = {} for i = 1, 300 do p['p' .. i] = i end\n"
         "local t = {} for i = 1, 4 do t[hash('/x' .. i)] = p end collectionfactory.create('#cf', nil, nil, t)",
         "the properties supplied to collectionfactory.create are too many."},
        {"collectionfactory.create('#nothing')", "The component could not be found"},
    };
    for (const Case& k : cases)
    {
        // The Lua state outlives each round's collection, so values recorded in an earlier round
        // would otherwise remain.
        lua_pushnil(L());
        lua_setglobal(L(), "values");
        // pcall keeps the error inside init, so the caller is still created and can be examined.
        // If the call wrongly succeeded, err would be the text "nil" and the search below would
        // fail.
        wyGameObject::Collection* c =
            Calls(std::string("local ok, e = pcall(function() ") + k.m_Call + " end)\nerr = tostring(e)");
        ASSERT_NE(nullptr, c) << k.m_Call;
        EXPECT_NE(std::string::npos, GlobalText("err").find(k.m_Error)) << k.m_Call << ": " << GlobalText("err");
        // The one instance is the caller.
        EXPECT_EQ(1u, wyGameObject::GetInstanceCount(c)) << k.m_Call << ": nothing spawned";
        // The next round creates a collection with the same path and name, so this one is released
        // and a frame run first.
        Release(c);
        ASSERT_TRUE(Frame(nullptr));
    }
}

TEST_F(CollectionFactoryTest, FailedSpawnGivesAnEmptyTable)
{
    // Every argument here is valid, including the scale of 2, so the missing file is the only
    // reason to fail. The call returns normally rather than raising an error, otherwise init would
    // stop before setting count.
    wyGameObject::Collection* c = Calls("ids = collectionfactory.create('#missing', vmath.vector3(), vmath.quat(), {}, 2)\n"
                                        "count = 0 for k, v in pairs(ids) do count = count + 1 end\n"
                                        "plain = getmetatable(ids) == nil");
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(0, Global("count"));
    lua_getglobal(L(), "plain");
    EXPECT_TRUE(lua_toboolean(L(), -1));
    lua_pop(L(), 1);
    EXPECT_EQ(1u, wyGameObject::GetInstanceCount(c));
    // Exactly one line is expected, so a failure logged twice would also be caught.
    EXPECT_EQ(1u, Lines("ERROR:GAMEOBJECT: failed to load collection [/cf/missing.collectionc]").size());
}
