/*
 * Checks the data side of the rig library: schema registration, bind poses, the maps between bone
 * lists and skeletons, and the load check. Most tests fill a RigFixture in memory, call Build or
 * the function under test, and compare the derived arrays with values worked out by hand; one
 * decodes a skeleton from a file instead. Table-driven tests make a new fixture for each case, so
 * that no content carries over, and name the case in failure messages.
 */
#include <wbx/wbx.h>
#include <wbx/wbx_codec.h>
#include <wytest/log_capture.h>

#include "rig_fixture.h"

using namespace rigtest;

// Compares element by element and prints the column and row of a mismatch.
static void ExpectIdentity(const Matrix4& m, float tolerance)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(m.getElem(c, r), c == r ? 1.0f : 0.0f, tolerance) << c << "," << r;
}

// Looks up each message by its name in the registry, so a message left out of registration or
// renamed fails here with that name.
TEST(RigSchema, EveryRigMessageIsRegisteredUnderItsName)
{
    wyWBX::RegisterAllTypes();
    const char* names[] = {"bone", "ik", "skeleton", "animation_track", "ik_animation_track",
                           "mesh_animation_track", "event_key", "event_track", "rig_animation", "animation_set",
                           "animation_instance_desc", "animation_set_desc", "mesh", "mesh_entry", "mesh_set",
                           "rig_scene"};
    for (const char* name : names)
        EXPECT_NE(wyWBX::GetDescriptor(name), nullptr) << name;
    // Finding a descriptor is not enough: the name must lead to the very descriptor the generated
    // struct points at.
    EXPECT_EQ(wyWBX::GetDescriptor("ik"), wyRigWBX::IK::m_WBXDescriptor);
}

// The encoded fixture: a root of scale 2 and a child that does not inherit it.
TEST(RigBindPose, DecodedChildOfScaledParentKeepsItsOwnScale)
{
    // The loader allocates the message and the test owns it until FreeMessage.
    void* message = 0;
    ASSERT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessageFromFile(WY_RIG_TEST_DATA "/skeleton.wbx",
                                                           wyRigWBX::Skeleton::m_WBXDescriptor, &message));
    const Skeleton* skeleton = (const Skeleton*)message;
    ASSERT_EQ(skeleton->m_Bones.m_ArrayCount, 2u);
    EXPECT_TRUE(skeleton->m_Bones[0].m_InheritScale); // the schema default
    ASSERT_EQ(skeleton->m_Iks.m_ArrayCount, 1u);
    EXPECT_TRUE(skeleton->m_Iks[0].m_Positive);
    EXPECT_FLOAT_EQ(skeleton->m_Iks[0].m_Mix, 1.0f);

    wyArray<RigBone> bind_pose;
    ASSERT_EQ(RESULT_OK, CreateBindPose(*skeleton, bind_pose));
    ASSERT_EQ(bind_pose.Size(), 2u);
    const Transform& child = bind_pose[1].m_ModelTransform;
    ExpectNear(child.m_Translation, Vector3(2.0f, 0.0f, 0.0f), 1e-6f);
    // A scale of 1 shows that the root's 2 was not multiplied into the child's own scale.
    ExpectNear(child.m_Scale, Vector3(1.0f), 1e-6f);
    // A root keeps 0xFFFF as its parent, which ComputeSkinMatrices recognises as not being an
    // earlier bone.
    EXPECT_EQ(bind_pose[0].m_Parent, 0xFFFFu);
    EXPECT_EQ(bind_pose[1].m_Parent, 0u);
    EXPECT_FLOAT_EQ(bind_pose[1].m_Length, 1.0f);
    // Freed last, because skeleton points into this message.
    wyWBX::FreeMessage(message);
}

