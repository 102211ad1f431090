// The tools interface, found through the program's own dynamic symbols the
// way an outside tool finds them.
#include <dlfcn.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <particle/particle_tools.h>

#include "fixtures.h"
#include "particle/particle_private.h"

using namespace wyParticle;

namespace
{
    // EveryNameIsExported walks this table and pins its length at 34, so adding or removing a name
    // means changing the count in its static_assert as well.
    const char* const EXPORTS[] = {
        "Particle_CreateContext",       "Particle_DestroyContext",        "Particle_GetContextMaxParticleCount",
        "Particle_SetContextMaxParticleCount", "Particle_CreateInstance", "Particle_DestroyInstance",
        "Particle_ReloadInstance",      "Particle_StartInstance",         "Particle_StopInstance",
        "Particle_ResetInstance",       "Particle_SetPosition",           "Particle_SetRotation",
        "Particle_SetScale",            "Particle_SetScaleAlongZ",        "Particle_IsSleeping",
        "Particle_Update",              "Particle_Render",                "Particle_NewPrototype",
        "Particle_DeletePrototype",     "Particle_ReloadPrototype",       "Particle_GetEmitterCount",
        "Particle_RenderEmitter",       "Particle_GetMaterialPath",       "Particle_GetTileSourcePath",
        "Particle_GetMaterial",         "Particle_GetTileSource",         "Particle_SetMaterial",
        "Particle_SetTileSource",       "Particle_SetRenderConstant",     "Particle_ResetRenderConstant",
        "Particle_GetStats",            "Particle_GetInstanceStats",      "Particle_GetVertexBufferSize",
        "Particle_Hash",
    };

    // Totals for a render pass. The test hands its address to render as the user pointer, and
    // CountDraw casts that pointer back.
    struct Drawn
    {
        uint32 m_Calls = 0;
        uint32 m_Vertices = 0;
    };

    // Passed to render without a cast, so the parameter list has to stay in step with
    // RenderInstanceCallback. The user pointer must be a Drawn.
    void CountDraw(void* user, void*, void*, const Matrix4&, BlendMode, uint32, uint32 count, RenderConstant*,
                   uint32)
    {
        ((Drawn*)user)->m_Calls++;
        ((Drawn*)user)->m_Vertices += count;
    }

    // The cast is unchecked: F has to repeat the exported function's real signature, or the call
    // through it is undefined. An unknown name comes back as null, so callers test the result
    // before using it.
    template <typename F>
    F Find(void* self, const char* name)
    {
        return (F)dlsym(self, name);
    }
}

TEST(ParticleTools, EveryNameIsExported)
{
    static_assert(sizeof(EXPORTS) / sizeof(EXPORTS[0]) == 34, "34 exports");
    // A null path gives a handle on the running program itself. Lookups through it see dynamic
    // symbols only, so a function that is linked in but not exported is not found.
    void* self = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(nullptr, self);
    for (const char* name : EXPORTS)
        EXPECT_NE(nullptr, dlsym(self, name)) << name;
    // Nothing of the library's own names is.
    EXPECT_EQ(nullptr, dlsym(self, "_ZN10wyParticle6UpdateEPNS_7ContextEfPvjPjPFNS_20FetchAnimationResultES2_mPNS_13AnimationDataEE"));
    dlclose(self);
}

