// Nodes: handles, creation, deletion, cloning, the tree, ids and properties.
#include <stdlib.h>
#include <string.h>

#include <rig/rig.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/versioned_handle.h>
#include <wylib/wyassert.h>

#include "gui/scene/gui_private.h"

using namespace Vectormath::Aos;

namespace wyGui
{
    // Outside the component range 0 to 3, so it cannot be taken for a component.
    static const uint8 WHOLE_VECTOR = 255;
    static const uint32 PIE_PERIMETER_VERTICES = 32;

    // Fills a global table before main starts, so it should rely on nothing but its arguments and
    // the hash function.
    static PropDesc MakeProp(const char* name, Property property, uint8 component)
    {
        PropDesc desc;
        desc.m_Hash = wyHashBufferNoReverse64(name, (uint32)strlen(name));
        desc.m_Property = property;
        desc.m_Component = component;
        return desc;
    }

// Makes five rows per vector. The name must be a string literal, because the suffixes are joined
// to it by the preprocessor's literal concatenation.
#define WY_GUI_VECTOR_PROPS(name, property)                                                          \
    MakeProp(name, property, WHOLE_VECTOR), MakeProp(name ".x", property, 0),                        \
        MakeProp(name ".y", property, 1), MakeProp(name ".z", property, 2), MakeProp(name ".w", property, 3)

    // Eight vectors give 40 rows and the four single values bring it to 44. PROPERTY_NAME_COUNT
    // has to match: a smaller one does not compile, and a larger one leaves zeroed rows at the
    // end. The single values name the components that NewNode fills with defaults, such as
    // fill_angle in y of the pie parameters.
    PropDesc g_Properties[PROPERTY_NAME_COUNT] = {
        WY_GUI_VECTOR_PROPS("position", PROPERTY_POSITION),
        WY_GUI_VECTOR_PROPS("rotation", PROPERTY_ROTATION),
        WY_GUI_VECTOR_PROPS("scale", PROPERTY_SCALE),
        WY_GUI_VECTOR_PROPS("color", PROPERTY_COLOR),
        WY_GUI_VECTOR_PROPS("size", PROPERTY_SIZE),
        WY_GUI_VECTOR_PROPS("outline", PROPERTY_OUTLINE),
        WY_GUI_VECTOR_PROPS("shadow", PROPERTY_SHADOW),
        WY_GUI_VECTOR_PROPS("slice9", PROPERTY_SLICE9),
        MakeProp("inner_radius", PROPERTY_PIE_PARAMS, 0),
        MakeProp("fill_angle", PROPERTY_PIE_PARAMS, 1),
        MakeProp("leading", PROPERTY_TEXT_PARAMS, 0),
        MakeProp("tracking", PROPERTY_TEXT_PARAMS, 1),
    };

#undef WY_GUI_VECTOR_PROPS

    // The result points into the global table, so it stays valid and must not be freed. Null means
    // the hash names no property.
    const PropDesc* GetPropertyDesc(uint64 property_hash)
    {
        for (uint32 i = 0; i < PROPERTY_NAME_COUNT; ++i)
        {
            if (g_Properties[i].m_Hash == property_hash)
                return &g_Properties[i];
        }
        return 0;
    }

    // A handle pairs a slot index with the version the slot had at creation. Once the slot is
    // freed or reused, one of the asserts catches the old handle. Use IsNodeLive where a dead
    // handle is a normal case.
    InternalNode* GetNode(Scene* scene, HNode node)
    {
        uint16 version = wyVersionedHandle::Version(node);
        uint16 index = wyVersionedHandle::Index(node);
        WY_ASSERT(index < scene->m_Nodes.Size());
        InternalNode* n = &scene->m_Nodes[index];
        WY_ASSERT(n->m_Version == version);
        WY_ASSERT(n->m_Index == index);
        return n;
    }

    // The form of GetNode that does not assert, for handles that may have died, as after a
    // callback in DeleteNode. A free slot fails because its m_Index is INVALID_INDEX.
    bool IsNodeLive(Scene* scene, HNode node)
    {
        uint16 index = wyVersionedHandle::Index(node);
        if (node == 0 || index >= scene->m_Nodes.Size())
            return false;
        const InternalNode* n = &scene->m_Nodes[index];
        return n->m_Index == index && n->m_Version == wyVersionedHandle::Version(node);
    }

