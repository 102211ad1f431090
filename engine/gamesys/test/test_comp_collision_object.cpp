// The collision object component in a real 2D (and 3D) world: the reports
// of each step to both game objects, the report limits and their warning,
// contacts, triggers, the velocity reply, enabling before the first update,
// group slots, debug drawing, ray requests and the "physics" module.
#include "collision_object_fixture.h"

#include "gamesys/scripts/script_private.h"

#include <gameobject/gameobject.wbx.h>

using namespace wyGameSystem;
using wyPhysics::Point3;

namespace
{
    const char* DYNAMIC = "COLLISION_OBJECT_TYPE_DYNAMIC";
    const char* STATIC = "COLLISION_OBJECT_TYPE_STATIC";
    const char* KINEMATIC = "COLLISION_OBJECT_TYPE_KINEMATIC";
    const char* TRIGGER = "COLLISION_OBJECT_TYPE_TRIGGER";

    // Cases write shapes and bodies, load a collection and step it with Frame. The bodies carry
    // the collision object "co" and a recorder "rec", and Heard reads what the recorders received.
    struct CollisionComponentTest : public gstest::CollisionObjectFixture
    {
        // "/floor.goc": a static 10 x 1 box of group "floor"; "/box.goc": a
        // dynamic 1 x 1 box of group "box" of mass 1; both collide with both.
        void WriteFloorAndBox(float box_mass = 1.0f)
        {
            // The sizes are half extents: the floor spans x -10 to 10 and its top is at y = 1. A
            // box of half height 1 centred at y = 2 just rests on it, and one at 1.9 overlaps it
            // by 0.1.
            WriteBox("/floor.collisionobjectc", STATIC, 0.0f, "floor", {"box", "floor"}, 10.0f, 1.0f, 1.0f);
            WriteBox("/box.collisionobjectc", DYNAMIC, box_mass, "box", {"box", "floor"});
            WriteBody("/floor.goc", "/floor.collisionobjectc");
            WriteBody("/box.goc", "/box.collisionobjectc");
        }

        // Pairs of receiver path hash and message. They add up over the frames until Clear.
        std::vector<std::pair<uint64, wyPhysicsWBX::CollisionResponse>> Collisions()
        {
            return Heard<wyPhysicsWBX::CollisionResponse>();
        }

        void Clear() { gstest::recorder::Heard().clear(); }

        // Counts lines that hold the text, not occurrences, over the log since it was last
        // cleared. Tests that reuse a text clear the log first or compare running totals.
        uint32 CountLines(const char* text)
        {
            uint32 n = 0;
            for (const std::string& line : m_Log.Lines())
                if (line.find(text) != std::string::npos)
                    ++n;
            return n;
        }
    };
}

TEST_F(CollisionComponentTest, EachTouchingPairTellsBothObjectsAboutTheOther)
{
    WriteFloorAndBox();
    // Each entry is id, prototype, x and y. At 1.9 the boxes overlap from the first step, so there
    // is no need to wait for a fall.
    WriteCollection("/c.collectionc", "c", {{"/floor", "/floor.goc", 0, 0}, {"/box", "/box.goc", 0, 1.9f}});
    wyGameObject::Collection* c = Collection("/c.collectionc");
    ASSERT_NE(nullptr, c);
    ASSERT_TRUE(Frame(c));
    auto got = Collisions();
    ASSERT_EQ(2u, got.size());
    for (const auto& g : got)
    {
        // What is expected turns on the receiver: the message to the floor has the box's id, group
        // and position, and the one to the box has the floor's.
        const bool to_floor = g.first == wyHashString64("/floor");
        EXPECT_TRUE(to_floor || g.first == wyHashString64("/box"));
        EXPECT_EQ(wyHashString64(to_floor ? "/box" : "/floor"), g.second.m_OtherId);
        EXPECT_EQ(wyHashString64(to_floor ? "box" : "floor"), g.second.m_Group);
        EXPECT_NEAR(to_floor ? 1.9f : 0.0f, g.second.m_OtherPosition.m_Y, 0.1f);
    }
    // Together with the check in the loop this shows one message each, not two to the same object.
    EXPECT_NE(got[0].first, got[1].first);
    // The box falls onto the floor: the next step still reports the pair once.
    Clear();
    ASSERT_TRUE(Frame(c));
    EXPECT_EQ(2u, Collisions().size());
}

TEST_F(CollisionComponentTest, CollisionLimitWarnsOncePerStreakOfFullSteps)
{
    // The limit counts pairs, not messages: one pair is let through and both its objects are told.
    m_Physics.m_MaxCollisionCount = 1;
    WriteFloorAndBox();
    // Two pairs 100 units apart, with floors 20 wide, cannot touch one another. So there are
    // exactly two pairs against a limit of one.
    WriteCollection("/c.collectionc", "c",
                    {{"/floor", "/floor.goc", 0, 0},
                     {"/box", "/box.goc", 0, 1.9f},
                     {"/floor2", "/floor.goc", 100, 0},
                     {"/box2", "/box.goc", 100, 1.9f}});
    wyGameObject::Collection* c = Collection("/c.collectionc");
    ASSERT_NE(nullptr, c);
    const char* warning = "Maximum number of collisions (1) reached, messages have been lost. Tweak "
                          "\"physics.max_collisions\" in the config file.";
    ASSERT_TRUE(Frame(c));
    EXPECT_EQ(2u, Collisions().size()) << "one pair, both of its messages";
    EXPECT_EQ(1u, CountLines(warning));
    ASSERT_TRUE(Frame(c));
    EXPECT_EQ(1u, CountLines(warning)) << "still the same streak";
    // A step without any pair ends the streak.
    for (const char* id : {"/floor", "/box", "/floor2", "/box2"})
        Post(c, id, "co", "disable");
    // Two frames are run so that a whole step passes after the posts have been delivered, however
    // delivery and stepping are ordered within a frame.
    ASSERT_TRUE(Frame(c));
    ASSERT_TRUE(Frame(c));
    EXPECT_EQ(1u, CountLines(warning));
    for (const char* id : {"/floor", "/box", "/floor2", "/box2"})
        Post(c, id, "co", "enable");
    // Enabled again, the pairs fill the limit anew: a second streak and so a second line. The log
    // is not cleared in this test, which makes 2 a running total.
    ASSERT_TRUE(Frame(c));
    ASSERT_TRUE(Frame(c));
    EXPECT_EQ(2u, CountLines(warning));
}

namespace
{
    struct WeightlessTest : public CollisionComponentTest
    {
        void SetUp() override
        {
            // Has to be set before the base SetUp, which creates the physics from it. Without
            // gravity the two boxes below are pushed by nothing but their own contact.
            m_Gravity = wyPhysics::Vector3(0.0f);
            CollisionComponentTest::SetUp();
        }
    };
}

