// The model resource and component: loads and what they hold, rebuilds on
// reload that keep, add and delete bone objects, keyframe events, batching
// over every texture, constants, the 28-byte vertices with normals through
// the normal matrix, and the "model" module.
#include "model_fixture.h"

using namespace wyGameSystem;
using namespace Vectormath::Aos;

namespace
{
    // Shared setup for the tests below: a game object file for the hero model, a reload that must
    // succeed, and a snapshot of a component's bone ids.
    struct ModelComponentTest : public gstest::ModelTest
    {
        void SetUp() override
        {
            // An ASSERT that fails in the base class returns only from the base SetUp, so the
            // failure has to be checked here before its files and factory are used.
            gstest::ModelTest::SetUp();
            if (HasFatalFailure())
                return;
            WriteModelObject("/hero.goc", "/model/hero.modelc");
        }

        // A failed ASSERT leaves only this helper. The calling test is marked as failed but
        // carries on with its next line.
        void Reload(const char* path)
        {
            ASSERT_EQ(wyResource::RESULT_OK, wyResource::ReloadResource(m_Factory, path, nullptr)) << path;
        }

        // Returns a copy, so ids taken before a reload can still be compared after the component
        // has rebuilt its own array.
        std::vector<uint64> Ids(RigModelComponent* m)
        {
            std::vector<uint64> ids;
            for (uint32 i = 0; i < m->m_NodeIds.Size(); ++i)
                ids.push_back(m->m_NodeIds[i]);
            return ids;
        }
    };
}

TEST_F(ModelComponentTest, LoadsTakeTheirTexturesAndGiveThemBack)
{
    std::vector<std::string> many(33, "/sprite/t.texturec");
    many[32] = "/nowhere_33.texturec"; // beyond 32: never loaded
    struct Case
    {
        const char* m_Name;
        const char* m_Scene;
        // These go into the model file in this order. A path that occurs twice counts as two
        // references, one for each slot.
        std::vector<std::string> m_Textures;
        wyResource::Result m_Result;
        uint32 m_TRefs; // references of /sprite/t.texturec while loaded
        uint32 m_Bones;
    };
    // The first row succeeds although its last path does not exist, which shows that entry 33 is
    // never requested. The second row has valid textures on both sides of a missing one, so its
    // count of 0 shows that what was already loaded is given back. The third row has a mesh but no
    // skeleton, so it loads without bone objects.
    const Case cases[] = {
        {"33 textures", "/model/hero.rigscenec", many, wyResource::RESULT_OK, 32, 3},
        {"a missing texture", "/model/hero.rigscenec",
         {"/sprite/t.texturec", "/nowhere.texturec", "/sprite/t.texturec", "/also_nowhere.texturec"},
         wyResource::RESULT_RESOURCE_NOT_FOUND, 0, 0},
        {"no skeleton", "/model/boneless.rigscenec", {"/sprite/t.texturec"}, wyResource::RESULT_OK, 1, 0},
    };
    // Numbers the files and collections, so that no case can pick up a resource written for an
    // earlier one.
    int n = 0;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.m_Name);
        const std::string model = "/model/case" + std::to_string(n) + ".modelc";
        const std::string object = "/model/case" + std::to_string(n) + ".goc";
        const std::string collection = "/model/case" + std::to_string(n) + ".collectionc";
        ++n;
        WriteModelFile(model, k.m_Scene, k.m_Textures);
        void* resource = nullptr;
        wyResource::Result r = wyResource::Get(m_Factory, model.c_str(), &resource);
        EXPECT_EQ(k.m_Result, r);
        // Counted while the test's own Get is the one use of the model; the collection that also
        // refers to it is loaded further down.
        EXPECT_EQ(k.m_TRefs, Refs("/sprite/t.texturec"));
        if (r != wyResource::RESULT_OK)
        {
            EXPECT_EQ(0u, Refs("/model/hero.rigscenec")) << "the scene is given back too";
            continue;
        }
        ModelResource* m = (ModelResource*)resource;
        // The count is capped at 32: 33 listed textures give 32, and 1 gives 1.
        EXPECT_EQ(k.m_Textures.size() > 32 ? 32u : (uint32)k.m_Textures.size(), m->m_TextureCount);
        WriteModelObject(object, model);
        wyGameObject::Collection* c = Load({{"/hero", object.c_str()}}, collection.c_str(), ("case" + std::to_string(n)).c_str());
        ASSERT_NE(nullptr, c);
        Step(c);
        RigModelComponent* component = ModelOf(c, "/hero");
        ASSERT_NE(nullptr, component);
        EXPECT_EQ(k.m_Bones, component->m_NodeIds.Size());
        // The collection goes first and needs a step to be deleted. Then the test drops its own
        // reference, and only after both can the texture count reach 0.
        Release(c);
        Step(nullptr);
        wyResource::Release(m_Factory, resource);
        EXPECT_EQ(0u, Refs("/sprite/t.texturec"));
    }
}

