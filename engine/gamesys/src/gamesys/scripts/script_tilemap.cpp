// The "tilemap" module: cell reads and writes go straight to the addressed
// tile grid component in the caller's collection (seen at once); shader
// constants go by message. Script cells are 1-based: the grid's lowest cell
// is (min x + 1, min y + 1).
#include <string.h>

#include <gameobject/gameobject_script.h>
#include <gamesys/gamesys_script.h>
#include <script/script.h>
#include <script/script_binding.h>
#include <script/script_vmath.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/message.h>

#include "gamesys/components/comp_tile_grid.h"
#include "gamesys/scripts/script_post.h"
#include "gamesys/scripts/script_private.h"
#include "gamesys/tile.wbx.h"

namespace wyGameSystem
{
    // Resolves script arguments to a tile grid component, layer and cell, then reads or writes the
    // component's cell array in place. Setting a tile also posts the change to the physics side,
    // so its checks all come before the write. The two constant functions never look the component
    // up: they fill a zeroed message and post it for the component to handle. Unknown layers and
    // outside cells are logged and answered with false or nil, while arguments of the wrong type
    // raise a Lua error.
    static_assert(sizeof(wyGameSystemWBX::SetConstantTileMap) == 24, "set_constant_tile_map is 24 bytes");
    // The name takes the first 8 bytes and the value the other 16, 8 + 16 = 24, so a schema change
    // that moves either stops the build here.
    static_assert(offsetof(wyGameSystemWBX::SetConstantTileMap, m_Value) == 8, "its value follows the name");
    static_assert(sizeof(wyGameSystemWBX::ResetConstantTileMap) == 8, "reset_constant_tile_map is 8 bytes");

    // The tile grid component argument 1 addresses in the caller's collection
    // (raises when there is none).
    static TileGridComponent* CheckTileGrid(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        uintptr_t user_data = 0;
        // Callers use the returned pointer with no null test, so they depend on this call raising
        // instead of coming back empty-handed.
        wyGameObject::GetComponentUserDataFromLua(L, 1, wyGameObject::GetCollection(instance), "tilegridc",
                                                  &user_data, 0, 0);
        return (TileGridComponent*)user_data;
    }

    // The layer argument 2 names, or -1 after the "Could not find layer" line.
    static int32 CheckLayer(lua_State* L, const TileGridComponent* c)
    {
        const uint64 id = wyScript::CheckHashOrString(L, 2);
        const int32 layer = FindTileGridLayer(c, id);
        if (layer < 0)
        {
            // A string is printed as the script gave it. A hash is looked up in reverse, and a
            // null answer becomes "(unknown)" so that %s is not handed a null pointer.
            const char* text = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : wyHashReverse64(id, 0);
            wyLogError("Could not find layer %s.", text ? text : "(unknown)");
        }
        return layer;
    }

    // Cell (arguments 3 and 4, 1-based) as grid cell x, y; false when outside.
    static bool CheckCell(lua_State* L, const TileGridComponent* c, uint32* x, uint32* y)
    {
        const lua_Integer sx = luaL_checkinteger(L, 3);
        const lua_Integer sy = luaL_checkinteger(L, 4);
        const TileGridResource* resource = c->m_Resource;
        // With a lowest grid cell of -2, script cell -1 gives -1 - (-2 + 1) = 0, the first column.
        // The sum is done in 64 bits so that adding 1 cannot wrap at the 32-bit limit.
        const int64 cx = (int64)sx - ((int64)resource->m_MinCellX + 1);
        const int64 cy = (int64)sy - ((int64)resource->m_MinCellY + 1);
        // The range is tested before narrowing: a negative value cast to uint32 first would look
        // like a huge column. On false, x and y keep what the caller put in them.
        if (cx < 0 || cy < 0 || cx >= (int64)resource->m_ColumnCount || cy >= (int64)resource->m_RowCount)
            return false;
        *x = (uint32)cx;
        *y = (uint32)cy;
        return true;
    }

