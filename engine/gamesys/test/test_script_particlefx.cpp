// The "particlefx" module with a real particle context: its numbers, the
// messages each function posts, argument errors, the state callback and its
// lines, and the life of every callback record and its two Lua references,
// whichever way its play ends or fails to begin. Forged play messages, made
// natively or by msg.post, play without calling anything.
#include "particlefx_fixture.h"

#include <wylib/message.h>

#include "gamesys/scripts/script_private.h"

using namespace wyGameSystem;

namespace
{
    // Plays a one-emitter effect from Lua scripts and from natively sent messages, then follows
    // the callback records and Lua references until the play has ended. Scripts write what their
    // callbacks receive into the Lua global fx_log, which Log reads and empties, while
    // GetParticleFXCallbackCount and LiveRefs tell whether anything is still held. A test usually
    // takes a baseline after loading its scene, runs frames until no play is left, and expects the
    // counts to be back at that baseline.
    struct ScriptParticleFXTest : public gstest::ParticleFXTest
    {
        void SetUp() override
        {
            gstest::ParticleFXTest::SetUp();
            // A fatal assertion in the base set-up returns only from that function, so without
            // this check the lines below would run on a half-made fixture.
            if (HasFatalFailure())
                return;
            ASSERT_EQ(0, m_Script->Run("fx_log = {}"));
            WriteEffect("/fx/once.particlefxc", {gstest::EmitterSpec()});
        }

        // Live references less those of hash values interned since the start.
        int LiveRefs()
        {
            // Scripts call hash() while they run, and each newly interned value holds a reference
            // that stays. Subtracting them keeps baselines comparable: a count of 40 with 3 hashes
            // interned since the start gives 37.
            return wyScript::GetLuaRefCount() -
                   ((int)wyScript::GetInternedHashCount(m_Script->Get()) - m_HashesAtStart);
        }

        // What the scripts appended to fx_log, joined by "|", emptied.
        std::string Log()
        {
            // The table is swapped before joining, so the next call sees later entries only.
            return m_Script->Result("local t = fx_log fx_log = {} return table.concat(t, '|')");
        }

        // A script that plays url once with a callback logging
        // "<id ok> <emitter ok> <state>", in its first update (or in init).
        static std::string PlayWithCallback(const char* url = "'#fx'", bool in_init = false)
        {
            // The url is pasted into the Lua source as it stands, so it has to bring its own
            // quotes, as in "'#fx'". The callback turns both ids into true or false, which leaves
            // the state as the one number in an entry.
            const std::string play = std::string("particlefx.play(") + url +
                                     ", function(self, id, emitter, state)\n"
                                     "table.insert(fx_log, tostring(id == hash('fx')) .. ' ' .. "
                                     "tostring(emitter == hash('e')) .. ' ' .. state)\n"
                                     "end)\n";
            // In init the play is posted while the scene loads, so it already runs before the
            // test's first frame.
            if (in_init)
                return "function init(self)\n" + play + "end";
            // The self.played flag limits the script to one play however many frames follow.
            // Playing in update leaves room to count references between loading and the play.
            return "function update(self)\nif not self.played then\nself.played = true\n" + play + "end\nend";
        }
    };

    // A natively made record's calls.
    struct NativeRecord
    {
        // The record holds plain function pointers, so the counts are static; New clears them,
        // which means that one record at a time can be counted.
        static inline int s_States = 0;
        static inline int s_Releases = 0;
        static void OnState(const ParticleFXCallbackRecord*, uint32, uint64, wyParticle::EmitterState) { ++s_States; }
        static void OnRelease(const ParticleFXCallbackRecord*) { ++s_Releases; }
        static uint32 New()
        {
            s_States = 0;
            s_Releases = 0;
            // Starts zeroed, so that the fields other than the two functions hold no stray values.
            ParticleFXCallbackRecord record = {};
            record.m_OnState = OnState;
            record.m_OnRelease = OnRelease;
            return NewParticleFXCallback(record);
        }
    };
}

