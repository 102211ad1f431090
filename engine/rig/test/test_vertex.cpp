/*
 * Checks the vertices a rig instance writes out, in the spine and the model format, against values
 * worked out by hand. A test fills the fixture with bones, meshes and animations, builds it,
 * creates an instance and updates it; only then does it ask for the vertex count and the vertices.
 * Two helpers size a buffer by that count and check that the writer stopped exactly at its end.
 * Cases cover byte layout, skinning, colours, texture coordinates, draw order, visibility and
 * content without maps or a skeleton.
 */
#include <vector>

#include "rig_fixture.h"

using namespace rigtest;

namespace
{
    const uint64 BEND = 50;

    // The buffer is sized from the instance's own count, so the returned end pointer checks that
    // counting and writing agree. EXPECT is used because ASSERT cannot return out of a function
    // that has a result.
    std::vector<RigSpineVertex> Spine(RigFixture& f, RigInstance* instance, const Matrix4& model = Matrix4::identity(),
                                      Vector4 tint = Vector4(1.0f), bool premultiply = false)
    {
        std::vector<RigSpineVertex> vertices(GetVertexCount(instance));
        void* end = GenerateVertexData(f.m_Context, instance, model, Matrix4::identity(), tint, premultiply,
                                       RIG_VERTEX_FORMAT_SPINE, vertices.data());
        EXPECT_EQ(end, (void*)(vertices.data() + vertices.size()));
        return vertices;
    }

    // Takes no tint or premultiply, since a model vertex holds position, texture coordinates and
    // normal but no colour.
    std::vector<RigModelVertex> Model(RigFixture& f, RigInstance* instance, const Matrix4& model = Matrix4::identity())
    {
        std::vector<RigModelVertex> vertices(GetVertexCount(instance));
        void* end = GenerateVertexData(f.m_Context, instance, model, Matrix4::identity(), Vector4(1.0f), false,
                                       RIG_VERTEX_FORMAT_MODEL, vertices.data());
        EXPECT_EQ(end, (void*)(vertices.data() + vertices.size()));
        return vertices;
    }

    Vector3 Position(const RigSpineVertex& v) { return Vector3(v.x, v.y, v.z); }
    Vector3 Position(const RigModelVertex& v) { return Vector3(v.x, v.y, v.z); }

    // A root and a child one unit along x; the animation turns the child a
    // quarter turn about z and scales the root. Vertices: one on the root, one
    // on the child, one shared half and half.
    void BuildBend(RigFixture& f, bool local_bone_scaling, bool inherit_scale, float root_scale)
    {
        // The child's parent is index 0, and 0xFFFF marks the root as having none. In the bind
        // pose the child sits at x = 1, so a vertex at x = 2 is one unit from it.
        f.SetBones({MakeBone(0xFFFF, 1, Vector3(0.0f)),
                    MakeBone(0, 2, Vector3(1.0f, 0.0f, 0.0f), Quat::identity(), Vector3(1.0f), inherit_scale)});
        f.m_Skeleton.m_LocalBoneScaling = local_bone_scaling;
        // Bind positions are x = 0.5, 2 and 1.5. With an unscaled root, the second is (1, 0, 0)
        // from the child, turns to (0, 1, 0) and ends at (1, 1, 0).
        wyRigWBX::Mesh mesh = MakeMesh(f.m_Arena, {0.5f, 0, 0, 2, 0, 0, 1.5f, 0, 0}, {0, 1, 2});
        // Four weights per vertex, paired slot by slot with the four bone indices below; unused
        // slots have weight 0. The third vertex averages both bones: root (1.5, 0, 0) and child
        // (1, 0.5, 0) give (1.25, 0.25, 0).
        mesh.m_Weights = f.m_Arena.Field<float>({1.0f, 0, 0, 0, 1.0f, 0, 0, 0, 0.5f, 0.5f, 0, 0});
        mesh.m_BoneIndices = f.m_Arena.Field<uint32>({0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0});
        mesh.m_Normals = f.m_Arena.Field({1.0f, 0.0f, 0.0f});
        // One normal along x serves the three corners, so differences between the written normals
        // come from the bones alone.
        mesh.m_NormalsIndices = f.m_Arena.Field<uint32>({0, 0, 0});
        f.SetMeshes({mesh});
        RigAnimation bend = MakeAnimation(BEND, 1.0f, 1.0f);
        wyRigWBX::AnimationTrack root = MakeTrack(0);
        // Three floats are a single scale key, as the four floats below are a single rotation key,
        // so the pose is already complete at time 0.
        root.m_Scale = f.m_Arena.Field({root_scale, root_scale, root_scale});
        wyRigWBX::AnimationTrack child = MakeTrack(1);
        const Quat turn = Quat::rotationZ(1.5707963f);
        child.m_Rotations = f.m_Arena.Field({turn.getX(), turn.getY(), turn.getZ(), turn.getW()});
        bend.m_Tracks = f.m_Arena.Field(std::vector<wyRigWBX::AnimationTrack>{root, child});
        f.SetAnimations({bend});
        f.Build();
    }
}

