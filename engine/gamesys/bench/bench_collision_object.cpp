// One frame of a collection of 500 dynamic boxes piled on a floor: the
// collision object kind's Update (ray drain, step, transforms back to the
// game objects, a report per touching pair and contact point) and PostUpdate,
// with the collection's dispatch of those reports. Beside it the same bodies
// stepped by a bare b2World::Step, so the component's own cost shows. A pile
// at rest falls asleep and reports nothing, so in both variants the floor is
// kinematic and shifts by 0.01 every frame, which keeps the pile awake.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <box2d/box2d.h>

#include <gameobject/gameobject.h>
#include <gamesys/gamesys.h>
#include <physics/physics.h>
#include <resource/resource.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wytest/temp.h>

#include "gamesys/physics.wbx.h"
#include "bench_fixture.h"

namespace
{
    const uint32 BOX_COUNT = 500;
    const uint32 BOXES_PER_ROW = 50;
    const float FLOOR_HALF_WIDTH = 120.0f;
    const float FLOOR_SHIFT = 0.01f;

    // Where box i starts: rows of 50, 2.5 units apart, above the floor's top at y = 1.
    float BoxX(uint32 i) { return -60.0f + 2.5f * (float)(i % BOXES_PER_ROW); }
    float BoxY(uint32 i) { return 2.2f + 2.2f * (float)(i / BOXES_PER_ROW); }

    struct Scene
    {
        std::string m_Dir;
        wyResource::HFactory m_Factory = 0;
        wyGameObject::Register* m_Register = 0;
        wyGameObject::Collection* m_Collection = 0;
        wyGameSystem::PhysicsContext m_Physics = {};
        wyGameObject::Prototype m_Box;
        wyGameObject::Prototype m_Floor;
        void* m_BoxResource = 0;
        void* m_FloorResource = 0;
        wyGameObject::Instance* m_FloorInstance = 0;
        float m_Shift = FLOOR_SHIFT;

        bool SaveObject(const char* name, wyPhysicsWBX::CollisionObjectType type, float mass, float hx, float hy)
        {
            float data[3] = {hx, hy, 1.0f};
            wyPhysicsWBX::CollisionShape::Shape shape;
            memset(&shape, 0, sizeof(shape));
            shape.m_ShapeType = wyPhysicsWBX::CollisionShape::TYPE_BOX;
            shape.m_Rotation.m_W = 1.0f;
            shape.m_Count = 3;
            const char* mask[] = {"box", "floor"};
            wyPhysicsWBX::CollisionObjectDesc desc;
            memset(&desc, 0, sizeof(desc));
            desc.m_CollisionShape = "";
            desc.m_Type = type;
            desc.m_Mass = mass;
            desc.m_Friction = 0.5f;
            desc.m_Group = type == wyPhysicsWBX::COLLISION_OBJECT_TYPE_DYNAMIC ? "box" : "floor";
            desc.m_Mask = {mask, 2};
            desc.m_EmbeddedCollisionShape.m_Shapes = {&shape, 1};
            desc.m_EmbeddedCollisionShape.m_Data = {data, 3};
            return wyWBX::SaveMessageToFile(&desc, wyPhysicsWBX::CollisionObjectDesc::m_WBXDescriptor,
                                            (m_Dir + name).c_str()) == wyWBX::RESULT_OK;
        }

        bool Prototype(wyGameObject::Prototype* prototype, void* resource)
        {
            uint32 index = 0;
            return wyBenchGameSystem::AddPrototypeComponent(m_Factory, m_Register, prototype, "collisionobjectc", "co",
                                                            resource, &index);
        }

        // Reports go to game objects by identifier: each gets one.
        wyGameObject::Instance* Add(wyGameObject::Prototype* prototype, float x, float y)
        {
            char id[32];
            snprintf(id, sizeof(id), "/o%u", wyGameObject::GetInstanceCount(m_Collection));
            wyGameObject::Instance* instance = wyGameObject::NewInstance(m_Collection, prototype, 0);
            if (!instance || wyGameObject::SetIdentifier(m_Collection, instance, id) != wyGameObject::RESULT_OK)
                return 0;
            wyGameObject::SetPosition(instance, Vectormath::Aos::Point3(x, y, 0.0f));
            return wyGameObject::CreateComponents(m_Collection, instance) ? instance : 0;
        }

