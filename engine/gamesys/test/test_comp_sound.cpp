// The sound component in a collection, on OpenAL Soft's null backend: the
// life of a play entry over frames (delays, stops, the full buffer), gains
// read back as levels, the end of a sound, a deleted collection and a
// reload of the sound data under a playing entry.
#include <algorithm>

#include "sound_fixture.h"

using namespace wyGameSystem;

namespace
{
    struct SoundComponentTest : public gstest::SoundTest
    {
        wyGameObject::Collection* m_C = nullptr;

        void SetUp() override
        {
            gstest::SoundTest::SetUp();
            if (HasFatalFailure())
                return;
            WriteSound("/loop.soundc", "/tone.wavc", "looping: 1");
            WriteSound("/other.soundc", "/tone.oggc", "looping: 1");
            WriteSound("/shot.soundc", "/tone.wavc");
            WriteSound("/gain.soundc", "/tone.wavc", "looping: 1 group: \"fx\" gain: 0.5");
            WriteSoundObject("/player.goc",
                             {{"loop", "/loop.soundc"}, {"other", "/other.soundc"}, {"shot", "/shot.soundc"},
                              {"gain", "/gain.soundc"}});
            WriteCollection("/c.collectionc", "c", {{"/go1", "/player.goc", 0, 0}, {"/go2", "/player.goc", 0, 0}});
            // Scripts post by name, which keeps the text for the error lines.
            wyHashString64("play_sound");
            m_C = Collection("/c.collectionc");
            ASSERT_NE(nullptr, m_C);
        }

        const void* Resource(const char* name)
        {
            wyResource::SResourceDescriptor d = {};
            return wyResource::GetDescriptor(m_Factory, name, &d) == wyResource::RESULT_OK ? d.m_Resource : nullptr;
        }

        // The used entries as sorted "object/component:state" words, state
        // w (waiting), p (playing) or e (ended); runs of one word as "word*n".
        std::string State()
        {
            SoundWorld* world = GetSoundWorld(m_C);
            std::vector<std::string> words;
            for (const PlayEntry& e : world->m_Entries)
            {
                if (!e.m_SoundInstance)
                    continue;
                std::string word = e.m_InstanceId == wyHashString64("/go1")   ? "go1"
                                   : e.m_InstanceId == wyHashString64("/go2") ? "go2"
                                                                              : "?";
                word += "/";
                for (const char* name : {"loop", "other", "shot", "gain"})
                    if (e.m_Sound == Resource((std::string("/") + name + ".soundc").c_str()))
                        word += name;
                word += e.m_Delay >= 0.0f ? ":w" : wySound::IsPlaying(e.m_SoundInstance) ? ":p" : ":e";
                words.push_back(word);
            }
            std::sort(words.begin(), words.end());
            std::string out;
            for (size_t i = 0; i < words.size();)
            {
                size_t j = i;
                while (j < words.size() && words[j] == words[i])
                    ++j;
                out += (out.empty() ? "" : " ") + words[i] + (j - i > 1 ? "*" + std::to_string(j - i) : "");
                i = j;
            }
            return out;
        }

        void PlayTo(const char* object, const char* component, float delay = 0.0f, float gain = 1.0f)
        {
            wyGameSystemWBX::PlaySound play;
            play.m_Delay = delay;
            play.m_Gain = gain;
            wyMessage::URL sender = Address(m_C, "/sender", "ears");
            Send(m_C, object, component, play, &sender);
        }

        void StopTo(const char* object, const char* component)
        {
            wyGameSystemWBX::StopSound stop;
            Send(m_C, object, component, stop);
        }

        void GainTo(const char* object, const char* component, float gain)
        {
            wyGameSystemWBX::SetGain msg;
            msg.m_Gain = gain;
            Send(m_C, object, component, msg);
        }

        float Peak(const char* group)
        {
            float left = 0.0f, right = 0.0f;
            EXPECT_EQ(wySound::RESULT_OK, wySound::GetGroupPeak(wyHashString64(group), 0.05f, &left, &right));
            return std::max(left, right);
        }
    };

    struct Ask
    {
        enum Kind
        {
            PLAY,
            STOP,
        };
        Kind m_Kind;
        const char* m_Object;
        const char* m_Component;
        float m_Delay;
        int m_Count;
    };

    struct FrameCase
    {
        const char* m_What;
        std::vector<Ask> m_Posts;
        float m_DT;
        const char* m_State; // after the frame
        int m_FullLines;     // full-buffer lines the posts logged
    };
}

