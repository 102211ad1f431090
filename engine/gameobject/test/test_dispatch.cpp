// The built-in game object messages (request_transform, set_parent) and the
// receiver lookup: what the instance does with them, whatever the fragment,
// and that a message outliving its poster is dropped, not followed.
#include <string.h>

#include <gtest/gtest.h>
#include <wytest/log_capture.h>

#include <gameobject/gameobject.h>
#include <gameobject/gameobject.wbx.h>
#include <wbx/wbx.h>
#include <wylib/hash.h>
#include <wylib/message.h>

#include "test_kinds.h"

using namespace wyGameObject;

namespace
{
    // Gives a test the collection 'main' with one component type and a prototype whose single
    // component has the id 'ca'. The helpers work on whatever m_Collection points to, so a test
    // can swap it to use them on another collection.
    struct DispatchFixture : public ::testing::Test
    {
        std::vector<std::string> m_Events;
        gotest::Kind m_A{"a", 1, &m_Events, true};
        Register* m_Register = nullptr;
        Collection* m_Collection = nullptr;
        gotest::TestPrototype m_Proto;

        void SetUp() override
        {
            wyWBX::RegisterAllTypes();
            m_Register = NewRegister();
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, m_A.m_Type));
            m_Collection = NewCollection("main", nullptr, m_Register, 16);
            ASSERT_NE(nullptr, m_Collection);
            m_Proto.Add(m_Register, m_A, wyHashString64("ca"));
        }
        void TearDown() override { DeleteRegister(m_Register); }

        // Creates the instance, then its components, then gives it the id that messages address it
        // by. It does not call Init; a test that needs that does it itself.
        Instance* Make(const char* id)
        {
            Instance* i = NewInstance(m_Collection, &m_Proto.m_Prototype, nullptr);
            EXPECT_NE(nullptr, i);
            EXPECT_TRUE(CreateComponents(m_Collection, i));
            EXPECT_EQ(RESULT_OK, SetIdentifier(m_Collection, i, id));
            return i;
        }

        // Queues a message on the collection's socket and leaves delivery to Dispatch. A null
        // fragment becomes 0, which addresses the instance as a whole, and a null sender means no
        // sender. The assert leaves only this helper, so the calling test goes on after a failed
        // post.
        void Post(const wyMessage::URL* sender, const char* path, const char* fragment, uint64 id,
                  const wyWBX::Descriptor* descriptor, const void* data, uint32 size, uintptr user_data = 0)
        {
            wyMessage::URL receiver = {GetMessageSocket(m_Collection), 0, wyHashString64(path),
                                       fragment ? wyHashString64(fragment) : 0};
            ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(sender, &receiver, id, user_data, (uintptr)descriptor,
                                                            data, size, 0));
        }

        // Sends the built-in message with its descriptor, whose name hash serves as the message
        // id. A parent_id of 0 asks for no parent.
        void PostSetParent(const char* path, const char* fragment, uint64 parent_id, bool keep)
        {
            wyGameObjectWBX::SetParent msg;
            msg.m_ParentId = parent_id;
            msg.m_KeepWorldTransform = keep ? 1 : 0;
            const wyWBX::Descriptor* d = wyGameObjectWBX::SetParent::m_WBXDescriptor;
            Post(0, path, fragment, d->m_NameHash, d, &msg, sizeof(msg));
        }

        // Drains the one socket of the collection. The result is false when a message found no
        // receiver, as the self-message test shows.
        bool Dispatch()
        {
            wyMessage::HSocket socket = GetMessageSocket(m_Collection);
            return DispatchMessages(m_Collection, &socket, 1);
        }
    };

    void ExpectNear(const Vector3& expected, const Vector3& actual, float eps)
    {
        EXPECT_NEAR(expected.getX(), actual.getX(), eps);
        EXPECT_NEAR(expected.getY(), actual.getY(), eps);
        EXPECT_NEAR(expected.getZ(), actual.getZ(), eps);
    }

    void ExpectSameRotation(const Quat& expected, const Quat& actual, float eps)
    {
        // q and -q are the same rotation.
        float sign = dot(expected, actual) < 0.0f ? -1.0f : 1.0f;
        // With expected (0, 0, 0, 1) and actual (0, 0, 0, -1) the dot product is -1, so each
        // actual part is negated and w compares as 1 with 1.
        EXPECT_NEAR(expected.getX(), sign * actual.getX(), eps);
        EXPECT_NEAR(expected.getY(), sign * actual.getY(), eps);
        EXPECT_NEAR(expected.getZ(), sign * actual.getZ(), eps);
        EXPECT_NEAR(expected.getW(), sign * actual.getW(), eps);
    }

    // Records what a socket receives: m_Count counts the messages, while the header is that of the
    // latest one.
    struct Capture
    {
        int m_Count = 0;
        wyMessage::Message m_Header;
        wyGameObjectWBX::TransformResponse m_Response;
        static void Take(wyMessage::Message* message, void* user_ptr)
        {
            Capture* c = (Capture*)user_ptr;
            ++c->m_Count;
            c->m_Header = *message;
            // A payload of another size is not copied, so m_Response stays as it was and the copy
            // keeps within both buffers.
            if (message->m_DataSize == sizeof(c->m_Response))
                memcpy((void*)&c->m_Response, message->m_Data, sizeof(c->m_Response));
        }
    };
}

