/*
 * Turns a compiled texture set file into an object that drawing code reads for frames, animations
 * and collision hulls. Preload decodes and checks the bytes and hints the texture's path. Create
 * takes over that message, or decodes the bytes itself, and Acquire then adds the texture
 * reference, the hull set and the animation table. A reload runs the same steps on a temporary
 * object and moves the parts into the loaded one at the end, so a failure leaves that one holding
 * its old parts. The lookups rely on the frame ranges checked at decoding.
 */
#include "gamesys/resources/res_textureset.h"

#include <math.h>
#include <string.h>

#include <gamesys/gamesys.h>
#include <resource/resource_preloader.h>
#include <wbx/wbx_codec.h>
#include <wylib/hash.h>
#include <wylib/log.h>

namespace wyGameSystem
{
    using wyGameSystemWBX::TextureSet;
    using wyGameSystemWBX::TextureSetAnimation;

    // Buckets of the animation table.
    static const uint32 ANIMATION_TABLE_SIZE = 37;

    // Text fields may be null; an empty string stands in, so hashing, logging and path lookups get
    // a pointer they can read.
    static const char* Text(const char* text) { return text ? text : ""; }

    // Refuses data a consumer would read outside of: animations whose frames
    // leave tex_coords or tex_dims, and hull points of tiles too small to
    // scale them into a cell (the scale divides by the tile size less one).
    static bool Validate(const TextureSet* set, const char* name)
    {
        // Both arrays are counted in bytes: a frame takes 32 bytes of tex_coords and 8 of
        // tex_dims. The division drops a trailing part of a frame, so 130 bytes of tex_coords give
        // 4 frames.
        const uint32 frames = set->m_TexCoords.m_ArrayCount / TEX_COORDS_FRAME_SIZE;
        const uint32 dims = set->m_TexDims.m_ArrayCount / TEX_DIMS_FRAME_SIZE;
        for (uint32 i = 0; i < set->m_Animations.m_ArrayCount; ++i)
        {
            const TextureSetAnimation& a = set->m_Animations.m_Data[i];
            // m_End is exclusive: with 4 frames, 2 to 4 passes, while a start of 4 is refused. A
            // set with no frames therefore refuses any animation.
            bool inside = a.m_Start < frames && a.m_End <= frames;
            // An empty tex_dims is allowed, as GetFrameSize then uses the animation's size; a
            // filled one must cover the frames too.
            if (set->m_TexDims.m_ArrayCount > 0)
                inside = inside && a.m_Start < dims && a.m_End <= dims;
            if (!inside)
            {
                wyLogError("The animation '%s' of %s uses frames %u to %u, outside the %u frames of the texture set.",
                           Text(a.m_Id), Text(name), a.m_Start, a.m_End, frames);
                return false;
            }
        }
        // Two floats make one point, the count from which Acquire starts to scale. A tile 1 texel
        // wide would make it divide by 0.
        if (set->m_ConvexHullPoints.m_ArrayCount >= 2 && (set->m_TileWidth < 2 || set->m_TileHeight < 2))
        {
            wyLogError("The texture set %s has hull points but a tile of %ux%u texels; hulls need tiles of at least 2x2.",
                       Text(name), set->m_TileWidth, set->m_TileHeight);
            return false;
        }
        return true;
    }

