// The tile grid component on the recording device: regions and which of
// them a changed cell rebuilds, hidden layers, emptied cells, the corners of
// each flip, one draw per non-empty region, constants, "set_tile" refusals
// from files, messages and scripts, and a texture set reloaded with fewer
// frames under a drawn grid.
#include "tile_fixture.h"

#include "gamesys/physics.wbx.h"

using namespace wyGameSystem;

namespace
{
    // Each case writes its own grid and map files and then loads them, so anything written after
    // LoadMap reaches the component only through a reload, a message or a property.
    struct TileGridComponentTest : public gstest::TileGridTest
    {
        void SetUp() override
        {
            gstest::TileGridTest::SetUp();
            // A fatal ASSERT in the base SetUp only returns from that function, so without this
            // check the tiles would be written into a half-made fixture.
            if (HasFatalFailure())
                return;
            // Four frames: files may name tiles 0 to 3, messages and scripts 1 to 4.
            WriteTiles(4);
        }

        // The "set_grid_shape_hull" messages the recorder heard, then forgets.
        std::vector<wyPhysicsWBX::SetGridShapeHull> Hulls()
        {
            std::vector<wyPhysicsWBX::SetGridShapeHull> out;
            for (const auto& h : Heard<wyPhysicsWBX::SetGridShapeHull>())
                out.push_back(h.second);
            // The messages are copied out first, since this empties the recorder of every kind of
            // message. The next call then returns only hulls heard after this one, which lets a
            // case expect exactly one per "set_tile".
            gstest::recorder::Heard().clear();
            return out;
        }
    };
}

// Follows one grid through a first draw, a changed cell, an idle draw, an emptied cell and a
// disable. m_RegionRebuilds is never reset here, so each expected count includes the rebuilds
// before it.
TEST_F(TileGridComponentTest, AChangedCellRebuildsOnlyItsRegion)
{
    // 33 x 33 cells: the corners (0, 0) and (32, 32) are tiles.
    WriteGrid(gstest::Layer("l", 0, true, gstest::Cell(0, 0, 1) + gstest::Cell(32, 32, 2)));
    WriteMap();
    wyGameObject::Collection* c = LoadMap();
    ASSERT_NE(nullptr, c);
    TileGridComponent* g = Grid(c);
    ASSERT_NE(nullptr, g);
    // A region is 32 cells wide and high, so cell 32 is the first of the second region on each
    // axis, and 33 x 33 cells need 2 x 2 regions.
    EXPECT_EQ(2u, g->m_RegionsX);
    EXPECT_EQ(2u, g->m_RegionsY);
    TileGridWorld* world = GridWorld(c);
    DrawFresh(c);
    EXPECT_EQ(4u, world->m_RegionRebuilds) << "every region starts dirty";
    // A drawn cell is two triangles, 6 vertices. Regions are listed row by row, so cell (0, 0) is
    // in index 0 and cell (32, 32) is in region (1, 1), index 1 * 2 + 1 = 3.
    EXPECT_EQ((std::vector<uint32>{6, 0, 0, 6}), RegionVertices(g));
    EXPECT_EQ(2u, DrawCalls()) << "one draw per non-empty region";

    // Cell (32, 0) lies in region (1, 0), index 1.
    ASSERT_TRUE(SendSetTile(c, SetTileAt("l", 32 * 2 + 1, 1, 4)));
    // The flag is set while the message is handled, before any draw. The other three are 0 because
    // the first draw cleared them.
    EXPECT_EQ((std::vector<uint32>{0, 1, 0, 0}),
              (std::vector<uint32>{g->m_Regions[0].m_Dirty, g->m_Regions[1].m_Dirty, g->m_Regions[2].m_Dirty,
                                   g->m_Regions[3].m_Dirty}));
    DrawFresh(c);
    // 4 rebuilds from the first draw plus this one. Region 1 was empty until now, so it also adds
    // the third draw call.
    EXPECT_EQ(5u, world->m_RegionRebuilds) << "only region (1, 0) is rebuilt";
    EXPECT_EQ((std::vector<uint32>{6, 6, 0, 6}), RegionVertices(g));
    EXPECT_EQ(3u, DrawCalls());
    EXPECT_EQ(3u, CellAt(g, 0, 32, 0)) << "tile - 1 is stored";

    // Nothing changed: nothing rebuilt, the same draws.
    DrawFresh(c);
    EXPECT_EQ(5u, world->m_RegionRebuilds);
    EXPECT_EQ(3u, DrawCalls());

    // Tile 0 empties the cell; the emptied region draws nothing.
    ASSERT_TRUE(SendSetTile(c, SetTileAt("l", 1, 1, 0)));
    EXPECT_EQ(TILE_GRID_EMPTY_CELL, CellAt(g, 0, 0, 0));
    DrawFresh(c);
    // Region 0 is rebuilt to no vertices at all rather than keeping its old 6, so the draws fall
    // from 3 to 2.
    EXPECT_EQ((std::vector<uint32>{0, 6, 0, 6}), RegionVertices(g));
    EXPECT_EQ(2u, DrawCalls());

    // Disabled, nothing is drawn; enabled again, as before.
    Post(c, "/map", "grid", "disable");
    DrawFresh(c);
    EXPECT_EQ(0u, DrawCalls());
    Post(c, "/map", "grid", "enable");
    DrawFresh(c);
    EXPECT_EQ(2u, DrawCalls());
}