TEST_F(WeightlessTest, ContactGivesTheFirstObjectTheNegatedNormalAndSwapsTheMasses)
{
    WriteBox("/light.collisionobjectc", DYNAMIC, 1.0f, "box", {"box"});
    WriteBox("/heavy.collisionobjectc", DYNAMIC, 3.0f, "box", {"box"});
    WriteBody("/light.goc", "/light.collisionobjectc");
    WriteBody("/heavy.goc", "/heavy.collisionobjectc");
    // The half widths sum to 2 and the centres are 1.8 apart, so the boxes overlap by 0.2 along x
    // and touch in the first step.
    WriteCollection("/c.collectionc", "c", {{"/left", "/light.goc", 0, 0}, {"/right", "/heavy.goc", 1.8f, 0}});
    wyGameObject::Collection* c = Collection("/c.collectionc");
    ASSERT_NE(nullptr, c);
    ASSERT_TRUE(Frame(c));
    auto got = Heard<wyPhysicsWBX::ContactPointResponse>();
    ASSERT_GE(got.size(), 2u);
    // A contact point is told to both objects one after the other, so the list has an even length
    // and entries i and i + 1 belong to one point.
    ASSERT_EQ(0u, got.size() % 2);
    for (size_t i = 0; i < got.size(); i += 2)
    {
        const wyPhysicsWBX::ContactPointResponse& a = got[i].second;
        const wyPhysicsWBX::ContactPointResponse& b = got[i + 1].second;
        EXPECT_NE(got[i].first, got[i + 1].first);
        EXPECT_FLOAT_EQ(-a.m_Normal.m_X, b.m_Normal.m_X);
        EXPECT_FLOAT_EQ(-a.m_Normal.m_Y, b.m_Normal.m_Y);
        // The same contact seen from the other side: own and other mass change places, 1 and 3
        // against 3 and 1.
        EXPECT_FLOAT_EQ(a.m_Mass, b.m_OtherMass);
        EXPECT_FLOAT_EQ(a.m_OtherMass, b.m_Mass);
        EXPECT_EQ(got[i + 1].first, a.m_OtherId);
        EXPECT_EQ(got[i].first, b.m_OtherId);
        EXPECT_FLOAT_EQ(0.0f, a.m_LifeTime);
        // Each normal points from its receiver towards the other object.
        for (size_t k = i; k < i + 2; ++k)
        {
            const bool to_left = got[k].first == wyHashString64("/left");
            const wyPhysicsWBX::ContactPointResponse& r = got[k].second;
            EXPECT_FLOAT_EQ(to_left ? 1.0f : 3.0f, r.m_Mass);
            EXPECT_FLOAT_EQ(to_left ? 3.0f : 1.0f, r.m_OtherMass);
            // /left must get a negative x and /right a positive one. Both branches are turned into
            // one positive number, so a swapped sign fails for either receiver.
            EXPECT_LT(0.0f, to_left ? -r.m_Normal.m_X : r.m_Normal.m_X) << "contact normal sign";
        }
    }
}

TEST_F(CollisionComponentTest, TriggerReportsEnterAndExitToBoth)
{
    WriteBox("/trigger.collisionobjectc", TRIGGER, 0.0f, "trigger", {"mover"});
    WriteBox("/mover.collisionobjectc", KINEMATIC, 0.0f, "mover", {"trigger"});
    WriteBody("/trigger.goc", "/trigger.collisionobjectc");
    WriteBody("/mover.goc", "/mover.collisionobjectc");
    // Centres 1 apart with half widths of 1: the mover starts inside the trigger, and entering is
    // reported in the first step.
    WriteCollection("/c.collectionc", "c", {{"/trigger", "/trigger.goc", 0, 0}, {"/mover", "/mover.goc", 1, 0}});
    wyGameObject::Collection* c = Collection("/c.collectionc");
    ASSERT_NE(nullptr, c);
    ASSERT_TRUE(Frame(c));
    auto entered = Heard<wyPhysicsWBX::TriggerResponse>();
    ASSERT_EQ(2u, entered.size());
    for (const auto& e : entered)
    {
        EXPECT_TRUE(e.second.m_Enter);
        const bool to_trigger = e.first == wyHashString64("/trigger");
        EXPECT_EQ(wyHashString64(to_trigger ? "/mover" : "/trigger"), e.second.m_OtherId);
        EXPECT_EQ(wyHashString64(to_trigger ? "mover" : "trigger"), e.second.m_Group);
    }
    // Without this the two enter messages would still be in the list, and neither the empty check
    // nor the exit count would hold.
    Clear();
    ASSERT_TRUE(Frame(c));
    EXPECT_TRUE(Heard<wyPhysicsWBX::TriggerResponse>().empty()) << "no news while it stays inside";
    // The game object is moved, not the body: a kinematic object follows its game object, and 50
    // is well clear of the trigger.
    wyGameObject::SetPosition(Find(c, "/mover"), Point3(50.0f, 0.0f, 0.0f));
    // Two frames leave room for the move to reach the physics and for the step that notices the
    // parting.
    ASSERT_TRUE(Frame(c));
    ASSERT_TRUE(Frame(c));
    auto exited = Heard<wyPhysicsWBX::TriggerResponse>();
    ASSERT_EQ(2u, exited.size());
    for (const auto& e : exited)
        EXPECT_FALSE(e.second.m_Enter);
}

TEST_F(CollisionComponentTest, VelocityRequestIsAnsweredToItsSender)
{
    WriteFloorAndBox();
    WriteCollection("/c.collectionc", "c", {{"/box", "/box.goc", 0, 10}});
    wyGameObject::Collection* c = Collection("/c.collectionc");
    ASSERT_NE(nullptr, c);
    // Ten steps of free fall build up a speed past the 1 asked for below.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Frame(c));
    // The reply goes to whoever is named as sender, here the recorder of the same object; the
    // request itself goes to "co".
    const wyMessage::URL sender = Address(c, "/box", "rec");
    wyPhysicsWBX::RequestVelocity request;
    memset(&request, 0, sizeof(request));
    Send(c, "/box", "co", request, &sender);
    auto got = Heard<wyPhysicsWBX::VelocityResponse>();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(wyHashString64("/box"), got[0].first);
    EXPECT_LT(got[0].second.m_LinearVelocity.m_Y, -1.0f) << "falling";
    // In a 2D world there is no motion along z and no turning about x or y, so these parts are
    // exactly 0.
    EXPECT_FLOAT_EQ(0.0f, got[0].second.m_LinearVelocity.m_Z);
    EXPECT_FLOAT_EQ(0.0f, got[0].second.m_AngularVelocity.m_X);
    EXPECT_FLOAT_EQ(0.0f, got[0].second.m_AngularVelocity.m_Y);
    ASSERT_EQ(1u, gstest::recorder::Heard().size());
    // The answer goes back to the asking component, not to the object as a whole, and carries the
    // collision object as its sender.
    EXPECT_EQ(wyHashString64("rec"), gstest::recorder::Heard()[0].m_Receiver.m_Fragment);
    EXPECT_EQ(wyHashString64("co"), gstest::recorder::Heard()[0].m_Sender.m_Fragment);

    // A sender whose socket is gone cannot be answered: logged, and refused.
    wyMessage::URL gone = {};
    // A socket made and deleted at once leaves a handle that was valid but leads nowhere, as when
    // the asking collection has gone.
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("gone", &gone.m_Socket));
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::DeleteSocket(gone.m_Socket));
    m_Log.Clear();
    wyMessage::URL receiver = Address(c, "/box", "co");
    const wyWBX::Descriptor* d = wyPhysicsWBX::RequestVelocity::m_WBXDescriptor;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(&gone, &receiver, d->m_NameHash, 0, (uintptr)d, &request,
                                                    sizeof(request), 0));
    wyMessage::HSocket socket = receiver.m_Socket;
    EXPECT_FALSE(wyGameObject::DispatchMessages(c, &socket, 1));
    EXPECT_EQ(1u, CountLines("Could not send velocity_response to component, result: "));
}