// The chain mixes rotations about three axes with uniform and uneven scales, and its last bone
// does not inherit scale, so both ways of composing a child are covered.
TEST(RigBindPose, InverseModelMatrixUndoesTheModelTransform)
{
    RigFixture f;
    const Quat turn = Quat::rotationZ(0.7f);
    f.SetBones({MakeBone(0xFFFF, 1, Vector3(0.5f, -1.0f, 2.0f), Quat::rotationX(0.3f), Vector3(1.5f)),
                MakeBone(0, 2, Vector3(1.0f, 0.0f, 0.0f), turn, Vector3(0.5f, 2.0f, 1.0f)),
                MakeBone(1, 3, Vector3(0.0f, 3.0f, 0.0f), Quat::rotationY(-1.1f), Vector3(1.0f), false)});
    f.Build();
    ASSERT_EQ(f.m_BindPose.Size(), 3u);
    // A single root: its model transform is its local transform.
    ExpectNear(f.m_BindPose[0].m_ModelTransform.m_Translation, Vector3(0.5f, -1.0f, 2.0f), 1e-6f);
    // The product is an identity for any matching pair, even a wrongly composed one, which is why
    // the root's translation is compared with a known value as well.
    for (uint32 i = 0; i < 3; ++i)
        ExpectIdentity(f.m_BindPose[i].m_InverseModelMatrix * wyTransform::ToMatrix4(f.m_BindPose[i].m_ModelTransform),
                       1e-5f);
}

// Later code composes bones in a single forward pass, so a parent must have a lower index than its
// child and only bone 0 may be a root. CreateBindPose and ValidateRigData have to agree on each
// case.
TEST(RigBindPose, SkeletonsWhoseParentsAreNotEarlierBonesAreRefused)
{
    struct Case { const char* name; uint32 parent1; uint32 parent2; Result result; };
    // Bone 0 is a valid root in each case; parent1 and parent2 are the parents of bones 1 and 2.
    // In "out of range", bone 2 names parent 9 of 3 bones.
    const Case cases[] = {
        {"tree", 0, 1, RESULT_OK},
        {"own parent", 1, 0, RESULT_ERROR},
        {"later parent", 2, 0, RESULT_ERROR},
        {"second root", 0xFFFF, 0, RESULT_ERROR},
        {"out of range", 0, 9, RESULT_ERROR},
    };
    for (const Case& c : cases)
    {
        // Build is not called, since its own assertions would fail on the refused skeletons.
        RigFixture f;
        f.SetBones({MakeBone(0xFFFF, 1, Vector3(0.0f)), MakeBone(c.parent1, 2, Vector3(1.0f, 0.0f, 0.0f)),
                    MakeBone(c.parent2, 3, Vector3(1.0f, 0.0f, 0.0f))});
        wytest::LogCapture log;
        wyArray<RigBone> bind_pose;
        EXPECT_EQ(CreateBindPose(f.m_Skeleton, bind_pose), c.result) << c.name;
        EXPECT_EQ(ValidateRigData(&f.m_Skeleton, &f.m_MeshSet, 0), c.result) << c.name;
        if (c.result == RESULT_OK)
            EXPECT_EQ(bind_pose.Size(), 3u);
        else
        {
            // A refused skeleton must leave the bind pose empty, not partly filled.
            EXPECT_EQ(bind_pose.Size(), 0u) << c.name;
            EXPECT_TRUE(log.Contains("ERROR:RIG: Bone")) << c.name;
        }
    }
}

// The fixture starts with empty bone lists in both sets, so tracks and mesh bone indices refer
// directly to skeleton bones.
TEST(RigBoneLists, EmptyListsGiveIdentityMaps)
{
    RigFixture f;
    f.SetBones({MakeBone(0xFFFF, 1, Vector3(0.0f)), MakeBone(0, 2, Vector3(1.0f, 0.0f, 0.0f)),
                MakeBone(1, 3, Vector3(1.0f, 0.0f, 0.0f))});
    f.Build();
    ASSERT_EQ(f.m_TrackMap.Size(), 3u);
    ASSERT_EQ(f.m_InfluenceMap.Size(), 3u);
    for (uint32 i = 0; i < 3; ++i)
    {
        EXPECT_EQ(f.m_TrackMap[i], i);
        EXPECT_EQ(f.m_InfluenceMap[i], i);
    }
}

