// Instances: capacity, components made and undone, identifiers, spawn
// indices, spawning from prototype files and queued deletion.
#include <string.h>

#include <gtest/gtest.h>
#include <wytest/files.h>
#include <wytest/log_capture.h>

#include <gameobject/gameobject.h>
#include <resource/resource.h>
#include <wylib/hash.h>

#include "gameobject/core/gameobject_private.h"
#include "test_kinds.h"

using namespace wyGameObject;

namespace
{
    // A "goc" type for the tests: each byte of the file is one component,
    // 'a' or 'b' naming the kind; component i has the id hash of "c<i>".
    struct InstanceFixture : public ::testing::Test
    {
        // Both kinds write into this one list, which lets the tests check the order of calls
        // across kinds.
        std::vector<std::string> m_Events;
        gotest::Kind m_A{"a", 1, &m_Events, true};
        gotest::Kind m_B{"b", 2, &m_Events, true};
        Register* m_Register = nullptr;
        Collection* m_Collection = nullptr;
        wyResource::HFactory m_Factory = nullptr;
        std::string m_Dir;

        // Runs when a prototype file is loaded. The file "ab" gives component c0 of the first kind
        // and c1 of the second. The prototype belongs to the resource until DestroyPrototype
        // deletes it.
        static wyResource::Result CreatePrototype(const wyResource::ResourceCreateParams& params)
        {
            InstanceFixture* self = (InstanceFixture*)params.m_Context;
            Prototype* prototype = new Prototype;
            const char* bytes = (const char*)params.m_Buffer;
            // Sized once for a component per byte, which is exactly what the loop pushes.
            prototype->m_Components.SetCapacity(params.m_BufferSize);
            for (uint32 i = 0; i < params.m_BufferSize; ++i)
            {
                // Any byte other than 'a' counts as the second kind.
                gotest::Kind& kind = bytes[i] == 'a' ? self->m_A : self->m_B;
                Prototype::Component c;
                c.m_Id = wyHashString64(("c" + std::to_string(i)).c_str());
                // Needs the kinds to be registered already and fills in the type index through the
                // pointer. SetUp may create the register after registering this callback, because
                // no file is loaded until a test asks for one.
                c.m_Type = FindComponentType(self->m_Register, kind.m_Type.m_ResourceType, &c.m_TypeIndex);
                prototype->m_Components.Push(c);
            }
            params.m_Resource->m_Resource = prototype;
            return wyResource::RESULT_OK;
        }
        static wyResource::Result DestroyPrototype(const wyResource::ResourceDestroyParams& params)
        {
            // Cast back to the type that CreatePrototype allocated, so that delete runs the right
            // destructor.
            delete (Prototype*)params.m_Resource->m_Resource;
            return wyResource::RESULT_OK;
        }

        void SetUp() override
        {
            m_Dir = wytest::MakeTempDir("gameobject");
            ASSERT_TRUE(wytest::WriteFile(m_Dir + "/ab.goc", "ab"));
            ASSERT_TRUE(wytest::WriteFile(m_Dir + "/a.goc", "a"));
            wyResource::NewFactoryParams params;
            // The temporary directory is the root for resource paths: "/a.goc" is read from the
            // file a.goc in it.
            m_Factory = wyResource::NewFactory(&params, ("file:" + m_Dir).c_str());
            ASSERT_NE(nullptr, m_Factory);
            // The fixture is passed as the context, which CreatePrototype casts back to reach the
            // register and the kinds.
            ASSERT_EQ(wyResource::RESULT_OK, wyResource::RegisterType(m_Factory, "goc", this, nullptr,
                                                                       CreatePrototype, DestroyPrototype, nullptr));
            m_Register = NewRegister();
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, m_A.m_Type));
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, m_B.m_Type));
            // Four instances are few enough for the tests to fill the collection.
            m_Collection = NewCollection("main", m_Factory, m_Register, 4);
            ASSERT_NE(nullptr, m_Collection);
        }
        void TearDown() override
        {
            // Takes things down against the order of SetUp: the register, then the factory, then
            // the directory that the factory reads from.
            DeleteRegister(m_Register);
            wyResource::DeleteFactory(m_Factory);
            wytest::RemoveTree(m_Dir);
        }

        // For tests that care about the path and the identifier alone: no property buffer, a fixed
        // position and a scale of one. Returns null when the spawn is refused.
        Instance* SpawnAt(const char* path, uint64 id)
        {
            return Spawn(m_Collection, path, id, nullptr, 0, Point3(1.0f, 2.0f, 3.0f), Quat::identity(), Vector3(1.0f));
        }
    };
}

