// One 3D step: collision and contact-point reports with their early stops,
// the ray queue, trigger enters and exits, and the scale.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "physics_3d_test_util.h"
#include <wytest/log_capture.h>

using namespace physics3d_test;

namespace
{
    // Gathers what the step callbacks deliver and holds the answers they give back. Listen hands
    // its address to every callback as user data, so it has to stay alive and in place while the
    // scene is stepped. Tests set the answers before a step and read the counts and lists after
    // it.
    struct Reports
    {
        int m_Collisions = 0;
        int m_Points = 0;
        // Returned by OnCollision and OnPoint. With true, reporting goes on; with false, reports
        // of that kind stop for the rest of the step.
        bool m_CollisionAnswer = true;
        bool m_PointAnswer = true;
        std::vector<ContactPoint> m_ContactPoints;
        std::vector<RayCastResponse> m_Rays;
        std::vector<std::string> m_Triggers; // "+" or "-" and the two owners' names
        // Maps an owner pointer to a short name, filled by the free function Name below. It has to
        // be filled before the first step whose trigger events are compared.
        std::vector<std::pair<void*, std::string>> m_Names;

        // Linear search where the first match wins. An object that was never named comes out as
        // "?", so an unexpected pair still shows up in m_Triggers, for example as "+?T", and fails
        // the comparison instead of being lost.
        std::string Name(void* p)
        {
            for (auto& n : m_Names)
                if (n.first == p)
                    return n.second;
            return "?";
        }
    };

    // Counts before answering, so the report that stops the others is itself counted: with a false
    // answer the count ends at 1, not 0.
    bool OnCollision(void*, uint16_t, void*, uint16_t, void* user_data)
    {
        Reports* r = (Reports*)user_data;
        ++r->m_Collisions;
        return r->m_CollisionAnswer;
    }

    // Stores a copy of the point, so its fields can be checked once the step is over. Like
    // OnCollision, it counts the point whose answer ends the reports.
    bool OnPoint(const ContactPoint& point, void* user_data)
    {
        Reports* r = (Reports*)user_data;
        ++r->m_Points;
        r->m_ContactPoints.push_back(point);
        return r->m_PointAnswer;
    }

    // Responses are kept in order of arrival. The request is ignored, so tests match a response to
    // its request by index.
    void OnRay(const RayCastResponse& response, const RayCastRequest&, void* user_data)
    {
        ((Reports*)user_data)->m_Rays.push_back(response);
    }

    // Sorts the two names, because either object may arrive as A. A trigger "T" and a body "B"
    // give "+BT" both ways round.
    void OnEnter(const TriggerEnter& e, void* user_data)
    {
        Reports* r = (Reports*)user_data;
        std::string a = r->Name(e.m_UserDataA), b = r->Name(e.m_UserDataB);
        r->m_Triggers.push_back("+" + (a < b ? a + b : b + a));
    }

    // Uses the same name order as OnEnter, so the exit of a pair differs from its enter only in
    // the sign.
    void OnExit(const TriggerExit& e, void* user_data)
    {
        Reports* r = (Reports*)user_data;
        std::string a = r->Name(e.m_UserDataA), b = r->Name(e.m_UserDataB);
        r->m_Triggers.push_back("-" + (a < b ? a + b : b + a));
    }

    // The callbacks sit in the scene's step settings and stay there for later steps. Steps taken
    // before this call report nothing to the test, which is how objects can settle unobserved.
    void Listen(Scene3D& scene, Reports& reports)
    {
        scene.m_Step.m_CollisionCallback = OnCollision;
        scene.m_Step.m_CollisionUserData = &reports;
        scene.m_Step.m_ContactPointCallback = OnPoint;
        scene.m_Step.m_ContactPointUserData = &reports;
        scene.m_Step.m_RayCastCallback = OnRay;
        scene.m_Step.m_RayCastUserData = &reports;
        scene.m_Step.m_TriggerEnteredCallback = OnEnter;
        scene.m_Step.m_TriggerEnteredUserData = &reports;
        scene.m_Step.m_TriggerExitedCallback = OnExit;
        scene.m_Step.m_TriggerExitedUserData = &reports;
    }

    // The key is the object's user data, the same pointer that trigger events carry, so the object
    // must already have its owner when it is named.
    void Name(Reports& reports, HCollisionObject o, const char* name)
    {
        reports.m_Names.push_back({ GetCollisionObjectUserData3D(o), name });
    }
}

