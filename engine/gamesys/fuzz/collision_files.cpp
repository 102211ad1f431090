// Fuzz target of the tile grid, collision object and convex shape kinds: the
// first byte picks the kind of file the rest is in its low two bits (0 tile
// grid, 1 collision object, 2 and 3 convex shape) and, in bit 2, 2D or 3D
// physics. The file is
// created, then a fixed good file of its kind is reloaded into the fuzzed
// one and the fuzzed bytes into a good one (recreate), an object of every
// loaded shape set is stepped once in a world, and everything is destroyed.
// A refused file must end in a result; an accepted one must never make a
// shape, a step or a reload read outside what was built.
#include <physics/physics.h>

#include "fuzz_harness.h"
#include "gamesys/resources/res_collision_object.h"
#include "gamesys/resources/res_tile_grid.h"

namespace
{
    // One physics dimension: its context, a world and a factory whose
    // physics kinds build for it.
    struct Dimension
    {
        wyGameSystem::PhysicsContext m_Physics;
        void* m_World;
        wyResource::HFactory m_Factory;
    };

    // The physics socket has one name, so one dimension lives at a time; an
    // input of the other one switches.
    struct World : wyFuzzGameSystem::Folder
    {
        wyFuzzGameSystem::NullDevice m_Device;
        Dimension m_Dimension;
        bool m_HasDimension;
    };

    World* g_World = 0;

    const char* const EXTENSIONS[] = {"tilegridc", "collisionobjectc", "convexshapec"};

    const char* const FILES[] = {"/t.texturec", "/m.vpc", "/m.fpc", "/m.materialc", "/t.texturesetc",
                                 "/good.tilegridc", "/good.collisionobjectc", "/good.convexshapec",
                                 "/grid.collisionobjectc", "/f.tilegridc", "/f.collisionobjectc",
                                 "/f.convexshapec", "/r.tilegridc", "/r.collisionobjectc", "/r.convexshapec"};

    std::string Path(const char* name) { return g_World->Path(name); }

    bool Save(const void* message, const wyWBX::Descriptor* d, const char* name)
    {
        return g_World->Save(message, d, name);
    }

    bool WriteRaw(const std::string& path, const void* data, size_t size)
    {
        return wyFuzzGameSystem::WriteFile(path, data, size);
    }

    bool Copy(const char* from, const char* to)
    {
        FILE* f = fopen(Path(from).c_str(), "rb");
        if (!f)
            return false;
        char buffer[4096];
        size_t n = fread(buffer, 1, sizeof(buffer), f);
        fclose(f);
        return WriteRaw(Path(to), buffer, n);
    }

    void DeleteDimension(World* w)
    {
        if (!w->m_HasDimension)
            return;
        Dimension& dim = w->m_Dimension;
        wyResource::DeleteFactory(dim.m_Factory);
        if (dim.m_Physics.m_3D)
        {
            wyPhysics::DeleteWorld3D((wyPhysics::Context3D*)dim.m_Physics.m_Context, (wyPhysics::World3D*)dim.m_World);
            wyPhysics::DeleteContext3D((wyPhysics::Context3D*)dim.m_Physics.m_Context);
        }
        else
        {
            wyPhysics::DeleteWorld2D((wyPhysics::Context2D*)dim.m_Physics.m_Context, (wyPhysics::World2D*)dim.m_World);
            wyPhysics::DeleteContext2D((wyPhysics::Context2D*)dim.m_Physics.m_Context);
        }
        w->m_HasDimension = false;
    }

    void Teardown()
    {
        World* w = g_World;
        DeleteDimension(w);
        wyFuzzGameSystem::DeleteNullDevice(w->m_Device);
        wyFuzzGameSystem::RemoveFolderFiles(w->m_Dir, FILES);
        delete w;
        g_World = 0;
    }