TEST(ParticleTools, DrivesAnEffectThroughTheExports)
{
    void* self = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(nullptr, self);
    // These signatures are written out by hand, and dlsym returns an untyped pointer, so the
    // compiler cannot notice when one drifts from the header. A change to an exported function has
    // to be repeated here.
    auto new_prototype = Find<Prototype* (*)(const void*, uint32)>(self, "Particle_NewPrototype");
    auto delete_prototype = Find<void (*)(Prototype*)>(self, "Particle_DeletePrototype");
    auto create_context = Find<Context* (*)(uint32, uint32)>(self, "Particle_CreateContext");
    auto destroy_context = Find<void (*)(Context*)>(self, "Particle_DestroyContext");
    auto create_instance =
        Find<HInstance (*)(Context*, Prototype*, EmitterStateChangedData*)>(self, "Particle_CreateInstance");
    auto destroy_instance = Find<void (*)(Context*, HInstance)>(self, "Particle_DestroyInstance");
    auto start = Find<void (*)(Context*, HInstance)>(self, "Particle_StartInstance");
    auto set_position = Find<void (*)(Context*, HInstance, const Point3*)>(self, "Particle_SetPosition");
    auto update = Find<void (*)(Context*, float, void*, uint32, uint32*, FetchAnimationCallback)>(
        self, "Particle_Update");
    auto render = Find<void (*)(Context*, void*, RenderInstanceCallback)>(self, "Particle_Render");
    auto buffer_size = Find<uint32 (*)(uint32)>(self, "Particle_GetVertexBufferSize");
    auto is_sleeping = Find<bool (*)(Context*, HInstance)>(self, "Particle_IsSleeping");
    // Stops the test before a missing export is called through a null pointer.
    ASSERT_TRUE(new_prototype && delete_prototype && create_context && destroy_context && create_instance &&
                destroy_instance && start && set_position && update && render && buffer_size && is_sleeping);

    std::vector<unsigned char> bytes = particle_test::ReadFixture("fountain");
    ASSERT_FALSE(bytes.empty());
    Prototype* prototype = new_prototype(bytes.data(), (uint32)bytes.size());
    ASSERT_NE(nullptr, prototype);
    // The 1000 is the particle limit, and the vertex buffer below is sized for the same number;
    // change both together.
    Context* context = create_context(4, 1000);
    HInstance h = create_instance(context, prototype, 0);
    // A new instance sleeps until it is started. The check after the updates expects the opposite.
    EXPECT_TRUE(is_sleeping(context, h));
    start(context, h);
    Point3 position(1.0f, 2.0f, 3.0f);
    set_position(context, h, &position);
    // buffer_size answers in bytes, hence a vector of uint8.
    std::vector<uint8> buffer(buffer_size(1000));
    uint32 size = 0;
    // Ten steps cover about a sixth of a second, in which the fountain must have emitted
    // something. The vertex check below needs size to hold the byte count of the last step, not a
    // sum over all ten.
    for (int i = 0; i < 10; ++i)
        update(context, 1.0f / 60.0f, buffer.data(), (uint32)buffer.size(), &size, 0);
    EXPECT_FALSE(is_sleeping(context, h));
    EXPECT_GT(size, 0u);
    Drawn drawn;
    render(context, &drawn, CountDraw);
    EXPECT_EQ(1u, drawn.m_Calls);
    // size is in bytes while the callback counts vertices, so it is divided by the vertex size
    // before the two are compared.
    EXPECT_EQ(size / (uint32)sizeof(Vertex), drawn.m_Vertices);
    // Teardown runs against creation: the instance goes while its context and prototype still
    // exist.
    destroy_instance(context, h);
    destroy_context(context);
    delete_prototype(prototype);
    dlclose(self);
}

TEST(ParticleTools, HashAndBufferSize)
{
    // The third emitter of three_emitters has no id.
    particle_test::PrototypeHolder prototype("three_emitters");
    // Room for no particles is enough, as this test never updates or renders.
    Context* context = Particle_CreateContext(1, 0);
    HInstance h = Particle_CreateInstance(context, prototype.m_Prototype, 0);
    // An emitter without an id gets the hash of the word "emitter". The value is read from the
    // instance through the private header, because the exports used here do not return it.
    EXPECT_EQ(GetInstance(context, h)->m_Emitters[2].m_Id, Particle_Hash("emitter"));
    Particle_DestroyInstance(context, h);
    Particle_DestroyContext(context);
    EXPECT_EQ(0u, Particle_GetVertexBufferSize(0));
    // 1024 particles at 120 bytes each make 122880. A change to the vertex layout or to the number
    // of vertices per particle shows up here.
    EXPECT_EQ(122880u, Particle_GetVertexBufferSize(1024));

    // Pointers where the library takes references.
    Context* c = Particle_CreateContext(1, 0);
    particle_test::PrototypeHolder two("two_emitters");
    HInstance i = Particle_CreateInstance(c, two.m_Prototype, 0);
    Quat q = Quat::rotationZ(1.0f);
    Particle_SetRotation(c, i, &q);
    Vector4 value(1.0f, 2.0f, 3.0f, 4.0f);
    // Emitter and constant are both picked by name hash. The checks below look in emitter 0, so
    // "fire" has to be the first emitter of the fixture.
    Particle_SetRenderConstant(c, i, Particle_Hash("fire"), Particle_Hash("tint"), &value);
    Instance* instance = GetInstance(c, i);
    // A turn of 1 radian about z gives a z part of sin(0.5), about 0.48. An identity rotation has
    // 0 there, so a call that did nothing would fail.
    EXPECT_EQ(q.getZ(), instance->m_Rotation.getZ());
    // An ASSERT, because the next line indexes element 0 and must not run on an empty array.
    ASSERT_EQ(1u, instance->m_Emitters[0].m_RenderConstants.Size());
    EXPECT_EQ(3.0f, instance->m_Emitters[0].m_RenderConstants[0].m_Value.getZ());
    Stats stats;
    // The caller states the size of its struct before the call.
    stats.m_StructSize = sizeof(stats);
    Particle_GetStats(c, &stats);
    EXPECT_EQ(0u, stats.m_MaxParticleCount);
    EXPECT_STREQ("/fire.materialc", Particle_GetMaterialPath(two.m_Prototype, 0));
    Particle_DestroyInstance(c, i);
    Particle_DestroyContext(c);
}