    // Meaningful only for a node in use, since a free slot has neither a valid index nor a
    // version.
    HNode GetNodeHandle(const InternalNode* node)
    {
        return wyVersionedHandle::Make(node->m_Index, node->m_Version);
    }

    // Head and tail of the list the node's parent index names.
    static void GetList(Scene* scene, uint16 parent_index, uint16** head, uint16** tail)
    {
        // The pointers lead to the real fields, so callers change the list by writing through
        // them. Root nodes share the scene's render list; others use the child list of their
        // parent.
        if (parent_index == INVALID_INDEX)
        {
            *head = &scene->m_RenderHead;
            *tail = &scene->m_RenderTail;
        }
        else
        {
            InternalNode* parent = &scene->m_Nodes[parent_index];
            *head = &parent->m_ChildHead;
            *tail = &parent->m_ChildTail;
        }
    }

    // Links the node in after prev_index, or at the head when that is INVALID_INDEX. The node must
    // be unlinked already, and prev_index must belong to the list of parent_index. Passing the
    // list's tail appends, which also works for an empty list, whose tail is INVALID_INDEX.
    void AddToNodeList(Scene* scene, InternalNode* node, uint16 parent_index, uint16 prev_index)
    {
        uint16* head;
        uint16* tail;
        GetList(scene, parent_index, &head, &tail);
        node->m_ParentIndex = parent_index;
        if (prev_index != INVALID_INDEX)
        {
            InternalNode* prev = &scene->m_Nodes[prev_index];
            node->m_PrevIndex = prev_index;
            node->m_NextIndex = prev->m_NextIndex;
            if (prev->m_NextIndex != INVALID_INDEX)
                scene->m_Nodes[prev->m_NextIndex].m_PrevIndex = node->m_Index;
            else
                *tail = node->m_Index;
            // Written last, because the old successor is still read from it above. Putting C after
            // A in the list A, B gives C the neighbours A and B, points B back to C, and only then
            // points A to C.
            prev->m_NextIndex = node->m_Index;
        }
        else
        {
            node->m_PrevIndex = INVALID_INDEX;
            node->m_NextIndex = *head;
            // In an empty list the node becomes head and tail at once.
            if (*head != INVALID_INDEX)
                scene->m_Nodes[*head].m_PrevIndex = node->m_Index;
            else
                *tail = node->m_Index;
            *head = node->m_Index;
        }
    }

    // The node's own child list is left alone, so a whole subtree moves with its top node.
    void RemoveFromNodeList(Scene* scene, InternalNode* node)
    {
        uint16* head;
        uint16* tail;
        GetList(scene, node->m_ParentIndex, &head, &tail);
        if (node->m_PrevIndex != INVALID_INDEX)
            scene->m_Nodes[node->m_PrevIndex].m_NextIndex = node->m_NextIndex;
        else
            *head = node->m_NextIndex;
        if (node->m_NextIndex != INVALID_INDEX)
            scene->m_Nodes[node->m_NextIndex].m_PrevIndex = node->m_PrevIndex;
        else
            *tail = node->m_PrevIndex;
        // Parent is cleared along with the links, so GetList can no longer find the old list from
        // this node; anything needed from it has to be read before.
        node->m_PrevIndex = INVALID_INDEX;
        node->m_NextIndex = INVALID_INDEX;
        node->m_ParentIndex = INVALID_INDEX;
    }

