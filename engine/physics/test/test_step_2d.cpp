// One 2D step: the trigger overlap cache alone, then contact, trigger and
// ray reports from small worlds.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <string>
#include <vector>

#include <physics/physics.h>

#include "physics/overlap_cache.h"
#include "physics/physics_2d.h"
#include <wytest/log_capture.h>

using namespace wyPhysics;

namespace
{
    // Shared by the cache tests and the trigger test, because OnEnter and OnExit ignore their user
    // data. Whoever reads it must clear it first.
    std::vector<std::string> g_Events;

    // The pointer is not followed: its value is the letter. When user data points to an Owner the
    // resulting characters mean nothing, so such tests look only at the leading sign.
    std::string Name(void* p) { return std::string(1, (char)(uintptr_t)p); }

    void OnEnter(const TriggerEnter& e, void*) { g_Events.push_back("+" + Name(e.m_UserDataA) + Name(e.m_UserDataB)); }
    void OnExit(const TriggerExit& e, void*) { g_Events.push_back("-" + Name(e.m_UserDataA) + Name(e.m_UserDataB)); }

    // One step of pairs seen ("AB" = objects A and B, user data the letter).
    std::vector<std::string> Step(OverlapCache* cache, const std::vector<std::string>& pairs)
    {
        g_Events.clear();
        // The order matters: the reset starts a new round of seen pairs, each add marks its pair
        // and reports it if new, and the prune reports and drops those not marked. Pruning before
        // the adds would make each stored pair exit.
        OverlapCacheReset(cache);
        for (const std::string& p : pairs)
        {
            OverlapCacheAddData d;
            d.m_TriggerEnteredCallback = OnEnter;
            d.m_ObjectA = d.m_UserDataA = (void*)(uintptr_t)p[0];
            d.m_ObjectB = d.m_UserDataB = (void*)(uintptr_t)p[1];
            OverlapCacheAdd(cache, d);
        }
        OverlapCachePruneData prune;
        prune.m_TriggerExitedCallback = OnExit;
        OverlapCachePrune(cache, prune);
        return g_Events;
    }
}

TEST(OverlapCache, PairsEnterOnceAndExitOnce)
{
    typedef std::vector<std::string> V;
    struct Case
    {
        V m_Seen, m_Events;
    };
    // The rows share one cache, so each depends on those before it. After the fourth, AB and AC
    // are stored; the fifth sees just AC, so AB exits, and the empty sixth ends AC. The last row
    // leaves AB stored for the checks after the loop.
    const Case steps[] = {
        {{"AB"}, {"+AB"}},
        {{"AB"}, {}},
        {{"BA"}, {}},           // the same pair either way round
        {{"AB", "AC"}, {"+AC"}},
        {{"AC"}, {"-AB"}},
        {{}, {"-AC"}},
        {{}, {}},
        {{"AB", "AB"}, {"+AB"}}, // seen twice in one step: entered once
    };
    OverlapCache cache;
    OverlapCacheInit(&cache);
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
        EXPECT_EQ(steps[i].m_Events, Step(&cache, steps[i].m_Seen)) << "step " << i;
    // A deleted object leaves without an exit.
    OverlapCacheRemove(&cache, (void*)(uintptr_t)'A');
    // AB was still stored when A was removed, so this empty step would have given "-AB". The next
    // step enters AB again, which shows that B's side of the pair has gone too.
    EXPECT_EQ(V{}, Step(&cache, {}));
    EXPECT_EQ(V{"+AB"}, Step(&cache, {"AB"}));
}

TEST(OverlapCache, SeventeenthPairIsLoggedAndNeverReported)
{
    wytest::LogCapture log;
    OverlapCache cache;
    OverlapCacheInit(&cache);
    // A is paired with the letters a to q. Sixteen partners fit in one entry, so q, the
    // seventeenth, is the one left out.
    std::vector<std::string> pairs;
    for (int i = 0; i < 17; ++i)
        pairs.push_back(std::string("A") + (char)('a' + i));
    std::vector<std::string> events = Step(&cache, pairs);
    EXPECT_EQ(16u, events.size());
    EXPECT_EQ(events.end(), std::find(events.begin(), events.end(), "+Aq"));
    EXPECT_TRUE(log.Contains(
        "ERROR:PHYSICS: Trigger overlap capacity reached, overlap will not be stored for enter/exit callbacks."));
    // The partner side full: the pair is taken back out of A's entry too.
    log.Clear();
    // A is now the second object of the pair. Its sixteen partners are still stored during the
    // add, as they leave only in the prune that follows, so A is full again although q has room.
    events = Step(&cache, {"qA"});
    EXPECT_TRUE(log.Contains("Trigger overlap capacity reached"));
    EXPECT_EQ(16u, events.size()); // the sixteen not seen exit; q never entered nor exits
    // Both spellings are checked, because an exit may name the two objects in either order.
    EXPECT_EQ(events.end(), std::find(events.begin(), events.end(), "-Aq"));
    EXPECT_EQ(events.end(), std::find(events.begin(), events.end(), "-qA"));
}

