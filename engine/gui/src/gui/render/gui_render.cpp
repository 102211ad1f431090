// Scene rendering: the pending dynamic-texture work, then the scene's draws
// collected, sorted, transformed and scoped, handed over in one call. All
// per-render memory is the context's scratch, grown only for a scene larger
// than any before.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "gui/scene/gui_private.h"

using namespace Vectormath::Aos;

namespace wyGui
{
    // The 64 bits that say which frames a flipbook description covers.
    static_assert(offsetof(TextureSetAnimDesc, m_TexCoords) == sizeof(uint64), "bit field first, 64 bits");
    // Leaves out the texture coordinate pointer behind the bits, so a description that differs
    // only in that pointer counts as unchanged.
    static uint64 DescBits(const TextureSetAnimDesc& desc)
    {
        uint64 bits;
        memcpy(&bits, (const void*)&desc, sizeof(bits));
        return bits;
    }

    // Render numbers run 0..65534; 0xFFFF on a node never matches one.
    static const uint16 CACHE_VERSION_COUNT = 65535;

    // What the table iteration hands to each texture. m_Created tells the caller whether nodes
    // have to look up their handles again.
    struct TextureWork
    {
        Scene* m_Scene;
        const RenderSceneParams* m_Params;
        void* m_Context;
        uint32 m_Created;
    };

    // Handles one texture: a deleted one gives back its handle, one with waiting pixels is created
    // or refilled, any other is left alone. Deletion is tested first, so pixels of a deleted
    // texture are not uploaded.
    static void ApplyTextureWork(TextureWork* work, const uint64* name, DynamicTexture* texture)
    {
        Scene* scene = work->m_Scene;
        const RenderSceneParams& params = *work->m_Params;
        if (texture->m_Deleted)
        {
            // A texture deleted before it was ever created has no handle, so the callback is not
            // needed.
            if (texture->m_Handle)
            {
                WY_ASSERT(params.m_DeleteTexture && "a created dynamic texture needs a delete callback");
                params.m_DeleteTexture(scene, texture->m_Handle, work->m_Context);
                texture->m_Handle = 0;
            }
            // Only the name is noted, because the table is being iterated; the caller erases it
            // afterwards.
            scene->m_DeletedDynamicTextures.Push(*name);
            return;
        }
        if (!texture->m_Buffer)
            return;
        if (!texture->m_Handle)
        {
            WY_ASSERT(params.m_NewTexture && "a new dynamic texture needs a create callback");
            texture->m_Handle = params.m_NewTexture(scene, texture->m_Width, texture->m_Height, texture->m_Type,
                                                    texture->m_Buffer, work->m_Context);
            work->m_Created++;
        }
        else
        {
            WY_ASSERT(params.m_SetTextureData && "new pixels for a dynamic texture need a data callback");
            params.m_SetTextureData(scene, texture->m_Handle, texture->m_Width, texture->m_Height, texture->m_Type,
                                    texture->m_Buffer, work->m_Context);
        }
        // The texture owns the pixels until they are handed over, so a callback must be done with
        // them when it returns. The null pointer marks that nothing is waiting, and later renders
        // skip the upload.
        free(texture->m_Buffer);
        texture->m_Buffer = 0;
    }

    // Runs the callbacks first, then passes new handles to the nodes, then erases the deleted
    // textures and clears the nodes that used them.
    static void UpdateDynamicTextures(Scene* scene, const RenderSceneParams& params, void* context)
    {
        wyArray<uint64>& deleted = scene->m_DeletedDynamicTextures;
        deleted.SetSize(0);
        // Each texture can add at most one name, so the table's capacity is room enough for the
        // pushes during the iteration.
        if (deleted.Capacity() < scene->m_DynamicTextures.Capacity())
            deleted.SetCapacity(scene->m_DynamicTextures.Capacity());
        TextureWork work = {scene, &params, context, 0};
        scene->m_DynamicTextures.Iterate(ApplyTextureWork, &work);

        // New pixels for an existing texture keep its handle, so only a creation calls for this
        // pass. Names that are not in the dynamic table leave the node's texture as it is.
        if (work.m_Created)
        {
            for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
            {
                Node& node = scene->m_Nodes[i].m_Node;
                if (!node.m_TextureHash)
                    continue;
                if (DynamicTexture* texture = scene->m_DynamicTextures.Get(node.m_TextureHash))
                    node.m_Texture = texture->m_Handle;
            }
        }
        for (uint32 d = 0; d < deleted.Size(); ++d)
        {
            uint64 name = deleted[d];
            scene->m_DynamicTextures.Erase(name);
            for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
            {
                Node& node = scene->m_Nodes[i].m_Node;
                // The hash stays on the node, so a dynamic texture created later under the same
                // name is picked up again by the pass above.
                if (node.m_TextureHash == name)
                    node.m_Texture = 0;
            }
        }
    }