// Each row loads a hero with m_Before bones, changes its animation, reloads one file and compares
// the bone ids from before and after.
TEST_F(ModelComponentTest, ReloadsKeepAddAndDeleteBoneObjects)
{
    // The skeleton's bone count before and after; which old ids remain.
    struct Case
    {
        const char* m_Name;
        // Bones are matched by index: going from 3 to 5 keeps 0 to 2 and adds two, while going
        // from 3 to 2 keeps 0 and 1 and deletes the last.
        uint32 m_Before, m_After;
        const char* m_Rewrite;
    };
    const Case cases[] = {
        {"gained bones", 3, 5, "/spine/chain.skeletonc"},
        {"lost bones", 3, 2, "/spine/chain.skeletonc"},
        {"scene recreated alone", 3, 3, "/model/hero.rigscenec"},
        // No OnReload row: the world hears the factory's notice.
        {"own file recreated", 3, 3, "/model/hero.modelc"},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.m_Name);
        // Written again for every row, since an earlier row may have left a chain of 5 or 2 bones
        // in this file.
        WriteSkeleton("/spine/chain.skeletonc", k.m_Before);
        wyGameObject::Collection* c = Load({{"/hero", "/hero.goc"}});
        ASSERT_NE(nullptr, c);
        Step(c);
        RigModelComponent* m = ModelOf(c, "/hero");
        // Moves the model off its default animation. Without this, finding "walk" after the reload
        // would not show that the rig was rebuilt.
        Send(c, "/hero", "model", wyModelWBX::ModelPlayAnimation{wyHashString64("wave"), 4, 0.0f, 0.0f, 1.0f});
        const std::vector<uint64> before = Ids(m);
        // When the counts are equal, m_Rewrite names a scene or model file, which must not be
        // overwritten with a skeleton; those rows reload the file unchanged.
        if (k.m_Before != k.m_After)
            WriteSkeleton(k.m_Rewrite, k.m_After);
        Reload(k.m_Rewrite);
        Step(c);
        const std::vector<uint64> after = Ids(m);
        ASSERT_EQ(k.m_After, after.size());
        wyGameObject::PropertyDesc d;
        ASSERT_EQ(wyGameObject::PROPERTY_RESULT_OK,
                  wyGameObject::GetProperty(Find(c, "/hero"), wyHashString64("model"), wyHashString64("animation"), d));
        EXPECT_EQ(wyHashString64("walk"), d.m_Variant.m_Hash) << "rebuilt: the default animation again";
        for (uint32 i = 0; i < k.m_Before; ++i)
        {
            const bool kept = i < k.m_After;
            // The size test comes first and guards the index: for 3 to 2 bones, i = 2 stops at 2 <
            // 2 and never reads after[2].
            EXPECT_EQ(kept, i < after.size() && after[i] == before[i]) << i;
            EXPECT_EQ(kept, wyGameObject::GetInstanceFromIdentifier(c, before[i]) != nullptr) << i;
        }
        // Covers the added bones as well, which the loop over the old ids does not reach.
        for (uint64 id : after)
            EXPECT_NE(nullptr, wyGameObject::GetInstanceFromIdentifier(c, id));
        // The chain is whole: each bone under the one before.
        for (uint32 i = 1; i < after.size(); ++i)
            EXPECT_EQ(m->m_NodeInstances[i - 1], wyGameObject::GetParent(m->m_NodeInstances[i])) << i;
        // The next row loads under the same collection name, so this one has to be gone first.
        Release(c);
        Step(nullptr);
    }
}

