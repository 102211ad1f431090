// GUI context, scenes, their resource tables and dynamic textures.
#include <new>
#include <stdlib.h>
#include <string.h>

#include <rig/rig.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "gui/scene/gui_private.h"

namespace wyGui
{
    // Key that NewScene puts into the layer table before any other layer, provided the table has
    // room.
    const uint64 DEFAULT_LAYER = wyHashBufferNoReverse64("", 0);
    // A new scene starts with this as its current layout and as the single entry in its layout
    // list.
    const uint64 DEFAULT_LAYOUT = wyHashBufferNoReverse64("", 0);

    // Used both as the first capacity of the context's scene list and as the step by which
    // NewScene grows it: the 33rd live scene takes the list from 32 to 64 places.
    static const uint32 SCENE_ARRAY_GROWTH = 32;
    static const uint32 SPINE_BONE_NODE_CAPACITY = 32;

    NewContextParams::NewContextParams()
    {
        SetDefaultNewContextParams(this);
    }

    NewSceneParams::NewSceneParams()
    {
        SetDefaultNewSceneParams(this);
    }

    // Every field not set below stays zero, which means null callbacks and a 0 x 0 default project
    // resolution. Callers that want a callback or a project size must fill it in before
    // NewContext.
    void SetDefaultNewContextParams(NewContextParams* params)
    {
        memset((void*)params, 0, sizeof(*params));
        params->m_PhysicalWidth = 640;
        params->m_PhysicalHeight = 960;
        params->m_Dpi = 360;
    }

    // Copies the values out of params one by one, so the struct itself is not kept and may go away
    // after the call. The caller owns the result and gives it back through DeleteContext.
    Context* NewContext(const NewContextParams* params)
    {
        Context* context = (Context*)malloc(sizeof(Context));
        WY_ASSERT(context != 0);
        memset((void*)context, 0, sizeof(*context));
        // The memory comes from malloc, so the constructor has to be run by hand here.
        // DeleteContext mirrors this with an explicit destructor call followed by free; neither
        // half may be swapped for plain new or delete alone.
        new (context) Context();
        context->m_GetURLCallback = params->m_GetURLCallback;
        context->m_GetUserDataCallback = params->m_GetUserDataCallback;
        context->m_ResolvePathCallback = params->m_ResolvePathCallback;
        context->m_GetTextMetricsCallback = params->m_GetTextMetricsCallback;
        context->m_PhysicalWidth = params->m_PhysicalWidth;
        context->m_PhysicalHeight = params->m_PhysicalHeight;
        context->m_DefaultProjectWidth = params->m_DefaultProjectWidth;
        context->m_DefaultProjectHeight = params->m_DefaultProjectHeight;
        context->m_Dpi = params->m_Dpi;
        context->m_HidContext = params->m_HidContext;
        context->m_RigContext = params->m_RigContext;
        context->m_Scenes.SetCapacity(SCENE_ARRAY_GROWTH);
        context->m_SpineBoneNodes.SetCapacity(SPINE_BONE_NODE_CAPACITY);
        // The hook runs last so that it receives a context whose fields and arrays are already set
        // up.
        if (GetSeams()->m_NewContext)
            GetSeams()->m_NewContext(context, params->m_ScriptContext);
        return context;
    }

    // Delete all scenes first: DeleteScene reads the rig context and the scene list from here, so
    // a scene that outlived its context would work on freed memory.
    void DeleteContext(Context* context, wyScript::Context* script_context)
    {
        (void)script_context;
        WY_ASSERT(context->m_Scenes.Empty() && "every scene must be deleted before its context");
        // Called before the destructor, while the hook can still read the context.
        if (GetSeams()->m_DeleteContext)
            GetSeams()->m_DeleteContext(context);
        context->~Context();
        free(context);
    }

    void GetPhysicalResolution(Context* context, uint32& width, uint32& height)
    {
        width = context->m_PhysicalWidth;
        height = context->m_PhysicalHeight;
    }

