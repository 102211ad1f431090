// The spine model component in collections over the three-bone fixture:
// bone objects and the pose, events and the listener (callback words used
// once and given back), rebuilds on every kind of reload, disable, batching,
// blend modes, scenes without parts, properties and constants.
#include "spine_fixture.h"

#include <gameobject/gameobject.wbx.h>

using namespace wyGameSystem;
using namespace Vectormath::Aos;

namespace
{
    // Fixture for the tests below. Bones are compared by identifier, because a rebuild deletes the
    // old bone objects and makes new ones, and a kept instance pointer could not show which of
    // them are still alive.
    struct SpineModelTest : public gstest::SpineTest
    {
        void SetUp() override
        {
            gstest::SpineTest::SetUp();
            // A fatal assertion in the base SetUp only returns from that function, so the failure
            // has to be asked for here before anything relies on the factory and the files it
            // prepares.
            if (HasFatalFailure())
                return;
            // The default object, one model and no script. Tests that need a script or a second
            // model write the same path again before they call Load.
            WriteHero("/hero.goc", {"/spine/hero.spinemodelc"});
        }

        // Copies the ids out of the component. The copy has to be taken before a reload, since the
        // rebuild replaces the contents of m_NodeIds in place.
        std::vector<uint64> BoneIds(RigModelComponent* c)
        {
            std::vector<uint64> ids;
            for (uint32 i = 0; i < c->m_NodeIds.Size(); ++i)
                ids.push_back(c->m_NodeIds[i]);
            return ids;
        }

        // Every id names a live instance (or none does).
        bool AllAlive(wyGameObject::Collection* c, const std::vector<uint64>& ids)
        {
            // An empty list passes here and in NoneAlive alike, so a test that needs bones to
            // exist has to check their number as well.
            for (uint64 id : ids)
                if (!wyGameObject::GetInstanceFromIdentifier(c, id))
                    return false;
            return true;
        }
        // Not the negation of AllAlive: with one of three bones left, both return false. A test
        // for complete deletion therefore needs this one.
        bool NoneAlive(wyGameObject::Collection* c, const std::vector<uint64>& ids)
        {
            for (uint64 id : ids)
                if (wyGameObject::GetInstanceFromIdentifier(c, id))
                    return false;
            return true;
        }

        // Reads the animation through the property interface, as a script would. The check is an
        // EXPECT because ASSERT macros need a function that returns void; a failed read is
        // recorded and the test goes on.
        uint64 AnimationOf(wyGameObject::Collection* c, const char* id, const char* component = "spine")
        {
            wyGameObject::PropertyDesc d;
            EXPECT_EQ(wyGameObject::PROPERTY_RESULT_OK,
                      wyGameObject::GetProperty(Find(c, id), wyHashString64(component), wyHashString64("animation"), d));
            return d.m_Variant.m_Hash;
        }

        template <typename T>
        void SendTo(wyGameObject::Collection* c, const char* path, const char* fragment, const T& payload)
        {
            Send(c, path, fragment, payload);
        }

        // Reloads the path whether or not its file has changed; a test that wants new content
        // writes the file first. The assertion ends only this helper, not the test that calls it.
        void Reload(const char* path)
        {
            ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, path, nullptr)) << path;
        }
    };
}

// The structure of the bone objects is checked straight after Load, before any frame, and the
// positions copied from the pose only after two steps.
TEST_F(SpineModelTest, BoneObjectsFollowTheSkeletonAndReceiveThePose)
{
    wyGameObject::Collection* c = Load({{"/hero", "/hero.goc"}});
    ASSERT_NE(nullptr, c);
    RigModelComponent* m = Model(c, "/hero");
    ASSERT_NE(nullptr, m);
    ASSERT_EQ(3u, m->m_NodeInstances.Size());
    wyGameObject::Instance* hero = Find(c, "/hero");
    // Named, marked and chained in skeleton order under the model's object.
    wyGameObject::Instance* expected_parent = hero;
    // The fixture's skeleton is a chain without branches, so the parent expected of each bone is
    // the bone before it, and the game object itself for bone 0.
    for (uint32 i = 0; i < 3; ++i)
    {
        wyGameObject::Instance* bone = m->m_NodeInstances[i];
        EXPECT_EQ(bone, wyGameObject::GetInstanceFromIdentifier(c, m->m_NodeIds[i])) << i;
        EXPECT_TRUE(wyGameObject::IsBone(bone)) << i;
        EXPECT_EQ(expected_parent, wyGameObject::GetParent(bone)) << i;
        expected_parent = bone;
    }
    // Bone 0 carries the component's place within the game object.
    EXPECT_NEAR(5.0f, wyGameObject::GetPosition(m->m_NodeInstances[0]).getX(), 1e-5f);
    // Positions are relative to the parent, so bone 1 reads 1 and not 5 + 1 = 6.
    EXPECT_NEAR(1.0f, wyGameObject::GetPosition(m->m_NodeInstances[1]).getX(), 1e-5f);

    Step(c, 0.25f); // joins the update
    Step(c, 0.25f);
    wyArray<wyTransform::Transform>& pose = wyRig::GetPose(m->m_RigInstance);
    ASSERT_EQ(3u, pose.Size());
    // Guards the comparison below: if the pose had not moved, bone objects still in their bind
    // positions could match it by accident.
    EXPECT_GT(pose[1].m_Translation.getY(), 0.1f) << "walk moves bone mid";
    // Starts at 1 because the object of bone 0 also carries the component's offset; it is compared
    // separately after the loop.
    for (uint32 i = 1; i < 3; ++i)
    {
        const Point3 p = wyGameObject::GetPosition(m->m_NodeInstances[i]);
        EXPECT_NEAR(pose[i].m_Translation.getX(), p.getX(), 1e-5f) << i;
        EXPECT_NEAR(pose[i].m_Translation.getY(), p.getY(), 1e-5f) << i;
    }
    // For bone 0 the component's 5 units in x are added to the pose, so an update that copied the
    // bare pose would lose the placement and fail here.
    EXPECT_NEAR(5.0f + pose[0].m_Translation.getX(), wyGameObject::GetPosition(m->m_NodeInstances[0]).getX(), 1e-5f);
}

