// Local transforms with the adjustment from reference to window size,
// extents, world transforms, picking and the layout tables.
#include <math.h>

#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/trig_lookup.h>
#include <wylib/wyassert.h>

#include "gui/scene/gui_private.h"

using namespace Vectormath::Aos;

namespace wyGui
{
    // Degrees to radians, halved: the quaternion wants half angles.
    static const float HALF_DEGREES_TO_RADIANS = 0.008726646f;

    // The size adjustment is baked into the local transform, so a new window size makes it stale
    // even when no property was touched. m_ResChanged belongs to the whole scene: while it is set,
    // each call asks for an update, dirty flag or not. With adjustment disabled only the flag
    // counts.
    bool NeedsLocalUpdate(const Scene* scene, const Node& node)
    {
        return node.m_StateFields.m_DirtyLocal ||
               (scene->m_ResChanged && scene->m_AdjustReference != ADJUST_REFERENCE_DISABLED);
    }

    // Euler angles in degrees through the shared table, so every platform
    // turns nodes by the same bits.
    static Quat EulerToQuat(const Vector4& degrees)
    {
        // A turn of 90 degrees about z alone gives hz of about 0.785, sz and cz of about 0.707,
        // and so the quaternion (0, 0, 0.707, 0.707).
        float hx = degrees.getX() * HALF_DEGREES_TO_RADIANS;
        float hy = degrees.getY() * HALF_DEGREES_TO_RADIANS;
        float hz = degrees.getZ() * HALF_DEGREES_TO_RADIANS;
        float cx = wyTrigLookup::Cos(hx), sx = wyTrigLookup::Sin(hx);
        float cy = wyTrigLookup::Cos(hy), sy = wyTrigLookup::Sin(hy);
        float cz = wyTrigLookup::Cos(hz), sz = wyTrigLookup::Sin(hz);
        // The product of the y, z and x quaternions in that order, so a point turns about x first,
        // then z, then y. Another order would change the pose of nodes that turn about more than
        // one axis.
        Quat q(sy * sz * cx + cy * cz * sx, sy * cz * cx + cy * sz * sx, cy * sz * cx - sy * cz * sx,
               cy * cz * cx - sy * sz * sx);
        // Products of table values need not have a length of exactly one, and a quaternion off
        // unit length would put extra scaling into the matrix.
        return normalize(q);
    }

