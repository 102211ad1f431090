// The "spine" module: the payloads its message functions post (read back
// from a capture socket), the callback word of a completion function, bone
// lookup and IK targets with their error texts.
#include "spine_fixture.h"

using namespace wyGameSystem;
using namespace Vectormath::Aos;

namespace
{
    // Has a game object's script call the spine functions, then looks at what they leave behind:
    // captured messages, printed lines and the IK target in the rig instance. RunInit writes the
    // object and loads it, and init runs during that load, so a test that reads messages must call
    // Capture first. Plays decodes captured play messages and records in m_Functions, at the same
    // index, whether a callback came with each. The scripts wrap failing calls in pcall, which
    // turns a raised error into a printed "false" line and lets init go on.
    struct ScriptSpineTest : public gstest::SpineTest
    {
        // A collection "world" with /hero (a spine model and a script whose
        // init runs init_body), and any extra instances.
        wyGameObject::Collection* RunInit(const std::string& init_body,
                                          std::vector<std::pair<const char*, const char*>> extra = {})
        {
            WriteHero("/hero.goc", {"/spine/hero.spinemodelc"}, "function init(self)\n" + init_body + "\nend\n");
            // extra is the function's own copy, so the caller's list is untouched; when it is
            // empty the collection holds /hero alone.
            extra.insert(extra.begin(), {"/hero", "/hero.goc"});
            return Load(extra);
        }

        std::vector<wyGameSystemWBX::SpinePlayAnimation> Plays(const char* socket)
        {
            std::vector<wyGameSystemWBX::SpinePlayAnimation> plays;
            for (const gstest::Captured& c : Captures(socket))
            {
                EXPECT_EQ(wyGameSystemWBX::SpinePlayAnimation::m_WBXDescriptor->m_NameHash, c.m_Id);
                wyGameSystemWBX::SpinePlayAnimation p;
                // EXPECT rather than ASSERT, because gtest's fatal checks can only be used in
                // functions that return void.
                EXPECT_EQ(sizeof(p), c.m_Data.size());
                // Copied out rather than cast, as a byte buffer gives no promise of the alignment
                // the struct needs.
                memcpy(&p, c.m_Data.data(), sizeof(p));
                plays.push_back(p);
                // A word the capture took instead of a component: back.
                if (c.m_Sender.m_Function && wyScript::TakeCallbackWord(L(), c.m_Sender.m_Function))
                    lua_pop(L(), 1);
                // Pushed for messages without a callback as well, so that the index stays in step
                // with plays.
                m_Functions.push_back(c.m_Sender.m_Function != 0);
            }
            return plays;
        }

        // Grows with each Plays call and is never emptied, so its indexes match the returned
        // vector only for the first call in a test.
        std::vector<bool> m_Functions;
    };
}

TEST_F(ScriptSpineTest, PlayFunctionsPostTheirPayloads)
{
    Capture("@spine_probe");
    wyGameObject::Collection* c = RunInit("local u = '@spine_probe:'\n"
                                          "spine.play(u, 'walk', go.PLAYBACK_ONCE_FORWARD, 0.5)\n"
                                          "spine.play(u, hash('walk'), 4, 0, 42)\n"
                                          "spine.play(u, 'walk', 4, 0, function() end)\n"
                                          "spine.play_anim(u, 'wave', 2)\n"
                                          "spine.play_anim(u, 'wave', 2, {})\n"
                                          "spine.play_anim(u, 'wave', 2, {blend_duration = 0.25, offset = 0.5, "
                                          "playback_rate = 3})\n"
                                          "spine.play_anim(u, 'wave', 2, {offset = 0.75}, function() end)\n");
    ASSERT_NE(nullptr, c);
    const std::vector<wyGameSystemWBX::SpinePlayAnimation> plays = Plays("@spine_probe");
    // Fatal because the loop below runs to plays.size() and indexes expected, which has seven
    // rows.
    ASSERT_EQ(7u, plays.size());
    struct Expected
    {
        const char* m_Animation;
        uint32 m_Playback;
        float m_Blend, m_Offset, m_Rate;
        bool m_Function;
    };
    // One row per call, in call order. The 42 in the second call is no function, so its row says
    // false. An empty options table gives the same values as no table: blend 0, offset 0, rate 1.
    // The last call sets only the offset, so 0.75 stands beside the default blend and rate.
    const Expected expected[] = {
        {"walk", 1, 0.5f, 0.0f, 1.0f, false}, {"walk", 4, 0.0f, 0.0f, 1.0f, false},
        {"walk", 4, 0.0f, 0.0f, 1.0f, true},  {"wave", 2, 0.0f, 0.0f, 1.0f, false},
        {"wave", 2, 0.0f, 0.0f, 1.0f, false}, {"wave", 2, 0.25f, 0.5f, 3.0f, false},
        {"wave", 2, 0.0f, 0.75f, 1.0f, true},
    };
    for (size_t i = 0; i < plays.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(wyHashString64(expected[i].m_Animation), plays[i].m_AnimationId);
        EXPECT_EQ(expected[i].m_Playback, plays[i].m_Playback);
        // Exact comparison works for these floats: 0.25, 0.5 and 0.75 pass from Lua's double to
        // float without rounding.
        EXPECT_EQ(expected[i].m_Blend, plays[i].m_BlendDuration);
        EXPECT_EQ(expected[i].m_Offset, plays[i].m_Offset);
        EXPECT_EQ(expected[i].m_Rate, plays[i].m_PlaybackRate);
        // The cast turns the proxy that std::vector<bool> returns into a plain bool for the
        // comparison.
        EXPECT_EQ(expected[i].m_Function, (bool)m_Functions[i]);
    }
    // The third and seventh calls each registered a function. Plays took both words back, so a
    // count above zero would mean a callback was left registered.
    EXPECT_EQ(0u, Words());
}

