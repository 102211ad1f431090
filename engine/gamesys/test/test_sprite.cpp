// The sprite component in collections: playback stepping and
// "animation_done", the listener kept by id, enable and disable, the six
// vertices and their corners per flip, batching into render objects (equal
// keys from different resources included), blend factors, subpixels,
// properties and constants.
#include "sprite_fixture.h"

#include "gamesys/sprite.wbx.h"

using namespace wyGameSystem;
using namespace Vectormath::Aos;

namespace
{
    // Each string does double duty: it is the playback value and also the id of the animation
    // built from it, so a test can ask for a mode by playing the animation of that name.
    const char* const MODES[] = {"PLAYBACK_NONE",          "PLAYBACK_ONCE_FORWARD", "PLAYBACK_ONCE_BACKWARD",
                                 "PLAYBACK_LOOP_FORWARD",  "PLAYBACK_LOOP_BACKWARD", "PLAYBACK_LOOP_PINGPONG",
                                 "PLAYBACK_ONCE_PINGPONG"};

    // Base of the sprite tests. SetUp writes the resource files, LoadA brings in the main
    // collection, Play starts an animation on behalf of a listener object, and Done hands back
    // what that listener heard.
    struct SpriteComponentTest : public gstest::SpriteTest
    {
        // Stays null until LoadA runs; Play sends to a target in this collection, so LoadA has to
        // come first.
        wyGameObject::Collection* m_A = nullptr;
        // Loaded by the one test that needs a sender from a second collection.
        wyGameObject::Collection* m_B = nullptr;

        void SetUp() override
        {
            gstest::SpriteTest::SetUp();
            // A fatal assertion leaves just the function it stands in. Without this check the
            // set-up would carry on over a base fixture that is not ready.
            if (HasFatalFailure())
                return;
            std::vector<gstest::TexFrame> frames;
            for (uint32 i = 0; i < 8; ++i)
                frames.push_back(gstest::NumberedFrame(i));
            // Every mode over frames 1..4 at 8 fps; ping-pong over one frame;
            // no frames; flipped by the animation; the default "idle".
            std::string animations;
            // The end frame is exclusive: 1 to 5 gives the four frames 1, 2, 3 and 4. Starting at
            // 1 rather than 0 keeps a tile counted from the animation's start distinct from one
            // counted in the texture set.
            for (const char* mode : MODES)
                animations += gstest::Animation(mode, 1, 5, mode, 8);
            animations += gstest::Animation("one_frame", 6, 7, "PLAYBACK_LOOP_PINGPONG", 8);
            // Start equals end, which makes an animation that exists by id but has no frames.
            animations += gstest::Animation("empty", 3, 3, "PLAYBACK_ONCE_FORWARD", 8);
            animations += gstest::Animation("flipped_h", 2, 3, "PLAYBACK_NONE", 8, 16, 8, "flip_horizontal: 1");
            animations += gstest::Animation("flipped_v", 2, 3, "PLAYBACK_NONE", 8, 16, 8, "flip_vertical: 1");
            animations += gstest::Animation("idle", 5, 6, "PLAYBACK_NONE", 8);
            WriteTextureSet("/anim.texturesetc", frames, animations);
            // Same frames and the same "idle" as the first set but a resource of its own, so two
            // sprites can look alike and still need different textures.
            WriteTextureSet("/other.texturesetc", frames, gstest::Animation("idle", 5, 6, "PLAYBACK_NONE", 8));
            WriteSprite("/s.spritec", "/anim.texturesetc", "idle");
            WriteSprite("/other.spritec", "/other.texturesetc", "idle");
            WriteObject("/sprite.goc", "/s.spritec");
            WriteObject("/other.goc", "/other.spritec");
            // The listener keeps what it hears.
            ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/listener.recorderc", ""));
            // The component id "ears" is the fragment Play puts in the sender's address, and so
            // the place "animation_done" is sent back to.
            Encode("/listener.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
                   "components { id: \"ears\" component: \"/listener.recorderc\" }\n");
            // Both sprites come from one prototype and so share one sprite resource; that is what
            // lets them be drawn together in one batch.
            WriteCollection("/a.collectionc", "a",
                            {{"/go", "/sprite.goc", 10, 20}, {"/go2", "/sprite.goc", 30, 20}, {"/listener", "/listener.goc", 0, 0}});
            // Repeats the id /listener on purpose: the path alone cannot tell this object from the
            // one in collection a.
            WriteCollection("/b.collectionc", "b", {{"/listener", "/listener.goc", 0, 0}});
        }

        void LoadA()
        {
            m_A = Collection("/a.collectionc");
            ASSERT_NE(nullptr, m_A);
            Draw(m_A); // joins the update
        }

        // The target is looked up in m_A whatever the arguments; "from" changes just the
        // collection of the sender, which is the address the sprite may keep as its listener.
        void Play(const char* animation, wyGameObject::Collection* from = nullptr, const char* target = "/go")
        {
            wyGameSystemWBX::PlayAnimation play = {wyHashString64(animation)};
            wyMessage::URL sender = Address(from ? from : m_A, "/listener", "ears");
            Send(m_A, target, "sprite", play, &sender);
        }