TEST_F(InstanceFixture, CapacityHoldsExactlyNInstances)
{
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(nullptr, New(m_Collection, nullptr));
    // Captures from here on, after the four calls that fit.
    wytest::LogCapture log;
    EXPECT_EQ(nullptr, New(m_Collection, nullptr));
    EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: The game object instance could not be created since the buffer is full (4)."));
    log.Clear();
    // Spawn meets the same limit and adds a message of its own, so the log holds both.
    EXPECT_EQ(nullptr, SpawnAt("/a.goc", 1));
    EXPECT_TRUE(log.Contains("The game object instance could not be created since the buffer is full (4)."));
    EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: Could not spawn an instance of prototype /a.goc."));
    EXPECT_EQ(4u, GetInstanceCount(m_Collection));
}

TEST_F(InstanceFixture, FreedIndexIsReusedFirst)
{
    Instance* instances[4];
    for (int i = 0; i < 4; ++i)
        instances[i] = New(m_Collection, nullptr);
    EXPECT_EQ(3u, GetInstanceIndex(instances[3]));
    DoDelete(m_Collection, instances[1]);
    DoDelete(m_Collection, instances[3]);
    // The index freed last comes back first: 1 and then 3 were freed, so 3 and then 1 are handed
    // out.
    EXPECT_EQ(3u, GetInstanceIndex(New(m_Collection, nullptr)));
    EXPECT_EQ(1u, GetInstanceIndex(New(m_Collection, nullptr)));
}

TEST_F(InstanceFixture, ComponentsGetSlotsAndAreDestroyedInOrder)
{
    // New with a path also creates the components, which the instance counts of both types show.
    Instance* i = New(m_Collection, "/ab.goc");
    ASSERT_NE(nullptr, i);
    EXPECT_EQ(1u, GetComponentInstanceCount(m_Collection, 0));
    EXPECT_EQ(1u, GetComponentInstanceCount(m_Collection, 1));
    // A value that no component here has, so the 1 below must come from the call.
    uint8 index = 99;
    EXPECT_EQ(RESULT_OK, GetComponentIndex(i, wyHashString64("c1"), &index));
    EXPECT_EQ(1u, index);
    // The file has two components, so c2 and, further down, index 2 are the first ones past the
    // end.
    EXPECT_EQ(RESULT_COMPONENT_NOT_FOUND, GetComponentIndex(i, wyHashString64("c2"), &index));
    uint64 id = 0;
    EXPECT_EQ(RESULT_OK, GetComponentId(i, 0, &id));
    EXPECT_EQ(wyHashString64("c0"), id);
    EXPECT_EQ(RESULT_COMPONENT_NOT_FOUND, GetComponentId(i, 2, &id));
    // Drops the events of the creation, leaving those of the deletion.
    m_Events.clear();
    DoDelete(m_Collection, i);
    // Destroy sees what each component wrote into its own slot.
    EXPECT_EQ((std::vector<std::string>{"a.Destroy0", "b.Destroy1"}), m_Events);
    EXPECT_EQ(0u, GetComponentInstanceCount(m_Collection, 0));
}

TEST_F(InstanceFixture, FailingCreateUndoesTheComponentsBefore)
{
    // Makes Create fail for the component at index 1, after the one at index 0 has been made.
    // Setting -1 below turns the failure off.
    m_B.m_FailCreate = 1;
    m_Events.clear();
    EXPECT_EQ(nullptr, SpawnAt("/ab.goc", 5));
    // The component that failed gets no Destroy; just the one made before it is undone.
    EXPECT_EQ((std::vector<std::string>{"a.Create0", "b.Create1", "a.Destroy0"}), m_Events);
    EXPECT_EQ(0u, GetInstanceCount(m_Collection));
    EXPECT_EQ(0u, GetComponentInstanceCount(m_Collection, 0));
    EXPECT_EQ(nullptr, GetInstanceFromIdentifier(m_Collection, 5));
    // The index and the identifier are free again.
    m_B.m_FailCreate = -1;
    Instance* i = SpawnAt("/ab.goc", 5);
    ASSERT_NE(nullptr, i);
    // Index 0 went back when the spawn failed, so the retry gets it again.
    EXPECT_EQ(0u, GetInstanceIndex(i));
}

