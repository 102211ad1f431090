// The tile grid resource ("tilegridc"): a map of tiles in layers drawn from a
// texture set, its material, the cell bounds over all layers and one 2D
// physics grid shape per layer, which a collision object on the same game
// object borrows. A reload keeps the loaded grid.
//
// Limits: columns and rows at most MAX_TILE_GRID_SIDE, rows x columns at most
// MAX_TILE_GRID_CELLS and layers x rows x columns at most
// MAX_TILE_GRID_LAYER_CELLS; a larger grid is refused with one line. A grid
// without any cell is 0 x 0 with no grid shapes; a 3D context gets bounds
// and no grid shapes (grid shapes are 2D only).
#ifndef WY_GAMESYS_RES_TILE_GRID_H
#define WY_GAMESYS_RES_TILE_GRID_H

#include <physics/physics.h>
#include <render/render.h>
#include <resource/resource.h>
#include <wylib/array.h>

#include "gamesys/resources/res_textureset.h"
#include "gamesys/tile.wbx.h"

namespace wyGameSystem
{
    // The tile grid component keeps 16-bit region counts of 32 x 32 cells.
    const uint32 MAX_TILE_GRID_SIDE = 65535u * 32u;
    // The most cells a physics grid shape takes.
    const uint32 MAX_TILE_GRID_CELLS = 4194304u;
    // The most cells of all layers the tile grid component's cell arrays take.
    const uint64 MAX_TILE_GRID_LAYER_CELLS = 1ull << 24;

    struct TileGridResource
    {
        TextureSetResource* m_TextureSet;                // one reference
        wyGameSystemWBX::TileGrid* m_TileGrid;           // the decoded file, owned; blend mode 2 reads as 1
        wyArray<wyPhysics::HCollisionShape> m_GridShapes; // one 2D grid shape per layer, owned; empty in 3D or without cells
        wyRender::Material* m_Material;                  // one reference
        uint32 m_ColumnCount;                            // size of the bounding box of all cells
        uint32 m_RowCount;
        int32 m_MinCellX;                                // lowest cell coordinates (0 without cells)
        int32 m_MinCellY;
    };

    wyResource::Result ResTileGridPreload(const wyResource::ResourcePreloadParams& params);
    wyResource::Result ResTileGridCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResTileGridDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResTileGridRecreate(const wyResource::ResourceRecreateParams& params);
}

#endif