        // Picks the "animation_done" messages out of what the recorder heard and then empties the
        // whole record, other messages included. A call therefore counts from the previous call
        // on, which lets one test check several animations in turn.
        std::vector<gstest::Captured> Done()
        {
            std::vector<gstest::Captured> done;
        for (const gstest::Captured& c : gstest::recorder::Heard())
            if (c.m_Id == wyHashString64("animation_done"))
                done.push_back(c);
        gstest::recorder::Heard().clear();
        return done;
        }
    };
}

TEST_F(SpriteComponentTest, PlaybackModesStepThroughTheirFrames)
{
    // Steps of 1/8 s at 8 fps after a first half step: one frame per step,
    // sampled mid-frame. Tiles count from the animation's start.
    struct Case
    {
        const char* m_Animation;
        // The length of this list also sets how many steps are drawn for the case.
        std::vector<uint32> m_Tiles;
    };
    // Four frames forward and back make a ping-pong cycle of 2 * 4 - 2 = 6 steps, as neither end
    // is shown twice: 0 1 2 3 2 1. The looping case is then back at 0 on its seventh step and at 1
    // on its eighth. With a single frame the cycle must still stay on tile 0.
    const Case cases[] = {
        {"PLAYBACK_NONE", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"PLAYBACK_ONCE_FORWARD", {0, 1, 2, 3, 3, 3, 3, 3}},
        {"PLAYBACK_ONCE_BACKWARD", {3, 2, 1, 0, 0, 0, 0, 0}},
        {"PLAYBACK_LOOP_FORWARD", {0, 1, 2, 3, 0, 1, 2, 3}},
        {"PLAYBACK_LOOP_BACKWARD", {3, 2, 1, 0, 3, 2, 1, 0}},
        {"PLAYBACK_LOOP_PINGPONG", {0, 1, 2, 3, 2, 1, 0, 1}},
        // Clamped to the cycle's last frame before the reflection: rests on 1.
        {"PLAYBACK_ONCE_PINGPONG", {0, 1, 2, 3, 2, 1, 1, 1}},
        {"one_frame", {0, 0, 0, 0}},
    };
    LoadA();
    for (const Case& c : cases)
    {
        // The same sprite plays all the cases, so this also relies on a new play message starting
        // from the beginning, whatever the previous animation left behind.
        Play(c.m_Animation);
        SpriteComponent* s = Sprite(m_A, "/go");
        ASSERT_NE(nullptr, s);
        std::vector<uint32> tiles;
        for (size_t i = 0; i < c.m_Tiles.size(); ++i)
        {
            // The sample times in frames are 0.5, 1.5, 2.5 and so on. Sampling on the border
            // between two frames would let a small rounding error in the timer choose the tile.
            Draw(m_A, i == 0 ? 1.0f / 16.0f : 1.0f / 8.0f);
            tiles.push_back(s->m_CurrentTile);
        }
        EXPECT_EQ(c.m_Tiles, tiles) << c.m_Animation;
    }
}

TEST_F(SpriteComponentTest, AnimationDoneReportsTheLastFrameShownToTheListener)
{
    struct Case
    {
        const char* m_Animation;
        // Counted in the texture set, not from the animation's start: forward ends on the
        // animation's tile 3, and 1 + 3 = 4. Backward gives 1 + 0 = 1 and ping-pong 1 + 1 = 2.
        uint32 m_Tile;
    };
    const Case cases[] = {
        {"PLAYBACK_ONCE_FORWARD", 4},
        {"PLAYBACK_ONCE_BACKWARD", 1},
        {"PLAYBACK_ONCE_PINGPONG", 2},
    };
    LoadA();
    for (const Case& c : cases)
    {
        Play(c.m_Animation);
        // Twelve steps make 1.5 s, while the longest case, ping-pong with six frames at 8 fps,
        // takes 0.75 s. The spare steps would bring out a second message if the end were reported
        // again.
        for (int i = 0; i < 12; ++i)
            Draw(m_A, 1.0f / 8.0f);
        std::vector<gstest::Captured> done = Done();
        ASSERT_EQ(1u, done.size()) << c.m_Animation;
        EXPECT_EQ((uintptr)wyGameSystemWBX::AnimationDone::m_WBXDescriptor, done[0].m_Descriptor);
        // The tile takes bytes 0 to 3 and the 64-bit id bytes 8 to 15; the four bytes between them
        // are padding that aligns the id. The size is asserted before the copies below so that
        // they stay within the data.
        ASSERT_EQ(16u, done[0].m_Data.size()) << "the generated record";
        uint32 tile = 0;
        uint64 id = 0;
        // Copied out rather than read through a cast pointer, since a byte buffer need not be
        // aligned for these types.
        memcpy(&tile, done[0].m_Data.data(), 4);
        memcpy(&id, done[0].m_Data.data() + 8, 8);
        EXPECT_EQ(c.m_Tile, tile) << c.m_Animation;
        EXPECT_EQ(wyHashString64(c.m_Animation), id);
        // From the sprite to the listener's component.
        EXPECT_EQ(wyHashString64("/go"), done[0].m_Sender.m_Path);
        EXPECT_EQ(wyHashString64("sprite"), done[0].m_Sender.m_Fragment);
        EXPECT_EQ(wyHashString64("ears"), done[0].m_Receiver.m_Fragment);
        EXPECT_FALSE(Sprite(m_A, "/go")->m_Playing);
    }
    // Loops never end.
    Play("PLAYBACK_LOOP_FORWARD");
    // Another 1.5 s, which is twelve frames or three full cycles of the four-frame loop.
    for (int i = 0; i < 12; ++i)
        Draw(m_A, 1.0f / 8.0f);
    EXPECT_TRUE(Done().empty());
}