    // Slot and version for a new node; the caller checked the pool has room.
    static InternalNode* AllocateSlot(Scene* scene)
    {
        uint16 index = scene->m_NodePool.Pop();
        // Versions run from 1 to 65534: after 65534 the next number is 65535 % 65535 = 0, which is
        // raised to 1 here. A live node thus never has version 0.
        uint16 version = scene->m_NextVersionNumber;
        if (version == 0)
            version = 1;
        // Node versions stop at 65534 (not the shared helper's 65535).
        scene->m_NextVersionNumber = (uint16)((version + 1) % 65535);

        InternalNode* n = &scene->m_Nodes[index];
        // Whatever is not set below or by the caller starts as zero: no text, font, rig instance,
        // description table or id.
        memset((void*)n, 0, sizeof(*n));
        n->m_Version = version;
        n->m_Index = index;
        // Links, the traversal cache and the clipper start empty: cache
        // version 0 is a real render number and must not match.
        n->m_PrevIndex = INVALID_INDEX;
        n->m_NextIndex = INVALID_INDEX;
        n->m_ParentIndex = INVALID_INDEX;
        n->m_ChildHead = INVALID_INDEX;
        n->m_ChildTail = INVALID_INDEX;
        n->m_SceneTraversalCacheIndex = INVALID_INDEX;
        n->m_SceneTraversalCacheVersion = INVALID_INDEX;
        n->m_ClipperIndex = INVALID_INDEX;
        return n;
    }

    static bool PoolFull(Scene* scene)
    {
        // Checked before AllocateSlot, which pops an index without looking.
        if (scene->m_NodePool.Remaining() == 0)
        {
            wyLogError("Could not create the node since the buffer is full (%d).", (int)scene->m_NodePool.Capacity());
            return true;
        }
        return false;
    }

    // Returns 0 when the pool is full. The new node has no parent and goes to the end of the root
    // list.
    HNode NewNode(Scene* scene, const Point3& position, const Vector3& size, NodeType node_type)
    {
        if (PoolFull(scene))
            return 0;
        InternalNode* n = AllocateSlot(scene);
        Node& node = n->m_Node;
        node.m_Properties[PROPERTY_POSITION] = Vector4(Vector3(position), 1.0f);
        node.m_Properties[PROPERTY_ROTATION] = Vector4(0.0f);
        node.m_Properties[PROPERTY_SCALE] = Vector4(1.0f, 1.0f, 1.0f, 0.0f);
        node.m_Properties[PROPERTY_COLOR] = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
        node.m_Properties[PROPERTY_SIZE] = Vector4(size, 0.0f);
        node.m_Properties[PROPERTY_OUTLINE] = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
        node.m_Properties[PROPERTY_SHADOW] = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
        node.m_Properties[PROPERTY_SLICE9] = Vector4(0.0f);
        // A full pie without a hole: inner radius 0 and fill angle 360.
        node.m_Properties[PROPERTY_PIE_PARAMS] = Vector4(0.0f, 360.0f, 0.0f, 0.0f);
        // Leading 1 and tracking 0.
        node.m_Properties[PROPERTY_TEXT_PARAMS] = Vector4(1.0f, 0.0f, 0.0f, 0.0f);
        node.m_PerimeterVertices = PIE_PERIMETER_VERTICES;
        node.m_OuterBounds = PIEBOUNDS_ELLIPSE;
        node.m_State = 0;
        node.m_StateFields.m_NodeType = (uint32)node_type;
        node.m_StateFields.m_Enabled = 1;
        // The zeroed matrix is not usable yet; this makes the first transform request build it.
        node.m_StateFields.m_DirtyLocal = 1;
        node.m_StateFields.m_ClippingVisible = 1;
        node.m_LayerHash = DEFAULT_LAYER;
        node.m_LayerIndex = 0;

        AddToNodeList(scene, n, INVALID_INDEX, scene->m_RenderTail);
        return GetNodeHandle(n);
    }

    HNode NewTextNode(Scene* scene, const Point3& position, const char* text)
    {
        // The scene's own font wins over the context's.
        void* font = scene->m_DefaultFont ? scene->m_DefaultFont : scene->m_Context->m_DefaultFont;
        // Remains the size when there is no font or no callback to measure with.
        Vector3 size(1.0f, 1.0f, 1.0f);
        GetTextMetricsCallback metrics_callback = scene->m_Context->m_GetTextMetricsCallback;
        if (font && metrics_callback)
        {
            TextMetrics metrics;
            metrics_callback(font, text, 0.0f, false, 1.0f, 0.0f, &metrics);
            // The height is ascent plus descent, for example 14 + 4 = 18.
            size = Vector3(metrics.m_Width, metrics.m_MaxAscent + metrics.m_MaxDescent, 1.0f);
        }
        HNode node = NewNode(scene, position, size, NODE_TYPE_TEXT);
        if (!node)
            return 0;
        // No font id: a font looked up by id would be the table's, and the
        // context's default has none.
        GetNode(scene, node)->m_Node.m_Font = font;
        SetNodeText(scene, node, text);
        return node;
    }