TEST_F(DispatchFixture, RequestTransformAnswersTheSenderWithLocalAndWorldValues)
{
    Instance* parent = Make("/p");
    Instance* x = Make("/x");
    SetPosition(parent, Point3(10, 0, 0));
    SetScale(parent, Vector3(2.0f, 2.0f, 2.0f));
    ASSERT_EQ(RESULT_OK, SetParent(x, parent));
    SetPosition(x, Point3(1, 2, 3));
    SetScale(x, Vector3(1.0f, 2.0f, 3.0f));
    UpdateTransforms(m_Collection);

    wyMessage::HSocket asker;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("asker", &asker));
    // No instance or component carries this path and fragment; the answer only has to bring them
    // back as its receiver.
    wyMessage::URL sender = {asker, 0, wyHashString64("/asker"), wyHashString64("script")};
    const wyWBX::Descriptor* request = wyGameObjectWBX::RequestTransform::m_WBXDescriptor;
    uint8 empty = 0;
    // Addressed to a component that does not exist: the instance answers anyway.
    Post(&sender, "/x", "nothing_here", request->m_NameHash, request, &empty, 1, 77);
    m_Events.clear();
    wytest::LogCapture log;
    EXPECT_TRUE(Dispatch());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(m_Events.empty());

    Capture capture;
    EXPECT_EQ(1u, wyMessage::Dispatch(asker, Capture::Take, &capture));
    ASSERT_EQ(1, capture.m_Count);
    const wyWBX::Descriptor* response = wyGameObjectWBX::TransformResponse::m_WBXDescriptor;
    EXPECT_EQ(wyHashString64("transform_response"), capture.m_Header.m_Id);
    EXPECT_EQ((uintptr)response, capture.m_Header.m_Descriptor);
    EXPECT_EQ(77u, capture.m_Header.m_UserData);
    // The answer comes from the address the requester wrote, fragment included.
    EXPECT_EQ(GetMessageSocket(m_Collection), capture.m_Header.m_Sender.m_Socket);
    EXPECT_EQ(wyHashString64("/x"), capture.m_Header.m_Sender.m_Path);
    EXPECT_EQ(wyHashString64("nothing_here"), capture.m_Header.m_Sender.m_Fragment);
    EXPECT_EQ(asker, capture.m_Header.m_Receiver.m_Socket);
    EXPECT_EQ(wyHashString64("/asker"), capture.m_Header.m_Receiver.m_Path);
    EXPECT_EQ(wyHashString64("script"), capture.m_Header.m_Receiver.m_Fragment);

    const wyGameObjectWBX::TransformResponse& r = capture.m_Response;
    EXPECT_EQ(3.0f, r.m_Position.m_Z);
    EXPECT_EQ(1.0f, r.m_Rotation.m_W);
    // For the local scale (1, 2, 3) the single number is 1, the smallest; for the world scale (2,
    // 4, 6) it is 6, the largest.
    EXPECT_EQ(1.0f, r.m_Scale);
    EXPECT_EQ(2.0f, r.m_Scale3.m_Y);
    EXPECT_EQ(3.0f, r.m_Scale3.m_Z);
    // World: x offset doubled by the parent, z offset along its unit z axis.
    EXPECT_NEAR(12.0f, r.m_WorldPosition.m_X, 1e-5f);
    // The parent sits at x 10 with scale 2: x is 10 + 2 * 1 = 12 and y is 2 * 2 = 4. z stays 3
    // because x has not asked for scaling along z.
    EXPECT_NEAR(4.0f, r.m_WorldPosition.m_Y, 1e-5f);
    EXPECT_NEAR(3.0f, r.m_WorldPosition.m_Z, 1e-5f);
    EXPECT_NEAR(6.0f, r.m_WorldScale, 1e-5f);
    EXPECT_NEAR(2.0f, r.m_WorldScale3.m_X, 1e-5f);
    EXPECT_NEAR(6.0f, r.m_WorldScale3.m_Z, 1e-5f);
    wyMessage::DeleteSocket(asker);
}