TEST_F(CollisionComponentTest, DisableInTheSpawnFrameKeepsTheObjectOutOfItsFirstStep)
{
    WriteFloorAndBox();
    WriteCollection("/c.collectionc", "c", {});
    wyGameObject::Collection* c = Collection("/c.collectionc");
    ASSERT_NE(nullptr, c);
    const struct
    {
        const char* m_Id;
        bool m_Disable;
    } cases[] = {{"/kept", true}, {"/falls", false}};
    // As a script's spawn and post in one update: the post is delivered
    // before the next update adds the new object.
    for (const auto& k : cases)
    {
        // Both boxes start at y = 5 with nothing below them, so a change in height is the work of
        // gravity on an enabled body.
        ASSERT_NE(nullptr, wyGameObject::Spawn(c, "/box.goc", wyHashString64(k.m_Id), nullptr, 0,
                                               Point3(0.0f, 5.0f, 0.0f), wyPhysics::Quat::identity(),
                                               wyPhysics::Vector3(1.0f)));
        if (k.m_Disable)
            Post(c, k.m_Id, "co", "disable");
    }
    // The order is the point of the test: with the dispatch after the first Frame, /kept could
    // already have fallen for one step.
    wyMessage::HSocket socket = wyGameObject::GetMessageSocket(c);
    ASSERT_TRUE(wyGameObject::DispatchMessages(c, &socket, 1));
    ASSERT_TRUE(Frame(c));
    ASSERT_TRUE(Frame(c));
    EXPECT_FLOAT_EQ(5.0f, wyGameObject::GetPosition(Find(c, "/kept")).getY());
    EXPECT_LT(wyGameObject::GetPosition(Find(c, "/falls")).getY(), 5.0f);
}

TEST_F(CollisionComponentTest, InvalidMassRefusesTheObject)
{
    // Dynamic objects need a mass other than 0 and static ones a mass of 0; each row breaks one of
    // these rules.
    const struct
    {
        const char* m_Type;
        float m_Mass;
        const char* m_Line;
    } cases[] = {
        {DYNAMIC, 0.0f, "Invalid mass 0.000000 for shape type 0"},
        {STATIC, 1.0f, "Invalid mass 1.000000 for shape type 2"},
    };
    WriteCollection("/c.collectionc", "c", {});
    wyGameObject::Collection* c = Collection("/c.collectionc");
    ASSERT_NE(nullptr, c);
    int n = 0;
    for (const auto& k : cases)
    {
        m_Log.Clear();
        // n gives each case its own paths, so that the second cannot get the first one's loaded
        // resource.
        const std::string object = "/bad" + std::to_string(n) + ".collisionobjectc";
        const std::string proto = "/bad" + std::to_string(n++) + ".goc";
        WriteBox(object, k.m_Type, k.m_Mass, "g", {});
        WriteBody(proto, object);
        // The instance is not created at all when one of its components fails.
        EXPECT_EQ(nullptr, wyGameObject::New(c, proto.c_str())) << k.m_Line;
        EXPECT_EQ(1u, CountLines(k.m_Line)) << k.m_Line;
    }
}

TEST_F(CollisionComponentTest, SeventeenthGroupGetsNoBitAndIsNamed)
{
    WriteCollection("/c.collectionc", "c", {});
    wyGameObject::Collection* c = Collection("/c.collectionc");
    ASSERT_NE(nullptr, c);
    CollisionWorld* world = WorldOf(c);
    ASSERT_NE(nullptr, world);
    // Groups are given slots in the order they are asked for: g0 gets bit 0x1, g3 gets 0x8 and g15
    // gets 0x8000. The sixteen slots are then used up.
    for (uint32 i = 0; i < 16; ++i)
    {
        char name[16];
        snprintf(name, sizeof(name), "g%u", i);
        EXPECT_EQ(1u << i, CompCollisionGetGroupBitIndex(world, wyHashString64(name))) << name;
    }
    EXPECT_EQ(1u << 3, CompCollisionGetGroupBitIndex(world, wyHashString64("g3"))) << "a known name keeps its slot";
    EXPECT_EQ(0u, CompCollisionGetGroupBitIndex(world, 0));
    EXPECT_EQ(0u, CompCollisionGetGroupBitIndex(world, wyHashString64("seventeenth")));
    EXPECT_EQ(1u, CountLines("The collision group 'seventeenth' could not be used since the maximum group count has "
                             "been reached (16)."));
    // An object in it collides with nothing: no report although it overlaps.
    WriteBox("/a.collisionobjectc", STATIC, 0.0f, "g0", {"seventeenth"});
    // The two objects name each other's group, so the missing bit alone keeps them apart: /a's
    // mask comes out as 0, and so does /b's group.
    WriteBox("/b.collisionobjectc", DYNAMIC, 1.0f, "seventeenth", {"g0"});
    WriteBody("/a.goc", "/a.collisionobjectc");
    WriteBody("/b.goc", "/b.collisionobjectc");
    for (const char* proto : {"/a.goc", "/b.goc"})
        ASSERT_NE(nullptr, wyGameObject::Spawn(c, proto, wyHashString64(proto), nullptr, 0, Point3(0.0f),
                                               wyPhysics::Quat::identity(), wyPhysics::Vector3(1.0f)));
    ASSERT_TRUE(Frame(c));
    ASSERT_TRUE(Frame(c));
    EXPECT_TRUE(Collisions().empty());
}

TEST_F(CollisionComponentTest, DebugDrawingFollowsTheContextFlag)
{
    WriteFloorAndBox();
    WriteCollection("/c.collectionc", "c", {{"/floor", "/floor.goc", 0, 0}});
    wyGameObject::Collection* c = Collection("/c.collectionc");
    ASSERT_NE(nullptr, c);
    // On, off, on: drawing has to be taken up again, not just stopped, while the same world lives
    // on.
    const bool flags[] = {true, false, true};
    for (bool debug : flags)
    {
        m_Physics.m_Debug = debug;
        ASSERT_TRUE(Frame(c)); // this step switches drawing
        // The count is reset after the frame that switches, so lines drawn during the change are
        // not held against the new state.
        m_DebugLines = 0;
        ASSERT_TRUE(Frame(c));
        // The outline of a box has four edges, hence at least four lines; with the flag off even
        // one line is a failure.
        if (debug)
            EXPECT_LE(4u, m_DebugLines) << "the floor's outline";
        else
            EXPECT_EQ(0u, m_DebugLines);
    }
}

namespace
{
    // How a ray request reaches "@physics" and what happens before its step.
    enum RayScenario
    {
        RAY_FROM_BOX,             // posted as from /box#rec of the collection
        RAY_WITHOUT_SENDER,       // posted with no sender and user data 0
        RAY_FROM_OTHER_COLLECTION, // from collection "b"; "a" drains first
        RAY_REQUESTER_DELETED,    // from "b", queued by "a", the requester deleted before "b" steps
        RAY_COLLECTION_DELETED,   // from collection "b", released before any drain
        RAY_IN_FINAL,             // physics.ray_cast in the requester's final
        RAY_OTHER_MESSAGE,        // another message on "@physics"
    };