    static void DestroyRigInstance(Scene* scene, Node& node)
    {
        // Together with clearing the pointer at the end, this makes repeated calls harmless, which
        // ClearNodes needs as it also visits free slots.
        if (!node.m_RigInstance)
            return;
        wyRig::InstanceDestroyParams params;
        params.m_Context = scene->m_Context->m_RigContext;
        params.m_Instance = node.m_RigInstance;
        wyRig::InstanceDestroy(params);
        node.m_RigInstance = 0;
    }

    static void FreeSlot(InternalNode* n)
    {
        // The node owns its text. free accepts null, so slots without text need no check.
        free(n->m_Node.m_Text);
        memset((void*)n, 0, sizeof(*n));
        // Set after the memset, because the zero it leaves would be a valid index and make the
        // slot look used.
        n->m_Index = INVALID_INDEX;
    }

    // Removes the node with its whole subtree and its animations. Completion callbacks can run on
    // the way and delete nodes themselves, so liveness is checked again after each such stage and
    // pointers are fetched anew.
    void DeleteNode(Scene* scene, HNode node)
    {
        // Called only for its asserts, so a stale handle is reported here while one that dies
        // later is accepted.
        GetNode(scene, node);
        // The rig instance holds the entry's address: freed before it goes.
        ReleaseSpineAnimation(scene, node);
        if (!IsNodeLive(scene, node))
            return;
        InternalNode* n = GetNode(scene, node);
        DestroyRigInstance(scene, n->m_Node);

        // Deleting a child unlinks it, so the head is always the next one;
        // callbacks run inside may have deleted this node too.
        while (IsNodeLive(scene, node) && GetNode(scene, node)->m_ChildHead != INVALID_INDEX)
            DeleteNode(scene, GetNodeHandle(&scene->m_Nodes[GetNode(scene, node)->m_ChildHead]));
        if (!IsNodeLive(scene, node))
            return;

        wyArray<Animation>& animations = scene->m_Animations;
        for (uint32 i = 0; i < animations.Size();)
        {
            // Refers to the array slot, so it must not be used after EraseSwap.
            Animation& a = animations[i];
            if (a.m_Node != node)
            {
                ++i;
                continue;
            }
            // Copied before the record goes: the callback may change the array.
            bool pending = a.m_AnimationComplete && !a.m_AnimationCompleteCalled;
            AnimationComplete callback = a.m_AnimationComplete;
            void* user_data1 = a.m_Userdata1;
            void* user_data2 = a.m_Userdata2;
            wyEasing::Curve curve = a.m_Easing;
            // The last record moves into slot i, so i is not advanced and the loop looks at the
            // same slot again.
            animations.EraseSwap(i);
            ReleaseAnimationHoldings(scene, node, pending, callback, user_data1, user_data2, curve);
        }
        // A callback may have deleted this very node already.
        if (!IsNodeLive(scene, node))
            return;
        n = GetNode(scene, node);

        // Unlinking needs the node's links and m_Index, and the pool needs m_Index as well;
        // FreeSlot wipes them all, so it comes last.
        RemoveFromNodeList(scene, n);
        scene->m_NodePool.Push(n->m_Index);
        FreeSlot(n);
    }

