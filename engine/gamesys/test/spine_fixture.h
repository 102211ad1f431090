// Spine model tests: the sprite harness (render context, texture, material
// and texture set kinds, the recording component "recorderc") with the rig
// kinds, the spine model kinds from the registration tables and a rig
// context stepped as the engine steps it (after the collection's update,
// before its render). Content is written at test time so that ids are the
// hashes of names: the three-bone chain root -> mid -> tip with an IK
// constraint "aim", one triangle skinned to the three bones (skin "skin"),
// and "walk" (1 s, bone mid moved from its bind place up by 0 to 1, an
// event "step" at 0.5 s) and "wave" (1 s, mid down by 0 to 1, no events).
// Track values are offsets from the bind pose.
#ifndef GAMESYS_TEST_SPINE_FIXTURE_H
#define GAMESYS_TEST_SPINE_FIXTURE_H

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "sprite_fixture.h"

#include <rig/rig.h>

#include "gamesys/components/comp_spine_model.h"
#include "gamesys/resources/res_spine_model.h"
#include "gamesys/spine.wbx.h"

namespace gstest
{
    inline std::string H(const char* name)
    {
        return std::to_string((unsigned long long)wyHashString64(name));
    }

    // Lua source as the body of a protobuf text string.
    inline std::string LuaText(std::string source)
    {
        std::string out;
        for (char ch : source)
        {
            if (ch == '\n')
                out += "\\n";
            else if (ch == '"')
                out += "\\\"";
            else if (ch == '\\')
                out += "\\\\";
            else
                out += ch;
        }
        return out;
    }

    class SpineTest : public SpriteTest
    {
    public:
        wyRig::RigContext* m_RigContext = nullptr;
        wyGameSystem::SpineModelContext m_SpineContext = {};
        uint32 m_MaxSpineModels = 16;

    protected:
        void RegisterResourceKinds() override
        {
            SpriteTest::RegisterResourceKinds();
            if (HasFatalFailure())
                return;
            for (const char* kind : {"animationsetc", "meshsetc", "skeletonc", "rigscenec", "spinemodelc"})
                RegisterKind(kind);
        }

        void RegisterComponentKinds() override
        {
            SpriteTest::RegisterComponentKinds();
            if (HasFatalFailure())
                return;
            wyRig::NewContextParams rig;
            rig.m_Context = &m_RigContext;
            rig.m_MaxRigInstanceCount = 64;
            ASSERT_EQ(wyRig::RESULT_OK, wyRig::NewContext(rig));
            m_SpineContext.m_RenderContext = m_Render.m_RenderContext;
            m_SpineContext.m_RigContext = m_RigContext;
            m_SpineContext.m_Factory = m_Factory;
            m_SpineContext.m_MaxSpineModelCount = m_MaxSpineModels;
            wyGameSystem::RegistrationContexts contexts;
            contexts.m_RenderContext = m_Render.m_RenderContext;
            contexts.m_SpineModel = &m_SpineContext;
            for (const wyGameSystem::ComponentTypeRow* row = wyGameSystem::COMPONENT_TYPE_ROWS; row->m_Extension; ++row)
                if (strcmp(row->m_Extension, "spinemodelc") == 0)
                {
                    wyGameSystem::ComponentTypeRow rows[2] = {*row, {}};
                    ASSERT_EQ(wyGameObject::RESULT_OK,
                              wyGameSystem::RegisterComponentRows(m_Factory, m_Register, rows, contexts));
                }
        }

        void TearDown() override
        {
            // Collections go first: their components destroy rig instances.
            for (void* r : m_Held)
                wyResource::Release(m_Factory, r);
            m_Held.clear();
            if (m_Register)
                wyGameObject::PostUpdate(m_Register);
            SpriteTest::TearDown();
            if (m_RigContext)
                wyRig::DeleteContext(m_RigContext);
            m_RigContext = nullptr;
        }