    static int TileMap_SetTile(lua_State* L)
    {
        TileGridComponent* c = CheckTileGrid(L);
        // The hull message needs a sender; asked first, so a refused caller
        // leaves no drawn tile the physics never heard of.
        wyMessage::URL sender;
        if (!wyGameObject::GetInstanceFromLua(L) || !wyScript::GetURL(L, &sender))
            return luaL_error(L, "tilemap.set_tile is not available from this script-type.");
        const int32 layer = CheckLayer(L, c);
        if (layer < 0)
        {
            lua_pushboolean(L, 0);
            return 1;
        }
        uint32 x = 0, y = 0;
        const bool inside = CheckCell(L, c, &x, &y);
        // Read before the cell verdict is acted on, so a tile that is no integer raises even when
        // the cell lies outside. An unknown layer has already returned by now, leaving arguments 3
        // to 5 unchecked.
        const lua_Integer tile = luaL_checkinteger(L, 5);
        if (!inside)
        {
            wyLogError("Could not set the tile since the supplied tile was out of range.");
            lua_pushboolean(L, 0);
            return 1;
        }
        // Tile 0 empties the cell; any other must name a frame.
        if (tile != 0 && !IsTileStorable(c, (int64)tile - 1))
        {
            wyLogError("Could not set the tile since tile %lld names no frame of the tile source (%u frames).",
                       (long long)tile, TileGridFrameCount(c->m_Resource));
            lua_pushboolean(L, 0);
            return 1;
        }
        // Argument 6 sets bit 0 and argument 7 sets bit 1, so true, true gives 3. Arguments left
        // out count as false.
        const uint16 flags = (uint16)((lua_toboolean(L, 6) ? 1 : 0) | (lua_toboolean(L, 7) ? 2 : 0));
        // Cells hold the script's tile less one: tile 5 is stored as 4. The storable check above
        // has to come first, since the cast to 16 bits would silently drop high bits.
        SetTileGridCell(c, (uint32)layer, x, y, tile == 0 ? TILE_GRID_EMPTY_CELL : (uint16)(tile - 1), flags);
        // For tile 0 the message carries -1 as 32 bits, 4294967295, and not the 16-bit mark
        // written to the cell.
        PostGridShapeHull(c, &sender, (uint32)layer, x, y, (uint32)(int32)(tile - 1), flags);
        lua_pushboolean(L, 1);
        return 1;
    }

    // Failure gives nil, which a script can tell from 0, the answer for an empty cell.
    static int TileMap_GetTile(lua_State* L)
    {
        const TileGridComponent* c = CheckTileGrid(L);
        const int32 layer = CheckLayer(L, c);
        if (layer < 0)
        {
            lua_pushnil(L);
            return 1;
        }
        uint32 x = 0, y = 0;
        if (!CheckCell(L, c, &x, &y))
        {
            wyLogError("Could not get the tile since the supplied tile was out of range.");
            lua_pushnil(L);
            return 1;
        }
        const TileGridResource* resource = c->m_Resource;
        const uint32 stored =
            c->m_Cells[CalculateCellIndex((uint32)layer, (int32)x, (int32)y, resource->m_ColumnCount, resource->m_RowCount)];
        // Undoes the shift made when storing: 4 reads back as tile 5, and 65535 becomes 65536 %
        // 65536 = 0. The sum needs the 32-bit copy, as 65536 does not fit a cell.
        lua_pushinteger(L, (lua_Integer)((stored + 1) % 65536));
        return 1;
    }

    // Returns the lowest cell and the size, not the highest cell: a lowest x of -1 with 4 columns
    // ends at -1 + 4 - 1 = 2.
    static int TileMap_GetBounds(lua_State* L)
    {
        const TileGridComponent* c = CheckTileGrid(L);
        const TileGridResource* resource = c->m_Resource;
        lua_pushinteger(L, (lua_Integer)resource->m_MinCellX + 1);
        lua_pushinteger(L, (lua_Integer)resource->m_MinCellY + 1);
        lua_pushinteger(L, (lua_Integer)resource->m_ColumnCount);
        lua_pushinteger(L, (lua_Integer)resource->m_RowCount);
        return 4;
    }

    static int TileMap_SetConstant(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        wyGameSystemWBX::SetConstantTileMap msg;
        memset(&msg, 0, sizeof(msg));
        CheckConstantArguments(L, &msg.m_NameHash, &msg.m_Value);
        PostComponentMessage(L, instance, msg);
        return 0;
    }

    static int TileMap_ResetConstant(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        wyGameSystemWBX::ResetConstantTileMap msg;
        memset(&msg, 0, sizeof(msg));
        msg.m_NameHash = wyScript::CheckHashOrString(L, 2);
        PostComponentMessage(L, instance, msg);
        return 0;
    }

    // A function reaches scripts only through a row here, under the name given in that row.
    static const wyScript::Binding TILEMAP_FUNCTIONS[] = {
        wyScript::Bind<TileMap_SetConstant>("set_constant"),
        wyScript::Bind<TileMap_ResetConstant>("reset_constant"),
        wyScript::Bind<TileMap_SetTile>("set_tile"),
        wyScript::Bind<TileMap_GetTile>("get_tile"),
        wyScript::Bind<TileMap_GetBounds>("get_bounds"),
    };

    void ScriptTileMapRegister(const ScriptLibContext& context)
    {
        wyScript::RegisterModule(context.m_LuaState, "tilemap", TILEMAP_FUNCTIONS);
    }
}
