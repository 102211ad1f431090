// The GUI component ("guic"): one GUI scene per component, built from the
// scene resource's description, driven by the game object's update, messages
// and input, and drawn as runs of nodes that share blend mode, type, texture,
// font and clipping scope. Every world keeps one client vertex array and one
// vertex buffer, refilled each frame, and render objects sized from the node
// count before any render-list entry points into them.
//
// The GUI library context callbacks (URL, user data, path resolution, text
// metrics, declared in gamesys.h) are defined with the component kind in
// comp_gui.cpp: the engine hands them to the library context. Scene set-up
// is in comp_gui_setup.cpp, drawing in comp_gui_render.cpp.
#ifndef WY_GAMESYS_COMP_GUI_H
#define WY_GAMESYS_COMP_GUI_H

#include <gameobject/gameobject.h>
#include <gamesys/gamesys.h>
#include <graphics/graphics.h>
#include <gui/gui.h>
#include <render/render.h>
#include <wylib/array.h>

#include <gui/gui.wbx.h>

namespace wyGameSystem
{
    struct GuiSceneResource;

    // 24 bytes: position, texture coordinate, colour (red in the low byte).
    struct BoxVertex
    {
        float m_Position[3];
        float m_UV[2];
        uint32 m_Color;
    };

    struct GuiRenderObject
    {
        wyRender::RenderObject m_RenderObject;
        uint32 m_SortOrder; // running number within the frame
    };

    struct RigSceneUser;

    struct GuiComponent
    {
        wyGui::Scene* m_Scene;
        wyGameObject::Instance* m_Instance;
        uint8 m_ComponentIndex;
        uint8 m_Enabled : 1;
        uint8 m_AddedToUpdate : 1;
        // What the spine nodes' rebuild after a rig reload needs: the
        // resource the scene was built from, and one user per spine scene
        // of it (which holds the data the rig instances were made with).
        GuiSceneResource* m_Resource;
        wyResource::HFactory m_Factory;
        wyArray<RigSceneUser*> m_RigUsers;
    };

    struct GuiWorld
    {
        wyArray<GuiRenderObject> m_GuiRenderObjects;
        wyArray<GuiComponent*> m_Components;
        wyGraphics::VertexDeclaration* m_VertexDeclaration;
        wyGraphics::HVertexBuffer m_VertexBuffer;
        wyArray<BoxVertex> m_ClientVertexBuffer;
        wyGraphics::Texture* m_WhiteTexture;
        wyRig::RigContext* m_RigContext;
        GuiContext* m_Context;
    };

    // Texture-set playback to GUI playback, indexed by the texture-set value.
    extern const wyGui::Playback wbx_playback_map[7];

    // Longest node texture text (texture, slash and animation) a description may give, minus one.
    const uint32 GUI_MAX_TEXTURE_TEXT = 512;
    // Most nodes a scene description may ask for.
    const uint32 GUI_MAX_SCENE_NODES = 1024;

    wyGameObject::CreateResult CompGuiNewWorld(const wyGameObject::ComponentNewWorldParams& params);
    wyGameObject::CreateResult CompGuiDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params);
    wyGameObject::CreateResult CompGuiCreate(const wyGameObject::ComponentCreateParams& params);
    wyGameObject::CreateResult CompGuiDestroy(const wyGameObject::ComponentDestroyParams& params);
    wyGameObject::CreateResult CompGuiInit(const wyGameObject::ComponentInitParams& params);
    wyGameObject::CreateResult CompGuiFinal(const wyGameObject::ComponentFinalParams& params);
    wyGameObject::CreateResult CompGuiAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params);
    wyGameObject::UpdateResult CompGuiUpdate(const wyGameObject::ComponentsUpdateParams& params);
    wyGameObject::UpdateResult CompGuiRender(const wyGameObject::ComponentsRenderParams& params);
    wyGameObject::UpdateResult CompGuiOnMessage(const wyGameObject::ComponentOnMessageParams& params);
    wyGameObject::InputResult CompGuiOnInput(const wyGameObject::ComponentOnInputParams& params);
    void CompGuiOnReload(const wyGameObject::ComponentOnReloadParams& params);

    // Applies a node description to node; false (logged) when a setting
    // failed, the others are applied all the same.
    bool SetNode(wyGui::Scene* scene, wyGui::HNode node, const wyGuiWBX::NodeDesc* desc);
    // Builds scene from resource (the ten set-up steps); false, logged, on failure.
    bool SetupGuiScene(wyGui::Scene* scene, GuiSceneResource* resource);

    // The render callbacks; context is the frame's render state.
    void RenderGuiNodes(wyGui::Scene* scene, const wyGui::RenderEntry* entries,
                        const Vectormath::Aos::Matrix4* node_transforms, const float* node_opacities,
                        const wyGui::StencilScope** stencil_scopes, uint32 count, void* context);
    void GuiRenderListDispatch(const wyRender::RenderListDispatchParams& params);
}

#endif