TEST_F(ModelComponentTest, FailedRebuildLeavesTheModelDisabled)
{
    // Room for 5 objects: the hero and its 3 bones take 4, so the load succeeds, but 6 bones would
    // need 7 in all. The limit must be set before the collection is made.
    ASSERT_EQ(wyGameObject::RESULT_OK, wyGameObject::SetCollectionDefaultCapacity(m_Register, 5));
    wyGameObject::Collection* c = Load({{"/hero", "/hero.goc"}});
    ASSERT_NE(nullptr, c);
    Step(c);
    RigModelComponent* m = ModelOf(c, "/hero");
    WriteSkeleton("/spine/chain.skeletonc", 6);
    Reload("/spine/chain.skeletonc");
    // Checked before any further step, because the rebuild fails within the reload itself.
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: Failed to create game objects during reload for bones in model.").size());
    EXPECT_EQ(nullptr, m->m_RigInstance);
    EXPECT_FALSE(m->m_Enabled);
    // Stepping on with no rig instance must do no harm and must produce nothing to draw.
    for (int i = 0; i < 3; ++i)
        Step(c, 0.5f);
    EXPECT_EQ(0u, ModelWorld(c)->m_RenderObjects.Size());
}

TEST_F(ModelComponentTest, KeyframeEventsAreLoggedAndNotPosted)
{
    wyGameObject::Collection* c = Load({{"/hero", "/hero.goc"}});
    ASSERT_NE(nullptr, c);
    // The steps add up to 0.61 seconds. A single log line over all three shows that the event is
    // reported once and not again on each frame.
    Step(c, 0.3f);
    Step(c, 0.3f);
    Step(c, 0.01f);
    EXPECT_EQ(1u, Lines("ERROR:GAMESYS: Unknown rig event received (1).").size());
    EXPECT_TRUE(gstest::recorder::Heard().empty());
}