TEST_F(InstanceFixture, IdentifierClashes)
{
    Instance* x = New(m_Collection, nullptr);
    Instance* y = New(m_Collection, nullptr);
    EXPECT_EQ(UNNAMED_IDENTIFIER, GetIdentifier(x));
    EXPECT_EQ(RESULT_OK, SetIdentifier(m_Collection, x, "/x"));
    EXPECT_EQ(wyHashString64("/x"), GetIdentifier(x));
    EXPECT_EQ(x, GetInstanceFromIdentifier(m_Collection, wyHashString64("/x")));
    // In use is reported before already set.
    EXPECT_EQ(RESULT_IDENTIFIER_IN_USE, SetIdentifier(m_Collection, x, "/x"));
    // "/free" is not taken, which leaves the name x already has as the reason to refuse.
    EXPECT_EQ(RESULT_IDENTIFIER_ALREADY_SET, SetIdentifier(m_Collection, x, "/free"));
    EXPECT_EQ(RESULT_IDENTIFIER_IN_USE, SetIdentifier(m_Collection, y, "/x"));
    // Without this, y could not take "/x". The instance x itself lives on, unnamed.
    ReleaseIdentifier(m_Collection, x);
    EXPECT_EQ(nullptr, GetInstanceFromIdentifier(m_Collection, wyHashString64("/x")));
    EXPECT_EQ(RESULT_OK, SetIdentifier(m_Collection, y, "/x"));
}

// Look-ups by id in the order of the instances, against it and around
// renamed, unnamed and deleted ones find what the table holds.
TEST_F(InstanceFixture, LookUpsInAnyOrderFindTheNamedInstance)
{
    // /i0, an unnamed one, /i2 and /i3, by index.
    Instance* in[4];
    for (uint32 i = 0; i < 4; ++i)
    {
        in[i] = New(m_Collection, nullptr);
        ASSERT_NE(nullptr, in[i]);
        ASSERT_EQ(i, GetInstanceIndex(in[i]));
        // Leaves a hole at index 1, so neighbours in the instance array are not always neighbours
        // in name.
        if (i != 1)
        {
            ASSERT_EQ(RESULT_OK, SetIdentifier(m_Collection, in[i], ("/i" + std::to_string(i)).c_str()));
        }
    }
    // The steps run in order on the same collection, so a release or a deletion holds for the
    // steps after it.
    struct Step
    {
        const char* m_Do;   // "find", "release" (the identifier of m_Index) or "delete" (instance m_Index)
        const char* m_Id;   // what is looked up; null: the unnamed identifier
        int m_Index;        // the instance expected (or acted on); -1: none
    };
    // The finds go up the indices, back down, miss once and then jump about. A find of the changed
    // identifier follows directly on the release and on the deletion, so a remembered result that
    // outlived its entry would show. After the deletion, in[2] points to no live instance and must
    // not be used by a later step.
    const Step steps[] = {
        {"find", "/i0", 0}, {"find", nullptr, -1}, {"find", "/i2", 2}, {"find", "/i3", 3}, {"find", "/i2", 2},
        {"find", "/i0", 0}, {"find", "/nobody", -1}, {"find", "/i3", 3}, {"find", "/i0", 0}, {"find", "/i2", 2},
        {"release", nullptr, 3}, {"find", "/i3", -1},
        {"find", "/i0", 0}, {"delete", nullptr, 2}, {"find", "/i2", -1}, {"find", "/i0", 0},
    };
    for (const Step& step : steps)
    {
        // The same find occurs several times, so the trace gives the expected index as well.
        SCOPED_TRACE(std::string(step.m_Do) + " " + (step.m_Id ? step.m_Id : "(unnamed)") + " " +
                     std::to_string(step.m_Index));
        if (!strcmp(step.m_Do, "release"))
            ReleaseIdentifier(m_Collection, in[step.m_Index]);
        else if (!strcmp(step.m_Do, "delete"))
            DoDelete(m_Collection, in[step.m_Index]);
        else
        {
            // Instance 1 does carry the unnamed identifier, yet looking that up must find nothing.
            const uint64 id = step.m_Id ? wyHashString64(step.m_Id) : UNNAMED_IDENTIFIER;
            EXPECT_EQ(step.m_Index < 0 ? nullptr : in[step.m_Index], GetInstanceFromIdentifier(m_Collection, id));
        }
    }
}

