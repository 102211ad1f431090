// The rig resource kinds over a three-bone fixture: what a rig scene derives
// (bind pose, the two maps), sharing and reference counts, failures that
// leave everything as it was, and hot reload under live rig instances: old
// messages outlive the instances built on them, and users rebuild once the
// whole recreate is done.
#include <resource/resource_preloader.h>

#include "gamesys_fixture.h"

#include "gamesys/resources/res_rig.h"

using namespace wyGameSystem;

namespace
{
    // Stands in for a real texture set with a heap integer: the scene needs only a distinct
    // non-null pointer to hold, and the value 0 is never read. StandInDestroy must delete it as
    // the same type.
    wyResource::Result StandInCreate(const wyResource::ResourceCreateParams& p)
    {
        p.m_Resource->m_Resource = new int(0);
        return wyResource::RESULT_OK;
    }
    wyResource::Result StandInDestroy(const wyResource::ResourceDestroyParams& p)
    {
        delete (int*)p.m_Resource->m_Resource;
        return wyResource::RESULT_OK;
    }

    // Declared ahead because each consumer points back at its test, while the test keeps the list
    // of consumers.
    struct RigResourceTest;

    // A consumer as the model and spine components are: one rig instance on
    // a scene, rebuilt when told.
    struct Consumer
    {
        // The callbacks are static, so this is their way to the rig context and to the other
        // consumers.
        RigResourceTest* m_Test = nullptr;
        RigSceneResource* m_Scene = nullptr;
        RigSceneUser* m_User = nullptr;
        // Owned by the consumer. It is null after Destroy, which Drop relies on so as not to
        // destroy an instance twice.
        wyRig::RigInstance* m_Instance = nullptr;
        // Counts callbacks, so that a test can tell one notice from none or from several.
        int m_Notices = 0;
        // Bone counts of every consumer's instance, read inside this one's
        // callback (the instances not yet rebuilt still read old messages).
        std::vector<uint32> m_BonesSeen;
    };

    // Registers the real rig kinds with the factory and gives tests the means to swap a file on
    // disk, reload it and watch live instances. Consumers made here are owned by the fixture and
    // go before the resources they read.
    struct RigResourceTest : public gstest::GameSystemTest
    {
        wyRig::RigContext* m_RigContext = nullptr;
        std::vector<Consumer*> m_Consumers;

        // Uses m_Factory and m_Dir, so both have to be ready when the base fixture calls this.
        void RegisterResourceKinds() override
        {
            // The last function given for each rig kind is its recreate, which a reload runs; the
            // reload tests below depend on all four having one.
            ASSERT_EQ(wyResource::RESULT_OK,
                      wyResource::RegisterType(m_Factory, "animationsetc", nullptr, ResAnimationSetPreload,
                                               ResAnimationSetCreate, ResAnimationSetDestroy, ResAnimationSetRecreate));
            ASSERT_EQ(wyResource::RESULT_OK,
                      wyResource::RegisterType(m_Factory, "meshsetc", nullptr, ResMeshSetPreload, ResMeshSetCreate,
                                               ResMeshSetDestroy, ResMeshSetRecreate));
            ASSERT_EQ(wyResource::RESULT_OK,
                      wyResource::RegisterType(m_Factory, "skeletonc", nullptr, ResSkeletonPreload, ResSkeletonCreate,
                                               ResSkeletonDestroy, ResSkeletonRecreate));
            ASSERT_EQ(wyResource::RESULT_OK,
                      wyResource::RegisterType(m_Factory, "rigscenec", nullptr, ResRigScenePreload, ResRigSceneCreate,
                                               ResRigSceneDestroy, ResRigSceneRecreate));
            // Texture sets are another kind's; a scene only holds one.
            ASSERT_EQ(wyResource::RESULT_OK, wyResource::RegisterType(m_Factory, "texturesetc", nullptr, nullptr,
                                                                      StandInCreate, StandInDestroy, nullptr));
            // The file has to exist for the factory to load it, but its text is free because
            // StandInCreate does not look at it.
            ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/rig/atlas.texturesetc", "atlas"));
            wyRig::NewContextParams params;
            params.m_Context = &m_RigContext;
            // Enough for the tests here, which have at most three instances alive at once; a
            // rebuild destroys the old instance before it creates the new one.
            params.m_MaxRigInstanceCount = 8;
            ASSERT_EQ(wyRig::RESULT_OK, wyRig::NewContext(params));
        }

