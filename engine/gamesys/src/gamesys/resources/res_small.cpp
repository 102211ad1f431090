// The small kinds that only wrap objects of other libraries: input bindings,
// gamepad maps, render scripts and display profiles, and the deprecated
// emitter files, which load as a placeholder with a warning.
#include <gameobject/gameobject_script.h>
#include <gameobject/lua_module.wbx.h>
#include <input/input.h>
#include <input/input.wbx.h>
#include <render/display_profiles.h>
#include <render/render.h>
#include <render/render.wbx.h>
#include <render/render_script.h>
#include <resource/resource.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>
#include <wylib/log.h>

#include "gamesys/resources/res_private.h"

namespace wyGameSystem
{
    // Decodes a file of message type T, whose static m_WBXDescriptor tells the codec which layout
    // to expect. A failed decode gives null whatever its cause. On success the caller owns the
    // message and must free it with FreeMessage or keep it as the resource object, as the gamepad
    // maps do.
    template <typename T>
    static T* Decode(const void* buffer, uint32 size)
    {
        void* message = nullptr;
        if (wyWBX::LoadMessage(buffer, size, T::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
            return nullptr;
        return (T*)message;
    }

    // ---- Input bindings ----

    wyResource::Result ResInputBindingCreate(const wyResource::ResourceCreateParams& params)
    {
        wyInputWBX::InputBinding* message = Decode<wyInputWBX::InputBinding>(params.m_Buffer, params.m_BufferSize);
        if (!message)
            return wyResource::RESULT_FORMAT_ERROR;
        wyInput::Binding* binding = wyInput::NewBinding((wyInput::Context*)params.m_Context);
        wyInput::SetBinding(binding, message);
        wyWBX::FreeMessage(message);
        params.m_Resource->m_Resource = binding;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResInputBindingDestroy(const wyResource::ResourceDestroyParams& params)
    {
        wyInput::DeleteBinding((wyInput::Binding*)params.m_Resource->m_Resource);
        return wyResource::RESULT_OK;
    }

    // A file that does not decode returns before SetBinding, so the live binding keeps the actions
    // it had.
    wyResource::Result ResInputBindingRecreate(const wyResource::ResourceRecreateParams& params)
    {
        wyInputWBX::InputBinding* message = Decode<wyInputWBX::InputBinding>(params.m_Buffer, params.m_BufferSize);
        if (!message)
            return wyResource::RESULT_FORMAT_ERROR;
        // Into the same binding, so whoever holds it sees the new actions.
        wyInput::SetBinding((wyInput::Binding*)params.m_Resource->m_Resource, message);
        wyWBX::FreeMessage(message);
        return wyResource::RESULT_OK;
    }

    // ---- Gamepad maps ----

    wyResource::Result ResGamepadMapsCreate(const wyResource::ResourceCreateParams& params)
    {
        wyInputWBX::GamepadMaps* message = Decode<wyInputWBX::GamepadMaps>(params.m_Buffer, params.m_BufferSize);
        if (!message)
            return wyResource::RESULT_FORMAT_ERROR;
        // The message itself is the resource object, with no wrapper around it, so unlike an input
        // binding's message it must not be freed after a successful create.
        params.m_Resource->m_Resource = message;
        return wyResource::RESULT_OK;
    }

    // Frees the message that create stored, and with it the maps inside. Whatever still points
    // into them has to be done with them by then.
    wyResource::Result ResGamepadMapsDestroy(const wyResource::ResourceDestroyParams& params)
    {
        wyWBX::FreeMessage(params.m_Resource->m_Resource);
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResGamepadMapsRecreate(const wyResource::ResourceRecreateParams&)
    {
        // The input system keeps pointers into the registered maps.
        return wyResource::RESULT_NOT_SUPPORTED;
    }

    // ---- Render scripts ----

    // The decoded module with its required modules loaded into the render
    // scripts' context; null (logged) on failure.
    static wyLuaWBX::LuaModule* LoadModule(const wyResource::ResourceCreateParams* create,
                                           const wyResource::ResourceRecreateParams* recreate)
    {
        // Callers pass exactly one of create and recreate and null for the other. The two
        // parameter types are distinct but share these fields, so each field is picked by testing
        // create, and recreate is read just when create is null.
        wyResource::HFactory factory = create ? create->m_Factory : recreate->m_Factory;
        wyRender::RenderContext* render_context =
            (wyRender::RenderContext*)(create ? create->m_Context : recreate->m_Context);
        const char* name = create ? create->m_Name : recreate->m_Name;
        wyLuaWBX::LuaModule* module = create ? Decode<wyLuaWBX::LuaModule>(create->m_Buffer, create->m_BufferSize)
                                             : Decode<wyLuaWBX::LuaModule>(recreate->m_Buffer, recreate->m_BufferSize);
        if (!module)
            return nullptr;
        // From here on the module is owned, so both failure branches free it before giving null.
        wyScript::Context* script_context = wyRender::GetScriptContext(render_context);
        if (!script_context)
        {
            wyLogError("The render script %s cannot load: the renderer has no script context.", name ? name : "");
            wyWBX::FreeMessage(module);
            return nullptr;
        }
        // The required modules go in before the caller hands m_Source to the renderer, so that
        // they are present when the script is made or reloaded.
        if (!wyGameObject::RegisterSubModules(factory, script_context, module))
        {
            wyLogError("The modules the render script %s requires could not be loaded.", name ? name : "");
            wyWBX::FreeMessage(module);
            return nullptr;
        }
        return module;
    }

    // LoadModule gives null for a file that does not decode, for a renderer without a script
    // context and for required modules that fail to load, so all three end as RESULT_FORMAT_ERROR
    // here.
    wyResource::Result ResRenderScriptCreate(const wyResource::ResourceCreateParams& params)
    {
        wyLuaWBX::LuaModule* module = LoadModule(&params, nullptr);
        if (!module)
            return wyResource::RESULT_FORMAT_ERROR;
        wyRender::RenderScript* script =
            wyRender::NewRenderScript((wyRender::RenderContext*)params.m_Context, &module->m_Source);
        // The source lies inside the module, so the module is freed after NewRenderScript has
        // returned, and before the null test so that a failed script does not leak it.
        wyWBX::FreeMessage(module);
        if (!script)
            return wyResource::RESULT_FORMAT_ERROR;
        params.m_Resource->m_Resource = script;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResRenderScriptDestroy(const wyResource::ResourceDestroyParams& params)
    {
        wyRender::DeleteRenderScript((wyRender::RenderContext*)params.m_Context,
                                     (wyRender::RenderScript*)params.m_Resource->m_Resource);
        return wyResource::RESULT_OK;
    }

    // Reloads into the existing script object, so pointers to it stay valid. If LoadModule fails,
    // the script is not touched at all.
    wyResource::Result ResRenderScriptRecreate(const wyResource::ResourceRecreateParams& params)
    {
        wyLuaWBX::LuaModule* module = LoadModule(nullptr, &params);
        if (!module)
            return wyResource::RESULT_FORMAT_ERROR;
        bool ok = wyRender::ReloadRenderScript((wyRender::RenderContext*)params.m_Context,
                                               (wyRender::RenderScript*)params.m_Resource->m_Resource,
                                               &module->m_Source);
        wyWBX::FreeMessage(module);
        return ok ? wyResource::RESULT_OK : wyResource::RESULT_FORMAT_ERROR;
    }

    // ---- Display profiles ----

    wyResource::Result ResDisplayProfilesCreate(const wyResource::ResourceCreateParams& params)
    {
        wyRender::DisplayProfiles* profiles = wyRender::NewDisplayProfiles();
        wyRenderWBX::DisplayProfiles* message =
            Decode<wyRenderWBX::DisplayProfiles>(params.m_Buffer, params.m_BufferSize);
        if (!message)
        {
            // The profiles were made before the decode, so this path has to delete them.
            wyRender::DeleteDisplayProfiles(profiles);
            return wyResource::RESULT_FORMAT_ERROR;
        }
        wyRender::DisplayProfilesParams set;
        set.m_DisplayProfiles = message;
        // The hash comes from the resource's name, not from the file's contents; a null name is
        // hashed as empty text.
        set.m_NameHash = wyHashString64(params.m_Name ? params.m_Name : "");
        wyRender::SetDisplayProfiles(profiles, set);
        wyWBX::FreeMessage(message);
        params.m_Resource->m_Resource = profiles;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResDisplayProfilesDestroy(const wyResource::ResourceDestroyParams& params)
    {
        wyRender::DeleteDisplayProfiles((wyRender::DisplayProfiles*)params.m_Resource->m_Resource);
        return wyResource::RESULT_OK;
    }

    // Fills the same profiles object, with the name hashed as in create, so holders keep their
    // pointer. The decode comes first: a bad file leaves the present profiles as they are.
    wyResource::Result ResDisplayProfilesRecreate(const wyResource::ResourceRecreateParams& params)
    {
        wyRenderWBX::DisplayProfiles* message =
            Decode<wyRenderWBX::DisplayProfiles>(params.m_Buffer, params.m_BufferSize);
        if (!message)
            return wyResource::RESULT_FORMAT_ERROR;
        wyRender::DisplayProfilesParams set;
        set.m_DisplayProfiles = message;
        set.m_NameHash = wyHashString64(params.m_Name ? params.m_Name : "");
        wyRender::SetDisplayProfiles((wyRender::DisplayProfiles*)params.m_Resource->m_Resource, set);
        wyWBX::FreeMessage(message);
        return wyResource::RESULT_OK;
    }

    // ---- Emitters ----

    wyResource::Result ResEmitterCreate(const wyResource::ResourceCreateParams& params)
    {
        // A warning rather than a failure: create still succeeds, so whatever names the file can
        // go on loading. The file's contents are not read.
        wyLogWarning("%s will not be loaded since emitter files are deprecated", params.m_Name ? params.m_Name : "");
        // Nothing reads the object; one byte of its own per file keeps the
        // factory's objects distinct.
        params.m_Resource->m_Resource = new char(0);
        return wyResource::RESULT_OK;
    }

    // The cast back to char* matches the new char in create; delete on a void* would be undefined.
    wyResource::Result ResEmitterDestroy(const wyResource::ResourceDestroyParams& params)
    {
        delete (char*)params.m_Resource->m_Resource;
        return wyResource::RESULT_OK;
    }

    // The placeholder holds nothing taken from the file, so a changed file needs no work.
    wyResource::Result ResEmitterRecreate(const wyResource::ResourceRecreateParams&) { return wyResource::RESULT_OK; }
}