TEST(OverlapCache, GrowsPastItsFirstCapacity)
{
    OverlapCache cache;
    OverlapCacheInit(&cache);
    uint32_t first = cache.Capacity();
    g_Events.clear();
    OverlapCacheReset(&cache);
    for (uintptr_t i = 0; i < 200; ++i)
    {
        OverlapCacheAddData d;
        d.m_TriggerEnteredCallback = OnEnter;
        // Even offsets for one object and odd for the other make all 400 addresses different. The
        // 200 pairs share no object, so the cache must hold an entry for each, twice the number of
        // pairs.
        d.m_ObjectA = d.m_UserDataA = (void*)(0x1000 + 2 * i);
        d.m_ObjectB = d.m_UserDataB = (void*)(0x1001 + 2 * i);
        OverlapCacheAdd(&cache, d);
    }
    EXPECT_EQ(200u, g_Events.size());
    EXPECT_EQ(400u, cache.Size());
    EXPECT_GT(cache.Capacity(), first);
}

namespace
{
    // Stands for a game object: its address is the user data, and the world reads its place
    // through GetTransform.
    struct Owner
    {
        wyTransform::Transform m_Transform;
        char m_Name;
    };
    void GetTransform(void* user_data, wyTransform::Transform& out) { out = ((Owner*)user_data)->m_Transform; }
    // Discards what the simulation writes back, so an Owner's transform holds just what the test
    // put there.
    void SetTransform(void*, const Point3&, const Quat&) {}

    // A response and its request's id are pushed together, so equal indices in m_Rays and m_RayIds
    // belong to the same ray.
    struct Reports
    {
        int m_Collisions = 0;
        std::vector<ContactPoint> m_Points;
        std::vector<RayCastResponse> m_Rays;
        std::vector<uint16_t> m_RayIds;
    };
    // Both answer false: the 2D step reports on regardless.
    bool OnCollision(void*, uint16_t, void*, uint16_t, void* user_data)
    {
        ++((Reports*)user_data)->m_Collisions;
        return false;
    }
    bool OnContactPoint(const ContactPoint& p, void* user_data)
    {
        ((Reports*)user_data)->m_Points.push_back(p);
        return false;
    }
    void OnRay(const RayCastResponse& r, const RayCastRequest& q, void* user_data)
    {
        ((Reports*)user_data)->m_Rays.push_back(r);
        ((Reports*)user_data)->m_RayIds.push_back(q.m_UserId);
    }

    // The step context holds pointers to this object's own m_Reports. A copied or moved scene
    // would go on reporting into the old one, so it has to stay where it was built.
    struct Scene
    {
        explicit Scene(float impulse_limit = 0.0f)
        {
            NewContextParams params;
            params.m_ContactImpulseLimit = impulse_limit;
            m_Context = NewContext2D(params);
            NewWorldParams world_params;
            world_params.m_GetWorldTransformCallback = GetTransform;
            world_params.m_SetWorldTransformCallback = SetTransform;
            m_World = NewWorld2D(m_Context, world_params);
            m_Step.m_DT = 1.0f / 60.0f;
            m_Step.m_CollisionCallback = OnCollision;
            m_Step.m_CollisionUserData = &m_Reports;
            m_Step.m_ContactPointCallback = OnContactPoint;
            m_Step.m_ContactPointUserData = &m_Reports;
            m_Step.m_RayCastCallback = OnRay;
            m_Step.m_RayCastUserData = &m_Reports;
            m_Step.m_TriggerEnteredCallback = OnEnter;
            m_Step.m_TriggerExitedCallback = OnExit;
        }
        ~Scene()
        {
            // Taken down in reverse order of dependence: objects before the shapes they use, then
            // the world, then its context.
            for (HCollisionObject o : m_Objects)
                DeleteCollisionObject2D(m_World, o);
            for (HCollisionShape s : m_Shapes)
                DeleteCollisionShape2D(s);
            DeleteWorld2D(m_Context, m_World);
            DeleteContext2D(m_Context);
        }
        HCollisionObject Add(Owner* owner, CollisionObjectType type, HCollisionShape shape, float x, float y)
        {
            // The scene takes the shape over and deletes it at the end, so each call needs a shape
            // of its own; one passed twice would be deleted twice.
            m_Shapes.push_back(shape);
            // Set before the object is created, because CollisionObjectData is given no position
            // here: the world gets the starting place from the owner through its transform
            // callback.
            owner->m_Transform.m_Translation = Vector3(x, y, 0);
            CollisionObjectData data;
            data.m_UserData = owner;
            data.m_Type = type;
            data.m_Mass = type == COLLISION_OBJECT_TYPE_DYNAMIC ? 1.0f : 0.0f;
            HCollisionObject o = NewCollisionObject2D(m_World, data, &shape, 1);
            m_Objects.push_back(o);
            return o;
        }

