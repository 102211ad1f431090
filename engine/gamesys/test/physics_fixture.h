// Tile grid, collision object and convex shape tests: the sprite harness
// (texture sets over a 2x2 texture, a material) with a real physics context
// of the dimension the test's parameter names (true: 3D), the three kinds
// registered from the table, writers of their files, and worlds and objects
// that are deleted before the resources they use.
#ifndef GAMESYS_TEST_PHYSICS_FIXTURE_H
#define GAMESYS_TEST_PHYSICS_FIXTURE_H

#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "sprite_fixture.h"

#include <physics/physics.h>

#include "gamesys/resources/res_collision_object.h"
#include "gamesys/resources/res_tile_grid.h"

namespace gstest
{
    struct Cell
    {
        int64_t m_X, m_Y;
        uint32 m_Tile;
    };

    // One tile_layer of a tile grid file.
    inline std::string Layer(const std::vector<Cell>& cells, const char* id = "layer1")
    {
        std::string text = std::string("layers { id: \"") + id + "\" z: 0 is_visible: 1\n";
        for (const Cell& c : cells)
        {
            char buf[128];
            snprintf(buf, sizeof(buf), "  cell { x: %lld y: %lld tile: %u }\n", (long long)c.m_X, (long long)c.m_Y,
                     c.m_Tile);
            text += buf;
        }
        return text + "}\n";
    }

    // A layer list of count layers, each holding the same cells.
    inline std::string Layers(uint32 count, const std::vector<Cell>& cells)
    {
        std::string text;
        for (uint32 i = 0; i < count; ++i)
            text += Layer(cells, ("l" + std::to_string(i)).c_str());
        return text;
    }

    // One shape of an embedded collision shape.
    inline std::string Shape(const char* type, uint32 index, uint32 count, const char* position = "")
    {
        char buf[256];
        snprintf(buf, sizeof(buf), "shapes { shape_type: %s position { %s } rotation { } index: %u count: %u }\n",
                 type, position, index, count);
        return buf;
    }

    // A data list of the numbers.
    inline std::string Data(const std::vector<float>& numbers)
    {
        std::string text;
        for (float n : numbers)
            text += "data: " + std::to_string(n) + " ";
        return text + "\n";
    }

    class PhysicsTest : public SpriteTest, public ::testing::WithParamInterface<bool>
    {
    public:
        void* m_Context = nullptr; // the 2D or 3D physics context
        void* m_World = nullptr;
        std::vector<wyPhysics::HCollisionObject> m_Objects;

        bool Is3D() const { return GetParam(); }

    protected:
        void SetUp() override
        {
            wyPhysics::NewContextParams params;
            m_Context = Is3D() ? (void*)wyPhysics::NewContext3D(params) : (void*)wyPhysics::NewContext2D(params);
            ASSERT_NE(nullptr, m_Context);
            m_Physics.m_Context = m_Context;
            m_Physics.m_3D = Is3D();
            SpriteTest::SetUp();
        }

        void TearDown() override
        {
            for (wyPhysics::HCollisionObject o : m_Objects)
            {
                if (Is3D())
                    wyPhysics::DeleteCollisionObject3D((wyPhysics::World3D*)m_World, o);
                else
                    wyPhysics::DeleteCollisionObject2D((wyPhysics::World2D*)m_World, o);
            }
            m_Objects.clear();
            SpriteTest::TearDown();
            if (m_World)
            {
                if (Is3D())
                    wyPhysics::DeleteWorld3D((wyPhysics::Context3D*)m_Context, (wyPhysics::World3D*)m_World);
                else
                    wyPhysics::DeleteWorld2D((wyPhysics::Context2D*)m_Context, (wyPhysics::World2D*)m_World);
            }
            if (m_Context)
            {
                if (Is3D())
                    wyPhysics::DeleteContext3D((wyPhysics::Context3D*)m_Context);
                else
                    wyPhysics::DeleteContext2D((wyPhysics::Context2D*)m_Context);
            }
        }

        void RegisterResourceKinds() override
        {
            SpriteTest::RegisterResourceKinds();
            if (HasFatalFailure())
                return;
            for (const char* kind : {"tilegridc", "collisionobjectc", "convexshapec"})
                RegisterKind(kind);
        }

