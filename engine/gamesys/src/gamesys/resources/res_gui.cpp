// The GUI scene and GUI script kinds (see res_gui.h).
#include "gamesys/resources/res_gui.h"

#include <stdlib.h>
#include <string.h>

#include <gameobject/gameobject_script.h>
#include <gui/gui_script.h>
#include <gameobject/lua_module.wbx.h>
#include <graphics/graphics.h>
#include <render/font_map.h>
#include <render/render.h>
#include <resource/resource_preloader.h>
#include <wbx/wbx_codec.h>
#include <wylib/log.h>

#include "gamesys/resources/res_private.h"
#include "gamesys/resources/res_rig.h"
#include "gamesys/resources/res_textureset.h"

namespace wyGameSystem
{
    // Returns the decoded message, or null after logging. The caller owns the result and gives it
    // back with wyWBX::FreeMessage, here through Release for a scene and RunModule for a script.
    template <typename T>
    static T* Decode(const void* buffer, uint32 size, const char* name)
    {
        // The codec fills an untyped pointer; T supplies both the descriptor that drives the
        // decoding and the type of the cast below, so the two cannot disagree.
        void* message = 0;
        if (wyWBX::LoadMessage(buffer, size, T::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
        {
            wyLogError("The file %s could not be read.", name ? name : "");
            return 0;
        }
        return (T*)message;
    }

    // ---- Texture set animations for GUI scenes ----

    wyGui::FetchTextureSetAnimResult FetchGuiTextureSetAnim(void* texture_set, uint64 animation_id,
                                                            wyGui::TextureSetAnimDesc* out_desc)
    {
        // The texture sets' playback numbering, mapped onto the GUI library's.
        static const wyGui::Playback PLAYBACKS[] = {
            wyGui::PLAYBACK_NONE,          wyGui::PLAYBACK_ONCE_FORWARD,  wyGui::PLAYBACK_ONCE_BACKWARD,
            wyGui::PLAYBACK_LOOP_FORWARD,  wyGui::PLAYBACK_LOOP_BACKWARD, wyGui::PLAYBACK_LOOP_PINGPONG,
            wyGui::PLAYBACK_ONCE_PINGPONG,
        };
        // The callback gets the set as a void pointer, so the scene has to register a
        // TextureSetResource under that pointer and not a bare texture.
        const TextureSetResource* set = (const TextureSetResource*)texture_set;
        const wyGameSystemWBX::TextureSetAnimation* animation = FindAnimation(set, animation_id);
        if (!animation)
            return wyGui::FETCH_ANIMATION_NOT_FOUND;
        // PLAYBACKS is indexed by the texture set's enum value, so its order must follow that
        // enum. The assertion catches a changed length: seven entries means PLAYBACK_ONCE_PINGPONG
        // has to be 6. It cannot catch two swapped entries.
        static_assert(sizeof(PLAYBACKS) / sizeof(PLAYBACKS[0]) == wyGameSystemWBX::PLAYBACK_ONCE_PINGPONG + 1,
                      "one entry per playback");
        // This has to come before the table lookup further down, where m_Playback is used as an
        // index without another check.
        if (!wyWBX::IsKnownValue(animation->m_Playback))
            return wyGui::FETCH_ANIMATION_INVALID_PLAYBACK;
        // The description's frame and size fields are 13 bits wide.
        const uint32 limit = 1u << 13;
        // The sizes are those of the original texture, matching the two description fields they
        // are copied into.
        const uint32 width = wyGraphics::GetOriginalTextureWidth(set->m_Texture);
        const uint32 height = wyGraphics::GetOriginalTextureHeight(set->m_Texture);
        // The limit is 8192, so 8191 still fits and 8192 is refused: a 13-bit field would drop its
        // top bit and store 0. Nothing has been written to out_desc at this point, so each failure
        // leaves it as the caller had it.
        if (animation->m_End >= limit || width >= limit || height >= limit)
            return wyGui::FETCH_ANIMATION_CALLBACK_ERROR;
        out_desc->m_Start = animation->m_Start;
        out_desc->m_End = animation->m_End;
        out_desc->m_OriginalTextureWidth = width;
        out_desc->m_OriginalTextureHeight = height;
        // Rates above 255 are capped, not refused: 60 stays 60 and 300 becomes 255.
        out_desc->m_FPS = animation->m_Fps > 255 ? 255 : animation->m_Fps;
        out_desc->m_Playback = PLAYBACKS[animation->m_Playback];
        // The coordinates are borrowed from the texture set's decoded message, not copied, so the
        // description is good for as long as that message is.
        out_desc->m_TexCoords = (const float*)set->m_TextureSet->m_TexCoords.m_Data;
        out_desc->m_FlipHorizontal = animation->m_FlipHorizontal ? 1 : 0;
        out_desc->m_FlipVertical = animation->m_FlipVertical ? 1 : 0;
        return wyGui::FETCH_ANIMATION_OK;
    }

    // ---- GUI scenes ----

    // Gives back everything resource holds and frees its arrays; safe on a
    // partly acquired resource (nulls and empty arrays are skipped).
    static void Release(wyResource::HFactory factory, GuiSceneResource* resource)
    {
        // Acquire pushes an entry once its resource has been got, so the array sizes count the
        // references held, even when loading stopped halfway through a list.
        for (uint32 i = 0; i < resource->m_RigScenes.Size(); ++i)
            wyResource::Release(factory, resource->m_RigScenes[i]);
        for (uint32 i = 0; i < resource->m_FontMaps.Size(); ++i)
            wyResource::Release(factory, resource->m_FontMaps[i]);
        for (uint32 i = 0; i < resource->m_GuiTextureSets.Size(); ++i)
        {
            // Each entry stands for one reference. With a texture set, the reference is on the set
            // and m_Texture is borrowed from it, so releasing both would give back one too many.
            const GuiSceneTextureSet& entry = resource->m_GuiTextureSets[i];
            if (entry.m_TextureSet)
                wyResource::Release(factory, entry.m_TextureSet);
            else
                wyResource::Release(factory, entry.m_Texture);
        }
        if (resource->m_Script)
            wyResource::Release(factory, resource->m_Script);
        if (resource->m_SceneDesc)
            wyWBX::FreeMessage(resource->m_SceneDesc);
        free(resource->m_Path);
        if (resource->m_Material)
            wyResource::Release(factory, resource->m_Material);
        // The record ends up empty, which lets ResGuiSceneRecreate fill it again and makes a
        // second Release find nothing to give back. m_GuiContext is left alone because no
        // reference is held on it.
        resource->m_RigScenes.SetCapacity(0);
        resource->m_FontMaps.SetCapacity(0);
        resource->m_GuiTextureSets.SetCapacity(0);
        resource->m_SceneDesc = 0;
        resource->m_Script = 0;
        resource->m_Path = 0;
        resource->m_Material = 0;
    }

    // Takes desc (kept by resource, also on failure) and gets what it names
    // into resource, which starts empty. The first failure is returned; what
    // was got stays in resource for Release.
    static wyResource::Result Acquire(wyResource::HFactory factory, GuiContext* context, wyGuiWBX::SceneDesc* desc,
                                      GuiSceneResource* resource)
    {
        // Stored before anything can fail, so each early return below leaves the description where
        // Release will free it.
        resource->m_SceneDesc = desc;
        wyResource::Result r =
            GetComponentMaterial(factory, MATERIAL_KIND_GUI, desc->m_Material, &resource->m_Material);
        if (r != wyResource::RESULT_OK)
            return r;

        // Shared by the lookups below; its value is stored with the right type straight after each
        // success, before the next lookup overwrites it.
        void* got = 0;
        // A null path and an empty one both mean a scene without a script, and m_Script then stays
        // null.
        if (desc->m_Script && desc->m_Script[0])
        {
            r = GetResourceOfKind(factory, desc->m_Script, "gui_scriptc", &got);
            if (r != wyResource::RESULT_OK)
                return r;
            resource->m_Script = (wyGui::Script*)got;
        }

        // Room is made for the whole list up front, then entries are pushed in file order, so
        // index i here matches index i of the description. If the second of three scenes fails,
        // the array holds one entry and Release gives back just that one.
        resource->m_RigScenes.SetCapacity(desc->m_SpineScenes.m_ArrayCount);
        for (uint32 i = 0; i < desc->m_SpineScenes.m_ArrayCount; ++i)
        {
            r = GetResourceOfKind(factory, desc->m_SpineScenes.m_Data[i].m_SpineScene, "rigscenec", &got);
            if (r != wyResource::RESULT_OK)
                return r;
            resource->m_RigScenes.Push((RigSceneResource*)got);
        }

        // Same pattern as the rig scenes: the order is kept, so a font's index in the description
        // finds its font map here.
        resource->m_FontMaps.SetCapacity(desc->m_Fonts.m_ArrayCount);
        for (uint32 i = 0; i < desc->m_Fonts.m_ArrayCount; ++i)
        {
            r = GetResourceOfKind(factory, desc->m_Fonts.m_Data[i].m_Font, "fontc", &got);
            if (r != wyResource::RESULT_OK)
                return r;
            resource->m_FontMaps.Push((wyRender::FontMap*)got);
        }

        // A texture entry may name either kind, so its type is compared with these two after
        // loading instead of asking for one extension. They are looked up just when there are
        // textures, so a scene without any loads even where the kinds are not registered.
        wyResource::ResourceType texture_set_type = 0, texture_type = 0;
        if (desc->m_Textures.m_ArrayCount > 0 &&
            (wyResource::GetTypeFromExtension(factory, "texturesetc", &texture_set_type) != wyResource::RESULT_OK ||
             wyResource::GetTypeFromExtension(factory, "texturec", &texture_type) != wyResource::RESULT_OK))
        {
            wyLogError("The GUI scene's textures cannot be loaded: the texture kinds are not registered.");
            return wyResource::RESULT_FORMAT_ERROR;
        }
        resource->m_GuiTextureSets.SetCapacity(desc->m_Textures.m_ArrayCount);
        for (uint32 i = 0; i < desc->m_Textures.m_ArrayCount; ++i)
        {
            const char* path = desc->m_Textures.m_Data[i].m_Texture;
            // The plain Get accepts whatever kind the path names; the type check below is what
            // makes the casts valid.
            r = wyResource::Get(factory, path, &got);
            if (r != wyResource::RESULT_OK)
                return r;
            wyResource::ResourceType type = 0;
            wyResource::GetType(factory, got, &type);
            GuiSceneTextureSet entry;
            if (type == texture_set_type)
            {
                // The reference just taken is on the set. The texture is copied from it as a bare
                // pointer, so users of an entry can read m_Texture without asking which kind it
                // was.
                entry.m_TextureSet = (TextureSetResource*)got;
                entry.m_Texture = entry.m_TextureSet->m_Texture;
            }
            else if (type == texture_type)
            {
                entry.m_TextureSet = 0;
                entry.m_Texture = (wyGraphics::Texture*)got;
            }
            else
            {
                // Any other kind read as a texture would be read past its object.
                wyLogError("%s is neither a texture nor a texture set.", path);
                // This resource was never pushed, so Release would not find it and it has to be
                // given back here.
                wyResource::Release(factory, got);
                return wyResource::RESULT_FORMAT_ERROR;
            }
            resource->m_GuiTextureSets.Push(entry);
        }

        // An absent script becomes an empty string, so a null m_Path after this line can only mean
        // that the copy failed. Release frees it with free, to match strdup.
        resource->m_Path = strdup(desc->m_Script ? desc->m_Script : "");
        if (!resource->m_Path)
            return wyResource::RESULT_OUT_OF_MEMORY;
        resource->m_GuiContext = context->m_GuiContext;
        return wyResource::RESULT_OK;
    }

    // The plain pointers have no initial values of their own, and Release tests them, so they must
    // be null before Acquire can fail. The arrays start empty through their constructors.
    static GuiSceneResource* NewGuiSceneResource()
    {
        GuiSceneResource* resource = new GuiSceneResource;
        resource->m_SceneDesc = 0;
        resource->m_Script = 0;
        resource->m_Path = 0;
        resource->m_GuiContext = 0;
        resource->m_Material = 0;
        return resource;
    }

    // Decodes the scene and hints what it names so that loading can begin early. No reference is
    // stored here; Acquire takes them later. The description travels on through m_PreloadData, and
    // ResGuiSceneCreate takes it over.
    wyResource::Result ResGuiScenePreload(const wyResource::ResourcePreloadParams& params)
    {
        wyGuiWBX::SceneDesc* desc = Decode<wyGuiWBX::SceneDesc>(params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!desc)
            return wyResource::RESULT_FORMAT_ERROR;
        // The path goes through ComponentMaterialPath with the same kind and field that Acquire
        // gives to GetComponentMaterial, so keep the two calls in step.
        wyResource::PreloadHint(params.m_HintInfo, ComponentMaterialPath(MATERIAL_KIND_GUI, desc->m_Material));
        if (desc->m_Script && desc->m_Script[0])
            wyResource::PreloadHint(params.m_HintInfo, desc->m_Script);
        for (uint32 i = 0; i < desc->m_Fonts.m_ArrayCount; ++i)
            wyResource::PreloadHint(params.m_HintInfo, desc->m_Fonts.m_Data[i].m_Font);
        for (uint32 i = 0; i < desc->m_Textures.m_ArrayCount; ++i)
            wyResource::PreloadHint(params.m_HintInfo, desc->m_Textures.m_Data[i].m_Texture);
        *params.m_PreloadData = desc;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResGuiSceneCreate(const wyResource::ResourceCreateParams& params)
    {
        // A description decoded by preload is used as it is; without one the buffer is decoded
        // here. Either way Acquire takes ownership, so the failure path below frees it through
        // Release.
        wyGuiWBX::SceneDesc* desc = (wyGuiWBX::SceneDesc*)params.m_PreloadData;
        if (!desc)
            desc = Decode<wyGuiWBX::SceneDesc>(params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!desc)
            return wyResource::RESULT_FORMAT_ERROR;
        GuiSceneResource* resource = NewGuiSceneResource();
        wyResource::Result r = Acquire(params.m_Factory, (GuiContext*)params.m_Context, desc, resource);
        if (r != wyResource::RESULT_OK)
        {
            // Release empties the record but does not delete it, hence the separate delete. The
            // resource slot is written on success alone.
            Release(params.m_Factory, resource);
            delete resource;
            return r;
        }
        params.m_Resource->m_Resource = resource;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResGuiSceneDestroy(const wyResource::ResourceDestroyParams& params)
    {
        // References go back first, while the record that lists them still exists.
        GuiSceneResource* resource = (GuiSceneResource*)params.m_Resource->m_Resource;
        Release(params.m_Factory, resource);
        delete resource;
        return wyResource::RESULT_OK;
    }

    // Builds the new contents in a temporary record and moves them over when all of them have
    // loaded. Components hold the GuiSceneResource pointer, so the object is refilled in place and
    // never replaced.
    wyResource::Result ResGuiSceneRecreate(const wyResource::ResourceRecreateParams& params)
    {
        wyGuiWBX::SceneDesc* desc = Decode<wyGuiWBX::SceneDesc>(params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!desc)
            return wyResource::RESULT_FORMAT_ERROR;
        // Nulled by hand for the same reason as in NewGuiSceneResource; this one lives on the
        // stack and must not be deleted.
        GuiSceneResource fresh;
        fresh.m_SceneDesc = 0;
        fresh.m_Script = 0;
        fresh.m_Path = 0;
        fresh.m_GuiContext = 0;
        fresh.m_Material = 0;
        wyResource::Result r = Acquire(params.m_Factory, (GuiContext*)params.m_Context, desc, &fresh);
        if (r != wyResource::RESULT_OK)
        {
            Release(params.m_Factory, &fresh);
            return r;
        }
        // The new contents are whole: the old ones go, the object stays.
        GuiSceneResource* resource = (GuiSceneResource*)params.m_Resource->m_Resource;
        // The old references are dropped after the new ones were taken, so a font named by both
        // descriptions goes from one reference to two and back to one, and is not unloaded in
        // between.
        Release(params.m_Factory, resource);
        resource->m_SceneDesc = fresh.m_SceneDesc;
        resource->m_Script = fresh.m_Script;
        // Release left the old arrays empty, so after the swaps fresh holds empty ones and its end
        // of scope frees nothing the resource uses. The plain pointers are simply copied, since
        // the struct has no destructor that would release them. Do not call Release on fresh after
        // this point.
        resource->m_FontMaps.Swap(fresh.m_FontMaps);
        resource->m_GuiTextureSets.Swap(fresh.m_GuiTextureSets);
        resource->m_RigScenes.Swap(fresh.m_RigScenes);
        resource->m_Path = fresh.m_Path;
        resource->m_GuiContext = fresh.m_GuiContext;
        resource->m_Material = fresh.m_Material;
        return wyResource::RESULT_OK;
    }

    // ---- GUI scripts ----

    // Entry i of "resources" is the file of module i: a shorter list would
    // send the loader past its end.
    static bool CheckModuleLists(const wyLuaWBX::LuaModule* module, const char* name)
    {
        // Three modules with two files are refused; two modules with three files pass, and the
        // extra file is not used by the preload hints.
        if (module->m_Modules.m_ArrayCount <= module->m_Resources.m_ArrayCount)
            return true;
        wyLogError("The GUI script %s requires %u modules but names the files of %u.", name ? name : "",
                   module->m_Modules.m_ArrayCount, module->m_Resources.m_ArrayCount);
        return false;
    }

    // Loads the modules module requires into the GUI scripts' context and
    // runs its chunk in script; module is freed here whatever happens.
    static wyResource::Result RunModule(wyResource::HFactory factory, GuiContext* context,
                                        wyLuaWBX::LuaModule* module, wyGui::Script* script, const char* name)
    {
        // The order matters and each step runs only if the one before it passed: the lists are
        // checked before the loader walks them, and the modules are registered before the chunk
        // runs, because the chunk may require them. The check is repeated here because create may
        // have decoded the file itself and recreate always does.
        bool ok = CheckModuleLists(module, name) &&
                  wyGameObject::RegisterSubModules(factory, context->m_ScriptContext, module) &&
                  wyGui::SetScript(script, &module->m_Source) == wyGui::RESULT_OK;
        // Freed after its last use, since SetScript reads the source from it. The callers must not
        // touch module again.
        wyWBX::FreeMessage(module);
        return ok ? wyResource::RESULT_OK : wyResource::RESULT_FORMAT_ERROR;
    }

    // Decodes, checks and hints without running any Lua; the chunk waits for create. The module is
    // handed on through m_PreloadData and is freed later by RunModule.
    wyResource::Result ResGuiScriptPreload(const wyResource::ResourcePreloadParams& params)
    {
        wyLuaWBX::LuaModule* module = Decode<wyLuaWBX::LuaModule>(params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!module)
            return wyResource::RESULT_FORMAT_ERROR;
        if (!CheckModuleLists(module, params.m_Name))
        {
            wyWBX::FreeMessage(module);
            return wyResource::RESULT_FORMAT_ERROR;
        }
        // Walks the module count while indexing the file list, which the check above has made
        // valid.
        for (uint32 i = 0; i < module->m_Modules.m_ArrayCount; ++i)
            wyResource::PreloadHint(params.m_HintInfo, module->m_Resources.m_Data[i]);
        *params.m_PreloadData = module;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResGuiScriptCreate(const wyResource::ResourceCreateParams& params)
    {
        GuiContext* context = (GuiContext*)params.m_Context;
        // Both are needed further down: the GUI context makes the script object, and the script
        // context receives the required modules.
        if (!context->m_GuiContext || !context->m_ScriptContext)
        {
            wyLogError("The GUI script %s cannot load: there is no GUI script context.",
                       params.m_Name ? params.m_Name : "");
            return wyResource::RESULT_FORMAT_ERROR;
        }
        wyLuaWBX::LuaModule* module = (wyLuaWBX::LuaModule*)params.m_PreloadData;
        if (!module)
            module = Decode<wyLuaWBX::LuaModule>(params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!module)
            return wyResource::RESULT_FORMAT_ERROR;
        wyGui::Script* script = wyGui::NewScript(context->m_GuiContext);
        if (!script)
            return wyResource::RESULT_OUT_OF_RESOURCES;
        // From here on module belongs to RunModule, so the failure path has just the script left
        // to delete.
        wyResource::Result r = RunModule(params.m_Factory, context, module, script, params.m_Name);
        if (r != wyResource::RESULT_OK)
        {
            wyGui::DeleteScript(script);
            return r;
        }
        params.m_Resource->m_Resource = script;
        return wyResource::RESULT_OK;
    }

    // The resource is the script object itself, with no record around it.
    wyResource::Result ResGuiScriptDestroy(const wyResource::ResourceDestroyParams& params)
    {
        wyGui::DeleteScript((wyGui::Script*)params.m_Resource->m_Resource);
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResGuiScriptRecreate(const wyResource::ResourceRecreateParams& params)
    {
        GuiContext* context = (GuiContext*)params.m_Context;
        wyLuaWBX::LuaModule* module = Decode<wyLuaWBX::LuaModule>(params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!module)
            return wyResource::RESULT_FORMAT_ERROR;
        // The chunk runs again in the existing script object, because scenes hold this pointer. A
        // failure returns before any world is touched.
        wyGui::Script* script = (wyGui::Script*)params.m_Resource->m_Resource;
        wyResource::Result r = RunModule(params.m_Factory, context, module, script, params.m_Name);
        if (r != wyResource::RESULT_OK)
            return r;
        // A world missing from m_Worlds (the array was full) is not reached.
        for (uint32 i = 0; i < context->m_Worlds.Size(); ++i)
            ReloadGuiWorldScenes(context->m_Worlds[i], script);
        return wyResource::RESULT_OK;
    }

}