        Context2D* m_Context;
        World2D* m_World;
        StepWorldContext m_Step;
        Reports m_Reports;
        std::vector<HCollisionShape> m_Shapes;
        std::vector<HCollisionObject> m_Objects;
    };
}

TEST(Step2D, ContactsBelowTheImpulseLimitAreNotReported)
{
    Scene s(5.0f);
    Owner ground{{}, 'G'}, ball{{}, 'B'};
    s.Add(&ground, COLLISION_OBJECT_TYPE_STATIC, NewBoxShape2D(s.m_Context, Vector3(10, 1, 0)), 0, 0);
    // The ball falls from 6 to a rest at 1 + 0.5 = 1.5. Over 4.5 units at gravity 10 it reaches
    // about 9.5, and with mass 1 the landing impulse is well above the limit of 5. The fall takes
    // about 57 of the 120 steps.
    s.Add(&ball, COLLISION_OBJECT_TYPE_DYNAMIC, NewCircleShape2D(s.m_Context, 0.5f), 0, 6);
    int hit_steps = 0;
    for (int i = 0; i < 120; ++i)
    {
        int before = s.m_Reports.m_Collisions;
        size_t points_before = s.m_Reports.m_Points.size();
        StepWorld2D(s.m_World, s.m_Step);
        if (s.m_Reports.m_Collisions > before)
        {
            ++hit_steps;
            // One contact point for a circle, with the patched depth.
            ASSERT_EQ(points_before + 1, s.m_Reports.m_Points.size());
            const ContactPoint& p = s.m_Reports.m_Points.back();
            EXPECT_GE(p.m_AppliedImpulse, 5.0f);
            EXPECT_NEAR(1.0f, p.m_PositionA.getY(), 0.1f);
            EXPECT_GE(p.m_Distance, 0.0f);
            // The static ground has mass 0 and the ball 1, so the sum holds whichever of them is
            // reported as A.
            EXPECT_EQ(1.0f, p.m_MassA + p.m_MassB);
        }
    }
    // The hard landing is reported; the resting contact after it (impulse about
    // m g dt = 0.17) never is, although the callbacks answered false.
    EXPECT_GE(hit_steps, 1);
    // The landing may be spread over a few steps, but a resting contact that got through would
    // count in nearly each of the sixty or so steps after it.
    EXPECT_LE(hit_steps, 3);
    int after = s.m_Reports.m_Collisions;
    for (int i = 0; i < 30; ++i)
        StepWorld2D(s.m_World, s.m_Step);
    EXPECT_EQ(after, s.m_Reports.m_Collisions);
}

TEST(Step2D, KinematicTriggerFollowsItsOwnerAndEntersAndLeavesOnce)
{
    Scene s;
    Owner box{{}, 'X'}, trigger{{}, 'T'};
    s.Add(&box, COLLISION_OBJECT_TYPE_STATIC, NewBoxShape2D(s.m_Context, Vector3(1, 1, 0)), 0, 0);
    HCollisionObject t = s.Add(&trigger, COLLISION_OBJECT_TYPE_TRIGGER, NewCircleShape2D(s.m_Context, 0.5f), -5, 0);
    std::vector<std::string> all;
    for (int i = 0; i <= 100; ++i)
    {
        // Moving the owner is enough: the step fetches the new transform for the trigger. The
        // circle overlaps the box between about x = -1.5 and 1.5, so in 101 steps of 0.1 it enters
        // once and leaves once.
        trigger.m_Transform.m_Translation = Vector3(-5.0f + 0.1f * i, 0, 0);
        g_Events.clear();
        StepWorld2D(s.m_World, s.m_Step);
        // The list is cleared before each step, so the events are gathered here; a pair entering
        // again on later steps would show as extra entries.
        all.insert(all.end(), g_Events.begin(), g_Events.end());
    }
    EXPECT_NEAR(5.0f, GetWorldPosition2D(s.m_Context, t).getX(), 1e-4f);
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ('+', all[0][0]);
    EXPECT_EQ('-', all[1][0]);
}