TEST_F(SpriteComponentTest, DisabledSpriteNeitherStepsNorReportsNorDraws)
{
    LoadA();
    Play("PLAYBACK_ONCE_FORWARD");
    // Half a frame in, so the sprite is stopped in the middle of tile 0 with a known time on its
    // timer.
    Draw(m_A, 1.0f / 16.0f);
    SpriteComponent* s = Sprite(m_A, "/go");
    EXPECT_EQ(0u, s->m_CurrentTile);
    Post(m_A, "/go", "sprite", "disable");
    // Ten steps are 1.25 s, well past the 0.5 s the animation lasts. A timer that ran on while
    // disabled would show as a changed tile or a report.
    for (int i = 0; i < 10; ++i)
        Draw(m_A, 1.0f / 8.0f);
    EXPECT_EQ(0u, s->m_CurrentTile);
    EXPECT_TRUE(Done().empty());
    // Only /go2 drew.
    SpriteWorld* world = World(m_A);
    // The distance from the start of the buffer to the write pointer is the number of vertices the
    // last frame wrote; one sprite takes six, two triangles.
    EXPECT_EQ(6, world->m_VertexBufferWritePtr - world->m_VertexBufferData);

    Post(m_A, "/go", "sprite", "enable");
    // The timer stood at 0.5 frames, so one step brings it to 1.5 and tile 1. Had the disabled
    // time counted, the animation would already be over.
    Draw(m_A, 1.0f / 8.0f);
    EXPECT_EQ(1u, s->m_CurrentTile) << "goes on from where it stopped";
    // From 1.5 frames, four more steps reach 5.5, past the end at 4, and the report held back
    // while disabled arrives once.
    for (int i = 0; i < 4; ++i)
        Draw(m_A, 1.0f / 8.0f);
    EXPECT_EQ(1u, Done().size());
}

TEST_F(SpriteComponentTest, ListenerOfAnotherCollectionIsNotKept)
{
    LoadA();
    m_B = Collection("/b.collectionc");
    ASSERT_NE(nullptr, m_B);
    // /listener exists in both collections; the sender's is in b.
    Play("PLAYBACK_ONCE_FORWARD", m_B);
    SpriteComponent* s = Sprite(m_A, "/go");
    EXPECT_TRUE(s->m_Playing) << "the animation plays";
    // The play request itself is honoured; what is refused is the address to report to. Keeping
    // the bare id would be wrong here, because /listener in collection a would match it too.
    EXPECT_FALSE(s->m_HasListener);
    // Eight steps make 1 s against an animation of 0.5 s. Both collections are stepped so that a
    // report reaching the listener in either of them would show up in the recorder.
    for (int i = 0; i < 8; ++i)
    {
        Draw(m_A, 1.0f / 8.0f);
        Draw(m_B, 1.0f / 8.0f);
    }
    EXPECT_FALSE(s->m_Playing);
    EXPECT_TRUE(Done().empty());
}

TEST_F(SpriteComponentTest, ListenerDeletedBeforeTheEndGetsNothing)
{
    LoadA();
    Play("PLAYBACK_ONCE_FORWARD");
    Draw(m_A, 1.0f / 8.0f);
    // One frame of four has been played at this point, so the listener goes while the sprite still
    // holds its id.
    wyGameObject::Delete(m_A, Find(m_A, "/listener"));
    Draw(m_A, 1.0f / 8.0f); // the deletion happens in this frame's post-update
    // Makes sure the object is really gone before the animation ends; otherwise the silence
    // checked below would prove nothing.
    ASSERT_EQ(nullptr, Find(m_A, "/listener"));
    for (int i = 0; i < 6; ++i)
        Draw(m_A, 1.0f / 8.0f);
    SpriteComponent* s = Sprite(m_A, "/go");
    EXPECT_FALSE(s->m_Playing);
    // The sprite keeps an id and not a pointer, so at the end it can find that nothing answers to
    // it, drop the listener and finish the animation as usual.
    EXPECT_FALSE(s->m_HasListener) << "forgotten silently";
    EXPECT_TRUE(Done().empty());
    EXPECT_TRUE(Lines("ERROR:").empty());
}

TEST_F(SpriteComponentTest, MissingAnimationIsLoggedAndShowsNothing)
{
    LoadA();
    Play("nope");
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: Unable to play animation 'nope' since it could not be found.").size());
    // A hash that was not made from a string has no name to look up, so the log falls back to the
    // number in decimal: 0x1234 is 4660.
    wyGameSystemWBX::PlayAnimation unnamed = {0x1234};
    Send(m_A, "/go", "sprite", unnamed);
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: Unable to play animation '4660' since it could not be found.").size());
    SpriteComponent* s = Sprite(m_A, "/go");
    // Zero stands for no animation. The failed request does not leave the former "idle" in place,
    // which is why /go vanishes from the vertex count below.
    EXPECT_EQ(0u, s->m_CurrentAnimation);
    Draw(m_A);
    SpriteWorld* world = World(m_A);
    EXPECT_EQ(6, world->m_VertexBufferWritePtr - world->m_VertexBufferData) << "only /go2";
    // An animation without frames plays nothing and draws nothing.
    Play("empty");
    // Unlike a missing animation, an empty one is found and becomes the current one without a log
    // line; it just never starts playing.
    EXPECT_EQ(wyHashString64("empty"), s->m_CurrentAnimation);
    EXPECT_FALSE(s->m_Playing);
    Draw(m_A);
    EXPECT_EQ(6, world->m_VertexBufferWritePtr - world->m_VertexBufferData);
}

