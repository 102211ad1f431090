// The tile grid resource: cell bounds over every layer (in 64 bits, so the
// extremes of int32 do not wrap), the limits past which the component's
// region and cell counts would wrap, one grid shape per layer in 2D and none
// in 3D or without cells, the blend mode and material rules, a reload that
// keeps the grid, and the texture set's hull sets outliving every grid shape
// that reads them.
#include "physics_fixture.h"

using namespace wyGameSystem;

namespace
{
    using gstest::Cell;
    using gstest::Layer;
    using gstest::Layers;

    struct TileGridTest : public gstest::PhysicsTest
    {
        void SetUp() override
        {
            gstest::PhysicsTest::SetUp();
            if (HasFatalFailure())
                return;
            WriteTiles("/tiles.texturesetc", true);
            WriteTiles("/plain.texturesetc", false);
        }
    };

    const int64_t I32_MIN = -2147483648ll, I32_MAX = 2147483647ll;
}

TEST_P(TileGridTest, BoundsShapesAndLimits)
{
    struct Case
    {
        const char* m_Name;
        std::string m_Layers;
        const char* m_TileSet;
        const char* m_Line; // the refusal's line; null: the grid loads
        int32 m_MinX, m_MinY;
        uint32 m_Columns, m_Rows;
        uint32 m_Layers2D; // grid shapes in 2D (none in 3D)
    };
    const Case cases[] = {
        {"x from -3 to 4", Layer({{-3, 1, 0}, {4, 2, 1}}), "/tiles.texturesetc", nullptr, -3, 1, 8, 2, 1},
        {"bounds over every layer", Layer({{0, 0, 0}}) + Layer({{-1, 5, 0}}, "l2") + Layer({}, "empty"),
         "/tiles.texturesetc", nullptr, -1, 0, 2, 6, 3},
        {"a tile source without hulls", Layers(2, {{0, 0, 0}, {1, 1, 1}}), "/plain.texturesetc", nullptr, 0, 0, 2, 2,
         2},
        {"no cells", Layers(2, {}), "/tiles.texturesetc", nullptr, 0, 0, 0, 0, 0},
        {"no layers", "", "/tiles.texturesetc", nullptr, 0, 0, 0, 0, 0},
        {"the top of int32", Layer({{I32_MAX - 1, I32_MAX, 0}, {I32_MAX, I32_MAX, 0}}), "/tiles.texturesetc", nullptr,
         (int32)(I32_MAX - 1), (int32)I32_MAX, 2, 1, 1},
        {"the bottom of int32", Layer({{I32_MIN, I32_MIN, 0}, {I32_MIN + 1, I32_MIN, 0}}), "/tiles.texturesetc",
         nullptr, (int32)I32_MIN, (int32)I32_MIN, 2, 1, 1},
        {"cells at both ends of int32", Layer({{I32_MIN, 0, 0}, {I32_MAX, 0, 0}}), "/tiles.texturesetc",
         "ERROR:GAMESYS: The tile grid /case7.tilegridc is 4294967296 x 1 cells; a tile grid has at most 2097120 "
         "columns and 2097120 rows.",
         0, 0, 0, 0, 0},
        {"1 x 4,000,000", Layer({{0, 0, 0}, {0, 3999999, 0}}), "/tiles.texturesetc",
         "ERROR:GAMESYS: The tile grid /case8.tilegridc is 1 x 4000000 cells; a tile grid has at most 2097120 columns "
         "and 2097120 rows.",
         0, 0, 0, 0, 0},
        {"2048 x 2049", Layer({{0, 0, 0}, {2047, 2048, 0}}), "/tiles.texturesetc",
         "ERROR:GAMESYS: The tile grid /case9.tilegridc has 4196352 cells per layer; a tile grid has at most 4194304.",
         0, 0, 0, 0, 0},
        {"five layers of 2048 x 2048", Layer({{0, 0, 0}, {2047, 2047, 0}}) + Layers(4, {}), "/tiles.texturesetc",
         "ERROR:GAMESYS: The tile grid /case10.tilegridc has 20971520 cells in its 5 layers; a tile grid has at most "
         "16777216.",
         0, 0, 0, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        std::string path = "/case" + std::to_string(n++) + ".tilegridc";
        WriteTileGrid(path, c.m_Layers, c.m_TileSet);
        m_Log.Clear();
        const uint32 sets = RefCount(c.m_TileSet), materials = RefCount("/sprite/m.materialc");
        void* r = nullptr;
        if (c.m_Line)
        {
            EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get(path.c_str(), &r)) << c.m_Name;
            EXPECT_EQ(1u, Lines(c.m_Line).size()) << c.m_Name << "\n" << LogText();
            EXPECT_EQ(sets, RefCount(c.m_TileSet)) << c.m_Name << ": the texture set is given back";
            EXPECT_EQ(materials, RefCount("/sprite/m.materialc")) << c.m_Name;
            continue;
        }
        ASSERT_EQ(wyResource::RESULT_OK, Get(path.c_str(), &r)) << c.m_Name << "\n" << LogText();
        TileGridResource* grid = (TileGridResource*)r;
        EXPECT_EQ(c.m_MinX, grid->m_MinCellX) << c.m_Name;
        EXPECT_EQ(c.m_MinY, grid->m_MinCellY) << c.m_Name;
        EXPECT_EQ(c.m_Columns, grid->m_ColumnCount) << c.m_Name;
        EXPECT_EQ(c.m_Rows, grid->m_RowCount) << c.m_Name;
        EXPECT_EQ(Is3D() ? 0u : c.m_Layers2D, grid->m_GridShapes.Size()) << c.m_Name;
        for (uint32 i = 0; i < grid->m_GridShapes.Size(); ++i)
            EXPECT_NE(nullptr, grid->m_GridShapes[i]) << c.m_Name;
        EXPECT_TRUE(Lines("ERROR:").empty()) << c.m_Name << "\n" << LogText();
    }
}