TEST_F(ScriptSpineTest, ConstantAndCancelFunctionsPostTheirPayloads)
{
    Capture("@spine_probe");
    wyGameObject::Collection* c = RunInit("local u = '@spine_probe:'\n"
                                          "spine.cancel(u)\n"
                                          "spine.set_constant(u, 'tint', vmath.vector4(1, 2, 3, 4))\n"
                                          "spine.reset_constant(u, hash('tint'))\n");
    ASSERT_NE(nullptr, c);
    std::vector<gstest::Captured> got = Captures("@spine_probe");
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(wyGameSystemWBX::SpineCancelAnimation::m_WBXDescriptor->m_NameHash, got[0].m_Id);
    wyGameSystemWBX::SetConstantSpineModel set;
    // The memcmp below covers the whole struct, padding included, so every byte must have a known
    // value before the fields are set.
    memset(&set, 0, sizeof(set));
    set.m_NameHash = wyHashString64("tint");
    set.m_Value = {1, 2, 3, 4};
    // Fatal so that memcmp cannot read past the end of a shorter message.
    ASSERT_EQ(sizeof(set), got[1].m_Data.size());
    EXPECT_EQ(0, memcmp(&set, got[1].m_Data.data(), sizeof(set)));
    wyGameSystemWBX::ResetConstantSpineModel reset = {wyHashString64("tint")};
    ASSERT_EQ(sizeof(reset), got[2].m_Data.size());
    EXPECT_EQ(0, memcmp(&reset, got[2].m_Data.data(), sizeof(reset)));
}

TEST_F(ScriptSpineTest, GetGoFindsBoneObjectsOrRaises)
{
    // init keeps the bone object's id in self.tip, and update looks the same bone up again by hash
    // to compare. This script needs an update function, so it is written out here instead of going
    // through RunInit.
    WriteHero("/hero.goc", {"/spine/hero.spinemodelc"},
              "function init(self)\n"
              "  self.tip = spine.get_go('#spine', 'tip')\n"
              "  print('tip ' .. tostring(self.tip))\n"
              "  print(pcall(spine.get_go, '#spine', 'nope'))\n"
              "  print(pcall(spine.get_go, '#spine', hash('nope')))\n"
              "end\n"
              "function update(self)\n"
              "  print('same ' .. tostring(spine.get_go('#spine', hash('tip')) == self.tip))\n"
              "end\n");
    wyGameObject::Collection* c = Load({{"/hero", "/hero.goc"}});
    ASSERT_NE(nullptr, c);
    RigModelComponent* m = Model(c, "/hero");
    ASSERT_NE(nullptr, m);
    // The expected text is made with Lua's own tostring, so it matches what the script printed.
    // lua_call wants the function below its argument, hence the lua_insert that moves tostring
    // under the hash.
    wyScript::PushHash(L(), m->m_NodeIds[2]);
    lua_getglobal(L(), "tostring");
    lua_insert(L(), -2);
    lua_call(L(), 1, 1);
    const std::string tip = lua_tostring(L(), -1);
    lua_pop(L(), 1);
    EXPECT_EQ(1u, Printed("tip " + tip).size()) << "the tip bone's object";
    EXPECT_EQ(1u, Printed("false\tthe bone 'nope' could not be found").size());
    // This shorter text matches both failed lookups: the one by string, already counted above, and
    // the one by hash.
    EXPECT_EQ(2u, Printed("false\tthe bone '").size()) << "a hash argument is named as tostring shows it";
    // update prints one line per step, so three steps give the three "same true" lines.
    for (int i = 0; i < 3; ++i)
        Step(c, 0.2f);
    EXPECT_EQ(3u, Printed("same true").size()) << "stable across frames";
    EXPECT_TRUE(Printed("same false").empty());
}

