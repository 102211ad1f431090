// Spawning collection files into a running collection: prefixes, parenting
// by relative and absolute ids, the root transform, property buffers, and
// failures that leave nothing of the file behind.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gameobject/gameobject_script.h>
#include <script/script.h>

#include "resource_fixture.h"

using namespace wyGameObject;
using gotest::InstanceText;

namespace
{
    uint64 H(const char* s) { return wyHashString64(s); }

    // Gives each test a running collection with room for 64 instances, plus four prototypes for
    // its collection files to use. A test adds its files through m_Content and then calls Spawn.
    struct SpawnFixture : public gotest::ResourceFixture
    {
        Collection* m_Game = nullptr;
        // Filled by Spawn: the hash of an id in the file maps to the hash of the id in m_Game.
        // After a first spawn H("/a") gives H("/collection0/a").
        wyHashTable64<uint64> m_Ids;
        UpdateContext m_Frame;

        void SetUp() override
        {
            ResourceFixture::SetUp();
            gotest::Decls decls;
            // The value self.speed has when a spawn passes no property buffer for the instance.
            decls.Number("speed", 1.0f);
            // Both callbacks print the instance's id, so Printed() shows which instances ran, in
            // which order and under which prefix.
            m_Content.Lua("/log.scriptc",
                          "function init(self) print('init ' .. tostring(go.get_id()) .. ' ' .. self.speed) end\n"
                          "function update(self) print('update ' .. tostring(go.get_id())) end\n",
                          {}, {}, decls);
            m_Content.Lua("/bad_init.scriptc", "function init(self) error('no init') end");
            m_Content.Prototype("/logger.goc", {{"script", "/log.scriptc"}});
            m_Content.Prototype("/bad_init.goc", {{"script", "/bad_init.scriptc"}});
            m_Content.Prototype("/fail.goc", {{"fail", "/x.failc"}});
            m_Content.Prototype("/empty.goc", {});
            m_Game = NewCollection("game", m_Factory, m_Register, 64);
            ASSERT_NE(nullptr, m_Game);
            m_Frame.m_DT = 0.25f;
        }
        void TearDown() override
        {
            // The collection was made from m_Factory and m_Register, so it goes before the base
            // class is torn down.
            DeleteCollection(m_Game);
            ResourceFixture::TearDown();
        }

        // Spawns at x = 10, an offset that tells a placed root from a child that kept its local
        // position.
        bool Spawn(const char* path, wyHashTable64<InstancePropertyBuffer>* buffers = nullptr,
                   const Quat& rotation = Quat::identity(), const Vector3& scale = Vector3(1.0f))
        {
            return SpawnFromCollection(m_Game, path, buffers, Point3(10.0f, 0.0f, 0.0f), rotation, scale, &m_Ids);
        }

        uint64 NewId(const char* file_id)
        {
            // An id the spawn did not map gives 0, so a comparison fails instead of reading
            // through a null pointer.
            const uint64* id = m_Ids.Get(H(file_id));
            return id ? *id : 0;
        }
    };
}

