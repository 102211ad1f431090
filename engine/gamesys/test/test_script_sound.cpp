// The "sound" module over OpenAL Soft's null backend: groups, names, levels
// of a playing group, gains, the warnings of unknown groups, the argument
// error and the number of results each function leaves.
#include "sound_fixture.h"

#include <script/script.h>

using namespace wyGameSystem;

namespace
{
    // Runs Lua chunks against the sound module and checks what they leave in Lua globals, since
    // C++ cannot reach a chunk's locals. A test that needs a group besides master first loads a
    // sound or a collection that uses one, then calls Run with a chunk that stores its results,
    // and reads them with Number or String. The globals belong to the fixture's one Lua state, so
    // a value stays until a later chunk overwrites it. Warnings are read from the fixture's log.
    struct ScriptSoundTest : public gstest::SoundTest
    {
        // Runs chunk; its error text, or "" when it ran.
        std::string Run(const std::string& chunk)
        {
            lua_State* L = this->L();
            const int top = lua_gettop(L);
            std::string error;
            if (luaL_dostring(L, chunk.c_str()) != 0)
            {
                // Copied into the std::string before the pop, because the characters belong to Lua
                // and may be collected once the value is off the stack.
                error = lua_tostring(L, -1);
                lua_pop(L, 1);
            }
            // luaL_dostring keeps whatever the chunk returns on the stack, so a chunk must store
            // its results in globals: one with a return value fails here.
            EXPECT_EQ(top, lua_gettop(L)) << chunk;
            return error;
        }

        double Number(const char* global)
        {
            lua_getglobal(L(), global);
            // A nil or non-numeric global also reads as 0, so a check against 0 means something
            // only when the Run before it is known to have succeeded.
            double v = lua_tonumber(L(), -1);
            lua_pop(L(), 1);
            return v;
        }

        std::string String(const char* global)
        {
            lua_getglobal(L(), global);
            const char* s = lua_tostring(L(), -1);
            std::string v = s ? s : "(not a string)";
            lua_pop(L(), 1);
            return v;
        }
    };
}

TEST_F(ScriptSoundTest, GroupsAndTheirNames)
{
    WriteSound("/fx.soundc", "/tone.wavc", "group: \"fx\"");
    ASSERT_EQ(wyResource::RESULT_OK, Get("/fx.soundc"));
    EXPECT_EQ("", Run("local g = sound.get_groups()\n"
                      "n = #g\n"
                      "first = sound.get_group_name(g[1])\n"
                      "second = sound.get_group_name(g[2])\n"
                      "same = g[2] == hash('fx')"));
    EXPECT_EQ(2, Number("n"));
    EXPECT_EQ("master", String("first"));
    EXPECT_EQ("fx", String("second"));
    // A hash that no text was hashed into.
    const uint64 unknown = 0x0123456789abcdefull;
    wyScript::PushHash(L(), unknown);
    lua_setglobal(L(), "unknown");
    EXPECT_EQ("", Run("name = sound.get_group_name(unknown)"));
    // The number is written in decimal: 0x0123456789abcdef gives "unknown_81985529216486895".
    EXPECT_EQ("unknown_" + std::to_string(unknown), String("name"));
}

TEST_F(ScriptSoundTest, LevelsOfAPlayingGroup)
{
    WriteSound("/fx.soundc", "/tone.wavc", "looping: 1 group: \"fx\"");
    WriteSoundObject("/player.goc", {{"sound", "/fx.soundc"}});
    WriteCollection("/c.collectionc", "c", {{"/go", "/player.goc", 0, 0}});
    wyGameObject::Collection* c = Collection("/c.collectionc");
    ASSERT_NE(nullptr, c);
    EXPECT_EQ("", Run("rms_l, rms_r = sound.get_rms('fx', 0.05)\npeak_l, peak_r = sound.get_peak(hash('fx'), 0.05)"));
    EXPECT_EQ(0, Number("peak_l")) << "silent before anything plays";
    wyGameSystemWBX::PlaySound play;
    play.m_Delay = 0.0f;
    play.m_Gain = 1.0f;
    Send(c, "/go", "sound", play);
    // Levels rise only once sound has been mixed, so the chunk is run again until the left peak
    // passes 0.4. Its last run also leaves the other three globals, so the checks below compare
    // values of the same moment.
    ASSERT_TRUE(StepUntil(c, [&] {
        Run("rms_l, rms_r = sound.get_rms('fx', 0.05)\npeak_l, peak_r = sound.get_peak(hash('fx'), 0.05)");
        return Number("peak_l") > 0.4;
    }));
    // A -6 dB sine, in both channels.
    EXPECT_NEAR(0.5, Number("peak_r"), 0.05);
    // The RMS of a sine is its peak over the square root of 2: 0.5 / 1.414 is about 0.354, so
    // 0.304 to 0.404 passes.
    EXPECT_NEAR(0.5 / sqrt(2.0), Number("rms_l"), 0.05);
    EXPECT_NEAR(0.5 / sqrt(2.0), Number("rms_r"), 0.05);
    EXPECT_EQ("", Run("sound.set_group_gain('fx', 0.25)\ngain = sound.get_group_gain(hash('fx'))"));
    EXPECT_EQ(0.25, Number("gain"));
    EXPECT_EQ(std::vector<std::string>{}, Lines("WARNING:"));
}