// All three layers fall into one region and share its vertex data, so both the order and the depth
// of a layer show in a single vertex array.
TEST_F(TileGridComponentTest, VisibleLayersInOrderAtTheirDepths)
{
    // Three layers over the same 2 x 1 cells; the middle one hidden.
    WriteGrid(gstest::Layer("low", -1, true, gstest::Cell(0, 0, 0) + gstest::Cell(1, 0, 1)) +
              gstest::Layer("hidden", 0, false, gstest::Cell(0, 0, 2) + gstest::Cell(1, 0, 2)) +
              gstest::Layer("high", 0.5f, true, gstest::Cell(1, 0, 3)));
    WriteMap();
    // The map is placed away from the origin so that a position baked into the vertices would
    // show: the first quad must still start at x = 0.
    wyGameObject::Collection* c = LoadMap(100, 50);
    ASSERT_NE(nullptr, c);
    TileGridComponent* g = Grid(c);
    ASSERT_NE(nullptr, g);
    DrawFresh(c);
    // Two cells from "low" and one from "high", 3 * 6 = 18. With the hidden layer's two cells it
    // would be 30.
    ASSERT_EQ((std::vector<uint32>{18}), RegionVertices(g)) << "the hidden layer adds none";
    const TileGridVertex* v = g->m_Regions[0].m_VertexData;
    // One row per quad in the order it is written: "low" with its columns left to right, then
    // "high". Column 1 starts at x = 2 because a tile is 2 wide.
    const struct
    {
        float m_X0, m_Z;
        uint32 m_Frame;
    } quads[] = {{0, -1, 0}, {2, -1, 1}, {2, 0.5f, 3}};
    for (uint32 q = 0; q < 3; ++q)
    {
        // Vertex 6 * q is the first corner of quad q, its (x0, y0). No cell here is flipped, so
        // that corner takes the first u of the frame.
        EXPECT_FLOAT_EQ(quads[q].m_X0, v[6 * q].x) << q;
        EXPECT_FLOAT_EQ(quads[q].m_Z, v[6 * q].z) << q;
        EXPECT_FLOAT_EQ(gstest::NumberedFrame(quads[q].m_Frame).m_UV[0], v[6 * q].u) << q;
    }
    // The world transform carries the game object's place; vertices are the grid's own.
    const Vectormath::Aos::Vector3 t = g->m_Regions[0].m_RenderObject.m_WorldTransform.getTranslation();
    EXPECT_FLOAT_EQ(100.0f, t.getX());
    EXPECT_FLOAT_EQ(50.0f, t.getY());
}

