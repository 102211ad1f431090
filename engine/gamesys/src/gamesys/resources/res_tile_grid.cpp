/*
 * Loads a tile grid file into an object with its cells, a texture set, a material and, under 2D
 * physics, one collision shape per layer. Preload decodes the file and hints the two resources it
 * needs; create takes over that message or decodes the bytes itself. Acquire then gathers
 * references, cell bounds and shapes in that order, since the bounds give the shapes their size
 * and centre. Parts are stored as soon as they are obtained, so ReleaseParts can undo an attempt
 * that stopped halfway.
 */
#include "gamesys/resources/res_tile_grid.h"

#include <string.h>

#include <gamesys/gamesys.h>
#include <resource/resource_preloader.h>
#include <wbx/wbx_codec.h>
#include <wylib/log.h>

#include "gamesys/resources/res_private.h"

namespace wyGameSystem
{
    using wyGameSystemWBX::TileGrid;

    // Grid shapes go before the texture set: they read its hull set.
    static void ReleaseParts(wyResource::HFactory factory, TileGridResource* resource)
    {
        for (uint32 i = 0; i < resource->m_GridShapes.Size(); ++i)
            wyPhysics::DeleteCollisionShape2D(resource->m_GridShapes[i]);
        // Emptying the list and clearing the pointers leaves nothing that a second call would
        // release again.
        resource->m_GridShapes.SetSize(0);
        if (resource->m_TextureSet)
            wyResource::Release(factory, resource->m_TextureSet);
        resource->m_TextureSet = 0;
        if (resource->m_Material)
            wyResource::Release(factory, resource->m_Material);
        resource->m_Material = 0;
        if (resource->m_TileGrid)
            wyWBX::FreeMessage(resource->m_TileGrid);
        resource->m_TileGrid = 0;
    }

    // Cell bounds over every layer in 64 bits (the extremes of int32 do not
    // wrap); false after one line for a grid larger than the limits.
    static bool ComputeBounds(const TileGrid* grid, const char* name, TileGridResource* resource, int64* max_x,
                              int64* max_y)
    {
        // The bounds start inside out, so the first cell replaces all four values.
        int64 min_x = INT64_MAX, min_y = INT64_MAX, end_x = INT64_MIN, end_y = INT64_MIN;
        bool any = false;
        for (uint32 l = 0; l < grid->m_Layers.m_ArrayCount; ++l)
        {
            const wyGameSystemWBX::TileLayer& layer = grid->m_Layers.m_Data[l];
            for (uint32 c = 0; c < layer.m_Cell.m_ArrayCount; ++c)
            {
                const wyGameSystemWBX::TileCell& cell = layer.m_Cell.m_Data[c];
                any = true;
                if (cell.m_X < min_x)
                    min_x = cell.m_X;
                if (cell.m_Y < min_y)
                    min_y = cell.m_Y;
                // The end is exclusive, and the cell is widened before 1 is added: x = 2147483647
                // gives 2147483648 instead of wrapping.
                if ((int64)cell.m_X + 1 > end_x)
                    end_x = (int64)cell.m_X + 1;
                if ((int64)cell.m_Y + 1 > end_y)
                    end_y = (int64)cell.m_Y + 1;
            }
        }
        // Without a cell the bounds are still the int64 extremes, whose difference would overflow.
        // The column and row counts in resource are not written on this path.
        if (!any)
        {
            // No cell at all: an empty 0 x 0 grid at the origin.
            *max_x = 0;
            *max_y = 0;
            return true;
        }
        // Cells from x = -2 to x = 3 give min_x = -2 and end_x = 4, so 6 columns.
        const uint64 columns = (uint64)(end_x - min_x), rows = (uint64)(end_y - min_y);
        const uint64 layers = grid->m_Layers.m_ArrayCount;
        if (columns > MAX_TILE_GRID_SIDE || rows > MAX_TILE_GRID_SIDE)
        {
            wyLogError("The tile grid %s is %llu x %llu cells; a tile grid has at most %u columns and %u rows.",
                       PathText(name), (unsigned long long)columns, (unsigned long long)rows, MAX_TILE_GRID_SIDE,
                       MAX_TILE_GRID_SIDE);
            return false;
        }
        // Both sides are already within their limit here, which keeps this product from wrapping
        // in 64 bits.
        if (columns * rows > MAX_TILE_GRID_CELLS)
        {
            wyLogError("The tile grid %s has %llu cells per layer; a tile grid has at most %u.", PathText(name),
                       (unsigned long long)(columns * rows), MAX_TILE_GRID_CELLS);
            return false;
        }
        // Layers without cells count too, since each layer is charged the full rectangle.
        if (layers * columns * rows > MAX_TILE_GRID_LAYER_CELLS)
        {
            wyLogError("The tile grid %s has %llu cells in its %llu layers; a tile grid has at most %llu.", PathText(name),
                       (unsigned long long)(layers * columns * rows), (unsigned long long)layers,
                       (unsigned long long)MAX_TILE_GRID_LAYER_CELLS);
            return false;
        }
        // Written only after every limit has passed. The minimum came from an int32 cell, so the
        // cast back loses nothing.
        resource->m_ColumnCount = (uint32)columns;
        resource->m_RowCount = (uint32)rows;
        resource->m_MinCellX = (int32)min_x;
        resource->m_MinCellY = (int32)min_y;
        *max_x = end_x;
        *max_y = end_y;
        return true;
    }