    // Empties the arrays but keeps their memory. They grow together, so the capacity of the
    // entries stands for all of them: 100 nodes reserve 200 slots each.
    static void PrepareScratch(Context* context, uint32 node_count)
    {
        context->m_RenderEntries.SetSize(0);
        context->m_RenderTransforms.SetSize(0);
        context->m_RenderOpacities.SetSize(0);
        context->m_StencilClippingNodes.SetSize(0);
        context->m_StencilScopes.SetSize(0);
        // A visible clipping node draws twice.
        uint32 capacity = node_count * 2;
        if (context->m_RenderEntries.Capacity() < capacity)
        {
            context->m_RenderEntries.SetCapacity(capacity);
            context->m_RenderTransforms.SetCapacity(capacity);
            context->m_RenderOpacities.SetCapacity(capacity);
            context->m_StencilClippingNodes.SetCapacity(capacity);
            context->m_StencilScopes.SetCapacity(capacity);
            context->m_SceneTraversalCache.m_Data.SetCapacity(capacity);
            // Cache entries are reached by index, not pushed, so the array has to have its full
            // size from the start.
            context->m_SceneTraversalCache.m_Data.SetSize(capacity);
        }
    }

    // A node's stamp names the render it last took a cache entry in. Once
    // the render number wraps a stamp could match again after exactly one
    // full cycle and read another node's entry: forget them all instead.
    static void NextCacheVersion(Context* context)
    {
        SceneTraversalCache& cache = context->m_SceneTraversalCache;
        cache.m_NodeIndex = 0;
        // After 65534 comes 65535 % 65535 = 0, so the number never equals the INVALID_INDEX stamp
        // of a node without an entry.
        cache.m_Version = (uint16)((cache.m_Version + 1) % CACHE_VERSION_COUNT);
        if (cache.m_Version != 0)
            return;
        // The cache belongs to the context, so stamps in all its scenes have to go, not just those
        // of the scene being rendered.
        for (uint32 s = 0; s < context->m_Scenes.Size(); ++s)
        {
            Scene* scene = context->m_Scenes[s];
            for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
                scene->m_Nodes[i].m_SceneTraversalCacheVersion = INVALID_INDEX;
        }
    }

    // The parent-side transform (local transforms from the root, no extents)
    // and accumulated opacity of the node at index, computed once per render.
    static void ParentSideCached(Scene* scene, uint16 index, Matrix4& out_transform, float& out_opacity)
    {
        SceneTraversalCache& cache = scene->m_Context->m_SceneTraversalCache;
        InternalNode* n = &scene->m_Nodes[index];
        // Read before the stamp is set below; afterwards every node would look like a hit.
        bool valid = n->m_SceneTraversalCacheVersion == cache.m_Version;
        if (!valid)
        {
            // The slot is claimed before the recursion, so each ancestor takes a different one; it
            // is filled at the end.
            n->m_SceneTraversalCacheIndex = cache.m_NodeIndex++;
            n->m_SceneTraversalCacheVersion = cache.m_Version;
        }
        SceneTraversalCacheEntry& entry = cache.m_Data[n->m_SceneTraversalCacheIndex];

        Matrix4 parent_transform;
        float parent_opacity = 1.0f;
        bool has_parent = n->m_ParentIndex != INVALID_INDEX;
        if (has_parent)
            ParentSideCached(scene, n->m_ParentIndex, parent_transform, parent_opacity);
        // A due local update overrides a hit: the result is worked out again and the entry
        // overwritten.
        if (NeedsLocalUpdate(scene, n->m_Node))
        {
            UpdateLocalTransform(scene, n);
        }
        else if (valid)
        {
            out_transform = entry.m_Transform;
            out_opacity = entry.m_Opacity;
            return;
        }
        Matrix4 transform = n->m_Node.m_LocalTransform;
        float opacity = n->m_Node.m_Properties[PROPERTY_COLOR].getW();
        // parent_transform is filled in only when there is a parent, so it must not be read
        // otherwise.
        if (has_parent)
        {
            transform = parent_transform * transform;
            // With alpha 0.5 on both, an inheriting node ends at 0.25 and one that does not
            // inherit stays at 0.5.
            if (n->m_Node.m_StateFields.m_InheritAlpha)
                opacity *= parent_opacity;
        }
        entry.m_Transform = transform;
        entry.m_Opacity = opacity;
        out_transform = transform;
        out_opacity = opacity;
    }