// Sets four neighbouring cells to the same tile with flip indices 0 to 3, then compares every
// vertex's position and texture coordinate. The positions must not depend on the flip; only the
// texture coordinates move.
TEST_F(TileGridComponentTest, SixCornersOfACellForEachFlip)
{
    // Cells 0..3 of a row, set from a script with each flip index.
    WriteGrid(gstest::Layer("l", 0, true, gstest::Cell(0, 0, 0) + gstest::Cell(3, 0, 0)));
    WriteMap();
    // The last two arguments are the horizontal and vertical flips, so i counts through none,
    // horizontal, vertical and both. Script cells count from 1, hence i + 1 for column i; tile 2
    // is frame 1.
    WriteScript("/flip.scriptc", "for i = 0, 3 do\n"
                                 "  print(tilemap.set_tile('/map#grid', 'l', i + 1, 1, 2, i % 2 == 1, i >= 2))\n"
                                 "end");
    Encode("/flip.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
           "components { id: \"script\" component: \"/flip.scriptc\" }\n");
    wyGameObject::Collection* c = LoadMap(0, 0, "instances { id: \"/flip\" prototype: \"/flip.goc\" }\n");
    ASSERT_NE(nullptr, c);
    // One line for each of the four calls. A refused call would print false and leave fewer.
    EXPECT_EQ(4u, Lines("DEBUG:SCRIPT: true").size());
    TileGridComponent* g = Grid(c);
    DrawFresh(c);
    ASSERT_EQ((std::vector<uint32>{24}), RegionVertices(g));
    // Corners in vertex order: (x0, y0) (x0, y1) (x1, y1) (x1, y1) (x1, y0) (x0, y0).
    const float corners[6][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 1}, {1, 0}, {0, 0}};
    // order[flip][i] is the u, v pair of the frame that vertex i takes, with pairs 0 to 3 at (x0,
    // y0), (x0, y1), (x1, y1) and (x1, y0). A horizontal flip swaps 0 with 3 and 1 with 2; a
    // vertical one swaps 0 with 1 and 2 with 3; both together swap 0 with 2 and 1 with 3. With
    // flip 1, vertex 0 takes pair 3, which is m_UV[6] and m_UV[7].
    const uint32 order[4][6] = {{0, 1, 2, 2, 3, 0}, {3, 2, 1, 1, 0, 3}, {1, 0, 3, 3, 2, 1}, {2, 3, 0, 0, 1, 2}};
    const gstest::TexFrame uv = gstest::NumberedFrame(1);
    for (uint32 flip = 0; flip < 4; ++flip)
    {
        // All four cells are filled, so the quad of column n starts at vertex 6 * n, and here the
        // column equals the flip index.
        const TileGridVertex* v = g->m_Regions[0].m_VertexData + 6 * flip;
        EXPECT_EQ(flip, g->m_CellFlags[flip]);
        for (uint32 i = 0; i < 6; ++i)
        {
            EXPECT_FLOAT_EQ(2.0f * (flip + corners[i][0]), v[i].x) << flip << " " << i;
            EXPECT_FLOAT_EQ(2.0f * corners[i][1], v[i].y) << flip << " " << i;
            EXPECT_FLOAT_EQ(uv.m_UV[2 * order[flip][i]], v[i].u) << "flip " << flip << " vertex " << i;
            EXPECT_FLOAT_EQ(uv.m_UV[2 * order[flip][i] + 1], v[i].v) << "flip " << flip << " vertex " << i;
        }
    }
    // A message keeps the cell's flips.
    ASSERT_TRUE(SendSetTile(c, SetTileAt("l", 3 * 2 + 1, 1, 1)));
    EXPECT_EQ(3u, g->m_CellFlags[3]);
}