    // Stores the new size before visiting the scenes, so a resize callback that asks
    // GetPhysicalResolution already gets the new values. The scenes' own m_Width and m_Height stay
    // as they are; each scene is merely flagged and told.
    void SetPhysicalResolution(Context* context, uint32 width, uint32 height)
    {
        context->m_PhysicalWidth = width;
        context->m_PhysicalHeight = height;
        for (uint32 i = 0; i < context->m_Scenes.Size(); ++i)
        {
            Scene* scene = context->m_Scenes[i];
            scene->m_ResChanged = 1;
            if (scene->m_OnWindowResizeCallback)
                scene->m_OnWindowResizeCallback(scene, width, height);
        }
    }

    void GetDefaultResolution(Context* context, uint32& width, uint32& height)
    {
        width = context->m_DefaultProjectWidth;
        height = context->m_DefaultProjectHeight;
    }

    // Reaches only scenes made afterwards, because NewScene copies these values into the scene. An
    // existing scene changes its size through SetSceneResolution.
    void SetDefaultResolution(Context* context, uint32 width, uint32 height)
    {
        context->m_DefaultProjectWidth = width;
        context->m_DefaultProjectHeight = height;
    }

    uint32 GetDisplayDpi(Context* context)
    {
        return context->m_Dpi;
    }

    void* GetHidContext(Context* context)
    {
        return context->m_HidContext;
    }

    void SetDisplayProfiles(Context* context, void* display_profiles)
    {
        context->m_DisplayProfiles = display_profiles;
    }

    void SetDefaultFont(Context* context, void* font)
    {
        context->m_DefaultFont = font;
    }

    // ---- Scene ---------------------------------------------------------------

    void SetDefaultNewSceneParams(NewSceneParams* params)
    {
        memset((void*)params, 0, sizeof(*params));
        params->m_MaxNodes = 512;
        params->m_MaxAnimations = 128;
        params->m_MaxTextures = 32;
        params->m_MaxFonts = 4;
        params->m_MaxSpineScenes = 8;
        params->m_MaxLayers = 16;
        params->m_AdjustReference = ADJUST_REFERENCE_LEGACY;
    }

    // Twice as many buckets as entries; never zero buckets.
    template <typename T>
    static void SetTableCapacity(wyHashTable64<T>& table, uint32 capacity)
    {
        // A capacity of 32 gives 64 buckets and 32 entries. A capacity of 0 gives one bucket and
        // no entries, so the table can still be searched but takes nothing in.
        table.SetCapacity(capacity ? capacity * 2 : 1, capacity);
    }

    // Puts the index pool into its starting state: entry i holds index i and none is in use. The
    // capacity is set only when the pool has none yet. The 16-bit cast keeps the full value
    // because NewScene has asserted that max_nodes is below INVALID_INDEX.
    static void ResetNodePool(Scene* scene, uint32 max_nodes)
    {
        wyIndexPool<uint16>& pool = scene->m_NodePool;
        if (pool.Capacity() == 0)
            pool.SetCapacity((uint16)max_nodes);
        // Hand out 0, 1, 2, ... again.
        for (uint32 i = 0; i < pool.Capacity(); ++i)
            pool.m_Pool[i] = (uint16)i;
        pool.m_Size = 0;
    }

