// The "sprite" module: the payload each function posts (read back from a
// capture socket), names as strings or hashes, argument errors, and calls
// that reach a sprite at the next dispatch, in order.
#include "sprite_fixture.h"

#include "gamesys/sprite.wbx.h"

using namespace wyGameSystem;

namespace
{
    // Checks the sprite functions at both ends: the bytes they post to a capture socket, and the
    // state of a real sprite once the messages have reached it. RunInit turns Lua text into a
    // script, an object and a collection and loads them; init runs during that load, so sockets
    // and other resources must be ready beforehand. ExpectPayload compares a captured message with
    // a record built by the test, byte for byte, which is why records are zeroed before their
    // fields are set.
    struct ScriptSpriteTest : public gstest::SpriteTest
    {
        // A collection "calls" whose one game object /caller runs init.
        wyGameObject::Collection* RunInit(std::string init, const char* extra_instances = "")
        {
            // The script sits inside a quoted string of protobuf text, which may not hold a raw
            // line break, so each one becomes a backslash and an n. The search resumes two
            // characters on, past what was just written: a break at index 5 fills 5 and 6, and the
            // search goes on at 7. Double quotes are not escaped, so init must use single ones.
            for (size_t i = init.find('\n'); i != std::string::npos; i = init.find('\n', i + 2))
                init.replace(i, 1, "\\n");
            Encode("/caller.scriptc", "gameobject/lua_module.proto", "wyLuaWBX.LuaModule",
                   "source { script: \"function init(self)\\n" + init + "\\nend\\n\" filename: \"/caller.script\" }\n");
            Encode("/caller.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
                   "components { id: \"script\" component: \"/caller.scriptc\" }\n");
            // extra_instances is pasted in as protobuf text, so it must consist of complete
            // instances blocks.
            Encode("/calls.collectionc", "gameobject/gameobject.proto", "wyGameObjectWBX.CollectionDesc",
                   std::string("name: \"calls\" instances { id: \"/caller\" prototype: \"/caller.goc\" }\n") +
                       extra_instances);
            return Collection("/calls.collectionc");
        }

        template <typename T>
        void ExpectPayload(const gstest::Captured& c, const T& expected, const char* what)
        {
            EXPECT_EQ(T::m_WBXDescriptor->m_NameHash, c.m_Id) << what;
            EXPECT_EQ((uintptr)T::m_WBXDescriptor, c.m_Descriptor) << what;
            // A wrong size leaves only this helper, before memcmp could read past the data; the
            // calling test goes on with its next check.
            ASSERT_EQ(sizeof(T), c.m_Data.size()) << what;
            EXPECT_EQ(0, memcmp(&expected, c.m_Data.data(), sizeof(T))) << what;
            // The sender must be the component that ran init, under the ids RunInit gave it.
            EXPECT_EQ(wyHashString64("/caller"), c.m_Sender.m_Path) << what;
            EXPECT_EQ(wyHashString64("script"), c.m_Sender.m_Fragment) << what;
        }
    };
}

TEST_F(ScriptSpriteTest, EachFunctionPostsItsPayload)
{
    Capture("@sprite_probe");
    wyGameObject::Collection* c = RunInit(
        "local u = '@sprite_probe:'\n"
        "sprite.set_hflip(u, true)\n"
        "sprite.set_hflip(u, nil)\n"
        "sprite.set_vflip(u, 0)\n"
        "sprite.set_vflip(u, false)\n"
        "sprite.set_constant(u, 'tint', vmath.vector4(1, 2, 3, 4))\n"
        "sprite.set_constant(u, hash('tint'), vmath.vector4(1, 2, 3, 4))\n"
        "sprite.reset_constant(u, 'tint')\n"
        "sprite.reset_constant(u, hash('tint'))\n"
        "sprite.set_scale(u, vmath.vector3(5, 6, 7))");
    ASSERT_NE(nullptr, c);
    std::vector<gstest::Captured> got = Captures("@sprite_probe");
    // Nine calls, nine messages: got[i] belongs to the i-th call of the script, counted from 0.
    ASSERT_EQ(9u, got.size());

    wyGameSystemWBX::SetFlipHorizontal h_on, h_off;
    memset(&h_on, 0, sizeof(h_on));
    memset(&h_off, 0, sizeof(h_off));
    h_on.m_Flip = 1;
    ExpectPayload(got[0], h_on, "set_hflip true");
    ExpectPayload(got[1], h_off, "set_hflip nil");
    wyGameSystemWBX::SetFlipVertical v_on, v_off;
    memset(&v_on, 0, sizeof(v_on));
    memset(&v_off, 0, sizeof(v_off));
    v_on.m_Flip = 1; // any value but nil and false, 0 included
    ExpectPayload(got[2], v_on, "set_vflip 0");
    ExpectPayload(got[3], v_off, "set_vflip false");

    // One record serves both calls, since a name given as a string must arrive as the same hash as
    // one passed through hash().
    wyGameSystemWBX::SetConstant constant;
    memset(&constant, 0, sizeof(constant));
    constant.m_NameHash = wyHashString64("tint");
    constant.m_Value = {1, 2, 3, 4};
    ExpectPayload(got[4], constant, "set_constant by string");
    ExpectPayload(got[5], constant, "set_constant by hash");
    EXPECT_EQ(got[4].m_Data, got[5].m_Data);

    wyGameSystemWBX::ResetConstant reset = {wyHashString64("tint")};
    ExpectPayload(got[6], reset, "reset_constant by string");
    ExpectPayload(got[7], reset, "reset_constant by hash");

    wyGameSystemWBX::SetScale scale;
    memset(&scale, 0, sizeof(scale));
    // The Lua vector has three values but the field takes four; the comparison covers the fourth
    // as well, so it is expected to be 0.
    scale.m_Scale = {5, 6, 7, 0};
    ExpectPayload(got[8], scale, "set_scale");
}