TEST_P(TileGridTest, BlendModeMaterialAndReload)
{
    WriteTileGrid("/g.tilegridc", Layer({{0, 0, 0}, {2, 3, 0}}), "/tiles.texturesetc",
                  "material: \"/sprite/m.materialc\" blend_mode: BLEND_MODE_ADD_ALPHA\n");
    void* r = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/g.tilegridc", &r));
    TileGridResource* grid = (TileGridResource*)r;
    EXPECT_EQ(wyGameSystemWBX::TileGrid::BLEND_MODE_ADD, grid->m_TileGrid->m_BlendMode);
    void* material = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/sprite/m.materialc", &material));
    EXPECT_EQ(material, grid->m_Material);

    // A reload with other cells and blend mode is accepted and changes nothing.
    const wyGameSystemWBX::TileGrid* loaded = grid->m_TileGrid;
    const uint32 shapes = grid->m_GridShapes.Size();
    WriteTileGrid("/g.tilegridc", Layers(3, {{-9, -9, 1}}), "/tiles.texturesetc",
                  "material: \"/sprite/m.materialc\" blend_mode: BLEND_MODE_MULT\n");
    EXPECT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/g.tilegridc", 0));
    EXPECT_EQ(loaded, grid->m_TileGrid);
    EXPECT_EQ(wyGameSystemWBX::TileGrid::BLEND_MODE_ADD, grid->m_TileGrid->m_BlendMode);
    EXPECT_EQ(3u, grid->m_ColumnCount);
    EXPECT_EQ(4u, grid->m_RowCount);
    EXPECT_EQ(0, grid->m_MinCellX);
    EXPECT_EQ(shapes, grid->m_GridShapes.Size());

    // No material named: the schema's default is a source file; the grid
    // gets the compiled built-in (a stand-in here: this factory has no
    // built-in archive).
    m_Dir.Write("/builtins/materials/tile_map.materialc", wytest::ReadFile(m_Dir.Path() + "/sprite/m.materialc"));
    WriteTileGrid("/nomaterial.tilegridc", Layer({{0, 0, 0}}), "/tiles.texturesetc", "");
    ASSERT_EQ(wyResource::RESULT_OK, Get("/nomaterial.tilegridc", &r));
    void* builtin = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/builtins/materials/tile_map.materialc", &builtin));
    EXPECT_EQ(builtin, ((TileGridResource*)r)->m_Material);
}

TEST_P(TileGridTest, DependenciesOfAnotherKindOrMissingAreRefused)
{
    WriteTileGrid("/wrong_set.tilegridc", Layer({{0, 0, 0}}), "/sprite/m.materialc");
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get("/wrong_set.tilegridc"));
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: /sprite/m.materialc is not a texturesetc resource.").size());
    WriteTileGrid("/wrong_material.tilegridc", Layer({{0, 0, 0}}), "/tiles.texturesetc",
                  "material: \"/tiles.texturesetc\"\n");
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get("/wrong_material.tilegridc"));
    WriteTileGrid("/missing.tilegridc", Layer({{0, 0, 0}}), "/none.texturesetc");
    EXPECT_EQ(wyResource::RESULT_RESOURCE_NOT_FOUND, Get("/missing.tilegridc"));
    ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/garbage.tilegridc", "\xff\xff\xff"));
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get("/garbage.tilegridc"));
    // Nothing the refused grids got is still held.
    EXPECT_EQ(0u, RefCount("/tiles.texturesetc"));
    EXPECT_EQ(0u, RefCount("/sprite/m.materialc"));
}

INSTANTIATE_TEST_SUITE_P(Physics, TileGridTest, ::testing::Bool(), gstest::Dimension);

