// Prototypes: loading, curve tables, invalid keys, reloads, and the schema's
// registration.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <particle/particle.h>
#include <wbx/wbx.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>
#include <wytest/log_capture.h>

#include "fixtures.h"
#include "particle/particle_private.h"

using particle_test::PrototypeHolder;

// Checks that a lookup by name gives the very descriptor object of the generated code, by
// comparing addresses and not contents.
TEST(ParticleSchema, LookupNamesFindTheGeneratedDescriptors)
{
    // The registry has to be filled before GetDescriptor can find anything by name.
    wyWBX::RegisterAllTypes();
    struct Case
    {
        const char* m_Name;
        const wyWBX::Descriptor* m_Descriptor;
    };
    const Case cases[] = {
        {"particle_fx", wyParticleWBX::ParticleFX::m_WBXDescriptor},
        {"emitter", wyParticleWBX::Emitter::m_WBXDescriptor},
        {"particle_property", wyParticleWBX::Emitter::ParticleProperty::m_WBXDescriptor},
        {"modifier", wyParticleWBX::Modifier::m_WBXDescriptor},
        {"spline_point", wyParticleWBX::SplinePoint::m_WBXDescriptor},
        // Two messages share "property": the registry keeps the emitter's.
        {"property", wyParticleWBX::Emitter::Property::m_WBXDescriptor},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.m_Descriptor, wyWBX::GetDescriptor(c.m_Name)) << c.m_Name;
    // The modifier's message has the same name but cannot be reached by it; code that needs this
    // descriptor has to use the generated pointer.
    EXPECT_STREQ("property", wyParticleWBX::Modifier::Property::m_WBXDescriptor->m_Name);

    const wyWBX::EnumDescriptor* enums[] = {
        &wyParticleWBX::EmitterType_DESCRIPTOR, &wyParticleWBX::PlayMode_DESCRIPTOR,
        &wyParticleWBX::EmissionSpace_DESCRIPTOR, &wyParticleWBX::EmitterKey_DESCRIPTOR,
        &wyParticleWBX::ParticleKey_DESCRIPTOR, &wyParticleWBX::ModifierType_DESCRIPTOR,
        &wyParticleWBX::ModifierKey_DESCRIPTOR, &wyParticleWBX::BlendMode_DESCRIPTOR,
        &wyParticleWBX::SizeMode_DESCRIPTOR, &wyParticleWBX::ParticleOrientation_DESCRIPTOR,
    };
    // Runs parallel to enums: entry i of both arrays must be the same enumeration, so the two are
    // extended together.
    const char* names[] = {"emitter_type", "play_mode", "emission_space", "emitter_key", "particle_key",
                           "modifier_type", "modifier_key", "blend_mode", "size_mode", "particle_orientation"};
    for (uint32 i = 0; i < sizeof(names) / sizeof(names[0]); ++i)
        EXPECT_STREQ(names[i], enums[i]->m_Name);
    // The keys run from 0 to 11, and the count doubles as the first invalid key.
    EXPECT_EQ(12, wyWBX::GetEnumValue(&wyParticleWBX::EmitterKey_DESCRIPTOR, "EMITTER_KEY_COUNT"));
    EXPECT_EQ(2, wyWBX::GetEnumValue(&wyParticleWBX::BlendMode_DESCRIPTOR, "BLEND_MODE_ADD_ALPHA"));
}