// Two boxes resting on the ground: two manifolds of four points each. A false
// answer stops reports of its kind for the rest of the step; once points stop,
// every later manifold counts as having no impulse.
TEST(Step3D, FalseAnswersStopReportsOfTheirKind)
{
    // The two answers and the impulse limit are the inputs; the two counts are what a single step
    // must then report.
    struct Case
    {
        const char* m_Name;
        bool m_CollisionAnswer, m_PointAnswer;
        float m_ImpulseLimit;
        int m_Collisions, m_Points;
    };
    // Two manifolds of four points give at most 2 collisions and 8 points. When the first point
    // answers false, the second manifold has an impulse of 0: that still passes a limit of 0, so 2
    // collisions are reported, but it falls below 1e-4, so only 1 is.
    const Case cases[] = {
        { "both go on", true, true, 0.0f, 2, 8 },
        { "collisions stop, points go on", false, true, 0.0f, 1, 8 },
        { "points stop, collisions go on", true, false, 0.0f, 2, 1 },
        { "points stop, later impulses are 0", true, false, 1e-4f, 1, 1 },
        { "both stop", false, false, 0.0f, 1, 1 },
    };
    for (const Case& c : cases)
    {
        Scene3D scene;
        scene.m_Context->m_ContactImpulseLimit = c.m_ImpulseLimit;
        // Box sizes are half extents: the ground's top is at y = 1, and boxes of half height 0.5
        // at y = 1.5 start just touching it.
        scene.Add(COLLISION_OBJECT_TYPE_STATIC, scene.Box(Vector3(10.0f, 1.0f, 10.0f)), Point3(0.0f, 0.0f, 0.0f));
        HCollisionShape box = scene.Box(Vector3(0.5f));
        scene.Add(COLLISION_OBJECT_TYPE_DYNAMIC, box, Point3(-3.0f, 1.5f, 0.0f));
        scene.Add(COLLISION_OBJECT_TYPE_DYNAMIC, box, Point3(3.0f, 1.5f, 0.0f));
        // The boxes settle before Listen is called, so the counts cover exactly the one step that
        // follows.
        scene.Step(30);
        Reports reports;
        reports.m_CollisionAnswer = c.m_CollisionAnswer;
        reports.m_PointAnswer = c.m_PointAnswer;
        Listen(scene, reports);
        scene.Step();
        EXPECT_EQ(c.m_Collisions, reports.m_Collisions) << c.m_Name;
        EXPECT_EQ(c.m_Points, reports.m_Points) << c.m_Name;
    }
}

