// The particle effect resource and component over the recording device:
// loading and reloading effects, when plays start, stop and are removed,
// where they are placed, the fetch and render callbacks, the capacities and
// their lines, and reloads that replay running plays.
#include "particlefx_fixture.h"

#include <math.h>

using namespace wyGameSystem;

namespace
{
    // Adds nothing to the shared fixture; it gives the tests below a suite name of their own.
    struct CompParticleFXTest : public gstest::ParticleFXTest
    {
    };

    const float DT = 1.0f / 60.0f;
}

// Each way a first load can fail must give its own result code and log line, and must leave no
// reference behind on the resources it had already fetched.
TEST_F(CompParticleFXTest, ResourceFailuresNameWhatIsMissing)
{
    gstest::EmitterSpec no_texture, no_material, wrong_kind;
    no_texture.m_TileSource = "/fx/none.texturesetc";
    no_material.m_Material = "/fx/none.materialc";
    wrong_kind.m_TileSource = "/sprite/m.materialc";
    // The sound emitter comes first, so the load already holds a texture set and a material when
    // the second emitter fails. That gives the reference checks below something to catch.
    WriteEffect("/fx/no_texture.particlefxc", {gstest::EmitterSpec(), no_texture});
    WriteEffect("/fx/no_material.particlefxc", {no_material});
    // The tile source names a file that exists but holds a material, which is why this case
    // expects a format error and not "not found".
    WriteEffect("/fx/wrong_kind.particlefxc", {wrong_kind});
    ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/fx/broken.particlefxc", std::string("\x0a\xff\xff", 3)));
    struct Case
    {
        const char* m_Path;
        wyResource::Result m_Result;
        const char* m_Line;
    } cases[] = {
        {"/fx/no_texture.particlefxc", wyResource::RESULT_RESOURCE_NOT_FOUND,
         "ERROR:GAMESYS: Could not load texture \"/fx/none.texturesetc\" for particle fx \"/fx/no_texture.particlefxc\"."},
        {"/fx/no_material.particlefxc", wyResource::RESULT_RESOURCE_NOT_FOUND,
         "ERROR:GAMESYS: Could not load material \"/fx/none.materialc\" for particle fx \"/fx/no_material.particlefxc\"."},
        {"/fx/wrong_kind.particlefxc", wyResource::RESULT_FORMAT_ERROR,
         "ERROR:GAMESYS: Could not load texture \"/sprite/m.materialc\" for particle fx \"/fx/wrong_kind.particlefxc\"."},
        {"/fx/broken.particlefxc", wyResource::RESULT_FORMAT_ERROR,
         "WARNING:GAMESYS: Particle fx could not be loaded: /fx/broken.particlefxc."},
    };
    for (const Case& c : cases)
    {
        // Cleared for each case, so a line left by an earlier one cannot satisfy the check.
        m_Log.Clear();
        EXPECT_EQ(c.m_Result, Get(c.m_Path)) << c.m_Path;
        EXPECT_TRUE(m_Log.Contains(c.m_Line)) << c.m_Path << "\n" << LogText();
        // What the failed load had got is given back.
        EXPECT_EQ(0u, RefCount("/fx/t.texturesetc")) << c.m_Path;
        // Zero is the right count because the test itself holds neither resource; a leftover
        // reference could only come from a failed load.
        EXPECT_EQ(0u, RefCount("/sprite/m.materialc")) << c.m_Path;
    }
}

