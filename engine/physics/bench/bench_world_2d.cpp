// StepWorld2D of 1,000 bodies with 50 triggers and a full ray queue, beside
// the same scene stepped by a bare b2World::Step, so the layer's own cost
// (owner callbacks, rays, trigger cache) shows.
#include <benchmark/benchmark.h>

#include <vector>

#include <box2d/box2d.h>

#include <physics/physics.h>

#include "physics/physics_2d.h"

using namespace wyPhysics;

namespace
{
    // Stands in for a game object. Its address is the user data of a collision object, and the two
    // transform callbacks cast it back.
    struct Owner
    {
        wyTransform::Transform m_Transform;
    };
    void GetTransform(void* user_data, wyTransform::Transform& out) { out = ((Owner*)user_data)->m_Transform; }
    // Writes position and rotation and leaves the rest of the transform alone.
    void SetTransform(void* user_data, const Point3& p, const Quat& r)
    {
        ((Owner*)user_data)->m_Transform.m_Translation = Vector3(p);
        ((Owner*)user_data)->m_Transform.m_Rotation = r;
    }
    // The result callbacks are empty, so the timing holds the cost of reaching them and no work of
    // their own.
    void OnRay(const RayCastResponse&, const RayCastRequest&, void*) {}
    void OnEnter(const TriggerEnter&, void*) {}
    void OnExit(const TriggerExit&, void*) {}

    // Both benchmarks build this scene, so they start from the same settled pile and differ in how
    // it is stepped.
    struct Scene
    {
        Scene()
        {
            NewContextParams params;
            m_Context = NewContext2D(params);
            NewWorldParams world_params;
            world_params.m_GetWorldTransformCallback = GetTransform;
            world_params.m_SetWorldTransformCallback = SetTransform;
            m_World = NewWorld2D(m_Context, world_params);
            // Sized before the first Add, because each object keeps the address of its Owner and a
            // later growth would leave those pointers dangling. 1100 covers the 1051 slots in use:
            // ground, 1000 balls, 50 zones.
            m_Owners.resize(1100);
            m_Ground = NewBoxShape2D(m_Context, Vector3(200, 1, 0));
            m_Ball = NewCircleShape2D(m_Context, 0.5f);
            m_Zone = NewBoxShape2D(m_Context, Vector3(0.6f, 0.6f, 0));
            Add(0, COLLISION_OBJECT_TYPE_STATIC, m_Ground, 0, -1);
            // Ten rows of 100. Ball 250 is column 50 of row 2, at x = -100 + 100 = 0 and y = 1 + 3
            // = 4.
            for (int i = 0; i < 1000; ++i)
                Add(1 + i, COLLISION_OBJECT_TYPE_DYNAMIC, m_Ball, -100.0f + (i % 100) * 2.0f, 1.0f + (i / 100) * 1.5f);
            // Zones sit at the height of the lowest balls, spaced two ball columns apart, from x =
            // -100 to 96.
            for (int i = 0; i < 50; ++i)
                Add(1001 + i, COLLISION_OBJECT_TYPE_TRIGGER, m_Zone, -100.0f + i * 4.0f, 1.5f);
            m_Step.m_DT = 1.0f / 60.0f;
            m_Step.m_RayCastCallback = OnRay;
            m_Step.m_TriggerEnteredCallback = OnEnter;
            m_Step.m_TriggerExitedCallback = OnExit;
            // Let the pile settle so both variants step the same kind of scene.
            for (int i = 0; i < 120; ++i)
                StepWorld2D(m_World, m_Step);
        }
        // Objects go before the shapes they were made from, then the world, then the context that
        // made it.
        ~Scene()
        {
            for (HCollisionObject o : m_Objects)
                DeleteCollisionObject2D(m_World, o);
            DeleteCollisionShape2D(m_Ground);
            DeleteCollisionShape2D(m_Ball);
            DeleteCollisionShape2D(m_Zone);
            DeleteWorld2D(m_Context, m_World);
            DeleteContext2D(m_Context);
        }
        void Add(int owner, CollisionObjectType type, HCollisionShape shape, float x, float y)
        {
            // The object data carries no position. It is set in the Owner first, where
            // GetTransform can read it once the object is created.
            m_Owners[owner].m_Transform.m_Translation = Vector3(x, y, 0);
            CollisionObjectData data;
            data.m_UserData = &m_Owners[owner];
            data.m_Type = type;
            data.m_Mass = type == COLLISION_OBJECT_TYPE_DYNAMIC ? 1.0f : 0.0f;
            m_Objects.push_back(NewCollisionObject2D(m_World, data, &shape, 1));
        }

        Context2D* m_Context;
        World2D* m_World;
        StepWorldContext m_Step;
        std::vector<Owner> m_Owners;
        std::vector<HCollisionObject> m_Objects;
        HCollisionShape m_Ground, m_Ball, m_Zone;
    };
}

static void BM_StepWorld2D(benchmark::State& state)
{
    Scene scene;
    RayCastRequest ray;
    for (auto _ : state)
    {
        // Rays are requested again before each step, since StepWorld2D is what answers them. They
        // point straight down from y = 30 to -5, at x = -100 to 89, and queuing them is part of
        // the timed work.
        for (int i = 0; i < 64; ++i)
        {
            ray.m_From = Point3(-100.0f + i * 3.0f, 30, 0);
            ray.m_To = Point3(-100.0f + i * 3.0f, -5, 0);
            RequestRayCast2D(scene.m_World, ray);
        }
        StepWorld2D(scene.m_World, scene.m_Step);
    }
}
BENCHMARK(BM_StepWorld2D)->Unit(benchmark::kMillisecond);

static void BM_BareBox2DStep(benchmark::State& state)
{
    Scene scene;
    // Reaches past the wrapper to the Box2D world inside it. Stepping that directly leaves out the
    // transform callbacks, the ray queue and the trigger handling, though the trigger bodies are
    // still in the world.
    b2World& world = scene.m_World->m_World;
    for (auto _ : state)
        world.Step(1.0f / 60.0f, 10, 10);
}
BENCHMARK(BM_BareBox2DStep)->Unit(benchmark::kMillisecond);