    struct RayCase
    {
        const char* m_Name;
        RayScenario m_Scenario;
        float m_ToX;               // the ray runs from (-20, 0.5) to (m_ToX, 0.5)
        // The answer holds the low eight bits: 300 - 256 = 44. Ids up to 255 come back unchanged.
        uint32 m_RequestId;
        int m_ExpectedRequestId;   // -1: no answer
        bool m_ExpectFailure;      // a frame's Update or PostUpdate gives -1000
    };
}

TEST_F(CollisionComponentTest, RayRequestsAreAnsweredToTheirRequesterOrDropped)
{
    // The floor's left side is at x = -10. A ray to x = 20 meets it; one that ends at -15 stops 5
    // short.
    const RayCase cases[] = {
        {"request id 300 answered as 44", RAY_FROM_BOX, 20.0f, 300, 44, false},
        {"a miss sends nothing", RAY_FROM_BOX, -15.0f, 1, -1, false},
        {"no sender, user data 0", RAY_WITHOUT_SENDER, 20.0f, 2, -1, true},
        {"runs in the requester's world", RAY_FROM_OTHER_COLLECTION, 20.0f, 3, 3, false},
        {"requester deleted before the step", RAY_REQUESTER_DELETED, 20.0f, 4, -1, false},
        {"collection deleted before the drain", RAY_COLLECTION_DELETED, 20.0f, 5, -1, true},
        {"ray cast in final", RAY_IN_FINAL, 20.0f, 6, -1, true},
        {"another message is dropped quietly", RAY_OTHER_MESSAGE, 20.0f, 7, -1, false},
    };
    WriteFloorAndBox();
    // The arguments after the path are the bodies of init and final; a further one, used by a
    // later test, is that of on_message.
    WriteScript("/final.scriptc", "",
                "physics.ray_cast(vmath.vector3(-20, 0.5, 0), vmath.vector3(20, 0.5, 0), {hash('floor')}, 6)");
    WriteBody("/finalbox.goc", "/box.collisionobjectc", "/final.scriptc");
    // "a" has its floor far away; "b", "c" and "f" have theirs under the ray.
    WriteCollection("/a.collectionc", "a", {{"/floor", "/floor.goc", 0, -50}, {"/box", "/box.goc", 0, -40}});
    // The boxes at y = 30 serve as requesters, out of the way of a ray at y = 0.5.
    WriteCollection("/b.collectionc", "b", {{"/floor", "/floor.goc", 0, 0}, {"/box", "/box.goc", 0, 30}});
    WriteCollection("/c.collectionc", "c", {{"/floor", "/floor.goc", 0, 0}, {"/box", "/box.goc", 0, 30}});
    WriteCollection("/f.collectionc", "f",
                    {{"/floor", "/floor.goc", 0, 0}, {"/box", "/box.goc", 0, 30}, {"/finalbox", "/finalbox.goc", 0, 60}});
    for (const RayCase& k : cases)
    {
        SCOPED_TRACE(k.m_Name);
        Clear();
        m_Log.Clear();
        wyGameObject::Collection* a = Collection("/a.collectionc");
        ASSERT_NE(nullptr, a);
        const bool two = k.m_Scenario == RAY_FROM_OTHER_COLLECTION || k.m_Scenario == RAY_COLLECTION_DELETED ||
                         k.m_Scenario == RAY_REQUESTER_DELETED;
        wyGameObject::Collection* requester_collection =
            Collection(two ? "/b.collectionc" : k.m_Scenario == RAY_IN_FINAL ? "/f.collectionc" : "/c.collectionc");
        ASSERT_NE(nullptr, requester_collection);
        const Point3 from(-20.0f, 0.5f, 0.0f), to(k.m_ToX, 0.5f, 0.0f);
        const wyMessage::URL sender = Address(requester_collection, "/box", "rec");
        bool ok = true;
        switch (k.m_Scenario)
        {
        case RAY_FROM_BOX:
        case RAY_FROM_OTHER_COLLECTION:
            // "a" is stepped first and takes the request from the shared socket. Its own floor is
            // 50 below, so the hit expected further down can come only from the requester's world.
            PostRay(&sender, from, to, 0xffff, k.m_RequestId);
            // Frame stands to the left of && so that it runs even after an earlier failure; ok
            // only remembers the result.
            ok = Frame(a) && ok;
            ok = Frame(requester_collection) && ok;
            break;
        case RAY_WITHOUT_SENDER:
            // With neither sender nor user data nothing tells whose world the ray belongs to, so
            // it is refused with an error.
            PostRay(nullptr, from, to, 0xffff, k.m_RequestId, 0);
            ok = Frame(requester_collection) && ok;
            break;
        case RAY_REQUESTER_DELETED:
            // "a" queues the request in "b"'s world; the requester goes before "b" steps.
            PostRay(&sender, from, to, 0xffff, k.m_RequestId);
            ok = Frame(a) && ok;
            wyGameObject::Delete(requester_collection, Find(requester_collection, "/box"));
            // PostUpdate carries out the deletion without stepping the physics; a whole Frame
            // would step the world while the requester is still there.
            ok = wyGameObject::PostUpdate(requester_collection) && ok;
            ASSERT_EQ(nullptr, Find(requester_collection, "/box"));
            ok = Frame(requester_collection) && ok;
            break;
        case RAY_COLLECTION_DELETED:
            PostRay(&sender, from, to, 0xffff, k.m_RequestId);
            Release(requester_collection);
            // The pointer is dead after Release. Null also keeps the clean-up at the end from
            // releasing it again.
            requester_collection = nullptr;
            ok = Frame(nullptr) && ok;
            ok = Frame(a) && ok;
            break;
        case RAY_OTHER_MESSAGE:
        {
            wyPhysicsWBX::ApplyForce other;
            memset(&other, 0, sizeof(other));
            wyMessage::URL physics = {};
            ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::GetSocket(wyPhysics::PHYSICS_SOCKET_NAME, &physics.m_Socket));
            const wyWBX::Descriptor* d = wyPhysicsWBX::ApplyForce::m_WBXDescriptor;
            ASSERT_EQ(wyMessage::RESULT_OK,
                      wyMessage::Post(&sender, &physics, d->m_NameHash, 0, (uintptr)d, &other, sizeof(other), 0));
            ok = Frame(requester_collection) && ok;
            // No failure and no log line: what is not a ray request is passed over in silence.
            EXPECT_TRUE(m_Log.Lines().empty());
            break;
        }
        case RAY_IN_FINAL:
            wyGameObject::Delete(requester_collection, Find(requester_collection, "/finalbox"));
            ok = Frame(requester_collection) && ok; // final runs, the ray is posted, the instance goes
            // The second frame handles the ray that final posted. By then its sender's instance no
            // longer exists, so the request fails.
            ok = Frame(requester_collection) && ok;
            break;
        }
        EXPECT_EQ(!k.m_ExpectFailure, ok);
        auto got = Heard<wyPhysicsWBX::RayCastResponse>();
        if (k.m_ExpectedRequestId < 0)
            EXPECT_TRUE(got.empty());
        else
        {
            ASSERT_EQ(1u, got.size());
            const gstest::Captured& heard = gstest::recorder::Heard()[0];
            EXPECT_EQ(sender.m_Socket, heard.m_Receiver.m_Socket) << "the requester's own collection";
            EXPECT_EQ(wyHashString64("/box"), heard.m_Receiver.m_Path);
            EXPECT_EQ(wyHashString64("rec"), heard.m_Receiver.m_Fragment);
            EXPECT_EQ((uint32)k.m_ExpectedRequestId, got[0].second.m_RequestId);
            EXPECT_EQ(wyHashString64("/floor"), got[0].second.m_Id);
            EXPECT_EQ(wyHashString64("floor"), got[0].second.m_Group);
            EXPECT_NEAR(-10.0f, got[0].second.m_Position.m_X, 0.05f) << "the floor's left side";
            // The ray is 40 long and meets the floor after 10: 10 / 40 = 0.25. The normal points
            // back against the ray.
            EXPECT_NEAR(0.25f, got[0].second.m_Fraction, 0.01f);
            EXPECT_NEAR(-1.0f, got[0].second.m_Normal.m_X, 0.01f);
        }
        if (k.m_ExpectFailure)
        {
            // Exactly one line: the request is dropped after its failure and not tried again in
            // later frames.
            EXPECT_EQ(1u, CountLines("Component index could not be retrieved when handling 'request_ray_cast'"));
        }
        if (requester_collection)
            Release(requester_collection);
        Release(a);
        ASSERT_TRUE(Frame(nullptr));
    }
}