TEST(RigBoneLists, BonesMissingFromTheListsMapToNoBoneAndToTheLastBone)
{
    RigFixture f;
    f.SetBones({MakeBone(0xFFFF, 10, Vector3(0.0f)), MakeBone(0, 20, Vector3(1.0f, 0.0f, 0.0f)),
                MakeBone(1, 30, Vector3(1.0f, 0.0f, 0.0f))});
    // Animation list: position 0 is a bone the skeleton lacks, 1 is bone 30,
    // 2 is bone 10; bone 20 sits at position 3, beyond the map.
    f.m_AnimationSet.m_BoneList = f.m_Arena.Field<uint64>({99, 30, 10, 20});
    // Mesh list: bone 10 at 1, bone 30 at 0, bone 20 absent.
    f.m_MeshSet.m_BoneList = f.m_Arena.Field<uint64>({30, 10});
    f.Build();
    // Indexed by position in the animation list: 99 has no bone, 30 is bone 2 and 10 is bone 0.
    const uint32 track[] = {NO_BONE, 2, 0};
    // Indexed by skeleton bone. Bone 1, with id 20, is absent and gets the last index, 2, which
    // lies past the two listed bones, so its skin matrix replaces neither of theirs.
    const uint32 influence[] = {1, 2, 0};
    for (uint32 i = 0; i < 3; ++i)
    {
        EXPECT_EQ(f.m_TrackMap[i], track[i]) << i;
        EXPECT_EQ(f.m_InfluenceMap[i], influence[i]) << i;
    }
}

// A track for a bone the skeleton lacks must not drive the root.
TEST(RigBoneLists, TracksOfMissingBonesAreSkipped)
{
    RigFixture f;
    f.SetBones({MakeBone(0xFFFF, 10, Vector3(0.0f)), MakeBone(0, 20, Vector3(1.0f, 0.0f, 0.0f))});
    f.m_AnimationSet.m_BoneList = f.m_Arena.Field<uint64>({99, 20});
    RigAnimation animation = MakeAnimation(5, 1.0f, 1.0f);
    // Track index 0 means list entry 99, which the skeleton lacks. Read as a skeleton index it
    // would be the root, and the 7s would show up in the root's pose.
    wyRigWBX::AnimationTrack missing = MakeTrack(0);
    missing.m_Positions = f.m_Arena.Field({7.0f, 7.0f, 7.0f});
    wyRigWBX::AnimationTrack child = MakeTrack(1);
    child.m_Positions = f.m_Arena.Field({0.0f, 3.0f, 0.0f});
    animation.m_Tracks = f.m_Arena.Field(std::vector<wyRigWBX::AnimationTrack>{missing, child});
    f.SetAnimations({animation});
    f.Build();
    RigInstance* instance = f.Create(SKIN, 5);
    ASSERT_NE(instance, nullptr);
    // A step of 0 poses the instance at the start of its default animation.
    Update(f.m_Context, 0.0f);
    ExpectNear(GetPose(instance)[0].m_Translation, Vector3(0.0f), 0.0f);
    // The sampled (0, 3, 0) is added to the bind position (1, 0, 0).
    ExpectNear(GetPose(instance)[1].m_Translation, Vector3(1.0f, 3.0f, 0.0f), 1e-6f);
}