TEST_F(ModelComponentTest, BatchesSplitOnAnyTextureAndConstantsStayInStep)
{
    // "ab" and "ab2" are separate files with equal textures, so sharing a batch cannot depend on
    // sharing a resource. "aa" has the same first texture, so only the second can split it off.
    WriteModelFile("/model/ab.modelc", "/model/hero.rigscenec", {"/sprite/t.texturec", "/sprite/u.texturec"});
    WriteModelFile("/model/ab2.modelc", "/model/hero.rigscenec", {"/sprite/t.texturec", "/sprite/u.texturec"});
    WriteModelFile("/model/aa.modelc", "/model/hero.rigscenec", {"/sprite/t.texturec", "/sprite/t.texturec"});
    WriteModelObject("/ab.goc", "/model/ab.modelc");
    WriteModelObject("/ab2.goc", "/model/ab2.modelc");
    WriteModelObject("/aa.goc", "/model/aa.modelc");
    struct Case
    {
        const char* m_Name;
        const char* m_Second;
        uint32 m_RenderObjects;
    };
    const Case cases[] = {{"same textures", "/ab2.goc", 1}, {"second texture differs", "/aa.goc", 2}};
    int n = 0;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.m_Name);
        // The path reads n before the name increments it, giving "/batch0.collectionc" with
        // "batch0"; swapping the two lines would put them out of step.
        const std::string path = "/batch" + std::to_string(n) + ".collectionc";
        const std::string name = "batch" + std::to_string(n++);
        wyGameObject::Collection* c = Load({{"/a", "/ab.goc"}, {"/b", k.m_Second}}, path.c_str(), name.c_str());
        ASSERT_NE(nullptr, c);
        Step(c);
        Step(c);
        RigModelWorld* world = ModelWorld(c);
        ASSERT_EQ(k.m_RenderObjects, world->m_RenderObjects.Size());
        for (uint32 i = 0; i < world->m_RenderObjects.Size(); ++i)
        {
            EXPECT_NE(nullptr, world->m_RenderObjects[i].m_Textures[1]);
            EXPECT_FALSE(world->m_RenderObjects[i].m_SetBlendFactors) << "the material's blending";
        }
        Release(c);
        Step(nullptr);
    }
    wyGameObject::Collection* c = Load({{"/a", "/ab.goc"}});
    ASSERT_NE(nullptr, c);
    RigModelComponent* m = ModelOf(c, "/a");
    // Odd turns set "tint", even ones "c1", and every third resets "tint". This covers a reset of
    // a constant never set (i = 0), one straight after its set (i = 3) and one set a turn earlier
    // (i = 6). Both arrays must have equal sizes after every turn.
    for (int i = 0; i < 20; ++i)
    {
        Send(c, "/a", "model", wyGameSystemWBX::SetConstant{wyHashString64(i % 2 ? "tint" : "c1"), {1, 0, 0, 1}});
        if (i % 3 == 0)
            Send(c, "/a", "model", wyGameSystemWBX::ResetConstant{wyHashString64("tint")});
        EXPECT_EQ(m->m_RenderConstants.Size(), m->m_PrevRenderConstants.Size());
    }
    // set_texture is not for models.
    Send(c, "/a", "model", wyModelWBX::SetTexture{wyHashString64("/sprite/u.texturec"), 0});
    EXPECT_TRUE(Lines("ERROR:").empty());
}

TEST_F(ModelComponentTest, VerticesCarryPositionsShortUVsAndNormalsThroughTheNormalMatrix)
{
    WriteModelFile("/model/still.modelc", "/model/hero.rigscenec", {"/sprite/t.texturec"});
    WriteModelObject("/still.goc", "/model/still.modelc");
    wyGameObject::Collection* c = Load({{"/hero", "/still.goc"}});
    ASSERT_NE(nullptr, c);
    wyGameObject::Instance* hero = Find(c, "/hero");
    wyGameObject::SetPosition(hero, Point3(10.0f, 20.0f, 0.0f));
    // The uneven scale is what tells the normal matrix from the world matrix: the normal's x to z
    // ratio becomes 0.3 / 0.8 = 0.375, where the world matrix would give 1.2 / 0.8 = 1.5. For
    // positions, corner (1, 0) lands at 10 + 2 * 1 = 12.
    wyGameObject::SetScale(hero, Vector3(2.0f, 1.0f, 1.0f));
    Step(c);
    Step(c);
    RigModelWorld* world = ModelWorld(c);
    // An exact size, so vertices left over from the first step would fail here.
    ASSERT_EQ(3u * sizeof(wyRig::RigModelVertex), world->m_VertexBufferData.Size());
    const wyRig::RigModelVertex* v = (const wyRig::RigModelVertex*)world->m_VertexBufferData.Begin();
    // The bind-pose triangle (0, 0), (1, 0), (0, 1) in world space.
    const float expected[3][2] = {{10, 20}, {12, 20}, {10, 21}};
    // Texture coordinates 0 to 1 are spread over the whole 16-bit range, so 1 is stored as 65535.
    const uint16 uv[3][2] = {{0, 0}, {65535, 0}, {0, 65535}};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(expected[i][0], v[i].x, 1e-4f);
        EXPECT_NEAR(expected[i][1], v[i].y, 1e-4f);
        EXPECT_EQ(uv[i][0], v[i].u);
        EXPECT_EQ(uv[i][1], v[i].v);
        // (0.6, 0, 0.8) under x scaled by 2: the inverse transpose halves x.
        EXPECT_NEAR(0.3f / 0.8f, v[i].nx / v[i].nz, 1e-4f);
        EXPECT_NEAR(0.0f, v[i].ny, 1e-5f);
    }
    // The vertices are already in world space, so the render object must not move them again. With
    // the hero at x = 10, a transform applied twice would show up in this column.
    EXPECT_EQ(Matrix4::identity().getCol3().getX(), world->m_RenderObjects[0].m_WorldTransform.getCol3().getX());
}