// Compares raw bytes rather than members, so a change in field order, padding or number conversion
// shows up even if writer and struct change together.
TEST(RigVertex, LayoutsByteByByte)
{
    RigFixture f;
    f.SetBones({});
    wyRigWBX::Mesh mesh = MakeMesh(f.m_Arena, {1.0f, 2.0f, 3.0f}, {0});
    mesh.m_Texcoord0 = f.m_Arena.Field({0.5f, 0.25f});
    mesh.m_Color = f.m_Arena.Field({1.0f, 0.5f, 0.0f, 1.0f});
    mesh.m_Normals = f.m_Arena.Field({0.0f, 1.0f, 0.0f});
    mesh.m_NormalsIndices = f.m_Arena.Field<uint32>({0});
    f.SetMeshes({mesh});
    // The first argument false builds without a skeleton, so the position must come out exactly as
    // given and can be compared bit for bit.
    f.Build(false, false);
    RigInstance* instance = f.Create();
    Update(f.m_Context, 0.0f);
    ASSERT_EQ(GetVertexCount(instance), 1u);

    // One byte more than a vertex, filled with a marker, to show a write past the end.
    uint8 spine[sizeof(RigSpineVertex) + 1];
    memset(spine, 0xAB, sizeof(spine));
    ASSERT_EQ(GenerateVertexData(f.m_Context, instance, Matrix4::identity(), Matrix4::identity(), Vector4(1.0f), false,
                                 RIG_VERTEX_FORMAT_SPINE, spine),
              (void*)(spine + 24));
    uint8 expected_spine[24];
    // Five floats make 20 bytes and the four colour bytes after them bring the vertex to 24.
    const float spine_floats[] = {1.0f, 2.0f, 3.0f, 0.5f, 0.25f};
    memcpy(expected_spine, spine_floats, 20);
    // Channels are scaled by 255 and cut off, not rounded: 0.5 gives 127.5 and is stored as 127.
    const uint8 colour[] = {255, 127, 0, 255};
    memcpy(expected_spine + 20, colour, 4);
    EXPECT_EQ(0, memcmp(spine, expected_spine, 24));
    EXPECT_EQ(spine[24], 0xAB); // nothing past the vertex

    uint8 model[sizeof(RigModelVertex) + 1];
    memset(model, 0xAB, sizeof(model));
    ASSERT_EQ(GenerateVertexData(f.m_Context, instance, Matrix4::identity(), Matrix4::identity(), Vector4(1.0f), false,
                                 RIG_VERTEX_FORMAT_MODEL, model),
              (void*)(model + 28));
    uint8 expected_model[28];
    const float position[] = {1.0f, 2.0f, 3.0f};
    // Texture coordinates become 16 bit fractions of 65535, also cut off: 0.5 gives 32767.5,
    // stored as 32767, and 0.25 gives 16383.75, stored as 16383. Both take 4 bytes, so the normal
    // starts at byte 16 and the vertex ends at 28.
    const uint16 uv[] = {32767, 16383};
    const float normal[] = {0.0f, 1.0f, 0.0f};
    memcpy(expected_model, position, 12);
    memcpy(expected_model + 12, uv, 4);
    memcpy(expected_model + 16, normal, 12);
    EXPECT_EQ(0, memcmp(model, expected_model, 28));
    EXPECT_EQ(model[28], 0xAB);
}

