// The texture set and sprite resources: animation lookup, frame sizes, the
// hull set, the data refused so that no consumer reads outside the frames,
// reload in place, and the sprite resource's default animation and blend mode.
#include "sprite_fixture.h"

using namespace wyGameSystem;

namespace
{
    // Loads texture sets by path and hands back the typed resource, so a test can call the lookup
    // functions on it directly.
    struct TextureSetTest : public gstest::SpriteTest
    {
        // The failure is reported with EXPECT because gtest's ASSERT macros return void and can't
        // be used in a function with a result. Callers must therefore assert that the pointer
        // isn't null. The cast is unchecked, so path has to name a texture set.
        TextureSetResource* Load(const char* path)
        {
            void* r = nullptr;
            EXPECT_EQ(wyResource::RESULT_OK, Get(path, &r)) << path;
            return (TextureSetResource*)r;
        }
    };

    // Frame i carries the number i and the size (10 + i) x (20 + i), so frame 2 is 12 x 22. No two
    // frames agree in number, width or height, and a lookup that lands on the wrong frame shows up
    // in the value it returns.
    std::vector<gstest::TexFrame> Frames(uint32 n)
    {
        std::vector<gstest::TexFrame> frames;
        for (uint32 i = 0; i < n; ++i)
            frames.push_back(gstest::NumberedFrame(i, 10.0f + i, 20.0f + i));
        return frames;
    }
}

TEST_F(TextureSetTest, WithoutAnimationsOrHullsEveryLookupFailsAndTheHullSetIsEmpty)
{
    WriteTextureSet("/empty.texturesetc", {}, "");
    TextureSetResource* set = Load("/empty.texturesetc");
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(nullptr, FindAnimation(set, wyHashString64("anything")));
    // An id of 0 gets no special treatment: in a set without animations it must give null like any
    // other id.
    EXPECT_EQ(nullptr, FindAnimation(set, 0));
    EXPECT_NE(nullptr, set->m_HullSet) << "a set without hulls still has a hull set";
    EXPECT_EQ(0u, set->m_HullCollisionGroups.Size());
    EXPECT_NE(nullptr, set->m_Texture);
}

TEST_F(TextureSetTest, AnimationsAreFoundByIdAndALaterDuplicateWins)
{
    // "walk" comes twice, first as frames 0 to 2 and then as 1 to 3, with "run" between them so
    // that the duplicates aren't neighbours.
    WriteTextureSet("/a.texturesetc", Frames(4),
                    gstest::Animation("walk", 0, 2) + gstest::Animation("run", 2, 4) + gstest::Animation("walk", 1, 3));
    TextureSetResource* set = Load("/a.texturesetc");
    ASSERT_NE(nullptr, set);
    const wyGameSystemWBX::TextureSetAnimation* run = FindAnimation(set, wyHashString64("run"));
    ASSERT_NE(nullptr, run);
    EXPECT_EQ(2u, run->m_Start);
    const wyGameSystemWBX::TextureSetAnimation* walk = FindAnimation(set, wyHashString64("walk"));
    ASSERT_NE(nullptr, walk);
    // A start of 1 can come only from the second "walk"; 0 would mean that the first one had been
    // kept.
    EXPECT_EQ(1u, walk->m_Start);
    EXPECT_EQ(30u, walk->m_Fps) << "the schema's default";
}