TEST_F(SpineModelTest, KeyframeEventWithoutListenerReachesEveryComponentOfTheObject)
{
    WriteHero("/hero.goc", {"/spine/hero.spinemodelc"},
              "function on_message(self, id, message, sender)\n"
              "  if id == hash('spine_event') then print('event ' .. message.integer) end\n"
              "end\n");
    wyGameObject::Collection* c = Load({{"/hero", "/hero.goc"}});
    ASSERT_NE(nullptr, c);
    // The steps add up to 0.61 s, so the key at 0.5 s is passed once and exactly one event is
    // expected. The last short step is there because a message posted during a frame is delivered
    // in a later one.
    Step(c, 0.3f);
    Step(c, 0.3f); // crosses 0.5 s of the default looping walk
    Step(c, 0.01f); // delivers
    std::vector<gstest::Captured> events = Heard("spine_event");
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(wyHashString64("/hero"), events[0].m_Receiver.m_Path);
    EXPECT_EQ(0u, events[0].m_Receiver.m_Fragment) << "the whole game object";
    EXPECT_EQ(wyHashString64("spine"), events[0].m_Sender.m_Fragment);
    // The size is asserted before the copy, so memcpy cannot read past the captured bytes. Copying
    // into a local struct also avoids any demand on the alignment of the byte buffer.
    ASSERT_EQ(sizeof(wyGameSystemWBX::SpineEvent), events[0].m_Data.size());
    wyGameSystemWBX::SpineEvent e;
    memcpy(&e, events[0].m_Data.data(), sizeof(e));
    EXPECT_EQ(wyHashString64("step"), e.m_EventId);
    EXPECT_EQ(wyHashString64("walk"), e.m_AnimationId);
    EXPECT_EQ(7, e.m_Integer);
    EXPECT_EQ(2.5f, e.m_Float);
    EXPECT_EQ(wyHashString64("left"), e.m_String);
    EXPECT_EQ(1u, Printed("event 7").size()) << "the script heard it too";
}