TEST_F(ScriptParticleFXTest, ModuleNumbersAndItsPlaceInTheSet)
{
    // The numbers are written out because the logs compared in later tests, such as "true true 1",
    // rely on them.
    EXPECT_EQ("0 1 2 3", m_Script->Result("return table.concat({particlefx.EMITTER_STATE_SLEEPING, "
                                          "particlefx.EMITTER_STATE_PRESPAWN, particlefx.EMITTER_STATE_SPAWNING, "
                                          "particlefx.EMITTER_STATE_POSTSPAWN}, ' ')"));
    // The second module, right after label.
    ASSERT_NE(nullptr, SCRIPT_MODULE_ROWS[0].m_Name);
    // A null name ends the table, which is why each name is asserted before it is compared as a
    // string.
    EXPECT_STREQ("label", SCRIPT_MODULE_ROWS[0].m_Name);
    ASSERT_NE(nullptr, SCRIPT_MODULE_ROWS[1].m_Name);
    EXPECT_STREQ("particlefx", SCRIPT_MODULE_ROWS[1].m_Name);
}

TEST_F(ScriptParticleFXTest, EachFunctionPostsItsPayload)
{
    // The capture has to exist before the scene, since the script posts from init while the scene
    // loads.
    Capture("@fx_probe");
    wyGameObject::Collection* c = Scene("/fx/once.particlefxc",
                                        "function init(self)\n"
                                        "local u = '@fx_probe:'\n"
                                        "particlefx.play(u)\n"
                                        "particlefx.play(u, nil)\n"
                                        "particlefx.stop(u)\n"
                                        "particlefx.set_constant(u, 'e', hash('tint'), vmath.vector4(1, 2, 3, 4))\n"
                                        "particlefx.reset_constant(u, hash('e'), 'tint')\n"
                                        "end");
    ASSERT_NE(nullptr, c);
    std::vector<gstest::Captured> got = Captures("@fx_probe");
    // Two plays, one stop, one set and one reset, kept in the order the script posted them; the
    // checks below index into that order.
    ASSERT_EQ(5u, got.size()) << LogText();
    const wyWBX::Descriptor* play = wyGameSystemWBX::PlayParticleFX::m_WBXDescriptor;
    for (int i = 0; i < 2; ++i)
    {
        // The id is compared with the descriptor's hash and with the hash of the literal name, so
        // renaming the message in its schema would fail the second check.
        EXPECT_EQ(play->m_NameHash, got[i].m_Id);
        EXPECT_EQ(wyHashString64("play_particle_fx"), got[i].m_Id);
        wyGameSystemWBX::PlayParticleFX none = {};
        ASSERT_EQ(sizeof(none), got[i].m_Data.size());
        // A payload of zeros means callback handle 0. Leaving the callback out and passing nil
        // must give the same bytes.
        EXPECT_EQ(0, memcmp(&none, got[i].m_Data.data(), sizeof(none))) << "no callback";
    }
    EXPECT_EQ(wyHashString64("stop_particle_fx"), got[2].m_Id);
    wyGameSystemWBX::SetConstantParticleFX set = {};
    // Two 8-byte hashes and four floats make 8 + 8 + 16 = 32, so there is no padding and memcmp
    // compares nothing but real fields.
    static_assert(sizeof(set) == 32, "emitter id, name hash, value");
    // The script passes the emitter as a string and the constant as a hash here, and the other way
    // round in the reset; both forms must arrive as the same hash.
    set.m_EmitterId = wyHashString64("e");
    set.m_NameHash = wyHashString64("tint");
    set.m_Value = {1, 2, 3, 4};
    EXPECT_EQ(wyHashString64("set_constant_particle_fx"), got[3].m_Id);
    ASSERT_EQ(sizeof(set), got[3].m_Data.size());
    EXPECT_EQ(0, memcmp(&set, got[3].m_Data.data(), sizeof(set)));
    wyGameSystemWBX::ResetConstantParticleFX reset = {wyHashString64("e"), wyHashString64("tint")};
    // Two hashes of 8 bytes each, again without padding to upset memcmp.
    static_assert(sizeof(reset) == 16, "emitter id, name hash");
    EXPECT_EQ(wyHashString64("reset_constant_particle_fx"), got[4].m_Id);
    ASSERT_EQ(sizeof(reset), got[4].m_Data.size());
    EXPECT_EQ(0, memcmp(&reset, got[4].m_Data.data(), sizeof(reset)));
    for (const gstest::Captured& m : got)
        EXPECT_EQ(wyHashString64("script"), m.m_Sender.m_Fragment);
    // Neither form of play without a function may create a record, and the other three functions
    // have none to make.
    EXPECT_EQ(0u, GetParticleFXCallbackCount());
}