TEST_F(TextureSetTest, FrameSizesComeFromTexDimsOrElseTheAnimation)
{
    // Both sets have the same frames and animation. The last argument decides whether the frame
    // sizes are written to tex_dims.
    WriteTextureSet("/dims.texturesetc", Frames(3), gstest::Animation("a", 0, 3), true);
    WriteTextureSet("/nodims.texturesetc", Frames(3), gstest::Animation("a", 0, 3), false);
    TextureSetResource* dims = Load("/dims.texturesetc");
    TextureSetResource* nodims = Load("/nodims.texturesetc");
    ASSERT_TRUE(dims && nodims);
    float w = 0, h = 0;
    GetFrameSize(dims, FindAnimation(dims, wyHashString64("a")), 2, &w, &h);
    EXPECT_EQ(12.0f, w);
    EXPECT_EQ(22.0f, h);
    for (uint32 f = 0; f < 3; ++f)
    {
        // Without tex_dims the size is the animation's 16 x 8, the same for each frame, and the 10
        // to 12 by 20 to 22 given by Frames has no effect.
        GetFrameSize(nodims, FindAnimation(nodims, wyHashString64("a")), f, &w, &h);
        EXPECT_EQ(16.0f, w) << f;
        EXPECT_EQ(8.0f, h) << f;
    }
    // A frame has eight floats of coordinates, so [0] and [7] are the first and last of frame 2.
    // Both lie just at or above 2, the frame's number, which shows that the lookup steps by whole
    // frames.
    EXPECT_EQ(2.0f, GetFrameTexCoords(dims, 2)[0]);
    EXPECT_FLOAT_EQ(2.35f, GetFrameTexCoords(dims, 2)[7]);
}

TEST_F(TextureSetTest, HullsGetTheirGroupsAndAHullSet)
{
    // A hull's index and count are in points, not floats. The first hull takes points 0 to 2, (0,
    // 0) (1, 0) (0, 1), and the second takes points 3 to 5, (0, 0) (1, 1) (0, 1). The 7 at the end
    // is half a point that belongs to neither hull, and the set must load in spite of it.
    WriteTextureSet("/tiles.texturesetc", Frames(2),
                    "tile_width: 2 tile_height: 2 "
                    "convex_hulls { index: 0 count: 3 collision_group: \"ground\" } "
                    "convex_hulls { index: 3 count: 3 collision_group: \"tile\" } "
                    "convex_hull_points: [0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 7]\n");
    TextureSetResource* set = Load("/tiles.texturesetc");
    ASSERT_NE(nullptr, set);
    // There is one group per hull, in the order of the hulls, so a hull's number also finds its
    // group.
    ASSERT_EQ(2u, set->m_HullCollisionGroups.Size());
    EXPECT_EQ(wyHashString64("ground"), set->m_HullCollisionGroups[0]);
    EXPECT_EQ(wyHashString64("tile"), set->m_HullCollisionGroups[1]);
    EXPECT_NE(nullptr, set->m_HullSet);
    EXPECT_TRUE(Lines("WARNING:PHYSICS").empty()) << "both hulls are valid once scaled into the cell";
}