        // Objects start at the point their user data names (the origin without).
        static void GetStart(void* user_data, wyTransform::Transform& transform)
        {
            transform = wyTransform::Transform();
            if (user_data)
                transform.m_Translation = *(const Vectormath::Aos::Vector3*)user_data;
        }

    public:
        // A texture set of two tiles of 2x2 texels over /sprite/t.texturec;
        // with hulls, tile 0 is a full square in group "ground".
        void WriteTiles(const std::string& path, bool hulls)
        {
            std::string extra = "tile_width: 2 tile_height: 2\n";
            if (hulls)
                extra += "convex_hulls { index: 0 count: 4 collision_group: \"ground\" }\n"
                         "convex_hull_points: [0, 0, 1, 0, 1, 1, 0, 1]\n";
            WriteTextureSet(path, {NumberedFrame(0), NumberedFrame(1)}, extra);
        }

        void WriteTileGrid(const std::string& path, const std::string& layers, const char* tile_set = "/tiles.texturesetc",
                           const std::string& extra = "material: \"/sprite/m.materialc\"\n")
        {
            Encode(path, "gamesys/tile.proto", "wyGameSystemWBX.TileGrid",
                   std::string("tile_set: \"") + tile_set + "\"\n" + layers + extra);
        }

        // A collision object file: the fields every file needs, then text.
        void WriteCollisionObject(const std::string& path, const std::string& text, const char* group = "g",
                                  const char* type = "COLLISION_OBJECT_TYPE_STATIC", float mass = 0.0f)
        {
            Encode(path, "gamesys/physics.proto", "wyPhysicsWBX.CollisionObjectDesc",
                   std::string("type: ") + type + " mass: " + std::to_string(mass) +
                       " friction: 0.5 restitution: 0 group: \"" + group + "\"\n" + text);
        }

        void WriteConvexShape(const std::string& path, const char* type, const std::vector<float>& numbers)
        {
            std::string text = std::string("shape_type: ") + type + "\n";
            for (float n : numbers)
                text += "data: " + std::to_string(n) + "\n";
            Encode(path, "gamesys/physics.proto", "wyPhysicsWBX.ConvexShape", text);
        }

        std::string LogText()
        {
            std::string text;
            for (const std::string& line : m_Log.Lines())
                text += line + "\n";
            return text;
        }

        uint32 RefCount(const char* name)
        {
            wyResource::SResourceDescriptor d;
            if (wyResource::GetDescriptor(m_Factory, name, &d) != wyResource::RESULT_OK)
                return 0;
            return d.m_ReferenceCount;
        }

        // The test's world, made on first use.
        void* World()
        {
            if (!m_World)
            {
                wyPhysics::NewWorldParams params;
                params.m_GetWorldTransformCallback = GetStart;
                m_World = Is3D() ? (void*)wyPhysics::NewWorld3D((wyPhysics::Context3D*)m_Context, params)
                                 : (void*)wyPhysics::NewWorld2D((wyPhysics::Context2D*)m_Context, params);
            }
            return m_World;
        }

        // An object of the shapes in the test's world, deleted before the
        // resources at the end.
        wyPhysics::HCollisionObject NewObject(const wyPhysics::CollisionObjectData& data,
                                              wyPhysics::HCollisionShape* shapes, uint32 count)
        {
            wyPhysics::HCollisionObject o =
                Is3D() ? wyPhysics::NewCollisionObject3D((wyPhysics::World3D*)World(), data, shapes, count)
                       : wyPhysics::NewCollisionObject2D((wyPhysics::World2D*)World(), data, shapes, count);
            if (o)
                m_Objects.push_back(o);
            return o;
        }

        std::vector<wyPhysics::HCollisionShape> ShapesOf(wyPhysics::HCollisionObject o)
        {
            wyPhysics::HCollisionShape shapes[16];
            uint32 n = Is3D() ? wyPhysics::GetCollisionShapes3D(o, shapes, 16)
                              : wyPhysics::GetCollisionShapes2D(o, shapes, 16);
            return std::vector<wyPhysics::HCollisionShape>(shapes, shapes + n);
        }
    };

    inline std::string Dimension(const ::testing::TestParamInfo<bool>& info) { return info.param ? "3D" : "2D"; }
}

#endif