TEST_F(SoundComponentTest, PlayEntriesOverFrames)
{
    // Looping sounds throughout, so none ends on its own while the table runs.
    const FrameCase cases[] = {
        {"delay 0 starts at the next update", {{Ask::PLAY, "/go1", "loop", 0.0f, 1}}, 0.1f, "go1/loop:p", 0},
        {"a positive delay waits", {{Ask::PLAY, "/go2", "loop", 0.25f, 1}}, 0.1f, "go1/loop:p go2/loop:w", 0},
        {"0.05 s are left", {}, 0.1f, "go1/loop:p go2/loop:w", 0},
        {"it starts in the update it drops below 0", {}, 0.1f, "go1/loop:p go2/loop:p", 0},
        {"a negative delay never plays, its entry freed at once", {{Ask::PLAY, "/go1", "other", -1.0f, 1}}, 0.1f,
         "go1/loop:p go2/loop:p", 0},
        {"the other sound on both objects",
         {{Ask::PLAY, "/go1", "other", 0.0f, 1}, {Ask::PLAY, "/go2", "other", 0.0f, 1}}, 0.1f,
         "go1/loop:p go1/other:p go2/loop:p go2/other:p", 0},
        {"stop_sound stops the receiver's entries of that sound only", {{Ask::STOP, "/go1", "loop", 0.0f, 1}}, 0.1f,
         "go1/loop:e go1/other:p go2/loop:p go2/other:p", 0},
        {"the stopped entry is freed one update later", {}, 0.1f, "go1/other:p go2/loop:p go2/other:p", 0},
        {"29 waiting entries fill the 32", {{Ask::PLAY, "/go2", "shot", 10.0f, 29}}, 0.1f,
         "go1/other:p go2/loop:p go2/other:p go2/shot:w*29", 0},
        {"a 33rd play_sound plays nothing", {{Ask::PLAY, "/go1", "loop", 0.0f, 1}}, 0.1f,
         "go1/other:p go2/loop:p go2/other:p go2/shot:w*29", 1},
        {"a stop while waiting: the delay runs out and nothing starts", {{Ask::STOP, "/go2", "shot", 0.0f, 1}}, 20.0f,
         "go1/other:p go2/loop:p go2/other:p go2/shot:e*29", 0},
        {"and the entries are freed", {}, 0.1f, "go1/other:p go2/loop:p go2/other:p", 0},
        {"a freed entry is taken again", {{Ask::PLAY, "/go1", "loop", 0.0f, 1}}, 0.1f,
         "go1/loop:p go1/other:p go2/loop:p go2/other:p", 0},
    };
    const std::string socket = wyMessage::GetSocketName(wyGameObject::GetMessageSocket(m_C));
    const std::string full = "ERROR:GAMESYS: A sound could not be played since the sound buffer is full (32). Message "
                             "'play_sound' sent from " + socket + ":/sender#ears to " + socket + ":/go1#loop.\n";
    const uint32 loop_refs = RefCount("/loop.soundc"), other_refs = RefCount("/other.soundc"),
                 shot_refs = RefCount("/shot.soundc");
    for (const FrameCase& c : cases)
    {
        m_Log.Clear();
        for (const Ask& p : c.m_Posts)
            for (int i = 0; i < p.m_Count; ++i)
            {
                if (p.m_Kind == Ask::PLAY)
                    PlayTo(p.m_Object, p.m_Component, p.m_Delay);
                else
                    StopTo(p.m_Object, p.m_Component);
            }
        EXPECT_TRUE(Step(m_C, c.m_DT)) << c.m_What;
        EXPECT_EQ(c.m_State, State()) << c.m_What;
        std::vector<std::string> errors = Lines("ERROR:");
        EXPECT_EQ((size_t)c.m_FullLines, errors.size()) << c.m_What;
        EXPECT_EQ(c.m_FullLines, (int)std::count(errors.begin(), errors.end(), full)) << c.m_What;
    }
    // One reference per entry.
    EXPECT_EQ(other_refs + 2, RefCount("/other.soundc"));
    EXPECT_EQ(loop_refs + 2, RefCount("/loop.soundc"));
    EXPECT_EQ(shot_refs, RefCount("/shot.soundc"));
}

TEST_F(SoundComponentTest, GainIsTheMessagesTimesTheResources)
{
    // The tone peaks at 0.5; gain.soundc plays it at 0.5 in group "fx".
    PlayTo("/go1", "gain");
    ASSERT_TRUE(StepUntil(m_C, [&] { return Peak("fx") > 0.2f; }));
    EXPECT_GT(0.3f, Peak("fx"));
    // Another object's set_gain leaves this entry alone.
    GainTo("/go2", "gain", 0.0f);
    // Long enough for the level window to hold only buffers mixed since.
    for (int i = 0; i < 60; ++i)
    {
        ASSERT_TRUE(Step(m_C));
        usleep(2000);
    }
    EXPECT_LT(0.2f, Peak("fx"));
    GainTo("/go1", "gain", 0.25f);
    EXPECT_TRUE(StepUntil(m_C, [&] { return Peak("fx") < 0.1f; })) << Peak("fx");
    EXPECT_LT(0.03f, Peak("fx")) << "0.5 x 0.5 x 0.25 of full scale";
    EXPECT_EQ(std::vector<std::string>{}, Lines("ERROR:"));
}