        bool New()
        {
            wyLogSetlevel(WY_LOG_SEVERITY_ERROR);
            wyWBX::RegisterAllTypes();
            m_Dir = wytest::MakeTempDir("bench_collision");
            if (m_Dir.empty())
                return false;
            if (!SaveObject("/box.collisionobjectc", wyPhysicsWBX::COLLISION_OBJECT_TYPE_DYNAMIC, 1.0f, 1.0f, 1.0f) ||
                !SaveObject("/floor.collisionobjectc", wyPhysicsWBX::COLLISION_OBJECT_TYPE_KINEMATIC, 0.0f,
                            FLOOR_HALF_WIDTH, 1.0f))
                return false;
            wyPhysics::NewContextParams params;
            m_Physics.m_Context = wyPhysics::NewContext2D(params);
            if (!m_Physics.m_Context)
                return false;
            // Room for every report of the pile, as a project with this many bodies sets.
            m_Physics.m_MaxCollisionCount = 4096;
            m_Physics.m_MaxContactPointCount = 4096;
            wyResource::NewFactoryParams fp;
            m_Factory = wyResource::NewFactory(&fp, ("file:" + m_Dir).c_str());
            if (!m_Factory)
                return false;
            wyGameSystem::RegistrationContexts contexts;
            contexts.m_Physics = &m_Physics;
            m_Register = wyGameObject::NewRegister();
            if (!wyBenchGameSystem::RegisterKinds(m_Factory, m_Register, {"texturesetc", "tilegridc", "collisionobjectc"},
                                                  "collisionobjectc", contexts))
                return false;
            if (wyResource::Get(m_Factory, "/box.collisionobjectc", &m_BoxResource) != wyResource::RESULT_OK ||
                wyResource::Get(m_Factory, "/floor.collisionobjectc", &m_FloorResource) != wyResource::RESULT_OK)
                return false;
            if (!Prototype(&m_Box, m_BoxResource) || !Prototype(&m_Floor, m_FloorResource))
                return false;
            // Without a factory the collection releases no prototype.
            m_Collection = wyGameObject::NewCollection("bench", 0, m_Register, BOX_COUNT + 1);
            if (!m_Collection || !(m_FloorInstance = Add(&m_Floor, 0.0f, 0.0f)))
                return false;
            for (uint32 i = 0; i < BOX_COUNT; ++i)
                if (!Add(&m_Box, BoxX(i), BoxY(i)))
                    return false;
            if (!wyGameObject::Init(m_Collection))
                return false;
            // Let the pile settle so both variants step a resting scene.
            for (int i = 0; i < 240; ++i)
                Frame();
            return true;
        }

        void Frame()
        {
            m_Shift = -m_Shift;
            wyGameObject::SetPosition(m_FloorInstance, Vectormath::Aos::Point3(m_Shift, 0.0f, 0.0f));
            wyGameObject::UpdateContext update;
            update.m_DT = 1.0f / 60.0f;
            wyGameObject::Update(m_Collection, &update);
            wyGameObject::PostUpdate(m_Collection);
        }

        void Delete()
        {
            if (m_Collection)
                wyGameObject::DeleteCollection(m_Collection);
            if (m_Register)
            {
                wyGameObject::PostUpdate(m_Register);
                wyGameObject::DeleteRegister(m_Register);
            }
            if (m_BoxResource)
                wyResource::Release(m_Factory, m_BoxResource);
            if (m_FloorResource)
                wyResource::Release(m_Factory, m_FloorResource);
            if (m_Factory)
                wyResource::DeleteFactory(m_Factory);
            if (m_Physics.m_Context)
                wyPhysics::DeleteContext2D((wyPhysics::Context2D*)m_Physics.m_Context);
            if (!m_Dir.empty())
                wytest::RemoveTree(m_Dir);
        }
    };
}

static void BM_CollisionObjectFrame(benchmark::State& state)
{
    Scene scene;
    if (!scene.New())
    {
        state.SkipWithError("scene set-up failed");
        scene.Delete();
        return;
    }
    for (auto _ : state)
        scene.Frame();
    state.SetItemsProcessed(state.iterations() * BOX_COUNT);
    scene.Delete();
}
BENCHMARK(BM_CollisionObjectFrame)->Unit(benchmark::kMillisecond);

// The same bodies (shapes, masses, friction, start positions) in a b2World
// of their own, settled as long, stepped as the physics layer steps.
static void BM_BareBox2DStepOfTheSameBodies(benchmark::State& state)
{
    b2World world(b2Vec2(0.0f, -10.0f));
    b2BodyDef floor_def;
    floor_def.type = b2_kinematicBody;
    b2Body* floor = world.CreateBody(&floor_def);
    b2PolygonShape floor_shape;
    floor_shape.SetAsBox(FLOOR_HALF_WIDTH, 1.0f);
    b2FixtureDef floor_fixture;
    floor_fixture.shape = &floor_shape;
    floor_fixture.friction = 0.5f;
    floor->CreateFixture(&floor_fixture);
    b2PolygonShape box_shape;
    box_shape.SetAsBox(1.0f, 1.0f);
    for (uint32 i = 0; i < BOX_COUNT; ++i)
    {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(BoxX(i), BoxY(i));
        b2Body* body = world.CreateBody(&def);
        b2FixtureDef fixture;
        fixture.shape = &box_shape;
        fixture.friction = 0.5f;
        fixture.density = 1.0f / 4.0f; // mass 1 over the 2 x 2 box
        body->CreateFixture(&fixture);
    }
    float shift = FLOOR_SHIFT;
    auto step = [&]() {
        shift = -shift;
        floor->SetTransform(b2Vec2(shift, 0.0f), 0.0f);
        floor->SetAwake(true);
        world.Step(1.0f / 60.0f, 10, 10);
    };
    for (int i = 0; i < 240; ++i)
        step();
    for (auto _ : state)
        step();
    state.SetItemsProcessed(state.iterations() * BOX_COUNT);
}
BENCHMARK(BM_BareBox2DStepOfTheSameBodies)->Unit(benchmark::kMillisecond);
