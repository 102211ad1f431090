// Model tests: the spine harness (rig kinds and context, render context,
// recorder) with the model kinds from the registration tables. Content adds
// a second texture (/sprite/u.texturec, a copy of /sprite/t.texturec), the
// fixture triangle with +z normals ("/model/mesh.meshsetc"), rig scenes with
// and without a skeleton and models written at test time.
#ifndef GAMESYS_TEST_MODEL_FIXTURE_H
#define GAMESYS_TEST_MODEL_FIXTURE_H

#include <string>
#include <vector>

#include "spine_fixture.h"

#include "gamesys/components/comp_model.h"
#include "gamesys/model.wbx.h"
#include "gamesys/resources/res_model.h"

namespace gstest
{
    // Builds the model test environment on top of the spine harness. Each override runs its
    // SpineTest counterpart first and then adds the model part: the resource kind, the one
    // matching row of the component table, and the files under /model. Tests use the writers to
    // encode further models and game objects as text messages, then reach the live component
    // through the collection's world. The lookups return null or 0 when something isn't found, so
    // a test can check for absence as well as presence.
    class ModelTest : public SpineTest
    {
    public:
        wyGameSystem::ModelContext m_ModelContext = {};

    protected:
        void RegisterResourceKinds() override
        {
            SpineTest::RegisterResourceKinds();
            // A fatal assertion in the base method returns only from that method, so the failure
            // has to be tested here before going on.
            if (!HasFatalFailure())
                RegisterKind("modelc");
        }

        void RegisterComponentKinds() override
        {
            SpineTest::RegisterComponentKinds();
            if (HasFatalFailure())
                return;
            // Filled before RegisterComponentRows runs below, which receives this member's address
            // through contexts.
            m_ModelContext.m_RenderContext = m_Render.m_RenderContext;
            m_ModelContext.m_RigContext = m_RigContext;
            m_ModelContext.m_Factory = m_Factory;
            m_ModelContext.m_MaxModelCount = 16;
            wyGameSystem::RegistrationContexts contexts;
            contexts.m_RenderContext = m_Render.m_RenderContext;
            contexts.m_Model = &m_ModelContext;
            // The table has no count: a row with a null m_Extension ends it.
            for (const wyGameSystem::ComponentTypeRow* row = wyGameSystem::COMPONENT_TYPE_ROWS; row->m_Extension; ++row)
                if (strcmp(row->m_Extension, "modelc") == 0)
                {
                    // The second, zeroed row is the terminator, so the one copied row forms a
                    // complete table and no other kind is registered again.
                    wyGameSystem::ComponentTypeRow rows[2] = {*row, {}};
                    ASSERT_EQ(wyGameObject::RESULT_OK,
                              wyGameSystem::RegisterComponentRows(m_Factory, m_Register, rows, contexts));
                }
        }