TEST(ParticlePrototype, LoadsEmittersTablesAndPaths)
{
    // Declared before the holder, so that anything logged while the prototype loads is captured.
    wytest::LogCapture log;
    PrototypeHolder holder("two_emitters");
    wyParticle::Prototype* prototype = holder.m_Prototype;
    // Fatal, because all that follows reads through the pointer.
    ASSERT_NE(wyParticle::INVALID_PROTOTYPE, prototype);
    EXPECT_TRUE(log.Lines().empty());
    ASSERT_EQ(2u, wyParticle::GetEmitterCount(prototype));

    EXPECT_STREQ("/fire.materialc", wyParticle::GetMaterialPath(prototype, 0));
    EXPECT_STREQ("/fire.texturesetc", wyParticle::GetTileSourcePath(prototype, 0));
    EXPECT_STREQ("/smoke.materialc", wyParticle::GetMaterialPath(prototype, 1));
    EXPECT_STREQ("/smoke.texturesetc", wyParticle::GetTileSourcePath(prototype, 1));
    // Loading fills in the paths only. The resource pointers stay null until the caller has loaded
    // the files and set them.
    EXPECT_EQ(nullptr, wyParticle::GetMaterial(prototype, 0));
    EXPECT_EQ(nullptr, wyParticle::GetTileSource(prototype, 1));

    const wyParticle::EmitterPrototype& fire = prototype->m_Emitters[0];
    const wyParticle::EmitterPrototype& smoke = prototype->m_Emitters[1];
    // ADD_ALPHA is reported as ADD, in the prototype and in the message.
    EXPECT_EQ(wyParticle::BLEND_MODE_ADD, fire.m_BlendMode);
    EXPECT_EQ(wyParticleWBX::BLEND_MODE_ADD, prototype->m_WBX->m_Emitters[0].m_BlendMode);
    EXPECT_EQ(wyParticle::BLEND_MODE_MULT, smoke.m_BlendMode);
    EXPECT_EQ(wyHashString64("flame"), fire.m_Animation);
    EXPECT_EQ(wyHashString64("puff"), smoke.m_Animation);

    const wyParticle::Property& rate = fire.m_Properties[wyParticleWBX::EMITTER_KEY_SPAWN_RATE];
    // The curve is constant, so any parameter reads the same value; the spread is kept beside the
    // table and is not mixed into it.
    EXPECT_FLOAT_EQ(30.0f, wyParticle::ReadProperty(rate, 0.7f));
    EXPECT_FLOAT_EQ(2.0f, rate.m_Spread);
    // Life time 1 + 2 t: the bound adds the whole slope to the last segment's start.
    EXPECT_NEAR(1.0f + 2.0f * 63.0f / 64.0f + 2.0f, fire.m_MaxParticleLifeTime, 1e-4f);
    // No life-time curve: 0.
    EXPECT_EQ(0.0f, smoke.m_MaxParticleLifeTime);
    const wyParticle::Property& alpha = fire.m_ParticleProperties[wyParticleWBX::PARTICLE_KEY_ALPHA];
    EXPECT_NEAR(0.75f, wyParticle::ReadProperty(alpha, 0.25f), 1e-5f);
    // Keys without an entry read 0 everywhere.
    EXPECT_EQ(0.0f, wyParticle::ReadProperty(fire.m_Properties[wyParticleWBX::EMITTER_KEY_PARTICLE_SPEED], 0.5f));

    EXPECT_EQ(0u, fire.m_Modifiers.Size());
    ASSERT_EQ(1u, smoke.m_Modifiers.Size());
    const wyParticle::Property& magnitude = smoke.m_Modifiers[0].m_Properties[wyParticleWBX::MODIFIER_KEY_MAGNITUDE];
    EXPECT_FLOAT_EQ(4.0f, wyParticle::ReadProperty(magnitude, 0.5f));
    EXPECT_FLOAT_EQ(0.5f, magnitude.m_Spread);

    // Addresses of plain ints serve as resources here, since the prototype only has to hand back
    // the pointer it was given.
    int material = 0, tile_source = 0;
    wyParticle::SetMaterial(prototype, 1, &material);
    wyParticle::SetTileSource(prototype, 1, &tile_source);
    EXPECT_EQ(&material, wyParticle::GetMaterial(prototype, 1));
    EXPECT_EQ(&tile_source, wyParticle::GetTileSource(prototype, 1));
}