// A reload either replaces the whole content of the prototype or leaves it as it was, including
// the references it holds.
TEST_F(CompParticleFXTest, AReloadThatFailsChangesNothing)
{
    WriteEffect("/fx/a.particlefxc", {gstest::EmitterSpec()});
    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/fx/a.particlefxc", &resource));
    // This pointer is used through all the reloads below, so a reload has to change the prototype
    // in place and not hand out a new one.
    wyParticle::Prototype* prototype = (wyParticle::Prototype*)resource;
    void* material = wyParticle::GetMaterial(prototype, 0);
    void* tile_source = wyParticle::GetTileSource(prototype, 0);
    ASSERT_NE(nullptr, material);
    ASSERT_NE(nullptr, tile_source);

    gstest::EmitterSpec missing;
    missing.m_Material = "/fx/none.materialc";
    struct Case
    {
        const char* m_What;
        // The second case again puts a good emitter before the bad one: had the reload been
        // applied halfway, the emitter count or the reference counts would show it.
        std::vector<gstest::EmitterSpec> m_Emitters; // empty: broken bytes
        wyResource::Result m_Result;
    } cases[] = {
        {"broken bytes", {}, wyResource::RESULT_INVALID_DATA},
        {"a missing material", {gstest::EmitterSpec(), missing}, wyResource::RESULT_RESOURCE_NOT_FOUND},
    };
    for (const Case& c : cases)
    {
        if (c.m_Emitters.empty())
            ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/fx/a.particlefxc", std::string("\x0a\xff\xff", 3)));
        else
            WriteEffect("/fx/a.particlefxc", c.m_Emitters);
        // The same three broken bytes that give RESULT_FORMAT_ERROR on a first load give
        // RESULT_INVALID_DATA on a reload.
        EXPECT_EQ(c.m_Result, wyResource::ReloadResource(m_Factory, "/fx/a.particlefxc", nullptr)) << c.m_What;
        EXPECT_EQ(1u, wyParticle::GetEmitterCount(prototype)) << c.m_What;
        EXPECT_EQ(material, wyParticle::GetMaterial(prototype, 0)) << c.m_What;
        EXPECT_EQ(tile_source, wyParticle::GetTileSource(prototype, 0)) << c.m_What;
        // One reference is the old emitter's. Zero would mean the failed reload released what is
        // still in use, two that it kept what it had fetched.
        EXPECT_EQ(1u, RefCount("/sprite/m.materialc")) << c.m_What;
        EXPECT_EQ(1u, RefCount("/fx/t.texturesetc")) << c.m_What;
    }

    // A good file: two emitters, each holding its own references.
    WriteEffect("/fx/a.particlefxc", {gstest::EmitterSpec(), gstest::EmitterSpec()});
    EXPECT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/fx/a.particlefxc", nullptr));
    EXPECT_EQ(2u, wyParticle::GetEmitterCount(prototype));
    // Two emitters hold two references. Three would mean that the replaced emitter's reference was
    // never given back.
    EXPECT_EQ(2u, RefCount("/sprite/m.materialc"));
    EXPECT_EQ(2u, RefCount("/fx/t.texturesetc"));
}

// A play message may arrive while the component exists but does not take part in updates yet. The
// play is then created at once and left sleeping until the first update starts it.
TEST_F(CompParticleFXTest, APlaySentBeforeTheObjectJoinsTheUpdateStartsInTheFirstUpdate)
{
    WriteEffect("/fx/a.particlefxc", {gstest::EmitterSpec()});
    Encode("/fx/obj.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
           "components { id: \"fx\" component: \"/fx/a.particlefxc\" }\n");
    // The collection is written and fetched here step by step so that the play message can be sent
    // before Init.
    Encode("/fx/main.collectionc", "gameobject/gameobject.proto", "wyGameObjectWBX.CollectionDesc",
           "name: \"fx\" instances { id: \"/obj\" prototype: \"/fx/obj.goc\" }\n");
    void* resource = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/fx/main.collectionc", &resource));
    wyGameObject::Collection* c = (wyGameObject::Collection*)resource;
    // Delivered before Init has added the component to the update.
    Play(c);
    ParticleFXWorld* world = FXWorld(c);
    ASSERT_EQ(1u, world->m_Instances.Size()) << LogText();
    // The entry exists already but has not begun, and its particle instance sleeps, so no
    // particles are lost before the object is updated.
    EXPECT_FALSE(world->m_Instances[0].m_Started);
    EXPECT_TRUE(wyParticle::IsSleeping(world->m_ParticleContext, world->m_Instances[0].m_ParticleInstance));
    ASSERT_TRUE(wyGameObject::Init(c));
    EXPECT_FALSE(world->m_Instances[0].m_Started) << "started by Update, not by AddToUpdate";
    // The first update is the one that starts the play, and a step of 0.1 s is long enough for it
    // to emit.
    Draw(c, 0.1f);
    ASSERT_EQ(1u, world->m_Instances.Size());
    EXPECT_TRUE(world->m_Instances[0].m_Started);
    EXPECT_GT(Particles(c), 0u);
}

