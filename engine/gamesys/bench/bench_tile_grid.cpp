// A 256 x 256 tile grid (65,536 tiles, 64 regions) on the null graphics
// device: every region rebuilt and drawn, and a frame in which one cell
// changed (one region rebuilt, 64 drawn). Each pass is what the tile grid
// kind's Render and its dispatch do: one render-list entry, the dirty
// regions' vertices written and uploaded, every non-empty region drawn.
// The peer is engine/gamesys/bench/peers/love-tilemap.sh: a LÖVE SpriteBatch
// of the same tiles, built once, then one tile set per frame.
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <render/render.h>
#include <wylib/log.h>

#include "gamesys/components/comp_tile_grid.h"

namespace
{
    // Cells per side. With 64 regions, 8 by 8, each region covers 32 x 32 cells.
    const uint32 SIDE = 256;

    // Holds the content as well as the engine objects. m_Resource points to m_TileGrid, which
    // points to m_Layer, which points into m_Cells, and m_Set points into m_TexCoords. A Grid
    // therefore must not be copied or moved after New, nor either vector resized.
    struct Grid
    {
        wyGraphics::Context* m_Graphics = 0;
        wyRender::RenderContext* m_Render = 0;
        wyGraphics::HVertexProgram m_VertexProgram = 0;
        wyGraphics::HFragmentProgram m_FragmentProgram = 0;
        wyGameSystemWBX::TextureSet m_Set;
        wyGameSystem::TextureSetResource m_TextureSet;
        std::vector<float> m_TexCoords;
        std::vector<wyGameSystemWBX::TileCell> m_Cells;
        wyGameSystemWBX::TileLayer m_Layer;
        wyGameSystemWBX::TileGrid m_TileGrid;
        wyGameSystem::TileGridResource m_Resource;
        wyGameSystem::TileGridWorld* m_World = 0;
        // Filled through its address by CompTileGridCreate. Zero means there is no component for
        // Delete to destroy.
        uintptr_t m_UserData = 0;

