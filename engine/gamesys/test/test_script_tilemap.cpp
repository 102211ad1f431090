// The "tilemap" module and the tile grid with a real 2D world: bounds, set
// then get, empty cells, missing layers and cells outside the grid, the
// constant records and the hull messages as bytes, and cells that reach the
// collision object on the grid's game object.
#include "tile_fixture.h"

#include "gamesys/physics.wbx.h"

using namespace wyGameSystem;

namespace
{
    struct ScriptTileMapTest : public gstest::TileGridTest
    {
        void SetUp() override
        {
            gstest::TileGridTest::SetUp();
            if (HasFatalFailure())
                return;
            WriteTiles(4);
        }

        // /map over cells 0..9 x 0..4 of layer "l" (corners set) and a
        // /caller whose init runs init.
        wyGameObject::Collection* RunInit(const std::string& init, bool physics = false)
        {
            WriteGrid(gstest::Layer("l", 0, true, gstest::Cell(0, 0, 0) + gstest::Cell(9, 4, 1)));
            WriteMap(physics);
            WriteScript("/caller.scriptc", init);
            Encode("/caller.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
                   "components { id: \"script\" component: \"/caller.scriptc\" }\n");
            return LoadMap(0, 0, "instances { id: \"/caller\" prototype: \"/caller.goc\" }\n");
        }

        // The printed lines after prefix ("DEBUG:SCRIPT: "), newline cut.
        std::vector<std::string> Printed()
        {
            std::vector<std::string> out;
            for (std::string line : Lines("DEBUG:SCRIPT: "))
                out.push_back(line.substr(14, line.size() - 15));
            return out;
        }
    };
}

TEST_F(ScriptTileMapTest, ReadsAndWritesCellsByOneBasedCoordinates)
{
    struct Row
    {
        const char* m_Code;
        const char* m_Printed;
    } rows[] = {
        {"print(tilemap.get_bounds('/map#grid'))", "1\t1\t10\t5"},
        {"print(tilemap.get_tile('/map#grid', 'l', 1, 1))", "1"},
        {"print(tilemap.get_tile('/map#grid', 'l', 2, 1))", "0"}, // empty
        {"print(tilemap.set_tile('/map#grid', hash('l'), 3, 2, 4))", "true"},
        {"print(tilemap.get_tile('/map#grid', 'l', 3, 2))", "4"},
        {"print(tilemap.set_tile('/map#grid', 'l', 1, 1, 0))", "true"},
        {"print(tilemap.get_tile('/map#grid', 'l', 1, 1))", "0"}, // emptied
        {"print(tilemap.set_tile('/map#grid', 'nope', 1, 1, 1))", "false"},
        {"print(tilemap.get_tile('/map#grid', 'nope', 1, 1))", "nil"},
        {"print(tilemap.set_tile('/map#grid', 'l', 11, 1, 1))", "false"},
        {"print(tilemap.get_tile('/map#grid', 'l', 1, 0))", "nil"},
        // Each call leaves exactly its results.
        {"print(select('#', tilemap.get_bounds('/map#grid')), select('#', tilemap.get_tile('/map#grid', 'l', 1, 1)))",
         "4\t1"},
    };
    std::string code;
    for (const Row& r : rows)
        code += std::string(r.m_Code) + "\n";
    ASSERT_NE(nullptr, RunInit(code));
    std::vector<std::string> printed = Printed();
    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), printed.size());
    for (size_t i = 0; i < printed.size(); ++i)
        EXPECT_EQ(rows[i].m_Printed, printed[i]) << rows[i].m_Code;
    // In call order: set_tile's and get_tile's missing layer, then the cells outside.
    EXPECT_EQ(2u, Lines("ERROR:GAMESYS: Could not find layer nope.").size() +
                      Lines("ERROR:GAMESYS: Repeated 1 more time: Could not find layer nope.").size());
    EXPECT_EQ(1u, CountLine("ERROR:GAMESYS: Could not set the tile since the supplied tile was out of range."));
    EXPECT_EQ(1u, CountLine("ERROR:GAMESYS: Could not get the tile since the supplied tile was out of range."));
}

