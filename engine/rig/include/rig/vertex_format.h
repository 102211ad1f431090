// The vertex layouts that rig instances write, shared with every drawer of
// skinned content (spine models, models, GUI spine and box nodes): GUI box
// vertices use RigSpineVertex's layout byte for byte, so both must change
// together or not at all.
#ifndef WY_RIG_VERTEX_FORMAT_H
#define WY_RIG_VERTEX_FORMAT_H

#include <stddef.h>
#include <wylib/shared_types.h>

namespace wyRig
{
    enum RigVertexFormat
    {
        RIG_VERTEX_FORMAT_SPINE = 0,
        RIG_VERTEX_FORMAT_MODEL = 1,
    };

    // 24 bytes: position, float texture coordinates, colour bytes r g b a.
    struct RigSpineVertex
    {
        float x, y, z;
        float u, v;
        uint8 r, g, b, a;
    };

    // 28 bytes: position, texture coordinates 0 ... 65535 for 0 ... 1, normal.
    struct RigModelVertex
    {
        float x, y, z;
        uint16 u, v;
        float nx, ny, nz;
    };

    static_assert(sizeof(RigSpineVertex) == 24, "spine vertex is 24 bytes");
    static_assert(offsetof(RigSpineVertex, u) == 12 && offsetof(RigSpineVertex, r) == 20,
                  "spine vertex: position, uv, colour");
    static_assert(sizeof(RigModelVertex) == 28, "model vertex is 28 bytes");
    static_assert(offsetof(RigModelVertex, u) == 12 && offsetof(RigModelVertex, nx) == 16,
                  "model vertex: position, uv, normal");
}

#endif