// Follows the callback's registration, the word, from the play until it is used, replaced or
// refused. Whatever the path, no word may remain at the end and the Lua reference count must be
// back at its start value.
TEST_F(SpineModelTest, ListenerCallbackRunsOnceAndItsWordIsNeverLeft)
{
    // Each case plays from init; the callback and on_message print what
    // they get. Words live after the play is handled, and what was printed
    // once the animation ran out.
    struct Case
    {
        const char* m_Name;
        const char* m_Init;
        // Compared with Words() after the first short step, when the plays have been handled but
        // no animation has reached an event or its end.
        uint32 m_WordsWhilePlaying;
        // This count and the three after it are numbers of printed lines over the whole run: "cb"
        // lines come from the callback, "msg" lines from on_message. A message that reached both
        // would show up in two of them.
        uint32 m_CallbackEvents;
        uint32 m_CallbackDone;
        uint32 m_MessageEvents;
        uint32 m_MessageDone;
    };
    // In "event first" the walk's event at 0.5 s uses up the callback, so the completion finds no
    // listener and goes to on_message: one callback event, no callback completion, one message
    // completion. In "ten plays" nine listeners are replaced and only the tenth hears the end,
    // hence one word and one completion.
    const Case cases[] = {
        // Completion only: the function hears it, on_message does not.
        {"completion", "spine.play('#spine', 'wave', go.PLAYBACK_ONCE_FORWARD, 0, cb)", 1, 0, 1, 0, 0},
        // The event takes the word; the completion then reaches on_message.
        {"event first", "spine.play('#spine', 'walk', go.PLAYBACK_ONCE_FORWARD, 0, cb)", 1, 1, 0, 0, 1},
        // Not a function: no callback, the play still happens.
        {"no function", "spine.play('#spine', 'wave', go.PLAYBACK_ONCE_FORWARD, 0, 42)", 0, 0, 0, 0, 1},
        // Ten plays: each replaced listener's word is given back.
        {"ten plays",
         "for i = 1, 10 do spine.play('#spine', 'wave', go.PLAYBACK_ONCE_FORWARD, 0, cb) end", 1, 0, 1, 0, 0},
        // A refused play keeps no word.
        // A refused play keeps no word; the default walk goes on, its
        // events to the game object.
        {"refused", "spine.play('#spine', 'nothing', go.PLAYBACK_ONCE_FORWARD, 0, cb)", 0, 0, 0, 2, 0},
        {"play_anim", "spine.play_anim('#spine', 'wave', go.PLAYBACK_ONCE_FORWARD, {}, cb)", 1, 0, 1, 0, 0},
    };
    // Interned hash values hold references of their own.
    const int refs_at_start = wyScript::GetLuaRefCount() - (int)wyScript::GetInternedHashCount(m_Script->Get());
    // The baseline is taken once, before the loop, so a reference leaked by one case also shows in
    // the cases after it.
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.m_Name);
        WriteHero("/hero.goc", {"/spine/hero.spinemodelc"},
                  std::string("local function cb(self, id, message, sender)\n"
                              "  print('cb ' .. (id == hash('spine_event') and 'event' or 'done'))\n"
                              "end\n"
                              "function init(self)\n") +
                      k.m_Init +
                      "\nend\n"
                      "function on_message(self, id, message, sender)\n"
                      "  if id == hash('spine_event') then print('msg event') end\n"
                      "  if id == hash('spine_animation_done') then print('msg done') end\n"
                      "end\n");
        // Printed lines are counted from the log, so the lines of the previous case have to go
        // first.
        m_Log.Clear();
        wyGameObject::Collection* c = Load({{"/hero", "/hero.goc"}});
        ASSERT_NE(nullptr, c);
        Step(c, 0.01f); // the plays are handled
        EXPECT_EQ(k.m_WordsWhilePlaying, Words());
        // Eight steps of 0.2 s give 1.6 s, enough for a single wave or walk to end and for its
        // completion to be delivered. In the refused case the default walk loops past its event
        // twice in that time, hence the expected 2.
        for (int i = 0; i < 8; ++i)
            Step(c, 0.2f);
        EXPECT_EQ(k.m_CallbackEvents, Printed("cb event").size());
        EXPECT_EQ(k.m_CallbackDone, Printed("cb done").size());
        EXPECT_EQ(k.m_MessageEvents, Printed("msg event").size());
        EXPECT_EQ(k.m_MessageDone, Printed("msg done").size());
        EXPECT_EQ(0u, Words());
        Release(c);
        Step(nullptr);
        // A full collection runs the finalizers of unreachable Lua objects, so references still
        // held by garbage are not counted as leaks.
        lua_gc(L(), LUA_GCCOLLECT, 0);
        EXPECT_EQ(refs_at_start,
                  wyScript::GetLuaRefCount() - (int)wyScript::GetInternedHashCount(m_Script->Get()));
    }
}

TEST_F(SpineModelTest, LoopingPlaysWithCallbacksLeakNoReferences)
{
    // Loops never complete: the last listener's word goes back when the
    // component goes. No events in "wave", so no message carries it.
    WriteHero("/hero.goc", {"/spine/hero.spinemodelc"},
              "function init(self)\n"
              "  for i = 1, 10 do\n"
              "    spine.play('#spine', 'wave', go.PLAYBACK_LOOP_FORWARD, 0, function() print('never') end)\n"
              "  end\n"
              "end\n");
    // Taken before Load, so that everything the object's script and its ten closures register is
    // included in the comparison at the end.
    const int refs_at_start = wyScript::GetLuaRefCount() - (int)wyScript::GetInternedHashCount(m_Script->Get());
    wyGameObject::Collection* c = Load({{"/hero", "/hero.goc"}});
    ASSERT_NE(nullptr, c);
    for (int i = 0; i < 6; ++i)
        Step(c, 0.5f);
    // Ten closures were registered and nine replaced by the next play: 10 - 9 = 1 word left while
    // the last loop runs.
    EXPECT_EQ(1u, Words());
    Release(c);
    Step(nullptr);
    EXPECT_EQ(0u, Words());
    EXPECT_TRUE(Printed("never").empty());
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(refs_at_start, wyScript::GetLuaRefCount() - (int)wyScript::GetInternedHashCount(m_Script->Get()));
}