// A constant is kept in the render object of each region, so a set, an element write and a reset
// must each reach both regions.
TEST_F(TileGridComponentTest, ConstantsReachEveryRegion)
{
    // Columns 0 to 40 are 41 cells, which need two regions side by side in a single row.
    WriteGrid(gstest::Layer("l", 0, true, gstest::Cell(0, 0, 0) + gstest::Cell(40, 0, 0)));
    WriteMap();
    wyGameObject::Collection* c = LoadMap();
    ASSERT_NE(nullptr, c);
    TileGridComponent* g = Grid(c);
    ASSERT_EQ(2u, (uint32)g->m_RegionsX * g->m_RegionsY);
    const uint64 tint = wyHashString64("tint");
    // Looks for the tint among the constants of one region. A location of -1 marks a slot not in
    // use, so its name is not trusted. x may be null when only the presence matters.
    auto held = [&](uint32 region, float* x) {
        const wyRender::RenderObject& ro = g->m_Regions[region].m_RenderObject;
        for (uint32 i = 0; i < wyRender::MAX_CONSTANT_COUNT; ++i)
            if (ro.m_Constants[i].m_Location != -1 && ro.m_Constants[i].m_NameHash == tint)
            {
                if (x)
                    *x = ro.m_Constants[i].m_Value.getX();
                return true;
            }
        return false;
    };
    wyGameSystemWBX::SetConstantTileMap set;
    // Clears the whole message first, so fields not set below are zero and not stack garbage.
    memset(&set, 0, sizeof(set));
    set.m_NameHash = tint;
    set.m_Value = {0.5f, 0.25f, 0, 1};
    Send(c, "/map", "grid", set);
    float x0 = 0, x1 = 0;
    EXPECT_TRUE(held(0, &x0) && held(1, &x1));
    EXPECT_EQ(0.5f, x0);
    EXPECT_EQ(0.5f, x1);
    // Read as a property from the regions; an element write lands on each region's value.
    wyGameObject::Instance* map = Find(c, "/map");
    wyGameObject::PropertyDesc desc;
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
              wyGameObject::GetProperty(map, wyHashString64("grid"), tint, desc));
    EXPECT_EQ(0.25f, desc.m_Variant.m_V4[1]);
    // Only y changes, from 0.25 to 2. The read below proves that x was not overwritten along with
    // it.
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK, wyGameObject::SetProperty(map, wyHashString64("grid"),
                                                                          wyHashString64("tint.y"),
                                                                          wyGameObject::PropertyVar(2.0f)));
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
              wyGameObject::GetProperty(map, wyHashString64("grid"), tint, desc));
    EXPECT_EQ(0.5f, desc.m_Variant.m_V4[0]) << "the other elements kept";
    EXPECT_EQ(2.0f, desc.m_Variant.m_V4[1]);

    wyGameSystemWBX::ResetConstantTileMap reset = {tint};
    Send(c, "/map", "grid", reset);
    EXPECT_FALSE(held(0, nullptr));
    EXPECT_FALSE(held(1, nullptr));
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
              wyGameObject::GetProperty(map, wyHashString64("grid"), tint, desc));
    // With no region holding the tint any more, the property falls back to the material. Its y of
    // 1 differs from both values written above, so a leftover would be noticed.
    EXPECT_EQ(1.0f, desc.m_Variant.m_V4[1]) << "the material's value again";
}