TEST_F(SpriteComponentTest, SixVerticesTakeTheirCornersFromTheFlipTable)
{
    // The quad's corners in vertex order and the corner each flip takes.
    const float corners[6][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
    // A row gives, for the six vertices, which of the frame's four corners to take its texture
    // coordinates from. The row number has 1 for a horizontal flip and 2 for a vertical one, added
    // for both. With row 1, vertex 1 takes corner 2, that is m_UV[4] and m_UV[5].
    const uint32 order[4][6] = {{0, 1, 2, 2, 3, 0}, {3, 2, 1, 1, 0, 3}, {1, 0, 3, 3, 2, 1}, {2, 3, 0, 0, 1, 2}};
    struct Case
    {
        const char* m_Animation;
        uint32 m_FlipH, m_FlipV; // by message
        uint32 m_Index;
    };
    // A flip by message and a flip by the animation cancel out instead of adding up: "flipped_h"
    // with a horizontal flip is back at row 0, while "flipped_v" with a horizontal flip has both
    // and uses row 3.
    const Case cases[] = {
        {"idle", 0, 0, 0},      {"idle", 1, 0, 1},      {"idle", 0, 1, 2},      {"idle", 1, 1, 3},
        {"flipped_h", 0, 0, 1}, {"flipped_h", 1, 0, 0}, {"flipped_v", 0, 1, 0}, {"flipped_v", 1, 0, 3},
    };
    LoadA();
    // With /go2 out of the way the first six vertices in the buffer are those of /go.
    Post(m_A, "/go2", "sprite", "disable");
    SpriteWorld* world = World(m_A);
    for (const Case& c : cases)
    {
        Play(c.m_Animation);
        // Both flips are sent for each case, zero included, so that a flip set by an earlier case
        // cannot carry over.
        wyGameSystemWBX::SetFlipHorizontal h = {c.m_FlipH};
        wyGameSystemWBX::SetFlipVertical v = {c.m_FlipV};
        Send(m_A, "/go", "sprite", h);
        Send(m_A, "/go", "sprite", v);
        Draw(m_A);
        ASSERT_EQ(6, world->m_VertexBufferWritePtr - world->m_VertexBufferData) << c.m_Animation;
        // "idle" shows frame 5 and the two flipped animations frame 2; the first letter is enough
        // to tell them apart.
        const uint32 frame = c.m_Animation[0] == 'i' ? 5 : 2;
        const gstest::TexFrame uv = gstest::NumberedFrame(frame);
        for (uint32 i = 0; i < 6; ++i)
        {
            // The flip must leave positions alone and swap just the texture coordinates. Vertex 0
            // is at 10 - 8 = 2 and 20 - 4 = 16 in all the cases.
            const SpriteVertex& vx = world->m_VertexBufferData[i];
            // At (10, 20), 16 x 8 texels.
            EXPECT_FLOAT_EQ(10.0f + 16.0f * corners[i][0], vx.x) << i;
            EXPECT_FLOAT_EQ(20.0f + 8.0f * corners[i][1], vx.y) << i;
            EXPECT_FLOAT_EQ(uv.m_UV[2 * order[c.m_Index][i]], vx.u) << c.m_Animation << " flip " << c.m_Index << " vertex " << i;
            EXPECT_FLOAT_EQ(uv.m_UV[2 * order[c.m_Index][i] + 1], vx.v) << c.m_Animation << " vertex " << i;
        }
    }
}

// The corners follow the game object's turn and the sprite's own place and
// turn within it: a point of the quad goes through the sprite's transform,
// then the game object's.
TEST_F(SpriteComponentTest, CornersFollowTheSpritesPlaceAndTurnWithinItsGameObject)
{
    struct Case
    {
        const char* m_Name;
        float m_OffsetX, m_OffsetY, m_LocalTurn; // the sprite within the game object; turns in degrees about z
        float m_ObjectTurn;
    };
    // The second case by hand for vertex 0: the point (-8, -4) turned by 90 degrees is (4, -8),
    // the offset (4, -3) makes it (8, -11), and the unturned game object at (10, 20) puts it at
    // (18, 9). The third case turns both parts, so applying the transforms in the wrong order
    // would show.
    const Case cases[] = {
        {"at the origin, the game object turned", 0.0f, 0.0f, 0.0f, 90.0f},
        {"offset and turned, the game object not", 4.0f, -3.0f, 90.0f, 0.0f},
        {"offset and turned, the game object turned back", 4.0f, -3.0f, 30.0f, 180.0f},
    };
    const float corners[6][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
    const float pi = 3.14159265f;
    int n = 0;
    for (const Case& c : cases)
    {
        const float local = c.m_LocalTurn * pi / 180.0f, object = c.m_ObjectTurn * pi / 180.0f;
        char text[256];
        // A turn by an angle about z is the quaternion with z = sin(angle / 2) and w = cos(angle /
        // 2). Nine significant digits are enough to bring a float back unchanged from text.
        snprintf(text, sizeof(text),
                 "components { id: \"sprite\" component: \"/s.spritec\" position { x: %g y: %g z: 0 } "
                 "rotation { x: 0 y: 0 z: %.9g w: %.9g } }\n",
                 c.m_OffsetX, c.m_OffsetY, sinf(local / 2.0f), cosf(local / 2.0f));
        const std::string object_path = "/placed" + std::to_string(n) + ".goc";
        const std::string collection_path = "/placed" + std::to_string(n) + ".collectionc";
        // The counter moves on in this last use, so the three names of a case share one number and
        // the next case loads files of its own.
        const std::string name = "placed" + std::to_string(n++);
        Encode(object_path, "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc", text);
        WriteCollection(collection_path, name.c_str(), {{"/go", object_path.c_str(), 10, 20}});
        wyGameObject::Collection* collection = Collection(collection_path.c_str());
        ASSERT_NE(nullptr, collection) << c.m_Name;
        // The collection file places the object but does not turn it, so the turn is set here,
        // before the first frame is drawn.
        wyGameObject::SetRotation(Find(collection, "/go"), Quat::rotationZ(object));
        Draw(collection);
        SpriteWorld* world = World(collection);
        ASSERT_EQ(6, world->m_VertexBufferWritePtr - world->m_VertexBufferData) << c.m_Name;
        for (uint32 i = 0; i < 6; ++i)
        {
            // 16 x 8 texels, turned and placed in the game object, then turned and placed with it.
            const float qx = 16.0f * corners[i][0], qy = 8.0f * corners[i][1];
            const float lx = c.m_OffsetX + cosf(local) * qx - sinf(local) * qy;
            const float ly = c.m_OffsetY + sinf(local) * qx + cosf(local) * qy;
            const float wx = 10.0f + cosf(object) * lx - sinf(object) * ly;
            const float wy = 20.0f + sinf(object) * lx + cosf(object) * ly;
            const SpriteVertex& v = world->m_VertexBufferData[i];
            // A tolerance is needed because the sines and cosines of a rounded pi are not exact,
            // and the engine reaches the same point by way of matrices.
            EXPECT_NEAR(wx, v.x, 1e-4f) << c.m_Name << " vertex " << i;
            EXPECT_NEAR(wy, v.y, 1e-4f) << c.m_Name << " vertex " << i;
            EXPECT_NEAR(0.0f, v.z, 1e-4f) << c.m_Name << " vertex " << i;
        }
    }
}

TEST_F(SpriteComponentTest, EqualKeysShareARenderObjectUntilAConstantSplitsThem)
{
    LoadA();
    SpriteWorld* world = World(m_A);
    Draw(m_A);
    ASSERT_EQ(1u, world->m_RenderObjects.Size());
    const wyRender::RenderObject& ro = world->m_RenderObjects[0];
    // Two sprites of six vertices in one draw.
    EXPECT_EQ(12u, ro.m_VertexCount);
    EXPECT_EQ(0u, ro.m_VertexStart);
    EXPECT_EQ(wyGraphics::PRIMITIVE_TRIANGLES, ro.m_PrimitiveType);
    EXPECT_EQ(Sprite(m_A, "/go")->m_Resource->m_TextureSet->m_Texture, ro.m_Textures[0]);
    EXPECT_EQ(Sprite(m_A, "/go")->m_Resource->m_Material, ro.m_Material);

    wyGameSystemWBX::SetConstant tint = {};
    tint.m_NameHash = wyHashString64("tint");
    tint.m_Value = {0.5f, 0.25f, 1.0f, 1.0f};
    Send(m_A, "/go", "sprite", tint);
    // The key already differs when the message has been handled, before anything is drawn.
    EXPECT_NE(Sprite(m_A, "/go")->m_MixedHash, Sprite(m_A, "/go2")->m_MixedHash);
    Draw(m_A);
    ASSERT_EQ(2u, world->m_RenderObjects.Size());
    // The test does not depend on which of the two batches comes first; it counts how many carry
    // the constant.
    uint32 with_tint = 0;
    for (uint32 i = 0; i < 2; ++i)
    {
        const wyRender::RenderObject& r = world->m_RenderObjects[i];
        EXPECT_EQ(6u, r.m_VertexCount);
        if (r.m_Constants[0].m_NameHash == tint.m_NameHash)
        {
            ++with_tint;
            EXPECT_EQ(0.25f, r.m_Constants[0].m_Value.getY());
        }
    }
    EXPECT_EQ(1u, with_tint);

    // Reset: one object again.
    wyGameSystemWBX::ResetConstant reset = {tint.m_NameHash};
    Send(m_A, "/go", "sprite", reset);
    // The key follows from what the sprite holds now and not from its history, so removing the
    // override makes it equal to that of the untouched /go2.
    EXPECT_EQ(Sprite(m_A, "/go")->m_MixedHash, Sprite(m_A, "/go2")->m_MixedHash);
    Draw(m_A);
    EXPECT_EQ(1u, world->m_RenderObjects.Size());
}

TEST_F(SpriteComponentTest, EqualKeysOfDifferentTextureSetsStillSplit)
{
    WriteCollection("/mixed.collectionc", "mixed", {{"/go", "/sprite.goc", 0, 0}, {"/other", "/other.goc", 0, 0}});
    wyGameObject::Collection* c = Collection("/mixed.collectionc");
    ASSERT_NE(nullptr, c);
    Draw(c);
    SpriteComponent* a = Sprite(c, "/go");
    SpriteComponent* b = Sprite(c, "/other");
    // Shows that the two keys are different on their own, so the equality tried next comes from
    // the assignment alone.
    ASSERT_NE(a->m_MixedHash, b->m_MixedHash);
    // A key collision, as two hashes could make.
    b->m_MixedHash = a->m_MixedHash;
    Draw(c);
    SpriteWorld* world = World(c);
    ASSERT_EQ(2u, world->m_RenderObjects.Size());
    EXPECT_NE(world->m_RenderObjects[0].m_Textures[0], (wyGraphics::Texture*)0);
    const wyRender::RenderObject* ra = &world->m_RenderObjects[0];
    const wyRender::RenderObject* rb = &world->m_RenderObjects[1];
    // Were the batch decided by the key alone, there would be one object of twelve vertices and
    // one of the sprites would be drawn with the other's texture.
    EXPECT_EQ(6u, ra->m_VertexCount);
    EXPECT_EQ(6u, rb->m_VertexCount);
    // The second batch starts right after the six vertices of the first, as both lie in the same
    // buffer.
    EXPECT_EQ(6u, rb->m_VertexStart);
}

TEST_F(SpriteComponentTest, BlendModesSetTheirFactors)
{
    struct Case
    {
        int m_Mode;
        wyGraphics::BlendFactor m_Source, m_Destination;
        bool m_Logged;
    };
    const Case cases[] = {
        {0, wyGraphics::BLEND_FACTOR_ONE, wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, false},
        {1, wyGraphics::BLEND_FACTOR_ONE, wyGraphics::BLEND_FACTOR_ONE, false},
        {2, wyGraphics::BLEND_FACTOR_ONE, wyGraphics::BLEND_FACTOR_ONE, false},
        {3, wyGraphics::BLEND_FACTOR_DST_COLOR, wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, false},
        // Unknown: logged, drawn as alpha.
        {7, wyGraphics::BLEND_FACTOR_ONE, wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, true},
    };
    LoadA();
    SpriteWorld* world = World(m_A);
    // Both sprites hold this same resource, so a change to its description reaches both and they
    // stay in one batch.
    SpriteResource* resource = Sprite(m_A, "/go")->m_Resource;
    for (const Case& c : cases)
    {
        // As a file from a newer tool would hold it.
        const uint32 mode = (uint32)c.m_Mode;
        // Copied as bytes because 7 has no named value in the enumeration that could be assigned.
        memcpy(&resource->m_SpriteDesc->m_BlendMode, &mode, sizeof(mode));
        // Emptied for each case so that the count below covers this one frame.
        m_Log.Clear();
        Draw(m_A);
        ASSERT_EQ(1u, world->m_RenderObjects.Size());
        const wyRender::RenderObject& ro = world->m_RenderObjects[0];
        EXPECT_TRUE(ro.m_SetBlendFactors);
        EXPECT_EQ(c.m_Source, ro.m_SourceBlendFactor) << c.m_Mode;
        EXPECT_EQ(c.m_Destination, ro.m_DestinationBlendFactor) << c.m_Mode;
        // Two sprites are drawn with the unknown mode but one line is logged: the blend mode is
        // looked up for the batch, not for each sprite.
        EXPECT_EQ(c.m_Logged ? 1u : 0u, Lines("ERROR:GAMESYS: Unknown blend mode: 7").size()) << c.m_Mode;
    }
}

TEST_F(SpriteComponentTest, WithoutSubpixelsTranslationIsCutTowardZero)
{
    m_SpriteContext.m_Subpixels = 0;
    WriteCollection("/neg.collectionc", "neg", {{"/go", "/sprite.goc", -2.7f, 3.6f}});
    wyGameObject::Collection* c = Collection("/neg.collectionc");
    ASSERT_NE(nullptr, c);
    Draw(c);
    Draw(c);
    SpriteComponent* s = Sprite(c, "/go");
    // Cutting toward zero gives -2 where rounding down would give -3. The positive 3.6 becomes 3
    // either way, so it is the negative value that tells the two apart.
    EXPECT_EQ(-2.0f, s->m_World.getTranslation().getX());
    EXPECT_EQ(3.0f, s->m_World.getTranslation().getY());
    SpriteWorld* world = World(c);
    // The left edge is half the width of 16 to the left of the cut position, so the quad starts at
    // -10.
    EXPECT_FLOAT_EQ(-2.0f - 8.0f, world->m_VertexBufferData[0].x);

    // The setting is read again for each frame, and the cut touches just the sprite's world
    // transform. The object's own position keeps its fraction, which is why -2.7 comes back.
    m_SpriteContext.m_Subpixels = 1;
    Draw(c);
    EXPECT_FLOAT_EQ(-2.7f, s->m_World.getTranslation().getX());
}

TEST_F(SpriteComponentTest, ScaleAndSizeProperties)
{
    LoadA();
    wyGameObject::Instance* go = Find(m_A, "/go");
    const uint64 sprite = wyHashString64("sprite");
    wyGameObject::PropertyDesc desc;
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
              wyGameObject::SetProperty(go, sprite, wyHashString64("scale"), wyGameObject::PropertyVar(Vector3(2, 3, 4))));
    // Writing one component leaves the others: (2, 3, 4) becomes (2, 0.5, 4).
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
              wyGameObject::SetProperty(go, sprite, wyHashString64("scale.y"), wyGameObject::PropertyVar(0.5f)));
    EXPECT_EQ(wyGameObject::PROPERTY_RESULT_TYPE_MISMATCH,
              wyGameObject::SetProperty(go, sprite, wyHashString64("scale"), wyGameObject::PropertyVar(1.0f)));
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK, wyGameObject::GetProperty(go, sprite, wyHashString64("scale"), desc));
    EXPECT_EQ(2.0f, desc.m_Variant.m_V4[0]);
    EXPECT_EQ(0.5f, desc.m_Variant.m_V4[1]);

    // size: the frame's, without the scale; read-only.
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK, wyGameObject::GetProperty(go, sprite, wyHashString64("size"), desc));
    // The scale is (2, 0.5, 4) by now, so 16 by 8 shows that it is not part of the size.
    EXPECT_EQ(16.0f, desc.m_Variant.m_V4[0]);
    EXPECT_EQ(8.0f, desc.m_Variant.m_V4[1]);
    EXPECT_EQ(1.0f, desc.m_Variant.m_V4[2]);
    EXPECT_TRUE(desc.m_ReadOnly);
    EXPECT_EQ(wyGameObject::PROPERTY_RESULT_UNSUPPORTED_OPERATION,
              wyGameObject::SetProperty(go, sprite, wyHashString64("size"), wyGameObject::PropertyVar(Vector3(1, 1, 1))));
    EXPECT_EQ(wyGameObject::PROPERTY_RESULT_UNSUPPORTED_OPERATION,
              wyGameObject::SetProperty(go, sprite, wyHashString64("size.x"), wyGameObject::PropertyVar(1.0f)));
    // The type is checked before the read-only rule: a number given for a vector is reported as a
    // mismatch, even though a vector would be refused as well.
    EXPECT_EQ(wyGameObject::PROPERTY_RESULT_TYPE_MISMATCH,
              wyGameObject::SetProperty(go, sprite, wyHashString64("size"), wyGameObject::PropertyVar(1.0f)));
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK, wyGameObject::GetProperty(go, sprite, wyHashString64("size.x"), desc));
    EXPECT_EQ(16.0f, desc.m_Variant.m_Number);

    // "set_scale" writes the same scale; the drawn quad follows.
    wyGameSystemWBX::SetScale scale = {};
    scale.m_Scale = {2.0f, 1.0f, 1.0f, 0.0f};
    Send(m_A, "/go", "sprite", scale);
    Draw(m_A);
    // The first column of the world transform carries the width times the scale: 16 * 2 = 32.
    EXPECT_FLOAT_EQ(32.0f, Sprite(m_A, "/go")->m_World.getCol0().getX());

    // A name that is not a property of the sprite is looked for among the material's constants;
    // this one is in neither.
    EXPECT_EQ(wyGameObject::PROPERTY_RESULT_NOT_FOUND,
              wyGameObject::GetProperty(go, sprite, wyHashString64("no_such_constant"), desc));
}