TEST_F(ScriptSpriteTest, ArgumentErrorsAreLuaErrors)
{
    Capture("@sprite_probe");
    // Each call runs under pcall, so one init can try all five. An error that escaped would end
    // init and leave the later calls untried.
    wyGameObject::Collection* c = RunInit(
        "print(pcall(sprite.set_constant, '@sprite_probe:', 5, vmath.vector4()))\n"
        "print(pcall(sprite.set_constant, '@sprite_probe:', 'tint', vmath.vector3()))\n"
        "print(pcall(sprite.set_scale, '@sprite_probe:', 1))\n"
        "print(pcall(sprite.reset_constant, '@sprite_probe:'))\n"
        "print(pcall(sprite.set_hflip, '@no_such_socket:', true))");
    ASSERT_NE(nullptr, c);
    EXPECT_TRUE(Captures("@sprite_probe").empty()) << "nothing is posted after an error";
    std::vector<std::string> lines = Lines("DEBUG:SCRIPT: false");
    // The lines come in call order, so lines[0] to lines[3] belong to the first four calls. The
    // fifth, to a socket that does not exist, is only counted.
    ASSERT_EQ(5u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("hash or string")) << lines[0];
    EXPECT_NE(std::string::npos, lines[1].find("vector4")) << lines[1];
    EXPECT_NE(std::string::npos, lines[2].find("vector3")) << lines[2];
    EXPECT_NE(std::string::npos, lines[3].find("hash or string")) << lines[3];

    // Outside a game object script.
    m_Log.Clear();
    // Run directly, the chunk has no game object to act as sender, so the call fails although the
    // socket exists. The log was cleared just before, which makes this error the line at index 0.
    EXPECT_NE(0, m_Script->Run("sprite.set_hflip('@sprite_probe:', true)"));
    EXPECT_EQ(1u, Lines("ERROR:SCRIPT: ").size());
    EXPECT_NE(std::string::npos, m_Log.Lines()[0].find("no instance could be found in the current script environment"));
}

TEST_F(ScriptSpriteTest, CallsReachTheSpriteAtTheNextDispatchInOrder)
{
    // The texture set, sprite and object must be written before RunInit, because loading the
    // collection also loads /target.
    std::vector<gstest::TexFrame> frames = {gstest::NumberedFrame(0)};
    WriteTextureSet("/one.texturesetc", frames, gstest::Animation("idle", 0, 1));
    WriteSprite("/one.spritec", "/one.texturesetc", "idle");
    WriteObject("/target.goc", "/one.spritec");
    wyGameObject::Collection* c = RunInit("sprite.set_scale('/target#sprite', vmath.vector3(2, 2, 2))\n"
                                          "sprite.set_scale('/target#sprite', vmath.vector3(3, 4, 5))\n"
                                          "sprite.set_hflip('/target#sprite', true)\n"
                                          "sprite.set_constant('/target#sprite', 'tint', vmath.vector4(0.5))\n"
                                          "sprite.reset_constant('/target#sprite', 'tint')",
                                          "instances { id: \"/target\" prototype: \"/target.goc\" }\n");
    ASSERT_NE(nullptr, c);
    SpriteComponent* s = Sprite(c, "/target");
    ASSERT_NE(nullptr, s);
    // No step is made in this test: the messages posted by init have been handled by the time
    // RunInit returns. Scale (2, 2, 2) was applied first and (3, 4, 5) replaced it.
    EXPECT_EQ(3.0f, s->m_Scale.getX()) << "the later call wins";
    EXPECT_EQ(4.0f, s->m_Scale.getY());
    EXPECT_TRUE(s->m_FlipHorizontal);
    // The reset removes the entry and does not just zero its value. Handled in the opposite order,
    // the two calls would leave a count of 1.
    EXPECT_EQ(0u, s->m_RenderConstants.m_ConstantCount) << "set, then reset";
}