TEST_F(ScriptParticleFXTest, ArgumentErrorsRaise)
{
    // pcall returns false and then the message; select(2, ...) keeps the message, so init goes on
    // to the next call after each error.
    wyGameObject::Collection* c = Scene("/fx/once.particlefxc",
                                        "function init(self)\n"
                                        "table.insert(fx_log, select(2, pcall(particlefx.play)))\n"
                                        "table.insert(fx_log, select(2, pcall(particlefx.stop, '#fx', 1)))\n"
                                        "table.insert(fx_log, select(2, pcall(particlefx.stop)))\n"
                                        "table.insert(fx_log, select(2, pcall(particlefx.play, '#fx', 5)))\n"
                                        "end");
    ASSERT_NE(nullptr, c);
    const std::string log = Log();
    // The closing "|" is the separator added by Log, so finding it directly after the text proves
    // that the message ends there.
    EXPECT_NE(std::string::npos, log.find("particlefx.play expects atleast URL as parameter|")) << log;
    size_t first = log.find("particlefx.stop only takes a URL as parameter|");
    ASSERT_NE(std::string::npos, first) << log;
    // Searching from one past the first match finds a second entry, not the same one again.
    EXPECT_NE(std::string::npos, log.find("particlefx.stop only takes a URL as parameter|", first + 1))
        << "two arguments and none both raise\n" << log;
    EXPECT_NE(std::string::npos, log.find("function expected")) << log;
    // The last call names a real component and fails on its second argument alone, so the error
    // must come before the message is posted and before a record is made.
    EXPECT_EQ(0u, FXWorld(c)->m_Instances.Size()) << "nothing was posted";
    EXPECT_EQ(0u, GetParticleFXCallbackCount());
}

TEST_F(ScriptParticleFXTest, APlayWithoutCallbackRuns)
{
    wyGameObject::Collection* c =
        Scene("/fx/once.particlefxc", "function init(self)\nparticlefx.play('#fx', nil)\nend");
    ASSERT_NE(nullptr, c);
    // The scene has already delivered what init posted, so the play exists before any frame is
    // run.
    EXPECT_EQ(1u, FXWorld(c)->m_Instances.Size());
    EXPECT_EQ(0u, GetParticleFXCallbackCount());
    Draw(c, 0.1f);
    EXPECT_GT(Particles(c), 0u);
    EXPECT_LT(RunUntilNoPlays(c), 600u);
    EXPECT_EQ("", Log());
}

TEST_F(ScriptParticleFXTest, TheLastCallbackSaysSleepingAndGivesTheReferencesBack)
{
    wyGameObject::Collection* c = Scene("/fx/once.particlefxc", PlayWithCallback());
    ASSERT_NE(nullptr, c);
    // The first update also makes the script world's update list, kept
    // with the world.
    const int loaded = LiveRefs() + 1;
    // The baseline is read before this frame, which both starts the play and builds the update
    // list; the 1 added above covers the list, so the further rise belongs to the play.
    Frame(c);
    EXPECT_EQ(1u, GetParticleFXCallbackCount());
    EXPECT_EQ(loaded + 2, LiveRefs()) << "the function and the script instance";
    EXPECT_LT(RunUntilNoPlays(c), 600u);
    // Prespawn, spawning, postspawn and sleeping, in that order. Both flags are true in every
    // entry, so the callback got the component's id and the emitter's id as hashes.
    EXPECT_EQ("true true 1|true true 2|true true 3|true true 0", Log());
    EXPECT_EQ(0u, GetParticleFXCallbackCount());
    // Back to the baseline and not one below it, because the update list stays while the
    // collection is loaded.
    EXPECT_EQ(loaded, LiveRefs());
    wyScript::GetInstance(L());
    EXPECT_TRUE(lua_isnil(L(), -1)) << "the current instance is put back";
    lua_pop(L(), 1);
}