TEST_F(ModelComponentTest, ModelModuleCallsBackOnceAndFindsBones)
{
    WriteModelFile("/model/boneless.modelc", "/model/boneless.rigscenec", {"/sprite/t.texturec"}, "walk");
    WriteModelObject("/boneless.goc", "/model/boneless.modelc");
    // Replaces the hero object from SetUp with one that has a script. Its init starts "wave"
    // twice, first with no function and then with one, so the second play has to take over from
    // the first. The pcall turns the failed bone lookup into printed text instead of ending init.
    WriteModelObject("/hero.goc", "/model/hero.modelc",
                     "function init(self)\n"
                     "  model.play('#model', 'wave', go.PLAYBACK_ONCE_FORWARD, 0)\n"
                     "  model.play_anim('#model', 'wave', go.PLAYBACK_ONCE_FORWARD, {}, function(self, id)\n"
                     "    print('cb ' .. tostring(id == hash('model_animation_done')))\n"
                     "  end)\n"
                     "  print('mid ' .. tostring(model.get_go('#model', 'mid') ~= nil))\n"
                     "  print(pcall(model.get_go, '/boneless#model', 'mid'))\n"
                     "  model.set_constant('#model', 'tint', vmath.vector4(0.5))\n"
                     "  model.reset_constant('#model', 'tint')\n"
                     "end\n"
                     "function on_message(self, id)\n"
                     "  if id == hash('model_animation_done') then print('msg done') end\n"
                     "end\n");
    // Interned hashes hold references of their own that may outlast the collection, so they are
    // subtracted here and in the final comparison.
    const int refs = wyScript::GetLuaRefCount() - (int)wyScript::GetInternedHashCount(m_Script->Get());
    wyGameObject::Collection* c = Load({{"/hero", "/hero.goc"}, {"/boneless", "/boneless.goc"}});
    ASSERT_NE(nullptr, c);
    // Both lines are printed by init and are expected before the first step.
    EXPECT_EQ(1u, Printed("mid true").size());
    EXPECT_EQ(1u, Printed("false\tthe bone 'mid' could not be found").size());
    // 1.6 seconds in all, so frames still follow after the animation ends and a repeated callback
    // would be counted.
    for (int i = 0; i < 8; ++i)
        Step(c, 0.2f);
    EXPECT_EQ(1u, Printed("cb true").size()) << "the second play's function, once";
    EXPECT_TRUE(Printed("msg done").empty()) << "the first play's listener was replaced";
    RigModelComponent* m = ModelOf(c, "/hero");
    EXPECT_EQ(0u, m->m_RenderConstants.Size()) << "set, then reset: the material's value";
    EXPECT_EQ(0u, Words());
    // The order matters: the step deletes the released collection, and the full collection cycle
    // then clears Lua objects that could still hold references. Only after that can the count be
    // compared with the one taken before loading.
    Release(c);
    Step(nullptr);
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(refs, wyScript::GetLuaRefCount() - (int)wyScript::GetInternedHashCount(m_Script->Get()));
}