namespace
{
    struct WorldCountTest : public CollisionComponentTest
    {
        void SetUp() override
        {
            // Four physics worlds for the five collections of the case, set before the base SetUp
            // makes use of it.
            m_WorldCount = 4;
            CollisionComponentTest::SetUp();
        }
    };
}

TEST_F(WorldCountTest, CollectionBeyondTheWorldCountLoadsButRefusesCollisionObjects)
{
    WriteFloorAndBox();
    WriteScript("/probe.scriptc",
                "physics.ray_cast(vmath.vector3(-20, 0.5, 0), vmath.vector3(20, 0.5, 0), {hash('floor')}, 7)");
    // An object with a script and no collision object, so that it can be created even in the
    // collection without a physics world.
    Encode("/probe.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
           "components { id: \"script\" component: \"/probe.scriptc\" }\n");
    std::vector<wyGameObject::Collection*> collections;
    // The collections stay loaded together: none is released before the fifth is made, or its
    // world could be free again.
    for (int i = 0; i < 5; ++i)
    {
        const std::string name = "w" + std::to_string(i);
        WriteCollection("/" + name + ".collectionc", name.c_str(), {{"/probe", "/probe.goc", 0, 0}});
        collections.push_back(Collection(("/" + name + ".collectionc").c_str()));
        ASSERT_NE(nullptr, collections.back()) << name;
    }
    wyGameObject::Collection* fifth = collections[4];
    // The fifth still has a component world, but with no physics world inside; code that reaches
    // through it has to allow for null.
    EXPECT_EQ(nullptr, WorldOf(fifth)->m_PhysicsWorld);
    m_Log.Clear();
    EXPECT_EQ(nullptr, wyGameObject::New(fifth, "/box.goc"));
    // The refusal names the setting, and it comes from creating the object, not from loading the
    // collection, as the log was cleared in between.
    EXPECT_EQ(1u, CountLines("\"physics.world_count\""));
    // Its ray request is dropped and its steps skipped; the others go on.
    for (wyGameObject::Collection* c : collections)
        EXPECT_TRUE(Frame(c));
    EXPECT_TRUE(Heard<wyPhysicsWBX::RayCastResponse>().empty());
    EXPECT_NE(nullptr, wyGameObject::New(collections[0], "/box.goc"));
}

namespace
{
    struct LuaRayCase
    {
        const char* m_Name;
        // Run as the body of init, after the locals F and T have been set to the ray's ends.
        const char* m_Init;
        const char* m_Error;           // in the script error line; null: none
        std::vector<uint32> m_Answers; // request ids answered, in order
    };
}

TEST_F(CollisionComponentTest, LuaRayCastChecksItsArgumentsAndPostsTheRequest)
{
    // The id is checked to lie within 0 to 255, so 256 and -1 are the nearest values outside.
    const LuaRayCase cases[] = {
        {"empty group table: mask 0, no hit", "physics.ray_cast(F, T, {}, 1)", nullptr, {}},
        {"a string group", "physics.ray_cast(F, T, {'floor'}, 1)", "hash", {}},
        {"request id 256", "physics.ray_cast(F, T, {hash('floor')}, 256)", "request_id must be between 0-255", {}},
        {"request id -1", "physics.ray_cast(F, T, {hash('floor')}, -1)", "request_id must be between 0-255", {}},
        {"not a table", "physics.ray_cast(F, T, hash('floor'))", "table", {}},
        {"two ids in one frame", "physics.ray_cast(F, T, {hash('floor')}, 1)\nphysics.ray_cast(F, T, {hash('floor')}, 2)",
         nullptr, {1, 2}},
        {"default id 0", "physics.ray_cast(F, T, {hash('box'), hash('floor')})", nullptr, {0}},
        // Its user data is 0; the request names its requester by its sender.
        {"msg.post of a request", "msg.post('@physics:', 'request_ray_cast', {from = F, to = T, mask = 0xffff, request_id = 9})",
         nullptr, {9}},
    };
    // msg.post encodes a table by its message's schema, as in the program.
    wyWBX::RegisterAllTypes();
    WriteFloorAndBox();
    int n = 0;
    for (const LuaRayCase& k : cases)
    {
        SCOPED_TRACE(k.m_Name);
        Clear();
        const std::string name = "l" + std::to_string(n++);
        const std::string script = "/" + name + ".scriptc";
        // on_message prints each answer to the log, which is how the test learns what came back to
        // Lua and in which order.
        WriteScript(script,
                    std::string("local F = vmath.vector3(-20, 0.5, 0)\nlocal T = vmath.vector3(20, 0.5, 0)\n") + k.m_Init,
                    "",
                    "if message_id == hash('ray_cast_response') then print('answered ' .. message.request_id .. ' ' .. "
                    "tostring(message.id)) end");
        WriteBody("/" + name + ".goc", "/box.collisionobjectc", script);
        WriteCollection("/" + name + ".collectionc", name.c_str(),
                        {{"/floor", "/floor.goc", 0, 0}, {"/box", ("/" + name + ".goc").c_str(), 0, 30}});
        m_Log.Clear();
        wyGameObject::Collection* c = nullptr;
        void* resource = nullptr;
        // Loading and Init are kept apart here: the resource must load in each row, while Init may
        // fail in the rows with an error.
        ASSERT_EQ(wyResource::RESULT_OK, Get(("/" + name + ".collectionc").c_str(), &resource));
        c = (wyGameObject::Collection*)resource;
        const int top = lua_gettop(L());
        const bool init_ok = wyGameObject::Init(c);
        // The call must leave the Lua stack as it found it, also when it raised an error.
        EXPECT_EQ(top, lua_gettop(L()));
        if (k.m_Error)
        {
            bool found = false;
            // One line must be an error and hold the text; two lines that each meet half do not
            // count.
            for (const std::string& line : m_Log.Lines())
                found = found || (line.find("ERROR") != std::string::npos && line.find(k.m_Error) != std::string::npos);
            EXPECT_TRUE(found) << k.m_Error;
        }
        else
            EXPECT_TRUE(init_ok);
        m_Log.Clear();
        ASSERT_TRUE(Frame(c));
        std::vector<std::string> answers;
        for (const std::string& line : m_Log.Lines())
            if (line.find("answered ") != std::string::npos)
                answers.push_back(line.substr(line.find("answered ")));
        ASSERT_EQ(k.m_Answers.size(), answers.size());
        // The ids are compared by place, so request 1 has to be answered before request 2. The hit
        // is the floor in each row, even where the mask also takes the group "box".
        for (size_t i = 0; i < answers.size(); ++i)
            EXPECT_EQ("answered " + std::to_string(k.m_Answers[i]) + " hash: [/floor]\n", answers[i]);
        Release(c);
        ASSERT_TRUE(Frame(nullptr));
    }
}