// A second play does not replace the first; each has its own entry and its own reference to the
// effect. One stop message ends both, and an entry stays until its last particle has died.
TEST_F(CompParticleFXTest, TwoOverlappingPlaysBothStopAndGoOnlyOnceTheirParticlesDied)
{
    gstest::EmitterSpec loop;
    // A looping emitter does not end by itself within the test, so the end of the plays can be put
    // down to the stop message.
    loop.m_Loop = true;
    loop.m_LifeTime = 0.5f;
    WriteEffect("/fx/loop.particlefxc", {loop});
    wyGameObject::Collection* c = Scene("/fx/loop.particlefxc");
    ASSERT_NE(nullptr, c);
    Draw(c);
    Play(c);
    Draw(c, 0.1f);
    Play(c);
    // Six more steps of 0.1 s outlast the 0.5 s lifetime, so particles have already begun to die
    // and be replaced before the stop.
    for (int i = 0; i < 6; ++i)
        Draw(c, 0.1f);
    ParticleFXWorld* world = FXWorld(c);
    ASSERT_EQ(2u, world->m_Instances.Size());
    EXPECT_EQ(3u, RefCount("/fx/loop.particlefxc")) << "the component's and one per play";
    // Taken before the stop as the upper limit: from then on particles may die but none may be
    // added.
    const uint32 before = Particles(c);
    EXPECT_GT(before, 0u);

    SendFX(c, wyGameSystemWBX::StopParticleFX());
    Draw(c, 0.1f);
    EXPECT_EQ(2u, world->m_Instances.Size()) << "stopped, their particles still alive";
    EXPECT_GT(Particles(c), 0u);
    EXPECT_LE(Particles(c), before) << "no new particles after the stop";
    const uint32 frames = RunUntilNoPlays(c);
    EXPECT_LT(frames, 600u) << "both plays end";
    // The lower bound catches plays that are removed together with their living particles; the
    // upper bound above catches plays that never end.
    EXPECT_GT(frames, 10u) << "not before the particles' half second is up";
    EXPECT_EQ(0u, Particles(c));
    // Both plays have given their references back, 3 - 2 = 1, and the component's own is left.
    EXPECT_EQ(1u, RefCount("/fx/loop.particlefxc"));
}

// Deleting an object takes its component away but not the play it started. The play must drop its
// link to the object and keep the prototype alive by its own reference.
TEST_F(CompParticleFXTest, ADestroyedObjectsPlayLivesOnWithItsPrototype)
{
    gstest::EmitterSpec loop;
    loop.m_Loop = true;
    // The cycle is kept short so that the orphaned play can run out soon: it gets no stop message
    // in this test and has to end without one.
    loop.m_Duration = 0.5f;
    loop.m_LifeTime = 0.3f;
    WriteEffect("/fx/loop.particlefxc", {loop});
    wyGameObject::Collection* c = Scene("/fx/loop.particlefxc");
    ASSERT_NE(nullptr, c);
    Draw(c);
    Play(c);
    Draw(c, 0.1f);
    ASSERT_GT(Particles(c), 0u);
    wyGameObject::Delete(c, Find(c, "/obj"));
    Draw(c, 0.05f);
    ParticleFXWorld* world = FXWorld(c);
    ASSERT_EQ(1u, world->m_Instances.Size()) << "the play outlives its component";
    // The pointer to the object is cleared, as the object it named no longer exists.
    EXPECT_EQ(nullptr, world->m_Instances[0].m_Instance);
    // The component's reference went with the object, so the one that remains belongs to the play.
    EXPECT_EQ(1u, RefCount("/fx/loop.particlefxc")) << "the play keeps the prototype loaded";
    EXPECT_GT(Particles(c), 0u);
    // The looping emitter ends its cycle, the particles die, the play goes.
    EXPECT_LT(RunUntilNoPlays(c), 600u);
    // With the last play gone nothing holds the effect any more, and it is unloaded.
    EXPECT_EQ(0u, RefCount("/fx/loop.particlefxc"));
}