TEST_F(SpriteComponentTest, ConstantsThroughPropertiesAndMessages)
{
    LoadA();
    wyGameObject::Instance* go = Find(m_A, "/go");
    const uint64 sprite = wyHashString64("sprite");
    SpriteComponent* s = Sprite(m_A, "/go");
    // Remembered to show that setting an override changes the batching key.
    const uint32 key = s->m_MixedHash;
    wyGameObject::PropertyDesc desc;
    // Without an override the material's value.
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK, wyGameObject::GetProperty(go, sprite, wyHashString64("tint"), desc));
    EXPECT_EQ(1.0f, desc.m_Variant.m_V4[0]);
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
              wyGameObject::SetProperty(go, sprite, wyHashString64("tint.x"), wyGameObject::PropertyVar(0.25f)));
    EXPECT_NE(key, s->m_MixedHash) << "the key follows the constant";
    ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK, wyGameObject::GetProperty(go, sprite, wyHashString64("tint"), desc));
    // Setting one component starts the override from the material's value, so x is 0.25 while y is
    // still 1.
    EXPECT_EQ(0.25f, desc.m_Variant.m_V4[0]);
    EXPECT_EQ(1.0f, desc.m_Variant.m_V4[1]);

    // Written in place, as property animation does: the key is folded anew at render.
    const uint32 before = s->m_MixedHash;
    ASSERT_NE(nullptr, desc.m_ValuePtr);
    // Writes the y component straight into the stored override. No setter runs, so the sprite
    // cannot notice until the next frame is rendered.
    desc.m_ValuePtr[1] = 0.5f;
    Draw(m_A);
    EXPECT_NE(before, s->m_MixedHash);

    // Four overrides at most; a fifth warns and changes nothing.
    const char* names[] = {"c1", "c2", "c3", "c4"};
    // "tint" already holds one of the four slots, so c1, c2 and c3 fill the rest and c4 is the
    // fifth that gets refused.
    for (const char* name : names)
    {
        wyGameSystemWBX::SetConstant c = {};
        c.m_NameHash = wyHashString64(name);
        c.m_Value = {1, 2, 3, 4};
        Send(m_A, "/go", "sprite", c);
    }
    EXPECT_EQ(4u, s->m_RenderConstants.m_ConstantCount);
    EXPECT_EQ(1u, Lines("WARNING:GAMESYS: Out of sprite constants (4)").size());
    // Reset of a constant never set does nothing; of a set one frees a slot.
    wyGameSystemWBX::ResetConstant reset = {wyHashString64("c4")};
    // c4 was turned away above and holds no slot, so there is nothing to remove and the count
    // stays at 4.
    Send(m_A, "/go", "sprite", reset);
    EXPECT_EQ(4u, s->m_RenderConstants.m_ConstantCount);
    reset.m_NameHash = wyHashString64("c1");
    Send(m_A, "/go", "sprite", reset);
    EXPECT_EQ(3u, s->m_RenderConstants.m_ConstantCount);

    // A name the material lacks.
    wyGameSystemWBX::SetConstant missing = {};
    missing.m_NameHash = wyHashString64("no_such_constant");
    Send(m_A, "/go", "sprite", missing);
    // The line names the sprite by its full address, collection, object and component, along with
    // the constant.
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: 'a:/go#sprite' has no constant named 'no_such_constant'").size());
}

