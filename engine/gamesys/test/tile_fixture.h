// Tile grid tests: the collision object harness (recorder kind, texture
// sets, a real 2D world) plus the tile grid component from the tables over
// the render context. Content is written at test time: a texture set of
// numbered frames cut into tiles, tile grids from cell lists, game objects
// with a grid "grid" (and a collision object "co", a recorder "rec", a
// script "script" when asked) and collections of them.
#ifndef GAMESYS_TEST_TILE_FIXTURE_H
#define GAMESYS_TEST_TILE_FIXTURE_H

#include <string>
#include <vector>

#include <wylib/log.h>

#include "collision_object_fixture.h"

#include "gamesys/components/comp_tile_grid.h"
#include "gamesys/tile.wbx.h"

namespace gstest
{
    // One cell line of a layer: "cell { x: 0 y: 0 tile: 1 }".
    inline std::string Cell(int x, int y, uint32 tile)
    {
        char buf[96];
        snprintf(buf, sizeof(buf), "cell { x: %d y: %d tile: %u } ", x, y, tile);
        return buf;
    }

    // One layer of a tile grid file.
    inline std::string Layer(const char* id, float z, bool visible, const std::string& cells)
    {
        char buf[128];
        snprintf(buf, sizeof(buf), "layers { id: \"%s\" z: %g is_visible: %d ", id, z, visible ? 1 : 0);
        return buf + cells + "}\n";
    }

    class TileGridTest : public CollisionObjectFixture
    {
    protected:
        void RegisterComponentKinds() override
        {
            CollisionObjectFixture::RegisterComponentKinds();
            wyGameSystem::RegistrationContexts contexts;
            contexts.m_RenderContext = m_Render.m_RenderContext;
            for (const wyGameSystem::ComponentTypeRow* row = wyGameSystem::COMPONENT_TYPE_ROWS; row->m_Extension; ++row)
                if (strcmp(row->m_Extension, "tilegridc") == 0)
                {
                    wyGameSystem::ComponentTypeRow rows[2] = {*row, {}};
                    ASSERT_EQ(wyGameObject::RESULT_OK,
                              wyGameSystem::RegisterComponentRows(m_Factory, m_Register, rows, contexts));
                }
        }

    public:
        // "/tiles.texturesetc": frames numbered 0 .. frames - 1 as tiles of
        // tw x th (the fixture texture is 2 x 2 texels); frame 0's hull fills the cell (group "ground"), the
        // others have none.
        void WriteTiles(uint32 frames, uint32 tw = 2, uint32 th = 2, const char* path = "/tiles.texturesetc")
        {
            std::vector<TexFrame> list;
            for (uint32 i = 0; i < frames; ++i)
                list.push_back(NumberedFrame(i));
            char buf[128];
            snprintf(buf, sizeof(buf), "tile_width: %u tile_height: %u\n", tw, th);
            std::string hulls = buf;
            for (uint32 i = 0; i < frames; ++i)
                hulls += i == 0 ? "convex_hulls { index: 0 count: 4 collision_group: \"ground\" }\n"
                                : "convex_hulls { index: 0 count: 0 collision_group: \"none\" }\n";
            char points[256];
            snprintf(points, sizeof(points), "convex_hull_points: [%g, %g, %g, %g, %g, %g, %g, %g]\n", -0.5f * tw,
                     -0.5f * th, 0.5f * tw, -0.5f * th, 0.5f * tw, 0.5f * th, -0.5f * tw, 0.5f * th);
            // Hull points need tiles of at least 2 x 2.
            WriteTextureSet(path, list, tw >= 2 && th >= 2 ? hulls + points : std::string(buf));
        }

        // "/g.tilegridc" over the tiles with these layers.
        void WriteGrid(const std::string& layers, const char* blend = "BLEND_MODE_ALPHA",
                       const char* tiles = "/tiles.texturesetc")
        {
            Encode("/g.tilegridc", "gamesys/tile.proto", "wyGameSystemWBX.TileGrid",
                   std::string("tile_set: \"") + tiles + "\" material: \"/sprite/m.materialc\" blend_mode: " + blend +
                       "\n" + layers);
        }

        // "/map.goc": the grid "grid", the recorder "rec", and with physics a
        // static collision object "co" over the grid.
        void WriteMap(bool physics = false)
        {
            std::string text = "components { id: \"grid\" component: \"/g.tilegridc\" }\n"
                               "components { id: \"rec\" component: \"/rec.recorderc\" }\n";
            if (physics)
            {
                Encode("/ground.collisionobjectc", "gamesys/physics.proto", "wyPhysicsWBX.CollisionObjectDesc",
                       "collision_shape: \"/g.tilegridc\" type: COLLISION_OBJECT_TYPE_STATIC mass: 0 friction: 0.5 "
                       "restitution: 0 group: \"ground\" mask: \"ball\"\n");
                text += "components { id: \"co\" component: \"/ground.collisionobjectc\" }\n";
            }
            Encode("/map.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc", text);
        }