// Starts from sound content, breaks one thing per case and expects both the error result and a
// message naming the broken value.
TEST(RigValidate, RefusesIndicesOutsideTheirArrays)
{
    struct Case
    {
        const char* name;
        // Changes the mesh, or through the fixture the skeleton, mesh set or animation set, before
        // the content is checked.
        void (*damage)(RigFixture& f, wyRigWBX::Mesh& mesh);
        const char* log;
    };
    // The base content is a triangle with 3 vertices, 3 indices and 2 bones. Bone index 8 is thus
    // the first of vertex 2's four, and its value 2 is one past the last of the 2 skin matrices.
    const Case cases[] = {
        {"sound", [](RigFixture&, wyRigWBX::Mesh&) {}, 0},
        {"index past the vertices", [](RigFixture& f, wyRigWBX::Mesh& m) { m.m_Indices = f.m_Arena.Field<uint32>({0, 1, 3}); },
         "indices[2] = 3 is out of range (3)"},
        {"bone index past the skin matrices",
         [](RigFixture& f, wyRigWBX::Mesh& m) { m.m_BoneIndices = f.m_Arena.Field<uint32>({0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}); },
         "bone_indices[8] = 2 is out of range (2)"},
        {"short weights", [](RigFixture& f, wyRigWBX::Mesh& m) { m.m_Weights = f.m_Arena.Field({1.0f}); },
         "need 4 weights and 4 bone indices"},
        {"texcoord index", [](RigFixture& f, wyRigWBX::Mesh& m) {
             // A single coordinate pair, so 0 is the only valid texcoord index and the third entry
             // is refused.
             m.m_Texcoord0 = f.m_Arena.Field({0.0f, 0.0f});
             m.m_Texcoord0Indices = f.m_Arena.Field<uint32>({0, 0, 1}); },
         "texcoord0_indices[2] = 1 is out of range (1)"},
        {"short texcoords", [](RigFixture& f, wyRigWBX::Mesh& m) { m.m_Texcoord0 = f.m_Arena.Field({0.0f, 0.0f}); },
         "texcoord0 must have 2 values per vertex"},
        {"normal index", [](RigFixture& f, wyRigWBX::Mesh& m) {
             m.m_Normals = f.m_Arena.Field({0.0f, 0.0f, 1.0f});
             m.m_NormalsIndices = f.m_Arena.Field<uint32>({0, 5, 0}); },
         "normals_indices[1] = 5 is out of range (1)"},
        {"normals per index", [](RigFixture& f, wyRigWBX::Mesh& m) {
             // The one normal exists and its index is valid; what fails is having 1 normal index
             // for 3 mesh indices.
             m.m_Normals = f.m_Arena.Field({0.0f, 0.0f, 1.0f});
             m.m_NormalsIndices = f.m_Arena.Field<uint32>({0}); },
         "normals_indices must have one entry per index"},
        {"bone list longer than the skin matrices",
         [](RigFixture& f, wyRigWBX::Mesh&) { f.m_MeshSet.m_BoneList = f.m_Arena.Field<uint64>({1, 2, 3}); },
         "bone_list has 3 bones, more than its 2 skin matrices"},
        {"huge max_bone_count", [](RigFixture& f, wyRigWBX::Mesh&) { f.m_MeshSet.m_MaxBoneCount = 0x7fffffff; },
         "max_bone_count 2147483647 is above"},
        {"IK bone", [](RigFixture& f, wyRigWBX::Mesh&) { f.SetIKs({MakeIK(1, 0, 1, 2)}); },
         "IK constraint 0 names a bone out of range (2 bones)"},
        {"track bone", [](RigFixture& f, wyRigWBX::Mesh&) {
             RigAnimation a = MakeAnimation(1, 1.0f, 1.0f);
             a.m_Tracks = f.m_Arena.Field(MakeTrack(2));
             f.SetAnimations({a}); },
         "Animation 0, track 0: bone_index 2 is out of range (2)"},
        {"IK track", [](RigFixture& f, wyRigWBX::Mesh&) {
             RigAnimation a = MakeAnimation(1, 1.0f, 1.0f);
             wyRigWBX::IKAnimationTrack t;
             // Zeroing leaves ik_index at 0, which is already out of range because the skeleton
             // has no IK constraints.
             memset(&t, 0, sizeof(t));
             a.m_IkTracks = f.m_Arena.Field(t);
             f.SetAnimations({a}); },
         "IK track 0: ik_index 0 is out of range (0)"},
    };
    for (const Case& c : cases)
    {
        RigFixture f;
        f.SetBones({MakeBone(0xFFFF, 1, Vector3(0.0f)), MakeBone(0, 2, Vector3(1.0f, 0.0f, 0.0f))});
        wyRigWBX::Mesh mesh = MakeMesh(f.m_Arena, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
        // Four weights of 0.25 for each of the 3 vertices, matching the 12 bone indices below.
        mesh.m_Weights = f.m_Arena.Field(std::vector<float>(12, 0.25f));
        mesh.m_BoneIndices = f.m_Arena.Field(std::vector<uint32>(12, 1));
        // Has to come before SetMeshes, which copies the mesh; a later change to the local one
        // would not reach the mesh set.
        c.damage(f, mesh);
        f.SetMeshes({mesh});
        wytest::LogCapture log;
        const Result result = ValidateRigData(&f.m_Skeleton, &f.m_MeshSet, &f.m_AnimationSet);
        // The sound case must pass without logging anything, which shows that the errors of the
        // other cases come from their damage and not from the base content.
        if (c.log == 0)
        {
            EXPECT_EQ(result, RESULT_OK) << c.name;
            EXPECT_TRUE(log.Lines().empty()) << c.name;
        }
        else
        {
            EXPECT_EQ(result, RESULT_ERROR) << c.name;
            EXPECT_TRUE(log.Contains(c.log)) << c.name << ": " << (log.Lines().empty() ? "" : log.Lines()[0]);
        }
    }
}