    // Builds a scene with all its storage sized up front from params, and enters it in the
    // context's list. Returns null only when the script hook supplies no memory; at that point the
    // context is still unchanged, so nothing has to be undone.
    Scene* NewScene(Context* context, const NewSceneParams* params)
    {
        // Slot indices are 16 bits and 0xFFFF means no node.
        WY_ASSERT(params->m_MaxNodes > 0 && params->m_MaxNodes < INVALID_INDEX);
        // The script half's instance comes first, as it is the part that can
        // fail; without the half the record is the core's own.
        SceneScriptSlot slot;
        // The hook fills this in before any Scene object exists, so it is held aside and copied
        // into the scene once that has been constructed. Without a hook it stays all zero.
        memset((void*)&slot, 0, sizeof(slot));
        void* memory;
        if (GetSeams()->m_NewScene)
        {
            // The hook provides the memory for the scene as well as the slot, and so DeleteScene
            // hands the memory back to the hook rather than to free.
            memory = GetSeams()->m_NewScene(context, sizeof(Scene), &slot);
            if (!memory)
                return 0;
        }
        else
        {
            memory = malloc(sizeof(Scene));
            WY_ASSERT(memory != 0);
        }
        Scene* scene = new (memory) Scene();
        *static_cast<SceneScriptSlot*>(scene) = slot;

        // Make room before the push, since the list is created with a fixed capacity and does not
        // get it from Push.
        if (context->m_Scenes.Full())
            context->m_Scenes.OffsetCapacity(SCENE_ARRAY_GROWTH);
        context->m_Scenes.Push(scene);

        scene->m_Context = context;
        scene->m_Nodes.SetCapacity(params->m_MaxNodes);
        // The array is at full size from the start and nodes are told apart by slot index. Loops
        // over m_Nodes therefore also visit unused slots, and have to cope with their zeroed
        // contents.
        scene->m_Nodes.SetSize(params->m_MaxNodes);
        ResetNodePool(scene, params->m_MaxNodes);

        scene->m_Animations.SetCapacity(params->m_MaxAnimations);
        // Spine animations get their own list of the same length: with m_MaxAnimations at 128 a
        // scene has room for 128 of each kind, not 128 together.
        scene->m_SpineAnimations.SetCapacity(params->m_MaxAnimations);
        SetTableCapacity(scene->m_TextureMap, params->m_MaxTextures);
        // Dynamic textures are counted apart from those added with AddTexture, though one limit
        // sizes both tables. With m_MaxTextures at 32, each table takes 32.
        SetTableCapacity(scene->m_DynamicTextures, params->m_MaxTextures);
        SetTableCapacity(scene->m_FontMap, params->m_MaxFonts);
        SetTableCapacity(scene->m_SpineSceneMap, params->m_MaxSpineScenes);
        SetTableCapacity(scene->m_LayerToIndex, params->m_MaxLayers);
        scene->m_Layouts.SetCapacity(1);
        scene->m_Material = 0;

        scene->m_AdjustReference = params->m_AdjustReference;
        scene->m_UserData = params->m_UserData;
        scene->m_RenderHead = INVALID_INDEX;
        scene->m_RenderTail = INVALID_INDEX;
        scene->m_NextVersionNumber = 0;
        scene->m_RenderOrder = 0;
        // The scene starts at the project size, not the physical one, and keeps its own copy from
        // here on.
        scene->m_Width = context->m_DefaultProjectWidth;
        scene->m_Height = context->m_DefaultProjectHeight;
        scene->m_FetchTextureSetAnimCallback = params->m_FetchTextureSetAnimCallback;
        scene->m_FetchRigSceneDataCallback = params->m_FetchRigSceneDataCallback;
        scene->m_OnWindowResizeCallback = params->m_OnWindowResizeCallback;

        // With m_MaxLayers at 0 the table has no free entry, and the default layer is then left
        // out rather than put into a full table.
        if (!scene->m_LayerToIndex.Full())
            scene->m_LayerToIndex.Put(DEFAULT_LAYER, scene->m_NextLayerIndex++);
        scene->m_LayoutId = DEFAULT_LAYOUT;
        scene->m_Layouts.Push(DEFAULT_LAYOUT);
        scene->m_LayoutsNodeDescs.SetCapacity(0);

        // Marks each slot as unused: all fields zero, and INVALID_INDEX instead of 0, because 0 is
        // a valid slot index. The null text and rig pointers are also what lets DeleteScene sweep
        // all slots without asking which are in use.
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* n = &scene->m_Nodes[i];
            memset((void*)n, 0, sizeof(*n));
            n->m_Index = INVALID_INDEX;
        }
        return scene;
    }

    // Iterate callback for DeleteScene. It releases the entry's pixel copy and leaves m_Handle
    // alone.
    static void FreeDynamicTextureBuffer(void*, const uint64*, DynamicTexture* texture)
    {
        free(texture->m_Buffer);
        texture->m_Buffer = 0;
    }

    // Takes apart what NewScene and later calls built up, with users going before the things they
    // use. The context must still be alive, as its rig context is needed to destroy the nodes' rig
    // instances.
    void DeleteScene(Scene* scene)
    {
        // Read up front because the scene's memory is zeroed before the context is used for the
        // last time.
        Context* context = scene->m_Context;

        // Running animations hold references in the context table (script
        // callbacks, custom curves): let them go while the table is there.
        ReleaseAllSpineAnimations(scene);
        ReleaseAllAnimations(scene);
        // Covers unused slots too. Those have a null rig instance, which is skipped, and a null
        // text, which free ignores.
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* n = &scene->m_Nodes[i];
            if (n->m_Node.m_RigInstance)
            {
                wyRig::InstanceDestroyParams destroy;
                destroy.m_Context = context->m_RigContext;
                destroy.m_Instance = n->m_Node.m_RigInstance;
                wyRig::InstanceDestroy(destroy);
                n->m_Node.m_RigInstance = 0;
            }
            free(n->m_Node.m_Text);
            n->m_Node.m_Text = 0;
        }
        scene->m_DynamicTextures.Iterate(FreeDynamicTextureBuffer, (void*)0);
        // Copied out now because the hook needs it at the end, after the scene has been destroyed
        // and zeroed.
        const SceneScriptSlot slot = *static_cast<SceneScriptSlot*>(scene);

        // NewScene enters a scene once, so the search can stop at the first match. This comes
        // before the memory is released, so that SetPhysicalResolution cannot come across a dead
        // scene in the list.
        for (uint32 i = 0; i < context->m_Scenes.Size(); ++i)
        {
            if (context->m_Scenes[i] == scene)
            {
                context->m_Scenes.EraseSwap(i);
                break;
            }
        }

        // Zeroed in place: the script half may keep the memory a while
        // (GetSceneContext gives null then).
        scene->~Scene();
        memset((void*)scene, 0, sizeof(*scene));
        // The choice must match the one made in NewScene: memory from the hook goes back to the
        // hook, memory from malloc goes to free. The hooks must therefore not be installed or
        // removed while scenes exist.
        if (GetSeams()->m_DeleteScene)
            GetSeams()->m_DeleteScene(context, scene, slot);
        else
            free(scene);
    }

    void SetSceneUserData(Scene* scene, void* user_data)
    {
        scene->m_UserData = user_data;
    }

    void* GetSceneUserData(const Scene* scene)
    {
        return scene->m_UserData;
    }

    Context* GetSceneContext(Scene* scene)
    {
        return scene->m_Context;
    }

    void GetSceneResolution(Scene* scene, uint32& width, uint32& height)
    {
        width = scene->m_Width;
        height = scene->m_Height;
    }

    // Raises the same flag as SetPhysicalResolution, even when the size is unchanged, but does not
    // call the resize callback.
    void SetSceneResolution(Scene* scene, uint32 width, uint32 height)
    {
        scene->m_Width = width;
        scene->m_Height = height;
        scene->m_ResChanged = 1;
    }

    // The physical size belongs to the context and is shared by its scenes; GetSceneResolution
    // gives the scene's own size instead.
    void GetPhysicalResolution(Scene* scene, uint32& width, uint32& height)
    {
        GetPhysicalResolution(scene->m_Context, width, height);
    }

    uint32 GetDisplayDpi(Scene* scene)
    {
        return scene->m_Context->m_Dpi;
    }

    void* GetDisplayProfiles(Scene* scene)
    {
        return scene->m_Context->m_DisplayProfiles;
    }

    void SetSceneAdjustReference(Scene* scene, AdjustReference adjust_reference)
    {
        scene->m_AdjustReference = adjust_reference;
    }

    AdjustReference GetSceneAdjustReference(Scene* scene)
    {
        return scene->m_AdjustReference;
    }

    void SetMaterial(Scene* scene, void* material)
    {
        scene->m_Material = material;
    }

    void* GetMaterial(Scene* scene)
    {
        return scene->m_Material;
    }

    // ---- Resource tables -------------------------------------------------

    Result AddTexture(Scene* scene, const char* texture_name, void* texture, void* texture_set,
                      uint32 original_width, uint32 original_height)
    {
        // Tested before the name is looked up, so a full table turns down a name it already holds
        // as well as a new one.
        if (scene->m_TextureMap.Full())
            return RESULT_OUT_OF_RESOURCES;
        uint64 name_hash = wyHashString64(texture_name);
        TextureInfo info;
        info.m_Texture = texture;
        info.m_TextureSet = texture_set;
        info.m_TextureWidth = (uint16)original_width;
        info.m_TextureHeight = (uint16)original_height;
        scene->m_TextureMap.Put(name_hash, info);
        // Nodes refer to a texture by name hash and cache its pointers. Refreshing the caches here
        // lets a node that was given the name earlier pick up the texture now, and moves nodes
        // over when a name gets a new texture.
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            Node& node = scene->m_Nodes[i].m_Node;
            if (node.m_TextureHash == name_hash)
            {
                node.m_Texture = texture;
                node.m_TextureSet = texture_set;
            }
        }
        return RESULT_OK;
    }

    // Without its texture set a node's flipbook has nothing to run over.
    static void CancelFlipbook(Scene* scene, InternalNode* n)
    {
        CancelCursorAnimation(scene, n);
        n->m_Node.m_FlipbookAnimHash = 0;
    }

    // Drops the cached pointers but keeps m_TextureHash, so a later AddTexture under the same name
    // links the node again. The flipbook is cancelled while the texture set is still on the node.
    static void ClearNodeTexture(Scene* scene, InternalNode* n)
    {
        if (n->m_Node.m_TextureSet)
            CancelFlipbook(scene, n);
        n->m_Node.m_TextureSet = 0;
        n->m_Node.m_Texture = 0;
    }

    void RemoveTexture(Scene* scene, const char* texture_name)
    {
        uint64 name_hash = wyHashString64(texture_name);
        scene->m_TextureMap.Erase(name_hash);
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* n = &scene->m_Nodes[i];
            if (n->m_Node.m_TextureHash == name_hash)
                ClearNodeTexture(scene, n);
        }
    }

    // Selects nodes by the pointers they hold, not by name, so a node loses its texture even if
    // that did not come from m_TextureMap. The dynamic texture table and its pixel copies are left
    // as they are.
    void ClearTextures(Scene* scene)
    {
        scene->m_TextureMap.Clear();
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* n = &scene->m_Nodes[i];
            if (n->m_Node.m_Texture || n->m_Node.m_TextureSet)
                ClearNodeTexture(scene, n);
        }
    }

    Result AddFont(Scene* scene, const char* font_name, void* font)
    {
        if (scene->m_FontMap.Full())
            return RESULT_OUT_OF_RESOURCES;
        // The first font added becomes the scene's default, and later ones do not displace it.
        if (!scene->m_DefaultFont)
            scene->m_DefaultFont = font;
        uint64 name_hash = wyHashString64(font_name);
        scene->m_FontMap.Put(name_hash, font);
        // As with textures, nodes hold a font hash and a cached pointer, so the order of naming a
        // font on a node and adding it to the scene does not matter.
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            Node& node = scene->m_Nodes[i].m_Node;
            if (node.m_FontHash == name_hash)
                node.m_Font = font;
        }
        return RESULT_OK;
    }

    void RemoveFont(Scene* scene, const char* font_name)
    {
        uint64 name_hash = wyHashString64(font_name);
        scene->m_FontMap.Erase(name_hash);
        // Only the cached pointer is cleared. The hash stays, and adding a font under this name
        // again restores the link.
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            Node& node = scene->m_Nodes[i].m_Node;
            if (node.m_FontHash == name_hash)
                node.m_Font = 0;
        }
    }

    void ClearFonts(Scene* scene)
    {
        scene->m_FontMap.Clear();
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
            scene->m_Nodes[i].m_Node.m_Font = 0;
    }

    // Follows the same scheme as AddTexture and AddFont: the table maps the name hash to the
    // resource, and nodes already carrying that hash get the pointer at once.
    Result AddSpineScene(Scene* scene, const char* spine_scene_name, void* spine_scene)
    {
        if (scene->m_SpineSceneMap.Full())
            return RESULT_OUT_OF_RESOURCES;
        uint64 name_hash = wyHashString64(spine_scene_name);
        scene->m_SpineSceneMap.Put(name_hash, spine_scene);
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            Node& node = scene->m_Nodes[i].m_Node;
            if (node.m_SpineSceneHash == name_hash)
                node.m_SpineScene = spine_scene;
        }
        return RESULT_OK;
    }

    void RemoveSpineScene(Scene* scene, const char* spine_scene_name)
    {
        uint64 name_hash = wyHashString64(spine_scene_name);
        scene->m_SpineSceneMap.Erase(name_hash);
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            Node& node = scene->m_Nodes[i].m_Node;
            if (node.m_SpineSceneHash == name_hash)
                node.m_SpineScene = 0;
        }
    }

    // ---- Dynamic textures ------------------------------------------------

    // Exact pixel byte count of an image, or false when it does not fit 32 bits.
    static bool ImageSize(uint32 width, uint32 height, wyImage::Type type, uint32* out_size)
    {
        // Widened before multiplying, since a 32-bit product could wrap and look valid: 65536 x
        // 65536 at one byte per pixel is 4294967296, one more than fits, and would come out as 0.
        uint64 size = (uint64)width * (uint64)height * (uint64)wyImage::BytesPerPixel(type);
        if (size > 0xFFFFFFFFull)
            return false;
        *out_size = (uint32)size;
        return true;
    }

    // Requires the exact size, neither less nor more: a 4 x 4 image at 4 bytes per pixel must come
    // with 64 bytes. out_size is not written when the size does not fit, which is why that case
    // computes its figure again for the log.
    static Result CheckBufferSize(uint32 width, uint32 height, wyImage::Type type, uint32 buffer_size)
    {
        uint32 expected = 0;
        if (!ImageSize(width, height, type, &expected))
        {
            wyLogError("Invalid image buffer size. Expected %llu, got %d",
                       (unsigned long long)((uint64)width * height * wyImage::BytesPerPixel(type)), (int)buffer_size);
            return RESULT_INVALID_REQUEST;
        }
        if (expected != buffer_size)
        {
            wyLogError("Invalid image buffer size. Expected %d, got %d", (int)expected, (int)buffer_size);
            return RESULT_INVALID_REQUEST;
        }
        return RESULT_OK;
    }

    // A private copy of the pixels, rows reversed when flip is set.
    static Result CopyPixels(uint32 width, uint32 height, wyImage::Type type, bool flip, const void* buffer,
                             uint32 buffer_size, uint8** out_buffer)
    {
        *out_buffer = 0;
        if (flip)
        {
            // Types other than RGBA and luminance are counted as 3 bytes per pixel.
            uint32 bpp = type == wyImage::TYPE_RGBA ? 4 : (type == wyImage::TYPE_LUMINANCE ? 1 : 3);
            uint64 row_size = (uint64)width * bpp;
            // The row copies below rely on this product, so it is checked against the real buffer
            // length with the same bytes per pixel that they use. Nothing has been allocated yet
            // when it fails.
            if ((uint64)height * row_size != buffer_size)
            {
                wyLogError("Invalid data size when flipping image buffer.");
                return RESULT_DATA_ERROR;
            }
            // An empty image still asks for one byte, since malloc(0) may return null. That would
            // trip the assert, and a null buffer elsewhere means there is no pixel data.
            uint8* copy = (uint8*)malloc(buffer_size ? buffer_size : 1);
            WY_ASSERT(copy != 0);
            const uint8* source = (const uint8*)buffer;
            // Destination row y takes source row height - 1 - y. For 2 x 3 pixels at 3 bytes, rows
            // are 6 bytes long and the copies run from offsets 12, 6 and 0 to offsets 0, 6 and 12.
            for (uint32 y = 0; y < height; ++y)
                memcpy(copy + (uint64)y * row_size, source + (uint64)(height - 1 - y) * row_size, (size_t)row_size);
            *out_buffer = copy;
            return RESULT_OK;
        }
        uint8* copy = (uint8*)malloc(buffer_size ? buffer_size : 1);
        WY_ASSERT(copy != 0);
        if (buffer_size)
            memcpy(copy, buffer, buffer_size);
        *out_buffer = copy;
        return RESULT_OK;
    }

    // What happens depends on the entry under this name: none makes a new one, a live one is
    // refused, and one marked deleted is revived. The size check precedes all of these. The pixels
    // are copied, so the caller keeps its buffer.
    Result NewDynamicTexture(Scene* scene, const char* texture_name, uint32 width, uint32 height,
                             wyImage::Type type, bool flip, const void* buffer, uint32 buffer_size)
    {
        Result result = CheckBufferSize(width, height, type, buffer_size);
        if (result != RESULT_OK)
            return result;

        uint64 name_hash = wyHashString64(texture_name);
        DynamicTexture* existing = scene->m_DynamicTextures.Get(name_hash);
        if (existing)
        {
            if (!existing->m_Deleted)
                return RESULT_TEXTURE_ALREADY_EXISTS;
            if (existing->m_Handle)
            {
                // The renderer's texture lives on with its old contents.
                existing->m_Deleted = 0;
                return RESULT_OK;
            }
            // Never uploaded: without the new pixels the texture would show nothing.
            uint8* copy = 0;
            result = CopyPixels(width, height, type, flip, buffer, buffer_size, &copy);
            if (result != RESULT_OK)
                return result;
            // The old buffer is released only after the copy has succeeded, so a failure leaves
            // the deleted entry as it was.
            free(existing->m_Buffer);
            existing->m_Buffer = copy;
            existing->m_Width = width;
            existing->m_Height = height;
            existing->m_Type = type;
            existing->m_Deleted = 0;
            return RESULT_OK;
        }
        // Reached only for an unknown name, so reviving a deleted entry works even when the table
        // is full. Checking before CopyPixels means no copy has to be freed on this path.
        if (scene->m_DynamicTextures.Full())
            return RESULT_OUT_OF_RESOURCES;

        uint8* copy = 0;
        result = CopyPixels(width, height, type, flip, buffer, buffer_size, &copy);
        if (result != RESULT_OK)
            return result;
        DynamicTexture texture;
        memset((void*)&texture, 0, sizeof(texture));
        texture.m_Handle = 0;
        texture.m_Deleted = 0;
        texture.m_Width = width;
        texture.m_Height = height;
        texture.m_Buffer = copy;
        texture.m_Type = type;
        // From here the table entry owns the copy; DeleteDynamicTexture, SetDynamicTextureData or
        // DeleteScene frees it.
        scene->m_DynamicTextures.Put(name_hash, texture);
        return RESULT_OK;
    }

    // Marks the entry and frees its pixels but leaves it in the table with its m_Handle, which
    // NewDynamicTexture looks at when the name is used again. Until the entry is removed it takes
    // up a place, and deleting it once more also returns RESULT_OK.
    Result DeleteDynamicTexture(Scene* scene, const char* texture_name)
    {
        DynamicTexture* texture = scene->m_DynamicTextures.Get(wyHashString64(texture_name));
        if (!texture)
            return RESULT_RESOURCE_NOT_FOUND;
        texture->m_Deleted = 1;
        free(texture->m_Buffer);
        texture->m_Buffer = 0;
        return RESULT_OK;
    }

    // Replaces pixels, size and type together, so the new image need not match the old one in
    // format. The entry must exist and not be marked deleted; m_Handle is not touched.
    Result SetDynamicTextureData(Scene* scene, const char* texture_name, uint32 width, uint32 height,
                                 wyImage::Type type, bool flip, const void* buffer, uint32 buffer_size)
    {
        DynamicTexture* texture = scene->m_DynamicTextures.Get(wyHashString64(texture_name));
        if (!texture)
            return RESULT_RESOURCE_NOT_FOUND;
        if (texture->m_Deleted)
        {
            wyLogError("Can't set texture data for deleted texture");
            return RESULT_INVALID_REQUEST;
        }
        // The upload reads width x height x bytes per pixel: a shorter buffer
        // would be read past its end.
        Result result = CheckBufferSize(width, height, type, buffer_size);
        if (result != RESULT_OK)
            return result;
        free(texture->m_Buffer);
        texture->m_Buffer = 0;
        uint8* copy = 0;
        result = CopyPixels(width, height, type, flip, buffer, buffer_size, &copy);
        if (result != RESULT_OK)
            return result;
        texture->m_Buffer = copy;
        texture->m_Width = width;
        texture->m_Height = height;
        texture->m_Type = type;
        return RESULT_OK;
    }

    // Hands out the entry's own buffer, not a copy. The caller must not free it, and it is valid
    // only until the texture's data is replaced or the texture or scene is deleted. The outputs
    // are written only on success.
    Result GetDynamicTextureData(Scene* scene, const char* texture_name, uint32* out_width, uint32* out_height,
                                 wyImage::Type* out_type, const void** out_buffer)
    {
        DynamicTexture* texture = scene->m_DynamicTextures.Get(wyHashString64(texture_name));
        if (!texture)
            return RESULT_RESOURCE_NOT_FOUND;
        if (texture->m_Deleted)
        {
            wyLogError("Can't get texture data for deleted texture");
            return RESULT_INVALID_REQUEST;
        }
        // An entry can be live and yet have no pixels, for example when NewDynamicTexture revived
        // one that still had its handle.
        if (!texture->m_Buffer)
        {
            wyLogError("No texture data available for dynamic texture");
            return RESULT_DATA_ERROR;
        }
        *out_width = texture->m_Width;
        *out_height = texture->m_Height;
        *out_type = texture->m_Type;
        *out_buffer = texture->m_Buffer;
        return RESULT_OK;
    }

    // ---- Text metrics ----------------------------------------------------

    Result GetTextMetrics(Scene* scene, const char* text, uint64 font_id, float width, bool line_break,
                          float leading, float tracking, TextMetrics* metrics)
    {
        *metrics = TextMetrics();
        // Looks only in this scene's font table, with no fallback to m_DefaultFont. The metrics
        // have been reset by then, so an unknown font leaves default values rather than stale
        // ones.
        void** font = scene->m_FontMap.Get(font_id);
        if (!font)
            return RESULT_RESOURCE_NOT_FOUND;
        GetTextMetricsCallback callback = scene->m_Context->m_GetTextMetricsCallback;
        // Without a callback the result is still RESULT_OK, with the metrics at their defaults.
        if (callback)
            callback(*font, text, width, line_break, leading, tracking, metrics);
        return RESULT_OK;
    }

    // Hashes the name the same way AddFont does, which is what makes the lookup in the other
    // overload find the font.
    Result GetTextMetrics(Scene* scene, const char* text, const char* font_name, float width, bool line_break,
                          float leading, float tracking, TextMetrics* metrics)
    {
        return GetTextMetrics(scene, text, wyHashString64(font_name), width, line_break, leading, tracking, metrics);
    }
}
