// The sound kinds' harness: the sound system on its "default" device over
// OpenAL Soft's null backend (which mixes, so levels can be read back), the
// sprite harness's kinds (for a material to name), the three sound resource
// kinds and the sound component. The sox-made fixtures of the sound library
// are copied in as /tone.wavc (0.5 s of 440 Hz at -6 dB, mono 44.1 kHz) and
// /tone.oggc (0.5 s of 660 Hz at -6 dB, stereo 22.05 kHz).
#ifndef GAMESYS_TEST_SOUND_FIXTURE_H
#define GAMESYS_TEST_SOUND_FIXTURE_H

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <functional>

#include "sprite_fixture.h"

#include <sound/sound.h>

#include "gamesys/components/comp_sound.h"
#include "gamesys/gamesys.wbx.h"
#include "gamesys/resources/res_sound.h"

namespace gstest
{
    inline std::string SoundFixture(const char* name)
    {
        return wytest::ReadFile(std::string(WY_SOUND_FIXTURES) + "/" + name);
    }

    class SoundTest : public SpriteTest
    {
    protected:
        void SetUp() override
        {
            setenv("ALSOFT_DRIVERS", "null", 1);
            wySound::InitializeParams params;
            wySound::SetDefaultInitializeParams(&params);
            params.m_OutputDevice = "default";
            ASSERT_EQ(wySound::RESULT_OK, wySound::Initialize(0, &params));
            SpriteTest::SetUp();
            if (HasFatalFailure())
                return;
            const std::string wav = SoundFixture("tone440_44100.wav"), ogg = SoundFixture("tone660_22050.ogg");
            ASSERT_FALSE(wav.empty());
            ASSERT_FALSE(ogg.empty());
            ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/tone.wavc", wav));
            ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/tone.oggc", ogg));
        }

        void TearDown() override
        {
            SpriteTest::TearDown();
            wySound::Finalize();
        }

        void RegisterResourceKinds() override
        {
            SpriteTest::RegisterResourceKinds();
            for (const char* kind : {"wavc", "oggc", "soundc"})
                RegisterKind(kind);
        }

        void RegisterComponentKinds() override
        {
            SpriteTest::RegisterComponentKinds();
            for (const wyGameSystem::ComponentTypeRow* row = wyGameSystem::COMPONENT_TYPE_ROWS; row->m_Extension; ++row)
                if (strcmp(row->m_Extension, "soundc") == 0)
                {
                    wyGameSystem::ComponentTypeRow rows[2] = {*row, {}};
                    ASSERT_EQ(wyGameObject::RESULT_OK, wyGameSystem::RegisterComponentRows(
                                                           m_Factory, m_Register, rows, wyGameSystem::RegistrationContexts()));
                }
        }

    public:
        // A sound description; extra is more protobuf text (looping, group, gain).
        void WriteSound(const std::string& path, const char* sound, const std::string& extra = "")
        {
            Encode(path, "gamesys/sound.proto", "wySoundWBX.SoundDesc", std::string("sound: \"") + sound + "\" " + extra);
        }

        // A game object whose components are the sounds (id, path).
        void WriteSoundObject(const std::string& path, const std::vector<std::pair<const char*, const char*>>& sounds)
        {
            std::string text;
            for (const auto& s : sounds)
                text += std::string("components { id: \"") + s.first + "\" component: \"" + s.second + "\" }\n";
            Encode(path, "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc", text);
        }

        wyGameSystem::SoundWorld* GetSoundWorld(wyGameObject::Collection* c)
        {
            wyResource::ResourceType type = 0;
            if (wyResource::GetTypeFromExtension(m_Factory, "soundc", &type) != wyResource::RESULT_OK)
                return nullptr;
            uint32 index = 0;
            if (!wyGameObject::FindComponentType(m_Register, type, &index))
                return nullptr;
            return (wyGameSystem::SoundWorld*)wyGameObject::GetWorld(c, index);
        }

        // One frame of the collection without drawing; false when a phase failed.
        bool Step(wyGameObject::Collection* c, float dt = 1.0f / 60.0f)
        {
            m_UpdateContext.m_DT = dt;
            bool ok = true;
            if (c)
            {
                ok = wyGameObject::Update(c, &m_UpdateContext) && ok;
                ok = wyGameObject::PostUpdate(c) && ok;
            }
            return wyGameObject::PostUpdate(m_Register) && ok;
        }

        // Steps (sleeping 2 ms between frames, so the device takes buffers)
        // until done() holds or bound seconds have passed; whether it held.
        bool StepUntil(wyGameObject::Collection* c, const std::function<bool()>& done, double bound = 20.0)
        {
            struct timespec start, now;
            clock_gettime(CLOCK_MONOTONIC, &start);
            for (;;)
            {
                if (done())
                    return true;
                clock_gettime(CLOCK_MONOTONIC, &now);
                if ((double)(now.tv_sec - start.tv_sec) + 1e-9 * (double)(now.tv_nsec - start.tv_nsec) > bound)
                    return false;
                EXPECT_TRUE(Step(c));
                usleep(2000);
            }
        }

        uint32 RefCount(const char* name)
        {
            wyResource::SResourceDescriptor d = {};
            return wyResource::GetDescriptor(m_Factory, name, &d) == wyResource::RESULT_OK ? d.m_ReferenceCount : 0;
        }
    };
}

#endif
