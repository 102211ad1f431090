// Particle effect tests: the sprite harness (texture, texture set and
// material kinds over the recording device) with the particle effect
// resource and component kinds from the registration tables. Effects are
// written at test time from a few emitter parameters; each test's game
// object "/obj" carries the effect as component "fx" and, when given, a
// script "script" whose init runs the given lines.
#ifndef GAMESYS_TEST_PARTICLEFX_FIXTURE_H
#define GAMESYS_TEST_PARTICLEFX_FIXTURE_H

#include <stdio.h>

#include <string>
#include <vector>

#include "sprite_fixture.h"

#include <particle/particle.h>

#include "gamesys/components/comp_particlefx.h"
#include "gamesys/gamesys.wbx.h"

namespace gstest
{
    // One emitter of a test effect.
    struct EmitterSpec
    {
        const char* m_Id = "e";
        bool m_Loop = false;
        float m_Duration = 0.2f;    // seconds of spawning per cycle
        float m_SpawnRate = 60.0f;  // particles per second
        float m_LifeTime = 0.25f;   // seconds
        float m_Red = 1.0f;         // particle colour
        float m_Size = 4.0f;        // particle size
        const char* m_Blend = "BLEND_MODE_ALPHA";
        const char* m_Animation = "anim";
        const char* m_TileSource = "/fx/t.texturesetc";
        const char* m_Material = "/sprite/m.materialc";
        uint32 m_MaxParticles = 32;
    };

    inline std::string EmitterText(const EmitterSpec& e)
    {
        char buf[2048];
        snprintf(buf, sizeof(buf),
                 "emitters { id: \"%s\" mode: %s duration: %g space: EMISSION_SPACE_WORLD position { } rotation { }\n"
                 "  tile_source: \"%s\" animation: \"%s\" material: \"%s\" blend_mode: %s\n"
                 "  max_particle_count: %u type: EMITTER_TYPE_CIRCLE\n"
                 "  properties { key: EMITTER_KEY_SPAWN_RATE points { x: 0 y: %g t_x: 1 t_y: 0 } }\n"
                 "  properties { key: EMITTER_KEY_PARTICLE_LIFE_TIME points { x: 0 y: %g t_x: 1 t_y: 0 } }\n"
                 "  properties { key: EMITTER_KEY_PARTICLE_SIZE points { x: 0 y: %g t_x: 1 t_y: 0 } }\n"
                 "  properties { key: EMITTER_KEY_PARTICLE_RED points { x: 0 y: %g t_x: 1 t_y: 0 } }\n"
                 "  properties { key: EMITTER_KEY_PARTICLE_GREEN points { x: 0 y: 1 t_x: 1 t_y: 0 } }\n"
                 "  properties { key: EMITTER_KEY_PARTICLE_BLUE points { x: 0 y: 1 t_x: 1 t_y: 0 } }\n"
                 "  properties { key: EMITTER_KEY_PARTICLE_ALPHA points { x: 0 y: 1 t_x: 1 t_y: 0 } }\n"
                 "  particle_properties { key: PARTICLE_KEY_SCALE points { x: 0 y: 1 t_x: 1 t_y: 0 } }\n"
                 "  particle_properties { key: PARTICLE_KEY_RED points { x: 0 y: 1 t_x: 1 t_y: 0 } }\n"
                 "  particle_properties { key: PARTICLE_KEY_GREEN points { x: 0 y: 1 t_x: 1 t_y: 0 } }\n"
                 "  particle_properties { key: PARTICLE_KEY_BLUE points { x: 0 y: 1 t_x: 1 t_y: 0 } }\n"
                 "  particle_properties { key: PARTICLE_KEY_ALPHA points { x: 0 y: 1 t_x: 1 t_y: 0 } }\n"
                 "}\n",
                 e.m_Id, e.m_Loop ? "PLAY_MODE_LOOP" : "PLAY_MODE_ONCE", e.m_Duration, e.m_TileSource,
                 e.m_Animation, e.m_Material, e.m_Blend, e.m_MaxParticles, e.m_SpawnRate, e.m_LifeTime, e.m_Size,
                 e.m_Red);
        return buf;
    }

    class ParticleFXTest : public SpriteTest
    {
    public:
        wyGameSystem::ParticleFXContext m_ParticleContext = {};

    protected:
        void RegisterResourceKinds() override
        {
            SpriteTest::RegisterResourceKinds();
            RegisterKind("particlefxc");
        }

        void RegisterComponentKinds() override
        {
            SpriteTest::RegisterComponentKinds();
            m_ParticleContext.m_Factory = m_Factory;
            m_ParticleContext.m_RenderContext = m_Render.m_RenderContext;
            // A test may lower them before its first collection: each world
            // copies the context when it is made.
            m_ParticleContext.m_MaxParticleFXCount = 8;
            m_ParticleContext.m_MaxParticleCount = 256;
            wyGameSystem::RegistrationContexts contexts;
            contexts.m_RenderContext = m_Render.m_RenderContext;
            contexts.m_ParticleFX = &m_ParticleContext;
            for (const wyGameSystem::ComponentTypeRow* row = wyGameSystem::COMPONENT_TYPE_ROWS; row->m_Extension; ++row)
                if (strcmp(row->m_Extension, "particlefxc") == 0)
                {
                    wyGameSystem::ComponentTypeRow rows[2] = {*row, {}};
                    ASSERT_EQ(wyGameObject::RESULT_OK,
                              wyGameSystem::RegisterComponentRows(m_Factory, m_Register, rows, contexts));
                }
        }