    // The fixed content: a 2x2 texture, a material, a texture set of two
    // tiles whose first has a square hull, and a good file of each kind.
    bool WriteContent()
    {
        float uv[2 * 8] = {};
        float points[] = {0, 0, 1, 0, 1, 1, 0, 1};
        wyGameSystemWBX::ConvexHull hull;
        memset(&hull, 0, sizeof(hull));
        hull.m_Count = 4;
        hull.m_CollisionGroup = "ground";
        wyGameSystemWBX::TextureSet set;
        memset(&set, 0, sizeof(set));
        set.m_Texture = "/t.texturec";
        set.m_TileWidth = set.m_TileHeight = 2;
        set.m_ConvexHulls = {&hull, 1};
        set.m_ConvexHullPoints = {points, 8};
        set.m_TexCoords = {(uint8*)uv, sizeof(uv)};

        wyGameSystemWBX::TileCell cells[2];
        memset(cells, 0, sizeof(cells));
        cells[1].m_X = 3;
        cells[1].m_Y = -1;
        wyGameSystemWBX::TileLayer layer;
        memset(&layer, 0, sizeof(layer));
        layer.m_Id = "layer1";
        layer.m_IsVisible = 1;
        layer.m_Cell = {cells, 2};
        wyGameSystemWBX::TileGrid grid;
        memset(&grid, 0, sizeof(grid));
        grid.m_TileSet = "/t.texturesetc";
        grid.m_Layers = {&layer, 1};
        grid.m_Material = "/m.materialc";

        float data[] = {0.5f, 1.0f, 1.0f, 1.0f};
        wyPhysicsWBX::CollisionShape::Shape shapes[2];
        memset(shapes, 0, sizeof(shapes));
        shapes[0].m_ShapeType = wyPhysicsWBX::CollisionShape::TYPE_SPHERE;
        shapes[0].m_Rotation.m_W = 1.0f;
        shapes[0].m_Count = 1;
        shapes[1].m_ShapeType = wyPhysicsWBX::CollisionShape::TYPE_BOX;
        shapes[1].m_Rotation.m_W = 1.0f;
        shapes[1].m_Index = 1;
        shapes[1].m_Count = 3;
        const char* masks[] = {"ground"};
        wyPhysicsWBX::CollisionObjectDesc object;
        memset(&object, 0, sizeof(object));
        object.m_CollisionShape = "";
        object.m_Type = wyPhysicsWBX::COLLISION_OBJECT_TYPE_STATIC;
        object.m_Group = "g";
        object.m_Mask = {masks, 1};
        object.m_EmbeddedCollisionShape.m_Shapes = {shapes, 2};
        object.m_EmbeddedCollisionShape.m_Data = {data, 4};
        wyPhysicsWBX::CollisionObjectDesc on_grid = object;
        on_grid.m_CollisionShape = "/f.tilegridc";

        wyPhysicsWBX::ConvexShape convex;
        memset(&convex, 0, sizeof(convex));
        convex.m_ShapeType = wyPhysicsWBX::ConvexShape::TYPE_BOX;
        convex.m_Data = {data + 1, 3};

        return g_World->WriteTextureAndMaterial() &&
               Save(&set, wyGameSystemWBX::TextureSet::m_WBXDescriptor, "/t.texturesetc") &&
               Save(&grid, wyGameSystemWBX::TileGrid::m_WBXDescriptor, "/good.tilegridc") &&
               Save(&object, wyPhysicsWBX::CollisionObjectDesc::m_WBXDescriptor, "/good.collisionobjectc") &&
               Save(&on_grid, wyPhysicsWBX::CollisionObjectDesc::m_WBXDescriptor, "/grid.collisionobjectc") &&
               Save(&convex, wyPhysicsWBX::ConvexShape::m_WBXDescriptor, "/good.convexshapec");
    }

    Dimension& UseDimension(World* w, bool three_d)
    {
        Dimension& dim = w->m_Dimension;
        if (w->m_HasDimension && dim.m_Physics.m_3D == three_d)
            return dim;
        DeleteDimension(w);
        dim = Dimension();
        wyPhysics::NewContextParams cp;
        wyPhysics::NewWorldParams wp;
        dim.m_Physics.m_3D = three_d;
        if (three_d)
        {
            wyPhysics::Context3D* context = wyPhysics::NewContext3D(cp);
            dim.m_Physics.m_Context = context;
            dim.m_World = context ? wyPhysics::NewWorld3D(context, wp) : 0;
        }
        else
        {
            wyPhysics::Context2D* context = wyPhysics::NewContext2D(cp);
            dim.m_Physics.m_Context = context;
            dim.m_World = context ? wyPhysics::NewWorld2D(context, wp) : 0;
        }
        if (!dim.m_World)
            abort();
        dim.m_Factory = wyFuzzGameSystem::NewReloadFactory(w->m_Dir);
        wyGameSystem::RegistrationContexts contexts;
        contexts.m_RenderContext = w->m_Device.m_Render;
        contexts.m_GraphicsContext = w->m_Device.m_Graphics;
        contexts.m_Physics = &dim.m_Physics;
        wyFuzzGameSystem::RegisterKinds(dim.m_Factory, 0,
                                        {"texturec", "vpc", "fpc", "materialc", "texturesetc", "tilegridc",
                                         "collisionobjectc", "convexshapec"},
                                        0, contexts);
        w->m_HasDimension = true;
        return dim;
    }

    World* Setup()
    {
        if (g_World)
            return g_World;
        World* w = g_World = new World();
        w->m_Dir = wyFuzzGameSystem::MakeFolder("/tmp/wyfuzz_collision_XXXXXX");
        if (!WriteContent())
            abort();
        w->m_Device = wyFuzzGameSystem::NewNullDevice(4, 1, 2048);
        atexit(Teardown);
        return w;
    }