TEST_F(CompParticleFXTest, PlaysFollowTheirObjectWithTheSmallestScale)
{
    WriteEffect("/fx/a.particlefxc", {gstest::EmitterSpec()});
    wyGameObject::Collection* c = Scene("/fx/a.particlefxc", "", "", 100.0f, 50.0f);
    ASSERT_NE(nullptr, c);
    wyGameObject::Instance* obj = Find(c, "/obj");
    // Three different scales, with the smallest on y, so that taking x, z or an average would give
    // a visibly different result from 0.5.
    wyGameObject::SetScale(obj, Vectormath::Aos::Vector3(3.0f, 0.5f, 2.0f));
    Draw(c);
    Play(c);
    Draw(c, 0.1f);
    ParticleFXWorld* world = FXWorld(c);
    ASSERT_EQ(1u, world->m_Instances.Size());
    ASSERT_GT(Particles(c), 0u);
    // The emitter's transform: at the object, scaled by its smallest scale.
    ASSERT_EQ(1u, world->m_RenderObjects.Size());
    const Vectormath::Aos::Matrix4& w = world->m_RenderObjects[0].m_WorldTransform;
    EXPECT_NEAR(100.0f, w.getTranslation().getX(), 1e-4f);
    EXPECT_NEAR(50.0f, w.getTranslation().getY(), 1e-4f);
    // The length of a matrix column is the scale along that axis. Both come out as 0.5, although
    // the object's x scale is 3: the scale is applied uniformly.
    EXPECT_NEAR(0.5f, length(w.getCol0().getXYZ()), 1e-5f);
    EXPECT_NEAR(0.5f, length(w.getCol1().getXYZ()), 1e-5f);
}

// Calls the callback directly, without a scene, to check what it copies from the texture set and
// how it answers when there is nothing to find.
TEST_F(CompParticleFXTest, FetchAnimationFillsFromTheTextureSet)
{
    void* ts = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/fx/t.texturesetc", &ts));
    const TextureSetResource* set = (const TextureSetResource*)ts;
    struct Case
    {
        void* m_TileSource;
        const char* m_Id;
        wyParticle::FetchAnimationResult m_Result;
    } cases[] = {
        {ts, "anim", wyParticle::FETCH_ANIMATION_OK},
        {ts, "missing", wyParticle::FETCH_ANIMATION_NOT_FOUND},
        {nullptr, "anim", wyParticle::FETCH_ANIMATION_NOT_FOUND},
    };
    for (const Case& c : cases)
    {
        wyParticle::AnimationData data;
        EXPECT_EQ(c.m_Result, ParticleFXFetchAnimation(c.m_TileSource, wyHashString64(c.m_Id), &data)) << c.m_Id;
        // After a failure the content of the data is not part of what is checked.
        if (c.m_Result != wyParticle::FETCH_ANIMATION_OK)
            continue;
        EXPECT_EQ(sizeof(wyParticle::AnimationData), data.m_StructSize);
        EXPECT_EQ((void*)set->m_Texture, data.m_Texture);
        // Compares addresses and not values: the callback hands out the set's own array, so the
        // texture set must stay loaded for as long as the data is used.
        EXPECT_EQ((const float*)set->m_TextureSet->m_TexCoords.m_Data, data.m_TexCoords);
        EXPECT_EQ(nullptr, data.m_TexDims) << "the set has no frame sizes";
        EXPECT_EQ(wyParticle::ANIMATION_PLAYBACK_LOOP_FORWARD, data.m_Playback);
        EXPECT_EQ(0u, data.m_StartTile);
        EXPECT_EQ(2u, data.m_EndTile);
        EXPECT_EQ(30u, data.m_FPS);
        EXPECT_EQ(16u, data.m_TileWidth);
        EXPECT_EQ(8u, data.m_TileHeight);
    }
}