// Keys index fixed arrays of curve tables. Key 12 equals EMITTER_KEY_COUNT and would be one past
// the end, so such an entry must be dropped before its curve is sampled. The rest of the file
// still loads.
TEST(ParticlePrototype, InvalidKeysAreSkippedWithAWarning)
{
    wytest::LogCapture log;
    PrototypeHolder holder("invalid_keys");
    ASSERT_NE(wyParticle::INVALID_PROTOTYPE, holder.m_Prototype);
    // The whole log is compared, so there must be one warning per bad entry, in this order, and
    // nothing else.
    EXPECT_EQ((std::vector<std::string>{
                  "WARNING:PARTICLE: The key 12 is not a valid emitter key.\n",
                  "WARNING:PARTICLE: The key 6 is not a valid particle key.\n",
                  "WARNING:PARTICLE: The key 2 is not a valid modifier key.\n",
              }),
              log.Lines());

    // The valid entries beside them load; the skipped curves (value 7) land nowhere.
    const wyParticle::EmitterPrototype& e = holder.m_Prototype->m_Emitters[0];
    EXPECT_FLOAT_EQ(9.0f, wyParticle::ReadProperty(e.m_Properties[wyParticleWBX::EMITTER_KEY_PARTICLE_SIZE], 0));
    ASSERT_EQ(1u, e.m_Modifiers.Size());
    EXPECT_FLOAT_EQ(6.0f, e.m_Modifiers[0].m_Properties[wyParticleWBX::MODIFIER_KEY_MAX_DISTANCE].m_Segments[0].m_Y);
    // Looks through all the tables for the value 7, so a skipped curve written under a wrong but
    // valid key would be found as well.
    for (uint32 k = 0; k < wyParticleWBX::EMITTER_KEY_COUNT; ++k)
        EXPECT_NE(7.0f, wyParticle::ReadProperty(e.m_Properties[k], 0)) << k;
    for (uint32 k = 0; k < wyParticleWBX::PARTICLE_KEY_COUNT; ++k)
        EXPECT_NE(7.0f, wyParticle::ReadProperty(e.m_ParticleProperties[k], 0)) << k;
    // A modifier with an invalid property is kept, and the property the file does not validly set
    // reads 0.
    EXPECT_EQ(0.0f, e.m_Modifiers[0].m_Properties[wyParticleWBX::MODIFIER_KEY_MAGNITUDE].m_Segments[0].m_Y);
}

namespace
{
    // Output callback for SaveMessage. It appends, so the message may arrive in several pieces;
    // returning true reports the piece as written.
    bool Write(void* context, const void* data, uint32 size)
    {
        std::vector<unsigned char>* out = (std::vector<unsigned char>*)context;
        out->insert(out->end(), (const unsigned char*)data, (const unsigned char*)data + size);
        return true;
    }

    // one_emitter with its first emitter changed by edit, encoded again.
    template <typename Edit>
    std::vector<unsigned char> EditedOneEmitter(Edit edit)
    {
        // Goes through the real decoder and encoder, so the test feeds NewPrototype a well-formed
        // file in which only the edited field is unusual.
        std::vector<unsigned char> bytes = particle_test::ReadFixture("one_emitter");
        void* message = 0;
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a vector cannot do.
        EXPECT_EQ(wyWBX::RESULT_OK, wyWBX::LoadMessage(bytes.data(), (uint32)bytes.size(),
                                                       wyParticleWBX::ParticleFX::m_WBXDescriptor, &message));
        wyParticleWBX::ParticleFX* fx = (wyParticleWBX::ParticleFX*)message;
        // Hands over the first emitter, so the fixture must contain at least one.
        edit(&fx->m_Emitters.m_Data[0]);
        std::vector<unsigned char> out;
        EXPECT_EQ(wyWBX::RESULT_OK, wyWBX::SaveMessage(fx, wyParticleWBX::ParticleFX::m_WBXDescriptor, &out, Write));
        // The message can go now, because out holds its own copy of the encoded bytes.
        wyWBX::FreeMessage(message);
        return out;
    }
}