// The fields of a contact point come out in engine units, whatever the scale.
TEST(Step3D, ContactPointFields)
{
    for (float scale : { 1.0f, 0.5f })
    {
        Scene3D scene(scale);
        // The two objects differ in group (2 and 4) and in mass (static and 2), so mixing up sides
        // A and B in a report would show.
        HCollisionObject ground = scene.Add(COLLISION_OBJECT_TYPE_STATIC, scene.Box(Vector3(10.0f, 1.0f, 10.0f)),
                                            Point3(0.0f, 0.0f, 0.0f), 2, 0xffff);
        HCollisionObject box = scene.Add(COLLISION_OBJECT_TYPE_DYNAMIC, scene.Box(Vector3(0.5f)),
                                         Point3(0.0f, 1.5f, 0.0f), 4, 0xffff, 2.0f);
        scene.Step(30);
        Reports reports;
        Listen(scene, reports);
        scene.Step();
        // Stops here on a wrong count, since the loop below would check nothing if the list were
        // empty.
        ASSERT_EQ(4u, reports.m_ContactPoints.size()) << scale;
        float impulse = 0.0f;
        for (const ContactPoint& p : reports.m_ContactPoints)
        {
            // Either object may be reported as A, so every expectation below is chosen by the side
            // the box is on.
            bool box_is_a = p.m_UserDataA == GetCollisionObjectUserData3D(box);
            EXPECT_EQ(box_is_a ? GetCollisionObjectUserData3D(ground) : GetCollisionObjectUserData3D(box),
                      p.m_UserDataB);
            // From A towards B.
            EXPECT_NEAR(box_is_a ? -1.0f : 1.0f, p.m_Normal.getY(), 1e-4f) << scale;
            // The static ground is reported with infinite mass, while the box has the 2 it was
            // created with.
            EXPECT_EQ(box_is_a ? 2.0f : INFINITY, p.m_MassA) << scale;
            EXPECT_EQ(box_is_a ? INFINITY : 2.0f, p.m_MassB) << scale;
            EXPECT_EQ(box_is_a ? 4 : 2, p.m_GroupA);
            EXPECT_EQ(box_is_a ? 2 : 4, p.m_GroupB);
            // The surfaces meet at y = 1: the ground's top is 0 + 1 and the box's bottom 1.5 -
            // 0.5. The four points lie near the box's lower corners, hence x close to 0.5 on
            // either side.
            EXPECT_NEAR(1.0f, p.m_PositionA.getY(), 0.05f) << scale;
            EXPECT_NEAR(1.0f, p.m_PositionB.getY(), 0.05f) << scale;
            EXPECT_NEAR(0.5f, fabsf(p.m_PositionA.getX()), 0.05f) << scale;
            // The sign is dropped, because a resting contact may be a slight gap or a slight
            // penetration.
            EXPECT_LT(fabsf(p.m_Distance), 0.05f) << scale;
            EXPECT_LT(length(p.m_RelativeVelocity), 0.05f) << scale;
            // The four points share the load, so only their sum has a known value: 2 x 10 / 60,
            // about 0.333.
            impulse += p.m_AppliedImpulse;
        }
        // The ground holds the box against one step of gravity: m g dt.
        EXPECT_NEAR(2.0f * 10.0f / 60.0f, impulse, 0.05f) << scale;
    }
}

// The queue holds 128 requests until a step answers them. A zero-length ray is turned away before
// it takes a place, and one request too many is dropped with a warning.
TEST(Step3D, RayQueueRefusesThe129thAndZeroLength)
{
    wytest::LogCapture log;
    Scene3D scene;
    Reports reports;
    Listen(scene, reports);
    // A default request starts and ends at the same point, which makes it the zero-length case.
    // Setting m_To below gives it a length of 1.
    RayCastRequest ray;
    RequestRayCast3D(scene.m_World, ray);
    EXPECT_TRUE(log.Contains("WARNING:PHYSICS: Ray had 0 length when ray casting, ignoring request."));
    ray.m_To = Point3(1.0f, 0.0f, 0.0f);
    // Had the refused ray taken a place, the last of these 128 would already find the queue full.
    for (int i = 0; i < 128; ++i)
        RequestRayCast3D(scene.m_World, ray);
    EXPECT_FALSE(log.Contains("buffer is full"));
    RequestRayCast3D(scene.m_World, ray);
    EXPECT_TRUE(log.Contains("WARNING:PHYSICS: Ray cast query buffer is full (128), ignoring request."));
    scene.Step();
    // One response for each accepted request, and none for the two that were refused.
    ASSERT_EQ(128u, reports.m_Rays.size());
    // The scene is empty, so every ray misses. A miss is still reported, with fraction 1, a zero
    // position and normal, and no owner.
    EXPECT_EQ(0, reports.m_Rays[0].m_Hit);
    EXPECT_EQ(1.0f, reports.m_Rays[0].m_Fraction);
    EXPECT_EQ(0.0f, lengthSqr(Vector3(reports.m_Rays[0].m_Position)));
    EXPECT_EQ(0.0f, lengthSqr(reports.m_Rays[0].m_Normal));
    EXPECT_EQ(nullptr, reports.m_Rays[0].m_CollisionObjectUserData);
    // The queue is empty again, and a step without a ray callback skips each request.
    log.Clear();
    // This request is accepted after 128 earlier ones, which shows that the step emptied the
    // queue.
    RequestRayCast3D(scene.m_World, ray);
    EXPECT_FALSE(log.Contains("buffer is full"));
    // The callback is looked at when the step runs, not when the ray is requested: the request
    // above went in without a warning and is skipped only now.
    scene.m_Step.m_RayCastCallback = 0;
    scene.Step();
    EXPECT_TRUE(log.Contains("WARNING:PHYSICS: Ray cast requested without any response callback, skipped."));
    EXPECT_EQ(128u, reports.m_Rays.size());
}