TEST_F(CollisionComponentTest, LuaRayCastWithoutTheModuleContextRaises)
{
    WriteFloorAndBox();
    WriteScript("/s.scriptc", "physics.ray_cast(vmath.vector3(0, 0, 0), vmath.vector3(1, 0, 0), {})");
    WriteBody("/s.goc", "/box.collisionobjectc", "/s.scriptc");
    WriteCollection("/s.collectionc", "s", {{"/box", "/s.goc", 0, 30}});
    // Taken away after the files are written and before init runs the call, so the script meets
    // the module without its context.
    ScriptPhysicsFinalize(m_ScriptLibs);
    const int top = lua_gettop(L());
    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/s.collectionc", &resource));
    // The result is not looked at; the single log line and the unchanged stack are the test.
    wyGameObject::Init((wyGameObject::Collection*)resource);
    EXPECT_EQ(top, lua_gettop(L()));
    EXPECT_EQ(1u, CountLines("physics.ray_cast is not available"));
}

namespace
{
    struct CollisionComponent3DTest : public CollisionComponentTest
    {
        void SetUp() override
        {
            m_3D = true;
            CollisionComponentTest::SetUp();
        }
    };
}

TEST_F(CollisionComponent3DTest, BoxComesToRestOnAStaticBox)
{
    WriteFloorAndBox();
    WriteCollection("/c.collectionc", "c", {{"/floor", "/floor.goc", 0, 0}, {"/box", "/box.goc", 0, 4}});
    wyGameObject::Collection* c = Collection("/c.collectionc");
    ASSERT_NE(nullptr, c);
    // 180 steps leave time to fall from 4 and to settle. Half heights of 1 and 1 put the resting
    // centre at y = 2.
    for (int i = 0; i < 180; ++i)
        ASSERT_TRUE(Frame(c));
    EXPECT_NEAR(2.0f, wyGameObject::GetPosition(Find(c, "/box")).getY(), 0.1f);
    EXPECT_FALSE(Collisions().empty());
}

TEST_F(CollisionComponent3DTest, ReloadFailingInAFullWorldLeavesNoObjectOverFreedShapes)
{
    WriteFloorAndBox();
    WriteBody("/floorrec.goc", "/floor.collisionobjectc");
    WriteCollection("/c.collectionc", "c", {});
    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/c.collectionc", &resource));
    wyGameObject::Collection* c = (wyGameObject::Collection*)resource;
    ASSERT_TRUE(wyGameObject::Init(c));
    // 1024 objects fill the world: none can be made beside them.
    uint32 made = 0;
    for (; made < 1024; ++made)
    {
        wyGameObject::Instance* i = wyGameObject::New(c, "/box.goc");
        ASSERT_NE(nullptr, i) << made;
        // The name given here is how the objects are looked up after the reload; the instance
        // pointers are not kept.
        ASSERT_EQ(wyGameObject::RESULT_OK, wyGameObject::SetIdentifier(c, i, ("/b" + std::to_string(made)).c_str()));
        // Rows of 32, 3 apart: object 33 stands at (3, 3). Boxes are 2 wide, so a gap of 1 keeps
        // neighbours from touching.
        wyGameObject::SetPosition(i, Point3(3.0f * (float)(made % 32), 3.0f * (float)(made / 32), 0.0f));
        ASSERT_TRUE(wyGameObject::Init(c, i));
    }
    ASSERT_TRUE(Frame(c));
    m_Log.Clear();
    // Both mass and size change. Mass 2 is the mark by which a rebuilt object is told from one
    // left over.
    WriteBox("/box.collisionobjectc", DYNAMIC, 2.0f, "box", {"box", "floor"}, 0.5f, 0.5f, 0.5f);
    // The reload succeeds as a resource; what fails is making new objects next to the old ones,
    // which the components report in the log.
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/box.collisionobjectc", 0));
    EXPECT_LE(1u, CountLines("Could not recreate collision object component, not reloaded."));
    // Each object is either rebuilt (mass 2) or gone; none is left over the
    // shapes the reload freed. Stepping and messages must not reach them.
    uint32 rebuilt = 0, gone = 0;
    for (uint32 i = 0; i < made; ++i)
    {
        const std::string id = "/b" + std::to_string(i);
        Post(c, id.c_str(), "co", "disable");
        wyGameObject::PropertyDesc desc;
        wyGameObject::PropertyResult r = Property(c, id.c_str(), "mass", desc);
        // A component without its object answers NOT_FOUND for the mass, so the result sorts the
        // objects into the two kinds.
        if (r == wyGameObject::PROPERTY_RESULT_OK)
        {
            EXPECT_FLOAT_EQ(2.0f, (float)desc.m_Variant.m_Number) << id;
            ++rebuilt;
        }
        else
        {
            EXPECT_EQ(wyGameObject::PROPERTY_RESULT_NOT_FOUND, r) << id;
            ++gone;
        }
    }
    // At least one has to be lost, or the world was not full and the case proved nothing.
    EXPECT_LT(0u, gone);
    EXPECT_EQ(made, rebuilt + gone);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Frame(c));
}

namespace
{
    // A ground of two 2 x 2 cells from a tile grid whose one hull fills a
    // cell (group "ground"), and a 3 x 1 box of group "box" above it.
    struct CollisionGridTest : public CollisionComponentTest
    {
        // cells is text for the one layer of the grid, such as "cell { x: 0 y: 0 tile: 0 }"; an
        // empty text gives a grid without cells.
        void WriteGround(const char* cells)
        {
            // Hull 0 has four points, the square from -1 to 1; hull 1 has none. Both are valid
            // numbers, so the first number out of range is 2.
            WriteTextureSet("/tiles.texturesetc", {gstest::NumberedFrame(0), gstest::NumberedFrame(1)},
                            "tile_width: 2 tile_height: 2 "
                            "convex_hulls { index: 0 count: 4 collision_group: \"ground\" } "
                            "convex_hulls { index: 0 count: 0 collision_group: \"none\" } "
                            "convex_hull_points: [-1, -1, 1, -1, 1, 1, -1, 1]\n");
            Encode("/grid.tilegridc", "gamesys/tile.proto", "wyGameSystemWBX.TileGrid",
                   std::string("tile_set: \"/tiles.texturesetc\" material: \"/sprite/m.materialc\" "
                               "layers { id: \"l\" z: 0 is_visible: 1 ") +
                       cells + " }\n");
            // The group given here is not the one that gets reported: the hull's "ground" takes
            // its place in the cell.
            Encode("/ground.collisionobjectc", "gamesys/physics.proto", "wyPhysicsWBX.CollisionObjectDesc",
                   "collision_shape: \"/grid.tilegridc\" type: COLLISION_OBJECT_TYPE_STATIC mass: 0 friction: 0.5 "
                   "restitution: 0 group: \"unused\" mask: \"box\"\n");
            WriteBody("/ground.goc", "/ground.collisionobjectc");
            WriteBox("/box.collisionobjectc", DYNAMIC, 1.0f, "box", {"ground"}, 3.0f, 0.5f, 1.0f);
            WriteBody("/box.goc", "/box.collisionobjectc");
        }