// A reload of the model or of any file its scene is built from must give new bone objects and
// start the default animation again.
TEST_F(SpineModelTest, ReloadsRebuildWithNewBonesAndTheDefaultAnimation)
{
    // What is rewritten, and the bones the rebuilt model has.
    struct Case
    {
        const char* m_Path;
        uint32 m_Bones;
    };
    // Only the skeleton case writes new content, with four bones. The other files are reloaded
    // unchanged and must still cause a rebuild, with three bones.
    const Case cases[] = {
        {"/spine/hero.rigscenec", 3},
        {"/spine/chain.skeletonc", 4},
        {"/spine/chain.animationsetc", 3},
        {"/spine/chain.meshsetc", 3},
        {"/spine/hero.spinemodelc", 3},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.m_Path);
        // Puts the skeleton back to three bones; otherwise the four written by the skeleton case
        // would still be there for the cases after it.
        WriteSkeleton("/spine/chain.skeletonc", 3);
        wyGameObject::Collection* c = Load({{"/hero", "/hero.goc"}});
        ASSERT_NE(nullptr, c);
        Step(c);
        // Moves the model away from its default "walk", so that finding "walk" after the reload
        // shows that the rebuild started over.
        Send(c, "/hero", "spine", wyGameSystemWBX::SpinePlayAnimation{wyHashString64("wave"), 4, 0.0f, 0.0f, 1.0f});
        ASSERT_EQ(wyHashString64("wave"), AnimationOf(c, "/hero"));
        // The pointer stays in use after the reload: the component is rebuilt in its place, and
        // only what it holds, such as its bones, is replaced.
        RigModelComponent* m = Model(c, "/hero");
        const std::vector<uint64> old_ids = BoneIds(m);
        if (k.m_Bones == 4)
            WriteSkeleton(k.m_Path, 4);
        Reload(k.m_Path);
        // The reload leaves the old bones waiting for deletion. They go during this step, so
        // NoneAlive may be asked only after it.
        Step(c);
        EXPECT_EQ(k.m_Bones, m->m_NodeIds.Size());
        EXPECT_TRUE(NoneAlive(c, old_ids)) << "the old bone objects are deleted";
        EXPECT_TRUE(AllAlive(c, BoneIds(m)));
        EXPECT_EQ(wyHashString64("walk"), AnimationOf(c, "/hero")) << "the default animation again";
        EXPECT_TRUE(Lines("ERROR:").empty());
        Release(c);
        Step(nullptr);
    }
}

TEST_F(SpineModelTest, RebuildKeepsTheBonesOfAnotherModelOnTheObject)
{
    // Files of its own: a reload of shared files would rebuild both.
    WriteSkeleton("/spine/other.skeletonc", 3);
    WriteMeshSet("/spine/other.meshsetc");
    WriteAnimations("/spine/other.animationsetc");
    WriteScene("/spine/other.rigscenec", "/spine/other.skeletonc", "/spine/other.animationsetc",
               "/spine/atlas.texturesetc", "/spine/other.meshsetc");
    WriteModel("/spine/other.spinemodelc", "/spine/other.rigscenec", "walk");
    WriteHero("/hero.goc", {"/spine/hero.spinemodelc", "/spine/other.spinemodelc"});
    wyGameObject::Collection* c = Load({{"/hero", "/hero.goc"}});
    ASSERT_NE(nullptr, c);
    Step(c);
    RigModelComponent* rebuilt = nullptr;
    RigModelComponent* kept = nullptr;
    // The two models are told apart by the scene path in their resource, so the test does not
    // depend on the order in which the object's components were created.
    for (uint32 i = 0; i < 2; ++i)
    {
        RigModelComponent* m = Model(c, "/hero", i);
        ASSERT_NE(nullptr, m);
        const char* scene = ((SpineModelResource*)m->m_Resource)->m_Model->m_SpineScene;
        (strcmp(scene, "/spine/other.rigscenec") == 0 ? rebuilt : kept) = m;
    }
    ASSERT_TRUE(rebuilt && kept);
    const std::vector<uint64> kept_ids = BoneIds(kept);
    const std::vector<uint64> old_ids = BoneIds(rebuilt);
    Reload("/spine/other.rigscenec");
    Step(c);
    EXPECT_TRUE(NoneAlive(c, old_ids));
    // Equal ids mean that the other model was not rebuilt at all; a rebuild would have given it
    // new bone objects.
    EXPECT_EQ(kept_ids, BoneIds(kept));
    EXPECT_TRUE(AllAlive(c, kept_ids)) << "the other model's bones stay";
    EXPECT_TRUE(AllAlive(c, BoneIds(rebuilt)));
}