        // The order matters: instances go before the context they live in, and the scenes they
        // read are released after both. The counts are then checked while the factory still
        // exists, and the base tear-down comes last.
        void TearDown() override
        {
            // Drop deletes the consumer but leaves its pointer in the list, so the loop can run
            // over the vector undisturbed and the list is cleared afterwards.
            for (Consumer* c : m_Consumers)
                Drop(c);
            m_Consumers.clear();
            wyRig::DeleteContext(m_RigContext);
            for (void* r : m_Held)
                wyResource::Release(m_Factory, r);
            m_Held.clear();
            // Every rig kind gave back what it took.
            if (m_Factory)
            {
                for (const char* path : {"/rig/three.skeletonc", "/rig/mesh.meshsetc", "/rig/walk.animationsetc"})
                    EXPECT_EQ(0u, Refs(path)) << path;
            }
            gstest::GameSystemTest::TearDown();
        }

        // The reference count of a loaded path, 0 when it is not loaded.
        uint32 Refs(const char* path)
        {
            // Asking for the descriptor adds no reference, so counts can be read at any point
            // without changing them. Any result but OK reads as 0.
            wyResource::SResourceDescriptor d;
            if (wyResource::GetDescriptor(m_Factory, path, &d) != wyResource::RESULT_OK)
                return 0;
            return d.m_ReferenceCount;
        }

        RigSceneResource* Scene(const char* path)
        {
            void* scene = nullptr;
            // A function that returns a value cannot use ASSERT, so a failed load comes back as
            // null and the caller has to assert on it. The cast needs a path of the rigscenec
            // kind.
            EXPECT_EQ(wyResource::RESULT_OK, Get(path, &scene)) << path;
            return (RigSceneResource*)scene;
        }

        // Puts the bytes of another fixture (or raw bytes) under path.
        void Replace(const char* path, const char* fixture)
        {
            // Both names are relative to the test's own directory, so the fixture is copied over
            // the file that the factory will read next. An assertion failing here leaves this
            // helper, not the calling test.
            ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + path, wytest::ReadFile(m_Dir.Path() + fixture)));
        }
        void Overwrite(const char* path, const std::string& bytes)
        {
            ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + path, bytes));
        }

        // The user callbacks have run by the time this returns, so tests can look at their effects
        // straight away.
        wyResource::Result Reload(const char* path) { return wyResource::ReloadResource(m_Factory, path, nullptr); }

        // Makes an instance from the scene as it is now. The instance goes on reading that data
        // after a reload, which is why OnReloaded has to build a new one. Mesh 1 must exist in the
        // scene's mesh set; animation 10 is also asked for on scenes without an animation set, and
        // creation still succeeds there.
        static void Build(Consumer* c)
        {
            wyRig::InstanceCreateParams params;
            params.m_Context = c->m_Test->m_RigContext;
            params.m_Instance = &c->m_Instance;
            params.m_MeshId = 1;
            params.m_DefaultAnimation = 10;
            FillInstanceCreateParams(c->m_Scene, &params);
            ASSERT_EQ(wyRig::RESULT_OK, wyRig::InstanceCreate(params));
        }

        static void Destroy(Consumer* c)
        {
            wyRig::InstanceDestroyParams params;
            params.m_Context = c->m_Test->m_RigContext;
            params.m_Instance = c->m_Instance;
            wyRig::InstanceDestroy(params);
            c->m_Instance = nullptr;
        }

        // Runs once per user after a recreate. It first reads the bone count of every consumer,
        // itself included, while its own instance is still the old one, and only then rebuilds.
        static void OnReloaded(RigSceneResource* scene, void* user_data)
        {
            Consumer* c = (Consumer*)user_data;
            EXPECT_EQ(c->m_Scene, scene);
            ++c->m_Notices;
            for (Consumer* other : c->m_Test->m_Consumers)
                c->m_BonesSeen.push_back(wyRig::GetBoneCount(other->m_Instance));
            // Build overwrites m_Instance, so the old instance must be destroyed first or its
            // pointer would be lost.
            Destroy(c);
            Build(c);
        }

        Consumer* NewConsumer(RigSceneResource* scene)
        {
            // Allocated on its own because its address is handed over as user_data and must not
            // move when the vector grows.
            Consumer* c = new Consumer;
            c->m_Test = this;
            c->m_Scene = scene;
            Build(c);
            // Registered after Build, so the callback always finds an instance to read and
            // destroy.
            c->m_User = NewRigSceneUser(m_Factory, scene, OnReloaded, c);
            m_Consumers.push_back(c);
            return c;
        }

        void Drop(Consumer* c)
        {
            // The instance goes before the user: the user is what keeps the messages alive that
            // the instance reads.
            if (c->m_Instance)
                Destroy(c);
            DeleteRigSceneUser(c->m_User);
            delete c;
        }
    };
}