        // A collection "c" of /map at (x, y) and the extra instance lines.
        wyGameObject::Collection* LoadMap(float x = 0.0f, float y = 0.0f, const std::string& extra = "")
        {
            char buf[160];
            snprintf(buf, sizeof(buf), "name: \"c\" instances { id: \"/map\" prototype: \"/map.goc\" position { x: %g y: %g } }\n",
                     x, y);
            Encode("/c.collectionc", "gameobject/gameobject.proto", "wyGameObjectWBX.CollectionDesc", buf + extra);
            return Collection("/c.collectionc");
        }

        wyGameSystem::TileGridWorld* GridWorld(wyGameObject::Collection* c)
        {
            wyResource::ResourceType type = 0;
            if (wyResource::GetTypeFromExtension(m_Factory, "tilegridc", &type) != wyResource::RESULT_OK)
                return nullptr;
            uint32 index = 0;
            if (!wyGameObject::FindComponentType(m_Register, type, &index))
                return nullptr;
            return (wyGameSystem::TileGridWorld*)wyGameObject::GetWorld(c, index);
        }

        // The grid of game object id.
        wyGameSystem::TileGridComponent* Grid(wyGameObject::Collection* c, const char* id = "/map")
        {
            wyGameSystem::TileGridWorld* world = GridWorld(c);
            wyGameObject::Instance* instance = Find(c, id);
            for (uint32 i = 0; world && i < world->m_Components.Size(); ++i)
                if (world->m_Components[i]->m_Instance == instance)
                    return world->m_Components[i];
            return nullptr;
        }

        // The stored cell (0-based frame, 0xFFFF empty) at grid cell (x, y) of layer.
        uint16 CellAt(wyGameSystem::TileGridComponent* g, uint32 layer, uint32 x, uint32 y)
        {
            return g->m_Cells[wyGameSystem::CalculateCellIndex(layer, (int32)x, (int32)y, g->m_Resource->m_ColumnCount,
                                                               g->m_Resource->m_RowCount)];
        }

        // Vertices each region holds after the last draw, region order.
        std::vector<uint32> RegionVertices(wyGameSystem::TileGridComponent* g)
        {
            std::vector<uint32> out;
            for (uint32 i = 0; i < (uint32)g->m_RegionsX * g->m_RegionsY; ++i)
                out.push_back(g->m_Regions[i].m_RenderObject.m_VertexCount);
            return out;
        }

        // The recorded draw calls of the last Draw.
        uint32 DrawCalls()
        {
            uint32 n = 0;
            for (uint32 i = 0; i < wyGraphics::GetRecordedCallCount(); ++i)
                n += strncmp(wyGraphics::GetRecordedCall(i), "DrawArrays(", 11) == 0;
            return n;
        }

        // Draws with the recording log emptied first.
        void DrawFresh(wyGameObject::Collection* c)
        {
            wyGraphics::ClearRecordedCalls();
            Draw(c);
        }

        wyGameSystemWBX::SetTile SetTileAt(const char* layer, float x, float y, uint32 tile, int32 dx = 0, int32 dy = 0)
        {
            wyGameSystemWBX::SetTile m;
            memset(&m, 0, sizeof(m));
            m.m_LayerId = wyHashString64(layer);
            m.m_Position = {x, y, 0.0f, 0.0f};
            m.m_Tile = tile;
            m.m_Dx = (uint32)dx;
            m.m_Dy = (uint32)dy;
            return m;
        }

        // Posts "set_tile" to /map#grid and delivers it; false when refused.
        bool SendSetTile(wyGameObject::Collection* c, const wyGameSystemWBX::SetTile& m)
        {
            wyMessage::URL receiver = Address(c, "/map", "grid");
            const wyWBX::Descriptor* d = wyGameSystemWBX::SetTile::m_WBXDescriptor;
            EXPECT_EQ(wyMessage::RESULT_OK,
                      wyMessage::Post(nullptr, &receiver, d->m_NameHash, 0, (uintptr)d, &m, sizeof(m), 0));
            wyMessage::HSocket socket = receiver.m_Socket;
            return wyGameObject::DispatchMessages(c, &socket, 1);
        }

        // Delivers the collection's queued messages (the posted hulls).
        void Deliver(wyGameObject::Collection* c)
        {
            wyMessage::HSocket socket = wyGameObject::GetMessageSocket(c);
            wyGameObject::DispatchMessages(c, &socket, 1);
        }

        // Lines the log holds that are exactly line.
        uint32 CountLine(const std::string& line)
        {
            uint32 n = 0;
            for (const std::string& l : m_Log.Lines())
                n += l == line + "\n";
            return n;
        }

        // Starts a case of a table: the log folds a line equal to the one
        // before it into a later count, so a line of its own ends the run;
        // then the capture is emptied.
        void NextCase(const char* what)
        {
            wyLogInfo("case: %s", what);
            m_Log.Clear();
        }
    };
}

#endif