TEST_F(SpineModelTest, FailedRebuildLeavesTheModelDisabled)
{
    // Room for the object and three bones and a few more: four new bones do
    // not fit while the old three wait for deletion.
    ASSERT_EQ(wyGameObject::RESULT_OK, wyGameObject::SetCollectionDefaultCapacity(m_Register, 6));
    // The collection takes its capacity when it is created, so the limit of 6 had to be set before
    // this. The object and three bones use 1 + 3 = 4 places; the rebuild asks for four more while
    // the old three still count, which would be 8.
    wyGameObject::Collection* c = Load({{"/hero", "/hero.goc"}});
    ASSERT_NE(nullptr, c);
    Step(c);
    RigModelComponent* m = Model(c, "/hero");
    WriteSkeleton("/spine/chain.skeletonc", 4);
    Reload("/spine/chain.skeletonc");
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: Failed to create game objects during reload for bones in spine model.").size());
    EXPECT_EQ(nullptr, m->m_RigInstance);
    EXPECT_FALSE(m->m_Enabled);
    EXPECT_EQ(0u, m->m_NodeIds.Size());
    // Frames, messages and properties meet no instance.
    Send(c, "/hero", "spine", wyGameSystemWBX::SpinePlayAnimation{wyHashString64("wave"), 4, 0.0f, 0.0f, 1.0f});
    // Enabling a model that has no rig instance must not bring it back into the update or the
    // drawing; the empty render list below shows that.
    Post(c, "/hero", "spine", "enable");
    for (int i = 0; i < 3; ++i)
        Step(c, 0.5f);
    EXPECT_EQ(0u, SpineWorld(c)->m_RenderObjects.Size());
    wyGameObject::PropertyDesc d;
    EXPECT_NE(wyGameObject::PROPERTY_RESULT_OK,
              wyGameObject::GetProperty(Find(c, "/hero"), wyHashString64("spine"), wyHashString64("cursor"), d));
    // A later reload that fits builds it again.
    for (int i = 0; i < 2; ++i)
        Step(c);
    // The steps since the failed rebuild have removed the old bones, so the object and three new
    // ones need 1 + 3 = 4 of the 6 places.
    WriteSkeleton("/spine/chain.skeletonc", 3);
    Reload("/spine/chain.skeletonc");
    EXPECT_NE(nullptr, m->m_RigInstance);
    EXPECT_EQ(3u, m->m_NodeIds.Size());
}

TEST_F(SpineModelTest, DisableFreezesAnimationTransformAndDrawing)
{
    wyGameObject::Collection* c = Load({{"/hero", "/hero.goc"}});
    ASSERT_NE(nullptr, c);
    Step(c, 0.1f);
    Step(c, 0.1f);
    RigModelComponent* m = Model(c, "/hero");
    RigModelWorld* world = SpineWorld(c);
    EXPECT_EQ(1u, world->m_RenderObjects.Size());
    Post(c, "/hero", "spine", "disable");
    Step(c, 0.1f);
    // Read after the step that delivers the disable message, so the value is the one at which the
    // animation was frozen.
    const float cursor = wyRig::GetCursor(m->m_RigInstance, true);
    // A copy, because m_World itself is compared with it after the object has moved.
    const Matrix4 before = m->m_World;
    wyGameObject::SetPosition(Find(c, "/hero"), Point3(100.0f, 0.0f, 0.0f));
    Step(c, 0.1f);
    Step(c, 0.1f);
    EXPECT_EQ(cursor, wyRig::GetCursor(m->m_RigInstance, true));
    EXPECT_EQ(before.getCol3().getX(), m->m_World.getCol3().getX());
    EXPECT_EQ(0u, world->m_RenderObjects.Size());
    Post(c, "/hero", "spine", "enable");
    Step(c, 0.1f);
    Step(c, 0.1f);
    EXPECT_GT(wyRig::GetCursor(m->m_RigInstance, true), cursor);
    // The object's 100 plus the component's own offset of 5. While disabled, the matrix kept its
    // old value although the object had already moved.
    EXPECT_NEAR(105.0f, m->m_World.getCol3().getX(), 1e-4f);
    EXPECT_EQ(1u, world->m_RenderObjects.Size());
}