    // The node's own result is not cached, only that of its ancestors: it includes the extents
    // asked for in flags, which children must not inherit. Siblings share the work done for their
    // parent.
    void CalculateNodeTransformAndAlphaCached(Scene* scene, InternalNode* n, uint32 flags, Matrix4& out_transform,
                                              float& out_opacity)
    {
        Matrix4 parent_transform;
        float parent_opacity = 1.0f;
        bool has_parent = n->m_ParentIndex != INVALID_INDEX;
        if (has_parent)
            ParentSideCached(scene, n->m_ParentIndex, parent_transform, parent_opacity);
        if (NeedsLocalUpdate(scene, n->m_Node))
            UpdateLocalTransform(scene, n);
        Matrix4 transform = n->m_Node.m_LocalTransform;
        // Applied before the parent's transform, so size and pivot act in the node's own space.
        CalculateNodeExtents(n->m_Node, flags, transform);
        float opacity = n->m_Node.m_Properties[PROPERTY_COLOR].getW();
        if (has_parent)
        {
            transform = parent_transform * transform;
            if (n->m_Node.m_StateFields.m_InheritAlpha)
                opacity *= parent_opacity;
        }
        out_transform = transform;
        out_opacity = opacity;
    }

    // The reverse lookup can come back empty; the placeholder keeps a null pointer out of the log
    // format.
    static const char* NameOf(uint64 hash)
    {
        const char* name = wyHashReverse64(hash, 0);
        return name ? name : "<unknown>";
    }

    // A reloaded texture set may have changed a playing flipbook: follow it.
    static void RefreshFlipbook(Scene* scene, InternalNode* n)
    {
        Node& node = n->m_Node;
        // Starting from the error value sends a scene without a callback down the same path as a
        // failed fetch.
        int result = FETCH_ANIMATION_CALLBACK_ERROR;
        // Taken before the fetch, because the callback writes straight into the node's
        // description.
        uint64 before = DescBits(node.m_TextureSetAnimDesc);
        if (!scene->m_FetchTextureSetAnimCallback)
            wyLogError("PlayNodeFlipbookAnim called with node in scene with no FetchTextureSetAnimCallback set.");
        else
            result = scene->m_FetchTextureSetAnimCallback(node.m_TextureSet, node.m_FlipbookAnimHash,
                                                          &node.m_TextureSetAnimDesc);
        if (result != FETCH_ANIMATION_OK)
        {
            // Drops the old frames, so nothing goes on using the description of an animation that
            // could not be fetched.
            node.m_TextureSetAnimDesc = TextureSetAnimDesc();
            wyLogWarning("Failed to update animation '%s'.", NameOf(node.m_FlipbookAnimHash));
            CancelCursorAnimation(scene, n);
            return;
        }
        // The usual case in a render: same frames and playback, so the running animation carries
        // on undisturbed.
        if (DescBits(node.m_TextureSetAnimDesc) == before)
            return;

        // The position runs from 0 to 1 over the flipbook, so changed frames start again from 0.
        // With PLAYBACK_NONE it stays there.
        node.m_FlipbookAnimPosition = 0.0f;
        const TextureSetAnimDesc& desc = node.m_TextureSetAnimDesc;
        if (desc.m_Playback == PLAYBACK_NONE)
        {
            CancelCursorAnimation(scene, n);
            return;
        }
        const Animation* running = 0;
        // An animation is recognised by the address of the value it drives, here this node's
        // flipbook position.
        for (uint32 i = 0; i < scene->m_Animations.Size(); ++i)
        {
            if (scene->m_Animations[i].m_Value == &node.m_FlipbookAnimPosition)
            {
                running = &scene->m_Animations[i];
                break;
            }
        }
        // A cancelled animation is not brought back by the reload. If none is found, the flipbook
        // starts without a callback.
        if (running && running->m_Cancelled)
            return;
        // The restart carries the callback and user data on, so they stay held.
        AnimationComplete callback = running ? running->m_AnimationComplete : 0;
        void* user_data1 = running ? running->m_Userdata1 : 0;
        void* user_data2 = running ? running->m_Userdata2 : 0;
        const wyEasing::Curve linear;
        AnimateComponent(scene, GetNodeHandle(n), &node.m_FlipbookAnimPosition, 1.0f, linear,
                         (Playback)desc.m_Playback, FlipbookDuration(desc), 0.0f, callback, user_data1, user_data2);
    }

