/*
 * Draws grids of tiles in layers on game objects. Each component keeps a frame number and flip
 * bits per cell, and its columns and rows are split into regions that each own a vertex buffer and
 * a render object. Changing a cell only marks its region dirty; the vertices are rebuilt later,
 * when the render list dispatches the component, so several changes before a draw cost one
 * rebuild. The render pass computes world matrices and submits one entry per visible component,
 * and the dispatch then refreshes and adds the regions. Tile changes that arrive by message are
 * also posted on to the game object as hull changes.
 */
#include "gamesys/components/comp_tile_grid.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vectormath/transform.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include <gameobject/gameobject.wbx.h>

#include "gamesys/components/comp_private.h"
#include "gamesys/components/comp_sprite.h"
#include "gamesys/physics.wbx.h"

using namespace Vectormath::Aos;

namespace wyGameSystem
{
    using wyGameSystemWBX::TileGrid;

    // The vertices are handed to the graphics buffer as raw bytes and read through the declaration
    // made in CompTileGridNewWorld, three position floats and two texture floats. That is 5 * 4 =
    // 20 bytes, so padding or a new member would shift each vertex after the first.
    static_assert(sizeof(TileGridVertex) == 20, "a tile vertex is 5 floats");
    static_assert(sizeof(wyPhysicsWBX::SetGridShapeHull) == 24, "set_grid_shape_hull is 24 bytes");