TEST_F(InstanceFixture, SpawnWithTakenIdLeavesTheOtherInstance)
{
    uint64 id = wyHashString64("/hero");
    Instance* first = SpawnAt("/a.goc", id);
    ASSERT_NE(nullptr, first);
    wytest::LogCapture log;
    EXPECT_EQ(nullptr, SpawnAt("/a.goc", id));
    // The identifier was hashed from a string in this test, and the message shows that string.
    // 12345 below comes from no string, so its number is printed instead.
    EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: The identifier '/hero' is already in use."));
    EXPECT_TRUE(log.Contains("Could not spawn an instance of prototype /a.goc."));
    // The second instance has been undone, and the identifier still leads to the first.
    EXPECT_EQ(1u, GetInstanceCount(m_Collection));
    EXPECT_EQ(first, GetInstanceFromIdentifier(m_Collection, id));
    log.Clear();
    ASSERT_NE(nullptr, SpawnAt("/a.goc", 12345));
    EXPECT_EQ(nullptr, SpawnAt("/a.goc", 12345));
    EXPECT_TRUE(log.Contains("The identifier '12345' is already in use."));
}

TEST_F(InstanceFixture, SpawnInitialisesAndWritesTheWorldMatrix)
{
    m_Events.clear();
    Instance* i = Spawn(m_Collection, "/a.goc", 1, nullptr, 0, Point3(1, 2, 3), Quat::identity(), Vector3(2.0f));
    ASSERT_NE(nullptr, i);
    EXPECT_EQ((std::vector<std::string>{"a.Create0", "a.Init"}), m_Events);
    const Matrix4& world = GetWorldMatrix(i);
    // Read straight after Spawn, with no Update between: the matrix is written during the spawn.
    // The scale of 2 does not stretch the instance's own position.
    EXPECT_EQ(3.0f, world.getTranslation().getZ());
    EXPECT_EQ(2.0f, GetWorldScale(i).getX());
    // A spawned instance resolves relative ids from the root.
    EXPECT_EQ(wyHashString64("/x"), GetAbsoluteIdentifier(i, "x", 1));
    // A leading slash makes the identifier absolute already, so nothing is put before it. The last
    // argument is the length of the text.
    EXPECT_EQ(wyHashString64("/x"), GetAbsoluteIdentifier(i, "/x", 2));

    // It joins the update at the next Update, once.
    UpdateContext context;
    m_Events.clear();
    EXPECT_TRUE(Update(m_Collection, &context));
    EXPECT_TRUE(Update(m_Collection, &context));
    // AddToUpdate appears in the first round alone. Update is called once per component type and
    // not per instance, so the second kind appears although the instance has no such component.
    EXPECT_EQ((std::vector<std::string>{"a.AddToUpdate", "a.Update", "b.Update", "a.Update", "b.Update"}), m_Events);
}

TEST_F(InstanceFixture, SpawnFailures)
{
    wytest::LogCapture log;
    EXPECT_EQ(nullptr, Spawn(m_Collection, nullptr, 1, nullptr, 0, Point3(0.0f), Quat::identity(), Vector3(1.0f)));
    EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: No prototype to spawn from."));
    log.Clear();
    EXPECT_EQ(nullptr, SpawnAt("/missing.goc", 1));
    // A missing file is refused without a message from this module.
    EXPECT_FALSE(log.Contains("GAMEOBJECT"));

    // Init failing queues the instance for deletion instead of undoing it.
    m_A.m_FailInit = true;
    log.Clear();
    EXPECT_EQ(nullptr, SpawnAt("/a.goc", 2));
    EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: Could not initialize when spawning /a.goc."));
    // The instance still counts and can be found by its identifier until the queue is worked off.
    EXPECT_EQ(1u, GetInstanceCount(m_Collection));
    Instance* queued = GetInstanceFromIdentifier(m_Collection, 2);
    ASSERT_NE(nullptr, queued);
    EXPECT_TRUE(IsToBeDeleted(queued));
    // Switched off again, so the refusal below can come only from the collection being deleted.
    m_A.m_FailInit = false;

    // Marks the collection; the pointer stays usable for the spawn that must now be refused.
    DeleteCollection(m_Collection);
    log.Clear();
    EXPECT_EQ(nullptr, SpawnAt("/a.goc", 3));
    EXPECT_TRUE(log.Contains("WARNING:GAMEOBJECT: Spawning is not allowed when the collection is being deleted."));
    EXPECT_TRUE(log.Contains("Could not spawn an instance of prototype /a.goc."));
}

