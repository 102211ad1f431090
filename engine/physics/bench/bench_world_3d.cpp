// StepWorld3D of 1,000 boxes settling on a ground box (within the 1,024
// objects a world holds), with 20 triggers and a full ray queue, beside the
// same boxes in a bare btDiscreteDynamicsWorld, so the layer's own cost
// (owner callbacks, manifold reports, trigger cache, rays) shows.
#include <benchmark/benchmark.h>

#include <vector>

#include <btBulletDynamicsCommon.h>

#include <physics/physics.h>

#include "physics/physics_3d.h"

using namespace wyPhysics;

namespace
{
    // With the ground, these make 1021 objects. The sum has to stay within the 1,024 a world
    // holds.
    const int BOX_COUNT = 1000;
    const int TRIGGER_COUNT = 20;

    struct Owner
    {
        wyTransform::Transform m_Transform;
    };
    // Both transform callbacks expect the user data to be an Owner, as Scene::Add sets it.
    void GetTransform(void* user_data, wyTransform::Transform& out) { out = ((Owner*)user_data)->m_Transform; }
    void SetTransform(void* user_data, const Point3& p, const Quat& r)
    {
        ((Owner*)user_data)->m_Transform.m_Translation = Vector3(p);
        ((Owner*)user_data)->m_Transform.m_Rotation = r;
    }
    // The report callbacks do nothing but return, so the step pays for producing reports and not
    // for handling them.
    bool OnCollision(void*, uint16_t, void*, uint16_t, void*) { return true; }
    bool OnPoint(const ContactPoint&, void*) { return true; }
    void OnRay(const RayCastResponse&, const RayCastRequest&, void*) {}
    void OnEnter(const TriggerEnter&, void*) {}
    void OnExit(const TriggerExit&, void*) {}

    // Box i of the pile: a 10 x 10 grid per layer, ten layers.
    btVector3 BoxPosition(int i)
    {
        // Box 237 is column 7, depth row 3, layer 2: x = -10 + 15.4 = 5.4, y = 1.6 + 2.4 = 4.0, z
        // = -10 + 6.6 = -3.4. Both scenes place their boxes through this function, which keeps the
        // piles alike.
        return btVector3(-10.0f + (i % 10) * 2.2f, 1.6f + (i / 100) * 1.2f, -10.0f + ((i / 10) % 10) * 2.2f);
    }

    struct Scene
    {
        Scene()
        {
            NewContextParams params;
            m_Context = NewContext3D(params);
            NewWorldParams world_params;
            world_params.m_GetWorldTransformCallback = GetTransform;
            world_params.m_SetWorldTransformCallback = SetTransform;
            m_World = NewWorld3D(m_Context, world_params);
            // Must come before the first Add: objects hold pointers into this vector, and resizing
            // it later could move the owners.
            m_Owners.resize(1 + BOX_COUNT + TRIGGER_COUNT);
            m_Ground = NewBoxShape3D(m_Context, Vector3(50, 1, 50));
            m_Box = NewBoxShape3D(m_Context, Vector3(0.5f));
            m_Zone = NewBoxShape3D(m_Context, Vector3(1.0f));
            Add(0, COLLISION_OBJECT_TYPE_STATIC, m_Ground, btVector3(0, 0, 0));
            for (int i = 0; i < BOX_COUNT; ++i)
                Add(1 + i, COLLISION_OBJECT_TYPE_DYNAMIC, m_Box, BoxPosition(i));
            // Steps of five boxes keep all the zones in the bottom layer, each centred on a box's
            // starting place. Zone 3 takes box 15, at x = 1.0, z = -7.8.
            for (int i = 0; i < TRIGGER_COUNT; ++i)
                Add(1 + BOX_COUNT + i, COLLISION_OBJECT_TYPE_TRIGGER, m_Zone, BoxPosition(i * 5));
            m_Step.m_DT = 1.0f / 60.0f;
            // Both contact callbacks are set so that the manifold reports are part of the measured
            // step.
            m_Step.m_CollisionCallback = OnCollision;
            m_Step.m_ContactPointCallback = OnPoint;
            m_Step.m_RayCastCallback = OnRay;
            m_Step.m_TriggerEnteredCallback = OnEnter;
            m_Step.m_TriggerExitedCallback = OnExit;
            // One simulated second, untimed. BareScene settles for the same number of steps.
            for (int i = 0; i < 60; ++i)
                StepWorld3D(m_World, m_Step);
        }
        // Objects first, then their shapes, then the world and last the context.
        ~Scene()
        {
            for (HCollisionObject o : m_Objects)
                DeleteCollisionObject3D(m_World, o);
            DeleteCollisionShape3D(m_Ground);
            DeleteCollisionShape3D(m_Box);
            DeleteCollisionShape3D(m_Zone);
            DeleteWorld3D(m_Context, m_World);
            DeleteContext3D(m_Context);
        }
        void Add(int owner, CollisionObjectType type, HCollisionShape shape, const btVector3& p)
        {
            // The starting position travels through the Owner, as the object data has no field set
            // for it.
            m_Owners[owner].m_Transform.m_Translation = Vector3(p.getX(), p.getY(), p.getZ());
            CollisionObjectData data;
            data.m_UserData = &m_Owners[owner];
            data.m_Type = type;
            data.m_Mass = type == COLLISION_OBJECT_TYPE_DYNAMIC ? 1.0f : 0.0f;
            m_Objects.push_back(NewCollisionObject3D(m_World, data, &shape, 1));
        }