    // Six corners of a cell, two triangles; 0/1 pick the low/high edge.
    static const uint8 CELL_CORNERS[6][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 1}, {1, 0}, {0, 0}};

    // The user data is the component pointer itself, not an index into the world's array. It
    // therefore stays valid when CompTileGridDestroy moves another component to a different place
    // in that array.
    static TileGridComponent* GetComponent(uintptr_t* user_data) { return (TileGridComponent*)*user_data; }

    // Cells of all layers share one allocation, with a flag word per cell in a second one of the
    // same length. For example, 2 layers of 10 columns and 4 rows give 80 cells.
    static uint32 CellCount(const TileGridComponent* c)
    {
        return c->m_Layers.Size() * c->m_Resource->m_ColumnCount * c->m_Resource->m_RowCount;
    }

    // Stands in for a null string in log lines, since passing null for %s is undefined.
    static const char* Text(const char* text) { return text ? text : "(null)"; }

    // Read from the texture set on each call rather than cached, so the result follows a reload of
    // that set. The integer division ignores an incomplete frame at the end.
    uint32 TileGridFrameCount(const TileGridResource* resource)
    {
        return resource->m_TextureSet->m_TextureSet->m_TexCoords.m_ArrayCount / TEX_COORDS_FRAME_SIZE;
    }

    // Takes 64 bits so that negative and very large numbers are refused instead of wrapping when
    // the tile is cut to 16 bits. The number is a zero-based frame: with 10 frames, 0 to 9 pass
    // and 10 does not. The empty marker itself is refused too, as a stored tile with that value
    // would read as an empty cell.
    bool IsTileStorable(const TileGridComponent* c, int64 tile)
    {
        return tile >= 0 && tile < (int64)TILE_GRID_EMPTY_CELL && tile < (int64)TileGridFrameCount(c->m_Resource);
    }

    // Returns the layer's index, which also selects its cells and its entry in the file's layer
    // list, or -1 when no layer has the id. When two layers share an id, the first one is found.
    int32 FindTileGridLayer(const TileGridComponent* c, uint64 id)
    {
        for (uint32 i = 0; i < c->m_Layers.Size(); ++i)
            if (c->m_Layers[i].m_Id == id)
                return (int32)i;
        return -1;
    }

    // Only sets flags; the vertices are rebuilt when RenderBatch next reaches the component.
    static void MarkAllDirty(TileGridComponent* c)
    {
        const uint32 count = (uint32)c->m_RegionsX * c->m_RegionsY;
        for (uint32 i = 0; i < count; ++i)
            c->m_Regions[i].m_Dirty = 1;
    }

    // Layers and cells from the file: every cell empty and unflipped, then
    // the file's tiles. A tile naming no frame leaves its cell empty, with
    // one line for the file.
    static void BuildLayersAndCells(TileGridComponent* c)
    {
        const TileGridResource* resource = c->m_Resource;
        const TileGrid* grid = resource->m_TileGrid;
        const uint32 layer_count = grid->m_Layers.m_ArrayCount;
        c->m_Layers.SetCapacity(layer_count);
        // On a reload the array still holds the old layers; without emptying it, the pushes below
        // would append to them.
        c->m_Layers.SetSize(0);
        for (uint32 i = 0; i < layer_count; ++i)
        {
            TileGridLayer layer;
            // Layers are pushed in file order, so index i means the same layer here and in the
            // file. UpdateRegion relies on this when it reads a layer's z from the file.
            layer.m_Id = wyHashString64(grid->m_Layers[i].m_Id);
            layer.m_Visible = grid->m_Layers[i].m_IsVisible != 0;
            c->m_Layers.Push(layer);
        }
        const uint32 columns = resource->m_ColumnCount, rows = resource->m_RowCount;
        const uint32 cells = CellCount(c);
        // Also runs on reload, where the old arrays must go. CompTileGridCreate sets both pointers
        // to null first, which makes these calls harmless the first time.
        free(c->m_Cells);
        free(c->m_CellFlags);
        // At least one element is requested because malloc(0) may return null, which the assert
        // below would take for a failed allocation.
        c->m_Cells = (uint16*)malloc(sizeof(uint16) * (cells > 0 ? cells : 1));
        c->m_CellFlags = (uint16*)calloc(cells > 0 ? cells : 1, sizeof(uint16));
        WY_ASSERT(c->m_Cells && c->m_CellFlags);
        for (uint32 i = 0; i < cells; ++i)
            c->m_Cells[i] = TILE_GRID_EMPTY_CELL;
        uint32 refused = 0;
        uint32 first_refused = 0;
        for (uint32 l = 0; l < layer_count; ++l)
        {
            const wyGameSystemWBX::TileLayer& layer = grid->m_Layers[l];
            for (uint32 k = 0; k < layer.m_Cell.m_ArrayCount; ++k)
            {
                const wyGameSystemWBX::TileCell& cell = layer.m_Cell[k];
                if (!IsTileStorable(c, cell.m_Tile))
                {
                    // Remembers the first refused tile and counts the rest, so a file with many
                    // bad cells gives a single log line.
                    if (refused++ == 0)
                        first_refused = cell.m_Tile;
                    continue;
                }
                // The resource's bounds hold every cell of the file.
                const int32 x = (int32)((int64)cell.m_X - resource->m_MinCellX);
                // File coordinates may be negative, while storage starts at zero. With a lowest
                // row of -2, file row 1 is stored in row 3. When the file names a cell twice, the
                // later tile wins.
                const int32 y = (int32)((int64)cell.m_Y - resource->m_MinCellY);
                c->m_Cells[CalculateCellIndex(l, x, y, columns, rows)] = (uint16)cell.m_Tile;
            }
        }
        if (refused > 0)
            wyLogError("The tile grid over %s has %u cells whose tile names no frame of its %u (the first: tile %u); "
                       "those cells are left empty.",
                       Text(grid->m_TileSet), refused, TileGridFrameCount(resource), first_refused);
        // Notes which texture coordinates these cells were checked against. RenderBatch compares
        // the address to notice a reloaded texture set.
        c->m_TexCoordsSeen = resource->m_TextureSet->m_TextureSet->m_TexCoords.m_Data;
    }

    static void SetBlendFactors(wyRender::RenderObject* ro, uint32 blend_mode)
    {
        // Content from a newer tool draws as alpha rather than stop.
        if (!SetBlendModeFactors(blend_mode, &ro->m_SourceBlendFactor, &ro->m_DestinationBlendFactor))
            SetBlendModeFactors(TileGrid::BLEND_MODE_ALPHA, &ro->m_SourceBlendFactor, &ro->m_DestinationBlendFactor);
        ro->m_SetBlendFactors = 1;
    }

    wyGameObject::CreateResult CompTileGridNewWorld(const wyGameObject::ComponentNewWorldParams& params)
    {
        wyRender::RenderContext* rc = (wyRender::RenderContext*)params.m_Context;
        WY_ASSERT(rc);
        TileGridWorld* world = new TileGridWorld();
        world->m_RenderContext = rc;
        world->m_RegionRebuilds = 0;
        wyGraphics::VertexElement elements[] = {
            {"position", 0, 3, wyGraphics::TYPE_FLOAT, false},
            {"texcoord0", 1, 2, wyGraphics::TYPE_FLOAT, false},
        };
        // One declaration serves all regions of the world, and their render objects point to it,
        // so it has to outlive the components. The element order and sizes must match
        // TileGridVertex.
        world->m_VertexDeclaration = wyGraphics::NewVertexDeclaration(wyRender::GetGraphicsContext(rc), elements, 2);
        *params.m_World = world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Frees only the declaration and the world itself. Components and their buffers are freed by
    // CompTileGridDestroy, which also needs the world, so it has to run first.
    wyGameObject::CreateResult CompTileGridDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params)
    {
        TileGridWorld* world = (TileGridWorld*)params.m_World;
        wyGraphics::DeleteVertexDeclaration(world->m_VertexDeclaration);
        delete world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompTileGridCreate(const wyGameObject::ComponentCreateParams& params)
    {
        TileGridWorld* world = (TileGridWorld*)params.m_World;
        TileGridResource* resource = (TileGridResource*)params.m_Resource;
        TileGridComponent* c = new TileGridComponent();
        c->m_Position = params.m_Position;
        c->m_Rotation = params.m_Rotation;
        c->m_World = Matrix4::identity();
        c->m_Instance = params.m_Instance;
        c->m_Resource = resource;
        // Must be null before BuildLayersAndCells, which frees both arrays before it allocates new
        // ones.
        c->m_Cells = 0;
        c->m_CellFlags = 0;
        c->m_ComponentIndex = params.m_ComponentIndex;
        c->m_Enabled = 1;
        c->m_AddedToUpdate = 1;
        BuildLayersAndCells(c);
        // The resource keeps both sides within 65535 regions.
        c->m_RegionsX = (uint16)((resource->m_ColumnCount + TILE_GRID_REGION_SIZE - 1) / TILE_GRID_REGION_SIZE);
        // Rounds up so that a partly filled region at the edge still counts. If the region size
        // were 32, 33 rows would give (33 + 31) / 32 = 2 regions, and 0 rows would give none.
        c->m_RegionsY = (uint16)((resource->m_RowCount + TILE_GRID_REGION_SIZE - 1) / TILE_GRID_REGION_SIZE);
        const uint32 region_count = (uint32)c->m_RegionsX * c->m_RegionsY;
        // Sized once and kept for the component's life: the renderer is handed pointers to the
        // render objects inside these regions, so the array must not move while a draw is pending.
        c->m_Regions = new TileGridRegion[region_count > 0 ? region_count : 1];
        const uint32 blend_mode = (uint32)resource->m_TileGrid->m_BlendMode;
        // Logged here, outside the loop, so an unknown mode gives one line per component;
        // SetBlendFactors then falls back to alpha silently for each region.
        if (blend_mode > TileGrid::BLEND_MODE_MULT)
            wyLogError("Unknown blend mode: %d\n", (int)blend_mode);
        for (uint32 i = 0; i < region_count; ++i)
        {
            TileGridRegion* region = &c->m_Regions[i];
            wyRender::RenderObject* ro = &region->m_RenderObject;
            ro->Init();
            ro->m_VertexDeclaration = world->m_VertexDeclaration;
            ro->m_VertexBuffer = 0;
            ro->m_PrimitiveType = wyGraphics::PRIMITIVE_TRIANGLES;
            ro->m_Material = resource->m_Material;
            SetBlendFactors(ro, blend_mode);
            region->m_VertexData = 0;
            region->m_VertexCapacity = 0;
            // New regions start dirty and without a vertex buffer. Both the vertices and the
            // buffer are made on the first dispatch.
            region->m_Dirty = 1;
        }
        // Push needs free capacity, so the array grows by 16 places at a time.
        if (world->m_Components.Full())
            world->m_Components.OffsetCapacity(16);
        world->m_Components.Push(c);
        *params.m_UserData = (uintptr_t)c;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompTileGridDestroy(const wyGameObject::ComponentDestroyParams& params)
    {
        TileGridWorld* world = (TileGridWorld*)params.m_World;
        TileGridComponent* c = GetComponent(params.m_UserData);
        // The component does not know its place in the world's array, so it is searched for; the
        // cost grows with the number of tile grids in the world.
        uint32 index = 0;
        while (index < world->m_Components.Size() && world->m_Components[index] != c)
            ++index;
        WY_ASSERT(index < world->m_Components.Size());
        const uint32 region_count = (uint32)c->m_RegionsX * c->m_RegionsY;
        for (uint32 i = 0; i < region_count; ++i)
        {
            TileGridRegion* region = &c->m_Regions[i];
            // A region that was never dispatched has no vertex buffer yet.
            if (region->m_RenderObject.m_VertexBuffer)
                wyGraphics::DeleteVertexBuffer(region->m_RenderObject.m_VertexBuffer);
            free(region->m_VertexData);
        }
        delete[] c->m_Regions;
        free(c->m_Cells);
        free(c->m_CellFlags);
        delete c;
        // Moves the last component into the gap, so the order of the array, and with it the batch
        // keys given out in CompTileGridRender, can change after a removal.
        world->m_Components.EraseSwap(index);
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompTileGridAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params)
    {
        GetComponent(params.m_UserData)->m_AddedToUpdate = 1;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // There is nothing to step per frame: cells change through messages or SetTileGridCell, and
    // vertices are rebuilt during the render dispatch.
    wyGameObject::UpdateResult CompTileGridUpdate(const wyGameObject::ComponentsUpdateParams&)
    {
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // Rebuilds the vertices of region (rx, ry) of c from its cells.
    static void UpdateRegion(TileGridWorld* world, TileGridComponent* c, uint32 rx, uint32 ry)
    {
        TileGridRegion* region = &c->m_Regions[rx + ry * c->m_RegionsX];
        if (!region->m_Dirty)
            return;
        // Cleared before the rebuild, which always runs to the end from here. The counter below
        // therefore counts real rebuilds, not visits to regions that were up to date.
        region->m_Dirty = 0;
        ++world->m_RegionRebuilds;
        const TileGridResource* resource = c->m_Resource;
        const uint32 columns = resource->m_ColumnCount, rows = resource->m_RowCount;
        const uint32 x_begin = rx * TILE_GRID_REGION_SIZE, y_begin = ry * TILE_GRID_REGION_SIZE;
        // The last region in a row may be cut short. If the region size were 32 and the grid had
        // 40 columns, region 1 would cover columns 32 to 39.
        const uint32 x_end = x_begin + TILE_GRID_REGION_SIZE < columns ? x_begin + TILE_GRID_REGION_SIZE : columns;
        const uint32 y_end = y_begin + TILE_GRID_REGION_SIZE < rows ? y_begin + TILE_GRID_REGION_SIZE : rows;
        // A texture set reloaded with fewer frames may leave cells past its
        // frames: they draw as empty.
        const uint32 frames = TileGridFrameCount(resource);
        const uint32 layer_count = c->m_Layers.Size();
        // The first pass only counts the tiles to draw, which fixes the buffer size. The second
        // pass writes them, so both must skip the same layers and cells; a test changed in only
        // one of them would overrun the buffer or leave unwritten vertices in it.
        uint32 tiles = 0;
        for (uint32 l = 0; l < layer_count; ++l)
        {
            if (!c->m_Layers[l].m_Visible)
                continue;
            for (uint32 y = y_begin; y < y_end; ++y)
            {
                // Steps along x with plain indexing, which relies on the cells of one row lying
                // next to each other.
                const uint16* cell = &c->m_Cells[CalculateCellIndex(l, 0, (int32)y, columns, rows)];
                for (uint32 x = x_begin; x < x_end; ++x)
                    tiles += cell[x] < frames;
            }
        }
        // For example, 10 tiles need 10 * 6 * 20 = 1200 bytes.
        const uint32 bytes = tiles * 6 * (uint32)sizeof(TileGridVertex);
        // The capacity is in bytes and does not shrink. The old contents need not be copied
        // because all the vertices are written again below, and the headroom lets a few added
        // tiles fit without another allocation.
        if (region->m_VertexCapacity < bytes)
        {
            free(region->m_VertexData);
            region->m_VertexCapacity = bytes + TILE_GRID_VERTEX_HEADROOM;
            region->m_VertexData = (TileGridVertex*)malloc(region->m_VertexCapacity);
            WY_ASSERT(region->m_VertexData);
        }
        const TextureSetResource* texture_set = resource->m_TextureSet;
        const float tw = (float)texture_set->m_TextureSet->m_TileWidth;
        const float th = (float)texture_set->m_TextureSet->m_TileHeight;
        const TileGrid* grid = resource->m_TileGrid;
        TileGridVertex* v = region->m_VertexData;
        for (uint32 l = 0; l < layer_count; ++l)
        {
            if (!c->m_Layers[l].m_Visible)
                continue;
            const float z = grid->m_Layers[l].m_Z;
            for (uint32 y = y_begin; y < y_end; ++y)
            {
                const uint32 row = CalculateCellIndex(l, 0, (int32)y, columns, rows);
                // Widened to 64 bits before adding, since the lowest cell may be negative and an
                // unsigned sum would wrap. Stored row 0 with a lowest row of -2 gives cy = -2; at
                // a tile height of 16 the cell spans y from -32 to -16.
                const float cy = (float)((int64)y + resource->m_MinCellY);
                for (uint32 x = x_begin; x < x_end; ++x)
                {
                    const uint16 tile = c->m_Cells[row + x];
                    if (tile >= frames)
                        continue;
                    const float cx = (float)((int64)x + resource->m_MinCellX);
                    // Positions stay in the grid's own space, and the render object's world
                    // transform places them, so moving the game object does not need a rebuild.
                    const float xs[2] = {cx * tw, (cx + 1.0f) * tw};
                    const float ys[2] = {cy * th, (cy + 1.0f) * th};
                    const float* uv = GetFrameTexCoords(texture_set, tile);
                    // The low two flag bits choose one of the four corner orders: 0 unflipped, 1
                    // horizontal, 2 vertical, 3 both. Only the texture corners are reordered, the
                    // quad's positions stay the same. The mask keeps the index inside the table.
                    const uint8* order = SPRITE_TEX_COORD_ORDER[c->m_CellFlags[row + x] & 3];
                    for (uint32 i = 0; i < 6; ++i)
                    {
                        v[i].x = xs[CELL_CORNERS[i][0]];
                        v[i].y = ys[CELL_CORNERS[i][1]];
                        v[i].z = z;
                        v[i].u = uv[order[i] * 2];
                        v[i].v = uv[order[i] * 2 + 1];
                    }
                    // Advances only for a drawn tile, so the vertices are packed without gaps and
                    // the count below is simply tiles * 6.
                    v += 6;
                }
            }
        }
        wyRender::RenderObject* ro = &region->m_RenderObject;
        // Created on the first rebuild and reused afterwards; later rebuilds replace only its
        // contents.
        if (!ro->m_VertexBuffer)
            ro->m_VertexBuffer = wyGraphics::NewVertexBuffer(wyRender::GetGraphicsContext(world->m_RenderContext), 0,
                                                             0, wyGraphics::BUFFER_USAGE_STREAM_DRAW);
        wyGraphics::SetVertexBufferData(ro->m_VertexBuffer, bytes, region->m_VertexData,
                                        wyGraphics::BUFFER_USAGE_STREAM_DRAW);
        ro->m_VertexStart = 0;
        ro->m_VertexCount = tiles * 6;
    }

    // Does the work put off until drawing: for each dispatched component it rebuilds the dirty
    // regions and adds those that have vertices. The range holds indices into the entry buffer,
    // and each entry's user data is the component pointer stored by CompTileGridRender.
    static void RenderBatch(TileGridWorld* world, const wyRender::RenderListDispatchParams& params)
    {
        WY_PROFILE("TileGrid", "RenderBatch");
        for (const uint32* i = params.m_Begin; i != params.m_End; ++i)
        {
            TileGridComponent* c = (TileGridComponent*)params.m_Buf[*i].m_UserData;
            const TextureSetResource* texture_set = c->m_Resource->m_TextureSet;
            // A reloaded texture set brings new frames: every region draws anew.
            if (c->m_TexCoordsSeen != texture_set->m_TextureSet->m_TexCoords.m_Data)
            {
                c->m_TexCoordsSeen = texture_set->m_TextureSet->m_TexCoords.m_Data;
                MarkAllDirty(c);
            }
            for (uint32 rx = 0; rx < c->m_RegionsX; ++rx)
                for (uint32 ry = 0; ry < c->m_RegionsY; ++ry)
                {
                    UpdateRegion(world, c, rx, ry);
                    wyRender::RenderObject* ro = &c->m_Regions[rx + ry * c->m_RegionsX].m_RenderObject;
                    // A region whose cells are all empty or on hidden layers has nothing to draw.
                    // It was still marked clean, so it costs only this test until a cell in it
                    // changes.
                    if (ro->m_VertexCount == 0)
                        continue;
                    // Transform and texture are set on each draw, not only on a rebuild, because
                    // the object may move and the texture may be replaced while the vertices stay
                    // the same.
                    ro->m_WorldTransform = c->m_World;
                    ro->m_Textures[0] = texture_set->m_Texture;
                    wyRender::AddToRender(params.m_Context, ro);
                }
        }
    }

    // Reacts only to the batch operation; other operations need no work because no state is
    // carried from one batch to the next.
    void TileGridRenderListDispatch(const wyRender::RenderListDispatchParams& params)
    {
        if (params.m_Operation == wyRender::RENDER_LIST_OPERATION_BATCH)
            RenderBatch((TileGridWorld*)params.m_UserData, params);
    }

    wyGameObject::UpdateResult CompTileGridRender(const wyGameObject::ComponentsRenderParams& params)
    {
        TileGridWorld* world = (TileGridWorld*)params.m_World;
        const uint32 count = world->m_Components.Size();
        if (count == 0)
            return wyGameObject::UPDATE_RESULT_OK;
        wyRender::RenderContext* rc = world->m_RenderContext;
        const uint8 dispatch = wyRender::RenderListMakeDispatch(rc, TileGridRenderListDispatch, world);
        // Without a dispatch the entries could not be drawn, so this frame's tile grids are
        // skipped without reporting an error.
        if (dispatch == wyRender::INVALID_DISPATCH)
            return wyGameObject::UPDATE_RESULT_OK;
        // Allocates for the worst case. Disabled components are skipped, so only the entries up to
        // the write pointer are filled and submitted.
        wyRender::RenderListEntry* entries = wyRender::RenderListAlloc(rc, count);
        wyRender::RenderListEntry* write = entries;
        for (uint32 i = 0; i < count; ++i)
        {
            TileGridComponent* c = world->m_Components[i];
            if (!c->m_Enabled || !c->m_AddedToUpdate)
                continue;
            const Matrix4 local(c->m_Rotation, Vector3(c->m_Position));
            const Matrix4& go = wyGameObject::GetWorldMatrix(c->m_Instance);
            // When the object does not scale along z, the second form leaves the component's z
            // offset unscaled. The matrix is kept in the component because RenderBatch reads it
            // later, in the dispatch.
            c->m_World = wyGameObject::ScaleAlongZ(c->m_Instance) ? go * local : wyTransform::MulNoScaleZ(go, local);
            write->m_WorldPosition = Point3(c->m_World.getTranslation());
            write->m_Order = 0;
            write->m_UserData = (uintptr_t)c;
            write->m_BatchKey = i;
            write->m_TagMask = wyRender::GetMaterialTagMask(c->m_Resource->m_Material);
            write->m_MajorOrder = wyRender::MAJOR_ORDER_DEPTH;
            write->m_Dispatch = dispatch;
            ++write;
        }
        wyRender::RenderListSubmit(rc, entries, write);
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // Takes zero-based storage coordinates and a tile that is already checked: the position is
    // only asserted, and the tile is stored as given. The hull message is not sent from here;
    // SetTile does that as a second step.
    void SetTileGridCell(TileGridComponent* c, uint32 layer, uint32 x, uint32 y, uint16 tile, uint16 flags)
    {
        const uint32 columns = c->m_Resource->m_ColumnCount, rows = c->m_Resource->m_RowCount;
        WY_ASSERT(layer < c->m_Layers.Size() && x < columns && y < rows);
        const uint32 index = CalculateCellIndex(layer, (int32)x, (int32)y, columns, rows);
        c->m_Cells[index] = tile;
        c->m_CellFlags[index] = flags;
        // Finds the region by dividing the cell position. If the region size were 32 with 3
        // regions across, cell (40, 70) would mark region 1 + 2 * 3 = 7.
        c->m_Regions[x / TILE_GRID_REGION_SIZE + (y / TILE_GRID_REGION_SIZE) * c->m_RegionsX].m_Dirty = 1;
    }

    // Tells the game object's components that the hull of one cell changed. The shape is the layer
    // index, and row and column are zero-based storage coordinates, not file coordinates. Returns
    // false, after logging, when the message cannot be posted.
    bool PostGridShapeHull(TileGridComponent* c, const wyMessage::URL* sender, uint32 layer, uint32 x, uint32 y,
                           uint32 hull, uint16 flags)
    {
        wyPhysicsWBX::SetGridShapeHull m;
        memset(&m, 0, sizeof(m));
        m.m_Shape = layer;
        m.m_Row = y;
        m.m_Column = x;
        m.m_Hull = hull;
        // Splits the flag word into the two flips, bit 0 horizontal and bit 1 vertical, the same
        // bits UpdateRegion uses to pick the corner order.
        m.m_FlipHorizontal = flags & 1;
        m.m_FlipVertical = (flags >> 1) & 1;
        wyMessage::URL receiver = {};
        receiver.m_Socket = wyGameObject::GetMessageSocket(wyGameObject::GetCollection(c->m_Instance));
        receiver.m_Path = wyGameObject::GetIdentifier(c->m_Instance);
        // With no fragment the message is addressed to the game object rather than to one of its
        // components.
        receiver.m_Fragment = 0;
        const wyWBX::Descriptor* d = wyPhysicsWBX::SetGridShapeHull::m_WBXDescriptor;
        const wyMessage::Result r =
            wyMessage::Post(sender, &receiver, d->m_NameHash, 0, (uintptr)d, &m, sizeof(m), 0);
        if (r != wyMessage::RESULT_OK)
        {
            wyLogError("Could not send %s to components, result: %d.", d->m_Name, (int)r);
            return false;
        }
        return true;
    }

    // The payload of a message of schema T, or null when the message is not
    // one (another id, no descriptor, or too few bytes).
    template <typename T>
    static const T* Payload(const wyMessage::Message* message)
    {
        // A larger payload is accepted; only one too short to hold T is refused.
        if (message->m_Id != T::m_WBXDescriptor->m_NameHash || message->m_Descriptor == 0 ||
            message->m_DataSize < sizeof(T))
            return 0;
        return (const T*)message->m_Data;
    }

    // Handles a tile change given as a world position plus a cell offset. The layer, the tile, the
    // transform and the cell range are checked in turn, and a failed check logs and returns before
    // anything is stored. After that the cell is written and the hull message posted.
    static wyGameObject::UpdateResult SetTile(TileGridComponent* c, const wyMessage::Message* message,
                                              const wyGameSystemWBX::SetTile* m)
    {
        const int32 layer = FindTileGridLayer(c, m->m_LayerId);
        if (layer < 0)
        {
            LogMessageError(message, "Could not find layer %s when handling message %s.",
                            Text(wyHashReverse64(m->m_LayerId, 0)), "set_tile");
            return wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        // Tile 0 empties the cell; any other must name a frame.
        const int64 stored = (int64)m->m_Tile - 1;
        // Message tiles are one-based. With 10 frames, tile 1 stores frame 0, tile 10 stores frame
        // 9, and tile 11 is refused.
        if (m->m_Tile != 0 && !IsTileStorable(c, stored))
        {
            wyLogError("Could not set the tile since tile %u names no frame of the tile source (%u frames).",
                       m->m_Tile, TileGridFrameCount(c->m_Resource));
            return wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        const Vector3 scale = wyGameObject::GetWorldScale(c->m_Instance);
        // The position is divided by this scale below. Zero has to be ruled out, and the finite
        // test is needed as well because NaN passes a comparison with zero.
        if (!(scale.getX() != 0.0f && scale.getY() != 0.0f && scale.getZ() != 0.0f) || !isfinite(scale.getX()) ||
            !isfinite(scale.getY()) || !isfinite(scale.getZ()))
        {
            wyLogError("Could not set the tile since the game object's transform can not be inverted.");
            return wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        const wyTransform::Transform t = wyGameObject::GetWorldTransform(c->m_Instance);
        const Point3 p(m->m_Position.m_X, m->m_Position.m_Y, m->m_Position.m_Z);
        // Undoes the world transform in reverse order: translation, then rotation by the
        // conjugate, then scale. Without rotation, a world x of 100 with the object at 20 and a
        // scale of 2 gives a local x of 40.
        Vector3 local = rotate(conj(t.m_Rotation), p - Point3(t.m_Translation));
        const float sz = wyGameObject::ScaleAlongZ(c->m_Instance) ? scale.getZ() : 1.0f;
        local = Vector3(local.getX() / scale.getX(), local.getY() / scale.getY(), local.getZ() / sz);
        const TileGridResource* resource = c->m_Resource;
        const uint32 tw = resource->m_TextureSet->m_TextureSet->m_TileWidth;
        const uint32 th = resource->m_TextureSet->m_TextureSet->m_TileHeight;
        // In doubles, checked before it becomes an integer: a far, infinite or
        // NaN position, or a texture set without a tile size, is out of range.
        double x = -1.0, y = -1.0;
        if (tw > 0 && th > 0)
        {
            // Rounds down rather than toward zero, so that positions just left of the origin fall
            // in column -1. The offset is read as signed, so 4294967295 means -1. For example,
            // local x 40 at tile width 16 is column 2; an offset of 1 and a lowest column of -2
            // make it stored column 5.
            x = floor((double)local.getX() / tw) + (double)(int32)m->m_Dx - (double)resource->m_MinCellX;
            y = floor((double)local.getY() / th) + (double)(int32)m->m_Dy - (double)resource->m_MinCellY;
        }
        // Written as a negated range test because comparisons with NaN are false, so NaN ends up
        // in the error branch.
        if (!(x >= 0.0 && x < (double)resource->m_ColumnCount && y >= 0.0 && y < (double)resource->m_RowCount))
        {
            wyLogError("Could not set the tile since the supplied tile was out of range.");
            return wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        }
        const uint32 cx = (uint32)x, cy = (uint32)y;
        const uint32 index = CalculateCellIndex((uint32)layer, (int32)cx, (int32)cy, resource->m_ColumnCount,
                                                resource->m_RowCount);
        // The cell keeps its flip flags when its tile changes or is emptied, and the same flags go
        // into the hull message.
        const uint16 flags = c->m_CellFlags[index];
        SetTileGridCell(c, (uint32)layer, cx, cy, (uint16)(m->m_Tile == 0 ? TILE_GRID_EMPTY_CELL : stored), flags);
        wyMessage::URL sender = {};
        sender.m_Socket = wyGameObject::GetMessageSocket(wyGameObject::GetCollection(c->m_Instance));
        sender.m_Path = wyGameObject::GetIdentifier(c->m_Instance);
        wyGameObject::GetComponentId(c->m_Instance, c->m_ComponentIndex, &sender.m_Fragment);
        // The hull is the zero-based tile. For tile 0, the emptied cell, the subtraction wraps to
        // 4294967295.
        if (!PostGridShapeHull(c, &sender, (uint32)layer, cx, cy, (uint32)(m->m_Tile - 1), flags))
            return wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR;
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // The override of name_hash held by a region's render object, or null.
    static wyRender::Constant* RegionConstant(TileGridRegion* region, uint64 name_hash)
    {
        wyRender::RenderObject* ro = &region->m_RenderObject;
        // Looks at all the slots instead of stopping at the first unused one. A slot with location
        // -1 is unused, and its name hash must not count as a match.
        for (uint32 i = 0; i < wyRender::MAX_CONSTANT_COUNT; ++i)
            if (ro->m_Constants[i].m_Location != -1 && ro->m_Constants[i].m_NameHash == name_hash)
                return &ro->m_Constants[i];
        return 0;
    }

    // Setting a constant by property or message applies it to each region, so the first region
    // that holds it can answer for the grid. With no override in any region it returns false.
    static bool GetConstantCallback(void* user_data, uint64 name_hash, wyRender::Constant** out_constant)
    {
        TileGridComponent* c = (TileGridComponent*)user_data;
        const uint32 count = (uint32)c->m_RegionsX * c->m_RegionsY;
        for (uint32 i = 0; i < count; ++i)
            if (wyRender::Constant* constant = RegionConstant(&c->m_Regions[i], name_hash))
            {
                *out_constant = constant;
                return true;
            }
        return false;
    }

    // Writes the override to each region, since each one is drawn with its own render object. A
    // null element index replaces the whole vector; otherwise one component of the current value
    // changes and the other three are kept.
    static void SetConstantCallback(void* user_data, uint64 name_hash, uint32* element_index,
                                    const wyGameObject::PropertyVar& value)
    {
        TileGridComponent* c = (TileGridComponent*)user_data;
        const uint32 count = (uint32)c->m_RegionsX * c->m_RegionsY;
        for (uint32 i = 0; i < count; ++i)
        {
            TileGridRegion* region = &c->m_Regions[i];
            Vector4 v(value.m_V4[0], value.m_V4[1], value.m_V4[2], value.m_V4[3]);
            if (element_index)
            {
                // The element lands on this region's own value.
                const wyRender::Constant* held = RegionConstant(region, name_hash);
                // The starting vector is the region's override if there is one, else the
                // material's value, else zero. If the material holds (1, 1, 1, 1), setting element
                // 3 to 0.5 gives (1, 1, 1, 0.5).
                wyRender::Constant material;
                if (held)
                    v = held->m_Value;
                else if (wyRender::GetMaterialProgramConstant(c->m_Resource->m_Material, name_hash, material))
                    v = material.m_Value;
                else
                    v = Vector4(0.0f);
                v.setElem((int)*element_index, (float)value.m_Number);
            }
            wyRender::EnableRenderObjectConstant(&region->m_RenderObject, name_hash, v);
        }
    }

    wyGameObject::UpdateResult CompTileGridOnMessage(const wyGameObject::ComponentOnMessageParams& params)
    {
        TileGridComponent* c = GetComponent(params.m_UserData);
        const wyMessage::Message* message = params.m_Message;
        // Enable and disable are recognised by id alone and handled before the descriptor test,
        // because their payload is not read.
        if (message->m_Id == wyGameObjectWBX::Enable::m_WBXDescriptor->m_NameHash)
        {
            c->m_Enabled = 1;
            return wyGameObject::UPDATE_RESULT_OK;
        }
        if (message->m_Id == wyGameObjectWBX::Disable::m_WBXDescriptor->m_NameHash)
        {
            c->m_Enabled = 0;
            return wyGameObject::UPDATE_RESULT_OK;
        }
        if (message->m_Descriptor == 0)
            return wyGameObject::UPDATE_RESULT_OK;
        if (const wyGameSystemWBX::SetTile* st = Payload<wyGameSystemWBX::SetTile>(message))
            return SetTile(c, message, st);
        const uint32 count = (uint32)c->m_RegionsX * c->m_RegionsY;
        if (const wyGameSystemWBX::SetConstantTileMap* sc = Payload<wyGameSystemWBX::SetConstantTileMap>(message))
        {
            const Vector4 value(sc->m_Value.m_X, sc->m_Value.m_Y, sc->m_Value.m_Z, sc->m_Value.m_W);
            // Constants live in the render objects, not in the vertices, so no region has to be
            // marked dirty.
            for (uint32 i = 0; i < count; ++i)
                wyRender::EnableRenderObjectConstant(&c->m_Regions[i].m_RenderObject, sc->m_NameHash, value);
        }
        else if (const wyGameSystemWBX::ResetConstantTileMap* rc = Payload<wyGameSystemWBX::ResetConstantTileMap>(message))
        {
            for (uint32 i = 0; i < count; ++i)
                wyRender::DisableRenderObjectConstant(&c->m_Regions[i].m_RenderObject, rc->m_NameHash);
        }
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // Replaces layers and cells with those of the file, so tiles and flips set at run time are
    // lost, while the enabled state and constant overrides remain. The region array is kept, which
    // works only while the grid's column and row counts stay the same.
    void CompTileGridOnReload(const wyGameObject::ComponentOnReloadParams& params)
    {
        TileGridComponent* c = GetComponent(params.m_UserData);
        // The resource keeps its loaded grid (and so its bounds) on reload.
        BuildLayersAndCells(c);
        // Needed here because the rebuild above has already noted the current texture coordinates,
        // so RenderBatch would see no change and keep drawing the old vertices.
        MarkAllDirty(c);
    }

    wyGameObject::PropertyResult CompTileGridGetProperty(const wyGameObject::ComponentGetPropertyParams& params,
                                                         wyGameObject::PropertyDesc& out)
    {
        TileGridComponent* c = GetComponent(params.m_UserData);
        // The properties of a tile grid are its material's constants; the callback supplies the
        // value overridden on this component, if there is one.
        return GetMaterialConstant(c->m_Resource->m_Material, params.m_PropertyId, out, GetConstantCallback, c);
    }

    wyGameObject::PropertyResult CompTileGridSetProperty(const wyGameObject::ComponentSetPropertyParams& params)
    {
        TileGridComponent* c = GetComponent(params.m_UserData);
        return SetMaterialConstant(c->m_Resource->m_Material, params.m_PropertyId, params.m_Value, SetConstantCallback,
                                   c);
    }
}