TEST_F(SpawnFixture, EachSpawnGetsItsOwnPrefixAndParentsByRelativeAndAbsoluteIds)
{
    // "b" is relative and "/c" absolute, and both must resolve to instances of this same file. /s
    // has an all-zero scale3 beside scale 3, which must come out as a uniform 3.
    m_Content.Collection("/group.collectionc",
                         "name: \"group\"\n" + InstanceText("/a", "/logger.goc", {"b", "/c"}) +
                             InstanceText("/b", "/empty.goc", {}, "position { x: 1 }") +
                             InstanceText("/c", "/empty.goc") +
                             InstanceText("/s", "/empty.goc", {}, "scale3 { x: 0 y: 0 z: 0 } scale: 3"));
    // The spawn's property table reaches the script of /a.
    lua_newtable(L());
    // Pushing the value moves the table to index -2, where lua_setfield finds it. That call pops
    // the value, which leaves the table on top for CheckTable.
    lua_pushnumber(L(), 5);
    lua_setfield(L(), -2, "speed");
    char table[64];
    uint32 size = wyScript::CheckTable(L(), table, sizeof(table), -1);
    lua_pop(L(), 1);
    wyHashTable64<InstancePropertyBuffer> buffers;
    buffers.SetCapacity(1, 1);
    // The buffer only points into the local array, which therefore has to outlive the Spawn call.
    InstancePropertyBuffer buffer = {(uint8*)table, size};
    // The key is the id as the file spells it, not the prefixed one.
    buffers.Put(H("/a"), buffer);

    ASSERT_TRUE(Spawn("/group.collectionc", &buffers));
    // init has already run when Spawn returns, and it saw 5 from the buffer rather than the
    // declared 1.
    EXPECT_EQ("init hash: [/collection0/a] 5", Printed());
    EXPECT_EQ(H("/collection0/a"), NewId("/a"));
    Instance* a0 = Find(m_Game, "/collection0/a");
    Instance* b0 = Find(m_Game, "/collection0/b");
    Instance* c0 = Find(m_Game, "/collection0/c");
    ASSERT_TRUE(a0 && b0 && c0);
    EXPECT_EQ(a0, GetParent(b0));
    EXPECT_EQ(a0, GetParent(c0));
    EXPECT_FLOAT_EQ(3.0f, GetScale(Find(m_Game, "/collection0/s")).getY());
    // Children keep their local transform; roots are placed by the spawn.
    EXPECT_FLOAT_EQ(1.0f, GetPosition(b0).getX());
    EXPECT_FLOAT_EQ(10.0f, GetPosition(a0).getX());

    // Without buffers speed falls back to 1. The prefix moves on to /collection1, and m_Ids now
    // maps /a to the second copy.
    ASSERT_TRUE(Spawn("/group.collectionc"));
    EXPECT_EQ("init hash: [/collection1/a] 1", Printed());
    EXPECT_EQ(H("/collection1/a"), NewId("/a"));
    EXPECT_EQ(Find(m_Game, "/collection1/a"), GetParent(Find(m_Game, "/collection1/b")));
    // Spawned instances join the next update.
    ASSERT_TRUE(Update(m_Game, &m_Frame));
    EXPECT_EQ("update hash: [/collection0/a] update hash: [/collection1/a]", Printed());
}

TEST_F(SpawnFixture, TheRootTransformRotatesAndScalesTheRootsOnly)
{
    m_Content.Collection("/turn.collectionc", "name: \"turn\"\n" +
                                                  InstanceText("/r", "/empty.goc", {"k"}, "position { x: 1 }") +
                                                  InstanceText("/k", "/empty.goc", {}, "position { x: 1 }"));
    // The sine and cosine of 45 degrees, which makes Quat(0, 0, h, h) a quarter turn about z.
    const float h = 0.70710678f;
    // /r at (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and moved to (10, 2, 0). /k is a
    // child, so its local values must stay as the file gives them.
    ASSERT_TRUE(Spawn("/turn.collectionc", nullptr, Quat(0.0f, 0.0f, h, h), Vector3(2.0f)));
    Instance* r = Find(m_Game, "/collection0/r");
    Instance* k = Find(m_Game, "/collection0/k");
    ASSERT_TRUE(r && k);
    EXPECT_NEAR(10.0f, GetPosition(r).getX(), 1e-5f);
    EXPECT_NEAR(2.0f, GetPosition(r).getY(), 1e-5f);
    EXPECT_FLOAT_EQ(2.0f, GetScale(r).getX());
    EXPECT_FLOAT_EQ(1.0f, GetPosition(k).getX());
    EXPECT_FLOAT_EQ(1.0f, GetScale(k).getX());
}