    // Writes out only on success, and the caller then owns the message; a message that fails
    // validation is freed here.
    static wyResource::Result Decode(const void* buffer, uint32 size, const char* name, TextureSet** out)
    {
        void* message = 0;
        if (wyWBX::LoadMessage(buffer, size, TextureSet::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
            return wyResource::RESULT_FORMAT_ERROR;
        if (!Validate((TextureSet*)message, name))
        {
            wyWBX::FreeMessage(message);
            return wyResource::RESULT_FORMAT_ERROR;
        }
        *out = (TextureSet*)message;
        return wyResource::RESULT_OK;
    }

    // Releases what acquire took into resource (the object itself stays).
    static void ReleaseParts(wyResource::HFactory factory, TextureSetResource* resource)
    {
        // Each part is tested and then cleared, so this works on a half-filled object.
        // m_ReplacedHullSets is left alone, because a reload calls this on an object that lives
        // on.
        if (resource->m_Texture)
            wyResource::Release(factory, resource->m_Texture);
        resource->m_Texture = 0;
        if (resource->m_TextureSet)
            wyWBX::FreeMessage(resource->m_TextureSet);
        resource->m_TextureSet = 0;
        if (resource->m_HullSet)
            wyPhysics::DeleteHullSet2D(resource->m_HullSet);
        resource->m_HullSet = 0;
    }

    // Maps each id hash to an index into m_Animations. Old entries are cleared first, so a refill
    // after a reload keeps no index from the previous file.
    static void FillAnimationTable(wyHashTable64<uint32>* table, const TextureSet* set)
    {
        const uint32 n = set->m_Animations.m_ArrayCount;
        table->Clear();
        // Capacity grows when needed and does not shrink. A table with no capacity is set up even
        // when there are no animations, so it has its buckets before the first lookup.
        if (table->Capacity() < n || table->Capacity() == 0)
            table->SetCapacity(ANIMATION_TABLE_SIZE, n > table->Capacity() ? n : table->Capacity());
        for (uint32 i = 0; i < n; ++i)
            table->Put(wyHashString64(Text(set->m_Animations.m_Data[i].m_Id)), i);
    }

    // Fills resource from set (taken over, freed on failure too).
    static wyResource::Result Acquire(wyResource::HFactory factory, PhysicsContext* physics, TextureSet* set,
                                      TextureSetResource* resource, bool reload)
    {
        // Points into the message, so it must not be used once set is freed.
        const char* texture_path = Text(set->m_Texture);
        if (reload)
        {
            // The texture is reloaded before it is fetched, so the size check below sees the new
            // image.
            wyResource::Result r = wyResource::ReloadResource(factory, texture_path, 0);
            if (r != wyResource::RESULT_OK)
            {
                wyWBX::FreeMessage(set);
                return r;
            }
        }
        void* texture = 0;
        wyResource::Result r = GetResourceOfKind(factory, texture_path, "texturec", &texture);
        if (r != wyResource::RESULT_OK)
        {
            // resource does not hold set yet, so it is freed here; the caller's ReleaseParts finds
            // a null m_TextureSet and does not free it twice.
            wyWBX::FreeMessage(set);
            return r;
        }
        resource->m_Texture = (wyGraphics::Texture*)texture;
        resource->m_TextureSet = set;

        // From here on resource owns the texture and the message, so a failure just returns and
        // the caller's ReleaseParts cleans up. The tile is compared with the original size, which
        // the texture records apart from the uploaded one.
        if (wyGraphics::GetOriginalTextureWidth(resource->m_Texture) < set->m_TileWidth ||
            wyGraphics::GetOriginalTextureHeight(resource->m_Texture) < set->m_TileHeight)
            return wyResource::RESULT_INVALID_DATA;

        // Group hashes and hull descriptions are pushed in the same order, so index i means the
        // same hull in both.
        const uint32 hull_count = set->m_ConvexHulls.m_ArrayCount;
        resource->m_HullCollisionGroups.SetCapacity(hull_count);
        resource->m_HullCollisionGroups.SetSize(0);
        wyArray<wyPhysics::HullDesc> hulls;
        hulls.SetCapacity(hull_count);
        for (uint32 i = 0; i < hull_count; ++i)
        {
            const wyGameSystemWBX::ConvexHull& h = set->m_ConvexHulls.m_Data[i];
            resource->m_HullCollisionGroups.Push(wyHashString64(Text(h.m_CollisionGroup)));
            wyPhysics::HullDesc desc;
            desc.m_Index = (uint16)h.m_Index;
            desc.m_Count = (uint16)h.m_Count;
            hulls.Push(desc);
        }

        // Points into the unit cell centred on the tile; validation made sure
        // the divisors are at least 1 when there are points.
        const uint32 point_count = set->m_ConvexHullPoints.m_ArrayCount / 2;
        wyArray<float> points;
        points.SetCapacity(point_count * 2);
        if (point_count > 0)
        {
            // Dividing by the size less one puts the last texel on the cell's edge: in a tile 16
            // wide, x = 0 gives -0.5 and x = 15 gives 15/15 - 0.5 = 0.5.
            const float rw = 1.0f / (float)(set->m_TileWidth - 1);
            const float rh = 1.0f / (float)(set->m_TileHeight - 1);
            const float* p = set->m_ConvexHullPoints.m_Data;
            for (uint32 i = 0; i < point_count; ++i)
            {
                points.Push(p[2 * i] * rw - 0.5f);
                points.Push(p[2 * i + 1] * rh - 0.5f);
            }
        }
        wyPhysics::Context2D* context = physics ? (wyPhysics::Context2D*)physics->m_Context : 0;
        // This also runs for a set without hulls and, with a null context, when there is no
        // physics.
        resource->m_HullSet = wyPhysics::NewHullSet2D(context, points.Begin(), point_count, hulls.Begin(), hull_count);

        FillAnimationTable(&resource->m_AnimationIds, set);
        return wyResource::RESULT_OK;
    }

    // The returned pointer leads into the decoded message, which a reload frees, so look the
    // animation up again instead of keeping it.
    const TextureSetAnimation* FindAnimation(const TextureSetResource* texture_set, uint64 id)
    {
        const uint32* index = texture_set->m_AnimationIds.Get(id);
        if (!index)
            return 0;
        return &texture_set->m_TextureSet->m_Animations.m_Data[*index];
    }

    const float* GetFrameTexCoords(const TextureSetResource* texture_set, uint32 frame)
    {
        const TextureSet* set = texture_set->m_TextureSet;
        WY_ASSERT((frame + 1) * TEX_COORDS_FRAME_SIZE <= set->m_TexCoords.m_ArrayCount);
        // The offset is in bytes: frame 2 starts at byte 64.
        return (const float*)(set->m_TexCoords.m_Data + frame * TEX_COORDS_FRAME_SIZE);
    }

    void GetFrameSize(const TextureSetResource* texture_set, const TextureSetAnimation* animation, uint32 frame,
                      float* width, float* height)
    {
        const TextureSet* set = texture_set->m_TextureSet;
        // A frame past the end of tex_dims takes the animation's size, as it does when the array
        // is empty.
        if (set->m_TexDims.m_ArrayCount > 0 && (frame + 1) * TEX_DIMS_FRAME_SIZE <= set->m_TexDims.m_ArrayCount)
        {
            float dims[2];
            // Copying out of the byte array needs no float alignment; frame 3 is read from bytes
            // 24 to 31.
            memcpy(dims, set->m_TexDims.m_Data + frame * TEX_DIMS_FRAME_SIZE, sizeof(dims));
            *width = dims[0];
            *height = dims[1];
            return;
        }
        *width = (float)animation->m_Width;
        *height = (float)animation->m_Height;
    }

    wyResource::Result ResTextureSetPreload(const wyResource::ResourcePreloadParams& params)
    {
        TextureSet* set = 0;
        wyResource::Result r = Decode(params.m_Buffer, params.m_BufferSize, params.m_Name, &set);
        if (r != wyResource::RESULT_OK)
            return r;
        wyResource::PreloadHint(params.m_HintInfo, Text(set->m_Texture));
        *params.m_PreloadData = set;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResTextureSetCreate(const wyResource::ResourceCreateParams& params)
    {
        // A preloaded message belongs to create from here on. Without one the bytes are decoded
        // now, with the same checks.
        TextureSet* set = (TextureSet*)params.m_PreloadData;
        if (!set)
        {
            wyResource::Result r = Decode(params.m_Buffer, params.m_BufferSize, params.m_Name, &set);
            if (r != wyResource::RESULT_OK)
                return r;
        }
        // The parentheses zero the pointers, which ReleaseParts depends on when Acquire stops
        // early.
        TextureSetResource* resource = new TextureSetResource();
        wyResource::Result r = Acquire(params.m_Factory, (PhysicsContext*)params.m_Context, set, resource, false);
        if (r != wyResource::RESULT_OK)
        {
            ReleaseParts(params.m_Factory, resource);
            delete resource;
            return r;
        }
        params.m_Resource->m_Resource = resource;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResTextureSetDestroy(const wyResource::ResourceDestroyParams& params)
    {
        TextureSetResource* resource = (TextureSetResource*)params.m_Resource->m_Resource;
        ReleaseParts(params.m_Factory, resource);
        for (uint32 i = 0; i < resource->m_ReplacedHullSets.Size(); ++i)
            wyPhysics::DeleteHullSet2D(resource->m_ReplacedHullSets[i]);
        delete resource;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResTextureSetRecreate(const wyResource::ResourceRecreateParams& params)
    {
        TextureSet* set = 0;
        wyResource::Result r = Decode(params.m_Buffer, params.m_BufferSize, params.m_Name, &set);
        if (r != wyResource::RESULT_OK)
            return r;
        // The new parts are gathered here first. The struct has no destructor that releases them,
        // hence the explicit ReleaseParts on failure.
        TextureSetResource fresh = TextureSetResource();
        r = Acquire(params.m_Factory, (PhysicsContext*)params.m_Context, set, &fresh, true);
        if (r != wyResource::RESULT_OK)
        {
            ReleaseParts(params.m_Factory, &fresh);
            return r;
        }
        // Consumers hold the object: its parts change, its address stays.
        TextureSetResource* resource = (TextureSetResource*)params.m_Resource->m_Resource;
        // The old hull set is set aside and its field cleared, so the ReleaseParts below does not
        // delete it.
        if (resource->m_HullSet)
        {
            if (resource->m_ReplacedHullSets.Full())
                resource->m_ReplacedHullSets.OffsetCapacity(4);
            resource->m_ReplacedHullSets.Push(resource->m_HullSet);
            resource->m_HullSet = 0;
        }
        // fresh already has its own texture reference, so dropping the old one cannot unload a
        // texture that both use.
        ReleaseParts(params.m_Factory, resource);
        // Plain copies hand over ownership; fresh must not go through ReleaseParts after this.
        resource->m_Texture = fresh.m_Texture;
        resource->m_TextureSet = fresh.m_TextureSet;
        resource->m_HullSet = fresh.m_HullSet;
        resource->m_HullCollisionGroups.Swap(fresh.m_HullCollisionGroups);
        FillAnimationTable(&resource->m_AnimationIds, resource->m_TextureSet);
        return wyResource::RESULT_OK;
    }
}