        Context3D* m_Context;
        World3D* m_World;
        StepWorldContext m_Step;
        std::vector<Owner> m_Owners;
        std::vector<HCollisionObject> m_Objects;
        HCollisionShape m_Ground, m_Box, m_Zone;
    };

    // The same pile straight on Bullet: plain shapes, default motion states.
    struct BareScene
    {
        // The world is handed the addresses of the dispatcher, broadphase, solver and
        // configuration, so these have to be constructed before it.
        BareScene()
            : m_Dispatcher(&m_Configuration),
              m_Broadphase(btVector3(-1000, -1000, -1000), btVector3(1000, 1000, 1000), MAX_OBJECTS_3D),
              m_World(&m_Dispatcher, &m_Broadphase, &m_Solver, &m_Configuration), m_Ground(btVector3(50, 1, 50)),
              m_Box(btVector3(0.5f, 0.5f, 0.5f))
        {
            m_World.setGravity(btVector3(0, -10, 0));
            Add(&m_Ground, 0.0f, btVector3(0, 0, 0));
            for (int i = 0; i < BOX_COUNT; ++i)
                Add(&m_Box, 1.0f, BoxPosition(i));
            // The time step equals the fixed step and at most one substep is allowed, so each call
            // advances the simulation by one step.
            for (int i = 0; i < 60; ++i)
                m_World.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
        }
        // Bullet deletes neither bodies nor motion states, so both are freed here. Each body
        // leaves the world before it is deleted, and its motion state is fetched while the body
        // still exists. The world is a member and is still alive during this loop.
        ~BareScene()
        {
            for (btRigidBody* body : m_Bodies)
            {
                m_World.removeRigidBody(body);
                delete body->getMotionState();
                delete body;
            }
        }
        void Add(btCollisionShape* shape, float mass, const btVector3& p)
        {
            btVector3 inertia(0, 0, 0);
            // Zero mass makes a body static in Bullet, and its inertia stays zero. Only the boxes
            // need it computed.
            if (mass > 0.0f)
                shape->calculateLocalInertia(mass, inertia);
            btDefaultMotionState* state = new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), p));
            btRigidBody* body = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(mass, state, shape, inertia));
            m_World.addRigidBody(body);
            m_Bodies.push_back(body);
        }

        // The order of these members matters: they are constructed from top to bottom and
        // destroyed in reverse, so the world goes before the parts it points to.
        btDefaultCollisionConfiguration m_Configuration;
        btCollisionDispatcher m_Dispatcher;
        btAxisSweep3 m_Broadphase;
        btSequentialImpulseConstraintSolver m_Solver;
        btDiscreteDynamicsWorld m_World;
        btBoxShape m_Ground, m_Box;
        std::vector<btRigidBody*> m_Bodies;
    };
}

static void BM_StepWorld3D(benchmark::State& state)
{
    Scene scene;
    RayCastRequest ray;
    for (auto _ : state)
    {
        // 128 rays in a 16 x 8 pattern over the pile. Ray 37 has x = -10 + 5 * 1.3 = -3.5 and z =
        // -10 + 2 * 2.5 = -5.
        for (int i = 0; i < 128; ++i)
        {
            ray.m_From = Point3(-10.0f + (i % 16) * 1.3f, 30, -10.0f + (i / 16) * 2.5f);
            // Takes x and z from m_From, which must therefore be set first, and so the ray is
            // vertical.
            ray.m_To = Point3(ray.m_From.getX(), -5, ray.m_From.getZ());
            RequestRayCast3D(scene.m_World, ray);
        }
        // Answers the rays queued above, so the next iteration has to queue them again.
        StepWorld3D(scene.m_World, scene.m_Step);
    }
}
BENCHMARK(BM_StepWorld3D)->Unit(benchmark::kMillisecond);

static void BM_BareBulletStep(benchmark::State& state)
{
    // Built and settled before the loop, so neither counts towards the time.
    BareScene scene;
    for (auto _ : state)
        scene.m_World.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
}
BENCHMARK(BM_BareBulletStep)->Unit(benchmark::kMillisecond);