        // Builds from the bottom up: device, contexts, programs, tile content, world, component. A
        // false return can leave the earlier steps built, so callers run Delete in that case too.
        bool New()
        {
            wyLogSetlevel(WY_LOG_SEVERITY_WARNING);
            wyGlfwFake::Reset();
            // The fake window backend and the null device have to be chosen before NewContext,
            // which creates the context on whatever is selected.
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            wyGraphics::SetDevice(wyGraphics::GetNullDevice());
            m_Graphics = wyGraphics::NewContext(wyGraphics::ContextParams());
            if (!m_Graphics)
                return false;
            wyRender::RenderContextParams rp;
            rp.m_MaxInstances = 128;
            rp.m_MaxRenderTargets = 1;
            m_Render = wyRender::NewRenderContext(m_Graphics, rp);
            m_VertexProgram = wyGraphics::NewVertexProgram(m_Graphics, "v", 1);
            m_FragmentProgram = wyGraphics::NewFragmentProgram(m_Graphics, "f", 1);
            // Four 8 x 8 tiles of a 32 x 8 image.
            for (uint32 f = 0; f < 4; ++f)
            {
                // Tile f takes a quarter of the image's width and its full height: f = 1 spans u
                // 0.25 to 0.5. The corners run (u0, 0), (u0, 1), (u1, 1), (u1, 0).
                const float u0 = f / 4.0f, u1 = (f + 1) / 4.0f;
                const float uv[8] = {u0, 0, u0, 1, u1, 1, u1, 0};
                m_TexCoords.insert(m_TexCoords.end(), uv, uv + 8);
            }
            memset(&m_Set, 0, sizeof(m_Set));
            m_Set.m_TileWidth = 8;
            m_Set.m_TileHeight = 8;
            // The size is in bytes: 32 floats make 128. The pointer is taken after the last
            // insert, since growth can move the vector's buffer.
            m_Set.m_TexCoords = {(uint8*)m_TexCoords.data(), (uint32)(m_TexCoords.size() * sizeof(float))};
            m_TextureSet.m_TextureSet = &m_Set;
            m_TextureSet.m_Texture = 0;
            m_TextureSet.m_HullSet = 0;
            // Neighbours in a row or column get different tiles, since a step in x or y adds 3
            // modulo 4: (0,0) is 0, (1,0) is 3, (1,1) is 2. All cells are pushed before m_Layer
            // takes their address.
            for (uint32 y = 0; y < SIDE; ++y)
                for (uint32 x = 0; x < SIDE; ++x)
                    m_Cells.push_back({(int32)x, (int32)y, (x * 7 + y * 3) % 4, 0, 0});
            memset(&m_Layer, 0, sizeof(m_Layer));
            m_Layer.m_Id = "ground";
            m_Layer.m_IsVisible = 1;
            m_Layer.m_Cell = {m_Cells.data(), (uint32)m_Cells.size()};
            memset(&m_TileGrid, 0, sizeof(m_TileGrid));
            m_TileGrid.m_TileSet = "/tiles.texturesetc";
            m_TileGrid.m_Layers = {&m_Layer, 1};
            m_Resource.m_TextureSet = &m_TextureSet;
            m_Resource.m_TileGrid = &m_TileGrid;
            m_Resource.m_Material = wyRender::NewMaterial(m_Render, m_VertexProgram, m_FragmentProgram);
            // The bounds match the cells pushed above, whose coordinates run from 0 to SIDE - 1 on
            // both axes.
            m_Resource.m_ColumnCount = SIDE;
            m_Resource.m_RowCount = SIDE;
            m_Resource.m_MinCellX = 0;
            m_Resource.m_MinCellY = 0;

            // A local receives the new world and is copied to m_World only on success, so after a
            // failure Delete finds zero and skips the world.
            void* world = 0;
            wyGameObject::ComponentNewWorldParams nw;
            memset(&nw, 0, sizeof(nw));
            nw.m_Context = m_Render;
            nw.m_World = &world;
            if (wyGameSystem::CompTileGridNewWorld(nw) != wyGameObject::CREATE_RESULT_OK)
                return false;
            m_World = (wyGameSystem::TileGridWorld*)world;
            wyGameObject::ComponentCreateParams cp;
            // No collection or instance stands behind the component; its placement comes from the
            // position and rotation given here.
            cp.m_Collection = 0;
            cp.m_Instance = 0;
            cp.m_Position = Vectormath::Aos::Point3(0.0f);
            cp.m_Rotation = Vectormath::Aos::Quat::identity();
            cp.m_Resource = &m_Resource;
            cp.m_World = m_World;
            cp.m_Context = m_Render;
            cp.m_UserData = &m_UserData;
            cp.m_ComponentIndex = 0;
            return wyGameSystem::CompTileGridCreate(cp) == wyGameObject::CREATE_RESULT_OK;
        }

        // Meaningful only after New has returned true; before that the result is null.
        wyGameSystem::TileGridComponent* Component() { return (wyGameSystem::TileGridComponent*)m_UserData; }

        // One frame: the grid's render-list entry, the list drawn.
        void Frame()
        {
            wyRender::RenderListBegin(m_Render);
            const uint8 dispatch = wyRender::RenderListMakeDispatch(m_Render, wyGameSystem::TileGridRenderListDispatch, m_World);
            wyRender::RenderListEntry* entry = wyRender::RenderListAlloc(m_Render, 1);
            entry->m_WorldPosition = Vectormath::Aos::Point3(0.0f);
            entry->m_Order = 0;
            // The dispatch gets the world from its registration above and this component from the
            // entry.
            entry->m_UserData = (uintptr_t)Component();
            entry->m_BatchKey = 0;
            entry->m_TagMask = wyRender::GetMaterialTagMask(m_Resource.m_Material);
            entry->m_MajorOrder = wyRender::MAJOR_ORDER_DEPTH;
            entry->m_Dispatch = dispatch;
            // The end of the range is exclusive, so this submits the single entry. It must be
            // filled in by now and submitted before RenderListEnd.
            wyRender::RenderListSubmit(m_Render, entry, entry + 1);
            wyRender::RenderListEnd(m_Render);
            wyRender::DrawRenderList(m_Render, 0, 0);
            // Drops this frame's render objects so that they don't pile up over the iterations.
            wyRender::ClearRenderObjects(m_Render);
        }