// Numbers an enumeration does not name: the file is refused when the field
// is required, and the field reads as its default when it is optional.
TEST(ParticlePrototype, UnnamedEnumerationValues)
{
    // A plain function pointer, so that one table can hold different lambdas; they convert to it
    // because they capture nothing.
    typedef void (*Edit)(wyParticleWBX::Emitter*);
    struct Case
    {
        const char* m_Name;
        Edit m_Edit;
    } refused[] = {
        {"mode", [](wyParticleWBX::Emitter* e) { e->m_Mode = (wyParticleWBX::PlayMode)7; }},
        {"space", [](wyParticleWBX::Emitter* e) { e->m_Space = (wyParticleWBX::EmissionSpace)-1; }},
        {"type", [](wyParticleWBX::Emitter* e) { e->m_Type = (wyParticleWBX::EmitterType)1000; }},
    };
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.m_Name);
        // A new capture per case, so that the message found belongs to this file and not to the
        // one before.
        wytest::LogCapture log;
        std::vector<unsigned char> bytes = EditedOneEmitter(c.m_Edit);
        EXPECT_EQ(wyParticle::INVALID_PROTOTYPE, wyParticle::NewPrototype(bytes.data(), (uint32)bytes.size()));
        EXPECT_TRUE(log.Contains("ERROR:PARTICLE: Emitter 0 names a mode, space or type that does not exist.\n"));
    }

    // The three optional fields are changed together in one file. Each must fall back on its own:
    // 9 to ALPHA, -5 to MANUAL and 2 to DEFAULT.
    std::vector<unsigned char> bytes = EditedOneEmitter([](wyParticleWBX::Emitter* e) {
        e->m_BlendMode = (wyParticleWBX::BlendMode)9;
        e->m_SizeMode = (wyParticleWBX::SizeMode)-5;
        e->m_ParticleOrientation = (wyParticleWBX::ParticleOrientation)2;
    });
    wyParticle::Prototype* prototype = wyParticle::NewPrototype(bytes.data(), (uint32)bytes.size());
    ASSERT_NE(wyParticle::INVALID_PROTOTYPE, prototype);
    const wyParticleWBX::Emitter& e = prototype->m_WBX->m_Emitters[0];
    EXPECT_EQ(wyParticleWBX::BLEND_MODE_ALPHA, e.m_BlendMode);
    EXPECT_EQ(wyParticleWBX::SIZE_MODE_MANUAL, e.m_SizeMode);
    EXPECT_EQ(wyParticleWBX::PARTICLE_ORIENTATION_DEFAULT, e.m_ParticleOrientation);
    // The blend mode is also kept in the emitter prototype, and there too it must be the default
    // and not 9.
    EXPECT_EQ(wyParticle::BLEND_MODE_ALPHA, prototype->m_Emitters[0].m_BlendMode);
    // This prototype was made without a PrototypeHolder, so the test deletes it itself.
    wyParticle::DeletePrototype(prototype);
}

TEST(ParticlePrototype, BrokenBufferIsRefused)
{
    // A length beyond the buffer, an unknown wire type, and an emitter
    // without its required fields.
    const unsigned char overlong[] = {0x0a, 0x7f, 0x00};
    const unsigned char wire_type[] = {0x0f};
    const unsigned char empty_emitter[] = {0x0a, 0x00};
    struct Case
    {
        const unsigned char* m_Bytes;
        uint32 m_Size;
    };
    const Case cases[] = {{overlong, sizeof(overlong)}, {wire_type, sizeof(wire_type)},
                          {empty_emitter, sizeof(empty_emitter)}};
    for (const Case& c : cases)
    {
        wytest::LogCapture log;
        EXPECT_EQ(wyParticle::INVALID_PROTOTYPE, wyParticle::NewPrototype(c.m_Bytes, c.m_Size));
        // The three kinds of damage end in the same general message; the caller learns only that
        // loading failed.
        EXPECT_TRUE(log.Contains("ERROR:PARTICLE: Failed to load particle data\n"));
    }
}

TEST(ParticlePrototype, ExcessiveParticleCapacityIsRefused)
{
    wytest::LogCapture log;
    PrototypeHolder holder("too_many_particles");
    EXPECT_EQ(wyParticle::INVALID_PROTOTYPE, holder.m_Prototype);
    // The file asks for exactly one particle more than the limit. The line with the reason comes
    // first, then the general failure line.
    EXPECT_EQ((std::vector<std::string>{
                  "ERROR:PARTICLE: Emitter 0 asks for 1048577 particles, more than the 1048576 an emitter can hold.\n",
                  "ERROR:PARTICLE: Failed to load particle data\n",
              }),
              log.Lines());

    PrototypeHolder valid("one_emitter");
    ASSERT_NE(wyParticle::INVALID_PROTOTYPE, valid.m_Prototype);
    // A reload applies the same limit as a first load, and when it fails the old message stays in
    // use, as its capacity of 5 shows.
    EXPECT_FALSE(valid.Reload("too_many_particles"));
    EXPECT_EQ(5u, valid.m_Prototype->m_WBX->m_Emitters[0].m_MaxParticleCount);
}