// Checks the factors chosen when the component is created, for each mode number and for both
// regions of the grid.
TEST_F(TileGridComponentTest, BlendModesSetTheirRegionsFactors)
{
    const struct
    {
        uint32 m_Mode;
        wyGraphics::BlendFactor m_Source, m_Destination;
    } cases[] = {
        {0, wyGraphics::BLEND_FACTOR_ONE, wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
        {1, wyGraphics::BLEND_FACTOR_ONE, wyGraphics::BLEND_FACTOR_ONE},
        {3, wyGraphics::BLEND_FACTOR_DST_COLOR, wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
        // Unknown, as a file from a newer tool would hold it: logged, drawn as alpha.
        {7, wyGraphics::BLEND_FACTOR_ONE, wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
    };
    WriteGrid(gstest::Layer("l", 0, true, gstest::Cell(0, 0, 0) + gstest::Cell(40, 0, 0)));
    WriteMap();
    void* resource = nullptr;
    // Holding the resource keeps it loaded between the cases, so the pointer stays valid and every
    // LoadMap uses this same object.
    ASSERT_EQ(wyResource::RESULT_OK, Get("/g.tilegridc", &resource));
    for (const auto& k : cases)
    {
        // Patches the raw number into the loaded description, not into the file. It must come
        // before LoadMap, because the component picks its factors while it is created.
        memcpy(&((TileGridResource*)resource)->m_TileGrid->m_BlendMode, &k.m_Mode, sizeof(k.m_Mode));
        m_Log.Clear();
        wyGameObject::Collection* c = LoadMap();
        ASSERT_NE(nullptr, c);
        TileGridComponent* g = Grid(c);
        for (uint32 i = 0; i < 2; ++i)
        {
            const wyRender::RenderObject& ro = g->m_Regions[i].m_RenderObject;
            EXPECT_TRUE(ro.m_SetBlendFactors);
            EXPECT_EQ(k.m_Source, ro.m_SourceBlendFactor) << k.m_Mode;
            EXPECT_EQ(k.m_Destination, ro.m_DestinationBlendFactor) << k.m_Mode;
        }
        // One line for mode 7 even though the grid has two regions; the known modes log none.
        EXPECT_EQ(k.m_Mode == 7 ? 1u : 0u, Lines("ERROR:GAMESYS: Unknown blend mode: 7").size()) << k.m_Mode;
        Release(c);
        ASSERT_TRUE(Frame(nullptr));
    }
}

TEST_F(TileGridComponentTest, SetTilePostsTheHullToEveryComponentOfItsGameObject)
{
    // The lowest cell comes from layer a and the highest from layer b, so the bounds cover both
    // layers: columns -2 to 1 and rows -1 to 1.
    WriteGrid(gstest::Layer("a", 0, true, gstest::Cell(-2, -1, 0)) + gstest::Layer("b", 0, true, gstest::Cell(1, 1, 0)));
    WriteMap();
    wyGameObject::Collection* c = LoadMap();
    ASSERT_NE(nullptr, c);
    TileGridComponent* g = Grid(c);
    // Layer b, cell (0, 0) from the world position, then (-1, +1) cells on.
    ASSERT_TRUE(SendSetTile(c, SetTileAt("b", 0.5f, 0.5f, 3, -1, 1)));
    // The hull travels as a message of its own, so it must be delivered before the recorder has
    // heard it.
    Deliver(c);
    std::vector<wyPhysicsWBX::SetGridShapeHull> hulls = Hulls();
    ASSERT_EQ(1u, hulls.size());
    // Grid cells count from the lowest cell (-2, -1): (-1, 1) is column 1, row 2.
    const uint32 expected[6] = {1, 2, 1, 2, 0, 0};
    EXPECT_EQ(0, memcmp(expected, &hulls[0], sizeof(expected)));
    EXPECT_EQ(2u, CellAt(g, 1, 1, 2));
    // Tile 0 gives hull 0xFFFFFFFF.
    ASSERT_TRUE(SendSetTile(c, SetTileAt("b", 0.5f, 0.5f, 0, -1, 1)));
    Deliver(c);
    hulls = Hulls();
    ASSERT_EQ(1u, hulls.size());
    EXPECT_EQ(0xFFFFFFFFu, hulls[0].m_Hull);

    // A layer the grid lacks.
    m_Log.Clear();
    EXPECT_FALSE(SendSetTile(c, SetTileAt("nope", 0.5f, 0.5f, 1)));
    ASSERT_EQ(1u, Lines("ERROR:GAMESYS: Could not find layer nope when handling message set_tile.").size());
}

// A world position is brought into the grid's space through the inverse of the game object's
// transform. A zero in any scale element, z included, leaves no inverse.
TEST_F(TileGridComponentTest, AGameObjectThatCannotBeInvertedRefusesSetTile)
{
    WriteGrid(gstest::Layer("l", 0, true, gstest::Cell(0, 0, 0) + gstest::Cell(1, 1, 0)));
    WriteMap();
    wyGameObject::Collection* c = LoadMap();
    ASSERT_NE(nullptr, c);
    wyGameObject::Instance* map = Find(c, "/map");
    const struct
    {
        Vectormath::Aos::Vector3 m_Scale;
        bool m_Refused;
    } cases[] = {
        {Vectormath::Aos::Vector3(0, 1, 1), true},
        {Vectormath::Aos::Vector3(1, 0, 1), true},
        {Vectormath::Aos::Vector3(1, 1, 0), true},
        {Vectormath::Aos::Vector3(2, 2, 1), false},
    };
    for (const auto& k : cases)
    {
        wyGameObject::SetScale(map, k.m_Scale);
        // Runs a frame between setting the scale and sending the message, so the message meets the
        // new scale.
        ASSERT_TRUE(Frame(c));
        NextCase("scale");
        // At scale 2, world (6, 6) is grid (3, 3): cell (1, 1).
        EXPECT_EQ(!k.m_Refused, SendSetTile(c, SetTileAt("l", 6, 6, 2)));
        EXPECT_EQ(k.m_Refused ? 1u : 0u,
                  CountLine("ERROR:GAMESYS: Could not set the tile since the game object's transform can not be "
                            "inverted."));
    }
    // Tile 2 is stored as 1. The file had 0 there, and only the last case, with a scale that can
    // be inverted, was allowed to write.
    EXPECT_EQ(1u, CellAt(Grid(c), 0, 1, 1));
}

namespace
{
    // One refused tile or position, from a file, a message or a script.
    struct Refusal
    {
        const char* m_What;
        uint32 m_TileWidth;   // of the texture set
        double m_X;           // world position (message) of the cell
        int64 m_Tile;         // 1-based as messages and scripts give it
        const char* m_Line;
    };
}

TEST_F(TileGridComponentTest, RefusedTilesAndPositionsFromEachSource)
{
    // Both texts go through the same snprintf below. The second has no conversion, so the tile
    // number passed along is simply ignored.
    const char* no_frame = "ERROR:GAMESYS: Could not set the tile since tile %lld names no frame of the tile source (4 frames).";
    const char* out_of_range = "ERROR:GAMESYS: Could not set the tile since the supplied tile was out of range.";
    // Tile 5 becomes frame 4, one past the last of the four. The other three cases name a tile
    // that exists but give a position from which no cell can be computed, or a tile width of 0 to
    // divide by.
    const Refusal cases[] = {
        {"tile past the frames", 2, 1, 5, no_frame},
        {"tile 65536", 2, 1, 65536, no_frame},
        {"position 1e30", 2, 1e30, 1, out_of_range},
        {"position NaN", 2, NAN, 1, out_of_range},
        {"tile size 0", 0, 1, 1, out_of_range},
    };
    for (const Refusal& k : cases)
    {
        SCOPED_TRACE(k.m_What);
        WriteTiles(4, k.m_TileWidth);
        // The file holds the tile too (0-based there).
        const bool tile_case = k.m_Line == no_frame;
        WriteGrid(gstest::Layer("l", 0, true,
                                gstest::Cell(0, 0, 0) + gstest::Cell(1, 0, tile_case ? (uint32)(k.m_Tile - 1) : 1)));
        WriteMap();
        // Only the tile cases call from the script. The others get an empty script, since
        // tilemap.set_tile takes a cell and not a world position.
        WriteScript("/call.scriptc", tile_case ? "print('result', tilemap.set_tile('/map#grid', 'l', 1, 1, " +
                                                     std::to_string(k.m_Tile) + "))"
                                               : "");
        Encode("/call.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
               "components { id: \"script\" component: \"/call.scriptc\" }\n");
        NextCase(k.m_What);
        wyGameObject::Collection* c = LoadMap(0, 0, "instances { id: \"/call\" prototype: \"/call.goc\" }\n");
        ASSERT_NE(nullptr, c);
        TileGridComponent* g = Grid(c);
        char line[256];
        snprintf(line, sizeof(line), k.m_Line, (long long)k.m_Tile);
        if (tile_case)
        {
            // The file's cell stays empty, with one line for the file.
            EXPECT_EQ(TILE_GRID_EMPTY_CELL, CellAt(g, 0, 1, 0));
            // The grid still loads: a bad tile costs its own cell and one line, not the whole
            // file.
            EXPECT_EQ(1u, Lines("ERROR:GAMESYS: The tile grid over /tiles.texturesetc has 1 cells whose tile names no "
                                "frame of its 4").size());
            // The module returns false and leaves the cell.
            EXPECT_EQ(1u, Lines("DEBUG:SCRIPT: result\tfalse").size());
            EXPECT_EQ(1u, CountLine(line)) << line;
            EXPECT_EQ(0u, CellAt(g, 0, 0, 0));
        }
        gstest::recorder::Heard().clear();
        // Starts a new count. The message logs the same text as the script did above, and each
        // must be counted as exactly one line.
        NextCase(k.m_What);
        wyGameSystemWBX::SetTile m = SetTileAt("l", (float)k.m_X, 1, (uint32)k.m_Tile);
        EXPECT_FALSE(SendSetTile(c, m)) << "the message gives -1000";
        Deliver(c);
        EXPECT_EQ(1u, CountLine(line)) << line;
        EXPECT_EQ(0u, CellAt(g, 0, 0, 0));
        EXPECT_TRUE(Hulls().empty()) << "nothing told to the physics";
        Release(c);
        ASSERT_TRUE(Frame(nullptr));
    }
}

// Shrinks the texture set under a grid that still names the lost frames. No cell is changed and no
// message sent, so the reload alone must get the region rebuilt.
TEST_F(TileGridComponentTest, ATextureSetReloadedWithFewerFramesLeavesThoseCellsEmpty)
{
    // Cells of frames 0..3; the set then keeps only frames 0 and 1.
    WriteGrid(gstest::Layer("l", 0, true,
                            gstest::Cell(0, 0, 0) + gstest::Cell(1, 0, 1) + gstest::Cell(2, 0, 2) + gstest::Cell(3, 0, 3)));
    WriteMap();
    wyGameObject::Collection* c = LoadMap();
    ASSERT_NE(nullptr, c);
    TileGridComponent* g = Grid(c);
    DrawFresh(c);
    ASSERT_EQ((std::vector<uint32>{24}), RegionVertices(g));
    WriteTiles(2);
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/tiles.texturesetc", 0));
    DrawFresh(c);
    EXPECT_EQ((std::vector<uint32>{12}), RegionVertices(g)) << "cells past the frames draw nothing";
    // Vertex 6 starts the second quad. It still shows frame 1, so the cells that kept their frame
    // are drawn as before.
    EXPECT_FLOAT_EQ(gstest::NumberedFrame(1).m_UV[0], g->m_Regions[0].m_VertexData[6].u);
}

TEST_F(TileGridComponentTest, ReloadResetsTheCellsToTheFile)
{
    WriteGrid(gstest::Layer("l", 0, true, gstest::Cell(0, 0, 0) + gstest::Cell(1, 0, 1)));
    WriteMap();
    wyGameObject::Collection* c = LoadMap();
    ASSERT_NE(nullptr, c);
    TileGridComponent* g = Grid(c);
    // Empties cell (0, 0) in the running component only; the file still holds tile 0 there.
    ASSERT_TRUE(SendSetTile(c, SetTileAt("l", 1, 1, 0)));
    DrawFresh(c);
    EXPECT_EQ((std::vector<uint32>{6}), RegionVertices(g));
    // The file itself has not changed, but its reload discards what messages did to the cells. The
    // stored cell is back at once, before the next draw turns it into vertices.
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/g.tilegridc", 0));
    EXPECT_EQ(0u, CellAt(g, 0, 0, 0));
    DrawFresh(c);
    EXPECT_EQ((std::vector<uint32>{12}), RegionVertices(g));
}
