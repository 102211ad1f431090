// The GUI component's kind (worlds, components, update, messages, input,
// reloads) and the callbacks the GUI library and its scenes call back into.
// Scene set-up and rig reloads are in comp_gui_setup.cpp, drawing in
// comp_gui_render.cpp.
#include "gamesys/components/comp_gui_private.h"

#include <string.h>

#include <render/display_profiles.h>
#include <render/text_render.h>
#include <wylib/log.h>

#include <gameobject/gameobject.wbx.h>
#include "gamesys/components/comp_private.h"
#include "gamesys/resources/res_gui.h"
#include "gamesys/resources/res_rig.h"
#include "gamesys/resources/res_textureset.h"

using namespace Vectormath::Aos;

namespace wyGameSystem
{
    // The position in the table is the playback number to translate, so the entries can not be
    // reordered: 0 gives PLAYBACK_NONE, 3 PLAYBACK_LOOP_FORWARD and 6 PLAYBACK_ONCE_PINGPONG. An
    // index has to be below 7.
    const wyGui::Playback wbx_playback_map[7] = {
        wyGui::PLAYBACK_NONE,          wyGui::PLAYBACK_ONCE_FORWARD,  wyGui::PLAYBACK_ONCE_BACKWARD,
        wyGui::PLAYBACK_LOOP_FORWARD,  wyGui::PLAYBACK_LOOP_BACKWARD, wyGui::PLAYBACK_LOOP_PINGPONG,
        wyGui::PLAYBACK_ONCE_PINGPONG,
    };

    // Works because CompGuiCreate passes the component as the scene's m_UserData; a scene made any
    // other way must not reach these callbacks.
    static GuiComponent* ComponentOf(const wyGui::Scene* scene)
    {
        return (GuiComponent*)wyGui::GetSceneUserData(scene);
    }

    // ---- GUI library callbacks ----

    void GuiGetURLCallback(wyGui::Scene* scene, wyMessage::URL* url)
    {
        GuiComponent* c = ComponentOf(scene);
        // Cleared first so that fields not set below read as zero. When the component id can not
        // be found the error is only logged, and the caller still gets a URL with socket and path.
        memset(url, 0, sizeof(*url));
        url->m_Socket = wyGameObject::GetMessageSocket(wyGameObject::GetCollection(c->m_Instance));
        url->m_Path = wyGameObject::GetIdentifier(c->m_Instance);
        wyGameObject::Result r = wyGameObject::GetComponentId(c->m_Instance, c->m_ComponentIndex, &url->m_Fragment);
        if (r != wyGameObject::RESULT_OK)
            wyLogError("Could not find gui component: %d", (int)r);
    }

    // Hands out the game object instance, not the GuiComponent stored as the scene's own user
    // data; a reader has to cast to the former.
    void* GuiGetUserDataCallback(wyGui::Scene* scene) { return ComponentOf(scene)->m_Instance; }

    // An empty path means the object that owns the scene; any other path is resolved relative to
    // that object by GetAbsoluteIdentifier.
    uint64 GuiResolvePathCallback(wyGui::Scene* scene, const char* path, uint32 length)
    {
        GuiComponent* c = ComponentOf(scene);
        if (length > 0)
            return wyGameObject::GetAbsoluteIdentifier(c->m_Instance, path, length);
        return wyGameObject::GetIdentifier(c->m_Instance);
    }

    // Bridges two libraries that each have a TextMetrics struct, hence the copy field by field.
    // The font pointer is cast unchecked, so fonts given to a scene must be wyRender::FontMap
    // objects.
    void GuiGetTextMetricsCallback(const void* font, const char* text, float width, bool line_break, float leading,
                                   float tracking, wyGui::TextMetrics* out_metrics)
    {
        wyRender::TextMetrics metrics;
        wyRender::GetTextMetrics((wyRender::FontMap*)font, text, width, line_break, leading, tracking, &metrics);
        out_metrics->m_Width = metrics.m_Width;
        out_metrics->m_Height = metrics.m_Height;
        out_metrics->m_MaxAscent = metrics.m_MaxAscent;
        out_metrics->m_MaxDescent = metrics.m_MaxDescent;
    }