TEST(ParticlePrototype, BrokenReloadKeepsTablesAndPointers)
{
    PrototypeHolder holder("two_emitters");
    wyParticle::Prototype* prototype = holder.m_Prototype;
    ASSERT_NE(wyParticle::INVALID_PROTOTYPE, prototype);
    int material = 0;
    wyParticle::SetMaterial(prototype, 0, &material);

    // The addresses are remembered because others may hold them: a failed reload must not even
    // replace the message or the emitter array with equal copies.
    wyParticleWBX::ParticleFX* message = prototype->m_WBX;
    wyParticle::EmitterPrototype* emitters = prototype->m_Emitters.Begin();
    // Copies the raw bytes of the emitter prototypes. Besides the curve tables these include the
    // pointers stored in them, so the later comparison also notices a pointer that was cleared or
    // replaced.
    std::vector<unsigned char> tables((unsigned char*)emitters,
                                      (unsigned char*)(emitters + prototype->m_Emitters.Size()));

    const unsigned char broken[] = {0x0a, 0x7f, 0x00};
    wytest::LogCapture log;
    // The new data has to be decoded successfully before anything old is released; the checks
    // below would fail if the order were the other way round.
    EXPECT_FALSE(wyParticle::ReloadPrototype(prototype, broken, sizeof(broken)));
    EXPECT_EQ(message, prototype->m_WBX);
    EXPECT_EQ(emitters, prototype->m_Emitters.Begin());
    ASSERT_EQ(2u, wyParticle::GetEmitterCount(prototype));
    EXPECT_EQ(0, memcmp(tables.data(), emitters, tables.size()));
    EXPECT_EQ(&material, wyParticle::GetMaterial(prototype, 0));
    EXPECT_STREQ("/fire.materialc", wyParticle::GetMaterialPath(prototype, 0));
}

TEST(ParticlePrototype, ReloadInPlaceWithMoreAndFewerEmitters)
{
    PrototypeHolder holder("two_emitters");
    wyParticle::Prototype* prototype = holder.m_Prototype;
    ASSERT_NE(wyParticle::INVALID_PROTOTYPE, prototype);
    int material = 0;
    // Set on the second emitter, so that the first reload has a pointer to clear.
    wyParticle::SetMaterial(prototype, 1, &material);

    struct Case
    {
        const char* m_Fixture;
        uint32 m_Count;
        const char* m_LastMaterial;
    };
    // The order matters, because each reload starts from the result of the one before: the array
    // grows from 2 to 3, shrinks to 1, becomes empty and is filled again from nothing.
    const Case cases[] = {
        {"three_emitters", 3, "/spark.materialc"},
        {"one_emitter", 1, "/other.materialc"},
        {"no_emitters", 0, nullptr},
        {"two_emitters", 2, "/smoke.materialc"},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(holder.Reload(c.m_Fixture)) << c.m_Fixture;
        // The prototype keeps its address, so whoever holds the pointer sees the new contents
        // without being told.
        EXPECT_EQ(prototype, holder.m_Prototype);
        ASSERT_EQ(c.m_Count, wyParticle::GetEmitterCount(prototype)) << c.m_Fixture;
        // With no emitters there is no last one: the unsigned m_Count - 1 would wrap to
        // 4294967295.
        if (c.m_Count == 0)
            continue;
        EXPECT_STREQ(c.m_LastMaterial, wyParticle::GetMaterialPath(prototype, c.m_Count - 1)) << c.m_Fixture;
        // Pointers are cleared: the caller sets them again.
        for (uint32 i = 0; i < c.m_Count; ++i)
            EXPECT_EQ(nullptr, wyParticle::GetMaterial(prototype, i)) << c.m_Fixture;
    }
    // Back at two emitters, the tables are those of the file again.
    EXPECT_EQ(wyParticle::BLEND_MODE_ADD, prototype->m_Emitters[0].m_BlendMode);
    // The modifier of the second emitter was lost with the smaller files and has to be built anew.
    EXPECT_EQ(1u, prototype->m_Emitters[1].m_Modifiers.Size());
}

TEST(ParticlePrototypeDeathTest, EmitterIndexBeyondTheCountStops)
{
    PrototypeHolder holder("one_emitter");
    ASSERT_NE(wyParticle::INVALID_PROTOTYPE, holder.m_Prototype);
    // With one emitter, index 1 is the first one out of range. The statement runs in a child
    // process, which must stop with this assertion text; the pattern is a regular expression, so
    // the parentheses are escaped.
    EXPECT_DEATH(wyParticle::GetMaterial(holder.m_Prototype, 1), "i < prototype->m_Emitters.Size\\(\\)");
}