TEST_F(SpineModelTest, ModelsShareARenderObjectUntilAConstantSplitsThem)
{
    wyGameObject::Collection* c = Load({{"/a", "/hero.goc"}, {"/b", "/hero.goc"}});
    ASSERT_NE(nullptr, c);
    Step(c);
    Step(c);
    RigModelWorld* world = SpineWorld(c);
    ASSERT_EQ(1u, world->m_RenderObjects.Size());
    // Two models with three vertices each are batched into one render object, 2 * 3 = 6.
    EXPECT_EQ(6u, world->m_RenderObjects[0].m_VertexCount) << "one triangle each";
    // The vertex buffer is an array of bytes, so its size is the vertex count times the size of
    // one vertex.
    EXPECT_EQ(6u * sizeof(wyRig::RigSpineVertex), world->m_VertexBufferData.Size());
    wyGameSystemWBX::SetConstantSpineModel set = {wyHashString64("tint"), {1.0f, 0.0f, 0.0f, 1.0f}};
    Send(c, "/a", "spine", set);
    Step(c);
    ASSERT_EQ(2u, world->m_RenderObjects.Size());
    // Set again and again: the two arrays stay in step.
    for (int i = 0; i < 9; ++i)
    {
        // The nine rounds set each of the three names three times. Three entries at the end show
        // that setting a name again overwrites its entry and does not append another.
        set.m_NameHash = wyHashString64(i % 3 == 0 ? "tint" : i % 3 == 1 ? "c1" : "c2");
        Send(c, "/a", "spine", set);
    }
    RigModelComponent* a = Model(c, "/a");
    EXPECT_EQ(3u, a->m_RenderConstants.Size());
    EXPECT_EQ(a->m_RenderConstants.Size(), a->m_PrevRenderConstants.Size());
    // Includes a name without an override: resetting it must leave the arrays as they are.
    for (const char* name : {"tint", "c1", "c2", "never_set"})
        Send(c, "/a", "spine", wyGameSystemWBX::ResetConstantSpineModel{wyHashString64(name)});
    EXPECT_EQ(0u, a->m_PrevRenderConstants.Size());
    Step(c);
    EXPECT_EQ(1u, world->m_RenderObjects.Size()) << "equal again";
    // A name the material lacks.
    set.m_NameHash = wyHashString64("no_such");
    Send(c, "/a", "spine", set);
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: 'world:/a#spine' has no constant named 'no_such'").size());
}

TEST_F(SpineModelTest, ScenesWithoutPartsAndBlendModes)
{
    struct Case
    {
        const char* m_Name;
        // Null here, or in the two fields below, writes the scene without that part.
        const char* m_Skeleton;
        const char* m_Animations;
        const char* m_Atlas;
        const char* m_Blend;
        uint32 m_Bones;
        uint32 m_RenderObjects;
        // Compared only when a render object is expected, so the value in the case without a
        // texture set plays no part.
        wyGraphics::BlendFactor m_Destination;
        // Null demands that no error at all is logged during the case.
        const char* m_Error;
    };
    // Without a skeleton there are no bone objects but the mesh is still drawn; without a texture
    // set the bones exist and nothing is drawn. The add-alpha mode is reported as unknown and
    // drawn with the factors of add.
    const Case cases[] = {
        {"alpha", "/spine/chain.skeletonc", "/spine/chain.animationsetc", "/spine/atlas.texturesetc",
         "BLEND_MODE_ALPHA", 3, 1, wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, nullptr},
        {"add", "/spine/chain.skeletonc", "/spine/chain.animationsetc", "/spine/atlas.texturesetc", "BLEND_MODE_ADD",
         3, 1, wyGraphics::BLEND_FACTOR_ONE, nullptr},
        {"add alpha draws as add", "/spine/chain.skeletonc", "/spine/chain.animationsetc", "/spine/atlas.texturesetc",
         "BLEND_MODE_ADD_ALPHA", 3, 1, wyGraphics::BLEND_FACTOR_ONE, "ERROR:GAMESYS: Unknown blend mode: 2"},
        {"no skeleton", nullptr, "/spine/chain.animationsetc", "/spine/atlas.texturesetc", "BLEND_MODE_ALPHA", 0, 1,
         wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, nullptr},
        {"no animations", "/spine/chain.skeletonc", nullptr, "/spine/atlas.texturesetc", "BLEND_MODE_ALPHA", 3, 1,
         wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, nullptr},
        {"no texture set", "/spine/chain.skeletonc", "/spine/chain.animationsetc", nullptr, "BLEND_MODE_ALPHA", 3, 0,
         wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, nullptr},
    };
    // Numbers the files and the collection of each case, for example /case0.goc and
    // /spine/case0.rigscenec, so no case can pick up a resource written for another.
    int n = 0;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.m_Name);
        const std::string scene = "/spine/case" + std::to_string(n) + ".rigscenec";
        const std::string model = "/spine/case" + std::to_string(n) + ".spinemodelc";
        const std::string object = "/case" + std::to_string(n) + ".goc";
        const std::string collection = "/case" + std::to_string(n) + ".collectionc";
        const std::string name = "case" + std::to_string(n);
        ++n;
        WriteScene(scene, k.m_Skeleton, k.m_Animations, k.m_Atlas);
        // A scene without an animation set has no "walk" to start, so the model names no default
        // animation.
        WriteModel(model, scene.c_str(), k.m_Animations ? "walk" : "", k.m_Blend);
        WriteHero(object, {model});
        m_Log.Clear();
        wyGameObject::Collection* c = Load({{"/hero", object.c_str()}}, collection.c_str(), name.c_str());
        ASSERT_NE(nullptr, c);
        Step(c, 0.1f);
        Step(c, 0.1f);
        RigModelComponent* m = Model(c, "/hero");
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(k.m_Bones, m->m_NodeIds.Size());
        RigModelWorld* world = SpineWorld(c);
        // Fatal on a mismatch, because the checks below index the first render object.
        ASSERT_EQ(k.m_RenderObjects, world->m_RenderObjects.Size());
        if (k.m_RenderObjects)
        {
            EXPECT_EQ(wyGraphics::BLEND_FACTOR_ONE, world->m_RenderObjects[0].m_SourceBlendFactor);
            EXPECT_EQ(k.m_Destination, world->m_RenderObjects[0].m_DestinationBlendFactor);
        }
        if (k.m_Error)
        {
            EXPECT_FALSE(Lines(k.m_Error).empty());
        }
        else
        {
            EXPECT_TRUE(Lines("ERROR:").empty()) << (Lines("ERROR:").empty() ? "" : Lines("ERROR:")[0]);
        }
        Release(c);
        Step(nullptr);
    }
}