    // Empties the scene without unlinking nodes one by one. m_NextVersionNumber is left running,
    // so a handle from before does not match the next node to use its slot.
    void ClearNodes(Scene* scene)
    {
        // While the nodes are still there for the callbacks to see.
        ReleaseAllSpineAnimations(scene);
        ReleaseAllAnimations(scene);
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* n = &scene->m_Nodes[i];
            DestroyRigInstance(scene, n->m_Node);
            FreeSlot(n);
        }
        scene->m_RenderHead = INVALID_INDEX;
        scene->m_RenderTail = INVALID_INDEX;
        wyIndexPool<uint16>& pool = scene->m_NodePool;
        // Node indices were not given back one by one, and earlier deletions may have shuffled the
        // pool, so the full set is written again before the pool is marked unused.
        for (uint32 i = 0; i < pool.Capacity(); ++i)
            pool.m_Pool[i] = (uint16)i;
        pool.m_Size = 0;
        // Drops any record still left, such as one started by a callback during the release,
        // without a further callback.
        scene->m_Animations.SetSize(0);
    }

    // Only sets a flag: the node keeps its slot, its links and a valid handle until DeleteNode
    // runs.
    void MarkNodeDeleted(Scene* scene, HNode node)
    {
        GetNode(scene, node)->m_Deleted = 1;
    }

    // Counts the indices handed out, so nodes that are merely marked as deleted are included.
    uint16 GetNodeCount(Scene* scene)
    {
        return scene->m_NodePool.Size();
    }

    uint32 GetMaxNodeCount(Scene* scene)
    {
        return scene->m_Nodes.Size();
    }

    // Copies the node's data but not its place or name: the clone is a root node without children
    // or id, whatever the source's parent was. Position is copied unchanged, so the clone of a
    // child is placed relative to the screen.
    Result CloneNode(Scene* scene, HNode node, HNode* out_node)
    {
        if (PoolFull(scene))
            return RESULT_OUT_OF_RESOURCES;
        InternalNode* source = GetNode(scene, node);
        InternalNode* n = AllocateSlot(scene);
        // A plain copy, so pointers are shared at first. Text and rig instance are separated
        // below; the layout description table stays common to both.
        n->m_Node = source->m_Node;
        if (source->m_Node.m_Text)
        {
            // Each node frees its own text, so a shared string would be freed twice.
            n->m_Node.m_Text = strdup(source->m_Node.m_Text);
            WY_ASSERT(n->m_Node.m_Text != 0);
        }
        HNode clone = GetNodeHandle(n);
        if (source->m_Node.m_RigInstance)
        {
            // Cleared first so that the source's instance is not taken for the clone's; the clone
            // then gets its own from the same spine scene.
            n->m_Node.m_RigInstance = 0;
            SetNodeSpineScene(scene, clone, source->m_Node.m_SpineSceneHash, 0, 0, false);
        }
        AddToNodeList(scene, n, INVALID_INDEX, scene->m_RenderTail);
        *out_node = clone;
        return RESULT_OK;
    }

    // Moves the node with its subtree to the end of the new parent's children, or of the root list
    // for parent 0. Position is not converted, so it now counts from the new parent.
    Result SetNodeParent(Scene* scene, HNode node, HNode parent)
    {
        InternalNode* n = GetNode(scene, node);
        uint16 parent_index = INVALID_INDEX;
        if (parent != 0)
        {
            InternalNode* p = GetNode(scene, parent);
            // Walks from the new parent up to the root. With A over B over C, giving A the parent
            // C visits C, B and A, and is refused. A node given itself as parent fails at the
            // first step.
            for (uint16 i = p->m_Index; i != INVALID_INDEX; i = scene->m_Nodes[i].m_ParentIndex)
            {
                if (i == n->m_Index)
                    return RESULT_PARENT_LOOP;
            }
            parent_index = p->m_Index;
        }
        // Setting the same parent again keeps the node's place among its siblings.
        if (parent_index == n->m_ParentIndex)
            return RESULT_OK;
        RemoveFromNodeList(scene, n);
        uint16* head;
        uint16* tail;
        GetList(scene, parent_index, &head, &tail);
        AddToNodeList(scene, n, parent_index, *tail);
        return RESULT_OK;
    }

    HNode GetNodeParent(Scene* scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_ParentIndex == INVALID_INDEX)
            return 0;
        return GetNodeHandle(&scene->m_Nodes[n->m_ParentIndex]);
    }

    // Node 0 stands for the scene, so the root list can be walked like any child list, together
    // with GetNodeNextSibling.
    HNode GetNodeFirstChild(Scene* scene, HNode node)
    {
        uint16 head = node ? GetNode(scene, node)->m_ChildHead : scene->m_RenderHead;
        return head == INVALID_INDEX ? 0 : GetNodeHandle(&scene->m_Nodes[head]);
    }

    HNode GetNodeNextSibling(Scene* scene, HNode node)
    {
        uint16 next = GetNode(scene, node)->m_NextIndex;
        return next == INVALID_INDEX ? 0 : GetNodeHandle(&scene->m_Nodes[next]);
    }

    // True when candidate is node or lies in its subtree.
    static bool InSubtree(Scene* scene, const InternalNode* node, const InternalNode* candidate)
    {
        // Goes up from the candidate, so the cost depends on its depth and not on the size of the
        // subtree.
        for (uint16 i = candidate->m_Index; i != INVALID_INDEX; i = scene->m_Nodes[i].m_ParentIndex)
        {
            if (i == node->m_Index)
                return true;
        }
        return false;
    }

    // Above means later in the list. The node also takes over the reference's parent; without a
    // reference it becomes the last root node.
    void MoveNodeAbove(Scene* scene, HNode node, HNode reference)
    {
        if (node == 0 || node == reference)
            return;
        InternalNode* n = GetNode(scene, node);
        if (reference == 0)
        {
            RemoveFromNodeList(scene, n);
            // The tail is read after the removal. If the node was the tail itself, the old value
            // would link it to itself.
            AddToNodeList(scene, n, INVALID_INDEX, scene->m_RenderTail);
            return;
        }
        InternalNode* r = GetNode(scene, reference);
        // A sibling of its own descendant would be its own ancestor.
        if (InSubtree(scene, n, r))
            return;
        RemoveFromNodeList(scene, n);
        AddToNodeList(scene, n, r->m_ParentIndex, r->m_Index);
    }

    // The counterpart of MoveNodeAbove: right before the reference, or first among the root nodes
    // without one.
    void MoveNodeBelow(Scene* scene, HNode node, HNode reference)
    {
        if (node == 0 || node == reference)
            return;
        InternalNode* n = GetNode(scene, node);
        if (reference == 0)
        {
            RemoveFromNodeList(scene, n);
            AddToNodeList(scene, n, INVALID_INDEX, INVALID_INDEX);
            return;
        }
        InternalNode* r = GetNode(scene, reference);
        if (InSubtree(scene, n, r))
            return;
        RemoveFromNodeList(scene, n);
        // m_PrevIndex has to be read after the removal: in the order A, N, R it is N before and A
        // afterwards. When R is the head it is INVALID_INDEX, which puts the node at the head.
        AddToNodeList(scene, n, r->m_ParentIndex, r->m_PrevIndex);
    }

    void SetNodeId(Scene* scene, HNode node, const char* id)
    {
        SetNodeId(scene, node, wyHashString64(id));
    }

    // Ids are not checked for duplicates; GetNodeById decides which node is found.
    void SetNodeId(Scene* scene, HNode node, uint64 id)
    {
        GetNode(scene, node)->m_NameHash = id;
    }

    uint64 GetNodeId(Scene* scene, HNode node)
    {
        return GetNode(scene, node)->m_NameHash;
    }

    HNode GetNodeById(Scene* scene, const char* id)
    {
        return GetNodeById(scene, wyHashString64(id));
    }

    HNode GetNodeById(Scene* scene, uint64 id)
    {
        // 0 is "no id", which free slots and unnamed nodes share.
        if (id == 0)
            return 0;
        // With duplicate ids the lowest slot wins, which need not be the oldest node or the first
        // in the tree.
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            const InternalNode* n = &scene->m_Nodes[i];
            if (n->m_Index != INVALID_INDEX && n->m_NameHash == id)
                return GetNodeHandle(n);
        }
        return 0;
    }

    Vector4 GetNodeProperty(Scene* scene, HNode node, Property property)
    {
        InternalNode* n = GetNode(scene, node);
        WY_ASSERT(property < PROPERTY_COUNT);
        return n->m_Node.m_Properties[property];
    }

    void SetNodeProperty(Scene* scene, HNode node, Property property, const Vector4& value)
    {
        InternalNode* n = GetNode(scene, node);
        WY_ASSERT(property < PROPERTY_COUNT);
        n->m_Node.m_Properties[property] = value;
        // Set for every property, including those such as colour that do not enter the matrix; the
        // cost is one extra rebuild.
        n->m_Node.m_StateFields.m_DirtyLocal = 1;
    }

    Point3 GetNodePosition(Scene* scene, HNode node)
    {
        return Point3(GetNode(scene, node)->m_Node.m_Properties[PROPERTY_POSITION].getXYZ());
    }

    void SetNodePosition(Scene* scene, HNode node, const Point3& position)
    {
        InternalNode* n = GetNode(scene, node);
        // w is 1, as in NewNode.
        n->m_Node.m_Properties[PROPERTY_POSITION] = Vector4(Vector3(position), 1.0f);
        n->m_Node.m_StateFields.m_DirtyLocal = 1;
    }

    Vector3 GetNodeSize(Scene* scene, HNode node)
    {
        return GetNode(scene, node)->m_Node.m_Properties[PROPERTY_SIZE].getXYZ();
    }

    Vector4 GetNodeSlice9(Scene* scene, HNode node)
    {
        return GetNode(scene, node)->m_Node.m_Properties[PROPERTY_SLICE9];
    }

    // The component is lost: position.x and position both give PROPERTY_POSITION. out_property is
    // untouched when the name is unknown.
    bool GetPropertyFromHash(uint64 property_hash, Property& out_property)
    {
        const PropDesc* desc = GetPropertyDesc(property_hash);
        if (!desc)
            return false;
        out_property = desc->m_Property;
        return true;
    }

    bool HasPropertyHash(Scene* scene, HNode node, uint64 property_hash)
    {
        // Called for its asserts; the answer is the same for every node.
        GetNode(scene, node);
        return GetPropertyDesc(property_hash) != 0;
    }

    Vector4 GetNodePropertyHash(Scene* scene, HNode node, uint64 property_hash)
    {
        InternalNode* n = GetNode(scene, node);
        const PropDesc* desc = GetPropertyDesc(property_hash);
        if (!desc)
        {
            const char* name = wyHashReverse64(property_hash, 0);
            wyLogError("Property %s not found", name ? name : "<unknown>");
            return Vector4(0.0f);
        }
        const Vector4& value = n->m_Node.m_Properties[desc->m_Property];
        if (desc->m_Component == WHOLE_VECTOR)
            return value;
        // A single component fills the whole vector: size.y of a 100 by 50 node gives 50 four
        // times.
        return Vector4(value.getElem(desc->m_Component));
    }

    // Saves the properties and the state word only; text, font and layer are not part of it. A
    // second call replaces the first.
    void SetNodeResetPoint(Scene* scene, HNode node)
    {
        Node& n = GetNode(scene, node)->m_Node;
        memcpy((void*)n.m_ResetPointProperties, (const void*)n.m_Properties, sizeof(n.m_Properties));
        n.m_ResetPointState = n.m_State;
        n.m_HasResetPoint = 1;
    }

    void ResetNodes(Scene* scene)
    {
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* in = &scene->m_Nodes[i];
            // Nodes that never had a reset point keep their current values.
            if (in->m_Index == INVALID_INDEX || !in->m_Node.m_HasResetPoint)
                continue;
            Node& n = in->m_Node;
            memcpy((void*)n.m_Properties, (const void*)n.m_ResetPointProperties, sizeof(n.m_Properties));
            n.m_State = n.m_ResetPointState;
        }
        // Ends the animations of the whole scene, also on nodes without a reset point. Running on,
        // they would overwrite the restored values.
        ReleaseAllAnimations(scene);
    }

    // Reports the node's own flag; a disabled parent does not show here.
    bool IsNodeEnabled(Scene* scene, HNode node)
    {
        return GetNode(scene, node)->m_Node.m_StateFields.m_Enabled != 0;
    }

    void SetNodeEnabled(Scene* scene, HNode node, bool enabled)
    {
        Node& n = GetNode(scene, node)->m_Node;
        n.m_StateFields.m_Enabled = enabled ? 1 : 0;
        // Makes sure the matrix is rebuilt when the node comes back into use.
        if (enabled)
            n.m_StateFields.m_DirtyLocal = 1;
    }

    NodeType GetNodeType(Scene* scene, HNode node)
    {
        return (NodeType)GetNode(scene, node)->m_Node.m_StateFields.m_NodeType;
    }
}