// Along +x: a trigger, the ignored box, a box outside the mask, then the target.
TEST(Step3D, RaysPassTriggersTheIgnoredObjectAndOtherCategories)
{
    Scene3D scene(0.5f, true, Vector3(0.0f));
    HCollisionShape box = scene.Box(Vector3(0.5f));
    Reports reports;
    Listen(scene, reports);
    // Its group is in every mask used below, so the rays can pass it only because it is a trigger.
    HCollisionObject trigger = scene.Add(COLLISION_OBJECT_TYPE_TRIGGER, box, Point3(2.0f, 0.0f, 0.0f), 1, 0xffff);
    HCollisionObject ignored = scene.Add(COLLISION_OBJECT_TYPE_STATIC, box, Point3(4.0f, 0.0f, 0.0f), 1, 0xffff);
    HCollisionObject masked = scene.Add(COLLISION_OBJECT_TYPE_STATIC, box, Point3(6.0f, 0.0f, 0.0f), 2, 0xffff);
    // The highest bit of a 16-bit group, so the test also shows that this bit survives the mask
    // check and the response. The mask 0xffff & ~2 is 0xfffd, which still contains it.
    HCollisionObject target = scene.Add(COLLISION_OBJECT_TYPE_STATIC, box, Point3(8.0f, 0.0f, 0.0f), 0x8000, 0xffff);
    (void)trigger;
    // One struct serves all three requests and is changed between calls, so the queue has to keep
    // a copy of each request.
    RayCastRequest ray;
    ray.m_From = Point3(0.0f, 0.0f, 0.0f);
    ray.m_To = Point3(10.0f, 0.0f, 0.0f);
    ray.m_IgnoredUserData = GetCollisionObjectUserData3D(ignored);
    ray.m_Mask = 0xffff & ~2;
    RequestRayCast3D(scene.m_World, ray);
    // Takes the value for "ignore nothing" from a fresh request instead of assuming what it is.
    ray.m_IgnoredUserData = RayCastRequest().m_IgnoredUserData;
    RequestRayCast3D(scene.m_World, ray); // nothing ignored: the first box
    ray.m_Mask = 0xffff;
    ray.m_IgnoredUserData = GetCollisionObjectUserData3D(ignored);
    RequestRayCast3D(scene.m_World, ray); // the masked box is in the mask now
    scene.Step();
    ASSERT_EQ(3u, reports.m_Rays.size());
    struct Expect { HCollisionObject m_Object; float m_X; uint16_t m_Group; };
    // Listed in request order. A ray stops at the near face, half a unit before the centre: 8 -
    // 0.5 = 7.5, 4 - 0.5 = 3.5 and 6 - 0.5 = 5.5.
    const Expect expected[] = { { target, 7.5f, 0x8000 }, { ignored, 3.5f, 1 }, { masked, 5.5f, 2 } };
    for (int i = 0; i < 3; ++i)
    {
        const RayCastResponse& r = reports.m_Rays[i];
        EXPECT_EQ(1, r.m_Hit) << i;
        EXPECT_EQ(GetCollisionObjectUserData3D(expected[i].m_Object), r.m_CollisionObjectUserData) << i;
        EXPECT_EQ(expected[i].m_Group, r.m_CollisionObjectGroup) << i;
        EXPECT_NEAR(expected[i].m_X, r.m_Position.getX(), 0.05f) << i;
        // The ray is 10 long, so a hit at 7.5 has fraction 0.75. Being a ratio, it is the same at
        // every physics scale.
        EXPECT_NEAR(expected[i].m_X / 10.0f, r.m_Fraction, 0.005f) << i;
        // The normal points out of the face that was hit, back towards the start of the ray.
        EXPECT_NEAR(-1.0f, r.m_Normal.getX(), 1e-4f) << i;
    }
}