TEST_F(DispatchFixture, RequestTransformWithoutALiveSenderIsNotAnswered)
{
    Make("/x");
    const wyWBX::Descriptor* request = wyGameObjectWBX::RequestTransform::m_WBXDescriptor;
    uint8 empty = 0;
    wyMessage::HSocket gone;
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::NewSocket("gone", &gone));
    // The address keeps the handle of a socket deleted on the next line, so one request has a dead
    // sender and the other none at all.
    wyMessage::URL stale = {gone, 0, wyHashString64("/asker"), 0};
    wyMessage::DeleteSocket(gone);
    Post(0, "/x", nullptr, request->m_NameHash, request, &empty, 1);
    Post(&stale, "/x", nullptr, request->m_NameHash, request, &empty, 1);
    wytest::LogCapture log;
    EXPECT_TRUE(Dispatch());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(wyMessage::HasMessages(GetMessageSocket(m_Collection)));
}

TEST_F(DispatchFixture, BuiltInIdWithoutDescriptorGoesToTheComponents)
{
    Make("/x");
    Make("/p");
    // The id and payload are those of the real message; only the descriptor is missing. That alone
    // must turn it into an ordinary message for the components.
    uint64 id = wyHashString64("set_parent");
    wyGameObjectWBX::SetParent msg;
    msg.m_ParentId = wyHashString64("/p");
    msg.m_KeepWorldTransform = 0;
    Post(0, "/x", nullptr, id, nullptr, &msg, sizeof(msg));
    m_Events.clear();
    EXPECT_TRUE(Dispatch());
    EXPECT_EQ((std::vector<std::string>{"a.OnMessage" + std::to_string(id)}), m_Events);
    // '/p' exists, so a missing parent shows that the payload was not acted on.
    EXPECT_EQ(nullptr, GetParent(GetInstanceFromIdentifier(m_Collection, wyHashString64("/x"))));
}

TEST_F(DispatchFixture, SetParentToNoneOrAnUnknownIdMakesARoot)
{
    Instance* p = Make("/p");
    Instance* x = Make("/x");
    Instance* y = Make("/y");
    // Both start with a parent, so a null parent afterwards is a change made by the messages.
    ASSERT_EQ(RESULT_OK, SetParent(x, p));
    ASSERT_EQ(RESULT_OK, SetParent(y, p));
    // The fragment names a component that does exist, yet the instance handles the message and the
    // component sees nothing. An id of 0 means no parent and logs nothing; the one warning comes
    // from '/nobody'.
    PostSetParent("/x", "ca", 0, false);
    PostSetParent("/y", nullptr, wyHashString64("/nobody"), true);
    m_Events.clear();
    wytest::LogCapture log;
    EXPECT_TRUE(Dispatch());
    EXPECT_TRUE(log.Contains("WARNING:GAMEOBJECT: Could not find parent instance with id '/nobody'."));
    EXPECT_EQ(1u, log.Lines().size());
    EXPECT_EQ(nullptr, GetParent(x));
    EXPECT_EQ(nullptr, GetParent(y));
    EXPECT_EQ(0u, GetChildCount(p));
    EXPECT_TRUE(m_Events.empty());
}