TEST_F(SpineModelTest, PropertiesOfTheRig)
{
    wyGameObject::Collection* c = Load({{"/hero", "/hero.goc"}});
    ASSERT_NE(nullptr, c);
    Step(c, 0.25f);
    Step(c, 0.25f);
    wyGameObject::Instance* hero = Find(c, "/hero");
    const uint64 spine = wyHashString64("spine");
    struct Case
    {
        const char* m_Property;
        wyGameObject::PropertyVar m_Value;
        wyGameObject::PropertyResult m_Result;
        // Null means only that no particular line is looked for; unlike in the blend mode cases,
        // the log is not required to be free of errors.
        const char* m_Error;
    };
    // The cases run in order on one model. They cover accepted values, values of the wrong type, a
    // hash that names no skin, and "animation", which can be read but not set.
    const Case cases[] = {
        {"skin", wyGameObject::PropertyVar(wyHashString64("skin")), wyGameObject::PROPERTY_RESULT_OK, nullptr},
        {"skin", wyGameObject::PropertyVar(1.0f), wyGameObject::PROPERTY_RESULT_TYPE_MISMATCH, nullptr},
        {"skin", wyGameObject::PropertyVar(wyHashString64("cape")), wyGameObject::PROPERTY_RESULT_UNSUPPORTED_VALUE,
         "ERROR:GAMESYS: Could not find skin 'cape' on the spine model."},
        {"cursor", wyGameObject::PropertyVar(0.75f), wyGameObject::PROPERTY_RESULT_OK, nullptr},
        {"cursor", wyGameObject::PropertyVar(wyHashString64("x")), wyGameObject::PROPERTY_RESULT_TYPE_MISMATCH, nullptr},
        {"playback_rate", wyGameObject::PropertyVar(2.0f), wyGameObject::PROPERTY_RESULT_OK, nullptr},
        {"playback_rate", wyGameObject::PropertyVar(Vector3(1.0f)), wyGameObject::PROPERTY_RESULT_TYPE_MISMATCH,
         nullptr},
        {"animation", wyGameObject::PropertyVar(wyHashString64("wave")), wyGameObject::PROPERTY_RESULT_NOT_FOUND,
         nullptr},
        {"tint.x", wyGameObject::PropertyVar(0.5f), wyGameObject::PROPERTY_RESULT_OK, nullptr},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.m_Property);
        m_Log.Clear();
        EXPECT_EQ(k.m_Result, wyGameObject::SetProperty(hero, spine, wyHashString64(k.m_Property), k.m_Value));
        if (k.m_Error)
        {
            EXPECT_EQ(1u, Lines(k.m_Error).size());
        }
        if (k.m_Result != wyGameObject::PROPERTY_RESULT_OK)
            continue;
        wyGameObject::PropertyDesc d;
        // No step runs between setting and reading, so the playing animation cannot move the
        // cursor away from the 0.75 just set.
        ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
                  wyGameObject::GetProperty(hero, spine, wyHashString64(k.m_Property), d));
        // The variant keeps hashes and numbers in different members, so the type decides which of
        // them is compared.
        if (k.m_Value.m_Type == wyGameObject::PROPERTY_TYPE_HASH)
        {
            EXPECT_EQ(k.m_Value.m_Hash, d.m_Variant.m_Hash);
        }
        else
        {
            EXPECT_NEAR(k.m_Value.m_Number, d.m_Variant.m_Number, 1e-5);
        }
    }
    wyGameObject::PropertyDesc d;
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
              wyGameObject::GetProperty(hero, spine, wyHashString64("animation"), d));
    // The refused attempt to set "wave" left the default animation playing.
    EXPECT_EQ(wyHashString64("walk"), d.m_Variant.m_Hash);
}