TEST_F(InstanceFixture, DeleteQueuesOnceAndNotInAMarkedCollection)
{
    Instance* x = New(m_Collection, nullptr);
    Delete(m_Collection, x);
    // Meets an instance that is already queued and has nothing to add.
    Delete(m_Collection, x);
    EXPECT_TRUE(IsToBeDeleted(x));
    Instance* y = New(m_Collection, nullptr);
    DeleteCollection(m_Collection);
    // The collection is marked by now, so the call is ignored and y does not get queued.
    Delete(m_Collection, y);
    EXPECT_FALSE(IsToBeDeleted(y));
}

TEST_F(InstanceFixture, DeletingAWaitingSpawnLeavesTheAddQueueUsable)
{
    Instance* x = SpawnAt("/a.goc", 1);
    Instance* y = SpawnAt("/a.goc", 2);
    ASSERT_NE(nullptr, x);
    ASSERT_NE(nullptr, y);
    // No Update has run, so both instances still wait to be added. They leave in reverse order,
    // the later one first.
    DoDelete(m_Collection, y);
    DoDelete(m_Collection, x);
    // Both removed from the add-to-update queue: a new spawn can wait there again.
    Instance* z = SpawnAt("/a.goc", 3);
    ASSERT_NE(nullptr, z);
    DoDelete(m_Collection, z);
}

TEST_F(InstanceFixture, DeletingAParentLiftsItsChildren)
{
    Instance* root = New(m_Collection, nullptr);
    Instance* mid = New(m_Collection, nullptr);
    Instance* leaf1 = New(m_Collection, nullptr);
    Instance* leaf2 = New(m_Collection, nullptr);
    // Builds a root with one child, mid, which has the two leaves below it at depth 2.
    ASSERT_EQ(RESULT_OK, SetParent(mid, root));
    ASSERT_EQ(RESULT_OK, SetParent(leaf1, mid));
    ASSERT_EQ(RESULT_OK, SetParent(leaf2, mid));
    // The leaves pass to the parent of mid and rise from depth 2 to 1. The root loses one child
    // and gains two.
    DoDelete(m_Collection, mid);
    EXPECT_EQ(root, GetParent(leaf1));
    EXPECT_EQ(root, GetParent(leaf2));
    EXPECT_EQ(1u, GetDepth(leaf1));
    EXPECT_EQ(2u, GetChildCount(root));

    // There is no parent further up, so the leaves become roots at depth 0.
    DoDelete(m_Collection, root);
    EXPECT_EQ(nullptr, GetParent(leaf1));
    EXPECT_EQ(0u, GetDepth(leaf2));
    EXPECT_EQ(0u, GetChildCount(leaf1));
    // Roots are not siblings: re-parenting one leaves the other alone.
    ASSERT_EQ(RESULT_OK, SetParent(leaf1, leaf2));
    EXPECT_EQ(1u, GetChildCount(leaf2));
    EXPECT_EQ(0u, GetChildCount(leaf1));
}

TEST_F(InstanceFixture, GeneratedIdsAndSpawnIndices)
{
    EXPECT_EQ(wyHashString64("/instance7"), ConstructInstanceId(7));
    char buffer[32];
    // The number comes from a counter that moves on with each call, so the same call gives a new
    // name.
    GenerateUniqueCollectionInstanceId(m_Collection, buffer, sizeof(buffer));
    EXPECT_STREQ("/collection0", buffer);
    GenerateUniqueCollectionInstanceId(m_Collection, buffer, sizeof(buffer));
    EXPECT_STREQ("/collection1", buffer);

    // There are as many spawn indices as the collection has room for instances. With 0 to 3 taken,
    // the fifth request gets 0xffffffff.
    uint32 taken[4];
    for (int i = 0; i < 4; ++i)
        taken[i] = AcquireInstanceIndex(m_Collection);
    EXPECT_EQ(0u, taken[0]);
    EXPECT_EQ(0xffffffffu, AcquireInstanceIndex(m_Collection));
    // Deleting a spawned instance gives its spawn index back.
    ReleaseInstanceIndex(taken[2], m_Collection);
    // Gets back the index just released, as no other is free.
    uint32 index = AcquireInstanceIndex(m_Collection);
    Instance* i = SpawnAt("/a.goc", ConstructInstanceId(index));
    ASSERT_NE(nullptr, i);
    // Ties the index to the instance, which is how DoDelete below knows what to give back.
    AssignInstanceIndex(index, i);
    // A null instance is accepted and changes nothing: the index stays taken, as the next line
    // shows.
    AssignInstanceIndex(index, nullptr);
    EXPECT_EQ(0xffffffffu, AcquireInstanceIndex(m_Collection));
    DoDelete(m_Collection, i);
    EXPECT_EQ(index, AcquireInstanceIndex(m_Collection));
}