// Re-parenting while keeping the world transform: the world position,
// rotation and scale after the next transform update are those before.
TEST_F(DispatchFixture, SetParentKeepingTheWorldTransformSurvivesTheNextUpdate)
{
    struct Case
    {
        const char* m_Name;
        bool m_ScaleAlongZ;
        bool m_NoInheritScale;
        // Local to a grandparent at x 0.5, so the parent's world x is this plus 0.5.
        Point3 m_ParentPosition;
        Quat m_ParentRotation;
        Vector3 m_ParentScale;
        Point3 m_Position; // the child's world before, as a root
        Quat m_Rotation;
        Vector3 m_Scale;
    };
    const Quat r30 = Quat::rotationZ(0.5235988f);
    // Normalised because the squares of the four numbers add up to 0.95, and a rotation needs
    // length 1.
    const Quat tilt = normalize(Quat(0.2f, -0.3f, 0.1f, 0.9f));
    // Parents with unequal scales appear here only without rotation: under a turned child such a
    // scale would shear, which position, rotation and scale cannot express. Worked for the
    // unrotated non-uniform case: the parent's world position is (1.5, 1, 1), so a child at (-2,
    // 5, 3) needs the local x -3.5, y 4 / 2 = 2 and z 2, or 2 / 4 = 0.5 with scaling along z.
    const Case cases[] = {
        // A child at world z 1 under a parent at z 1 scaled 2 stays at z 1.
        {"z offset under scale 2", false, false, Point3(0, 0, 1), Quat::identity(), Vector3(2.0f), Point3(0, 0, 1),
         Quat::identity(), Vector3(1.0f)},
        {"z offset under scale 2, along z", true, false, Point3(0, 0, 1), Quat::identity(), Vector3(2.0f),
         Point3(0, 0, 1), Quat::identity(), Vector3(1.0f)},
        {"rotated uniform parent", false, false, Point3(3, -1, 2), tilt, Vector3(2.5f), Point3(1, 2, -4), r30,
         Vector3(0.5f, 1.0f, 3.0f)},
        {"rotated uniform parent, along z", true, false, Point3(3, -1, 2), tilt, Vector3(2.5f), Point3(1, 2, -4),
         r30, Vector3(0.5f, 1.0f, 3.0f)},
        {"unrotated non-uniform parent", false, false, Point3(1, 1, 1), Quat::identity(), Vector3(1.0f, 2.0f, 4.0f),
         Point3(-2, 5, 3), Quat::identity(), Vector3(1.0f, 1.5f, 2.0f)},
        {"unrotated non-uniform parent, along z", true, false, Point3(1, 1, 1), Quat::identity(),
         Vector3(1.0f, 2.0f, 4.0f), Point3(-2, 5, 3), Quat::identity(), Vector3(1.0f, 1.5f, 2.0f)},
        {"no inherited scale", false, true, Point3(3, -1, 2), r30, Vector3(2.0f), Point3(1, 2, -4), tilt,
         Vector3(1.5f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // Each case reuses the name 'keep', which works because the post-update at the end of the
        // pass frees its socket.
        Collection* collection = NewCollection("keep", nullptr, m_Register, 8);
        ASSERT_NE(nullptr, collection);
        Collection* saved = m_Collection;
        m_Collection = collection;
        // The parent hangs under a grandparent, so P is not a root's matrix.
        Instance* grand = Make("/g");
        Instance* parent = Make("/p");
        Instance* x = Make("/x");
        SetPosition(grand, Point3(0.5f, 0, 0));
        ASSERT_EQ(RESULT_OK, SetParent(parent, grand));
        SetPosition(parent, c.m_ParentPosition);
        SetRotation(parent, c.m_ParentRotation);
        SetScale(parent, c.m_ParentScale);
        SetScaleAlongZ(x, c.m_ScaleAlongZ);
        SetInheritScale(x, !c.m_NoInheritScale);
        SetPosition(x, c.m_Position);
        SetRotation(x, c.m_Rotation);
        SetScale(x, c.m_Scale);
        UpdateTransforms(collection);
        const wyTransform::Transform before = GetWorldTransform(x);

        PostSetParent("/x", "ca", wyHashString64("/p"), true);
        EXPECT_TRUE(Dispatch());
        EXPECT_EQ(parent, GetParent(x));
        // The world matrix is untouched by the message itself.
        ExpectNear(before.m_Translation, GetWorldTransform(x).m_Translation, 1e-6f);
        // Rebuilds the world matrix from the new parent and the new local values. A match with
        // before proves that the message rewrote the locals, since the old ones would land
        // elsewhere.
        UpdateTransforms(collection);
        const wyTransform::Transform after = GetWorldTransform(x);
        ExpectNear(before.m_Translation, after.m_Translation, 1e-5f);
        ExpectNear(before.m_Scale, after.m_Scale, 1e-5f);
        ExpectSameRotation(before.m_Rotation, after.m_Rotation, 1e-5f);

        // And back to a root, still keeping it.
        PostSetParent("/x", nullptr, 0, true);
        EXPECT_TRUE(Dispatch());
        UpdateTransforms(collection);
        EXPECT_EQ(nullptr, GetParent(x));
        const wyTransform::Transform root = GetWorldTransform(x);
        ExpectNear(before.m_Translation, root.m_Translation, 1e-5f);
        ExpectNear(before.m_Scale, root.m_Scale, 1e-5f);
        ExpectSameRotation(before.m_Rotation, root.m_Rotation, 1e-5f);

        m_Collection = saved;
        DeleteCollection(collection);
        PostUpdate(m_Register);
    }
}

TEST_F(DispatchFixture, SetParentWithoutKeepingMovesTheWorldAtOnce)
{
    for (bool along_z : {false, true})
    {
        SCOPED_TRACE(along_z ? "scale along z" : "no scale along z");
        Collection* collection = NewCollection("move", nullptr, m_Register, 8);
        Collection* saved = m_Collection;
        m_Collection = collection;
        Instance* parent = Make("/p");
        Instance* x = Make("/x");
        SetPosition(parent, Point3(0, 0, 1));
        SetScale(parent, 2.0f);
        SetScaleAlongZ(x, along_z);
        SetPosition(x, Point3(1, 0, 1));
        UpdateTransforms(collection);

        PostSetParent("/x", nullptr, wyHashString64("/p"), false);
        EXPECT_TRUE(Dispatch());
        // Local unchanged; world follows the parent before any update.
        EXPECT_EQ(1.0f, GetPosition(x).getZ());
        // The parent is at z 1 with scale 2 and the child at local (1, 0, 1): x is 2 * 1 = 2, and
        // z is 1 + 1 = 2, or 1 + 2 * 1 = 3 with scaling along z.
        ExpectNear(Vector3(2.0f, 0.0f, along_z ? 3.0f : 2.0f), Vector3(GetWorldPosition(x)), 1e-6f);
        EXPECT_NEAR(2.0f, GetWorldUniformScale(x), 1e-6f);
        // A copy, because the update below recalculates the instance's matrix and the two are then
        // compared.
        const Matrix4 now = GetWorldMatrix(x);
        UpdateTransforms(collection);
        ExpectNear(now.getTranslation(), GetWorldMatrix(x).getTranslation(), 1e-6f);

        m_Collection = saved;
        DeleteCollection(collection);
        PostUpdate(m_Register);
    }
}

TEST_F(DispatchFixture, RefusedSetParentChangesNoTransform)
{
    Instance* a = Make("/a");
    Instance* b = Make("/b");
    // b hangs under a, so a request to put a under b would close a loop and has to be refused.
    ASSERT_EQ(RESULT_OK, SetParent(b, a));
    SetPosition(a, Point3(5, 0, 0));
    SetPosition(b, Point3(1, 2, 3));
    SetScale(a, 2.0f);
    UpdateTransforms(m_Collection);
    const Matrix4 world_a = GetWorldMatrix(a);

    for (bool keep : {true, false})
    {
        PostSetParent("/a", nullptr, wyHashString64("/b"), keep);
        wytest::LogCapture log;
        EXPECT_TRUE(Dispatch());
        EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: Unable to set parent to child. Child is present in tree above parent."));
        EXPECT_TRUE(log.Contains("WARNING:GAMEOBJECT: Error when setting parent of '/a' to '/b', error: -7."));
        EXPECT_EQ(5.0f, GetPosition(a).getX());
        EXPECT_EQ(2.0f, GetScale(a).getX());
        EXPECT_EQ(nullptr, GetParent(a));
        UpdateTransforms(m_Collection);
        // The tolerance is 0 because a refused request must leave the locals as they were, and the
        // same input gives the same matrix.
        ExpectNear(world_a.getTranslation(), GetWorldMatrix(a).getTranslation(), 0.0f);
    }
}

TEST_F(DispatchFixture, KeepingTheWorldUnderACollapsedParentStaysFinite)
{
    Instance* parent = Make("/p");
    Instance* x = Make("/x");
    // A scale of 0 on y flattens the parent, so no local y can bring the child back to its world y
    // of 2. A plain division by that scale would give infinity or NaN, which the checks below look
    // for.
    SetScale(parent, Vector3(1.0f, 0.0f, 1.0f));
    SetPosition(x, Point3(1, 2, 3));
    UpdateTransforms(m_Collection);
    PostSetParent("/x", nullptr, wyHashString64("/p"), true);
    EXPECT_TRUE(Dispatch());
    EXPECT_EQ(parent, GetParent(x));
    UpdateTransforms(m_Collection);
    const Matrix4& m = GetWorldMatrix(x);
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            EXPECT_TRUE(std::isfinite(m.getElem(col, row))) << col << "," << row;
    EXPECT_TRUE(std::isfinite(GetPosition(x).getX()));
}

// A message an instance posts to itself can still be queued when the
// instance goes: the tenth pass of the deletion's dispatch leaves it there.
TEST_F(DispatchFixture, SelfMessageOutlivingItsInstanceIsDroppedAsNotFound)
{
    Instance* x = Make("/x");
    ASSERT_TRUE(Init(m_Collection));
    const uint64 ping = wyHashString64("ping");
    wyMessage::URL self = {GetMessageSocket(m_Collection), 0, wyHashString64("/x"), 0};
    // Each delivery posts the same message again, so the queue does not run empty while the hook
    // is set. The lambda holds self by reference, and self outlives the hook, which is cleared
    // further down.
    m_A.m_MessageHook = [&](const ComponentOnMessageParams& p) {
        Post(&self, "/x", nullptr, ping, nullptr, nullptr, 0, (uintptr)p.m_Instance);
    };
    Post(&self, "/x", nullptr, ping, nullptr, nullptr, 0, (uintptr)x);
    Delete(m_Collection, x);
    EXPECT_TRUE(PostUpdate(m_Collection));
    EXPECT_EQ(0u, GetInstanceCount(m_Collection));
    ASSERT_TRUE(wyMessage::HasMessages(GetMessageSocket(m_Collection)));
    // Without this a later delivery would post again and the queue could not drain.
    m_A.m_MessageHook = nullptr;

    // An instance made now may even take the freed memory; it has another id.
    Make("/y");
    wytest::LogCapture log;
    // False because a message had no receiver. The queued user data still holds the old pointer to
    // x, but the lookup goes by id, and '/x' is gone.
    EXPECT_FALSE(Dispatch());
    EXPECT_TRUE(log.Contains(
        "ERROR:GAMEOBJECT: Instance '/x' could not be found when dispatching message 'ping' sent from main:/x#"));
    EXPECT_FALSE(wyMessage::HasMessages(GetMessageSocket(m_Collection)));
}

TEST_F(DispatchFixture, ShortSetParentPayloadReadsAsTheDefaults)
{
    // Nothing past the payload is read: missing bytes are the schema's
    // defaults, no parent and the world transform kept.
    Instance* p = Make("/p");
    Instance* x = Make("/x");
    // x sits at its parent's origin, so its world y is 5 while its own local y is 0.
    SetPosition(p, Point3(0, 5, 0));
    ASSERT_EQ(RESULT_OK, SetParent(x, p));
    UpdateTransforms(m_Collection);
    const wyWBX::Descriptor* d = wyGameObjectWBX::SetParent::m_WBXDescriptor;
    Post(0, "/x", nullptr, d->m_NameHash, d, nullptr, 0);
    EXPECT_TRUE(Dispatch());
    EXPECT_EQ(nullptr, GetParent(x));
    // The old world y of 5 has become the local value, which happens only when the world transform
    // is kept; otherwise it would still be 0.
    EXPECT_EQ(5.0f, GetPosition(x).getY());
}