TEST_F(ScriptTileMapTest, HullMessagesAsBytes)
{
    // From the module: flips as given; from the message: the cell's flips kept.
    wyGameObject::Collection* c = RunInit("tilemap.set_tile('/map#grid', 'l', 3, 2, 4, true, false)\n"
                                          "tilemap.set_tile('/map#grid', 'l', 4, 2, 1, false, true)\n"
                                          "tilemap.set_tile('/map#grid', 'l', 1, 1, 0)\n");
    ASSERT_NE(nullptr, c);
    Deliver(c);
    // The message sets cell (2, 1) again, world position (5, 3) at 2 x 2 texels.
    ASSERT_TRUE(SendSetTile(c, SetTileAt("l", 5, 3, 2)));
    Deliver(c);
    std::vector<gstest::Captured> heard;
    for (const gstest::Captured& h : gstest::recorder::Heard())
        if (h.m_Id == wyPhysicsWBX::SetGridShapeHull::m_WBXDescriptor->m_NameHash)
            heard.push_back(h);
    const struct
    {
        uint32 m_Bytes[6]; // shape, row, column, hull, flip h, flip v
        const char* m_Sender;
        const char* m_Fragment;
    } expected[] = {
        {{0, 1, 2, 3, 1, 0}, "/caller", "script"},
        {{0, 1, 3, 0, 0, 1}, "/caller", "script"},
        {{0, 0, 0, 0xFFFFFFFFu, 0, 0}, "/caller", "script"},
        {{0, 1, 2, 1, 1, 0}, "/map", "grid"},
    };
    ASSERT_EQ(4u, heard.size());
    for (size_t i = 0; i < 4; ++i)
    {
        ASSERT_EQ(24u, heard[i].m_Data.size()) << i;
        EXPECT_EQ(0, memcmp(expected[i].m_Bytes, heard[i].m_Data.data(), 24)) << i;
        EXPECT_EQ(wyHashString64(expected[i].m_Sender), heard[i].m_Sender.m_Path) << i;
        EXPECT_EQ(wyHashString64(expected[i].m_Fragment), heard[i].m_Sender.m_Fragment) << i;
        EXPECT_EQ(wyHashString64("/map"), heard[i].m_Receiver.m_Path) << i;
        EXPECT_EQ(0u, heard[i].m_Receiver.m_Fragment) << "every component of the game object";
    }
}

TEST_F(ScriptTileMapTest, ConstantsArePostedAsTheirRecords)
{
    Capture("@tile_probe");
    ASSERT_NE(nullptr, RunInit("tilemap.set_constant('@tile_probe:', 'tint', vmath.vector4(1, 2, 3, 4))\n"
                               "tilemap.reset_constant('@tile_probe:', hash('tint'))\n"));
    std::vector<gstest::Captured> got = Captures("@tile_probe");
    ASSERT_EQ(2u, got.size());
    wyGameSystemWBX::SetConstantTileMap set;
    memset(&set, 0, sizeof(set));
    set.m_NameHash = wyHashString64("tint");
    set.m_Value = {1, 2, 3, 4};
    EXPECT_EQ(wyGameSystemWBX::SetConstantTileMap::m_WBXDescriptor->m_NameHash, got[0].m_Id);
    ASSERT_EQ(24u, got[0].m_Data.size());
    EXPECT_EQ(0, memcmp(&set, got[0].m_Data.data(), 24));
    float value[4];
    memcpy(value, got[0].m_Data.data() + 8, sizeof(value));
    EXPECT_EQ(3.0f, value[2]) << "value at byte 8";
    EXPECT_EQ(wyGameSystemWBX::ResetConstantTileMap::m_WBXDescriptor->m_NameHash, got[1].m_Id);
    ASSERT_EQ(8u, got[1].m_Data.size());
    uint64 name = 0;
    memcpy(&name, got[1].m_Data.data(), 8);
    EXPECT_EQ(wyHashString64("tint"), name);
}

TEST_F(ScriptTileMapTest, ChangedCellsReachTheCollisionObject)
{
    // A row of ground cells (tile 1 has the hull) and a ball above cell 2.
    WriteGrid(gstest::Layer("l", 0, true, gstest::Cell(0, 0, 0) + gstest::Cell(1, 0, 0) + gstest::Cell(2, 0, 0) +
                                              gstest::Cell(3, 0, 0) + gstest::Cell(4, 0, 0)));
    WriteMap(true);
    Encode("/ball.collisionobjectc", "gamesys/physics.proto", "wyPhysicsWBX.CollisionObjectDesc",
           "type: COLLISION_OBJECT_TYPE_DYNAMIC mass: 1 friction: 0.5 restitution: 0 group: \"ball\" mask: \"ground\"\n"
           "embedded_collision_shape { shapes { shape_type: TYPE_SPHERE position { } rotation { } index: 0 count: 1 } "
           "data: 0.4 }\n");
    WriteBody("/ball.goc", "/ball.collisionobjectc");
    // The map's lowest cell (0, 0) spans 0..2 with tiles of 2 texels; the ball over cell 2.
    wyGameObject::Collection* c = LoadMap(0, 0, "instances { id: \"/ball\" prototype: \"/ball.goc\" position { x: 5 y: 4 } }\n");
    ASSERT_NE(nullptr, c);
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(Frame(c));
    const float rest = wyGameObject::GetPosition(Find(c, "/ball")).getY();
    EXPECT_GT(rest, 1.5f) << "the cell holds the ball";
    // Emptied by message: the hull reaches the object and the ball falls through.
    ASSERT_TRUE(SendSetTile(c, SetTileAt("l", 5, 1, 0)));
    wyPhysicsWBX::ApplyForce push;
    memset(&push, 0, sizeof(push));
    push.m_Force.m_Y = -0.1f;
    Send(c, "/ball", "co", push);
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(Frame(c));
    EXPECT_LT(wyGameObject::GetPosition(Find(c, "/ball")).getY(), rest - 5.0f) << "fell through the emptied cell";
    EXPECT_TRUE(Lines("ERROR:").empty()) << m_Log.Lines().front();
}