    // Rebuilds the cached matrix from the node's properties. In parent mode it reads the parent's
    // m_LocalAdjustScale as it stands, so the parent has to be updated first.
    void UpdateLocalTransform(Scene* scene, InternalNode* n)
    {
        Node& node = n->m_Node;
        const Context* context = scene->m_Context;
        // Back to one first, so that a node which is not adjusted keeps no scale from an earlier
        // update.
        node.m_LocalAdjustScale = Vector4(1.0f);
        AdjustReference reference = scene->m_AdjustReference;
        const InternalNode* parent = n->m_ParentIndex != INVALID_INDEX ? &scene->m_Nodes[n->m_ParentIndex] : 0;

        Vector3 position = node.m_Properties[PROPERTY_POSITION].getXYZ();
        float ax = 1.0f, ay = 1.0f, rx = 1.0f, ry = 1.0f;
        bool parent_relative = reference == ADJUST_REFERENCE_PARENT && parent;
        // Legacy mode adjusts root nodes alone; their children get the scaling through the
        // parent's matrix.
        bool adjusted = !(reference == ADJUST_REFERENCE_DISABLED || (reference == ADJUST_REFERENCE_LEGACY && parent));
        if (adjusted)
        {
            float physical_width = (float)context->m_PhysicalWidth;
            float physical_height = (float)context->m_PhysicalHeight;
            if (parent_relative)
            {
                rx = parent->m_Node.m_LocalAdjustScale.getX();
                ry = parent->m_Node.m_LocalAdjustScale.getY();
            }
            else
            {
                // A 960 by 640 scene in a 1920 by 960 window gives rx 2 and ry 1.5. Fit then
                // scales both axes by 1.5, zoom both by 2, and the default case stretches each by
                // its own ratio. The scene size must not be zero.
                rx = physical_width / (float)scene->m_Width;
                ry = physical_height / (float)scene->m_Height;
            }
            switch (node.m_StateFields.m_AdjustMode)
            {
            case ADJUST_MODE_FIT:
                ax = ay = fminf(rx, ry);
                break;
            case ADJUST_MODE_ZOOM:
                ax = ay = fmaxf(rx, ry);
                break;
            default:
                ax = rx;
                ay = ry;
                break;
            }

            float w, h, wr, hr, ox = 0.0f, oy = 0.0f;
            if (parent_relative)
            {
                wr = parent->m_Node.m_Properties[PROPERTY_SIZE].getX();
                hr = parent->m_Node.m_Properties[PROPERTY_SIZE].getY();
                w = wr * rx;
                h = hr * ry;
            }
            else
            {
                w = physical_width;
                h = physical_height;
                wr = (float)scene->m_Width;
                hr = (float)scene->m_Height;
                // Splits the space left by uniform scaling evenly; it is negative when zoom
                // overhangs. In the example above, fit gives ox = (1920 - 1.5 * 960) / 2 = 240, so
                // an unanchored node at x 480 lands at 480 * 1.5 + 240 = 960, the middle of the
                // window.
                ox = (w - ax * wr) * 0.5f;
                oy = (h - ay * hr) * 0.5f;
            }

            // An anchored axis uses the reference ratio whatever the adjust mode is; only
            // unanchored axes follow ax, ay and the centring offset.
            float px = position.getX(), py = position.getY();
            switch (node.m_StateFields.m_XAnchor)
            {
            case XANCHOR_LEFT:
                position.setX(px * rx);
                break;
            case XANCHOR_RIGHT:
                // The distance to the right edge is what gets scaled: x 900 of 960 is 60 away, 120
                // at rx 2, which gives 1920 - 120 = 1800.
                position.setX(w - rx * (wr - px));
                break;
            default:
                position.setX(px * ax + ox);
                break;
            }
            switch (node.m_StateFields.m_YAnchor)
            {
            case YANCHOR_BOTTOM:
                position.setY(py * ry);
                break;
            case YANCHOR_TOP:
                position.setY(h - ry * (hr - py));
                break;
            default:
                position.setY(py * ay + oy);
                break;
            }
            // Stored without the division by rx and ry that follows in parent mode, because
            // children take it as their own rx and ry.
            node.m_LocalAdjustScale = Vector4(ax, ay, 1.0f, 1.0f);
        }

        const Vector4& scale = node.m_Properties[PROPERTY_SCALE];
        // Scale acts first, then rotation, then translation, so the adjust scale works along the
        // node's own axes. In parent mode only the difference to the parent remains: under an
        // unrotated parent stretched by 2 and 1.5, a fitted child gets x 1.5 / 2 = 0.75, which the
        // parent's 2 brings back to 1.5.
        Matrix4 local = Matrix4::translation(position) * Matrix4::rotation(EulerToQuat(node.m_Properties[PROPERTY_ROTATION])) *
                        Matrix4::scale(Vector3(scale.getX() * ax, scale.getY() * ay, scale.getZ()));
        // The parent's transform already carries its adjust scale.
        if (parent_relative)
            local = Matrix4::scale(Vector3(1.0f / rx, 1.0f / ry, 1.0f)) * local;
        node.m_LocalTransform = local;
        node.m_StateFields.m_DirtyLocal = 0;
        scene->m_Context->m_LocalTransformUpdates++;
    }

    // Offsets of the rectangle's lower-left corner from the position, in
    // halves of the extents; pivots past NW behave like SW.
    static const int8 PIVOT_OFFSETS[16][2] = {
        {-1, -1}, {-1, -2}, {-2, -2}, {-2, -1}, {-2, 0}, {-1, 0}, {0, 0}, {0, -1},
        {0, -2},  {0, 0},   {0, 0},   {0, 0},   {0, 0},  {0, 0},  {0, 0}, {0, 0},
    };

    // Moves the origin to the rectangle's corner, then stretches the axes so that the unit square
    // covers the rectangle. The pivot step has to come first: dx and dy already hold the size and
    // would count it twice on stretched axes.
    void CalculateNodeExtents(const Node& node, uint32 flags, Matrix4& transform)
    {
        float w = 1.0f, h = 1.0f;
        if (flags & CALCULATE_NODE_INCLUDE_SIZE)
        {
            w = node.m_Properties[PROPERTY_SIZE].getX();
            h = node.m_Properties[PROPERTY_SIZE].getY();
        }
        if (flags & CALCULATE_NODE_APPLY_PIVOT)
        {
            // Pivot 0 on a 100 by 50 node gives dx -50 and dy -25. Without the size flag w and h
            // stay 1, so the shift is half a unit.
            const int8* offset = PIVOT_OFFSETS[node.m_StateFields.m_Pivot];
            float dx = offset[0] * 0.5f * w, dy = offset[1] * 0.5f * h;
            Vector4 translation = transform.getCol3() + transform.getCol0() * dx + transform.getCol1() * dy;
            translation.setW(transform.getCol3().getW());
            transform.setCol3(translation);
        }
        bool text = node.m_StateFields.m_NodeType == NODE_TYPE_TEXT;
        // Text keeps unstretched axes unless its boundary is asked for, though the pivot shift
        // above still uses its size.
        if ((flags & CALCULATE_NODE_INCLUDE_SIZE) && (!text || (flags & CALCULATE_NODE_BOUNDARY)))
        {
            transform.setCol0(transform.getCol0() * w);
            transform.setCol1(transform.getCol1() * h);
        }
    }

