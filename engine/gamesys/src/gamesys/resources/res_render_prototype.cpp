// "renderc": the render prototype, a render script's running instance with
// the materials the script enables by name. A reload builds into a
// temporary record that shares the instance and swaps only on success.
#include <gamesys/render_resources.h>
#include <render/render.h>
#include <render/render.wbx.h>
#include <render/render_script.h>
#include <resource/resource.h>
#include <wbx/wbx_codec.h>
#include <wylib/log.h>

#include "gamesys/resources/res_private.h"

namespace wyGameSystem
{
    // Gives back what Acquire stored, but leaves m_Instance alone, because two records share it
    // during a reload. Emptying the array and the script pointer makes a second call release
    // nothing.
    static void ReleaseAcquired(wyResource::HFactory factory, RenderScriptPrototype* prototype)
    {
        for (uint32 i = 0; i < prototype->m_Materials.Size(); ++i)
            wyResource::Release(factory, prototype->m_Materials[i]);
        prototype->m_Materials.SetSize(0);
        if (prototype->m_Script)
            wyResource::Release(factory, prototype->m_Script);
        prototype->m_Script = nullptr;
    }

    // Fills prototype from the file; for a record that already has an
    // instance, the instance is changed only when everything loaded. On
    // failure what was fetched stays in the record for the caller to release.
    static wyResource::Result Acquire(wyResource::HFactory factory, wyRender::RenderContext* render_context,
                                      const void* buffer, uint32 size, RenderScriptPrototype* prototype)
    {
        void* message = nullptr;
        if (wyWBX::LoadMessage(buffer, size, wyRenderWBX::RenderPrototypeDesc::m_WBXDescriptor, &message) !=
            wyWBX::RESULT_OK)
            return wyResource::RESULT_FORMAT_ERROR;
        wyRenderWBX::RenderPrototypeDesc* desc = (wyRenderWBX::RenderPrototypeDesc*)message;
        // The script is required. From here on each return frees the message first, since the
        // record does not own it.
        if (!desc->m_Script)
        {
            wyWBX::FreeMessage(desc);
            return wyResource::RESULT_FORMAT_ERROR;
        }
        void* script = nullptr;
        wyResource::Result r = GetResourceOfKind(factory, desc->m_Script, "render_scriptc", &script);
        if (r != wyResource::RESULT_OK)
        {
            wyWBX::FreeMessage(desc);
            return r;
        }
        // Stored before any later step can fail, so that the caller's ReleaseAcquired finds it.
        prototype->m_Script = (wyRender::RenderScript*)script;
        wyResource::SResourceDescriptor descriptor;
        // This is the hash of the script's resource name, not of the prototype's own;
        // PrototypeReloaded compares against it. It stays 0 when the descriptor cannot be read.
        prototype->m_NameHash = 0;
        if (wyResource::GetDescriptor(factory, desc->m_Script, &descriptor) == wyResource::RESULT_OK)
            prototype->m_NameHash = descriptor.m_NameHash;
        // An instance already in the record marks a reload, because Recreate lends the live one to
        // its temporary record. Create comes with null and has the instance made here.
        const bool reloaded = prototype->m_Instance != nullptr;
        if (!reloaded)
            prototype->m_Instance = wyRender::NewRenderScriptInstance(render_context, prototype->m_Script);
        if (!prototype->m_Instance)
        {
            wyWBX::FreeMessage(desc);
            return wyResource::RESULT_OUT_OF_RESOURCES;
        }

        const uint32 count = desc->m_Materials.m_ArrayCount;
        prototype->m_Materials.SetCapacity(count);
        // This pass only fetches; the instance gets the materials in a second pass, once all are
        // held. It stops at the first entry without a path or that cannot be got: with four
        // materials and the third missing, Size() ends at 2 and those two wait in the record for
        // release.
        for (uint32 i = 0; i < count; ++i)
        {
            const char* path = desc->m_Materials.m_Data[i].m_Material;
            void* material = nullptr;
            if (!path || GetResourceOfKind(factory, path, "materialc", &material) != wyResource::RESULT_OK)
                break;
            prototype->m_Materials.Push((wyRender::Material*)material);
        }
        // The short array is how a failure in the loop shows. Its cause is not kept, so a missing
        // path and a wrong kind both give RESULT_OUT_OF_RESOURCES. With no materials at all 0
        // equals 0, and r is still RESULT_OK from getting the script.
        if (prototype->m_Materials.Size() != count)
            r = wyResource::RESULT_OUT_OF_RESOURCES;
        else
        {
            if (reloaded)
            {
                wyRender::SetRenderScriptInstanceRenderScript(prototype->m_Instance, prototype->m_Script);
                // Without this the former entries would stay listed beside the new ones and point
                // at materials whose references Recreate is about to release.
                wyRender::ClearRenderScriptInstanceMaterials(prototype->m_Instance);
            }
            for (uint32 i = 0; i < count; ++i)
            {
                const char* name = desc->m_Materials.m_Data[i].m_Name;
                wyRender::AddRenderScriptInstanceMaterial(prototype->m_Instance, name ? name : "",
                                                          prototype->m_Materials[i]);
            }
        }
        // Not freed earlier, because the loop above reads the material names from the message.
        wyWBX::FreeMessage(desc);
        return r;
    }

