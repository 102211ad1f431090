// Layers, the scene's render order, stencil clippers and the render keys.
//
// Clipping uses an 8-bit stencil. Non-inverted clippers of one nesting level
// share a bit field holding their sibling number plus one, each deeper level
// above the one it sits in; inverted clippers take single bits from bit 7
// down. Keys sort a clipper's stencil draw, then its visible draw, then its
// contents (orders 0, 1, 2...) within one scope.
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "gui/scene/gui_private.h"

namespace wyGui
{
    // Highest value SetRenderOrder stores; a larger request is clamped to it, so 20 is kept as 15.
    static const uint16 MAX_RENDER_ORDER = 15;
    // The scope index has eight bits in a render key, directly below the root order at bit 22, so
    // the walk stops counting here instead of carrying into the root order.
    static const uint16 MAX_SCOPE_INDEX = 255;

    // The index counts up with each added layer, and a higher index sorts later. A full table is
    // refused before anything changes, even for a name it already holds.
    Result AddLayer(Scene* scene, const char* layer_name)
    {
        if (scene->m_LayerToIndex.Full())
        {
            wyLogError("Max number of layers exhausted (max %d total)", (int)scene->m_LayerToIndex.Capacity());
            return RESULT_OUT_OF_RESOURCES;
        }
        uint64 layer_hash = wyHashString64(layer_name);
        uint16 index = scene->m_NextLayerIndex++;
        scene->m_LayerToIndex.Put(layer_hash, index);
        // Render keys read the index stored on the node, not the table, so nodes that already
        // carry this hash are brought in line here.
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            Node& node = scene->m_Nodes[i].m_Node;
            if (node.m_LayerHash == layer_hash)
                node.m_LayerIndex = index;
        }
        return RESULT_OK;
    }

    // With an unknown layer the node keeps its old one: hash and index change together or not at
    // all.
    Result SetNodeLayer(Scene* scene, HNode node, uint64 layer_id)
    {
        Node& n = GetNode(scene, node)->m_Node;
        uint16* index = scene->m_LayerToIndex.Get(layer_id);
        if (!index)
            return RESULT_RESOURCE_NOT_FOUND;
        n.m_LayerHash = layer_id;
        n.m_LayerIndex = *index;
        return RESULT_OK;
    }

    Result SetNodeLayer(Scene* scene, HNode node, const char* layer_name)
    {
        return SetNodeLayer(scene, node, wyHashString64(layer_name));
    }

    uint64 GetNodeLayerId(Scene* scene, HNode node)
    {
        return GetNode(scene, node)->m_Node.m_LayerHash;
    }

    uint16 GetRenderOrder(const Scene* scene)
    {
        return scene->m_RenderOrder;
    }

    void SetRenderOrder(Scene* scene, uint16 render_order)
    {
        scene->m_RenderOrder = render_order > MAX_RENDER_ORDER ? MAX_RENDER_ORDER : render_order;
    }

    // Takes effect at the next render, which collects the clippers afresh from the node flags.
    void SetNodeClippingMode(Scene* scene, HNode node, ClippingMode mode)
    {
        GetNode(scene, node)->m_Node.m_StateFields.m_ClippingMode = (uint32)mode & 0x3;
    }

    ClippingMode GetNodeClippingMode(Scene* scene, HNode node)
    {
        return (ClippingMode)GetNode(scene, node)->m_Node.m_StateFields.m_ClippingMode;
    }

    void SetNodeClippingVisible(Scene* scene, HNode node, bool visible)
    {
        GetNode(scene, node)->m_Node.m_StateFields.m_ClippingVisible = visible ? 1 : 0;
    }

    bool GetNodeClippingVisible(Scene* scene, HNode node)
    {
        return GetNode(scene, node)->m_Node.m_StateFields.m_ClippingVisible != 0;
    }

    void SetNodeClippingInverted(Scene* scene, HNode node, bool inverted)
    {
        GetNode(scene, node)->m_Node.m_StateFields.m_ClippingInverted = inverted ? 1 : 0;
    }

    bool GetNodeClippingInverted(Scene* scene, HNode node)
    {
        return GetNode(scene, node)->m_Node.m_StateFields.m_ClippingInverted != 0;
    }

    // Only the stencil mode clips; the unnamed values 1 and 3 do not.
    static bool IsClipper(const Node& node)
    {
        return node.m_StateFields.m_ClippingMode == CLIPPING_MODE_STENCIL;
    }

    // Width of a field that can hold 0 to n: 0 needs no bits, 1 needs one, 3 needs two and 4 needs
    // three. Sibling numbers are stored plus one, so n itself has to fit.
    static uint32 BitsNeeded(uint32 n)
    {
        uint32 bits = 0;
        while (n)
        {
            ++bits;
            n >>= 1;
        }
        return bits;
    }

    // Low bits of a shifted value; shifts past the stencil's width give 0.
    static uint8 StencilBits(uint32 value, uint32 shift)
    {
        return shift >= 32 ? 0 : (uint8)((value << shift) & 0xFF);
    }

    // scope serves the clipper's own stencil draw, child_scope its contents; parent_scope is the
    // enclosing clipper's child scope, null at the root. With two non-inverted siblings at offset
    // 0 the first gets reference 1 and child mask 3. A single clipper inside it, at offset 2, gets
    // reference 4 | 1 = 5, tests with mask 3 and hands its contents mask 7.
    void UpdateScope(const Node& node, StencilScope& scope, StencilScope& child_scope, const StencilScope* parent_scope,
                     uint16 index, uint16 non_inv_count, uint16 inv_count, uint16 bit_field_offset)
    {
        const bool inverted = node.m_StateFields.m_ClippingInverted != 0;
        const uint32 bits = BitsNeeded(non_inv_count);
        scope.m_WriteMask = 0xFF;
        scope.m_TestMask = parent_scope ? parent_scope->m_TestMask : 0;
        if (inverted)
        {
            // Index 0 takes 0x80, index 1 takes 0x40; from index 8 on there is no bit left to
            // take.
            uint8 ref = index < 8 ? (uint8)(1u << (7 - index)) : 0;
            // Keeps the parent's bits below this level's field. At offset 2 the mask is 4 - 1 = 3;
            // from offset 8 on StencilBits gives 0, and 0 - 1 becomes 0xFF, the whole parent
            // value.
            if (parent_scope)
                ref |= parent_scope->m_RefVal & (uint8)(StencilBits(1, bit_field_offset) - 1);
            scope.m_RefVal = ref;
            scope.m_ColorMask = node.m_StateFields.m_ClippingVisible ? 0xF : 0;
            child_scope.m_WriteMask = 0;
            // The clipper's bit enters the mask its contents test with but not their reference, so
            // they belong where that bit is clear. At offset 2, under a parent with reference 1
            // and mask 3, the first inverted clipper gives its contents reference 1 and mask 0x83.
            child_scope.m_RefVal = parent_scope ? parent_scope->m_RefVal : 0;
            child_scope.m_TestMask = scope.m_RefVal | (parent_scope ? parent_scope->m_TestMask : 0);
        }
        else
        {
            // Adding one keeps field value 0 for pixels outside all the siblings.
            scope.m_RefVal = StencilBits(index + 1u, bit_field_offset) | (parent_scope ? parent_scope->m_RefVal : 0);
            scope.m_ColorMask = 0;
            child_scope.m_WriteMask = 0;
            child_scope.m_RefVal = scope.m_RefVal;
            child_scope.m_TestMask = (parent_scope ? parent_scope->m_TestMask : 0) |
                                     StencilBits((1u << bits) - 1u, bit_field_offset);
        }
        child_scope.m_ColorMask = 0xF;
        // Fields grow up from bit 0 and inverted bits down from bit 7, so a sum above 8 means they
        // overlap. Four siblings at offset 3 with two inverted clippers use 3 + 3 + 2 = 8 and fit;
        // a third inverted one brings the warning. The scopes are stored either way.
        uint32 used = bits + bit_field_offset + (inverted ? index + 1u : inv_count);
        if (used > 8)
            wyLogWarning("Stencil buffer exceeded, clipping will not work as expected.");
    }

    // Running state of one nesting level: its non-inverted clippers as a list linked by array
    // index, their count, which fixes the field width, and the next inverted bit to hand out.
    struct ScopeContext
    {
        uint16 m_NonInvRootIndex;
        uint16 m_NonInvTailIndex;
        uint16 m_BitFieldOffset;
        uint16 m_NonInvClipperCount;
        uint16 m_InvIndex;
    };

    // The pointer leads into the array, so it holds only while the array is not reallocated.
    static const StencilScope* ParentChildScope(wyArray<InternalClippingNode>& clippers, uint16 parent)
    {
        return parent != INVALID_INDEX ? &clippers[parent].m_ChildScope : 0;
    }

    // Walks one level through plain nodes and inverted clippers. An inverted clipper gets its
    // scopes at once, as a single bit needs no sibling count. A non-inverted one is only queued
    // and not entered, because its field width is unknown until the whole level is counted.
    static void CollectInvClippers(Scene* scene, uint16 first, wyArray<InternalClippingNode>& clippers,
                                   ScopeContext& context, uint16 parent)
    {
        for (uint16 i = first; i != INVALID_INDEX; i = scene->m_Nodes[i].m_NextIndex)
        {
            InternalNode* n = &scene->m_Nodes[i];
            // Leaves out the whole subtree. Its nodes keep an old m_ClipperIndex, which
            // CollectRenderEntries does not read because it skips the same nodes.
            if (!n->m_Node.m_StateFields.m_Enabled)
                continue;
            if (!IsClipper(n->m_Node))
            {
                // A plain node refers to its enclosing clipper, a clipper to its own record.
                // Comparing the record's m_NodeIndex with the node tells the two apart later.
                n->m_ClipperIndex = parent;
                CollectInvClippers(scene, n->m_ChildHead, clippers, context, parent);
                continue;
            }
            // Sized by rendering to twice the node count: never full here.
            uint16 index = (uint16)clippers.Size();
            InternalClippingNode clipper;
            clipper.m_Scope = StencilScope();
            clipper.m_ChildScope = StencilScope();
            clipper.m_VisibleRenderKey = ~0ull;
            clipper.m_ParentIndex = parent;
            clipper.m_NextNonInvIndex = INVALID_INDEX;
            clipper.m_NodeIndex = n->m_Index;
            clippers.Push(clipper);
            n->m_ClipperIndex = index;
            if (n->m_Node.m_StateFields.m_ClippingInverted)
            {
                InternalClippingNode& c = clippers[index];
                UpdateScope(n->m_Node, c.m_Scope, c.m_ChildScope, ParentChildScope(clippers, parent), context.m_InvIndex,
                            0, 0, context.m_BitFieldOffset);
                // Advanced before the contents are walked, so an inverted clipper nested inside
                // takes the next bit down.
                context.m_InvIndex++;
                CollectInvClippers(scene, n->m_ChildHead, clippers, context, index);
            }
            else
            {
                // Appending at the tail keeps the order of the walk, which the sibling numbers
                // then follow.
                if (context.m_NonInvTailIndex == INVALID_INDEX)
                    context.m_NonInvRootIndex = index;
                else
                    clippers[context.m_NonInvTailIndex].m_NextNonInvIndex = index;
                context.m_NonInvTailIndex = index;
                context.m_NonInvClipperCount++;
            }
        }
    }

    // First gathers and counts the level, then scopes its queued non-inverted clippers and
    // descends into each as a level of its own.
    void CollectClippers(Scene* scene, uint16 first, uint16 bit_field_offset, uint16 inv_index,
                         wyArray<InternalClippingNode>& clippers, uint16 parent)
    {
        ScopeContext context;
        context.m_NonInvRootIndex = INVALID_INDEX;
        context.m_NonInvTailIndex = INVALID_INDEX;
        context.m_BitFieldOffset = bit_field_offset;
        context.m_NonInvClipperCount = 0;
        context.m_InvIndex = inv_index;
        CollectInvClippers(scene, first, clippers, context, parent);

        // Three non-inverted clippers fill two bits, so the next level's field starts two bits
        // higher; with none the offset stays.
        uint16 child_offset = (uint16)(bit_field_offset + BitsNeeded(context.m_NonInvClipperCount));
        uint16 j = 0;
        // Deeper calls push more records but link them into lists of their own, so this chain
        // stays intact while it is walked.
        for (uint16 c = context.m_NonInvRootIndex; c != INVALID_INDEX; c = clippers[c].m_NextNonInvIndex, ++j)
        {
            InternalClippingNode& clipper = clippers[c];
            InternalNode* n = &scene->m_Nodes[clipper.m_NodeIndex];
            UpdateScope(n->m_Node, clipper.m_Scope, clipper.m_ChildScope, ParentChildScope(clippers, parent), j,
                        context.m_NonInvClipperCount, context.m_InvIndex, bit_field_offset);
            CollectClippers(scene, n->m_ChildHead, child_offset, context.m_InvIndex, clippers, c);
        }
    }

    // From the top: root order from bit 22, scope index in bits 14 to 21, layer in bits 10 to 13,
    // order in bits 0 to 9. A layer therefore sorts only within its scope.
    static uint64 ScopedKey(const Scope& scope, uint64 layer, uint64 order)
    {
        return ((uint64)scope.m_RootOrder << 22) | ((uint64)scope.m_Index << 14) | (layer << 10) | order;
    }

    // Numbers nodes parent first and returns the next free order for the following sibling: A, its
    // child B, then A's sibling C get 0, 1 and 2. scope is null outside any clipper. There the
    // layer sits at bit 32 and outranks the order.
    uint16 CollectRenderEntries(Scene* scene, uint16 first, uint16 order, Scope* scope,
                                wyArray<InternalClippingNode>& clippers, wyArray<RenderEntry>& entries,
                                uint16 inherited_layer)
    {
        for (uint16 i = first; i != INVALID_INDEX; i = scene->m_Nodes[i].m_NextIndex)
        {
            InternalNode* n = &scene->m_Nodes[i];
            if (!n->m_Node.m_StateFields.m_Enabled)
                continue;
            // A node on the default layer draws on its nearest ancestor's.
            uint16 layer = n->m_Node.m_LayerHash != DEFAULT_LAYER ? n->m_Node.m_LayerIndex : inherited_layer;
            HNode handle = GetNodeHandle(n);
            uint16 clipper_index = n->m_ClipperIndex;
            // The index may name the enclosing clipper's record; only a node that owns the record
            // opens a scope.
            bool clipper = clipper_index != INVALID_INDEX && clipper_index < clippers.Size() &&
                           clippers[clipper_index].m_NodeIndex == n->m_Index && IsClipper(n->m_Node);
            if (!clipper)
            {
                RenderEntry entry;
                entry.m_Node = handle;
                if (scope)
                    entry.m_RenderKey = ScopedKey(*scope, layer, order);
                else
                    entry.m_RenderKey = ((uint64)layer << 32) | ((uint64)order << 22);
                entries.Push(entry);
                order = CollectRenderEntries(scene, n->m_ChildHead, (uint16)(order + 1), scope, clippers, entries,
                                             layer);
                continue;
            }

            Scope root_scope;
            Scope* s = scope;
            if (!s)
            {
                // A root clipper uses up one order number, which its whole contents share as root
                // order, so they sort as a block between its neighbours.
                root_scope.m_Index = 1;
                root_scope.m_RootOrder = order;
                s = &root_scope;
                ++order;
            }
            else
            {
                // Nested clippers take no walk order of their own.
                s->m_Index = s->m_Index < MAX_SCOPE_INDEX ? s->m_Index + 1 : MAX_SCOPE_INDEX;
            }
            // Read before the contents are walked, since nested clippers advance the shared index
            // and the stencil draw must sort ahead of them.
            uint64 i0 = s->m_Index;
            // Contents start at 2 because 0 is the stencil draw and 1 the visible one. The
            // returned order is dropped, as this numbering ends with the clipper.
            CollectRenderEntries(scene, n->m_ChildHead, 2, s, clippers, entries, layer);
            uint64 root = (uint64)s->m_RootOrder << 22;
            uint64 visible_key = layer == 0 ? root | (i0 << 14) | 1 : ScopedKey(*s, layer, 1);
            clippers[clipper_index].m_VisibleRenderKey = visible_key;
            RenderEntry stencil;
            stencil.m_RenderKey = root | (i0 << 14);
            stencil.m_Node = handle;
            entries.Push(stencil);
            if (n->m_Node.m_StateFields.m_ClippingVisible)
            {
                RenderEntry visible;
                visible.m_RenderKey = visible_key;
                visible.m_Node = handle;
                entries.Push(visible);
            }
            // Siblings that follow move to a new index and so sort behind the nested contents:
            // with the enclosing scope at 1 and the nested clipper at 2, they get 3.
            if (scope)
                s->m_Index = s->m_Index < MAX_SCOPE_INDEX ? s->m_Index + 1 : MAX_SCOPE_INDEX;
        }
        return order;
    }

    // Null means the draw is not clipped. The result points into clippers and lasts until that
    // array is refilled.
    const StencilScope* GetDrawScope(const Scene* scene, const wyArray<InternalClippingNode>& clippers,
                                     const RenderEntry& entry)
    {
        const InternalNode* n = &scene->m_Nodes[entry.m_Node & 0xFFFF];
        uint16 index = n->m_ClipperIndex;
        if (index == INVALID_INDEX)
            return 0;
        const InternalClippingNode& clipper = clippers[index];
        if (clipper.m_NodeIndex != n->m_Index)
            return &clipper.m_ChildScope;
        // Both draws of a clipper name the same node, so the key tells them apart. The visible
        // draw is clipped like any content of the enclosing clipper.
        if (entry.m_RenderKey == clipper.m_VisibleRenderKey)
            return clipper.m_ParentIndex != INVALID_INDEX ? &clippers[clipper.m_ParentIndex].m_ChildScope : 0;
        return &clipper.m_Scope;
    }
}
