// The resource kinds of the Lua half: compiled scripts ("scriptc") and the
// Lua modules they require ("luac").
#include <gameobject/lua_module.wbx.h>
#include <resource/resource.h>
#include <resource/resource_preloader.h>
#include <script/script.h>
#include <wbx/wbx_codec.h>
#include <wylib/log.h>

#include "gameobject/gameobject_script.h"
#include "gameobject/script/gameobject_script_private.h"

namespace wyGameObject
{
    // The message a preload stored, or the buffer decoded now; null (logged)
    // when it does not decode.
    template <typename T>
    static T* TakeMessage(void* preload_data, const void* buffer, uint32 size, const char* name)
    {
        // A stored message is returned as it is and the buffer is not read again, so the caller
        // ends up holding the very message the preload decoded.
        if (preload_data)
            return (T*)preload_data;
        void* message = 0;
        if (wyWBX::LoadMessage(buffer, size, T::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
        {
            wyLogError("The file %s could not be read.", name ? name : "");
            return 0;
        }
        return (T*)message;
    }

    // ---- Scripts ----

    // Entry i of "resources" is the file of module i: a shorter list would
    // send the loader past its end.
    static bool CheckModuleLists(const wyLuaWBX::LuaModule* module, const char* name)
    {
        if (module->m_Modules.m_ArrayCount <= module->m_Resources.m_ArrayCount)
            return true;
        wyLogError("The script %s requires %u modules but names the files of %u.", name ? name : "",
                   module->m_Modules.m_ArrayCount, module->m_Resources.m_ArrayCount);
        return false;
    }

    // Decodes the script ahead of its creation, leaves the message in the preload data for
    // ScriptCreate to pick up, and hints the files of its modules to the loader.
    static wyResource::Result ScriptPreload(const wyResource::ResourcePreloadParams& params)
    {
        wyLuaWBX::LuaModule* module =
            TakeMessage<wyLuaWBX::LuaModule>(0, params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!module)
            return wyResource::RESULT_FORMAT_ERROR;
        *params.m_PreloadData = module;
        if (!CheckModuleLists(module, params.m_Name))
            return wyResource::RESULT_FORMAT_ERROR; // the factory frees the stored message
        // The loop counts modules but indexes resources, which the check above makes valid: with 2
        // modules and 3 resources it hints entries 0 and 1 and ignores the last.
        for (uint32 i = 0; i < module->m_Modules.m_ArrayCount; ++i)
            wyResource::PreloadHint(params.m_HintInfo, module->m_Resources.m_Data[i]);
        return wyResource::RESULT_OK;
    }

    // Turns the preloaded message, or one decoded here when there is none, into a Script. On
    // success the script keeps the message and ScriptDestroy frees it.
    static wyResource::Result ScriptCreate(const wyResource::ResourceCreateParams& params)
    {
        wyScript::Context* context = (wyScript::Context*)params.m_Context;
        wyLuaWBX::LuaModule* module =
            TakeMessage<wyLuaWBX::LuaModule>(params.m_PreloadData, params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!module)
            return wyResource::RESULT_FORMAT_ERROR;
        Script* script = 0;
        // The lists are checked again because a message decoded in this function has not been
        // through ScriptPreload. The order matters: RegisterSubModules must not see a resource
        // list that is too short.
        if (CheckModuleLists(module, params.m_Name) && RegisterSubModules(params.m_Factory, context, module))
            script = NewScript(wyScript::GetLuaState(context), module);
        if (!script)
        {
            // One release covers a bad list, a failed module and a failed script, whether the
            // message came from the preload or was decoded here.
            wyWBX::FreeMessage(module);
            return wyResource::RESULT_FORMAT_ERROR;
        }
        params.m_Resource->m_Resource = script;
        return wyResource::RESULT_OK;
    }

    static wyResource::Result ScriptDestroy(const wyResource::ResourceDestroyParams& params)
    {
        Script* script = (Script*)params.m_Resource->m_Resource;
        // The message is fetched while the script still exists, and freed once the script that
        // refers to it is gone.
        wyLuaWBX::LuaModule* module = GetScriptModule(script);
        DeleteScript(script);
        wyWBX::FreeMessage(module);
        return wyResource::RESULT_OK;
    }

    // Reloads in place: the Script object stays the same, so pointers to it remain valid, and its
    // message is exchanged for the new one.
    static wyResource::Result ScriptRecreate(const wyResource::ResourceRecreateParams& params)
    {
        wyScript::Context* context = (wyScript::Context*)params.m_Context;
        Script* script = (Script*)params.m_Resource->m_Resource;
        wyLuaWBX::LuaModule* module =
            TakeMessage<wyLuaWBX::LuaModule>(0, params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!module)
            return wyResource::RESULT_FORMAT_ERROR;
        // Remembered before the reload, because afterwards the script is expected to answer with
        // the new message and the old one could no longer be reached.
        wyLuaWBX::LuaModule* old = GetScriptModule(script);
        if (!CheckModuleLists(module, params.m_Name) || !RegisterSubModules(params.m_Factory, context, module) ||
            !ReloadScript(script, module))
        {
            // The new message is dropped and the old one is left alone, since the script still
            // refers to it.
            wyWBX::FreeMessage(module);
            return wyResource::RESULT_FORMAT_ERROR;
        }
        wyWBX::FreeMessage(old);
        return wyResource::RESULT_OK;
    }

    // ---- Lua modules ----

    static wyResource::Result LuaCreate(const wyResource::ResourceCreateParams& params)
    {
        // This kind is registered without a preload function, so there is no stored message to
        // take and the buffer is decoded now.
        wyLuaWBX::LuaModule* module =
            TakeMessage<wyLuaWBX::LuaModule>(0, params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!module)
            return wyResource::RESULT_FORMAT_ERROR;
        // The message sits in a small holder, which lets LuaRecreate exchange it while the
        // resource pointer stays the same.
        LuaModuleResource* resource = new LuaModuleResource;
        resource->m_LuaModule = module;
        params.m_Resource->m_Resource = resource;
        return wyResource::RESULT_OK;
    }

    static wyResource::Result LuaDestroy(const wyResource::ResourceDestroyParams& params)
    {
        LuaModuleResource* resource = (LuaModuleResource*)params.m_Resource->m_Resource;
        wyWBX::FreeMessage(resource->m_LuaModule);
        delete resource;
        return wyResource::RESULT_OK;
    }

    static wyResource::Result LuaRecreate(const wyResource::ResourceRecreateParams& params)
    {
        ModuleContext* modules = (ModuleContext*)params.m_Context;
        LuaModuleResource* resource = (LuaModuleResource*)params.m_Resource->m_Resource;
        wyLuaWBX::LuaModule* module =
            TakeMessage<wyLuaWBX::LuaModule>(0, params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!module)
            return wyResource::RESULT_FORMAT_ERROR;
        // The new source is handed to each script context under the resource's name hash. With a
        // null module context the loop is skipped and just the stored message changes.
        for (uint32 i = 0; modules && i < modules->m_ScriptContexts.Size(); ++i)
            wyScript::ReloadModule(modules->m_ScriptContexts[i], &module->m_Source, params.m_Resource->m_NameHash);
        // Freed after the contexts have been given the new source, so the old message outlives the
        // reload.
        wyWBX::FreeMessage(resource->m_LuaModule);
        resource->m_LuaModule = module;
        return wyResource::RESULT_OK;
    }

    // The context given with each kind is what its functions cast back: a script Context for
    // "scriptc", a ModuleContext for "luac". Swapping them would compile and then misread memory.
    // If the first registration fails, the second is not tried.
    wyResource::Result RegisterScriptResourceTypes(wyResource::HFactory factory, wyScript::Context* script_context,
                                                   ModuleContext* module_context)
    {
        wyResource::Result r = wyResource::RegisterType(factory, "scriptc", script_context, ScriptPreload,
                                                        ScriptCreate, ScriptDestroy, ScriptRecreate);
        if (r != wyResource::RESULT_OK)
            return r;
        return wyResource::RegisterType(factory, "luac", module_context, 0, LuaCreate, LuaDestroy, LuaRecreate);
    }
}