// A trigger made of two boxes over one body: two manifolds, one enter; the
// body leaving gives one exit. A body whose bounds overlap the trigger but
// which does not touch it is no overlap.
TEST(Step3D, TriggerEnterOncePerPairAndExit)
{
    Scene3D scene(1.0f, true, Vector3(0.0f));
    Reports reports;
    Listen(scene, reports);
    HCollisionShape half = scene.Box(Vector3(0.5f));
    // The same shape is used twice, side by side, so the trigger spans x from -1 to 1 with a seam
    // at 0. The body placed at 0 straddles the seam and touches both halves.
    HCollisionShape shapes[2] = { half, half };
    Vector3 translations[2] = { Vector3(-0.5f, 0.0f, 0.0f), Vector3(0.5f, 0.0f, 0.0f) };
    Quat rotations[2] = { Quat::identity(), Quat::identity() };
    CollisionObjectData data;
    data.m_Type = COLLISION_OBJECT_TYPE_TRIGGER;
    data.m_Mass = 0.0f;
    data.m_UserData = scene.NewOwner(Point3(0.0f, 0.0f, 0.0f));
    HCollisionObject trigger = scene.Add(data, shapes, 2, translations, rotations);
    HCollisionObject body = scene.Add(COLLISION_OBJECT_TYPE_KINEMATIC, scene.Box(Vector3(0.25f, 0.25f, 0.25f)),
                                      Point3(0.0f, 0.0f, 0.0f));
    // The sphere's bounds reach down to (0.95, 0.45), inside the trigger's corner at (1, 0.5). Its
    // centre is about 0.64 from that corner, more than the radius of 0.5, so the two don't touch.
    HCollisionObject near = scene.Add(COLLISION_OBJECT_TYPE_KINEMATIC, scene.Sphere(0.5f), Point3(1.45f, 0.95f, 0.0f));
    Name(reports, trigger, "T");
    Name(reports, body, "B");
    Name(reports, near, "N");

    scene.Step();
    // Looks into Bullet to confirm that the scene really produces two touching manifolds and an
    // empty one. Without that, the single enter below would prove little.
    btDispatcher* dispatcher = scene.m_World->m_DynamicsWorld->getDispatcher();
    int manifolds = 0, empty_near = 0;
    const btCollisionObject* t = ToObject(trigger)->m_Object;
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i)
    {
        btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        // The trigger may be either body of a manifold. Manifolds without it give 0, which matches
        // neither object below.
        const btCollisionObject* other = m->getBody0() == t ? m->getBody1() : m->getBody1() == t ? m->getBody0() : 0;
        if (other == ToObject(body)->m_Object)
            manifolds += m->getNumContacts() > 0;
        if (other == ToObject(near)->m_Object)
            empty_near += m->getNumContacts() == 0;
    }
    EXPECT_EQ(2, manifolds);
    // Bullet keeps a manifold for the near sphere, without points.
    EXPECT_GE(empty_near, 1);
    EXPECT_EQ(std::vector<std::string>{ "+BT" }, reports.m_Triggers);
    reports.m_Triggers.clear();
    // An overlap that merely continues must not be reported again.
    scene.Step(3);
    EXPECT_TRUE(reports.m_Triggers.empty());

    ((Owner*)GetCollisionObjectUserData3D(body))->m_Transform.m_Translation = Vector3(0.0f, -5.0f, 0.0f);
    // The kinematic body takes its pose from its owner during the step, so moving the owner is
    // enough, and the exit comes within the same step.
    scene.Step();
    EXPECT_EQ(std::vector<std::string>{ "-BT" }, reports.m_Triggers);
    // As in 2D, a trigger's touching pair is reported as a collision too.
    EXPECT_GT(reports.m_Collisions, 0);

    // A deleted object leaves its pairs without an exit.
    ((Owner*)GetCollisionObjectUserData3D(body))->m_Transform.m_Translation = Vector3(0.0f);
    // The list was not cleared, so the new enter is appended to the earlier exit.
    scene.Step();
    EXPECT_EQ((std::vector<std::string>{ "-BT", "+BT" }), reports.m_Triggers);
    scene.Delete(body);
    // Two steps, so an exit that came one step late would be noticed too.
    scene.Step(2);
    EXPECT_EQ((std::vector<std::string>{ "-BT", "+BT" }), reports.m_Triggers);
}