namespace
{
    struct SmallSpriteWorldTest : public SpriteComponentTest
    {
        // Set in the constructor because the test framework runs it before SetUp, so the limit is
        // in place before the fixture is set up.
        SmallSpriteWorldTest() { m_MaxSprites = 2; }
    };
}

TEST_F(SmallSpriteWorldTest, FullWorldRefusesTheNextSprite)
{
    WriteCollection("/three.collectionc", "three",
                    {{"/a", "/sprite.goc", 0, 0}, {"/b", "/sprite.goc", 0, 0}, {"/c", "/sprite.goc", 0, 0}});
    void* c = nullptr;
    // The third sprite's failure makes the load of the whole collection fail. The plain Get is
    // used because an error is the expected result here.
    EXPECT_NE(wyResource::RESULT_OK, Get("/three.collectionc", &c));
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: Sprite could not be created since the sprite buffer is full (2).").size());
}

TEST_F(SpriteComponentTest, ReloadedTextureSetIsDrawnWithoutTouchingTheSprite)
{
    LoadA();
    Post(m_A, "/go2", "sprite", "disable");
    Play("PLAYBACK_LOOP_FORWARD");
    Draw(m_A, 1.0f / 16.0f);
    // 0.5 + 3 = 3.5 frames, so the sprite stands on tile 3, a tile the reloaded animation will not
    // have.
    Draw(m_A, 3.0f / 8.0f);
    SpriteComponent* s = Sprite(m_A, "/go");
    ASSERT_EQ(3u, s->m_CurrentTile);
    // Now two frames; the same animation ids over fewer frames.
    std::vector<gstest::TexFrame> frames = {gstest::NumberedFrame(100), gstest::NumberedFrame(101)};
    // "idle" must stay in the new set, as it is still the sprite's default animation.
    WriteTextureSet("/anim.texturesetc", frames,
                    gstest::Animation("PLAYBACK_LOOP_FORWARD", 0, 2, "PLAYBACK_NONE", 8) +
                        gstest::Animation("idle", 0, 1, "PLAYBACK_NONE", 8));
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/anim.texturesetc", 0));
    Draw(m_A);
    SpriteWorld* world = World(m_A);
    ASSERT_EQ(6, world->m_VertexBufferWritePtr - world->m_VertexBufferData);
    // The sprite still has tile 3 from before the reload; with two frames left, drawing has to
    // hold it to the last, tile 1. That is frame 101, and a numbered frame carries its number as
    // the first u.
    EXPECT_FLOAT_EQ(101.0f, world->m_VertexBufferData[0].u) << "the last frame of the shortened animation";
}