    // Registered with the factory for reloads in general, so the hash test narrows it to the
    // script this prototype runs; the instance is then told of the reload.
    static void PrototypeReloaded(const wyResource::ResourceReloadedParams& params)
    {
        RenderScriptPrototype* prototype = (RenderScriptPrototype*)params.m_UserData;
        if (params.m_Resource->m_NameHash == prototype->m_NameHash)
            wyRender::OnReloadRenderScriptInstance(prototype->m_Instance);
    }

    // The nulls matter: Acquire reads m_Instance to tell a create from a reload, and
    // ReleaseAcquired reads m_Script even when Acquire failed before setting it.
    static RenderScriptPrototype* NewPrototype()
    {
        RenderScriptPrototype* prototype = new RenderScriptPrototype;
        prototype->m_NameHash = 0;
        prototype->m_Instance = nullptr;
        prototype->m_Script = nullptr;
        return prototype;
    }

    wyResource::Result ResRenderPrototypeCreate(const wyResource::ResourceCreateParams& params)
    {
        RenderScriptPrototype* prototype = NewPrototype();
        wyResource::Result r = Acquire(params.m_Factory, (wyRender::RenderContext*)params.m_Context, params.m_Buffer,
                                       params.m_BufferSize, prototype);
        if (r != wyResource::RESULT_OK)
        {
            ReleaseAcquired(params.m_Factory, prototype);
            if (prototype->m_Instance)
                wyRender::DeleteRenderScriptInstance(prototype->m_Instance);
            delete prototype;
            return r;
        }
        params.m_Resource->m_Resource = prototype;
        // Registered last, so a failed create leaves no callback with a deleted record as its user
        // data. Recreate keeps the record's address, so this one registration serves until
        // Destroy.
        wyResource::RegisterResourceReloadedCallback(params.m_Factory, PrototypeReloaded, prototype);
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResRenderPrototypeDestroy(const wyResource::ResourceDestroyParams& params)
    {
        RenderScriptPrototype* prototype = (RenderScriptPrototype*)params.m_Resource->m_Resource;
        // Takes the same function and user data as the registration, and comes before the delete
        // because the callback reads the record.
        wyResource::UnregisterResourceReloadedCallback(params.m_Factory, PrototypeReloaded, prototype);
        // The instance goes first: it must not outlive the script it runs.
        wyRender::DeleteRenderScriptInstance(prototype->m_Instance);
        ReleaseAcquired(params.m_Factory, prototype);
        delete prototype;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResRenderPrototypeRecreate(const wyResource::ResourceRecreateParams& params)
    {
        RenderScriptPrototype* prototype = (RenderScriptPrototype*)params.m_Resource->m_Resource;
        RenderScriptPrototype* fresh = NewPrototype();
        // Lent, not handed over: the instance still belongs to prototype, and no path below
        // deletes it.
        fresh->m_Instance = prototype->m_Instance;
        wyResource::Result r = Acquire(params.m_Factory, (wyRender::RenderContext*)params.m_Context, params.m_Buffer,
                                       params.m_BufferSize, fresh);
        if (r == wyResource::RESULT_OK)
        {
            // By now Acquire has switched the instance to the new script and materials, so it no
            // longer uses the old ones. Parts that both files name are also held by fresh and stay
            // loaded.
            ReleaseAcquired(params.m_Factory, prototype);
            prototype->m_Script = fresh->m_Script;
            prototype->m_NameHash = fresh->m_NameHash;
            prototype->m_Materials.SetCapacity(fresh->m_Materials.Size());
            for (uint32 i = 0; i < fresh->m_Materials.Size(); ++i)
                prototype->m_Materials.Push(fresh->m_Materials[i]);
            // The references now belong to prototype, so fresh is emptied without releasing them.
            fresh->m_Materials.SetSize(0);
            fresh->m_Script = nullptr;
        }
        else
            ReleaseAcquired(params.m_Factory, fresh);
        delete fresh;
        return r;
    }
}