    // Fills resource from grid (kept in it, so ReleaseParts frees it on failure).
    static wyResource::Result Acquire(wyResource::HFactory factory, PhysicsContext* physics, const char* name,
                                      TileGrid* grid, TileGridResource* resource)
    {
        // Stored before anything can fail, so the message has one owner on every path and callers
        // must not free it themselves.
        resource->m_TileGrid = grid;
        void* texture_set = 0;
        wyResource::Result r = GetResourceOfKind(factory, PathText(grid->m_TileSet), "texturesetc", &texture_set);
        if (r != wyResource::RESULT_OK)
            return r;
        resource->m_TextureSet = (TextureSetResource*)texture_set;
        // On failure the texture set reference is already in resource, and ReleaseParts drops it.
        r = GetComponentMaterial(factory, MATERIAL_KIND_TILE_MAP, grid->m_Material, &resource->m_Material);
        if (r != wyResource::RESULT_OK)
            return r;
        // Add-alpha grids draw as add.
        uint32 blend_mode;
        // Copied as raw bits, so the comparison works on a plain integer whatever number the file
        // gave. The change is made in the decoded message, where later readers find it.
        memcpy(&blend_mode, &grid->m_BlendMode, sizeof(blend_mode));
        if (blend_mode == TileGrid::BLEND_MODE_ADD_ALPHA)
            grid->m_BlendMode = TileGrid::BLEND_MODE_ADD;

        int64 end_x = 0, end_y = 0;
        if (!ComputeBounds(grid, name, resource, &end_x, &end_y))
            return wyResource::RESULT_FORMAT_ERROR;
        const TextureSetResource* set = resource->m_TextureSet;
        // Grid shapes exist only in 2D; an empty grid has no cells to give them.
        const bool two_d = physics && !physics->m_3D && physics->m_Context;
        // A grid without shapes is still a successful load, so m_GridShapes may be empty even when
        // there are layers.
        if (!two_d || !set->m_HullSet || resource->m_ColumnCount == 0)
            return wyResource::RESULT_OK;

        const uint32 tile_width = set->m_TextureSet->m_TileWidth, tile_height = set->m_TextureSet->m_TileHeight;
        // The centre is halfway between the first and the exclusive last cell, in texels. With
        // cells -2 to 3 and tiles 16 wide, (4 + -2) * 16 * 0.5 = 16, the middle of -32 to 64.
        const double cx = (double)(end_x + resource->m_MinCellX) * (double)tile_width * 0.5;
        const double cy = (double)(end_y + resource->m_MinCellY) * (double)tile_height * 0.5;
        const wyPhysics::Point3 centre((float)cx, (float)cy, 0.0f);
        const uint32 layers = grid->m_Layers.m_ArrayCount;
        // Room for every layer is reserved once, so the pushes below need no growth.
        resource->m_GridShapes.SetCapacity(layers);
        // All layers share one centre and size, because the bounds cover them together. A layer
        // with no cells gets a shape as well, which keeps shape i matched to layer i.
        for (uint32 i = 0; i < layers; ++i)
        {
            // The shape reads the texture set's hull set. A reload of that set keeps the replaced
            // hull set alive, so shapes made here remain usable. Rows are passed before columns.
            wyPhysics::HCollisionShape shape =
                wyPhysics::NewGridShape2D((wyPhysics::Context2D*)physics->m_Context, set->m_HullSet, centre, tile_width,
                                          tile_height, resource->m_RowCount, resource->m_ColumnCount);
            // Shapes of earlier layers are already in the list, so ReleaseParts deletes them.
            if (!shape)
                return wyResource::RESULT_FORMAT_ERROR;
            resource->m_GridShapes.Push(shape);
        }
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResTileGridPreload(const wyResource::ResourcePreloadParams& params)
    {
        TileGrid* grid = 0;
        wyResource::Result r = DecodeResourceFile(params.m_Buffer, params.m_BufferSize, &grid);
        if (r != wyResource::RESULT_OK)
            return r;
        // These are the texture set and material that Acquire fetches later, so the loader can
        // start on them early.
        wyResource::PreloadHint(params.m_HintInfo, PathText(grid->m_TileSet));
        wyResource::PreloadHint(params.m_HintInfo, ComponentMaterialPath(MATERIAL_KIND_TILE_MAP, grid->m_Material));
        *params.m_PreloadData = grid;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResTileGridCreate(const wyResource::ResourceCreateParams& params)
    {
        // Null when nothing was preloaded; the bytes are then decoded here.
        TileGrid* grid = (TileGrid*)params.m_PreloadData;
        if (!grid)
        {
            wyResource::Result r = DecodeResourceFile(params.m_Buffer, params.m_BufferSize, &grid);
            if (r != wyResource::RESULT_OK)
                return r;
        }
        TileGridResource* resource = new TileGridResource();
        // The kind's context is the physics context; when it is null the grid loads without
        // shapes.
        wyResource::Result r = Acquire(params.m_Factory, (PhysicsContext*)params.m_Context, params.m_Name, grid, resource);
        if (r != wyResource::RESULT_OK)
        {
            // Frees the message too, as Acquire has put it in resource by now.
            ReleaseParts(params.m_Factory, resource);
            delete resource;
            return r;
        }
        params.m_Resource->m_Resource = resource;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResTileGridDestroy(const wyResource::ResourceDestroyParams& params)
    {
        // Passing ReleaseParts here gives an unload the same release order as a failed create.
        return PartsKind<TileGrid, TileGridResource>::Destroy<ReleaseParts>(params);
    }

    // Components and collision objects hold the grid's cells and shapes; a
    // reload keeps the loaded grid.
    wyResource::Result ResTileGridRecreate(const wyResource::ResourceRecreateParams&)
    {
        // The new bytes are not decoded, so the result is OK whatever they hold; a changed file
        // takes effect when the grid is next created.
        return wyResource::RESULT_OK;
    }
}