TEST_F(SpriteComponentTest, ReloadedSpriteRestartsAPlayingAnimation)
{
    LoadA();
    Play("PLAYBACK_LOOP_FORWARD");
    Draw(m_A, 1.0f / 16.0f);
    // 0.5 + 2 = 2.5 frames, so both the tile and the timer are away from zero and a restart can be
    // seen.
    Draw(m_A, 2.0f / 8.0f);
    SpriteComponent* s = Sprite(m_A, "/go");
    ASSERT_EQ(2u, s->m_CurrentTile);
    WriteSprite("/s.spritec", "/anim.texturesetc", "idle", "BLEND_MODE_ADD");
    // No frame is drawn between this and the checks, so the restart has to happen within the
    // reload itself.
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/s.spritec", 0));
    EXPECT_EQ(wyHashString64("PLAYBACK_LOOP_FORWARD"), s->m_CurrentAnimation) << "the playing animation, not the default";
    EXPECT_EQ(0u, s->m_CurrentTile);
    EXPECT_EQ(0.0f, s->m_AnimTimer);
    // The sprite sees the new description through the resource it already holds.
    EXPECT_EQ(wyGameSystemWBX::SpriteDesc::BLEND_MODE_ADD, s->m_Resource->m_SpriteDesc->m_BlendMode);
}
