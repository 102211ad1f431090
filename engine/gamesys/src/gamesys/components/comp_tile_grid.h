// The tile grid component ("tilegridc"): draws a tile grid resource with its
// game object and lets messages and the "tilemap" module change single cells.
// Each component keeps its own copy of the cells, cut into regions of 32 x 32
// cells; a region's vertices are rebuilt only when one of its cells changed
// (or the texture set was reloaded), and each non-empty region is one draw.
// A changed cell is told to the game object's other components
// ("set_grid_shape_hull"), so a collision object there updates its hull.
//
// Tiles are texture set frames; a tile that names no frame, or does not fit
// below the empty mark 0xFFFF, is refused where it comes in (file, message,
// script) and a cell past the frames of a reloaded texture set draws nothing.
// Nothing is allocated per frame except a region's vertex block growing.
#ifndef WY_GAMESYS_COMP_TILE_GRID_H
#define WY_GAMESYS_COMP_TILE_GRID_H

#include <gameobject/gameobject.h>
#include <graphics/graphics.h>
#include <render/render.h>
#include <vectormath/vectormath.h>
#include <wylib/array.h>

#include "gamesys/resources/res_tile_grid.h"

namespace wyGameSystem
{
    // Cells along each side of a region.
    const uint32 TILE_GRID_REGION_SIZE = 32;
    // The value of an empty cell.
    const uint16 TILE_GRID_EMPTY_CELL = 0xFFFF;
    // Extra bytes a growing vertex block gets: room for 16 more tiles.
    const uint32 TILE_GRID_VERTEX_HEADROOM = 1920;

    struct TileGridVertex
    {
        float x, y, z;
        float u, v;
    };

    struct TileGridRegion
    {
        wyRender::RenderObject m_RenderObject; // its constant slots hold the component's overrides
        TileGridVertex* m_VertexData;          // heap block
        uint32 m_VertexCapacity;               // bytes of m_VertexData
        uint32 m_Dirty : 1;
    };

    struct TileGridLayer
    {
        uint64 m_Id;          // hash of the layer id
        uint32 m_Visible : 1;
    };

    struct TileGridComponent
    {
        wyArray<TileGridLayer> m_Layers;
        Vectormath::Aos::Point3 m_Position;  // local, within the game object
        Vectormath::Aos::Quat m_Rotation;
        Vectormath::Aos::Matrix4 m_World;    // computed at render
        wyGameObject::Instance* m_Instance;
        TileGridResource* m_Resource;
        // layers x rows x columns; the tile (frame) of a cell, TILE_GRID_EMPTY_CELL when empty.
        uint16* m_Cells;
        uint16* m_CellFlags;                 // bit 0 flip horizontal, bit 1 flip vertical
        TileGridRegion* m_Regions;           // m_RegionsX x m_RegionsY, (rx, ry) at rx + ry x m_RegionsX
        const void* m_TexCoordsSeen;         // the texture set's frames the regions were built from
        uint16 m_RegionsX;
        uint16 m_RegionsY;
        uint8 m_ComponentIndex;              // index in the game object's prototype
        uint16 m_Enabled : 1;
        uint16 m_AddedToUpdate : 1;
    };

    struct TileGridWorld
    {
        wyArray<TileGridComponent*> m_Components; // user data of each: the component
        wyGraphics::VertexDeclaration* m_VertexDeclaration;
        wyRender::RenderContext* m_RenderContext;
        uint64 m_RegionRebuilds;                  // regions rebuilt since the world was made
    };

    // Index of cell (x, y) of layer (counted from the grid's lowest cell).
    inline uint32 CalculateCellIndex(uint32 layer, int32 x, int32 y, uint32 columns, uint32 rows)
    {
        return (uint32)x + columns * ((uint32)y + rows * layer);
    }

    // The layer whose id hashes to id, or -1.
    int32 FindTileGridLayer(const TileGridComponent* c, uint64 id);
    // Whether tile (the 0-based frame, as stored) can be stored: it names a
    // frame of the component's texture set and lies below the empty mark.
    bool IsTileStorable(const TileGridComponent* c, int64 tile);
    // Frames of the texture set (tex_coords bytes / frame size).
    uint32 TileGridFrameCount(const TileGridResource* resource);
    // Stores tile (0-based, TILE_GRID_EMPTY_CELL to empty it) and flags in
    // the cell and marks its region dirty (contract: the cell is inside).
    void SetTileGridCell(TileGridComponent* c, uint32 layer, uint32 x, uint32 y, uint16 tile, uint16 flags);
    // Posts "set_grid_shape_hull" for the cell from sender to every
    // component of c's game object; false (logged) when the post failed.
    bool PostGridShapeHull(TileGridComponent* c, const wyMessage::URL* sender, uint32 layer, uint32 x, uint32 y,
                           uint32 hull, uint16 flags);

    wyGameObject::CreateResult CompTileGridNewWorld(const wyGameObject::ComponentNewWorldParams& params);
    wyGameObject::CreateResult CompTileGridDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params);
    wyGameObject::CreateResult CompTileGridCreate(const wyGameObject::ComponentCreateParams& params);
    wyGameObject::CreateResult CompTileGridDestroy(const wyGameObject::ComponentDestroyParams& params);
    wyGameObject::CreateResult CompTileGridAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params);
    wyGameObject::UpdateResult CompTileGridUpdate(const wyGameObject::ComponentsUpdateParams& params);
    wyGameObject::UpdateResult CompTileGridRender(const wyGameObject::ComponentsRenderParams& params);
    wyGameObject::UpdateResult CompTileGridOnMessage(const wyGameObject::ComponentOnMessageParams& params);
    void CompTileGridOnReload(const wyGameObject::ComponentOnReloadParams& params);
    wyGameObject::PropertyResult CompTileGridGetProperty(const wyGameObject::ComponentGetPropertyParams& params,
                                                         wyGameObject::PropertyDesc& out);
    wyGameObject::PropertyResult CompTileGridSetProperty(const wyGameObject::ComponentSetPropertyParams& params);

    // The render-list dispatch of a tile grid world (user data: the world).
    void TileGridRenderListDispatch(const wyRender::RenderListDispatchParams& params);
}

#endif