    // ---- Scene callbacks ----

    static bool FetchRigSceneData(void* spine_scene, uint64, wyGui::RigSceneDataDesc* out_desc)
    {
        // The description gets pointers into the rig scene resource, not copies, so it is valid
        // only while that resource and its parts stay loaded. Skeleton, mesh set, animation set
        // and texture set are each optional: a part that is absent is passed on as null and the
        // call still succeeds.
        RigSceneResource* rs = (RigSceneResource*)spine_scene;
        out_desc->m_BindPose = &rs->m_BindPose;
        out_desc->m_Skeleton = rs->m_SkeletonRes ? rs->m_SkeletonRes->m_Skeleton : 0;
        out_desc->m_MeshSet = rs->m_MeshSetRes ? rs->m_MeshSetRes->m_MeshSet : 0;
        out_desc->m_AnimationSet = rs->m_AnimationSetRes ? rs->m_AnimationSetRes->m_AnimationSet : 0;
        out_desc->m_PoseIdxToInfluence = &rs->m_PoseIdxToInfluence;
        out_desc->m_TrackIdxToPose = &rs->m_TrackIdxToPose;
        out_desc->m_Texture = rs->m_TextureSet ? rs->m_TextureSet->m_Texture : 0;
        out_desc->m_TextureSet = rs->m_TextureSet ? rs->m_TextureSet->m_TextureSet : 0;
        return true;
    }

    // Picks the layout that suits the new window size and, if it differs from the current one,
    // switches the scene to it and tells the scene with a LayoutChanged message. With a single
    // layout there is nothing to choose, and an unchanged choice returns early, so dragging a
    // window edge does not send a message per resize.
    static void OnWindowResize(const wyGui::Scene* const_scene, uint32 width, uint32 height)
    {
        wyGui::Scene* scene = (wyGui::Scene*)const_scene;
        if (wyGui::GetLayoutCount(scene) <= 1)
            return;
        wyRender::DisplayProfileDesc desc = {};
        const uint64 id = OptimalLayout(scene, width, height, wyGui::GetDisplayDpi(scene), &desc);
        // Read before SetLayout replaces it, since the message has to report the layout that was
        // left.
        const uint64 previous = wyGui::GetLayout(scene);
        if (id == previous)
            return;
        wyGui::SetSceneResolution(scene, desc.m_Width, desc.m_Height);
        wyGui::SetLayout(scene, id, SetNodeCallback);

        // Reserves room for the payload behind the message header, as a message keeps its data
        // there; the payload is then written through m_Data. The whole buffer is zeroed so that
        // header fields not set below have a defined value.
        struct
        {
            wyMessage::Message m_Message;
            wyGuiWBX::LayoutChanged m_Payload;
        } buffer;
        memset((void*)&buffer, 0, sizeof(buffer));
        wyMessage::Message* message = &buffer.m_Message;
        wyGuiWBX::LayoutChanged* payload = (wyGuiWBX::LayoutChanged*)message->m_Data;
        payload->m_Id = id;
        payload->m_PreviousId = previous;
        const wyWBX::Descriptor* d = wyGuiWBX::LayoutChanged::m_WBXDescriptor;
        message->m_Id = d->m_NameHash;
        message->m_Descriptor = (uintptr)d;
        message->m_DataSize = sizeof(wyGuiWBX::LayoutChanged);
        // Sent after the switch, so a script handling the message already sees the new layout. It
        // goes straight to this scene rather than through a socket.
        wyGui::DispatchMessage(scene, message);
    }

    // Frees a component in any state of construction: m_Scene is null when NewScene failed. The
    // scene goes before the rig users because its spine nodes use their data. The entry in the
    // world's m_Components is left alone, so a caller whose world lives on has to erase it.
    static void DeleteComponent(GuiComponent* c)
    {
        if (c->m_Scene)
            wyGui::DeleteScene(c->m_Scene);
        DeleteRigUsers(c);
        delete c;
    }

    // ---- Component kind ----