TEST(Step2D, RayQueueAndHits)
{
    wytest::LogCapture log;
    Scene s;
    Owner near_box{{}, 'N'}, far_box{{}, 'F'}, sensor{{}, 'S'}, ignored{{}, 'I'};
    // The far box is added before the near one, so the nearest hit cannot come from creation
    // order. Their faces are at 19 and 21, and at 9 and 11.
    s.Add(&far_box, COLLISION_OBJECT_TYPE_STATIC, NewBoxShape2D(s.m_Context, Vector3(1, 1, 0)), 20, 0);
    s.Add(&near_box, COLLISION_OBJECT_TYPE_STATIC, NewBoxShape2D(s.m_Context, Vector3(1, 1, 0)), 10, 0);
    s.Add(&sensor, COLLISION_OBJECT_TYPE_TRIGGER, NewBoxShape2D(s.m_Context, Vector3(1, 1, 0)), 5, 0);
    s.Add(&ignored, COLLISION_OBJECT_TYPE_STATIC, NewBoxShape2D(s.m_Context, Vector3(1, 1, 0)), 3, 0);

    RayCastRequest zero;
    RequestRayCast2D(s.m_World, zero);
    EXPECT_TRUE(log.Contains("WARNING:PHYSICS: Ray had 0 length when ray casting, ignoring request."));

    RayCastRequest through; // far to near: the nearer hit is kept
    through.m_From = Point3(30, 0, 0);
    through.m_To = Point3(-30, 0, 0);
    through.m_UserId = 1;
    // The copy brings every field along, so the ends and the id are replaced, while later copies
    // of the first request are unaffected by the ignored user data set here.
    RayCastRequest from_left = through; // passes the ignored box and the sensor
    from_left.m_From = Point3(-30, 0, 0);
    from_left.m_To = Point3(30, 0, 0);
    from_left.m_IgnoredUserData = &ignored;
    from_left.m_UserId = 2;
    RayCastRequest miss = through;
    miss.m_From = Point3(0, 50, 0);
    miss.m_To = Point3(10, 50, 0);
    miss.m_UserId = 3;
    RequestRayCast2D(s.m_World, through);
    RequestRayCast2D(s.m_World, from_left);
    RequestRayCast2D(s.m_World, miss);
    // Three requests are queued already, so this fills the queue to exactly 64. The zero-length
    // request took no place, or the last of these would be refused.
    for (int i = 3; i < 64; ++i)
        RequestRayCast2D(s.m_World, miss);
    // Drops the earlier text, so the message checked next must come from the request after this
    // line.
    log.Clear();
    RequestRayCast2D(s.m_World, through);
    EXPECT_TRUE(log.Contains("WARNING:PHYSICS: Ray cast query buffer is full (64), ignoring request."));
    StepWorld2D(s.m_World, s.m_Step);
    // The responses come in the order of the requests, and a miss is answered as well, so the
    // refused request is the only one without a response.
    ASSERT_EQ(64u, s.m_Reports.m_Rays.size());
    const RayCastResponse& r1 = s.m_Reports.m_Rays[0];
    ASSERT_TRUE(r1.m_Hit);
    // Starting at x = 30, the first face met is that of the far box at 21; the near box is further
    // along this ray.
    EXPECT_EQ(&far_box, r1.m_CollisionObjectUserData);
    EXPECT_NEAR(21.0f, r1.m_Position.getX(), 1e-4f);
    const RayCastResponse& r2 = s.m_Reports.m_Rays[1];
    ASSERT_TRUE(r2.m_Hit);
    EXPECT_EQ(&near_box, r2.m_CollisionObjectUserData);
    EXPECT_NEAR(9.0f, r2.m_Position.getX(), 1e-4f);
    // The normal faces back towards the start of the ray, so a ray travelling in +x gets -1.
    EXPECT_NEAR(-1.0f, r2.m_Normal.getX(), 1e-5f);
    EXPECT_FALSE(s.m_Reports.m_Rays[2].m_Hit);
    EXPECT_EQ(3, s.m_Reports.m_RayIds[2]);
    // The queue is empty again and takes 64 more.
    s.m_Reports.m_Rays.clear();
    for (int i = 0; i < 64; ++i)
        RequestRayCast2D(s.m_World, miss);
    StepWorld2D(s.m_World, s.m_Step);
    EXPECT_EQ(64u, s.m_Reports.m_Rays.size());
}