        // The order is shape, row, column, hull: row is the y and column the x of a cell.
        wyPhysicsWBX::SetGridShapeHull Hull(uint32 shape, uint32 row, uint32 column, uint32 hull)
        {
            wyPhysicsWBX::SetGridShapeHull m;
            memset(&m, 0, sizeof(m));
            m.m_Shape = shape;
            m.m_Row = row;
            m.m_Column = column;
            m.m_Hull = hull;
            return m;
        }

        // Posts the message to id#co and delivers it; false when the component refused it.
        bool SendHull(wyGameObject::Collection* c, const char* id, const wyPhysicsWBX::SetGridShapeHull& m)
        {
            wyMessage::URL receiver = Address(c, id, "co");
            const wyWBX::Descriptor* d = wyPhysicsWBX::SetGridShapeHull::m_WBXDescriptor;
            EXPECT_EQ(wyMessage::RESULT_OK, wyMessage::Post(nullptr, &receiver, d->m_NameHash, 0, (uintptr)d, &m,
                                                            sizeof(m), 0));
            // One delivery of the collection's socket. The result covers whatever waits in it, so
            // nothing else should be pending when a refusal is tested.
            wyMessage::HSocket socket = receiver.m_Socket;
            return wyGameObject::DispatchMessages(c, &socket, 1);
        }

        float BoxY(wyGameObject::Collection* c) { return wyGameObject::GetPosition(Find(c, "/box")).getY(); }

        wyGameObject::Collection* Load()
        {
            WriteCollection("/c.collectionc", "c", {{"/ground", "/ground.goc", 0, 0}, {"/box", "/box.goc", 0, 2}});
            return Collection("/c.collectionc");
        }
    };
}

TEST_F(CollisionGridTest, CellsWithAHullHoldTheBoxUntilTheirHullsAreCleared)
{
    WriteGround("cell { x: 0 y: 0 tile: 0 } cell { x: 1 y: 0 tile: 0 }");
    wyGameObject::Collection* c = Load();
    ASSERT_NE(nullptr, c);
    // Time enough to fall onto the cells and lie still, so that rest is a stable height to compare
    // with.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(Frame(c));
    const float rest = BoxY(c);
    EXPECT_GT(rest, -1.0f) << "the cells hold the box";
    auto got = Collisions();
    ASSERT_FALSE(got.empty());
    for (const auto& g : got)
    {
        if (g.first == wyHashString64("/box"))
        {
            // Checked for the message to the box alone, since the one to the ground has the box's
            // group.
            EXPECT_EQ(wyHashString64("ground"), g.second.m_Group) << "the cell's filter has the hull's group";
        }
    }
    // Hull 0xffffffff empties the cell and its filter: the box falls through.
    for (uint32 column = 0; column < 2; ++column)
        EXPECT_TRUE(SendHull(c, "/ground", Hull(0, 0, column, 0xffffffffu)));
    // A push wakes the resting box.
    wyPhysicsWBX::ApplyForce push;
    memset(&push, 0, sizeof(push));
    push.m_Force.m_Y = -1.0f;
    // A body at rest may sleep, and a sleeping body could hang where it was even with the cells
    // gone.
    Send(c, "/box", "co", push);
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(Frame(c));
    // Far below the old height, not merely lower, so a small settling cannot pass for falling
    // through.
    EXPECT_LT(BoxY(c), rest - 5.0f);
}

TEST_F(CollisionGridTest, HullMessagesOutsideTheGridAreRefused)
{
    const struct
    {
        const char* m_Target;
        // The grid has one shape, one row, two columns and two hulls, so 1, 1, 2 and 2 are the
        // first numbers past each bound. 0xffffffff as a shape must not slip through as -1; as a
        // hull it means empty and is not in the table.
        uint32 m_Shape, m_Row, m_Column, m_Hull;
        const char* m_Line;
    } cases[] = {
        {"/ground", 1, 0, 0, 0, "SetGridShapeHull: shape 1 out of bounds (1 grid shapes)"},
        {"/ground", 0xffffffffu, 0, 0, 0, "SetGridShapeHull: shape 4294967295 out of bounds (1 grid shapes)"},
        {"/ground", 0, 1, 0, 0, "SetGridShapeHull: <1,0> out of bounds"},
        {"/ground", 0, 0, 2, 0, "SetGridShapeHull: <0,2> out of bounds"},
        {"/ground", 0, 0, 0, 2, "SetGridShapHull: specified hull index is out of bounds."},
        {"/box", 0, 0, 0, 0, "Hulls can only be set for collision objects with tile grids as shape."},
    };
    WriteGround("cell { x: 0 y: 0 tile: 0 } cell { x: 1 y: 0 tile: 0 }");
    wyGameObject::Collection* c = Load();
    ASSERT_NE(nullptr, c);
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(Frame(c));
    const float rest = BoxY(c);
    for (const auto& k : cases)
    {
        m_Log.Clear();
        EXPECT_FALSE(SendHull(c, k.m_Target, Hull(k.m_Shape, k.m_Row, k.m_Column, k.m_Hull))) << k.m_Line;
        EXPECT_EQ(1u, CountLines(k.m_Line)) << k.m_Line;
    }
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(Frame(c));
    EXPECT_NEAR(rest, BoxY(c), 0.05f) << "the cells are as they were";
}

TEST_F(CollisionGridTest, ATileGridWithoutCellsIsRefused)
{
    // With no cells there is nothing to build a shape from. The collection itself loads empty, and
    // the refusal comes from New.
    WriteGround("");
    WriteCollection("/c.collectionc", "c", {});
    wyGameObject::Collection* c = Collection("/c.collectionc");
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(nullptr, wyGameObject::New(c, "/ground.goc"));
}

TEST_F(CollisionComponentTest, ReloadRebuildsTheObjectOrKeepsTheOldOneIn2D)
{
    const struct
    {
        const char* m_Name;
        float m_Mass;
        // The mass read back: the new one after a rebuild, or the first one, 1, when the old
        // object was kept.
        float m_MassAfter;
        uint32 m_Lines;
    } cases[] = {
        {"a new mass", 2.0f, 2.0f, 0},
        {"a mass the physics layer refuses", 0.0f, 1.0f, 1},
    };
    int n = 0;
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.m_Name);
        const std::string name = "r" + std::to_string(n++);
        const std::string object = "/" + name + ".collisionobjectc";
        WriteBox(object, DYNAMIC, 1.0f, "box", {"box"});
        WriteBody("/" + name + ".goc", object);
        WriteCollection("/" + name + ".collectionc", name.c_str(), {{"/box", ("/" + name + ".goc").c_str(), 0, 0}});
        wyGameObject::Collection* c = Collection(("/" + name + ".collectionc").c_str());
        ASSERT_NE(nullptr, c);
        ASSERT_TRUE(Frame(c));
        m_Log.Clear();
        WriteBox(object, DYNAMIC, k.m_Mass, "box", {"box"});
        // The result is OK in both rows: the file itself is readable, and a refused mass shows in
        // the component's log line and not here.
        ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, object.c_str(), 0));
        EXPECT_EQ(k.m_Lines, CountLines("Could not recreate collision object component, not reloaded."));
        wyGameObject::PropertyDesc desc;
        ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK, Property(c, "/box", "mass", desc));
        EXPECT_FLOAT_EQ(k.m_MassAfter, (float)desc.m_Variant.m_Number);
        // The object, old or new, still falls.
        const float y = wyGameObject::GetPosition(Find(c, "/box")).getY();
        // The height was taken before these steps, so a body that was lost or left outside the
        // world would show as standing still.
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(Frame(c));
        EXPECT_LT(wyGameObject::GetPosition(Find(c, "/box")).getY(), y);
        Release(c);
        ASSERT_TRUE(Frame(nullptr));
    }
}