    wyGameObject::CreateResult CompGuiNewWorld(const wyGameObject::ComponentNewWorldParams& params)
    {
        GuiContext* context = (GuiContext*)params.m_Context;
        GuiWorld* world = new GuiWorld();
        world->m_Context = context;
        world->m_GuiRenderObjects.SetCapacity(128);
        // This capacity is the limit CompGuiCreate enforces through Full(); the array is not grown
        // later.
        world->m_Components.SetCapacity(context->m_MaxGuiComponents);
        world->m_ClientVertexBuffer.SetCapacity(512);
        world->m_RigContext = context->m_RigContext;
        wyGraphics::Context* gc = wyRender::GetGraphicsContext(context->m_RenderContext);
        // One vertex is 3 floats of position, 2 floats of texture coordinates and 4 colour bytes,
        // 12 + 8 + 4 = 24 bytes. The last flag marks the colour as normalized, so 255 reads as
        // 1.0. The vertices put into m_ClientVertexBuffer must keep this order and these sizes.
        wyGraphics::VertexElement elements[] = {
            {"position", 0, 3, wyGraphics::TYPE_FLOAT, false},
            {"texcoord0", 0, 2, wyGraphics::TYPE_FLOAT, false},
            {"color", 0, 4, wyGraphics::TYPE_UNSIGNED_BYTE, true},
        };
        world->m_VertexDeclaration = wyGraphics::NewVertexDeclaration(gc, elements, 3);
        // Created empty, with stream usage, since the contents are supplied later and change
        // often.
        world->m_VertexBuffer = wyGraphics::NewVertexBuffer(gc, 0, 0, wyGraphics::BUFFER_USAGE_STREAM_DRAW);

        wyGraphics::TextureCreationParams creation;
        creation.m_Width = 2;
        creation.m_Height = 2;
        creation.m_OriginalWidth = 2;
        creation.m_OriginalHeight = 2;
        world->m_WhiteTexture = wyGraphics::NewTexture(gc, creation);
        // 2 x 2 texels of 4 bytes make the 16 bytes here; a change of size or format above or
        // below needs a matching array.
        static const uint8 WHITE[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        wyGraphics::TextureParams texture;
        texture.m_Format = wyGraphics::TEXTURE_FORMAT_RGBA;
        texture.m_MinFilter = wyGraphics::TEXTURE_FILTER_NEAREST;
        texture.m_MagFilter = wyGraphics::TEXTURE_FILTER_NEAREST;
        texture.m_UWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
        texture.m_VWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
        texture.m_Data = WHITE;
        texture.m_DataSize = sizeof(WHITE);
        texture.m_Width = 2;
        texture.m_Height = 2;
        wyGraphics::SetTexture(world->m_WhiteTexture, texture);

        // A full list does not fail the world: its components work as usual, but code that walks
        // m_Worlds to reload scenes will not find them.
        if (context->m_Worlds.Full())
            wyLogWarning("The gui world could not be stored since the buffer is full (%d). Reload will not work for "
                         "the scenes in this world.",
                         (int)context->m_Worlds.Size());
        else
            context->m_Worlds.Push(world);
        *params.m_World = world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompGuiDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params)
    {
        GuiWorld* world = (GuiWorld*)params.m_World;
        GuiContext* context = world->m_Context;
        // The world leaves the context's list before anything is freed, so the list does not keep
        // a dangling pointer. A world that found the list full in CompGuiNewWorld is not there,
        // and the loop then changes nothing. EraseSwap does not keep the order of the others.
        for (uint32 i = 0; i < context->m_Worlds.Size(); ++i)
            if (context->m_Worlds[i] == world)
            {
                context->m_Worlds.EraseSwap(i);
                break;
            }
        // Components still present are freed here without their scenes' final step being run. It
        // has to happen before the world, which holds the list, is deleted.
        if (world->m_Components.Size() > 0)
        {
            wyLogWarning("%d gui component(s) were not destroyed at gui context destruction.",
                         (int)world->m_Components.Size());
            for (uint32 i = 0; i < world->m_Components.Size(); ++i)
                DeleteComponent(world->m_Components[i]);
        }
        wyGraphics::DeleteVertexDeclaration(world->m_VertexDeclaration);
        wyGraphics::DeleteVertexBuffer(world->m_VertexBuffer);
        wyGraphics::DeleteTexture(world->m_WhiteTexture);
        delete world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Makes the component and its scene, sets the scene up from the resource and only then adds it
    // to the world. Both limits are checked before anything is allocated, so those failures need
    // no clean-up. The scene's script is not started here; that is left to CompGuiInit.
    wyGameObject::CreateResult CompGuiCreate(const wyGameObject::ComponentCreateParams& params)
    {
        GuiWorld* world = (GuiWorld*)params.m_World;
        GuiSceneResource* resource = (GuiSceneResource*)params.m_Resource;
        if (world->m_Components.Full())
        {
            wyLogError("The gui component could not be created since the buffer is full (%d); raise \"gui.max_count\".",
                       (int)world->m_Components.Capacity());
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        const uint32 max_nodes = resource->m_SceneDesc->m_MaxNodes;
        if (max_nodes > GUI_MAX_SCENE_NODES)
        {
            wyLogError("The gui scene asks for %u nodes (max_nodes) but a scene holds at most %u.", max_nodes,
                       GUI_MAX_SCENE_NODES);
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        GuiComponent* c = new GuiComponent();
        c->m_Scene = 0;
        c->m_Instance = params.m_Instance;
        // A new component is enabled but not yet added to update, and CompGuiUpdate wants both, so
        // it stands still until CompGuiAddToUpdate has run.
        c->m_AddedToUpdate = 0;
        c->m_Resource = resource;
        c->m_Factory = params.m_Collection ? wyGameObject::GetFactory(params.m_Collection) : 0;
        // GuiGetURLCallback turns this index into the fragment of the scene's URL. Like m_Instance
        // it is set before NewScene, so that callbacks made during set-up find a filled component.
        c->m_ComponentIndex = params.m_ComponentIndex;
        c->m_Enabled = 1;

        wyGui::NewSceneParams scene_params;
        wyGui::SetDefaultNewSceneParams(&scene_params);
        scene_params.m_MaxNodes = max_nodes;
        scene_params.m_MaxAnimations = 1024;
        scene_params.m_MaxTextures = 128;
        scene_params.m_MaxFonts = 64;
        scene_params.m_UserData = c;
        scene_params.m_FetchTextureSetAnimCallback = FetchGuiTextureSetAnim;
        scene_params.m_FetchRigSceneDataCallback = FetchRigSceneData;
        scene_params.m_OnWindowResizeCallback = OnWindowResize;
        c->m_Scene = wyGui::NewScene(resource->m_GuiContext, &scene_params);
        // The null test has to come first, as SetupGuiScene needs a scene. On failure neither the
        // user data nor the world has seen the component, so deleting it is all the clean-up there
        // is.
        if (!c->m_Scene || !SetupGuiScene(c->m_Scene, resource))
        {
            DeleteComponent(c);
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        NewRigUsers(c, resource);
        *params.m_UserData = (uintptr_t)c;
        // Only components with a complete scene get this far, which is why the loops over
        // m_Components use m_Scene without a null test.
        world->m_Components.Push(c);
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompGuiDestroy(const wyGameObject::ComponentDestroyParams& params)
    {
        GuiWorld* world = (GuiWorld*)params.m_World;
        GuiComponent* c = (GuiComponent*)*params.m_UserData;
        // The component is freed only if the world lists it. EraseSwap puts the last component in
        // its place, so the order of updates can change, and the loop must stop once the array has
        // been altered.
        for (uint32 i = 0; i < world->m_Components.Size(); ++i)
            if (world->m_Components[i] == c)
            {
                DeleteComponent(c);
                world->m_Components.EraseSwap(i);
                break;
            }
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Runs the scene's init or final (step, named by doing in the error
    // line); false, logged, when it failed.
    static bool RunSceneStep(wyGui::Result (*step)(wyGui::Scene*), wyGui::Scene* scene, const char* doing)
    {
        wyGui::Result r = step(scene);
        if (r != wyGui::RESULT_OK)
        {
            wyLogError("Error when %s gui component: %d.", doing, (int)r);
            return false;
        }
        return true;
    }

    // A failing init is returned as an error, unlike in CompGuiOnReload, where it is only logged
    // and the component stays.
    wyGameObject::CreateResult CompGuiInit(const wyGameObject::ComponentInitParams& params)
    {
        GuiComponent* c = (GuiComponent*)*params.m_UserData;
        return RunSceneStep(wyGui::InitScene, c->m_Scene, "initializing") ? wyGameObject::CREATE_RESULT_OK
                                                                           : wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
    }

    wyGameObject::CreateResult CompGuiFinal(const wyGameObject::ComponentFinalParams& params)
    {
        GuiComponent* c = (GuiComponent*)*params.m_UserData;
        return RunSceneStep(wyGui::FinalScene, c->m_Scene, "finalizing") ? wyGameObject::CREATE_RESULT_OK
                                                                         : wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
    }

    wyGameObject::CreateResult CompGuiAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params)
    {
        ((GuiComponent*)*params.m_UserData)->m_AddedToUpdate = 1;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Disabled components and those not yet added to update are passed over; their scenes get no
    // time step, and the skipped time is not made up for later.
    wyGameObject::UpdateResult CompGuiUpdate(const wyGameObject::ComponentsUpdateParams& params)
    {
        GuiWorld* world = (GuiWorld*)params.m_World;
        const float dt = params.m_UpdateContext->m_DT;
        for (uint32 i = 0; i < world->m_Components.Size(); ++i)
        {
            GuiComponent* c = world->m_Components[i];
            if (c->m_Enabled && c->m_AddedToUpdate)
                wyGui::UpdateScene(c->m_Scene, dt);
        }
        return wyGameObject::UPDATE_RESULT_OK;
    }

    wyGameObject::UpdateResult CompGuiOnMessage(const wyGameObject::ComponentOnMessageParams& params)
    {
        // Enable and disable set the flag here and are then dispatched to the scene like any other
        // message. The flag is not tested, so a disabled component still receives messages, which
        // is also how it can be enabled again.
        GuiComponent* c = (GuiComponent*)*params.m_UserData;
        wyMessage::Message* message = params.m_Message;
        if (message->m_Id == wyGameObjectWBX::Enable::m_WBXDescriptor->m_NameHash)
            c->m_Enabled = 1;
        else if (message->m_Id == wyGameObjectWBX::Disable::m_WBXDescriptor->m_NameHash)
            c->m_Enabled = 0;
        wyGui::Result r = wyGui::DispatchMessage(c->m_Scene, message);
        if (r != wyGui::RESULT_OK)
            LogMessageError(message, "Error when dispatching message to gui scene: %d.", (int)r);
        // A failed dispatch is logged with its message but not returned, so one scene's error does
        // not count as a failed update.
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // Translates the game object input action into the GUI library's own struct and reports
    // whether the scene consumed it. A disabled component answers "ignored", which leaves the
    // input to other receivers.
    wyGameObject::InputResult CompGuiOnInput(const wyGameObject::ComponentOnInputParams& params)
    {
        GuiComponent* c = (GuiComponent*)*params.m_UserData;
        if (!c->m_Enabled)
            return wyGameObject::INPUT_RESULT_IGNORED;
        const wyGameObject::InputAction* in = params.m_InputAction;
        wyGui::InputAction action;
        action.m_ActionId = in->m_ActionId;
        action.m_Value = in->m_Value;
        action.m_Pressed = in->m_Pressed;
        action.m_Released = in->m_Released;
        action.m_Repeated = in->m_Repeated;
        action.m_PositionSet = in->m_PositionSet;
        action.m_X = in->m_X;
        action.m_Y = in->m_Y;
        action.m_DX = in->m_DX;
        action.m_DY = in->m_DY;
        action.m_ScreenX = in->m_ScreenX;
        action.m_ScreenY = in->m_ScreenY;
        action.m_ScreenDX = in->m_ScreenDX;
        action.m_ScreenDY = in->m_ScreenDY;
        action.m_GamepadIndex = in->m_GamepadIndex;
        action.m_IsGamepad = in->m_HasGamepadIndex;
        // The count is signed and is brought into the range 0 to MAX_TOUCH_COUNT before it bounds
        // the copy into action.m_Touch: -1 becomes 0 and copies nothing.
        int32 touches = in->m_TouchCount;
        if (touches < 0)
            touches = 0;
        if (touches > (int32)wyGui::MAX_TOUCH_COUNT)
            touches = (int32)wyGui::MAX_TOUCH_COUNT;
        action.m_TouchCount = touches;
        for (int32 i = 0; i < touches; ++i)
        {
            const wyHID::Touch& t = in->m_Touch[i];
            wyGui::InputTouch& o = action.m_Touch[i];
            o.m_TapCount = t.m_TapCount;
            o.m_Phase = t.m_Phase;
            o.m_X = t.m_X;
            o.m_Y = t.m_Y;
            o.m_DX = t.m_DX;
            o.m_DY = t.m_DY;
        }
        // The GUI gets the count it was given, never more than the bytes copied.
        int32 text = in->m_TextCount;
        if (text < 0)
            text = 0;
        if (text > (int32)wyGui::MAX_TEXT_COUNT)
            text = (int32)wyGui::MAX_TEXT_COUNT;
        // The second upper limit covers the source array, as the first covers the GUI's: the
        // smaller of the two wins. With room for 16 bytes in the source and a GUI limit of 32, a
        // count of 20 would be cut to 16. The negative case was removed above, so the cast to
        // unsigned keeps the value.
        if ((uint32)text > sizeof(in->m_Text))
            text = (int32)sizeof(in->m_Text);
        memcpy(action.m_Text, in->m_Text, (size_t)text);
        action.m_TextCount = (uint32)text;
        action.m_HasText = in->m_HasText;

        bool consumed = false;
        wyGui::Result r = wyGui::DispatchInput(c->m_Scene, &action, 1, &consumed);
        // An error takes precedence over consumed, whatever the scene stored there before it
        // failed.
        if (r != wyGui::RESULT_OK)
            return wyGameObject::INPUT_RESULT_UNKNOWN_ERROR;
        return consumed ? wyGameObject::INPUT_RESULT_CONSUMED : wyGameObject::INPUT_RESULT_IGNORED;
    }

    // Rebuilds the existing scene in place, so the component, its scene pointer and its user data
    // stay valid. The order matters: the old script is finalized while its nodes still exist, then
    // the contents are cleared, the rig users replaced, and the scene set up and initialized
    // again.
    void CompGuiOnReload(const wyGameObject::ComponentOnReloadParams& params)
    {
        GuiComponent* c = (GuiComponent*)*params.m_UserData;
        GuiSceneResource* resource = (GuiSceneResource*)params.m_Resource;
        wyGui::Scene* scene = c->m_Scene;
        // The result is ignored on purpose of the sequence: a script that fails to finalize must
        // not keep the old contents in place.
        RunSceneStep(wyGui::FinalScene, scene, "finalizing");
        wyGui::ClearTextures(scene);
        wyGui::ClearFonts(scene);
        wyGui::ClearNodes(scene);
        wyGui::ClearLayouts(scene);
        // The spine nodes went with the nodes: their data may go too.
        DeleteRigUsers(c);
        NewRigUsers(c, resource);
        // The node limit from CompGuiCreate is tested again because the reloaded description may
        // ask for another number. If this or the set-up fails, the old contents are already
        // cleared and init is not run, yet the component remains in the world and can be reloaded
        // again.
        if (resource->m_SceneDesc->m_MaxNodes <= GUI_MAX_SCENE_NODES && SetupGuiScene(scene, resource))
            RunSceneStep(wyGui::InitScene, scene, "initializing");
        else
            wyLogError("Could not reload scene '%s' because of errors in the resource.", Str(resource->m_Path));
    }

    // Reloads the scenes of one world that run the given script. Several components can share a
    // script, so the loop goes on after a match. Disabled components are included, so they have
    // the new script when they are enabled.
    void ReloadGuiWorldScenes(GuiWorld* world, wyGui::Script* script)
    {
        for (uint32 i = 0; i < world->m_Components.Size(); ++i)
        {
            wyGui::Scene* scene = world->m_Components[i]->m_Scene;
            if (wyGui::GetSceneScript(scene) == script)
                wyGui::ReloadScene(scene);
        }
    }
}
