// The texture set resource ("texturesetc"): a texture, the frames cut out of
// it, its flipbook animations by id hash and the hull set of its tiles.
// Sprites, tile grids, GUI nodes and particle effects read it while drawing;
// a reload rebuilds it in place, so their pointers stay valid.
#ifndef WY_GAMESYS_RES_TEXTURESET_H
#define WY_GAMESYS_RES_TEXTURESET_H

#include <graphics/graphics.h>
#include <physics/physics.h>
#include <resource/resource.h>
#include <wylib/array.h>
#include <wylib/hashtable.h>

#include "gamesys/resources/res_private.h"
#include "gamesys/texture_set.wbx.h"

namespace wyGameSystem
{
    // Bytes of one frame in tex_coords (4 corners of (u, v)) and in tex_dims (width, height).
    const uint32 TEX_COORDS_FRAME_SIZE = 8 * sizeof(float);
    const uint32 TEX_DIMS_FRAME_SIZE = 2 * sizeof(float);

    struct TextureSetResource
    {
        wyArray<uint64> m_HullCollisionGroups;     // hash of each hull's collision_group
        wyHashTable64<uint32> m_AnimationIds;      // hash of an animation id -> its index
        wyGraphics::Texture* m_Texture;            // one reference
        wyGameSystemWBX::TextureSet* m_TextureSet; // the decoded file, owned
        wyPhysics::HHullSet2D m_HullSet;           // owned; never null once loaded
        // Hull sets a reload replaced, owned: grid shapes made from them (and
        // the objects holding copies of those) still read them, so they go
        // only with the set.
        wyArray<wyPhysics::HHullSet2D> m_ReplacedHullSets;
    };

    // The animation of that id hash, or null when the set has none. Every
    // animation a loaded set holds has its frames inside tex_coords (and
    // tex_dims when not empty).
    const wyGameSystemWBX::TextureSetAnimation* FindAnimation(const TextureSetResource* texture_set, uint64 id);
    // Frame frame's four (u, v) corners in tex_coords (contract: the frame exists).
    const float* GetFrameTexCoords(const TextureSetResource* texture_set, uint32 frame);
    // The size of frame of animation: tex_dims when the set has them, else
    // the animation's width and height.
    void GetFrameSize(const TextureSetResource* texture_set, const wyGameSystemWBX::TextureSetAnimation* animation,
                      uint32 frame, float* width, float* height);


    wyResource::Result ResTextureSetPreload(const wyResource::ResourcePreloadParams& params);
    wyResource::Result ResTextureSetCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResTextureSetDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResTextureSetRecreate(const wyResource::ResourceRecreateParams& params);
}

#endif