    // Local transforms from the root down to index, without extents.
    static void ParentSideTransform(Scene* scene, uint16 index, Matrix4& out)
    {
        // The recursion reaches the root before anything is updated, so each parent's adjust scale
        // is fresh when its child reads it.
        InternalNode* n = &scene->m_Nodes[index];
        if (n->m_ParentIndex != INVALID_INDEX)
            ParentSideTransform(scene, n->m_ParentIndex, out);
        else
            out = Matrix4::identity();
        if (NeedsLocalUpdate(scene, n->m_Node))
            UpdateLocalTransform(scene, n);
        out = out * n->m_Node.m_LocalTransform;
    }

    // The node's own local transform is included, which makes the result the space its children
    // live in.
    void CalculateParentNodeTransform(Scene* scene, HNode node, Matrix4& out_transform)
    {
        ParentSideTransform(scene, GetNode(scene, node)->m_Index, out_transform);
    }

    void CalculateNodeTransform(Scene* scene, HNode node, uint32 flags, Matrix4& out_transform)
    {
        InternalNode* n = GetNode(scene, node);
        Matrix4 parent = Matrix4::identity();
        if (n->m_ParentIndex != INVALID_INDEX)
            ParentSideTransform(scene, n->m_ParentIndex, parent);
        if (NeedsLocalUpdate(scene, n->m_Node))
            UpdateLocalTransform(scene, n);
        // Extents go into a copy. In the cached matrix they would add up with each call and be
        // passed on to the children.
        Matrix4 local = n->m_Node.m_LocalTransform;
        CalculateNodeExtents(n->m_Node, flags, local);
        out_transform = parent * local;
    }