    // One object of the shapes (as a collision object component builds it),
    // stepped once and deleted.
    void Simulate(Dimension& dim, wyPhysics::HCollisionShape* shapes, uint32 count, bool grid)
    {
        if (count == 0)
            return;
        wyPhysics::CollisionObjectData data;
        data.m_Type = wyPhysics::COLLISION_OBJECT_TYPE_STATIC;
        data.m_Mass = 0.0f;
        wyPhysics::StepWorldContext step;
        step.m_DT = 1.0f / 60.0f;
        if (dim.m_Physics.m_3D)
        {
            wyPhysics::World3D* world = (wyPhysics::World3D*)dim.m_World;
            wyPhysics::HCollisionObject o = wyPhysics::NewCollisionObject3D(world, data, shapes, count);
            if (!o)
                return;
            wyPhysics::StepWorld3D(world, step);
            wyPhysics::DeleteCollisionObject3D(world, o);
            return;
        }
        wyPhysics::World2D* world = (wyPhysics::World2D*)dim.m_World;
        wyPhysics::HCollisionObject o = wyPhysics::NewCollisionObject2D(world, data, shapes, count);
        if (!o)
            return;
        if (grid)
            for (uint32 i = 0; i < count; ++i)
                wyPhysics::SetGridShapeHull(o, i, 0, 0, 0, wyPhysics::HullFlags());
        wyPhysics::StepWorld2D(world, step);
        wyPhysics::DeleteCollisionObject2D(world, o);
    }

    // Objects on grids get a broadphase proxy per cell: a grid of millions of
    // cells is loaded and destroyed but not simulated, to keep runs short.
    const uint64 MAX_SIMULATED_CELLS = 1u << 16;

    bool Small(const wyGameSystem::TileGridResource* grid)
    {
        return (uint64)grid->m_ColumnCount * grid->m_RowCount * grid->m_GridShapes.Size() <= MAX_SIMULATED_CELLS;
    }

    void SimulateResource(Dimension& dim, int kind, void* resource)
    {
        if (kind == 0)
        {
            if (!Small((wyGameSystem::TileGridResource*)resource))
                return;
            // A collision object over the fuzzed grid, as a component would.
            wyGameSystem::TileGridResource* grid = (wyGameSystem::TileGridResource*)resource;
            Simulate(dim, grid->m_GridShapes.Begin(), grid->m_GridShapes.Size(), true);
            void* object = 0;
            if (wyResource::Get(dim.m_Factory, "/grid.collisionobjectc", &object) == wyResource::RESULT_OK)
            {
                wyGameSystem::CollisionObjectResource* o = (wyGameSystem::CollisionObjectResource*)object;
                Simulate(dim, o->m_Shapes, o->m_ShapeCount, o->m_TileGrid);
                wyResource::Release(dim.m_Factory, object);
            }
        }
        else if (kind == 1)
        {
            wyGameSystem::CollisionObjectResource* o = (wyGameSystem::CollisionObjectResource*)resource;
            if (!(o->m_TileGrid && (dim.m_Physics.m_3D || !Small(o->m_TileGridResource))))
                Simulate(dim, o->m_Shapes, o->m_ShapeCount, o->m_TileGrid);
        }
        else
        {
            wyGameSystem::ConvexShapeResource* s = (wyGameSystem::ConvexShapeResource*)resource;
            Simulate(dim, &s->m_Shape, 1, false);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 14))
        return 0;
    World* w = Setup();
    const int kind = (data[0] & 3) % 3;
    Dimension& dim = UseDimension(w, (data[0] >> 2) & 1);
    const std::string ext = EXTENSIONS[kind];
    const std::string fuzzed = "/f." + ext, good = "/good." + ext, reloaded = "/r." + ext;
    if (!WriteRaw(Path(fuzzed.c_str()), data + 1, size - 1) || !Copy(good.c_str(), reloaded.c_str()))
        abort();

    // Create, then a good file reloaded into it.
    void* resource = 0;
    if (wyResource::Get(dim.m_Factory, fuzzed.c_str(), &resource) == wyResource::RESULT_OK)
    {
        SimulateResource(dim, kind, resource);
        if (!Copy(good.c_str(), fuzzed.c_str()))
            abort();
        wyResource::ReloadResource(dim.m_Factory, fuzzed.c_str(), 0);
        SimulateResource(dim, kind, resource);
        wyResource::Release(dim.m_Factory, resource);
    }

    // The fuzzed bytes reloaded into a good resource.
    if (!WriteRaw(Path(fuzzed.c_str()), data + 1, size - 1))
        abort();
    void* target = 0;
    if (wyResource::Get(dim.m_Factory, reloaded.c_str(), &target) == wyResource::RESULT_OK)
    {
        if (!WriteRaw(Path(reloaded.c_str()), data + 1, size - 1))
            abort();
        wyResource::ReloadResource(dim.m_Factory, reloaded.c_str(), 0);
        SimulateResource(dim, kind, target);
        wyResource::Release(dim.m_Factory, target);
    }
    return 0;
}