TEST_F(CollisionComponentTest, PropertiesReadTheObjectAndOnlyDampingIsWritten)
{
    WriteBox("/damped.collisionobjectc", DYNAMIC, 3.0f, "box", {"box"});
    WriteBody("/damped.goc", "/damped.collisionobjectc");
    WriteCollection("/c.collectionc", "c", {{"/box", "/damped.goc", 0, 0}});
    wyGameObject::Collection* c = Collection("/c.collectionc");
    ASSERT_NE(nullptr, c);
    ASSERT_TRUE(Frame(c));
    wyGameObject::Instance* box = Find(c, "/box");
    const uint64 co = wyHashString64("co");
    // The velocities and the mass can be read but answer NOT_FOUND to a write, the same as
    // friction, which cannot be read either. A writable name given a vector answers TYPE_MISMATCH.
    const struct
    {
        const char* m_Property;
        wyGameObject::PropertyVar m_Value;
        wyGameObject::PropertyResult m_Set;
    } cases[] = {
        {"linear_damping", wyGameObject::PropertyVar(0.5f), wyGameObject::PROPERTY_RESULT_OK},
        {"angular_damping", wyGameObject::PropertyVar(0.25f), wyGameObject::PROPERTY_RESULT_OK},
        {"linear_damping", wyGameObject::PropertyVar(wyPhysics::Vector3(1.0f)), wyGameObject::PROPERTY_RESULT_TYPE_MISMATCH},
        {"linear_velocity", wyGameObject::PropertyVar(wyPhysics::Vector3(1.0f)), wyGameObject::PROPERTY_RESULT_NOT_FOUND},
        {"angular_velocity", wyGameObject::PropertyVar(wyPhysics::Vector3(1.0f)), wyGameObject::PROPERTY_RESULT_NOT_FOUND},
        {"mass", wyGameObject::PropertyVar(1.0f), wyGameObject::PROPERTY_RESULT_NOT_FOUND},
        {"friction", wyGameObject::PropertyVar(1.0f), wyGameObject::PROPERTY_RESULT_NOT_FOUND},
    };
    for (const auto& k : cases)
        EXPECT_EQ(k.m_Set, wyGameObject::SetProperty(box, co, wyHashString64(k.m_Property), k.m_Value))
            << k.m_Property;
    wyGameObject::PropertyDesc desc;
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK, Property(c, "/box", "linear_damping", desc));
    EXPECT_FLOAT_EQ(0.5f, (float)desc.m_Variant.m_Number);
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK, Property(c, "/box", "angular_damping", desc));
    EXPECT_FLOAT_EQ(0.25f, (float)desc.m_Variant.m_Number);
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK, Property(c, "/box", "mass", desc));
    EXPECT_FLOAT_EQ(3.0f, (float)desc.m_Variant.m_Number);
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK, Property(c, "/box", "linear_velocity", desc));
    EXPECT_EQ(wyGameObject::PROPERTY_TYPE_VECTOR3, desc.m_Variant.m_Type);
    EXPECT_LT(desc.m_Variant.m_V4[1], 0.0f) << "falling";
    // No address is given for the velocity; its value is in m_Variant.
    EXPECT_EQ(nullptr, desc.m_ValuePtr);
    EXPECT_EQ(wyGameObject::PROPERTY_RESULT_NOT_FOUND, Property(c, "/box", "friction", desc));
}

namespace
{
    // The game systems without any physics context: no "@physics" socket.
    struct NoPhysicsTest : public gstest::SpriteTest
    {
    };
}

TEST_F(NoPhysicsTest, ModuleRegistrationFailuresAreLoggedAndLeaveACallThatRaises)
{
    // Each step gives the registration what the one before lacked.
    const struct
    {
        const char* m_Name;
        const char* m_Line;
    } cases[] = {
        {"no physics socket", "ERROR:GAMESYS: Could not retrieve the physics socket '@physics': "},
        {"no resource kind", "ERROR:GAMESYS: Unable to get resource type for 'collisionobjectc': "},
        {"no component kind", "ERROR:GAMESYS: Could not find component type 'collisionobjectc'."},
    };
    // The call stands on the second line of the script, which is where the ":2:" in the error line
    // checked below comes from.
    Encode("/s.scriptc", "gameobject/lua_module.proto", "wyLuaWBX.LuaModule",
           "source { script: \"function init(self)\\nphysics.ray_cast(vmath.vector3(0, 0, 0), vmath.vector3(1, 0, 0), "
           "{})\\nend\\n\" filename: \"/s.script\" }\n");
    Encode("/s.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
           "components { id: \"script\" component: \"/s.scriptc\" }\n");
    int n = 0;
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.m_Name);
        // n still has the case's index here; it is raised where the collection is named. Capture
        // supplies the "@physics" socket, and RegisterKind then gives the resource kind but no
        // component kind. What was added stays for the later rows.
        if (n == 1)
            Capture("@physics");
        if (n == 2)
            RegisterKind("collisionobjectc");
        m_Log.Clear();
        ScriptPhysicsFinalize(m_ScriptLibs);
        const int top = lua_gettop(L());
        ScriptPhysicsRegister(m_ScriptLibs);
        EXPECT_EQ(top, lua_gettop(L()));
        EXPECT_EQ(1u, Lines(k.m_Line).size());
        // A registration that failed leaves no context in the registry, and the call has nothing
        // to work with.
        lua_getfield(L(), LUA_REGISTRYINDEX, "__PhysicsContext");
        EXPECT_TRUE(lua_isnil(L(), -1));
        // Takes the nil off again; otherwise the comparison with top after Init would be off by
        // one.
        lua_pop(L(), 1);
        const std::string name = "s" + std::to_string(n++);
        WriteCollection("/" + name + ".collectionc", name.c_str(), {{"/s", "/s.goc", 0, 0}});
        void* resource = nullptr;
        ASSERT_EQ(wyResource::RESULT_OK, Get(("/" + name + ".collectionc").c_str(), &resource));
        wyGameObject::Init((wyGameObject::Collection*)resource);
        EXPECT_EQ(top, lua_gettop(L()));
        // The module function itself exists in each row; it is the call that raises, with the
        // script's place in the line.
        EXPECT_EQ(1u, Lines("ERROR:SCRIPT: /s.script:2: physics.ray_cast is not available").size());
    }
}