TEST_F(SpineModelTest, NothingPlayingReadsCursorZeroAndRateOne)
{
    // An empty default animation leaves the model with nothing to play, so both properties have to
    // be answered without a running animation.
    WriteModel("/spine/still.spinemodelc", "/spine/hero.rigscenec", "");
    WriteHero("/still.goc", {"/spine/still.spinemodelc"});
    wyGameObject::Collection* c = Load({{"/hero", "/still.goc"}});
    ASSERT_NE(nullptr, c);
    // Half a second passes first; a cursor driven by anything that plays would no longer be at
    // zero.
    Step(c, 0.5f);
    wyGameObject::PropertyDesc cursor, rate;
    wyGameObject::Instance* hero = Find(c, "/hero");
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
              wyGameObject::GetProperty(hero, wyHashString64("spine"), wyHashString64("cursor"), cursor));
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
              wyGameObject::GetProperty(hero, wyHashString64("spine"), wyHashString64("playback_rate"), rate));
    EXPECT_EQ(0.0, cursor.m_Variant.m_Number);
    EXPECT_EQ(1.0, rate.m_Variant.m_Number);
}

TEST_F(SpineModelTest, FullPoolIsRefusedWithItsLine)
{
    m_MaxSpineModels = 1; // read by the world of the next collection
    m_SpineContext.m_MaxSpineModelCount = 1;
    // The first object takes the only place and the second is refused. One refused component makes
    // the whole collection fail to load, hence the null.
    wyGameObject::Collection* c = Load({{"/a", "/hero.goc"}, {"/b", "/hero.goc"}});
    EXPECT_EQ(nullptr, c);
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: Spine Model could not be created since the buffer is full (1).").size());
}

TEST(RigModelWorldParams, DefaultsNameNoKindAndRoomFor128)
{
    // Needs no fixture: only the values set on construction are read.
    RigModelWorldParams params;
    EXPECT_EQ(nullptr, params.m_Kind);
    EXPECT_EQ(nullptr, params.m_RigContext);
    EXPECT_EQ(nullptr, params.m_Factory);
    EXPECT_EQ(nullptr, params.m_RenderContext);
    EXPECT_EQ(128u, params.m_MaxCount);
}

TEST_F(SpineModelTest, PropertyAnimationOfAConstantSurvivesTheTableGrowing)
{
    // tint is overridden, then animated, then four more overrides make the
    // table grow (and move) under the running animation.
    WriteHero("/hero.goc", {"/spine/hero.spinemodelc"},
              "local frames = 0\n"
              "function init(self)\n"
              "  spine.set_constant('#spine', 'tint', vmath.vector4(0))\n"
              "end\n"
              "function update(self)\n"
              "  frames = frames + 1\n"
              "  if frames == 2 then go.animate('#spine', 'tint.x', go.PLAYBACK_LOOP_FORWARD, 1, go.EASING_LINEAR, 1) end\n"
              "  if frames == 3 then for i = 1, 4 do spine.set_constant('#spine', 'c' .. i, vmath.vector4(i)) end end\n"
              "end\n");
    wyGameObject::Collection* c = Load({{"/hero", "/hero.goc"}});
    ASSERT_NE(nullptr, c);
    // Eight steps of 0.05 s are 0.4 s. The animation starts in frame 2 and rises from 0 to 1
    // within a second, so tint.x should end near 0.3.
    for (int i = 0; i < 8; ++i)
        Step(c, 0.05f);
    RigModelComponent* m = Model(c, "/hero");
    // The animated tint plus c1 to c4, 1 + 4 = 5 entries.
    ASSERT_EQ(5u, m->m_RenderConstants.Size());
    // Negative, so that a table without the tint entry fails the lower bound below.
    float tint = -1.0f;
    for (uint32 i = 0; i < m->m_RenderConstants.Size(); ++i)
        if (m->m_RenderConstants[i].m_NameHash == wyHashString64("tint"))
            tint = m->m_RenderConstants[i].m_Value.getX();
    // Had the animation gone on writing to the table's old place, the entry would have kept its
    // value from frame 3, when the table moved, about 0.05 and below this bound.
    EXPECT_GT(tint, 0.1f) << "the animation still reaches the override";
    EXPECT_LT(tint, 1.0f);
}