// A body that falls asleep inside a trigger leaves it; waking enters again.
TEST(Step3D, SleepingExitsAndWakingEnters)
{
    Scene3D scene;
    Reports reports;
    Listen(scene, reports);
    scene.Add(COLLISION_OBJECT_TYPE_STATIC, scene.Box(Vector3(10.0f, 1.0f, 10.0f)), Point3(0.0f, 0.0f, 0.0f));
    // The trigger covers y from 0 to 6 and the box only 1 to 2, so the box stays well inside. Any
    // exit must therefore come from sleeping, not from movement.
    HCollisionObject trigger = scene.Add(COLLISION_OBJECT_TYPE_TRIGGER, scene.Box(Vector3(3.0f)),
                                         Point3(0.0f, 3.0f, 0.0f));
    HCollisionObject box = scene.Add(COLLISION_OBJECT_TYPE_DYNAMIC, scene.Box(Vector3(0.5f)), Point3(0.0f, 1.5f, 0.0f));
    Name(reports, trigger, "T");
    Name(reports, box, "B");
    scene.Step();
    EXPECT_EQ(std::vector<std::string>{ "+BT" }, reports.m_Triggers);
    reports.m_Triggers.clear();
    int steps = 0;
    // The limit of 600 steps makes a box that never sleeps fail the assertion below instead of
    // looping forever.
    while (!IsSleeping3D(box) && steps < 600)
    {
        scene.Step();
        ++steps;
        // The exit comes in the very step in which the box falls asleep, so that last step is left
        // out of this check.
        if (!IsSleeping3D(box))
        {
            EXPECT_TRUE(reports.m_Triggers.empty()) << steps;
        }
    }
    ASSERT_TRUE(IsSleeping3D(box));
    EXPECT_EQ(std::vector<std::string>{ "-BT" }, reports.m_Triggers);
    reports.m_Triggers.clear();
    // Further steps with a sleeping body bring neither another exit nor a new enter.
    scene.Step(5);
    EXPECT_TRUE(reports.m_Triggers.empty());
    // Applying a force wakes the box at once, before any step, but the enter is reported only by
    // the next step.
    ApplyForce3D(scene.m_Context, box, Vector3(0.0f, 1.0f, 0.0f), Point3(0.0f, 1.5f, 0.0f));
    EXPECT_FALSE(IsSleeping3D(box));
    scene.Step();
    EXPECT_EQ(std::vector<std::string>{ "+BT" }, reports.m_Triggers);
}

// The same scene at scale 1 and 0.5 agrees in engine units: within 1e-3 while
// falling, and within 0.02 at rest, where Bullet's collision margin (0.04)
// and sleeping thresholds are in physics units.
TEST(Step3D, ScalesAgreeInEngineUnits)
{
    struct Sample
    {
        Point3 m_Falling;
        Vector3 m_FallingVelocity;
        Point3 m_Resting;
    };
    Sample samples[2];
    const float scales[2] = { 1.0f, 0.5f };
    for (int s = 0; s < 2; ++s)
    {
        Scene3D scene(scales[s]);
        scene.Add(COLLISION_OBJECT_TYPE_STATIC, scene.Box(Vector3(10.0f, 1.0f, 10.0f)), Point3(0.0f, 0.0f, 0.0f));
        HCollisionObject box = scene.Add(COLLISION_OBJECT_TYPE_DYNAMIC, scene.Box(Vector3(0.5f)),
                                         Point3(1.0f, 6.0f, 0.0f));
        // After 20 steps the box has dropped only about 0.58 from y = 6, far above its resting
        // height of 1.5, so no contact affects this sample.
        scene.Step(20);
        samples[s].m_Falling = GetWorldPosition3D(scene.m_Context, box);
        samples[s].m_FallingVelocity = GetLinearVelocity3D(scene.m_Context, box);
        // The fall of 4.5 units takes a little under one second, about 57 steps, which leaves well
        // over 100 steps for settling.
        scene.Step(160);
        samples[s].m_Resting = GetWorldPosition3D(scene.m_Context, box);
    }
    EXPECT_LT(dist(samples[0].m_Falling, samples[1].m_Falling), 1e-3f);
    EXPECT_LT(length(samples[0].m_FallingVelocity - samples[1].m_FallingVelocity), 1e-3f);
    // Ties the result to a known value, about -3.33 after 20 steps. Comparing the two scales alone
    // would miss an error common to both.
    EXPECT_NEAR(-10.0f * 20.0f / 60.0f, samples[0].m_FallingVelocity.getY(), 1e-3f);
    EXPECT_LT(dist(samples[0].m_Resting, samples[1].m_Resting), 0.02f);
    // Checks the half-scale scene against the exact height: ground top 1 plus half height 0.5.
    EXPECT_NEAR(1.5f, samples[1].m_Resting.getY(), 0.02f);
}