TEST_F(SoundComponentTest, AnEntryIsFreedOneUpdateAfterItsSoundEnded)
{
    const uint32 refs = RefCount("/shot.soundc");
    PlayTo("/go1", "shot");
    ASSERT_TRUE(Step(m_C));
    EXPECT_EQ("go1/shot:p", State());
    EXPECT_EQ(refs + 1, RefCount("/shot.soundc"));
    // The half-second tone ends within a bound many times its length.
    ASSERT_TRUE(StepUntil(m_C, [&] { return State() != "go1/shot:p"; }));
    EXPECT_EQ("go1/shot:e", State());
    ASSERT_TRUE(Step(m_C));
    EXPECT_EQ("", State());
    EXPECT_EQ(refs, RefCount("/shot.soundc"));
}

TEST_F(SoundComponentTest, DeletingTheCollectionFreesItsPlayingSounds)
{
    PlayTo("/go1", "loop");
    PlayTo("/go2", "loop");
    PlayTo("/go2", "other", 5.0f);
    ASSERT_TRUE(Step(m_C));
    EXPECT_EQ("go1/loop:p go2/loop:p go2/other:w", State());
    Release(m_C);
    ASSERT_TRUE(Step(nullptr));
    m_C = nullptr;
    // Nothing holds the sounds or their data any more.
    for (const char* name : {"/loop.soundc", "/other.soundc", "/tone.wavc", "/tone.oggc"})
        EXPECT_EQ(0u, RefCount(name)) << name;
    EXPECT_EQ(std::vector<std::string>{}, Lines("ERROR:"));
}

// A full-scale square wave: 0.1 s, mono, 16 bits at 44.1 kHz.
static std::string SquareWav()
{
    std::string pcm;
    for (int i = 0; i < 4410; ++i)
    {
        int16 v = (i / 50) % 2 ? 32767 : -32767;
        pcm.append((const char*)&v, 2);
    }
    auto u32 = [](uint32 v) { return std::string((const char*)&v, 4); };
    auto u16 = [](uint16 v) { return std::string((const char*)&v, 2); };
    std::string fmt = u16(1) + u16(1) + u32(44100) + u32(44100 * 2) + u16(2) + u16(16);
    std::string chunks = "fmt " + u32(16) + fmt + "data" + u32((uint32)pcm.size()) + pcm;
    return "RIFF" + u32((uint32)chunks.size() + 4) + "WAVE" + chunks;
}

TEST_F(SoundComponentTest, ReloadingTheDataUnderAPlayingEntry)
{
    PlayTo("/go1", "loop");
    ASSERT_TRUE(StepUntil(m_C, [&] { return Peak("master") > 0.4f; }));
    ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/tone.wavc", SquareWav()));
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/tone.wavc", nullptr));
    // The playing entry goes on with the bytes it started with.
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(Step(m_C));
        usleep(2000);
    }
    EXPECT_EQ("go1/loop:p", State());
    EXPECT_GT(0.6f, Peak("master"));
    // A new one plays the new bytes: full scale.
    StopTo("/go1", "loop");
    PlayTo("/go2", "loop");
    EXPECT_TRUE(StepUntil(m_C, [&] { return Peak("master") > 0.9f; })) << Peak("master");
    // On a slow machine the level can rise within the first update, before
    // the stopped entry's freeing update has run.
    ASSERT_TRUE(Step(m_C));
    ASSERT_TRUE(Step(m_C));
    EXPECT_EQ("go2/loop:p", State());
    EXPECT_EQ(std::vector<std::string>{}, Lines("ERROR:"));
}

TEST_F(SoundComponentTest, AnObjectMadeWhereADeletedOneLivedDoesNotReachItsSounds)
{
    PlayTo("/go1", "loop");
    ASSERT_TRUE(Step(m_C));
    wyGameObject::Instance* gone = Find(m_C, "/go1");
    wyGameObject::Delete(m_C, gone);
    ASSERT_TRUE(Step(m_C));
    // The sound outlives its object.
    EXPECT_EQ("go1/loop:p", State());
    // Made after the deletion, wherever the allocator puts it.
    wyGameObject::Instance* fresh =
        wyGameObject::Spawn(m_C, "/player.goc", wyHashString64("/go3"), nullptr, 0, Vectormath::Aos::Point3(0.0f),
                            Vectormath::Aos::Quat::identity(), Vectormath::Aos::Vector3(1.0f));
    ASSERT_NE(nullptr, fresh);
    SCOPED_TRACE(fresh == gone ? "same address" : "another address");
    ASSERT_TRUE(Step(m_C));
    StopTo("/go3", "loop");
    GainTo("/go3", "loop", 0.0f);
    ASSERT_TRUE(Step(m_C));
    ASSERT_TRUE(Step(m_C));
    EXPECT_EQ("go1/loop:p", State());
    // Its own sounds are its own.
    PlayTo("/go3", "loop");
    ASSERT_TRUE(Step(m_C));
    StopTo("/go3", "loop");
    ASSERT_TRUE(Step(m_C));
    EXPECT_EQ("?/loop:e go1/loop:p", State());
}