        void WriteCommonContent() override
        {
            // Must come first, since the copy below reads /sprite/t.texturec back from disk.
            SpineTest::WriteCommonContent();
            mkdir((m_Dir.Path() + "/model").c_str(), 0700);
            ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/sprite/u.texturec",
                                          wytest::ReadFile(m_Dir.Path() + "/sprite/t.texturec")));
            // One triangle with four weights and four bone indices per vertex. Vertex 0 has weight
            // 1 on bone 0, vertex 1 on bone 1 and vertex 2 on bone 2, so each corner depends on a
            // single entry of bone_list. All three corners share normal 0, which has unit length:
            // 0.36 + 0 + 0.64 = 1.
            Encode("/model/mesh.meshsetc", "rig/rig.proto", "wyRigWBX.MeshSet",
                   "mesh_entries { id: 0 meshes { positions: [0, 0, 0, 1, 0, 0, 0, 1, 0] texcoord0: [0, 0, 1, 0, 0, 1] "
                   "indices: [0, 1, 2] weights: [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0] "
                   "bone_indices: [0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0] normals: [0.6, 0, 0.8] "
                   "normals_indices: [0, 0, 0] } }\n"
                   "bone_list: [" + H("root") + ", " + H("mid") + ", " + H("tip") + "] max_bone_count: 3\n");
            WriteScene("/model/hero.rigscenec", "/spine/chain.skeletonc", "/spine/chain.animationsetc", nullptr,
                       "/model/mesh.meshsetc");
            // Only the skeleton is left out; the mesh keeps its weights and bone list, and the
            // animation set is still named.
            WriteScene("/model/boneless.rigscenec", nullptr, "/spine/chain.animationsetc", nullptr,
                       "/model/mesh.meshsetc");
            WriteModelFile("/model/hero.modelc", "/model/hero.rigscenec", {"/sprite/t.texturec"}, "walk");
        }

    public:
        void WriteModelFile(const std::string& path, const char* scene, const std::vector<std::string>& textures,
                            const char* animation = "", const char* material = "/sprite/m.materialc")
        {
            std::string text = std::string("rig_scene: \"") + scene + "\" material: \"" + material +
                               "\" default_animation: \"" + animation + "\"\n";
            // Writes one repeated field per texture, in the order of the vector; an empty vector
            // gives a model with no textures entry.
            for (const std::string& t : textures)
                text += "textures: \"" + t + "\"\n";
            Encode(path, "gamesys/model.proto", "wyModelWBX.Model", text);
        }

        // A game object with the model "model" (and a script when given).
        void WriteModelObject(const std::string& path, const std::string& model, const std::string& lua = "")
        {
            std::string text = "components { id: \"model\" component: \"" + model + "\" }\n"
                               "components { id: \"ears\" component: \"/ears.recorderc\" }\n";
            if (!lua.empty())
            {
                // The script's file name is appended to the full object path, so "/a.goc" gets
                // "/a.goc.scriptc" and objects with different paths don't overwrite each other's
                // script.
                Encode(path + ".scriptc", "gameobject/lua_module.proto", "wyLuaWBX.LuaModule",
                       "source { script: \"" + LuaText(lua) + "\" filename: \"" + path + ".script\" }\n");
                text += "components { id: \"script\" component: \"" + path + ".scriptc\" }\n";
            }
            Encode(path, "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc", text);
        }

        wyGameSystem::RigModelWorld* ModelWorld(wyGameObject::Collection* c)
        {
            // Goes from extension to resource type, then to component index, because GetWorld
            // takes the index. The final cast is unchecked and relies on the index belonging to
            // "modelc".
            wyResource::ResourceType type = 0;
            if (wyResource::GetTypeFromExtension(m_Factory, "modelc", &type) != wyResource::RESULT_OK)
                return nullptr;
            uint32 index = 0;
            if (!wyGameObject::FindComponentType(m_Register, type, &index))
                return nullptr;
            return (wyGameSystem::RigModelWorld*)wyGameObject::GetWorld(c, index);
        }

        wyGameSystem::RigModelComponent* ModelOf(wyGameObject::Collection* c, const char* id)
        {
            wyGameSystem::RigModelWorld* world = ModelWorld(c);
            wyGameObject::Instance* instance = Find(c, id);
            if (!world || !instance)
                return nullptr;
            // Matches on the owning instance, so for an object with several models the first one
            // in the raw array is returned.
            wyArray<wyGameSystem::RigModelComponent*>& all = world->m_Components.GetRawObjects();
            for (uint32 i = 0; i < all.Size(); ++i)
                if (all[i]->m_Instance == instance)
                    return all[i];
            return nullptr;
        }

        // The reference count of a loaded path, 0 when it is not loaded.
        uint32 Refs(const char* path)
        {
            // Left unset here, and read only after GetDescriptor has succeeded.
            wyResource::SResourceDescriptor d;
            if (wyResource::GetDescriptor(m_Factory, path, &d) != wyResource::RESULT_OK)
                return 0;
            return d.m_ReferenceCount;
        }
    };
}

#endif