TEST_F(ScriptSpineTest, IKTargetsAreAimedOrRaise)
{
    Encode("/target.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc", "");
    Encode("/away.collectionc", "gameobject/gameobject.proto", "wyGameObjectWBX.CollectionDesc",
           "name: \"away\" instances { id: \"/there\" prototype: \"/target.goc\" }\n");
    // With this second collection loaded, 'away:/there' names an instance that exists, so the call
    // fails for being in another collection and not for a missing object.
    ASSERT_NE(nullptr, Collection("/away.collectionc"));
    wyGameObject::Collection* c =
        RunInit("spine.set_ik_target_position('#spine', 'aim', vmath.vector3(5, 2, 0))\n"
                "print(pcall(spine.set_ik_target_position, '#spine', 'nope', vmath.vector3()))\n"
                "print(pcall(spine.set_ik_target, '#spine', 'aim', 'away:/there'))\n"
                "print(pcall(spine.set_ik_target, '#spine', 'aim', '/nobody'))\n"
                "print(pcall(spine.set_ik_target, '#spine', 'nope', '/target'))\n",
                {{"/target", "/target.goc"}});
    ASSERT_NE(nullptr, c);
    // One from set_ik_target_position and one from set_ik_target, which share the text.
    EXPECT_EQ(2u, Printed("false\tthe IK constraint target 'nope' could not be found").size());
    EXPECT_EQ(1u, Printed("false\tspine.set_ik_target can only use instances within the same collection.").size());
    EXPECT_EQ(1u, Printed("false\tCould not find any instance with id '/nobody'.").size());
    RigModelComponent* m = Model(c, "/hero");
    wyRig::IKTarget* target = wyRig::GetIKTarget(m->m_RigInstance, wyHashString64("aim"));
    ASSERT_NE(nullptr, target);
    // The position target stands after the failed calls; in model space
    // (the model sits at x 5 within its object at the origin).
    EXPECT_EQ(0u, target->m_CallbackHash);
    EXPECT_EQ(1.0f, target->m_Mix);
    // The target holds a function that works out the point when called: world x 5 less the model's
    // 5 gives 0, and y stays 2.
    const Vector3 p = target->m_Callback(target);
    EXPECT_NEAR(0.0f, p.getX(), 1e-5f);
    EXPECT_NEAR(2.0f, p.getY(), 1e-5f);
    // An instance target replaces it.
    wyGameObject::SetPosition(Find(c, "/target"), Point3(7.0f, 1.0f, 0.0f));
    Step(c);
    // init sets a position first and an instance second on the same target, so the hash checked
    // below shows that the later call took over. A position target has hash 0, as checked above
    // for /hero.
    WriteHero("/hero2.goc", {"/spine/hero.spinemodelc"},
              "function init(self)\n"
              "  spine.set_ik_target_position('#spine', 'aim', vmath.vector3(5, 2, 0))\n"
              "  spine.set_ik_target('#spine', 'aim', '/target')\n"
              "end\n");
    ASSERT_NE(nullptr, wyGameObject::Spawn(c, "/hero2.goc", wyHashString64("/hero2"), nullptr, 0, Point3(0.0f),
                                           Quat::identity(), Vector3(1.0f)));
    Step(c);
    RigModelComponent* m2 = Model(c, "/hero2");
    ASSERT_NE(nullptr, m2);
    wyRig::IKTarget* t2 = wyRig::GetIKTarget(m2->m_RigInstance, wyHashString64("aim"));
    EXPECT_EQ(wyHashString64("/target"), t2->m_CallbackHash);
    // /target stands at (7, 1), and /hero2 is spawned at the origin with the same model offset: 7
    // - 5 = 2, and y stays 1.
    const Vector3 q = t2->m_Callback(t2);
    EXPECT_NEAR(2.0f, q.getX(), 1e-5f);
    EXPECT_NEAR(1.0f, q.getY(), 1e-5f);
    // A zero scale cannot be inverted: the last point stands.
    wyGameObject::SetScale(Find(c, "/hero2"), Vector3(0.0f, 1.0f, 1.0f));
    Step(c);
    const Vector3 r = t2->m_Callback(t2);
    // Equal to the bit, unlike the checks with a tolerance above, because the earlier point is
    // returned and not computed again.
    EXPECT_EQ(q.getX(), r.getX());
    EXPECT_EQ(q.getY(), r.getY());
    // The target gone: its line, the target cleared.
    wyGameObject::Delete(c, Find(c, "/target"));
    Step(c);
    // Cleared after the step that follows the deletion, so the error line checked below must come
    // from the step made once the scale can be inverted again.
    m_Log.Clear();
    wyGameObject::SetScale(Find(c, "/hero2"), Vector3(1.0f));
    Step(c);
    EXPECT_FALSE(Lines("ERROR:GAMESYS: Could not get IK position for target /target, removed?").empty());
    // t2 is still valid here: it belongs to the rig instance of /hero2, and only /target was
    // deleted.
    EXPECT_EQ(nullptr, t2->m_Callback);
    EXPECT_EQ(0.0f, t2->m_Mix);
}
