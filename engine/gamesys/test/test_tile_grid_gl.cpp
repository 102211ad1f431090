// A three-layer tile map drawn by OpenGL (Mesa's software renderer on the
// test display) with the built-in tile_map material, read back where its
// cells should be: a later layer over an earlier one, a hidden layer that
// shows nothing, and a tile flipped by the module.
#include "tile_fixture.h"

#include <resource_builtins.h>

using namespace Vectormath::Aos;

namespace
{
    using gstest::Rgb;

    const Rgb RED = {255, 0, 0}, GREEN = {0, 255, 0}, BLUE = {0, 0, 255}, WHITE = {255, 255, 255}, BLACK = {0, 0, 0};

    struct TileGridGL : public gstest::TileGridTest
    {
        TileGridGL() { m_Render.m_OpenGL = true; }

        void ConfigureFactory(wyResource::NewFactoryParams& params) override
        {
            params.m_BuiltinsArchive = wyResourceBuiltinsArchive;
            params.m_BuiltinsArchiveSize = wyResourceBuiltinsArchive_SIZE;
        }

        Rgb Pixel(uint32 x, uint32 y) { return m_Render.Pixel(x, y); }
    };
}

TEST_F(TileGridGL, LayersHiddenLayerAndAFlippedTileWhereTheirCellsAre)
{
    // The 2x2 texture: red, green / blue, white from the bottom row up.
    // Frames 0..3 are its texels (every corner at the texel's centre, so
    // filtering gives its pure colour), frame 4 the whole texture.
    auto texel = [](float u, float v) {
        return gstest::TexFrame{{u, v, u, v, u, v, u, v}, 0, 0};
    };
    WriteTextureSet("/tiles.texturesetc",
                    {texel(0.25f, 0.25f), texel(0.75f, 0.25f), texel(0.25f, 0.75f), texel(0.75f, 0.75f), {{0, 0, 0, 1, 1, 1, 1, 0}, 0, 0}},
                    "tile_width: 2 tile_height: 2\n");
    // Cells of 2 texels, the map scaled by 4: 8 pixels a cell, 4 x 4 cells in the window.
    Encode("/g.tilegridc", "gamesys/tile.proto", "wyGameSystemWBX.TileGrid",
           "tile_set: \"/tiles.texturesetc\"\n" +
               gstest::Layer("ground", 0, true, gstest::Cell(0, 0, 0) + gstest::Cell(1, 0, 1) + gstest::Cell(3, 3, 0)) +
               gstest::Layer("hidden", 0.1f, false, gstest::Cell(2, 0, 3) + gstest::Cell(0, 1, 3)) +
               gstest::Layer("top", 0.2f, true, gstest::Cell(1, 0, 2)));
    WriteMap();
    WriteScript("/flip.scriptc", "tilemap.set_tile('/map#grid', 'top', 1, 2, 5, true, false)");
    Encode("/flip.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
           "components { id: \"script\" component: \"/flip.scriptc\" }\n");
    wyGameObject::Collection* c = LoadMap(0, 0, "instances { id: \"/flip\" prototype: \"/flip.goc\" }\n");
    ASSERT_NE(nullptr, c);
    wyGameObject::SetScale(Find(c, "/map"), Vector3(4, 4, 1));

    wyRender::RenderContext* rc = m_Render.m_RenderContext;
    wyRender::SetViewMatrix(rc, Matrix4::identity());
    wyRender::SetProjectionMatrix(rc, Matrix4::orthographic(0, 32, 0, 32, -1, 1));
    wyGraphics::Clear(m_Render.m_GraphicsContext, wyGraphics::BUFFER_TYPE_COLOR_BIT, 0, 0, 0, 255, 1.0f, 0);
    Draw(c);

    const struct
    {
        uint32 m_X, m_Y;
        Rgb m_Colour;
        const char* m_What;
    } points[] = {
        {4, 4, RED, "ground cell (0, 0)"},
        {12, 4, BLUE, "top over ground at (1, 0)"},
        {20, 4, BLACK, "hidden layer at (2, 0)"},
        {28, 28, RED, "ground cell (3, 3)"},
        {20, 20, BLACK, "no cell"},
        // Cell (0, 1) flipped horizontally: green, red / white, blue; the hidden white under it.
        {1, 9, GREEN, "flipped, bottom left"},
        {7, 9, RED, "flipped, bottom right"},
        {1, 15, WHITE, "flipped, top left"},
        {7, 15, BLUE, "flipped, top right"},
    };
    for (const auto& p : points)
        EXPECT_EQ(p.m_Colour, Pixel(p.m_X, p.m_Y)) << p.m_What;
}