TEST_F(TextureSetTest, RefusedData)
{
    struct Case
    {
        const char* m_Name;
        uint32 m_Frames;
        // Whether tex_dims is written along with the coordinates.
        bool m_Dims;
        // Message text added to the set: tile size, hulls or animations.
        std::string m_Extra;
        wyResource::Result m_Result;
    };
    const char* hull = "convex_hulls { index: 0 count: 3 collision_group: \"tile\" } convex_hull_points: [0, 0, 1, 0, 0, 1]\n";
    // With two frames, start must be below 2 and end at most 2, each checked against the frame
    // count by itself. So 0 to 3 and 2 to 2 are refused, while 0 to 2 and the backward 1 to 0
    // load. With no frames even 0 to 0 fails, as start 0 isn't below 0. A tile side under 2
    // matters only when there are hull points, and a tile larger than the 2 x 2 texture gives a
    // different result code from the rest.
    const Case cases[] = {
        {"tile width 1 with hull points", 2, false, std::string("tile_width: 1 tile_height: 2 ") + hull,
         wyResource::RESULT_FORMAT_ERROR},
        {"tile height 0 with hull points", 2, false, std::string("tile_width: 2 ") + hull,
         wyResource::RESULT_FORMAT_ERROR},
        {"tile width 1 without hull points", 2, false, "tile_width: 1 tile_height: 1\n", wyResource::RESULT_OK},
        {"tile wider than the texture", 2, false, "tile_width: 3 tile_height: 2\n", wyResource::RESULT_INVALID_DATA},
        {"tile higher than the texture", 2, false, "tile_width: 2 tile_height: 3\n", wyResource::RESULT_INVALID_DATA},
        {"end past tex_coords", 2, false, gstest::Animation("a", 0, 3), wyResource::RESULT_FORMAT_ERROR},
        {"start past tex_coords", 2, false, gstest::Animation("a", 2, 2), wyResource::RESULT_FORMAT_ERROR},
        {"no frames at all", 0, false, gstest::Animation("a", 0, 0), wyResource::RESULT_FORMAT_ERROR},
        {"end on the last frame", 2, true, gstest::Animation("a", 0, 2), wyResource::RESULT_OK},
        {"end below start", 2, false, gstest::Animation("a", 1, 0), wyResource::RESULT_OK},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // A path of its own makes each case a fresh load, independent of the cases before it.
        std::string path = "/case" + std::to_string(n++) + ".texturesetc";
        WriteTextureSet(path, Frames(c.m_Frames), c.m_Extra, c.m_Dims);
        // Cleared before the load, so that an error line found below belongs to this case.
        m_Log.Clear();
        void* r = nullptr;
        EXPECT_EQ(c.m_Result, Get(path.c_str(), &r)) << c.m_Name;
        // A format error must also be explained in the log. For the other results the log isn't
        // checked.
        if (c.m_Result == wyResource::RESULT_FORMAT_ERROR)
        {
            EXPECT_FALSE(Lines("ERROR:GAMESYS: ").empty()) << c.m_Name;
        }
    }
}

TEST_F(TextureSetTest, EndPastTexDimsIsRefusedToo)
{
    // Three frames of coordinates but two of sizes.
    std::vector<gstest::TexFrame> frames = Frames(3);
    std::vector<float> uv, dims;
    for (const gstest::TexFrame& f : frames)
        uv.insert(uv.end(), f.m_UV, f.m_UV + 8);
    // Two width and height pairs, four floats or 16 bytes, against 3 x 8 floats of coordinates.
    dims = {1, 1, 2, 2};
    // The message is spelled out so that the two lists can differ in length. End 3 fits the three
    // frames of coordinates but passes the two sizes, so the shorter list must set the limit.
    Encode("/short_dims.texturesetc", "gamesys/texture_set.proto", "wyGameSystemWBX.TextureSet",
           "texture: \"/sprite/t.texturec\" " + gstest::Animation("a", 0, 3) +
               "vertices: \"\" atlas_vertices: \"\" outline_vertices: \"\" tex_coords: \"" +
               gstest::Escape(uv.data(), uv.size() * 4) + "\" tex_dims: \"" + gstest::Escape(dims.data(), 16) + "\"\n");
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get("/short_dims.texturesetc"));
}