// A scene may leave out its skeleton, animation set and texture set. The pointers are then null
// and the derived arrays have size 0, while the mesh set is loaded as usual.
TEST_F(RigResourceTest, SceneWithoutSkeletonHasEmptyBindPoseAndMaps)
{
    RigSceneResource* scene = Scene("/rig/no_skeleton.rigscenec");
    ASSERT_NE(nullptr, scene);
    EXPECT_EQ(nullptr, scene->m_SkeletonRes);
    EXPECT_EQ(nullptr, scene->m_AnimationSetRes);
    EXPECT_EQ(nullptr, scene->m_TextureSet);
    ASSERT_NE(nullptr, scene->m_MeshSetRes);
    EXPECT_EQ(1u, scene->m_MeshSetRes->m_MeshSet->m_MeshEntries.m_ArrayCount);
    EXPECT_EQ(0u, scene->m_BindPose.Size());
    EXPECT_EQ(0u, scene->m_PoseIdxToInfluence.Size());
    EXPECT_EQ(0u, scene->m_TrackIdxToPose.Size());
}

TEST_F(RigResourceTest, SkeletonWithoutAnimationSetGivesBindPoseAndEmptyMaps)
{
    RigSceneResource* scene = Scene("/rig/no_animation.rigscenec");
    ASSERT_NE(nullptr, scene);
    // Asserted since the loop indexes three entries. Positions add up along the chain: 0, then 0 +
    // 1 = 1, then 1 + 1 = 2.
    ASSERT_EQ(3u, scene->m_BindPose.Size());
    // The chain: each bone one unit further along x in skeleton space.
    for (uint32 i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ((float)i, scene->m_BindPose[i].m_ModelTransform.m_Translation.getX()) << i;
    // The skeleton alone is enough for the bind pose, but the maps are made only when the scene
    // also has an animation set.
    EXPECT_EQ(0u, scene->m_PoseIdxToInfluence.Size());
    EXPECT_EQ(0u, scene->m_TrackIdxToPose.Size());
}

TEST_F(RigResourceTest, FullSceneMapsTheThreeBoneLists)
{
    RigSceneResource* scene = Scene("/rig/full.rigscenec");
    ASSERT_NE(nullptr, scene);
    ASSERT_EQ(3u, scene->m_BindPose.Size());
    // Animation bone list (3, 1): position 0 drives bone 2, position 1 bone 0.
    ASSERT_EQ(3u, scene->m_TrackIdxToPose.Size());
    // Bone 3 of the list is skeleton index 2 and bone 1 is index 0. The map has one entry for each
    // skeleton bone, so the third entry, which has no track, holds NO_BONE.
    EXPECT_EQ(2u, scene->m_TrackIdxToPose[0]);
    EXPECT_EQ(0u, scene->m_TrackIdxToPose[1]);
    EXPECT_EQ(wyRig::NO_BONE, scene->m_TrackIdxToPose[2]);
    // Mesh bone list (2, 1, 3).
    ASSERT_EQ(3u, scene->m_PoseIdxToInfluence.Size());
    // Looks up where each skeleton bone stands in the mesh's list: index 0 is bone 1, found at
    // position 1; index 1 is bone 2, at position 0; index 2 is bone 3, at position 2.
    EXPECT_EQ(1u, scene->m_PoseIdxToInfluence[0]);
    EXPECT_EQ(0u, scene->m_PoseIdxToInfluence[1]);
    EXPECT_EQ(2u, scene->m_PoseIdxToInfluence[2]);
    EXPECT_EQ(1u, Refs("/rig/three.skeletonc"));
    EXPECT_EQ(1u, Refs("/rig/walk.animationsetc"));
    EXPECT_EQ(1u, Refs("/rig/mesh.meshsetc"));
}

TEST_F(RigResourceTest, TwoScenesShareOneSkeleton)
{
    RigSceneResource* a = Scene("/rig/full.rigscenec");
    RigSceneResource* b = Scene("/rig/no_animation.rigscenec");
    ASSERT_TRUE(a && b);
    // Both scenes get the factory's one object for the path, so the pointers are equal and the
    // count is 2.
    EXPECT_EQ(a->m_SkeletonRes, b->m_SkeletonRes);
    EXPECT_EQ(a->m_MeshSetRes, b->m_MeshSetRes);
    EXPECT_EQ(2u, Refs("/rig/three.skeletonc"));
    EXPECT_EQ(2u, Refs("/rig/mesh.meshsetc"));
    // Recreating one scene takes its files anew and gives the old back.
    EXPECT_EQ(wyResource::RESULT_OK, Reload("/rig/full.rigscenec"));
    EXPECT_EQ(a->m_SkeletonRes, b->m_SkeletonRes);
    EXPECT_EQ(2u, Refs("/rig/three.skeletonc"));
    EXPECT_EQ(2u, Refs("/rig/mesh.meshsetc"));
    // Only the first scene uses the animation set, so its count stays at 1 through the reload.
    EXPECT_EQ(1u, Refs("/rig/walk.animationsetc"));
}

TEST_F(RigResourceTest, FailedCreateGivesBackWhatItTook)
{
    // Held elsewhere before: the count comes back to where it was.
    ASSERT_EQ(wyResource::RESULT_OK, Get("/rig/three.skeletonc"));
    struct Case
    {
        const char* m_Scene;
        wyResource::Result m_Result;
        // Null when the case has no log line to check.
        const char* m_Line;
    } cases[] = {
        {"/rig/missing_mesh.rigscenec", wyResource::RESULT_RESOURCE_NOT_FOUND, nullptr},
        {"/rig/misfit.rigscenec", wyResource::RESULT_FORMAT_ERROR,
         "ERROR:GAMESYS: The files of the rig scene /rig/misfit.rigscenec do not fit together."},
        // A path of another kind is not read as a skeleton.
        {"/rig/wrong_kind.rigscenec", wyResource::RESULT_FORMAT_ERROR,
         "ERROR:GAMESYS: /rig/mesh.meshsetc is not a skeletonc resource."},
    };
    for (const Case& c : cases)
    {
        // Keeps lines of earlier cases out of the count, which must be exactly one.
        m_Log.Clear();
        void* scene = nullptr;
        // Goes to the factory directly with a local pointer, which must still be null after the
        // failure.
        EXPECT_EQ(c.m_Result, wyResource::Get(m_Factory, c.m_Scene, &scene)) << c.m_Scene;
        EXPECT_EQ(nullptr, scene);
        EXPECT_EQ(0u, Refs(c.m_Scene));
        EXPECT_EQ(1u, Refs("/rig/three.skeletonc")) << c.m_Scene;
        EXPECT_EQ(0u, Refs("/rig/walk.animationsetc")) << c.m_Scene;
        EXPECT_EQ(0u, Refs("/rig/atlas.texturesetc")) << c.m_Scene;
        EXPECT_EQ(0u, Refs("/rig/bone_out_of_range.meshsetc")) << c.m_Scene;
        EXPECT_EQ(0u, Refs("/rig/mesh.meshsetc")) << c.m_Scene;
        if (c.m_Line)
        {
            EXPECT_EQ(1u, Lines(c.m_Line).size()) << c.m_Line;
        }
    }
}

TEST_F(RigResourceTest, FilesThatDoNotDecodeGiveWbxError)
{
    const char* paths[] = {"/rig/three.skeletonc", "/rig/mesh.meshsetc", "/rig/walk.animationsetc",
                           "/rig/full.rigscenec"};
    for (const char* path : paths)
    {
        // The files are not restored between rounds. When the scene's turn comes, its three files
        // do not decode either, and the result is the same error.
        Overwrite(path, "\xff\xff\xff");
        void* resource = nullptr;
        EXPECT_EQ(wyResource::RESULT_WBX_ERROR, wyResource::Get(m_Factory, path, &resource)) << path;
    }
}

// Runs six failing reloads against one live scene and consumer. After each one the scene must
// still hold the old message, files and maps, and the instance must still update.
TEST_F(RigResourceTest, FailedRecreateKeepsTheOldSceneInUse)
{
    RigSceneResource* scene = Scene("/rig/full.rigscenec");
    ASSERT_NE(nullptr, scene);
    Consumer* consumer = NewConsumer(scene);
    // Saved to show that a failed recreate puts no new message or mesh set in place of these.
    const wyRigWBX::RigScene* desc = scene->m_Scene;
    MeshSetResource* mesh_set = scene->m_MeshSetRes;

    // The first row is a scene file that does not decode, so its recreate stops before it reaches
    // any of the files and nobody is told. In the next two rows the scene file decodes, its files
    // are reloaded, and the failure comes after that.
    struct Case
    {
        const char* m_Path;     // file that is changed and reloaded
        const char* m_From;     // fixture put in its place, or null for bytes that do not decode
        wyResource::Result m_Result;
        // A scene's recreate reloads its files before it fails; those
        // reloads succeed and tell the users. A failed file reload tells nobody.
        bool m_FilesReloaded;
    } cases[] = {
        {"/rig/full.rigscenec", nullptr, wyResource::RESULT_WBX_ERROR, false},
        {"/rig/full.rigscenec", "/rig/missing_mesh.rigscenec", wyResource::RESULT_RESOURCE_NOT_FOUND, true},
        {"/rig/full.rigscenec", "/rig/misfit.rigscenec", wyResource::RESULT_FORMAT_ERROR, true},
        {"/rig/three.skeletonc", nullptr, wyResource::RESULT_WBX_ERROR, false},
        {"/rig/three.skeletonc", "/rig/parent_later.skeletonc", wyResource::RESULT_FORMAT_ERROR, false},
        {"/rig/mesh.meshsetc", "/rig/bone_out_of_range.meshsetc", wyResource::RESULT_FORMAT_ERROR, false},
    };
    for (const Case& c : cases)
    {
        // Read before the change so that the file can be put back; each case has to start from the
        // good files.
        const std::string before = wytest::ReadFile(m_Dir.Path() + c.m_Path);
        if (c.m_From)
            Replace(c.m_Path, c.m_From);
        else
            Overwrite(c.m_Path, "\xff\xff\xff");
        // Notices add up over the cases, so each case compares with the count just before its own
        // reload.
        const int notices = consumer->m_Notices;
        EXPECT_EQ(c.m_Result, Reload(c.m_Path)) << c.m_Path << " <- " << (c.m_From ? c.m_From : "garbage");
        // Only the file on disk goes back. No reload follows, so the checks below see what the
        // failed one left in memory.
        Overwrite(c.m_Path, before);

        EXPECT_EQ(desc, scene->m_Scene) << c.m_Path;
        EXPECT_EQ(mesh_set, scene->m_MeshSetRes) << c.m_Path;
        ASSERT_NE(nullptr, scene->m_SkeletonRes);
        ASSERT_NE(nullptr, scene->m_AnimationSetRes);
        EXPECT_EQ(3u, scene->m_SkeletonRes->m_Skeleton->m_Bones.m_ArrayCount);
        EXPECT_EQ(3u, scene->m_BindPose.Size());
        EXPECT_EQ(3u, scene->m_TrackIdxToPose.Size());
        // The value 1 comes from the old bone list (2, 1, 3); a mesh set without a list would give
        // 0.
        EXPECT_EQ(1u, scene->m_PoseIdxToInfluence[0]) << "the mesh set's bone list still maps";
        EXPECT_EQ(notices + (c.m_FilesReloaded ? 1 : 0), consumer->m_Notices) << c.m_Path;
        EXPECT_EQ(0u, Refs("/rig/bone_out_of_range.meshsetc"));
        EXPECT_EQ(0u, Refs("/rig/atlas.texturesetc"));
        // The old data still drives the instance.
        EXPECT_EQ(wyRig::RESULT_OK, wyRig::Update(m_RigContext, 1.0f / 60.0f));
        EXPECT_EQ(3u, wyRig::GetBoneCount(consumer->m_Instance));
    }
    // Scene and user: one reference each to the scene and to each file.
    EXPECT_EQ(2u, Refs("/rig/full.rigscenec"));
    // The same totals as before the loop, so none of the six attempts, with or without reloaded
    // files, has added or lost a reference.
    EXPECT_EQ(2u, Refs("/rig/three.skeletonc"));
    EXPECT_EQ(2u, Refs("/rig/mesh.meshsetc"));
    EXPECT_EQ(2u, Refs("/rig/walk.animationsetc"));
}

TEST_F(RigResourceTest, FourthBoneReachesLiveInstancesWithoutFreeingWhatTheyRead)
{
    RigSceneResource* a = Scene("/rig/full.rigscenec");
    RigSceneResource* b = Scene("/rig/no_animation.rigscenec");
    ASSERT_TRUE(a && b);
    // Two consumers on one scene and a third on another scene with the same skeleton, so the
    // reload has to reach users through both scenes.
    Consumer* first = NewConsumer(a);
    Consumer* second = NewConsumer(a);
    Consumer* other = NewConsumer(b);
    // The address of the array is kept, not its contents: the array must stay where it is while it
    // grows to four bones.
    wyArray<wyRig::RigBone>* bind_pose = &a->m_BindPose;
    SkeletonResource* skeleton = a->m_SkeletonRes;
    // The message that the three instances read. The reload gives the resource a new one, but this
    // one has to live until the last user has rebuilt.
    const wyRigWBX::Skeleton* old_message = skeleton->m_Skeleton;
    EXPECT_EQ(old_message, GetUserSkeleton(first->m_User));
    ASSERT_EQ(wyRig::RESULT_OK, wyRig::Update(m_RigContext, 1.0f / 60.0f));

    Replace("/rig/three.skeletonc", "/rig/four.skeletonc");
    ASSERT_EQ(wyResource::RESULT_OK, Reload("/rig/three.skeletonc"));

    // Same objects, new contents, in both scenes.
    EXPECT_EQ(skeleton, a->m_SkeletonRes);
    EXPECT_EQ(bind_pose, &a->m_BindPose);
    EXPECT_EQ(4u, skeleton->m_Skeleton->m_Bones.m_ArrayCount);
    EXPECT_EQ(4u, a->m_BindPose.Size());
    // Both maps are sized by the skeleton, so they grow to 4 although the animation and mesh files
    // are unchanged.
    EXPECT_EQ(4u, a->m_TrackIdxToPose.Size());
    EXPECT_EQ(4u, a->m_PoseIdxToInfluence.Size());
    EXPECT_EQ(4u, b->m_BindPose.Size());
    EXPECT_FLOAT_EQ(3.0f, a->m_BindPose[3].m_ModelTransform.m_Translation.getX());
    // Every user was told once; while one rebuilt, the others not yet told
    // still read the three-bone message (ASan checks it was not freed).
    for (Consumer* c : {first, second, other})
    {
        // One notice each, also for the two consumers that share a scene.
        EXPECT_EQ(1, c->m_Notices);
        EXPECT_EQ(4u, wyRig::GetBoneCount(c->m_Instance));
        EXPECT_EQ(4u, wyRig::GetPose(c->m_Instance).Size());
        // Each user has moved on to the new message after its callback.
        EXPECT_EQ(skeleton->m_Skeleton, GetUserSkeleton(c->m_User));
    }
    uint32 old_reads = 0;
    for (Consumer* c : {first, second, other})
        for (uint32 bones : c->m_BonesSeen)
        {
            // An instance reads either message whole, so no count but 3 or 4 can appear.
            EXPECT_TRUE(bones == 3 || bones == 4) << bones;
            old_reads += bones == 3;
        }
    // The first callback reads 3, 3, 3, the second finds one instance rebuilt and reads two
    // threes, and the last reads one, 6 in all. Rebuilding before the notices, or freeing the old
    // message early, would break this sum.
    EXPECT_EQ(3u + 2u + 1u, old_reads) << "each callback sees itself and the users after it on the old message";
    EXPECT_EQ(wyRig::RESULT_OK, wyRig::Update(m_RigContext, 1.0f / 60.0f));
    // One reference per scene and per user.
    EXPECT_EQ(5u, Refs("/rig/three.skeletonc"));
}

TEST_F(RigResourceTest, MessageOutlivesTheReloadUntilItsLastUserGoes)
{
    RigSceneResource* scene = Scene("/rig/full.rigscenec");
    ASSERT_NE(nullptr, scene);
    // A user whose callback keeps its instance on the old data until the
    // end of the notice, then leaves: the old message must survive until then.
    struct Late
    {
        RigResourceTest* m_Test;
        wyRig::RigInstance* m_Instance;
        RigSceneUser* m_User;
        // Starts at 0, so reading 3 afterwards shows both that the callback ran and that it still
        // saw the old skeleton.
        uint32 m_BonesAtNotice;
    } late = {this, nullptr, nullptr, 0};
    wyRig::InstanceCreateParams params;
    params.m_Context = m_RigContext;
    params.m_Instance = &late.m_Instance;
    params.m_MeshId = 1;
    FillInstanceCreateParams(scene, &params);
    ASSERT_EQ(wyRig::RESULT_OK, wyRig::InstanceCreate(params));
    // The lambda captures nothing so that it can serve as a plain function pointer; its state
    // travels through user_data. That points at a local, which stays in scope for the whole
    // reload.
    late.m_User = NewRigSceneUser(
        m_Factory, scene,
        [](RigSceneResource*, void* user_data) {
            Late* l = (Late*)user_data;
            l->m_BonesAtNotice = wyRig::GetBoneCount(l->m_Instance);
            wyRig::InstanceDestroyParams destroy;
            destroy.m_Context = l->m_Test->m_RigContext;
            destroy.m_Instance = l->m_Instance;
            wyRig::InstanceDestroy(destroy);
            l->m_Instance = nullptr;
            // The user deletes itself inside its own notice, so whoever runs the notices must cope
            // with a user leaving midway. The instance is destroyed first because it reads what
            // this user holds.
            DeleteRigSceneUser(l->m_User);
            l->m_User = nullptr;
        },
        &late);

    // The scene file's own recreate reloads the skeleton inside it; users are
    // told once, after the whole of it.
    Replace("/rig/three.skeletonc", "/rig/four.skeletonc");
    // Two files change but a single reload of the scene follows, so one notice has to cover both.
    Replace("/rig/mesh.meshsetc", "/rig/mesh_identity.meshsetc");
    ASSERT_EQ(wyResource::RESULT_OK, Reload("/rig/full.rigscenec"));
    // Three, although the four-bone skeleton is already loaded by the time of the notice.
    EXPECT_EQ(3u, late.m_BonesAtNotice);
    EXPECT_EQ(nullptr, late.m_User);
    EXPECT_EQ(4u, scene->m_BindPose.Size());
    // The mesh set came in with the same reload: identity influences.
    ASSERT_EQ(4u, scene->m_PoseIdxToInfluence.Size());
    // This mesh set has no bone list, so each bone index stands for itself.
    for (uint32 i = 0; i < 4; ++i)
        EXPECT_EQ(i, scene->m_PoseIdxToInfluence[i]);
    // With the user gone, what is left is the test's reference to the scene and the scene's own
    // reference to the skeleton.
    EXPECT_EQ(1u, Refs("/rig/full.rigscenec"));
    EXPECT_EQ(1u, Refs("/rig/three.skeletonc"));
}

TEST_F(RigResourceTest, MeshSetReloadRebuildsEveryScene)
{
    RigSceneResource* a = Scene("/rig/full.rigscenec");
    RigSceneResource* b = Scene("/rig/no_animation.rigscenec");
    ASSERT_TRUE(a && b);
    Consumer* ca = NewConsumer(a);
    Consumer* cb = NewConsumer(b);
    Replace("/rig/mesh.meshsetc", "/rig/mesh_identity.meshsetc");
    ASSERT_EQ(wyResource::RESULT_OK, Reload("/rig/mesh.meshsetc"));
    // No bone list in the new file means identity. The entries 0 and 1 were 1 and 0 under the old
    // list and are now 0 and 1, which shows that the map was made anew.
    EXPECT_EQ(0u, a->m_MeshSetRes->m_MeshSet->m_BoneList.m_ArrayCount);
    ASSERT_EQ(3u, a->m_PoseIdxToInfluence.Size());
    EXPECT_EQ(0u, a->m_PoseIdxToInfluence[0]);
    EXPECT_EQ(1u, a->m_PoseIdxToInfluence[1]);
    EXPECT_EQ(0u, b->m_PoseIdxToInfluence.Size()) << "no animation set: no maps";
    EXPECT_EQ(1, ca->m_Notices);
    // The second scene has no maps to rebuild, yet its user is told all the same, since its
    // instance reads the replaced mesh set.
    EXPECT_EQ(1, cb->m_Notices);
    EXPECT_EQ(a->m_MeshSetRes->m_MeshSet, GetUserMeshSet(ca->m_User));
}

// Loads a scene that must fail and then one that must succeed through the same steps, and checks
// that the preloader leaves no references of its own behind.
TEST_F(RigResourceTest, PreloaderLoadsTheSceneWithTheFilesItHints)
{
    // Preload runs on the loading thread and hints the scene's files, which
    // are then created before the scene.
    wyResource::HPreloader preloader = wyResource::NewPreloader(m_Factory, "/rig/missing_mesh.rigscenec");
    wyResource::Result r = wyResource::RESULT_PENDING;
    // Bounded so that a stuck load ends the test: the sleeps alone add up to about one second over
    // 10000 rounds, after which r is still pending and the check below fails. The pause gives the
    // loading thread time to work.
    for (int i = 0; i < 10000 && r == wyResource::RESULT_PENDING; ++i)
    {
        r = wyResource::UpdatePreloader(preloader, 1000);
        if (r == wyResource::RESULT_PENDING)
            usleep(100);
    }
    EXPECT_EQ(wyResource::RESULT_RESOURCE_NOT_FOUND, r);
    wyResource::DeletePreloader(preloader);
    // Counted after the preloader is deleted, so nothing it might still hold is included.
    EXPECT_EQ(0u, Refs("/rig/missing_mesh.rigscenec"));
    EXPECT_EQ(0u, Refs("/rig/atlas.texturesetc"));

    preloader = wyResource::NewPreloader(m_Factory, "/rig/full.rigscenec");
    // Needs resetting, because r still holds the failure from the first load and the loop would
    // end before its first round.
    r = wyResource::RESULT_PENDING;
    for (int i = 0; i < 10000 && r == wyResource::RESULT_PENDING; ++i)
    {
        r = wyResource::UpdatePreloader(preloader, 1000);
        if (r == wyResource::RESULT_PENDING)
            usleep(100);
    }
    ASSERT_EQ(wyResource::RESULT_OK, r);
    // Taken before the preloader is deleted, so the scene has a reference of its own and is not
    // unloaded along with it.
    RigSceneResource* scene = Scene("/rig/full.rigscenec");
    wyResource::DeletePreloader(preloader);
    ASSERT_NE(nullptr, scene);
    EXPECT_EQ(3u, scene->m_BindPose.Size());
    // Only the reference from Scene is left here, and each file is held by the scene alone.
    EXPECT_EQ(1u, Refs("/rig/full.rigscenec"));
    EXPECT_EQ(1u, Refs("/rig/three.skeletonc"));
    EXPECT_EQ(1u, Refs("/rig/mesh.meshsetc"));
}