TEST(RigVertex, TwoBoneBendInBothBoneMatrixModes)
{
    struct Case
    {
        const char* name;
        bool local_bone_scaling;
        bool inherit_scale;
        float root_scale;
        Vector3 v0, v1, v2;
    };
    // With the root scaled by 2 and the scale inherited, the child's origin moves to x = 2 and its
    // vertex lies 2 away, at (2, 2, 0). The shared vertex averages (3, 0, 0) and (2, 1, 0) to
    // (2.5, 0.5, 0). The two modes differ only where scale is not inherited: the child's origin is
    // at x = 1 with matrices and at x = 2 with transforms.
    const Case cases[] = {
        {"matrices", false, true, 1.0f, Vector3(0.5f, 0, 0), Vector3(1, 1, 0), Vector3(1.25f, 0.25f, 0)},
        {"transforms", true, true, 1.0f, Vector3(0.5f, 0, 0), Vector3(1, 1, 0), Vector3(1.25f, 0.25f, 0)},
        {"matrices, scale inherited", false, true, 2.0f, Vector3(1, 0, 0), Vector3(2, 2, 0), Vector3(2.5f, 0.5f, 0)},
        {"transforms, scale inherited", true, true, 2.0f, Vector3(1, 0, 0), Vector3(2, 2, 0), Vector3(2.5f, 0.5f, 0)},
        // The parent's axes are made unit length: its scale reaches neither
        // the child's offset nor the child's vertices.
        {"matrices, scale not inherited", false, false, 2.0f, Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(2.0f, 0.25f, 0)},
        // Combined transforms scale the child's offset but not the child.
        {"transforms, scale not inherited", true, false, 2.0f, Vector3(1, 0, 0), Vector3(2, 1, 0), Vector3(2.5f, 0.25f, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RigFixture f;
        BuildBend(f, c.local_bone_scaling, c.inherit_scale, c.root_scale);
        RigInstance* instance = f.Create(SKIN, BEND);
        Update(f.m_Context, 0.0f);
        const std::vector<RigSpineVertex> spine = Spine(f, instance);
        ASSERT_EQ(spine.size(), 3u);
        ExpectNear(Position(spine[0]), c.v0, 1e-5f);
        ExpectNear(Position(spine[1]), c.v1, 1e-5f);
        ExpectNear(Position(spine[2]), c.v2, 1e-5f);
        const std::vector<RigModelVertex> model = Model(f, instance);
        ASSERT_EQ(model.size(), 3u);
        ExpectNear(Position(model[1]), c.v1, 1e-5f);
        // The normals below are worked out for unscaled bones, so the cases with a root scale of 2
        // check positions only.
        if (c.root_scale == 1.0f)
        {
            // Normals turn with their bones and are not renormalised.
            ExpectNear(Vector3(model[0].nx, model[0].ny, model[0].nz), Vector3(1, 0, 0), 1e-5f);
            ExpectNear(Vector3(model[1].nx, model[1].ny, model[1].nz), Vector3(0, 1, 0), 1e-5f);
            // Half of (1, 0, 0) plus half of (0, 1, 0), with a length of about 0.71; a
            // renormalising writer would fail here.
            ExpectNear(Vector3(model[2].nx, model[2].ny, model[2].nz), Vector3(0.5f, 0.5f, 0), 1e-5f);
        }
    }
}

TEST(RigVertex, ModelMatrixAndZeroWeights)
{
    RigFixture f;
    f.SetBones({MakeBone(0xFFFF, 1, Vector3(0.0f))});
    wyRigWBX::Mesh plain = MakeMesh(f.m_Arena, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 2});
    wyRigWBX::Mesh weightless = MakeMesh(f.m_Arena, {4, 4, 4}, {0});
    // The second weight is 1, yet it must not count: a first weight of 0 ends the sum before it is
    // reached.
    weightless.m_Weights = f.m_Arena.Field<float>({0.0f, 1.0f, 0.0f, 0.0f});
    weightless.m_BoneIndices = f.m_Arena.Field<uint32>({0, 0, 0, 0});
    weightless.m_DrawOrder = 1; // a mesh's own slot; two 0s would swap them
    f.SetMeshes({plain, weightless});
    f.Build();
    RigInstance* instance = f.Create();
    Update(f.m_Context, 0.0f);
    // No animation plays, so the bones are in their bind pose and the model matrix alone moves the
    // vertices of the first mesh: (1, 0, 0) becomes (2, 2, 3).
    const std::vector<RigModelVertex> v = Model(f, instance, Matrix4::translation(Vector3(1, 2, 3)));
    ASSERT_EQ(v.size(), 4u);
    ExpectNear(Position(v[0]), Vector3(2, 2, 3), 1e-6f);
    ExpectNear(Position(v[1]), Vector3(1, 3, 3), 1e-6f);
    ExpectNear(Position(v[2]), Vector3(1, 2, 4), 1e-6f);
    // The first weight is 0: nothing is summed, the vertex lands on the model's origin.
    ExpectNear(Position(v[3]), Vector3(1, 2, 3), 1e-6f);
    // The test sets no normals itself, and (0, 0, 1) must come out exactly, for the weightless
    // vertex too. The translation must not leak into it.
    for (const RigModelVertex& vertex : v)
        ExpectNear(Vector3(vertex.nx, vertex.ny, vertex.nz), Vector3(0, 0, 1), 0.0f);
}

TEST(RigVertex, ColoursArePremultipliedTintedPaddedAndClamped)
{
    struct Case { const char* name; std::vector<float> colour; Vector4 tint; bool premultiply; uint8 rgba[4]; };
    // Each byte is the channel times tint, clamped to 0..1, scaled by 255 and cut off. With
    // premultiply, white at alpha 0.5 becomes 127 in the colour channels as well; without it they
    // stay 255. Missing channels count as 1, so {0.5} gives 127, 255, 255, 255 and an empty colour
    // gives opaque white.
    const Case cases[] = {
        {"premultiplied half alpha", {1, 1, 1, 0.5f}, Vector4(1.0f), true, {127, 127, 127, 127}},
        {"straight half alpha", {1, 1, 1, 0.5f}, Vector4(1.0f), false, {255, 255, 255, 127}},
        {"tinted", {1, 1, 1, 1}, Vector4(0.5f, 1.0f, 0.0f, 1.0f), false, {127, 255, 0, 255}},
        {"short colour padded with 1", {0.5f}, Vector4(1.0f), false, {127, 255, 255, 255}},
        {"no colour", {}, Vector4(1.0f), false, {255, 255, 255, 255}},
        {"out of range clamped", {2.0f, -1.0f, 0.5f, 1.0f}, Vector4(1.0f), false, {255, 0, 127, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RigFixture f;
        wyRigWBX::Mesh mesh = MakeMesh(f.m_Arena, {0, 0, 0}, {0});
        mesh.m_Color = f.m_Arena.Field(c.colour);
        f.SetMeshes({mesh});
        f.Build(false, false);
        RigInstance* instance = f.Create();
        Update(f.m_Context, 0.0f);
        const std::vector<RigSpineVertex> v = Spine(f, instance, Matrix4::identity(), c.tint, c.premultiply);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].r, c.rgba[0]);
        EXPECT_EQ(v[0].g, c.rgba[1]);
        EXPECT_EQ(v[0].b, c.rgba[2]);
        EXPECT_EQ(v[0].a, c.rgba[3]);
    }
}

TEST(RigVertex, TextureCoordinatesByCornerOrByVertex)
{
    RigFixture f;
    // The corners list vertex 1 before vertex 0, so reading coordinates by corner number instead
    // of by vertex would swap the results.
    wyRigWBX::Mesh by_vertex = MakeMesh(f.m_Arena, {0, 0, 0, 1, 0, 0}, {1, 0});
    by_vertex.m_Texcoord0 = f.m_Arena.Field({0.0f, 0.25f, 1.0f, 2.0f});
    wyRigWBX::Mesh by_corner = by_vertex;
    // With indices of its own, the mesh looks up coordinates by corner. Both corners name entry 0,
    // so v is 0.25 twice, although the corners use different vertices.
    by_corner.m_Texcoord0Indices = f.m_Arena.Field<uint32>({0, 0});
    by_corner.m_DrawOrder = 1;
    f.SetMeshes({by_vertex, by_corner});
    f.Build(false, false);
    RigInstance* instance = f.Create();
    Update(f.m_Context, 0.0f);
    const std::vector<RigModelVertex> v = Model(f, instance);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].u, 65535);
    EXPECT_EQ(v[0].v, 65535); // 2.0 clamped
    EXPECT_EQ(v[1].u, 0);
    EXPECT_EQ(v[1].v, 16383);
    EXPECT_EQ(v[2].v, 16383);
    EXPECT_EQ(v[3].v, 16383);
    const std::vector<RigSpineVertex> s = Spine(f, instance);
    // The spine format keeps coordinates as floats, so the 2.0 that the model format clamps to
    // 65535 survives here.
    EXPECT_FLOAT_EQ(s[0].v, 2.0f);
}