// Calls the render callback directly with each blend mode and checks the render object it appends.
// An unknown mode still gets a render object, but also an error line.
TEST_F(CompParticleFXTest, BlendModesSetTheirFactors)
{
    WriteEffect("/fx/a.particlefxc", {gstest::EmitterSpec()});
    wyGameObject::Collection* c = Scene("/fx/a.particlefxc");
    ASSERT_NE(nullptr, c);
    ParticleFXWorld* world = FXWorld(c);
    void* material = nullptr;
    ASSERT_EQ(wyResource::RESULT_OK, Get("/sprite/m.materialc", &material));
    using wyGraphics::BlendFactor;
    struct Case
    {
        // A plain integer, so that the table can hold 9, which is not one of the known modes, and
        // cast it at the call.
        int32 m_Mode;
        BlendFactor m_Source;
        BlendFactor m_Destination;
    } cases[] = {
        {0, wyGraphics::BLEND_FACTOR_ONE, wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
        {1, wyGraphics::BLEND_FACTOR_ONE, wyGraphics::BLEND_FACTOR_ONE},
        {2, wyGraphics::BLEND_FACTOR_ONE, wyGraphics::BLEND_FACTOR_ONE},
        {3, wyGraphics::BLEND_FACTOR_DST_COLOR, wyGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
        {9, wyRender::RenderObject().m_SourceBlendFactor, wyRender::RenderObject().m_DestinationBlendFactor},
    };
    wyParticle::RenderConstant constant = {wyHashString64("tint"), Vectormath::Aos::Vector4(0.5f)};
    for (const Case& k : cases)
    {
        // Emptied for each case, so that the object at index 0 is the one this call has added.
        world->m_RenderObjects.SetSize(0);
        m_Log.Clear();
        ParticleFXRenderInstance(world, material, nullptr, Vectormath::Aos::Matrix4::identity(),
                                 (wyParticle::BlendMode)k.m_Mode, 6, 12, &constant, 1);
        ASSERT_EQ(1u, world->m_RenderObjects.Size()) << k.m_Mode;
        const wyRender::RenderObject& ro = world->m_RenderObjects[0];
        EXPECT_EQ(k.m_Source, ro.m_SourceBlendFactor) << k.m_Mode;
        EXPECT_EQ(k.m_Destination, ro.m_DestinationBlendFactor) << k.m_Mode;
        // The vertex range is passed on as given, 6 and 12, with no conversion.
        EXPECT_EQ(6u, ro.m_VertexStart);
        EXPECT_EQ(12u, ro.m_VertexCount);
        EXPECT_EQ(wyHashString64("tint"), ro.m_Constants[0].m_NameHash);
        // Holds in both directions: the error must appear for mode 9 and must not appear for the
        // others.
        EXPECT_EQ(k.m_Mode == 9, m_Log.Contains("ERROR:GAMESYS: Unknown blend mode: 9")) << k.m_Mode;
    }
}

// The same mapping as in the table above, but reached through an effect file, a play and an
// update, so the mode also has to survive loading and simulation.
TEST_F(CompParticleFXTest, ABlendModeTwoEffectDrawsAdditively)
{
    gstest::EmitterSpec add_alpha;
    add_alpha.m_Blend = "BLEND_MODE_ADD_ALPHA";
    WriteEffect("/fx/a.particlefxc", {add_alpha});
    wyGameObject::Collection* c = Scene("/fx/a.particlefxc");
    ASSERT_NE(nullptr, c);
    Draw(c);
    Play(c);
    Draw(c, 0.1f);
    ParticleFXWorld* world = FXWorld(c);
    ASSERT_EQ(1u, world->m_RenderObjects.Size());
    EXPECT_EQ(wyGraphics::BLEND_FACTOR_ONE, world->m_RenderObjects[0].m_SourceBlendFactor);
    EXPECT_EQ(wyGraphics::BLEND_FACTOR_ONE, world->m_RenderObjects[0].m_DestinationBlendFactor);
    EXPECT_TRUE(Lines("ERROR").empty()) << LogText();
}

// One limit bounds two things, the components in a collection and the plays running in it. Going
// over either is logged and the surplus is refused.
TEST_F(CompParticleFXTest, CapacitiesAreLoggedOutcomes)
{
    // Has to be set before the collections are made, since the limit is already needed while their
    // components are created.
    m_ParticleContext.m_MaxParticleFXCount = 1;
    WriteEffect("/fx/a.particlefxc", {gstest::EmitterSpec()});
    // The extra instance uses the same prototype as the first object, which makes two components
    // where one fits.
    wyGameObject::Collection* c =
        Scene("/fx/a.particlefxc", "", "instances { id: \"/other\" prototype: \"/fx/main.goc\" }\n");
    EXPECT_NE(std::string::npos, LogText().find("ERROR:GAMESYS: ParticleFX could not be created since the buffer is full (1).")) << LogText();
    (void)c;

    m_Log.Clear();
    // A different collection path, so that a new collection with a single object is built. Its
    // component fits the limit, which leaves the plays to exceed it.
    c = Scene("/fx/a.particlefxc", "", "", 0.0f, 0.0f, "/fx/one.collectionc");
    ASSERT_NE(nullptr, c);
    Draw(c);
    Play(c);
    Play(c);
    // The first play takes the single place; the second is dropped with a log line and does not
    // push the first one out.
    EXPECT_EQ(1u, FXWorld(c)->m_Instances.Size());
    EXPECT_TRUE(m_Log.Contains("ERROR:GAMESYS: Particle FX component buffer is full (1), component disregarded."))
        << LogText();
}

// Constants belong to running plays and not to the component: set before a play exists they have
// no target and are warned about, set afterwards they reach each play of the object.
TEST_F(CompParticleFXTest, ConstantsReachEveryPlayOfTheObjectOrWarn)
{
    WriteEffect("/fx/a.particlefxc", {gstest::EmitterSpec()});
    wyGameObject::Collection* c = Scene("/fx/a.particlefxc");
    ASSERT_NE(nullptr, c);
    wyGameSystemWBX::SetConstantParticleFX set = {};
    set.m_EmitterId = wyHashString64("e");
    set.m_NameHash = wyHashString64("tint");
    set.m_Value = {0.25f, 0.5f, 0.75f, 1.0f};
    wyGameSystemWBX::ResetConstantParticleFX reset = {wyHashString64("e"), wyHashString64("tint")};
    // No play has been started yet, so both messages must end in their warning.
    SendFX(c, set);
    SendFX(c, reset);
    EXPECT_TRUE(m_Log.Contains("WARNING:GAMESYS: Particle FX to set constant for could not be found."));
    EXPECT_TRUE(m_Log.Contains("WARNING:GAMESYS: Particle FX to reset constant for could not be found."));

    Draw(c);
    Play(c);
    Play(c);
    // Sent once, after both plays were made; the loop below expects the value on both render
    // objects.
    SendFX(c, set);
    Draw(c, 0.1f);
    ParticleFXWorld* world = FXWorld(c);
    ASSERT_EQ(2u, world->m_RenderObjects.Size());
    for (uint32 i = 0; i < 2; ++i)
    {
        EXPECT_EQ(wyHashString64("tint"), world->m_RenderObjects[i].m_Constants[0].m_NameHash) << i;
        // The y part of the value sent, 0.25, 0.5, 0.75, 1.0, is compared exactly, as 0.5 has an
        // exact float form.
        EXPECT_EQ(0.5f, world->m_RenderObjects[i].m_Constants[0].m_Value.getY()) << i;
    }
    SendFX(c, reset);
    Draw(c, 0.01f);
    ASSERT_EQ(2u, world->m_RenderObjects.Size());
    // A name hash of 0 marks an unused slot, so the reset has removed the constant and not just
    // set its value back.
    EXPECT_EQ(0u, world->m_RenderObjects[0].m_Constants[0].m_NameHash);
}

// Running short of render objects happens again on each frame, so the warning is given once and
// armed again by a reload of the effect.
TEST_F(CompParticleFXTest, RunningOutOfRenderObjectsWarnsOnceUntilTheNextReload)
{
    // The same limit also sizes the render objects. A single play stays within 2, but its three
    // emitters need three render objects.
    m_ParticleContext.m_MaxParticleFXCount = 2;
    gstest::EmitterSpec loop;
    loop.m_Loop = true;
    WriteEffect("/fx/three.particlefxc", {loop, loop, loop});
    wyGameObject::Collection* c = Scene("/fx/three.particlefxc");
    ASSERT_NE(nullptr, c);
    Draw(c);
    Play(c);
    const char* line = "WARNING:GAMESYS: Particles could not be rendered since the buffer is full (2). Tweak "
                       "\"particle_fx.max_count\" in the config file.";
    // Each of the three frames runs out of render objects, yet the count below must stay at one.
    for (int i = 0; i < 3; ++i)
        Draw(c, 0.1f);
    EXPECT_EQ(2u, FXWorld(c)->m_RenderObjects.Size()) << "the third emitter is not drawn";
    EXPECT_EQ(1u, LogCount(line)) << LogText();
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/fx/three.particlefxc", nullptr));
    for (int i = 0; i < 3; ++i)
        Draw(c, 0.1f);
    // The log is not cleared in between: one line from before the reload and one from after it
    // make two.
    EXPECT_EQ(2u, LogCount(line)) << LogText();
}

// A reload under a running play must not make the effect visibly start again: the play is brought
// back to where it was, now with the new data.
TEST_F(CompParticleFXTest, AReloadReplaysRunningPlays)
{
    gstest::EmitterSpec loop;
    loop.m_Loop = true;
    loop.m_LifeTime = 1.0f;
    WriteEffect("/fx/loop.particlefxc", {loop});
    wyGameObject::Collection* c = Scene("/fx/loop.particlefxc");
    ASSERT_NE(nullptr, c);
    Draw(c);
    Play(c);
    // Five steps of 0.1 s build up particles, and the lifetime of 1 s is longer than that, so the
    // replay has a living population to restore.
    for (int i = 0; i < 5; ++i)
        Draw(c, 0.1f);
    ASSERT_GT(Particles(c), 10u);

    // Blue particles now: the replayed cycle brings back every living one, in the new colour.
    loop.m_Red = 0.0f;
    WriteEffect("/fx/loop.particlefxc", {loop});
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/fx/loop.particlefxc", nullptr));
    // A step of zero emits nothing by itself, so the particles found afterwards can only come from
    // the replay.
    Draw(c, 0.0f);
    ParticleFXWorld* world = FXWorld(c);
    ASSERT_EQ(1u, world->m_Instances.Size());
    const uint32 count = Particles(c);
    EXPECT_GT(count, 10u) << "replayed, not restarted empty";
    // The client buffer holds the vertices written by the last draw, which is where the colour can
    // be read back.
    const wyParticle::Vertex* v = (const wyParticle::Vertex*)world->m_ClientBuffer;
    // Each particle is drawn as two triangles, six vertices: 11 particles would mean 66 vertices
    // to check. One red vertex would betray a particle kept from before the reload.
    for (uint32 i = 0; i < count * 6; ++i)
        ASSERT_EQ(0, v[i].m_Red) << i;
}

// Plays whose object has been deleted must be adapted to a reload too. Otherwise this one would go
// on with state for three emitters over a prototype that now has one.
TEST_F(CompParticleFXTest, APlayWhoseComponentIsGoneIsRefitToItsReloadedPrototype)
{
    gstest::EmitterSpec loop;
    loop.m_Loop = true;
    loop.m_Duration = 0.5f;
    WriteEffect("/fx/loop.particlefxc", {loop, loop, loop});
    wyGameObject::Collection* c = Scene("/fx/loop.particlefxc");
    ASSERT_NE(nullptr, c);
    Draw(c);
    Play(c);
    Draw(c, 0.1f);
    wyGameObject::Delete(c, Find(c, "/obj"));
    // Lets the deletion take effect before the reload; the checks below make sure that the play is
    // still there and no longer linked to an object.
    Draw(c, 0.01f);
    ParticleFXWorld* world = FXWorld(c);
    ASSERT_EQ(1u, world->m_Instances.Size());
    ASSERT_EQ(nullptr, world->m_Instances[0].m_Instance);
    // No component of the effect is left to hear the reload; its play is
    // refit all the same and goes on with one emitter.
    WriteEffect("/fx/loop.particlefxc", {loop});
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, "/fx/loop.particlefxc", nullptr));
    Draw(c, 0.01f);
    // At most one, because the single emitter may have no living particles to draw at this moment.
    // Two or three would come from emitters that no longer exist.
    EXPECT_LE(world->m_RenderObjects.Size(), 1u);
    EXPECT_LT(RunUntilNoPlays(c), 600u);
    // The refit must not disturb the reference count either: when the play ends, its reference is
    // the last one and the effect is released.
    EXPECT_EQ(0u, RefCount("/fx/loop.particlefxc"));
}
