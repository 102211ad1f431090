// The sound resources: the decoder chosen by the data's name, the kind a
// sound description may name, its group, and its reload that changes nothing.
#include "sound_fixture.h"

using namespace wyGameSystem;

namespace
{
    // gtest takes the suite name from the token given to TEST_F, so the alias lists these tests
    // under their own name while the state still comes from the shared fixture.
    typedef gstest::SoundTest SoundResourceTest;
}

TEST(SoundDataTypeOf, OggcByNameOnly)
{
    // The suffix must stand at the very end, in lower case, with at least one character before it:
    // "a.oggc" is Ogg, but ".oggc" alone, "/a.OGGC" and "/a.oggc.wavc" are not. Whatever does not
    // match, the empty name included, falls back to WAV.
    const struct
    {
        const char* m_Name;
        wySound::SoundDataType m_Type;
    } cases[] = {
        {"/a.oggc", wySound::SOUND_DATA_TYPE_OGG_VORBIS}, {"a.oggc", wySound::SOUND_DATA_TYPE_OGG_VORBIS},
        {".oggc", wySound::SOUND_DATA_TYPE_WAV},           {"/a.wavc", wySound::SOUND_DATA_TYPE_WAV},
        {"/a.oggc.wavc", wySound::SOUND_DATA_TYPE_WAV},     {"/a.OGGC", wySound::SOUND_DATA_TYPE_WAV},
        {"", wySound::SOUND_DATA_TYPE_WAV},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.m_Type, SoundDataTypeOf(c.m_Name)) << c.m_Name;
}

TEST_F(SoundResourceTest, TheNameChoosesTheDecoder)
{
    const std::string wav = gstest::SoundFixture("tone440_44100.wav"), ogg = gstest::SoundFixture("tone660_22050.ogg");
    const struct
    {
        const char* m_Name;
        const std::string* m_Bytes;
        wySound::Result m_Instance; // of NewSoundInstance on the data
    } cases[] = {
        {"/w.wavc", &wav, wySound::RESULT_OK},
        {"/o.oggc", &ogg, wySound::RESULT_OK},
        {"/ogg_named.wavc", &ogg, wySound::RESULT_DECODE_ERROR},
        {"/wav_named.oggc", &wav, wySound::RESULT_DECODE_ERROR},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + c.m_Name, *c.m_Bytes));
        void* data = nullptr;
        // Loading succeeds for the two misnamed rows as well. The clash between name and bytes
        // shows only when an instance is made from the data.
        ASSERT_EQ(wyResource::RESULT_OK, Get(c.m_Name, &data)) << c.m_Name;
        wySound::HSoundInstance instance = nullptr;
        EXPECT_EQ(c.m_Instance, wySound::NewSoundInstance((wySound::HSoundData)data, &instance)) << c.m_Name;
        if (instance)
            wySound::DeleteSoundInstance(instance);
    }
}

TEST_F(SoundResourceTest, ADescriptionNamesSoundDataOnly)
{
    WriteSound("/material.soundc", "/sprite/m.materialc");
    WriteSound("/missing.soundc", "/missing.wavc");
    const struct
    {
        const char* m_Name;
        wyResource::Result m_Result;
        const char* m_Line;
    } cases[] = {
        {"/material.soundc", wyResource::RESULT_FORMAT_ERROR,
         "ERROR:GAMESYS: /sprite/m.materialc is not a wavc or oggc resource.\n"},
        {"/missing.soundc", wyResource::RESULT_RESOURCE_NOT_FOUND, nullptr},
    };
    for (const auto& c : cases)
    {
        // Each row compares the complete list of its error lines, so lines left from the row
        // before would fail it.
        m_Log.Clear();
        EXPECT_EQ(c.m_Result, Get(c.m_Name)) << c.m_Name;
        if (c.m_Line)
        {
            EXPECT_EQ(std::vector<std::string>{c.m_Line}, Lines("ERROR:")) << c.m_Name;
        }
        // Nothing fetched stays loaded.
        EXPECT_EQ(0u, RefCount("/sprite/m.materialc")) << c.m_Name;
    }
}

TEST_F(SoundResourceTest, DescriptionDefaultsAndItsGroup)
{
    WriteSound("/plain.soundc", "/tone.oggc");
    // The 7 must come back as 1: any non-zero looping value is stored as a plain flag.
    WriteSound("/fx.soundc", "/tone.wavc", "looping: 7 group: \"fx\" gain: 0.25");
    void* plain = nullptr;
    void* fx = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/plain.soundc", &plain));
    ASSERT_EQ(wyResource::RESULT_OK, Get("/fx.soundc", &fx));
    const Sound* p = (const Sound*)plain;
    const Sound* f = (const Sound*)fx;
    EXPECT_EQ(0, p->m_Looping);
    EXPECT_EQ(wyHashString64("master"), p->m_GroupHash);
    EXPECT_EQ(1.0f, p->m_Gain);
    EXPECT_EQ(1, f->m_Looping);
    EXPECT_EQ(wyHashString64("fx"), f->m_GroupHash);
    EXPECT_EQ(0.25f, f->m_Gain);
    float gain = 0.0f;
    // Only the result matters here: it shows that loading the description made the group. The gain
    // read back is not checked.
    EXPECT_EQ(wySound::RESULT_OK, wySound::GetGroupGain(wyHashString64("fx"), &gain));
    // These are "master" and "fx"; naming no group adds none.
    EXPECT_EQ(2u, wySound::GetGroupCount());
    // One reference from each description to its own data, 1 + 1.
    EXPECT_EQ(2u, RefCount("/tone.wavc") + RefCount("/tone.oggc"));
}

TEST_F(SoundResourceTest, AGroupThatCannotBeMadeIsLoggedAndTheSoundLoads)
{
    // Counting from the groups already present fills exactly the free slots, so "late" finds none
    // left.
    for (uint32 i = wySound::GetGroupCount(); i < wySound::MAX_GROUPS; ++i)
        ASSERT_EQ(wySound::RESULT_OK, wySound::AddGroup(("g" + std::to_string(i)).c_str()));
    WriteSound("/late.soundc", "/tone.wavc", "group: \"late\"");
    EXPECT_EQ(wyResource::RESULT_OK, Get("/late.soundc"));
    EXPECT_EQ(std::vector<std::string>{"ERROR:GAMESYS: Failed to create group 'late' (-12)\n"}, Lines("ERROR:"));
}

TEST_F(SoundResourceTest, ADescriptionReloadChangesNothing)
{
    WriteSound("/s.soundc", "/tone.wavc", "gain: 0.5");
    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/s.soundc", &resource));
    // A copy by value, since the reload works on the same record and a pointer would compare it
    // with itself.
    const Sound before = *(const Sound*)resource;
    // Data, looping, group and gain all differ from the first version, so a field that was taken
    // over would show in the comparisons below.
    WriteSound("/s.soundc", "/tone.oggc", "looping: 1 group: \"new\" gain: 2");
    EXPECT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/s.soundc", nullptr));
    const Sound* after = (const Sound*)resource;
    EXPECT_EQ(before.m_SoundData, after->m_SoundData);
    EXPECT_EQ(before.m_Looping, after->m_Looping);
    EXPECT_EQ(before.m_GroupHash, after->m_GroupHash);
    EXPECT_EQ(before.m_Gain, after->m_Gain);
    // Neither the newly named data nor the newly named group may be left behind by the reload.
    EXPECT_EQ(0u, RefCount("/tone.oggc"));
    EXPECT_EQ(1u, wySound::GetGroupCount());
}