        void WriteCommonContent() override
        {
            SpriteTest::WriteCommonContent();
            mkdir((m_Dir.Path() + "/fx").c_str(), 0700);
            WriteTextureSet("/fx/t.texturesetc", {NumberedFrame(0), NumberedFrame(1)}, Animation("anim", 0, 2));
        }

        void TearDown() override
        {
            SpriteTest::TearDown();
            EXPECT_EQ(0u, wyGameSystem::GetParticleFXCallbackCount()) << "callback records leaked";
        }

    public:
        void WriteEffect(const std::string& path, const std::vector<EmitterSpec>& emitters)
        {
            std::string text;
            for (const EmitterSpec& e : emitters)
                text += EmitterText(e);
            Encode(path, "particle/particle.proto", "wyParticleWBX.ParticleFX", text);
        }

        // The collection (default "/fx/main.collectionc"): "/obj" at (x, y)
        // with the effect as "fx", a script of the given source when given,
        // and the extra instances. Its game object and script files are
        // named after the collection, so that each collection has its own.
        wyGameObject::Collection* Scene(const std::string& effect, const std::string& script_source = "",
                                        const std::string& extra = "", float x = 0.0f, float y = 0.0f,
                                        const std::string& collection = "/fx/main.collectionc")
        {
            const std::string stem = collection.substr(0, collection.rfind('.'));
            std::string go = "components { id: \"fx\" component: \"" + effect + "\" }\n";
            if (!script_source.empty())
            {
                std::string source = script_source;
                for (size_t i = source.find('\n'); i != std::string::npos; i = source.find('\n', i + 2))
                    source.replace(i, 1, "\\n");
                Encode(stem + ".scriptc", "gameobject/lua_module.proto", "wyLuaWBX.LuaModule",
                       "source { script: \"" + source + "\" filename: \"" + stem + ".script\" }\n");
                go += "components { id: \"script\" component: \"" + stem + ".scriptc\" }\n";
            }
            Encode(stem + ".goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc", go);
            char buf[256];
            snprintf(buf, sizeof(buf), "instances { id: \"/obj\" prototype: \"%s.goc\" position { x: %g y: %g } }\n",
                     stem.c_str(), x, y);
            Encode(collection, "gameobject/gameobject.proto", "wyGameObjectWBX.CollectionDesc",
                   "name: \"" + collection + "\"\n" + buf + extra);
            return Collection(collection.c_str());
        }

        wyGameSystem::ParticleFXWorld* FXWorld(wyGameObject::Collection* c)
        {
            wyResource::ResourceType type = 0;
            if (wyResource::GetTypeFromExtension(m_Factory, "particlefxc", &type) != wyResource::RESULT_OK)
                return nullptr;
            uint32 index = 0;
            if (!wyGameObject::FindComponentType(m_Register, type, &index))
                return nullptr;
            return (wyGameSystem::ParticleFXWorld*)wyGameObject::GetWorld(c, index);
        }

        // Posts a payload of schema T to /obj#fx (or fragment) and dispatches.
        template <typename T>
        void SendFX(wyGameObject::Collection* c, const T& payload, const char* fragment = "fx",
                    wyMessage::MessageDestroyCallback destroy = nullptr)
        {
            wyMessage::URL receiver = Address(c, "/obj", fragment);
            const wyWBX::Descriptor* d = T::m_WBXDescriptor;
            ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(nullptr, &receiver, d->m_NameHash, 0, (uintptr)d, &payload,
                                                            sizeof(payload), destroy));
            wyMessage::HSocket socket = receiver.m_Socket;
            ASSERT_TRUE(wyGameObject::DispatchMessages(c, &socket, 1));
        }

        void Play(wyGameObject::Collection* c)
        {
            wyGameSystemWBX::PlayParticleFX play = {};
            SendFX(c, play);
        }

        // Particles the world's context wrote in its last Update.
        uint32 Particles(wyGameObject::Collection* c)
        {
            wyParticle::Stats stats;
            stats.m_StructSize = sizeof(stats);
            wyParticle::GetStats(FXWorld(c)->m_ParticleContext, &stats);
            return stats.m_ParticleCount;
        }

        uint32 RefCount(const char* name)
        {
            wyResource::SResourceDescriptor d = {};
            if (wyResource::GetDescriptor(m_Factory, name, &d) != wyResource::RESULT_OK)
                return 0;
            return d.m_ReferenceCount;
        }

        std::string LogText()
        {
            std::string text;
            for (const std::string& line : m_Log.Lines())
                text += line;
            return text;
        }

        // Captured lines holding text.
        uint32 LogCount(const std::string& text)
        {
            uint32 n = 0;
            for (const std::string& line : m_Log.Lines())
                n += line.find(text) != std::string::npos;
            return n;
        }

        // Frames of dt until the world has no play, at most limit; the number run.
        uint32 RunUntilNoPlays(wyGameObject::Collection* c, uint32 limit = 600)
        {
            uint32 n = 0;
            while (n < limit && FXWorld(c)->m_Instances.Size() > 0)
            {
                Draw(c);
                ++n;
            }
            return n;
        }
    };
}

#endif
