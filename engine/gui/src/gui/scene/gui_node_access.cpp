// Node vector reads and writes that answer for a stale handle instead of
// asserting; each checks the handle once.
#include <wylib/versioned_handle.h>
#include <wylib/wyassert.h>

#include "gui/scene/gui_node_access.h"
#include "gui/scene/gui_private.h"

using namespace Vectormath::Aos;

namespace wyGui
{
    // The slot of node when it is live in scene (as IsNodeLive), else null.
    static InternalNode* LiveNode(Scene* scene, HNode node)
    {
        const uint16 index = wyVersionedHandle::Index(node);
        if (node == 0 || index >= scene->m_Nodes.Size())
            return 0;
        InternalNode* n = &scene->m_Nodes[index];
        if (n->m_Index != index || n->m_Version != wyVersionedHandle::Version(node))
            return 0;
        return n;
    }

    bool TryReadNodeVector(Scene* scene, HNode node, Property property, float* out)
    {
        WY_ASSERT(property < PROPERTY_COUNT);
        const InternalNode* n = LiveNode(scene, node);
        if (!n)
            return false;
        const Vector4& value = n->m_Node.m_Properties[property];
        out[0] = value.getX();
        out[1] = value.getY();
        out[2] = value.getZ();
        out[3] = value.getW();
        return true;
    }

    bool TryWriteNodeVector(Scene* scene, HNode node, Property property, const float* value, uint32 count,
                            uint32 refuse)
    {
        WY_ASSERT(property < PROPERTY_COUNT && (count == 3 || count == 4));
        InternalNode* n = LiveNode(scene, node);
        if (!n)
            return false;
        Node& data = n->m_Node;
        if ((refuse & REFUSE_BONE_NODE) && data.m_StateFields.m_IsBone)
            return false;
        if ((refuse & REFUSE_AUTO_SIZED_NODE) && data.m_StateFields.m_SizeMode == SIZE_MODE_AUTO)
            return false;
        Vector4& stored = data.m_Properties[property];
        stored = Vector4(value[0], value[1], value[2], count == 4 ? value[3] : stored.getW());
        // As SetNodeProperty: the local transform is made anew.
        data.m_StateFields.m_DirtyLocal = 1;
        return true;
    }
}