TEST_F(TextureSetTest, ReloadRebuildsInPlaceAndABrokenReloadKeepsTheOldFrames)
{
    WriteTextureSet("/r.texturesetc", Frames(2), gstest::Animation("a", 0, 2));
    // This pointer is kept through all the reloads below; the checks read through it without
    // another Get, which is what proves that the reload happens in place.
    TextureSetResource* set = Load("/r.texturesetc");
    ASSERT_NE(nullptr, set);

    // Broken: an animation past the frames, then bytes that do not decode.
    WriteTextureSet("/r.texturesetc", Frames(2), gstest::Animation("a", 0, 5));
    EXPECT_NE(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/r.texturesetc", 0));
    ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/r.texturesetc", "\xff\xff\xff"));
    EXPECT_NE(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/r.texturesetc", 0));
    // Checked after both failures: an end of 2, not the refused 5, and frame 1 still starting with
    // its own number.
    ASSERT_NE(nullptr, FindAnimation(set, wyHashString64("a")));
    EXPECT_EQ(2u, FindAnimation(set, wyHashString64("a"))->m_End);
    EXPECT_EQ(1.0f, GetFrameTexCoords(set, 1)[0]);

    // Good: same object, new frames and animations.
    std::vector<gstest::TexFrame> frames = {gstest::NumberedFrame(7), gstest::NumberedFrame(8), gstest::NumberedFrame(9)};
    WriteTextureSet("/r.texturesetc", frames, gstest::Animation("b", 0, 3) + gstest::Animation("c", 1, 2));
    EXPECT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/r.texturesetc", 0));
    // The animations are replaced, not merged, so "a" is gone once the new data names "b" and "c".
    EXPECT_EQ(nullptr, FindAnimation(set, wyHashString64("a")));
    ASSERT_NE(nullptr, FindAnimation(set, wyHashString64("c")));
    EXPECT_EQ(1u, FindAnimation(set, wyHashString64("c"))->m_Start);
    // Frame 2 is now the one numbered 9; before the reload there were just frames 0 and 1.
    EXPECT_EQ(9.0f, GetFrameTexCoords(set, 2)[0]);
}

TEST_F(TextureSetTest, MissingTextureGivesTheFactorysResult)
{
    // The set itself is valid, so the result has to be the one for the texture it names, passed on
    // unchanged.
    WriteTextureSet("/nt.texturesetc", Frames(1), "", false, "/missing.texturec");
    EXPECT_EQ(wyResource::RESULT_RESOURCE_NOT_FOUND, Get("/nt.texturesetc"));
}

namespace
{
    // Puts a valid set with the single animation "idle" in place before each test, so that a
    // refusal comes from the sprite or from a dependency the test itself swaps.
    struct SpriteResourceTest : public gstest::SpriteTest
    {
        void SetUp() override
        {
            gstest::SpriteTest::SetUp();
            WriteTextureSet("/s.texturesetc", Frames(2), gstest::Animation("idle", 0, 2));
        }
    };
}

TEST_F(SpriteResourceTest, DefaultAnimationMustExist)
{
    struct Case
    {
        const char* m_Animation;
        wyResource::Result m_Result;
        // The log line expected exactly once, or null when the sprite should load.
        const char* m_Line;
    };
    // An empty name and an unknown one give the same result code, and only the log line tells them
    // apart.
    const Case cases[] = {
        {"idle", wyResource::RESULT_OK, nullptr},
        {"gone", wyResource::RESULT_FORMAT_ERROR, "ERROR:GAMESYS: Default animation 'gone' not found"},
        {"", wyResource::RESULT_FORMAT_ERROR, "ERROR:GAMESYS: No default animation specified"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        std::string path = "/d" + std::to_string(n++) + ".spritec";
        WriteSprite(path, "/s.texturesetc", c.m_Animation);
        m_Log.Clear();
        void* r = nullptr;
        EXPECT_EQ(c.m_Result, Get(path.c_str(), &r)) << c.m_Animation;
        if (c.m_Line)
        {
            EXPECT_EQ(1u, Lines(c.m_Line).size()) << c.m_Animation;
        }
        else
        {
            EXPECT_EQ(wyHashString64("idle"), ((SpriteResource*)r)->m_DefaultAnimation);
        }
    }
    // The refused sprites left no texture set or material referenced.
    wyResource::SResourceDescriptor d;
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::GetDescriptor(m_Factory, "/s.texturesetc", &d));
    // The one reference is that of the accepted "idle" sprite. A reference left behind by one
    // refused sprite would make it 2, by both 3.
    EXPECT_EQ(1u, d.m_ReferenceCount);
}

TEST_F(SpriteResourceTest, AddAlphaReadsAsAddAndNoMaterialMeansTheBuiltinOne)
{
    WriteSprite("/add.spritec", "/s.texturesetc", "idle", "BLEND_MODE_ADD_ALPHA");
    void* r = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/add.spritec", &r));
    // The value is read from the loaded description, so the change from ADD_ALPHA to ADD must have
    // been made while loading.
    EXPECT_EQ(wyGameSystemWBX::SpriteDesc::BLEND_MODE_ADD, ((SpriteResource*)r)->m_SpriteDesc->m_BlendMode);

    // The schema's default names "/builtins/materials/sprite.material", a
    // source file of no registered kind; the sprite gets the compiled
    // built-in instead (here a stand-in in the folder, as this factory
    // has no built-in archive).
    m_Dir.Write("/builtins/materials/sprite.materialc", wytest::ReadFile(m_Dir.Path() + "/sprite/m.materialc"));
    Encode("/nomaterial.spritec", "gamesys/sprite.proto", "wyGameSystemWBX.SpriteDesc",
           "tile_set: \"/s.texturesetc\" default_animation: \"idle\"\n");
    ASSERT_EQ(wyResource::RESULT_OK, Get("/nomaterial.spritec", &r));
    // The description keeps the schema's name even though the material in use was loaded from the
    // compiled path.
    EXPECT_STREQ("/builtins/materials/sprite.material", ((SpriteResource*)r)->m_SpriteDesc->m_Material);
    void* builtin = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/builtins/materials/sprite.materialc", &builtin));
    // Getting a path that is already loaded returns the same object, so equal pointers show which
    // material the sprite holds.
    EXPECT_EQ(builtin, ((SpriteResource*)r)->m_Material);
    EXPECT_EQ(0u, Lines("ERROR:").size());
}

TEST_F(SpriteResourceTest, BrokenReloadKeepsTheOldResource)
{
    WriteSprite("/r.spritec", "/s.texturesetc", "idle");
    void* r = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/r.spritec", &r));
    SpriteResource* sprite = (SpriteResource*)r;
    // Remembered to show that the failed reload leaves the sprite on the same set.
    TextureSetResource* set = sprite->m_TextureSet;
    WriteSprite("/r.spritec", "/s.texturesetc", "gone");
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, wyResource::ReloadResource(m_Factory, "/r.spritec", 0));
    EXPECT_EQ(set, sprite->m_TextureSet);
    EXPECT_EQ(wyHashString64("idle"), sprite->m_DefaultAnimation);
    // A valid file after the refused one must still be taken up. The blend mode is read through
    // sprite again, since the reload may have replaced the description.
    WriteSprite("/r.spritec", "/s.texturesetc", "idle", "BLEND_MODE_MULT");
    EXPECT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/r.spritec", 0));
    EXPECT_EQ(wyGameSystemWBX::SpriteDesc::BLEND_MODE_MULT, sprite->m_SpriteDesc->m_BlendMode);
}

TEST_F(SpriteResourceTest, DependenciesOfAnotherKindAreRefused)
{
    // The material file exists and loads as its own kind, so the refusal can come only from its
    // being used as a texture.
    WriteTextureSet("/wrong_texture.texturesetc", Frames(1), gstest::Animation("idle", 0, 1), false,
                    "/sprite/m.materialc");
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get("/wrong_texture.texturesetc"));
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: /sprite/m.materialc is not a texturec resource.").size());
    // The same check for the sprite's two dependencies: a texture set given as the material, then
    // a texture given as the set.
    WriteSprite("/wrong_material.spritec", "/s.texturesetc", "idle", "BLEND_MODE_ALPHA", "/s.texturesetc");
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get("/wrong_material.spritec"));
    WriteSprite("/wrong_set.spritec", "/sprite/t.texturec", "idle");
    EXPECT_EQ(wyResource::RESULT_FORMAT_ERROR, Get("/wrong_set.spritec"));
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: /sprite/t.texturec is not a texturesetc resource.").size());
}
