// A warmed-up frame of a collection of animated sprites (update, render,
// the render list drawn) allocates nothing. Counted by interposing the C
// allocator, which the sanitizer builds own: there the count is not taken.
#include <wytest/alloc_count.h>

#include "sprite_fixture.h"

namespace
{
    struct SpriteFrameTest : public gstest::SpriteTest
    {
    };
}

TEST_F(SpriteFrameTest, WarmFrameAllocatesNothing)
{
    std::vector<gstest::TexFrame> frames;
    for (uint32 i = 0; i < 8; ++i)
        frames.push_back(gstest::NumberedFrame(i, 4.0f, 4.0f));
    WriteTextureSet("/run.texturesetc", frames, gstest::Animation("run", 0, 8, "PLAYBACK_LOOP_PINGPONG", 24), true);
    WriteSprite("/run.spritec", "/run.texturesetc", "run");
    WriteObject("/run.goc", "/run.spritec");
    std::vector<Placed> placed;
    std::vector<std::string> ids;
    for (int i = 0; i < 50; ++i)
        ids.push_back("/s" + std::to_string(i));
    for (int i = 0; i < 50; ++i)
        placed.push_back({ids[i].c_str(), "/run.goc", (float)i, (float)(i % 7)});
    WriteCollection("/run.collectionc", "run", placed);
    wyGameObject::Collection* c = Collection("/run.collectionc");
    ASSERT_NE(nullptr, c);
    wyGameSystemWBX::SetConstant tint = {};
    tint.m_NameHash = wyHashString64("tint");
    tint.m_Value = {0.5f, 0.5f, 0.5f, 1.0f};
    Send(c, "/s3", "sprite", tint); // two batches
    for (int i = 0; i < 3; ++i)
        Draw(c);
#if WYTEST_COUNT_ALLOCATIONS
    wytest::g_Allocations = 0;
    wytest::g_Counting = true;
#endif
    for (int i = 0; i < 3; ++i)
        Draw(c);
#if WYTEST_COUNT_ALLOCATIONS
    wytest::g_Counting = false;
    EXPECT_EQ(0u, wytest::g_Allocations);
#endif
    EXPECT_EQ(2u, World(c)->m_RenderObjects.Size());
}