TEST_F(ScriptParticleFXTest, ADeletedInstanceLogsItsLineAndStillGivesItsReferencesBack)
{
    // Played from init so that the play is already under way when the object is deleted.
    wyGameObject::Collection* c = Scene("/fx/once.particlefxc", PlayWithCallback("'#fx'", true));
    ASSERT_NE(nullptr, c);
    Draw(c, 0.05f);
    // A short step reaches spawning and leaves two changes, postspawn and sleeping, for after the
    // deletion.
    EXPECT_EQ("true true 1|true true 2", Log());
    // The script goes with its object; the play, retired, lives on.
    wyGameObject::Delete(c, Find(c, "/obj"));
    // Lets the deletion happen before the log is cleared, so the lines counted below come from the
    // rest of the play.
    Draw(c, 0.01f);
    m_Log.Clear();
    EXPECT_LT(RunUntilNoPlays(c), 600u);
    EXPECT_EQ("", Log()) << "nothing runs for a deleted instance";
    // One line for each remaining state change, 3 and then 0; the callback is tried both times and
    // refused both times.
    EXPECT_EQ(2u, LogCount("ERROR:GAMESYS: Could not run particlefx callback because the instance has been deleted."))
        << LogText();
    EXPECT_EQ(0u, GetParticleFXCallbackCount());
    // The collection's own references go with it; the play's were given back.
    Release(c);
    // The count is taken after the release and one more frame, and is compared with the value from
    // the start of the test, so the script world's update list has to be gone too.
    Frame(nullptr);
    EXPECT_EQ(m_RefsAtStart, LiveRefs());
}

// Plays that never take their record, or end with their world: the record
// and its references go back each time.
TEST_F(ScriptParticleFXTest, RecordsOfPlaysThatDoNotRunToTheEndAreGivenBack)
{
    // With room for one play, the second play of the full-world case is refused; the other cases
    // start one at most and are not affected.
    m_ParticleContext.m_MaxParticleFXCount = 1;
    struct Case
    {
        const char* m_What;
        std::string m_Init;
        bool m_DeleteCollection; // released while its play runs
        // 0 where the play never began and its record is already gone after one frame, 1 where a
        // running play still holds one.
        uint32 m_Running;        // records of running plays after the first frame
    } cases[] = {
        {"a missing component", PlayWithCallback("'#nope'"), false, 0},
        {"a missing game object", PlayWithCallback("'/nobody#fx'"), false, 0},
        {"a script component", PlayWithCallback("'#script'"), false, 0},
        {"a full world", "", false, 1}, // the second play is refused
        {"a deleted collection", PlayWithCallback(), true, 1},
    };
    int n = 0;
    for (const Case& k : cases)
    {
        std::string source = k.m_Init;
        // This case needs two plays in the same update, which PlayWithCallback cannot write, so
        // its empty source is replaced here. Both plays share one Lua function, yet each has a
        // record and references of its own.
        if (std::string(k.m_What) == "a full world")
            source = "function update(self)\n"
                     "if not self.played then\n"
                     "self.played = true\n"
                     "local f = function(self, id, emitter, state) end\n"
                     "particlefx.play('#fx', f)\n"
                     "particlefx.play('#fx', f)\n"
                     "end\n"
                     "end";
        // A new name per case, from /fx/c0.collectionc to /fx/c4.collectionc, keeps a scene from
        // being confused with an earlier one.
        char name[64];
        snprintf(name, sizeof(name), "/fx/c%d.collectionc", n++);
        m_Log.Clear();
        wyGameObject::Collection* c = Scene("/fx/once.particlefxc", source, "", 0.0f, 0.0f, name);
        ASSERT_NE(nullptr, c) << k.m_What;
        // With the script world's update list, which its first update makes.
        const int loaded = LiveRefs() + 1;
        Frame(c);
        // The collection goes while its play is running, so there is no play left to run out. The
        // record and both references must come back through the deletion alone.
        if (k.m_DeleteCollection)
        {
            ASSERT_EQ(1u, FXWorld(c)->m_Instances.Size()) << k.m_What;
            EXPECT_EQ(1u, GetParticleFXCallbackCount()) << k.m_What;
            EXPECT_EQ(loaded + 2, LiveRefs()) << k.m_What;
            Release(c);
            Frame(nullptr);
            EXPECT_EQ(0u, GetParticleFXCallbackCount()) << k.m_What;
            EXPECT_EQ(m_RefsAtStart, LiveRefs()) << k.m_What;
            continue;
        }
        EXPECT_EQ(k.m_Running, GetParticleFXCallbackCount()) << k.m_What << "\n" << LogText();
        // Two references per running play. In the full world two plays ask for four in all, and
        // the refused one gives its two back within the frame, leaving loaded + 2.
        EXPECT_EQ(loaded + 2 * (int)k.m_Running, LiveRefs()) << k.m_What;
        EXPECT_LT(RunUntilNoPlays(c), 600u) << k.m_What;
        EXPECT_EQ(0u, GetParticleFXCallbackCount()) << k.m_What;
        EXPECT_EQ(loaded, LiveRefs()) << k.m_What;
        Release(c);
        Frame(nullptr);
        // Checked at the end of each case, so a leaked reference is reported under the case that
        // caused it and does not shift the next one.
        EXPECT_EQ(m_RefsAtStart, LiveRefs()) << k.m_What;
        // Empties fx_log, so entries of one case do not stay for the next.
        Log();
    }
}