        void WriteCommonContent() override
        {
            SpriteTest::WriteCommonContent();
            mkdir((m_Dir.Path() + "/spine").c_str(), 0700);
            WriteSkeleton("/spine/chain.skeletonc", 3);
            WriteMeshSet("/spine/chain.meshsetc");
            WriteAnimations("/spine/chain.animationsetc");
            WriteTextureSet("/spine/atlas.texturesetc", {NumberedFrame(0)}, Animation("idle", 0, 1));
            WriteTextureSet("/spine/atlas2.texturesetc", {NumberedFrame(0)}, Animation("idle", 0, 1));
            WriteScene("/spine/hero.rigscenec", "/spine/chain.skeletonc", "/spine/chain.animationsetc",
                       "/spine/atlas.texturesetc");
            WriteModel("/spine/hero.spinemodelc", "/spine/hero.rigscenec", "walk");
            ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/ears.recorderc", ""));
        }

    public:
        // A chain of bones each one unit along x from its parent: root,
        // mid, tip, then bone3, bone4...; with three or more, IK "aim".
        void WriteSkeleton(const std::string& path, uint32 bones)
        {
            static const char* const names[] = {"root", "mid", "tip", "bone3", "bone4", "bone5"};
            std::string text;
            for (uint32 i = 0; i < bones; ++i)
            {
                char buf[256];
                snprintf(buf, sizeof(buf),
                         "bones { parent: %u id: %s position { x: %d y: 0 z: 0 } rotation { x: 0 y: 0 z: 0 w: 1 } "
                         "scale { x: 1 y: 1 z: 1 } length: 1 }\n",
                         i == 0 ? 65535u : i - 1, H(names[i]).c_str(), i == 0 ? 0 : 1);
                text += buf;
            }
            if (bones >= 3)
                text += "iks { id: " + H("aim") + " parent: 1 child: 2 target: 0 mix: 0 }\n";
            Encode(path, "rig/rig.proto", "wyRigWBX.Skeleton", text);
        }

        void WriteMeshSet(const std::string& path)
        {
            Encode(path, "rig/rig.proto", "wyRigWBX.MeshSet",
                   "mesh_entries { id: " + H("skin") +
                       " meshes { positions: [0, 0, 0, 1, 0, 0, 0, 1, 0] texcoord0: [0, 0, 1, 0, 0, 1] "
                       "color: [1, 1, 1, 1] indices: [0, 1, 2] weights: [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0] "
                       "bone_indices: [0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0] } }\n"
                       "bone_list: [" + H("root") + ", " + H("mid") + ", " + H("tip") + "] max_bone_count: 3\n");
        }

        void WriteAnimations(const std::string& path)
        {
            Encode(path, "rig/rig.proto", "wyRigWBX.AnimationSet",
                   "animations { id: " + H("walk") +
                       " duration: 1 sample_rate: 1 tracks { bone_index: 1 positions: [0, 0, 0, 0, 1, 0] }"
                       " event_tracks { event_id: " + H("step") + " keys { t: 0.5 integer: 7 float: 2.5 string: " +
                       H("left") + " } } }\n"
                       "animations { id: " + H("wave") +
                       " duration: 1 sample_rate: 1 tracks { bone_index: 1 positions: [0, 0, 0, 0, -1, 0] } }\n"
                       "bone_list: [" + H("root") + ", " + H("mid") + ", " + H("tip") + "]\n");
        }

        void WriteScene(const std::string& path, const char* skeleton, const char* animations, const char* atlas,
                        const char* mesh_set = "/spine/chain.meshsetc")
        {
            std::string text = std::string("mesh_set: \"") + mesh_set + "\"\n";
            if (skeleton)
                text += std::string("skeleton: \"") + skeleton + "\"\n";
            if (animations)
                text += std::string("animation_set: \"") + animations + "\"\n";
            if (atlas)
                text += std::string("texture_set: \"") + atlas + "\"\n";
            Encode(path, "rig/rig.proto", "wyRigWBX.RigScene", text);
        }

        void WriteModel(const std::string& path, const char* scene, const char* animation,
                        const char* blend = "BLEND_MODE_ALPHA", const char* material = "/sprite/m.materialc")
        {
            char buf[512];
            snprintf(buf, sizeof(buf),
                     "spine_scene: \"%s\" default_animation: \"%s\" skin: \"skin\" blend_mode: %s material: \"%s\"\n",
                     scene, animation, blend, material);
            Encode(path, "gamesys/spine.proto", "wyGameSystemWBX.SpineModelDesc", buf);
        }

