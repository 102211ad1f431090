// The scene callbacks (init, final, update, on_message, on_input, on_reload)
// and the seams through which the script half runs them, with the core's
// own work around them: deleting marked nodes, advancing animations.
#include <string.h>

#include <wylib/profile.h>

#include "gui/scene/gui_private.h"

namespace wyGui
{
    // Zero-initialised before any constructor runs, so the script half may
    // fill it from its own static initialiser.
    static Seams s_Seams;

    // Gives out the one table shared by all scenes. The caller fills it in place, so there is no
    // separate step to register it.
    Seams* GetSeams()
    {
        return &s_Seams;
    }

    // Compiles because Context derives from the slot type; the conversion is implicit, so it stays
    // correct if the base moves within the record.
    ContextScriptSlot* GetContextScriptSlot(Context* context)
    {
        return context;
    }

    SceneScriptSlot* GetSceneScriptSlot(Scene* scene)
    {
        return scene;
    }

    // Gives the real size of the record to code that handles scenes without seeing their
    // definition.
    uint32 GetSceneRecordSize()
    {
        return sizeof(Scene);
    }

    GetURLCallback GetContextURLCallback(Context* context)
    {
        return context->m_GetURLCallback;
    }

    ResolvePathCallback GetContextResolvePathCallback(Context* context)
    {
        return context->m_ResolvePathCallback;
    }

    // Clears padding as well as fields. This suits plain data only, so no member with its own
    // constructor or virtual functions may be added.
    InputAction::InputAction()
    {
        memset((void*)this, 0, sizeof(*this));
    }

    // The way into the script half for every callback here. With no runner set it reports success,
    // so a scene works without scripts.
    static Result Run(Scene* scene, ScriptFunction function, const ScriptCallbackArgs& args,
                      bool* out_consumed = 0)
    {
        // Cleared before the early return, so the caller never reads an unset flag when no script
        // runs.
        if (out_consumed)
            *out_consumed = false;
        if (!s_Seams.m_RunCallback)
            return RESULT_OK;
        return s_Seams.m_RunCallback(scene, function, args, out_consumed);
    }

    Result InitScene(Scene* scene)
    {
        return Run(scene, SCRIPT_FUNCTION_INIT, ScriptCallbackArgs());
    }

    Result ReloadScene(Scene* scene)
    {
        return Run(scene, SCRIPT_FUNCTION_ONRELOAD, ScriptCallbackArgs());
    }

    // The script goes first, while the nodes still exist. Then marked nodes and spine nodes are
    // deleted; other nodes are left in place. The script's result is returned after the cleanup,
    // which runs even if the script failed.
    Result FinalScene(Scene* scene)
    {
        Result result = Run(scene, SCRIPT_FUNCTION_FINAL, ScriptCallbackArgs());
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* n = &scene->m_Nodes[i];
            if (n->m_Index == INVALID_INDEX)
                continue;
            if (n->m_Deleted || n->m_Node.m_StateFields.m_NodeType == NODE_TYPE_SPINE)
                DeleteNode(scene, GetNodeHandle(n));
        }
        ClearLayouts(scene);
        return result;
    }

    // The order matters: the script may start animations that already advance in this step, and
    // nodes marked by the script or by animation callbacks are deleted right after. A script error
    // does not stop these steps.
    Result UpdateScene(Scene* scene, float dt)
    {
        ScriptCallbackArgs args;
        args.m_DT = dt;
        Result result = Run(scene, SCRIPT_FUNCTION_UPDATE, args);
        UpdateAnimations(scene, dt);

        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* n = &scene->m_Nodes[i];
            // Free slots have INVALID_INDEX and are skipped; their other fields mean nothing.
            if (n->m_Index != INVALID_INDEX && n->m_Deleted)
                DeleteNode(scene, GetNodeHandle(n));
        }
        uint32 total = 0;
        uint32 active = 0;
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            const InternalNode* n = &scene->m_Nodes[i];
            if (n->m_Index == INVALID_INDEX)
                continue;
            ++total;
            // Looks at the node's own flag, so an enabled node under a disabled parent still
            // counts.
            if (n->m_Node.m_StateFields.m_Enabled)
                ++active;
        }
        uint32 static_textures = scene->m_TextureMap.Size();
        uint32 dynamic_textures = scene->m_DynamicTextures.Size();
        wyProfile::AddCounter("Gui.Nodes", total);
        wyProfile::AddCounter("Gui.ActiveNodes", active);
        wyProfile::AddCounter("Gui.StaticTextures", static_textures);
        wyProfile::AddCounter("Gui.DynamicTextures", dynamic_textures);
        wyProfile::AddCounter("Gui.Textures", static_textures + dynamic_textures);
        return result;
    }

    Result DispatchMessage(Scene* scene, wyMessage::Message* message)
    {
        ScriptCallbackArgs args;
        args.m_Message = message;
        return Run(scene, SCRIPT_FUNCTION_ONMESSAGE, args);
    }

    // Runs the script once per action, in order. out_consumed needs room for action_count flags.
    // The first error ends the loop, and flags of later actions are then left unwritten.
    Result DispatchInput(Scene* scene, const InputAction* actions, uint32 action_count, bool* out_consumed)
    {
        for (uint32 i = 0; i < action_count; ++i)
        {
            ScriptCallbackArgs args;
            args.m_Action = &actions[i];
            Result result = Run(scene, SCRIPT_FUNCTION_ONINPUT, args, &out_consumed[i]);
            if (result != RESULT_OK)
                return result;
        }
        return RESULT_OK;
    }
}