TEST_F(ScriptParticleFXTest, ForgedPlayMessagesPlayWithoutCallingAnything)
{
    // A record waiting for its play, as the module would make one.
    const uint32 waiting = NativeRecord::New();
    // 0 is the handle of a play without callback, so it cannot stand for a real record.
    ASSERT_NE(0u, waiting);
    // The true handle is given to the script, so the first msg.post below names a record that
    // exists and the second one a number that was made up.
    lua_pushnumber(L(), (lua_Number)waiting);
    lua_setglobal(L(), "waiting_handle");
    wyGameObject::Collection* c = Scene(
        "/fx/once.particlefxc",
        "function init(self)\n"
        "msg.post('#fx', 'play_particle_fx', {callback_handle = waiting_handle})\n"
        "msg.post('#fx', 'play_particle_fx', {callback_handle = 12345})\n"
        "end");
    ASSERT_NE(nullptr, c);
    ParticleFXWorld* world = FXWorld(c);
    // Both messages still start a play. A handle that is not accepted costs the play its callback
    // and nothing else.
    EXPECT_EQ(2u, world->m_Instances.Size()) << LogText();
    // Natively, with the handle of the waiting record, a made-up one and bytes of any size.
    wyGameSystemWBX::PlayParticleFX forged = {};
    forged.m_CallbackHandle = waiting;
    // The right handle, but sent without ParticleFXPlayMessageDestroy; the next message has that
    // function but an unknown handle. Each lacks one of the two things that the accepted message
    // further down has together.
    SendFX(c, forged);
    forged.m_CallbackHandle = 0xdeadbeef;
    SendFX(c, forged, "fx", ParticleFXPlayMessageDestroy);
    wyMessage::URL receiver = Address(c, "/obj", "fx");
    // Sent with a descriptor of 0 and a size of 40 bytes, so the receiver cannot rely on the
    // payload being a PlayParticleFX.
    const uint8 bytes[40] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(nullptr, &receiver, wyHashString64("play_particle_fx"), 0, 0, bytes,
                                                    sizeof(bytes), nullptr));
    wyMessage::HSocket socket = receiver.m_Socket;
    // This message was posted directly and not through SendFX, so the test dispatches the socket
    // itself before counting.
    ASSERT_TRUE(wyGameObject::DispatchMessages(c, &socket, 1));
    // Two from the script, two through SendFX and one raw message.
    EXPECT_EQ(5u, world->m_Instances.Size());
    // Handle 0 in every instance shows that the waiting record was not attached to any of the
    // five, including the two that named it.
    for (uint32 i = 0; i < world->m_Instances.Size(); ++i)
        EXPECT_EQ(0u, world->m_Instances[i].m_CallbackHandle) << i;
    EXPECT_LT(RunUntilNoPlays(c), 600u);
    EXPECT_EQ(0, NativeRecord::s_States) << "no forged play reached the record";
    // The plays have ended, yet the record is neither called nor released, because it never
    // belonged to them.
    EXPECT_EQ(1u, GetParticleFXCallbackCount()) << "the record still waits for its own play";

    // Its own play takes it once; the record is released once.
    forged.m_CallbackHandle = waiting;
    // The handle and ParticleFXPlayMessageDestroy now come together, so the play takes the record.
    // The same message sent again finds the handle used and plays without a callback.
    SendFX(c, forged, "fx", ParticleFXPlayMessageDestroy);
    SendFX(c, forged, "fx", ParticleFXPlayMessageDestroy);
    // The earlier plays are gone, so these two sit at indices 0 and 1 in the order they were sent.
    EXPECT_EQ(waiting, world->m_Instances[0].m_CallbackHandle);
    EXPECT_EQ(0u, world->m_Instances[1].m_CallbackHandle) << "a used handle";
    EXPECT_LT(RunUntilNoPlays(c), 600u);
    // Four calls are one play's full run of states: prespawn, spawning, postspawn and sleeping.
    // Eight would mean that the second play had reached the record too.
    EXPECT_EQ(4, NativeRecord::s_States);
    // Two plays named the handle and both have ended, but the record's release function runs once.
    EXPECT_EQ(1, NativeRecord::s_Releases);
    EXPECT_EQ(0u, GetParticleFXCallbackCount());
}