        // A game object: the models (id "spine", "spine2", ...), a recorder
        // "ears" and, with a source, a script "script".
        void WriteHero(const std::string& path, const std::vector<std::string>& models, const std::string& lua = "",
                       const char* placement = "position { x: 5 y: 0 z: 0 }")
        {
            std::string text;
            for (size_t i = 0; i < models.size(); ++i)
                text += "components { id: \"spine" + (i ? std::to_string(i + 1) : std::string()) + "\" component: \"" +
                        models[i] + "\" " + placement + " }\n";
            text += "components { id: \"ears\" component: \"/ears.recorderc\" }\n";
            if (!lua.empty())
            {
                Encode(path + ".scriptc", "gameobject/lua_module.proto", "wyLuaWBX.LuaModule",
                       "source { script: \"" + LuaText(lua) + "\" filename: \"" + path + ".script\" }\n");
                text += "components { id: \"script\" component: \"" + path + ".scriptc\" }\n";
            }
            Encode(path, "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc", text);
        }

        // A collection "world" with the listed instances (id, prototype).
        wyGameObject::Collection* Load(const std::vector<std::pair<const char*, const char*>>& instances,
                                       const char* path = "/world.collectionc", const char* name = "world")
        {
            std::string text = std::string("name: \"") + name + "\"\n";
            for (const auto& i : instances)
                text += std::string("instances { id: \"") + i.first + "\" prototype: \"" + i.second + "\" }\n";
            Encode(path, "gameobject/gameobject.proto", "wyGameObjectWBX.CollectionDesc", text);
            return Collection(path);
        }

        wyGameSystem::RigModelWorld* SpineWorld(wyGameObject::Collection* c)
        {
            wyResource::ResourceType type = 0;
            if (wyResource::GetTypeFromExtension(m_Factory, "spinemodelc", &type) != wyResource::RESULT_OK)
                return nullptr;
            uint32 index = 0;
            if (!wyGameObject::FindComponentType(m_Register, type, &index))
                return nullptr;
            return (wyGameSystem::RigModelWorld*)wyGameObject::GetWorld(c, index);
        }

        // The n-th spine model (in pool order) of the game object id.
        wyGameSystem::RigModelComponent* Model(wyGameObject::Collection* c, const char* id, uint32 n = 0)
        {
            wyGameSystem::RigModelWorld* world = SpineWorld(c);
            wyGameObject::Instance* instance = Find(c, id);
            if (!world || !instance)
                return nullptr;
            wyArray<wyGameSystem::RigModelComponent*>& all = world->m_Components.GetRawObjects();
            for (uint32 i = 0; i < all.Size(); ++i)
                if (all[i]->m_Instance == instance && n-- == 0)
                    return all[i];
            return nullptr;
        }

        // One engine frame (null: deletions only): update, rig update, render into the render
        // list, draw, post-update and deferred deletions.
        void Step(wyGameObject::Collection* c, float dt = 1.0f / 60.0f)
        {
            if (!c)
            {
                // Only the deletions of released collections.
                ASSERT_TRUE(wyGameObject::PostUpdate(m_Register));
                return;
            }
            wyRender::RenderContext* rc = m_Render.m_RenderContext;
            wyRender::RenderListBegin(rc);
            m_UpdateContext.m_DT = dt;
            ASSERT_TRUE(wyGameObject::Update(c, &m_UpdateContext));
            ASSERT_EQ(wyRig::RESULT_OK, wyRig::Update(m_RigContext, dt));
            ASSERT_TRUE(wyGameObject::Render(c));
            wyRender::RenderListEnd(rc);
            ASSERT_EQ(wyRender::RESULT_OK, wyRender::DrawRenderList(rc, nullptr, nullptr));
            wyRender::ClearRenderObjects(rc);
            ASSERT_TRUE(wyGameObject::PostUpdate(c));
            ASSERT_TRUE(wyGameObject::PostUpdate(m_Register));
        }

        // Messages the recorders heard with this id, emptied.
        std::vector<Captured> Heard(const char* id)
        {
            std::vector<Captured> out, rest;
            for (const Captured& c : recorder::Heard())
                (c.m_Id == wyHashString64(id) ? out : rest).push_back(c);
            recorder::Heard() = rest;
            return out;
        }

        // Lines the scripts printed that start with prefix.
        std::vector<std::string> Printed(const std::string& prefix)
        {
            return Lines("DEBUG:SCRIPT: " + prefix);
        }

        uint32 Words() { return wyScript::GetCallbackWordCount(m_Script->Get()); }
    };
}

#endif
