// Reads and writes of a node's vector properties for callers that check
// the handle once per call and must not stop the program on a stale one:
// the script half's compiled paths, called through LuaJIT's FFI, where the
// public accessors would check the handle again on every step. The values
// are the ones GetNodeProperty gives and SetNodeProperty stores.
#ifndef WY_GUI_NODE_ACCESS_H
#define WY_GUI_NODE_ACCESS_H

#include <gui/gui.h>

namespace wyGui
{
    // What a write refuses to touch (bits of TryWriteNodeVector's refuse).
    enum NodeWriteRefusal
    {
        REFUSE_BONE_NODE = 1,       // a node the spine pose owns
        REFUSE_AUTO_SIZED_NODE = 2, // a node whose size mode is SIZE_MODE_AUTO
    };

    // When node is a live node of scene: its property's x, y, z, w into
    // out[0..3] and true; else false with out untouched.
    bool TryReadNodeVector(Scene* scene, HNode node, Property property, float* out);

    // When node is a live node of scene and none of the refuse bits holds
    // for it: the count (3 or 4) floats of value stored in property as
    // SetNodeProperty stores them (with 3, the property keeps its w) and
    // true; else false with nothing changed.
    bool TryWriteNodeVector(Scene* scene, HNode node, Property property, const float* value, uint32 count,
                            uint32 refuse);
}

#endif