TEST_F(InstanceFixture, RelativeIdentifiersContinueThePathPrefix)
{
    Instance* i = New(m_Collection, nullptr);
    // The 8 is the length of "/level1/", both slashes included. Identifiers are then hashed as if
    // their text followed this prefix directly.
    SetPathPrefix(i, "/level1/", 8);
    EXPECT_EQ(wyHashString64("/level1/enemy"), GetAbsoluteIdentifier(i, "enemy", 5));
    // The prefix is not spent by a lookup.
    EXPECT_EQ(wyHashString64("/level1/b"), GetAbsoluteIdentifier(i, "b", 1));
}

namespace
{
    // Stands in for the property buffer and the property animations until
    // they exist: records each call and answers as told.
    struct FakePropertySeams
    {
        // The seams are plain functions that get no object of the test's own, so the list and the
        // answer are static. A test must set both before the first call.
        static std::vector<std::string>* s_Events;
        static bool s_Accept;
        // Buffer "hp" for an instance with identifier 5 gives "props:/a.goc:hp:5". The returned
        // answer decides whether the spawn goes on.
        static bool SetFromBuffer(Instance* instance, const char* name, const uint8* buffer, uint32 size)
        {
            s_Events->push_back(std::string("props:") + name + ":" + std::string((const char*)buffer, size) + ":" +
                                std::to_string(GetIdentifier(instance)));
            return s_Accept;
        }
        static void Cancel(Collection* collection, Instance* instance)
        {
            (void)collection;
            // Called first, while the components still exist.
            s_Events->push_back("cancel:" + std::to_string(GetIdentifier(instance)));
        }
    };
    // Static data members declared in the struct need a definition outside it.
    std::vector<std::string>* FakePropertySeams::s_Events;
    bool FakePropertySeams::s_Accept;
}

TEST_F(InstanceFixture, SpawnHandsThePropertyBufferOverAndDeletionCancelsAnimations)
{
    // The seams are global, so the old ones are kept to be put back at the end.
    Seams saved = g_Seams;
    g_Seams.m_SetScriptPropertiesFromBuffer = FakePropertySeams::SetFromBuffer;
    g_Seams.m_CancelAnimations = FakePropertySeams::Cancel;
    FakePropertySeams::s_Events = &m_Events;
    FakePropertySeams::s_Accept = true;

    // Two bytes without a terminator; the size passed to Spawn marks the end.
    uint8 buffer[] = {'h', 'p'};
    m_Events.clear();
    Instance* x = Spawn(m_Collection, "/a.goc", 5, buffer, 2, Point3(0.0f), Quat::identity(), Vector3(1.0f));
    ASSERT_NE(nullptr, x);
    // After the components exist, before they are initialised.
    EXPECT_EQ((std::vector<std::string>{"a.Create0", "props:/a.goc:hp:5", "a.Init"}), m_Events);
    m_Events.clear();
    Delete(m_Collection, x);
    EXPECT_TRUE(PostUpdate(m_Collection));
    // Finalising comes first, then the animations are cancelled, and the component is destroyed
    // last.
    EXPECT_EQ((std::vector<std::string>{"a.Final", "cancel:5", "a.Destroy0"}), m_Events);

    // A refused buffer fails the spawn; the instance is destroyed, uninitialised, at the post-update.
    FakePropertySeams::s_Accept = false;
    wytest::LogCapture log;
    m_Events.clear();
    EXPECT_EQ(nullptr, Spawn(m_Collection, "/a.goc", 6, buffer, 2, Point3(0.0f), Quat::identity(), Vector3(1.0f)));
    EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: Could not spawn an instance of prototype /a.goc."));
    // The identifier was set before the buffer was handed over, so the failed instance can still
    // be found by it.
    Instance* queued = GetInstanceFromIdentifier(m_Collection, 6);
    ASSERT_NE(nullptr, queued);
    EXPECT_TRUE(IsToBeDeleted(queued));
    EXPECT_TRUE(PostUpdate(m_Collection));
    // There is no Init, and so no Final either: finalising is for instances that were initialised.
    EXPECT_EQ((std::vector<std::string>{"a.Create0", "props:/a.goc:hp:6", "cancel:6", "a.Destroy0"}), m_Events);
    EXPECT_EQ(0u, GetInstanceCount(m_Collection));
    // Put back before the fixture goes away, because s_Events points into it.
    g_Seams = saved;
}