        // Takes things down in the reverse of their dependencies: component before world, material
        // before its programs and the render context, graphics context last. The guards let it run
        // after a partial New.
        void Delete()
        {
            wyGameObject::ComponentDestroyParams dp;
            memset(&dp, 0, sizeof(dp));
            dp.m_World = m_World;
            dp.m_UserData = &m_UserData;
            if (m_UserData)
                wyGameSystem::CompTileGridDestroy(dp);
            if (m_World)
            {
                wyGameObject::ComponentDeleteWorldParams dw;
                dw.m_Context = m_Render;
                dw.m_World = m_World;
                wyGameSystem::CompTileGridDeleteWorld(dw);
            }
            if (m_Resource.m_Material)
                wyRender::DeleteMaterial(m_Render, m_Resource.m_Material);
            if (m_Render)
                wyRender::DeleteRenderContext(m_Render, 0);
            if (m_VertexProgram)
                wyGraphics::DeleteVertexProgram(m_VertexProgram);
            if (m_FragmentProgram)
                wyGraphics::DeleteFragmentProgram(m_FragmentProgram);
            if (m_Graphics)
                wyGraphics::DeleteContext(m_Graphics);
            glfwTerminate();
            wyGraphics::SetDevice(0);
        }
    };
}

static void BM_TileGridRebuildAllRegions(benchmark::State& state)
{
    Grid grid;
    if (!grid.New())
    {
        state.SkipWithError("set-up failed");
        grid.Delete();
        return;
    }
    wyGameSystem::TileGridComponent* c = grid.Component();
    // An untimed frame first, so that first-use costs stay out of the loop.
    grid.Frame();
    for (auto _ : state)
    {
        // Marks the regions directly, without touching a cell, which forces a full rebuild in the
        // next Frame. The marking is timed too, but it is 64 writes beside 65,536 tiles.
        for (uint32 i = 0; i < (uint32)c->m_RegionsX * c->m_RegionsY; ++i)
            c->m_Regions[i].m_Dirty = 1;
        grid.Frame();
    }
    // Items are tiles, so each iteration counts 65,536.
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
    // Read before Delete, which destroys the world holding the counter.
    state.counters["regions_rebuilt"] = (double)grid.m_World->m_RegionRebuilds;
    grid.Delete();
}
BENCHMARK(BM_TileGridRebuildAllRegions)->Unit(benchmark::kMillisecond);

static void BM_TileGridFrameOneChangedCell(benchmark::State& state)
{
    Grid grid;
    if (!grid.New())
    {
        state.SkipWithError("set-up failed");
        grid.Delete();
        return;
    }
    wyGameSystem::TileGridComponent* c = grid.Component();
    // Builds the regions before timing starts; otherwise the first iteration would include the
    // whole grid's rebuild.
    grid.Frame();
    uint32 n = 0;
    for (auto _ : state)
    {
        // A different cell (and region) each frame, as a game would.
        const uint32 x = (n * 37) % SIDE, y = (n * 101) % SIDE;
        // The cells run (0, 0), (37, 101), (74, 202), (111, 47), the last because 303 wraps to 47.
        // Both steps are longer than a region's 32 cells, so consecutive frames touch different
        // regions. The cell sequence repeats after 256 frames.
        wyGameSystem::SetTileGridCell(c, 0, x, y, (uint16)(n % 4), 0);
        ++n;
        grid.Frame();
    }
    grid.Delete();
}
BENCHMARK(BM_TileGridFrameOneChangedCell)->Unit(benchmark::kMicrosecond);