    // For a child in parent mode this is the same pair that UpdateLocalTransform uses as rx and
    // ry. The parent is not refreshed here, so its scale is as recent as its last update.
    Vector4 CalculateReferenceScale(Scene* scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_ParentIndex != INVALID_INDEX && scene->m_AdjustReference != ADJUST_REFERENCE_LEGACY)
        {
            const Vector4& scale = scene->m_Nodes[n->m_ParentIndex].m_Node.m_LocalAdjustScale;
            return Vector4(scale.getX(), scale.getY(), 1.0f, 1.0f);
        }
        const Context* context = scene->m_Context;
        return Vector4((float)context->m_PhysicalWidth / (float)scene->m_Width,
                       (float)context->m_PhysicalHeight / (float)scene->m_Height, 1.0f, 1.0f);
    }

    // Takes the point back into node space, where the flags make the rectangle a unit square, so
    // one range test serves every rotation and pivot. x and y are in default project units: with a
    // project 960 wide and a window 1920 wide, x 480 becomes 960.
    bool PickNode(Scene* scene, HNode node, float x, float y)
    {
        Matrix4 transform;
        CalculateNodeTransform(scene, node, CALCULATE_NODE_BOUNDARY | CALCULATE_NODE_INCLUDE_SIZE |
                                                CALCULATE_NODE_APPLY_PIVOT, transform);
        // Node transforms are affine; the affine inverse keeps the exact
        // corner of an unrotated node on the rectangle.
        Matrix4 inv = affineInverse(transform);
        const Context* context = scene->m_Context;
        Vector4 screen(x * (float)context->m_PhysicalWidth / (float)context->m_DefaultProjectWidth,
                       y * (float)context->m_PhysicalHeight / (float)context->m_DefaultProjectHeight, 0.0f, 1.0f);
        Vector4 p = inv * screen;
        Vector4 d = inv * Vector4(0.0f, 0.0f, 1.0f, 0.0f);
        // A node turned out of the screen plane: follow the view ray to it.
        if (fabsf(p.getZ()) > 0.0001f)
        {
            // The ray runs parallel to the node's plane: the node is seen edge-on and cannot be
            // hit.
            if (fabsf(d.getZ()) < 0.0001f)
                return false;
            p = p - d * (p.getZ() / d.getZ());
        }
        // Edges count as inside, so a point on the border shared by two nodes picks either.
        return p.getX() >= 0.0f && p.getX() <= 1.0f && p.getY() >= 0.0f && p.getY() <= 1.0f;
    }

    // ---- Layouts ---------------------------------------------------------

    static void DropNodeDescTables(Scene* scene)
    {
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
            scene->m_Nodes[i].m_Node.m_NodeDescTable = 0;
    }

    // The extra one is for the default layout that ClearLayouts pushes: 10 nodes with 2 layouts
    // need 10 * 3 = 30 slots.
    void AllocateLayouts(Scene* scene, uint32 node_count, uint32 layout_count)
    {
        if (scene->m_Layouts.Capacity() < layout_count + 1)
            scene->m_Layouts.SetCapacity(layout_count + 1);
        // The nodes' tables point into the pool, which moves here.
        DropNodeDescTables(scene);
        scene->m_LayoutsNodeDescs.SetSize(0);
        scene->m_LayoutsNodeDescs.SetCapacity(node_count * (layout_count + 1));
    }

    // The order of calls fixes each layout's index, which is also its slot in the nodes' tables.
    Result AddLayout(Scene* scene, const char* layout_id)
    {
        // Tables handed out hold one slot per layout known then.
        WY_ASSERT(scene->m_LayoutsNodeDescs.Size() == 0 && "layouts are added before node descriptions");
        if (scene->m_Layouts.Full())
        {
            wyLogError("Could not add layout to scene since the buffer is full (%d).", (int)scene->m_Layouts.Size());
            return RESULT_OUT_OF_RESOURCES;
        }
        scene->m_Layouts.Push(wyHashString64(layout_id));
        return RESULT_OK;
    }

    uint64 GetLayout(const Scene* scene)
    {
        return scene->m_LayoutId;
    }

    uint16 GetLayoutCount(const Scene* scene)
    {
        return (uint16)scene->m_Layouts.Size();
    }

    Result GetLayoutId(const Scene* scene, uint16 layout_index, uint64& layout_id)
    {
        if (layout_index >= scene->m_Layouts.Size())
            return RESULT_RESOURCE_NOT_FOUND;
        layout_id = scene->m_Layouts[layout_index];
        return RESULT_OK;
    }

    uint16 GetLayoutIndex(const Scene* scene, uint64 layout_id)
    {
        for (uint32 i = 0; i < scene->m_Layouts.Size(); ++i)
        {
            if (scene->m_Layouts[i] == layout_id)
                return (uint16)i;
        }
        const char* name = wyHashReverse64(layout_id, 0);
        wyLogError("Could not get index for layout %s", name ? name : "<unknown>");
        // Also the index of the first layout, so callers cannot tell an unknown id from the result
        // alone.
        return 0;
    }

    // Both ends of the range are included. Only the pointer is stored, so the description must
    // live as long as the table may be used.
    Result SetNodeLayoutDesc(Scene* scene, HNode node, const void* node_desc, uint16 first_index, uint16 last_index)
    {
        InternalNode* n = GetNode(scene, node);
        uint32 count = scene->m_Layouts.Size();
        WY_ASSERT(last_index < scene->m_Layouts.Size() && "layout_index_end < scene->m_Layouts.Size()");
        WY_ASSERT(first_index <= last_index);
        if (!n->m_Node.m_NodeDescTable)
        {
            wyArray<void*>& pool = scene->m_LayoutsNodeDescs;
            if (pool.Remaining() < count)
                return RESULT_OUT_OF_RESOURCES;
            uint32 start = pool.Size();
            pool.SetSize(start + count);
            // Layouts that never get a description keep null here, and SetLayout hands that null
            // to the callback.
            for (uint32 i = 0; i < count; ++i)
                pool[start + i] = 0;
            n->m_Node.m_NodeDescTable = &pool[start];
        }
        for (uint32 i = first_index; i <= last_index; ++i)
            n->m_Node.m_NodeDescTable[i] = (void*)node_desc;
        return RESULT_OK;
    }

    // The new id is stored before the callbacks run, so GetLayout already returns it inside them.
    Result SetLayout(Scene* scene, uint64 layout_id, SetLayoutCallback callback)
    {
        scene->m_LayoutId = layout_id;
        uint16 index = GetLayoutIndex(scene, layout_id);
        for (uint32 i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* n = &scene->m_Nodes[i];
            if (n->m_Index == INVALID_INDEX || !n->m_Node.m_NodeDescTable)
                continue;
            callback(scene, GetNodeHandle(n), n->m_Node.m_NodeDescTable[index]);
            // The matrix is rebuilt at the next use, since the callback is free to change the
            // node's properties.
            n->m_Node.m_StateFields.m_DirtyLocal = 1;
        }
        return RESULT_OK;
    }

    // Leaves the default layout alone at index 0. With the pool's capacity at zero,
    // SetNodeLayoutDesc reports no resources until AllocateLayouts is called again.
    void ClearLayouts(Scene* scene)
    {
        scene->m_LayoutId = DEFAULT_LAYOUT;
        scene->m_Layouts.SetSize(0);
        scene->m_Layouts.Push(DEFAULT_LAYOUT);
        scene->m_LayoutsNodeDescs.SetSize(0);
        scene->m_LayoutsNodeDescs.SetCapacity(0);
        DropNodeDescTables(scene);
    }
}