// Meshes at x = 0, 10, 20 (one vertex each); the order of the vertices
// written is the draw order.
TEST(RigVertex, DrawOrderFollowsOrdersAndFallsBackWhenTheyAreNoPermutation)
{
    struct Case
    {
        const char* name;
        std::vector<uint32> draw_orders;
        std::vector<int32> offsets; // animated, per mesh
        std::vector<float> xs;
    };
    // Orders that leave a usable arrangement are followed: in "moved last" mesh 0 takes slot 2 and
    // meshes 1 and 2 close up before it, giving 10, 20, 0. When two moved meshes claim one slot,
    // or a slot is outside the list, as with 7 or 0 - 5, the meshes are drawn as listed.
    const Case cases[] = {
        {"as listed", {0, 1, 2}, {}, {0, 10, 20}},
        // Mesh 0 moves to slot 1; mesh 1 stays and fills slot 0.
        {"animated offset", {0, 1}, {1, 0}, {10, 0}},
        {"moved last", {2, 1, 2}, {}, {10, 20, 0}},
        {"all on one slot", {2, 2, 2}, {}, {0, 10, 20}},
        {"out of range", {0, 7}, {}, {0, 10}},
        {"negative offset", {0, 1}, {-5, 0}, {0, 10}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RigFixture f;
        f.SetBones({MakeBone(0xFFFF, 1, Vector3(0.0f))});
        std::vector<wyRigWBX::Mesh> meshes;
        for (size_t m = 0; m < c.draw_orders.size(); ++m)
        {
            // The x position names the mesh, so the written x values read directly as the draw
            // order.
            meshes.push_back(MakeMesh(f.m_Arena, {10.0f * m, 0, 0}, {0}));
            meshes.back().m_DrawOrder = c.draw_orders[m];
        }
        f.SetMeshes(meshes);
        RigAnimation animation = MakeAnimation(1, 1.0f, 1.0f);
        std::vector<wyRigWBX::MeshAnimationTrack> tracks;
        // Cases without offsets add no tracks and test the meshes' own draw orders alone.
        for (size_t m = 0; m < c.offsets.size(); ++m)
        {
            wyRigWBX::MeshAnimationTrack track;
            // Zeroing leaves the track's other fields empty, so it animates nothing but the order
            // offset.
            memset(&track, 0, sizeof(track));
            track.m_MeshIndex = (uint32)m;
            track.m_MeshId = SKIN;
            track.m_OrderOffset = f.m_Arena.Field(c.offsets[m]);
            tracks.push_back(track);
        }
        animation.m_MeshTracks = f.m_Arena.Field(tracks);
        f.SetAnimations({animation});
        f.Build();
        RigInstance* instance = f.Create(SKIN, 1);
        Update(f.m_Context, 0.0f);
        const std::vector<RigSpineVertex> v = Spine(f, instance);
        ASSERT_EQ(v.size(), c.xs.size());
        for (size_t j = 0; j < v.size(); ++j)
            EXPECT_FLOAT_EQ(v[j].x, c.xs[j]) << j;
    }
}

TEST(RigVertex, VisibilityFromTheMeshAndFromMeshTracks)
{
    RigFixture f;
    f.SetBones({MakeBone(0xFFFF, 1, Vector3(0.0f))});
    // One vertex used by three corners: the count goes by corners, so this mesh counts 3 once
    // shown.
    wyRigWBX::Mesh hidden = MakeMesh(f.m_Arena, {0, 0, 0}, {0, 0, 0});
    hidden.m_Visible = false;
    f.SetMeshes({hidden});
    RigAnimation show = MakeAnimation(1, 1.0f, 1.0f);
    wyRigWBX::MeshAnimationTrack track;
    // Zeroing also leaves the mesh index at 0, which is the hidden mesh.
    memset(&track, 0, sizeof(track));
    track.m_MeshId = SKIN;
    track.m_Visible = f.m_Arena.Field(std::vector<bool>{true});
    show.m_MeshTracks = f.m_Arena.Field(track);
    f.SetAnimations({show});
    f.Build();
    RigInstance* instance = f.Create();
    Update(f.m_Context, 0.0f);
    EXPECT_EQ(GetVertexCount(instance), 0u);
    // Smaller than a single 24 byte spine vertex: with nothing visible the writer must hand back
    // the start of the buffer.
    uint8 buffer[4];
    EXPECT_EQ(GenerateVertexData(f.m_Context, instance, Matrix4::identity(), Matrix4::identity(), Vector4(1.0f), false,
                                 RIG_VERTEX_FORMAT_SPINE, buffer),
              (void*)buffer);
    PlayAnimation(instance, 1, RIG_PLAYBACK_LOOP_FORWARD, 0.0f, 0.0f, 1.0f);
    // The count is read after another update, which applies the track's single key and overrides
    // the mesh's own hidden flag.
    Update(f.m_Context, 0.0f);
    EXPECT_EQ(GetVertexCount(instance), 3u);
    ASSERT_EQ(Spine(f, instance).size(), 3u);
}

// Content that loads without maps or without a skeleton still draws.
TEST(RigVertex, EmptyInfluenceMapIsTheIdentityAndNoSkeletonDrawsUnskinned)
{
    // The first pass builds without a skeleton, the second with one; the maps are emptied in both.
    for (int with_skeleton = 0; with_skeleton < 2; ++with_skeleton)
    {
        SCOPED_TRACE(with_skeleton);
        RigFixture f;
        f.SetBones({MakeBone(0xFFFF, 1, Vector3(0.0f)), MakeBone(0, 2, Vector3(1.0f, 0.0f, 0.0f))});
        f.m_MeshSet.m_MaxBoneCount = 2;
        wyRigWBX::Mesh mesh = MakeMesh(f.m_Arena, {3, 0, 0}, {0});
        mesh.m_Weights = f.m_Arena.Field<float>({1.0f, 0, 0, 0});
        mesh.m_BoneIndices = f.m_Arena.Field<uint32>({1, 0, 0, 0});
        f.SetMeshes({mesh});
        f.Build(with_skeleton != 0, false);
        // Emptied after the build and before the instance is created. Influence 1 must then mean
        // bone 1 itself, whose bind pose leaves the vertex at x = 3: 2 from the bone, which sits
        // at x = 1.
        f.m_InfluenceMap.SetSize(0);
        f.m_TrackMap.SetSize(0);
        RigInstance* instance = f.Create();
        Update(f.m_Context, 0.0f);
        const std::vector<RigSpineVertex> v = Spine(f, instance);
        ASSERT_EQ(v.size(), 1u);
        ExpectNear(Position(v[0]), Vector3(3, 0, 0), 1e-6f);
    }
}