TEST_F(SpawnFixture, FailuresLeaveNothingOfTheFile)
{
    // /a is valid and listed before the broken /b, so there can be something to undo.
    m_Content.Collection("/missing.collectionc", "name: \"m\"\n" + InstanceText("/a", "/logger.goc") +
                                                     InstanceText("/b", "/nowhere.goc"));
    m_Content.Collection("/no_child.collectionc", "name: \"n\"\n" + InstanceText("/a", "/logger.goc", {"zz"}));
    m_Content.Collection("/bad_init.collectionc", "name: \"i\"\n" + InstanceText("/a", "/logger.goc") +
                                                      InstanceText("/b", "/bad_init.goc"));
    // The failing prototype sits at the top of a parent chain, /p over /c over /d.
    m_Content.Collection("/bad_parent.collectionc", "name: \"p\"\n" + InstanceText("/p", "/fail.goc", {"c"}) +
                                                        InstanceText("/c", "/logger.goc", {"d"}) +
                                                        InstanceText("/d", "/empty.goc"));
    // These bytes exist as a resource but do not parse, unlike /nothing.collectionc, which is not
    // added at all.
    m_Content.Raw("/damaged.collectionc", "\xff\xff");
    struct Case
    {
        const char* m_Path;
        // Null skips the log check for that case.
        const char* m_Line;
    } cases[] = {
        {"/missing.collectionc", "WARNING:RESOURCE: Resource not found: /nowhere.goc"},
        {"/no_child.collectionc", "ERROR:GAMEOBJECT: Child not found: zz"},
        {"/bad_init.collectionc", "no init"},
        {"/bad_parent.collectionc", nullptr},
        {"/nothing.collectionc", "ERROR:GAMEOBJECT: failed to load collection [/nothing.collectionc]"},
        {"/damaged.collectionc", "ERROR:GAMEOBJECT: Failed to parse collection [/damaged.collectionc]"},
    };
    for (const Case& c : cases)
    {
        // Otherwise a line logged by an earlier case could satisfy this one.
        m_Log.Clear();
        m_Ids.SetCapacity(8, 8);
        // A stale entry, so that a size of 0 afterwards proves the failed spawn emptied the table
        // and did not just leave it alone.
        m_Ids.Put(1, 2);
        EXPECT_FALSE(Spawn(c.m_Path)) << c.m_Path;
        EXPECT_EQ(0u, m_Ids.Size()) << c.m_Path;
        if (c.m_Line)
        {
            EXPECT_TRUE(m_Log.Contains(c.m_Line)) << c.m_Path;
        }
        // What got components is queued for deletion, the rest undone at once.
        ASSERT_TRUE(PostUpdate(m_Game));
        EXPECT_EQ(0u, GetInstanceCount(m_Game)) << c.m_Path;
        // The collection must still be able to run a frame after each failure.
        ASSERT_TRUE(Update(m_Game, &m_Frame));
    }
    EXPECT_FALSE(Loaded("/logger.goc"));
}

// A failing spawn that had already adopted an instance of the collection
// through an absolute child id must leave that instance whole.
TEST_F(SpawnFixture, AFailedSpawnGivesBackAnInstanceItAdopted)
{
    Instance* keeper = New(m_Game, "/empty.goc");
    ASSERT_NE(nullptr, keeper);
    ASSERT_EQ(RESULT_OK, SetIdentifier(m_Game, keeper, "/keeper"));
    Instance* existing = New(m_Game, "/empty.goc");
    ASSERT_NE(nullptr, existing);
    ASSERT_EQ(RESULT_OK, SetIdentifier(m_Game, existing, "/existing"));
    ASSERT_EQ(RESULT_OK, SetParent(existing, keeper));
    // /p takes /existing away from keeper, and then /q names a child that does not exist, which
    // fails the spawn.
    m_Content.Collection("/adopt.collectionc", "name: \"a\"\n" + InstanceText("/p", "/empty.goc", {"/existing"}) +
                                                   InstanceText("/q", "/empty.goc", {"nothere"}));
    EXPECT_FALSE(Spawn("/adopt.collectionc"));
    // Checked before any PostUpdate: /p and /q are already gone, leaving keeper and existing.
    EXPECT_EQ(2u, GetInstanceCount(m_Game));
    // The adopted instance ends up as a root; its earlier link to keeper is not restored.
    EXPECT_EQ(nullptr, GetParent(existing));
    // Walking the hierarchy and deleting both instances exercises the links that the undo had to
    // repair.
    UpdateTransforms(m_Game);
    Delete(m_Game, keeper);
    Delete(m_Game, existing);
    EXPECT_TRUE(PostUpdate(m_Game));
    EXPECT_EQ(0u, GetInstanceCount(m_Game));
}