TEST_F(ScriptSoundTest, UnknownGroupsWarnAndGiveZero)
{
    const struct
    {
        const char* m_Chunk;
        const char* m_Line;
    } cases[] = {
        {"a, b = sound.get_rms('none', 1)\nr = a + b", "WARNING:GAMESYS: Failed to get RMS (-13)\n"},
        {"a, b = sound.get_peak('none', 1)\nr = a + b", "WARNING:GAMESYS: Failed to get peak (-13)\n"},
        {"r = sound.get_group_gain('none')", "WARNING:GAMESYS: Failed to get group gain (-13)\n"},
        {"sound.set_group_gain('none', 0.5)\nr = 0", "WARNING:GAMESYS: Failed to set group gain (-13)\n"},
    };
    for (const auto& c : cases)
    {
        m_Log.Clear();
        // In the first two cases a + b raises if either result is nil, so an empty error text also
        // shows that both levels came back.
        EXPECT_EQ("", Run(std::string("r = nil\n") + c.m_Chunk)) << c.m_Chunk;
        EXPECT_EQ(0, Number("r")) << c.m_Chunk;
        EXPECT_EQ(std::vector<std::string>{c.m_Line}, Lines("WARNING:")) << c.m_Chunk;
    }
}

TEST_F(ScriptSoundTest, ArgumentsAndResults)
{
    const struct
    {
        const char* m_Call;
        int m_Results; // -1: raises "hash or string expected"
    } cases[] = {
        {"sound.is_music_playing()", 1},
        {"sound.get_rms('master', 0.1)", 2},
        {"sound.get_peak('master', 0.1)", 2},
        {"sound.set_group_gain('master', 1)", 0},
        {"sound.get_group_gain('master')", 1},
        {"sound.get_groups()", 1},
        {"sound.get_group_name(hash('master'))", 1},
        {"sound.is_phone_call_active()", 1},
        {"sound.get_rms({}, 0.1)", -1},
        {"sound.get_peak(1, 0.1)", -1},
        {"sound.set_group_gain(nil, 1)", -1},
        {"sound.get_group_gain(true)", -1},
        {"sound.get_group_name({})", -1},
    };
    for (const auto& c : cases)
    {
        // select('#', ...) counts nils too and gives 0 for a call without results, so get_rms sets
        // count to 2. When the call raises, count keeps its old value, which is why only the other
        // branch reads it.
        const std::string error = Run(std::string("count = select('#', ") + c.m_Call + ")");
        if (c.m_Results < 0)
        {
            EXPECT_NE(std::string::npos, error.find("bad argument #1 to '")) << c.m_Call << ": " << error;
            EXPECT_NE(std::string::npos, error.find("(hash or string expected)")) << c.m_Call << ": " << error;
        }
        else
        {
            EXPECT_EQ("", error) << c.m_Call;
            EXPECT_EQ(c.m_Results, Number("count")) << c.m_Call;
        }
    }
    // In Lua nil == false is false, so a function that returned nil would fail this check.
    EXPECT_EQ("", Run("music = sound.is_music_playing()\nphone = sound.is_phone_call_active()\n"
                      "both = (music == false) and (phone == false)"));
    lua_getglobal(L(), "both");
    EXPECT_TRUE(lua_toboolean(L(), -1));
    lua_pop(L(), 1);
}