    // std::sort is not stable, so draws with equal keys come out in no fixed order; the order of
    // the walk has to be in the key.
    static bool KeyLess(const RenderEntry& a, const RenderEntry& b)
    {
        return a.m_RenderKey < b.m_RenderKey;
    }

    // The steps depend on their order: textures first so nodes hold current handles, then empty
    // scratch and a new cache number, then clippers, entries, sorting and transforms. The draw
    // callback comes last and is required.
    void RenderScene(Scene* scene, const RenderSceneParams& params, void* context)
    {
        WY_ASSERT(params.m_RenderNodes != 0);
        Context* c = scene->m_Context;
        UpdateDynamicTextures(scene, params, context);
        PrepareScratch(c, scene->m_NodePool.Size());
        NextCacheVersion(c);

        // Every node takes the new resolution once, drawn now or later.
        if (scene->m_ResChanged && scene->m_AdjustReference != ADJUST_REFERENCE_DISABLED)
        {
            for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
            {
                // Unused slots carry INVALID_INDEX. Disabled nodes are marked as well, since the
                // change flag is cleared below and would not reach them later.
                if (scene->m_Nodes[i].m_Index != INVALID_INDEX)
                    scene->m_Nodes[i].m_Node.m_StateFields.m_DirtyLocal = 1;
            }
        }
        scene->m_ResChanged = 0;

        wyArray<InternalClippingNode>& clippers = c->m_StencilClippingNodes;
        wyArray<RenderEntry>& entries = c->m_RenderEntries;
        // Has to run before the entries are collected, which read the clipper index it leaves on
        // each node.
        CollectClippers(scene, scene->m_RenderHead, 0, 0, clippers, INVALID_INDEX);
        CollectRenderEntries(scene, scene->m_RenderHead, 0, 0, clippers, entries, 0);
        std::sort(entries.Begin(), entries.End(), KeyLess);

        // Counts the draws that are kept. It never passes i, so entries can be compacted in place.
        uint32 count = 0;
        for (uint32 i = 0; i < entries.Size(); ++i)
        {
            RenderEntry entry = entries[i];
            // Callbacks released by a flipbook refresh may have deleted nodes.
            if (!IsNodeLive(scene, entry.m_Node))
                continue;
            InternalNode* n = GetNode(scene, entry.m_Node);
            Node& node = n->m_Node;
            // Has to come before the transform, which takes the node's size in.
            if (node.m_StateFields.m_SizeMode == SIZE_MODE_AUTO && node.m_StateFields.m_NodeType != NODE_TYPE_SPINE &&
                node.m_TextureSet && node.m_TextureSetAnimDesc.m_TexCoords)
                UpdateFlipbookSize(node);
            Matrix4 transform;
            float opacity;
            CalculateNodeTransformAndAlphaCached(scene, n, CALCULATE_NODE_INCLUDE_SIZE | CALCULATE_NODE_APPLY_PIVOT,
                                                 transform, opacity);
            // Closes the gap left by a dropped entry: if the second of three is gone, the third
            // moves to slot 1. Entry, transform, opacity and scope of a draw thus share one index.
            entries[count] = entry;
            c->m_RenderTransforms.Push(transform);
            c->m_RenderOpacities.Push(opacity);
            // An unclipped draw pushes null, which keeps the arrays in step. The cast only drops
            // const to fit the array's element type.
            c->m_StencilScopes.Push((StencilScope*)GetDrawScope(scene, clippers, entry));
            ++count;
            // Comes last for this draw, because the refresh can run callbacks that delete the
            // node; node and n are not used after it.
            if (node.m_FlipbookAnimHash != 0 && node.m_TextureSet)
                RefreshFlipbook(scene, n);
        }
        entries.SetSize(count);

        // Called even when count is 0. The arrays are the context's scratch, so the callback must
        // not keep them: the next render in this context overwrites them.
        params.m_RenderNodes(scene, entries.Begin(), c->m_RenderTransforms.Begin(), c->m_RenderOpacities.Begin(),
                             (const StencilScope**)c->m_StencilScopes.Begin(), count, context);
    }

    // Sets only the draw callback. Creating, refilling or deleting a dynamic texture asserts its
    // own callback in ApplyTextureWork, so scenes with such work need the full form.
    void RenderScene(Scene* scene, RenderNodesCallback render_nodes, void* context)
    {
        RenderSceneParams params;
        params.m_RenderNodes = render_nodes;
        RenderScene(scene, params, context);
    }
}