namespace
{
    // 2D only: grid shapes, the bodies on them and hull sets.
    struct TileGridBodyTest : public TileGridTest
    {
        // A static object of the grid's shapes with the hull of every cell set,
        // as a collision object component does.
        wyPhysics::HCollisionObject Ground(TileGridResource* grid)
        {
            wyPhysics::CollisionObjectData data;
            data.m_Type = wyPhysics::COLLISION_OBJECT_TYPE_STATIC;
            data.m_Mass = 0.0f;
            wyPhysics::HCollisionObject ground = NewObject(data, grid->m_GridShapes.Begin(), grid->m_GridShapes.Size());
            if (!ground)
                return nullptr;
            const wyGameSystemWBX::TileGrid* desc = grid->m_TileGrid;
            for (uint32 l = 0; l < desc->m_Layers.m_ArrayCount; ++l)
                for (uint32 c = 0; c < desc->m_Layers.m_Data[l].m_Cell.m_ArrayCount; ++c)
                {
                    const wyGameSystemWBX::TileCell& cell = desc->m_Layers.m_Data[l].m_Cell.m_Data[c];
                    wyPhysics::SetGridShapeHull(ground, l, (uint32)(cell.m_Y - grid->m_MinCellY),
                                                (uint32)(cell.m_X - grid->m_MinCellX), cell.m_Tile,
                                                wyPhysics::HullFlags());
                }
            return ground;
        }

        void Step(int frames)
        {
            wyPhysics::StepWorldContext step;
            step.m_DT = 1.0f / 60.0f;
            for (int i = 0; i < frames; ++i)
                wyPhysics::StepWorld2D((wyPhysics::World2D*)World(), step);
        }
    };
}

// A row of ground tiles from the fixtures (y 0, x -4 to 3, 2 x 2 units each,
// so its top is at y = 2); a ball dropped on it comes to rest there, also
// after the texture set is reloaded under it (the grid keeps reading the
// replaced hull set, which the set keeps).
TEST_P(TileGridBodyTest, ABodyRestsOnTheGridAcrossATextureSetReload)
{
    void* r = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/physics/ground.tilegridc", &r));
    TileGridResource* grid = (TileGridResource*)r;
    ASSERT_EQ(1u, grid->m_GridShapes.Size());
    ASSERT_EQ(8u, grid->m_ColumnCount);
    ASSERT_NE(nullptr, Ground(grid));

    wyPhysics::HCollisionShape ball = wyPhysics::NewCircleShape2D((wyPhysics::Context2D*)m_Context, 0.5f);
    wyPhysics::CollisionObjectData data;
    Vectormath::Aos::Vector3 start(0.5f, 5.0f, 0.0f);
    data.m_UserData = &start;
    wyPhysics::HCollisionObject body = NewObject(data, &ball, 1);
    ASSERT_NE(nullptr, body);
    Step(120);
    EXPECT_NEAR(2.5f, wyPhysics::GetWorldPosition2D((wyPhysics::Context2D*)m_Context, body).getY(), 0.1f);

    const wyPhysics::HHullSet2D before = grid->m_TextureSet->m_HullSet;
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/physics/tiles.texturesetc", 0));
    EXPECT_NE(before, grid->m_TextureSet->m_HullSet);
    // A second ball, awake, lands on the same cells (the first one sleeps).
    Vectormath::Aos::Vector3 second_start(-2.5f, 5.0f, 0.0f);
    data.m_UserData = &second_start;
    wyPhysics::HCollisionObject second = NewObject(data, &ball, 1);
    ASSERT_NE(nullptr, second);
    Step(120);
    EXPECT_NEAR(2.5f, wyPhysics::GetWorldPosition2D((wyPhysics::Context2D*)m_Context, body).getY(), 0.1f);
    EXPECT_NEAR(2.5f, wyPhysics::GetWorldPosition2D((wyPhysics::Context2D*)m_Context, second).getY(), 0.1f)
        << "the ground is still there";
    for (wyPhysics::HCollisionObject o : m_Objects)
        wyPhysics::DeleteCollisionObject2D((wyPhysics::World2D*)World(), o);
    m_Objects.clear();
    wyPhysics::DeleteCollisionShape2D(ball);
}

// The grid shapes go before the texture set is released: with the set held
// elsewhere it lives on, and a later reload and release of it are sound.
TEST_P(TileGridBodyTest, AGridReleasedWhileItsTextureSetIsHeldElsewhere)
{
    void* set = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/physics/tiles.texturesetc", &set));
    void* grid = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::Get(m_Factory, "/physics/ground.tilegridc", &grid));
    EXPECT_EQ(2u, RefCount("/physics/tiles.texturesetc"));
    wyResource::Release(m_Factory, grid);
    EXPECT_EQ(0u, RefCount("/physics/ground.tilegridc"));
    EXPECT_EQ(1u, RefCount("/physics/tiles.texturesetc"));
    EXPECT_NE(nullptr, ((TextureSetResource*)set)->m_HullSet);
    EXPECT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/physics/tiles.texturesetc", 0));
    // And the other order: the set released first, the grid after it.
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::Get(m_Factory, "/physics/ground.tilegridc", &grid));
    for (size_t i = 0; i < m_Held.size(); ++i)
        if (m_Held[i] == set)
        {
            wyResource::Release(m_Factory, set);
            m_Held.erase(m_Held.begin() + i);
            break;
        }
    EXPECT_EQ(1u, RefCount("/physics/tiles.texturesetc"));
    wyResource::Release(m_Factory, grid);
    EXPECT_EQ(0u, RefCount("/physics/tiles.texturesetc"));
}

INSTANTIATE_TEST_SUITE_P(Physics, TileGridBodyTest, ::testing::Values(false), gstest::Dimension);
