/*
 * Animates sprites and draws them in batches through the render list. CompSpriteUpdate steps the
 * playing animations and posts the completion message; CompSpriteRender rebuilds each shown
 * sprite's matrix and submits an entry keyed by m_MixedHash. The list calls back
 * SpriteRenderListDispatch, where the entries become vertices and render objects. The world's
 * stores for components, constants, render objects and vertices are sized once from the context,
 * because entries and render objects are passed on as pointers into them. A change to a sprite's
 * constants must be followed by ReHash, or its batch key goes stale.
 */
#include "gamesys/components/comp_sprite.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <gamesys/gamesys.h>
#include <vectormath/transform.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include <gameobject/gameobject.wbx.h>

using namespace Vectormath::Aos;

namespace wyGameSystem
{
    using wyGameSystemWBX::Playback;
    using wyGameSystemWBX::SpriteDesc;
    using wyGameSystemWBX::TextureSetAnimation;

    // Indexed by horizontal flip + 2 * vertical flip, then by vertex; the value says which of the
    // frame's four uv pairs that vertex takes. Positions stay put and the uv alone does the
    // flipping: in the horizontal row, vertex 0 at corner 0 (-0.5, -0.5) takes the pair of corner
    // 3 (0.5, -0.5).
    const uint8 SPRITE_TEX_COORD_ORDER[4][6] = {
        {0, 1, 2, 2, 3, 0}, // no flip
        {3, 2, 1, 1, 0, 3}, // horizontal
        {1, 0, 3, 3, 2, 1}, // vertical
        {2, 3, 0, 0, 1, 2}, // both
    };

    // The quad corner of each of the six vertices, two triangles: corners 0
    // to 3 are (-0.5, -0.5), (-0.5, 0.5), (0.5, 0.5) and (0.5, -0.5).
    static const uint8 QUAD_CORNER_OF_VERTEX[6] = {0, 1, 2, 2, 3, 0};

    static_assert(sizeof(SpriteComponent) == 208, "the per-frame passes walk 208 bytes a sprite");

    // Hashed once, on the first call, and kept in a function static, so property look-ups compare
    // 64-bit ids without hashing text again.
    static const PropVector3& ScaleIds()
    {
        static const PropVector3 ids(wyHashString64("scale"), wyHashString64("scale.x"), wyHashString64("scale.y"),
                                     wyHashString64("scale.z"), false);
        return ids;
    }

    static const PropVector3& SizeIds()
    {
        static const PropVector3 ids(wyHashString64("size"), wyHashString64("size.x"), wyHashString64("size.y"),
                                     wyHashString64("size.z"), true);
        return ids;
    }

    static SpriteComponent* GetComponent(SpriteWorld* world, uintptr_t* user_data)
    {
        return &world->m_Components.Get((uint32)*user_data);
    }

    // Enumerations as the file holds them (int32_t underneath, so any
    // number is a value of the type): a number the schema does not name
    // reaches the readers' defaults, which log an unknown blend mode.
    static uint32 PlaybackOf(const TextureSetAnimation* a)
    {
        return (uint32)a->m_Playback;
    }

    static uint32 BlendModeOf(const SpriteResource* r)
    {
        return (uint32)r->m_SpriteDesc->m_BlendMode;
    }

    // Frames of an animation; 0 when its end is not above its start.
    static uint32 FrameCount(const TextureSetAnimation* a) { return a->m_End > a->m_Start ? a->m_End - a->m_Start : 0; }

    static bool IsPingPong(uint32 playback)
    {
        return playback == wyGameSystemWBX::PLAYBACK_LOOP_PINGPONG || playback == wyGameSystemWBX::PLAYBACK_ONCE_PINGPONG;
    }

    // Decides two things: whether Animate holds the timer at 1.0 instead of wrapping it, and
    // whether CompSpriteUpdate treats the animation as one that can finish.
    static bool IsOnce(uint32 playback)
    {
        return playback == wyGameSystemWBX::PLAYBACK_ONCE_FORWARD || playback == wyGameSystemWBX::PLAYBACK_ONCE_BACKWARD ||
               playback == wyGameSystemWBX::PLAYBACK_ONCE_PINGPONG;
    }

    // Frames of one cycle: there and back again for ping-pong.
    static uint32 CycleFrames(const TextureSetAnimation* a)
    {
        const uint32 n = FrameCount(a);
        if (IsPingPong(PlaybackOf(a)))
        {
            // The two end frames are shown once per cycle: 4 frames run 0 1 2 3 2 1, so 2 * 4 - 2
            // = 6. A single frame gives 0, raised to 1 so that the result can be divided by and
            // used as cycle - 1.
            uint32 cycle = n > 0 ? 2 * n - 2 : 0;
            return cycle == 0 ? 1 : cycle;
        }
        return n;
    }

    static const TextureSetAnimation* CurrentAnimation(const SpriteComponent* c)
    {
        return FindAnimation(c->m_Resource->m_TextureSet, c->m_CurrentAnimation);
    }

    // The last animation a pass looked up: sprites mostly show a few
    // animations of one texture set, so a walk over many of them looks each
    // up once per run instead of once per sprite. Only valid within one
    // pass (nothing is reloaded during it).
    struct AnimationMemo
    {
        AnimationMemo() : m_TextureSet(0), m_Id(0), m_Animation(0) {}
        const TextureSetResource* m_TextureSet;
        uint64 m_Id;
        const TextureSetAnimation* m_Animation;
    };

    // Returns the remembered result while both texture set and id match the last call. A failed
    // look-up is remembered too, so a run of sprites with the same missing animation costs one
    // search.
    static const TextureSetAnimation* CurrentAnimation(const SpriteComponent* c, AnimationMemo* memo)
    {
        const TextureSetResource* texture_set = c->m_Resource->m_TextureSet;
        if (texture_set != memo->m_TextureSet || c->m_CurrentAnimation != memo->m_Id)
        {
            memo->m_TextureSet = texture_set;
            memo->m_Id = c->m_CurrentAnimation;
            memo->m_Animation = FindAnimation(texture_set, c->m_CurrentAnimation);
        }
        return memo->m_Animation;
    }

    // The texture set frame c shows of a (which has frames). A reloaded set
    // may have shortened the animation under a sprite that is not stepping.
    static uint32 CurrentFrame(const SpriteComponent* c, const TextureSetAnimation* a)
    {
        const uint32 n = FrameCount(a);
        // A tile past the end shows the last frame: with start 10 and end 14, tile 2 gives 12 and
        // tile 6 gives 13. Without frames n - 1 would wrap around, hence the precondition.
        return a->m_Start + (c->m_CurrentTile < n ? c->m_CurrentTile : n - 1);
    }

    // Builds the key by which the render list groups sprites, from texture set, material, blend
    // mode and constant overrides. Different states can still end up with the same key, which is
    // why RenderBatch checks with SameBatch. Addresses go into the hash, so a key means nothing
    // outside this run of the program.
    static void ReHash(SpriteComponent* c)
    {
        const SpriteResource* resource = c->m_Resource;
        // Whole pointers: keys of different resources must differ in every bit that tells them apart.
        const TextureSetResource* texture_set = resource->m_TextureSet;
        const wyRender::Material* material = resource->m_Material;
        const uint32 blend_mode = BlendModeOf(resource);
        HashState32 state;
        wyHashInit32(&state, false);
        wyHashUpdateBuffer32(&state, &texture_set, sizeof(texture_set));
        wyHashUpdateBuffer32(&state, &material, sizeof(material));
        wyHashUpdateBuffer32(&state, &blend_mode, sizeof(blend_mode));
        ReHashRenderConstants(c->m_RenderConstants.m_Overrides, &state);
        c->m_MixedHash = wyHashFinal32(&state);
        c->m_RenderConstants.m_ConstantCount = c->m_RenderConstants.m_Overrides->m_ConstantCount;
    }

    // Starts animation id from its first frame, or logs and returns false when the texture set
    // lacks it. Failure does not touch m_Playing; CompSpriteUpdate clears it once the look-up
    // there gives null.
    static bool PlayAnimation(SpriteComponent* c, uint64 id)
    {
        const TextureSetAnimation* a = FindAnimation(c->m_Resource->m_TextureSet, id);
        if (!a)
        {
            c->m_CurrentAnimation = 0;
            c->m_CurrentTile = 0;
            const char* text = wyHashReverse64(id, 0);
            if (text)
                wyLogError("Unable to play animation '%s' since it could not be found.", text);
            else
                wyLogError("Unable to play animation '%llu' since it could not be found.", (unsigned long long)id);
            return false;
        }
        c->m_CurrentAnimation = id;
        c->m_CurrentTile = 0;
        // The timer counts in cycles, not seconds, so the rate is in cycles per second: 4 frames
        // at 12 fps give 12 / 4 = 3 forward and 12 / 6 = 2 for ping-pong. The test on n also keeps
        // a 0 from CycleFrames out of the division.
        const uint32 n = FrameCount(a);
        // An animation without frames stands still and shows nothing.
        c->m_AnimInvDuration = n > 0 ? (float)a->m_Fps / (float)CycleFrames(a) : 0.0f;
        c->m_AnimTimer = 0.0f;
        // With PLAYBACK_NONE the first frame stays on show, since drawing does not depend on
        // m_Playing.
        c->m_Playing = PlaybackOf(a) != wyGameSystemWBX::PLAYBACK_NONE && n > 0;
        return true;
    }

    wyGameObject::CreateResult CompSpriteNewWorld(const wyGameObject::ComponentNewWorldParams& params)
    {
        SpriteContext* context = (SpriteContext*)params.m_Context;
        WY_ASSERT(context && context->m_RenderContext);
        const uint32 capacity = context->m_MaxSpriteCount;
        SpriteWorld* world = new SpriteWorld();
        world->m_Context = context;
        // Fixed for the world's life. Components, constant slots and render objects are reached
        // through stored pointers, so their arrays must not be reallocated; CompSpriteCreate
        // refuses a sprite beyond the capacity instead of growing them.
        world->m_Components.SetCapacity(capacity);
        world->m_ConstantSlots = new CompRenderConstants[capacity > 0 ? capacity : 1];
        // Enough for the worst case of drawing every sprite once, where no two neighbours can
        // share a render object.
        world->m_RenderObjects.SetCapacity(capacity);
        wyGraphics::Context* gc = wyRender::GetGraphicsContext(context->m_RenderContext);
        wyGraphics::VertexElement elements[] = {
            {"position", 0, 3, wyGraphics::TYPE_FLOAT, false},
            {"texcoord0", 1, 2, wyGraphics::TYPE_FLOAT, false},
        };
        world->m_VertexDeclaration = wyGraphics::NewVertexDeclaration(gc, elements, 2);
        // Six vertices a sprite, as the two triangles are drawn without an index buffer: 128
        // sprites take 768. A capacity of 0 still gets room for one sprite, so neither store has
        // size 0.
        const uint32 vertices = (capacity > 0 ? capacity : 1) * 6;
        // The store is made once, at the world's full size: each frame
        // writes into it, and the driver neither frees nor allocates.
        world->m_VertexBuffer = wyGraphics::NewVertexBuffer(gc, (uint32)(sizeof(SpriteVertex) * vertices), 0,
                                                            wyGraphics::BUFFER_USAGE_STREAM_DRAW);
        world->m_VertexBufferData = (SpriteVertex*)malloc(sizeof(SpriteVertex) * vertices);
        WY_ASSERT(world->m_VertexBufferData);
        world->m_VertexBufferWritePtr = world->m_VertexBufferData;
        *params.m_World = world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompSpriteDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params)
    {
        SpriteWorld* world = (SpriteWorld*)params.m_World;
        wyGraphics::DeleteVertexDeclaration(world->m_VertexDeclaration);
        wyGraphics::DeleteVertexBuffer(world->m_VertexBuffer);
        free(world->m_VertexBufferData);
        delete[] world->m_ConstantSlots;
        delete world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompSpriteCreate(const wyGameObject::ComponentCreateParams& params)
    {
        SpriteWorld* world = (SpriteWorld*)params.m_World;
        if (world->m_Components.Full())
        {
            wyLogError("Sprite could not be created since the sprite buffer is full (%d).",
                       (int)world->m_Components.Capacity());
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        const uint32 index = world->m_Components.Alloc();
        SpriteComponent* c = &world->m_Components.Get(index);
        // The slot may hold a destroyed sprite's state. Zero means not playing, no listener, no
        // flips and not yet added to update.
        memset((void*)c, 0, sizeof(*c));
        c->m_Instance = params.m_Instance;
        // A pointer, not a copy: UpdateTransform reads the game object's current matrix through
        // it, so the matrix must stay at this address while the sprite lives.
        c->m_InstanceWorld = &wyGameObject::GetWorldMatrix(params.m_Instance);
        c->m_Position = params.m_Position;
        c->m_Rotation = params.m_Rotation;
        c->m_Resource = (SpriteResource*)params.m_Resource;
        c->m_ComponentIndex = params.m_ComponentIndex;
        c->m_Enabled = 1;
        c->m_Scale = Vector3(1.0f);
        c->m_World = Matrix4::identity();
        // Pool indices are stable for the sprite's life, so its slot is too.
        world->m_ConstantSlots[index] = CompRenderConstants();
        // Has to be set before ReHash, which reads the overrides through it.
        c->m_RenderConstants.m_Overrides = &world->m_ConstantSlots[index];
        ReHash(c);
        // The result is ignored: a missing default animation is logged but does not fail the
        // creation, and a later play message can still start another one.
        PlayAnimation(c, c->m_Resource->m_DefaultAnimation);
        *params.m_UserData = index;
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompSpriteDestroy(const wyGameObject::ComponentDestroyParams& params)
    {
        SpriteWorld* world = (SpriteWorld*)params.m_World;
        // The constants slot is left as it is; CompSpriteCreate resets it when the index is handed
        // out again.
        world->m_Components.Free((uint32)*params.m_UserData, true);
        return wyGameObject::CREATE_RESULT_OK;
    }

    wyGameObject::CreateResult CompSpriteAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params)
    {
        // Until this flag is set the sprite neither steps nor draws, even if enabled.
        GetComponent((SpriteWorld*)params.m_World, params.m_UserData)->m_AddedToUpdate = 1;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Steps c's animation a (which it plays) by dt.
    static void Animate(SpriteComponent* c, const TextureSetAnimation* a, float dt)
    {
        const uint32 n = FrameCount(a);
        if (n == 0)
            return;
        const uint32 playback = PlaybackOf(a);
        // A fraction of one cycle: at 3 cycles a second, 0.1 s adds 0.3, and 0.3 * 4 frames gives
        // frame 1.
        c->m_AnimTimer += c->m_AnimInvDuration * dt;
        // A once-animation stops at exactly 1.0, the value CompSpriteUpdate tests for. A loop
        // keeps the part after the point, so 2.25 after a long step becomes 0.25 and the timing
        // does not drift.
        if (c->m_AnimTimer >= 1.0f)
            c->m_AnimTimer = IsOnce(playback) ? 1.0f : c->m_AnimTimer - floorf(c->m_AnimTimer);
        const bool backward = playback == wyGameSystemWBX::PLAYBACK_ONCE_BACKWARD ||
                              playback == wyGameSystemWBX::PLAYBACK_LOOP_BACKWARD;
        const float t = backward ? 1.0f - c->m_AnimTimer : c->m_AnimTimer;
        const uint32 cycle = CycleFrames(a);
        uint32 frame = (uint32)(t * (float)cycle);
        // At t = 1.0, the start of backward playback or the end of a once-animation, the product
        // is one too high: 4 frames give 4, brought back to 3.
        if (frame > cycle - 1)
            frame = cycle - 1;
        // Only ping-pong gets here, as otherwise the cycle is n frames long. The way back is
        // folded onto the same frames: with 4 frames, step 4 becomes 2 * 4 - 2 - 4 = 2 and step 5
        // becomes 1.
        if (frame >= n)
            frame = 2 * n - 2 - frame;
        c->m_CurrentTile = frame;
    }

    // Tells the recorded listener that the current animation is done. The listener is kept as ids
    // and looked up now, so one deleted since the play request is dropped quietly.
    static void PostAnimationDone(SpriteComponent* c)
    {
        wyGameObject::Instance* instance = c->m_Instance;
        wyGameObject::Collection* collection = wyGameObject::GetCollection(instance);
        const wyMessage::HSocket socket = wyGameObject::GetMessageSocket(collection);
        wyGameObject::Instance* listener = wyGameObject::GetInstanceFromIdentifier(collection, c->m_ListenerId);
        if (!listener || !wyMessage::IsSocketValid(socket))
        {
            // Gone, as an invalid socket would be: nothing to tell.
            c->m_HasListener = 0;
            return;
        }
        wyMessage::URL receiver = {};
        receiver.m_Socket = socket;
        receiver.m_Path = c->m_ListenerId;
        receiver.m_Fragment = c->m_ListenerComponent;
        wyMessage::URL sender = {};
        sender.m_Socket = socket;
        // The sender is this sprite, down to the component id, so the listener can tell several
        // sprites of one game object apart.
        sender.m_Path = wyGameObject::GetIdentifier(instance);
        if (wyGameObject::GetComponentId(instance, c->m_ComponentIndex, &sender.m_Fragment) != wyGameObject::RESULT_OK)
        {
            wyLogError("Could not send animation_done to listener because of incomplete component.");
            return;
        }
        wyGameSystemWBX::AnimationDone done;
        memset(&done, 0, sizeof(done));
        // Frames count from 1 in the message and from 0 in here: tile 3 is reported as 4.
        done.m_CurrentTile = c->m_CurrentTile + 1;
        done.m_Id = c->m_CurrentAnimation;
        const wyWBX::Descriptor* d = wyGameSystemWBX::AnimationDone::m_WBXDescriptor;
        if (wyMessage::Post(&sender, &receiver, d->m_NameHash, 0, (uintptr)d, &done, sizeof(done), 0) !=
            wyMessage::RESULT_OK)
            wyLogError("Could not send animation_done to listener.");
        c->m_HasListener = 0;
    }

    // One pass over the world: each playing sprite steps its animation, and
    // one that finished a once-animation posts "animation_done" (a message
    // is only queued here, so stepping and posting in one pass reads as the
    // two passes would). The animation is looked up once per sprite.
    wyGameObject::UpdateResult CompSpriteUpdate(const wyGameObject::ComponentsUpdateParams& params)
    {
        WY_PROFILE("Sprite", "Animate");
        SpriteWorld* world = (SpriteWorld*)params.m_World;
        const float dt = params.m_UpdateContext->m_DT;
        wyArray<SpriteComponent>& components = world->m_Components.GetRawObjects();
        const uint32 count = components.Size();
        AnimationMemo memo;
        for (uint32 i = 0; i < count; ++i)
        {
            SpriteComponent* c = &components[i];
            // A disabled sprite keeps its timer and goes on from there when enabled again.
            if (!c->m_Enabled || !c->m_Playing)
                continue;
            const TextureSetAnimation* a = CurrentAnimation(c, &memo);
            // The animation can vanish when its texture set is reloaded. Stopping here spares
            // later frames the look-up.
            if (!a)
            {
                c->m_Playing = 0;
                continue;
            }
            if (c->m_AddedToUpdate)
                Animate(c, a, dt);
            if (!IsOnce(PlaybackOf(a)) || c->m_AnimTimer < 1.0f)
                continue;
            // Cleared before the post, so the next frame skips this sprite and does not report the
            // same end again.
            c->m_Playing = 0;
            if (c->m_HasListener)
                PostAnimationDone(c);
        }
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // The unit quad to world of c, shown (enabled and added to update) with
    // animation a.
    static void UpdateTransform(SpriteComponent* c, const TextureSetAnimation* a, bool subpixels)
    {
        const Matrix4& go = *c->m_InstanceWorld;
        // Most sprites sit at their game object's origin, unturned: then
        // the product with the local transform is the game object's.
        const Quat& r = c->m_Rotation;
        const Point3& t = c->m_Position;
        const bool at_origin = r.getX() == 0.0f && r.getY() == 0.0f && r.getZ() == 0.0f && r.getW() == 1.0f &&
                               t.getX() == 0.0f && t.getY() == 0.0f && t.getZ() == 0.0f;
        Matrix4 w = go;
        if (!at_origin)
        {
            const Matrix4 local(r, Vector3(t));
            w = wyGameObject::ScaleAlongZ(c->m_Instance) ? go * local : wyTransform::MulNoScaleZ(go, local);
        }
        float width = (float)a->m_Width, height = (float)a->m_Height;
        if (FrameCount(a) > 0)
            GetFrameSize(c->m_Resource->m_TextureSet, a, CurrentFrame(c, a), &width, &height);
        // The first two columns are the sprite's axes in the world. Scaled like this they turn a
        // quad of side 1 into the sprite: width 64 at scale 2 gives a factor of 128, so under an
        // unscaled game object the edges lie 64 either side of the centre. The z of the scale is
        // not used.
        w.setCol0(w.getCol0() * (width * c->m_Scale.getX()));
        w.setCol1(w.getCol1() * (height * c->m_Scale.getY()));
        // Snaps to whole units by dropping the fraction towards zero: 10.7 becomes 10 and -3.7
        // becomes -3. z is left alone because the list entry is ordered by depth.
        if (!subpixels)
        {
            Vector4 tc = w.getCol3();
            w.setCol3(Vector4(truncf(tc.getX()), truncf(tc.getY()), tc.getZ(), tc.getW()));
        }
        c->m_World = w;
    }

    // Rebuilds the transform of every shown sprite and, given a dispatch,
    // writes its render list entry in the same pass: one walk over the
    // world and one animation look-up per sprite.
    wyGameObject::UpdateResult CompSpriteRender(const wyGameObject::ComponentsRenderParams& params)
    {
        WY_PROFILE("Sprite", "Render");
        SpriteWorld* world = (SpriteWorld*)params.m_World;
        SpriteContext* context = world->m_Context;
        const bool subpixels = context->m_Subpixels != 0;
        wyArray<SpriteComponent>& components = world->m_Components.GetRawObjects();
        const uint32 count = components.Size();
        if (count == 0)
            return wyGameObject::UPDATE_RESULT_OK;
        wyRender::RenderContext* rc = context->m_RenderContext;
        // Without a dispatch there are no entries to write, but the loop still runs so that the
        // transforms are current.
        const uint8 dispatch = wyRender::RenderListMakeDispatch(rc, SpriteRenderListDispatch, world);
        // Room for every sprite; hidden ones leave no gap because write moves on only for a shown
        // one. Of 100 sprites with 30 hidden, 100 entries are allocated and 70 submitted.
        wyRender::RenderListEntry* entries =
            dispatch != wyRender::INVALID_DISPATCH ? wyRender::RenderListAlloc(rc, count) : 0;
        wyRender::RenderListEntry* write = entries;
        AnimationMemo memo;
        for (uint32 i = 0; i < count; ++i)
        {
            SpriteComponent* c = &components[i];
            if (!c->m_Enabled || !c->m_AddedToUpdate)
                continue;
            // Without an animation the old matrix stays and an entry is still written;
            // WriteVertices looks again and adds no vertices for it.
            if (const TextureSetAnimation* a = CurrentAnimation(c, &memo))
                UpdateTransform(c, a, subpixels);
            if (!write)
                continue;
            // Property animation writes constants in place: fold them in anew.
            if (c->m_RenderConstants.m_ConstantCount > 0 && AreRenderConstantsUpdated(c->m_RenderConstants.m_Overrides))
                ReHash(c);
            write->m_WorldPosition = Point3(c->m_World.getTranslation());
            write->m_Order = 0;
            // RenderBatch casts this back to the sprite, so the component must still be in place
            // when the list is dispatched.
            write->m_UserData = (uintptr_t)c;
            write->m_BatchKey = c->m_MixedHash;
            write->m_TagMask = wyRender::GetMaterialTagMask(c->m_Resource->m_Material);
            write->m_MajorOrder = wyRender::MAJOR_ORDER_DEPTH;
            write->m_Dispatch = dispatch;
            ++write;
        }
        if (entries)
            wyRender::RenderListSubmit(rc, entries, write);
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // Whether b draws with the render object started for a: equal keys may
    // still come from different resources or constants.
    static bool SameBatch(const SpriteComponent* a, const SpriteComponent* b)
    {
        const SpriteResource* ra = a->m_Resource;
        const SpriteResource* rb = b->m_Resource;
        if (ra->m_TextureSet != rb->m_TextureSet || ra->m_Material != rb->m_Material || BlendModeOf(ra) != BlendModeOf(rb))
            return false;
        if (a->m_RenderConstants.m_ConstantCount != b->m_RenderConstants.m_ConstantCount)
            return false;
        if (a->m_RenderConstants.m_ConstantCount == 0)
            return true;
        const CompRenderConstants& ca = *a->m_RenderConstants.m_Overrides;
        const CompRenderConstants& cb = *b->m_RenderConstants.m_Overrides;
        // Matched by name, as the same overrides may have been set in a different order. The
        // counts are equal by now, so with each name held once, finding all of a's in b is enough.
        for (uint32 i = 0; i < ca.m_ConstantCount; ++i)
        {
            const wyRender::Constant* other = 0;
            for (uint32 k = 0; k < cb.m_ConstantCount && !other; ++k)
                if (cb.m_Constants[k].m_NameHash == ca.m_Constants[i].m_NameHash)
                    other = &cb.m_Constants[k];
            if (!other)
                return false;
            const Vector4& va = ca.m_Constants[i].m_Value;
            const Vector4& vb = other->m_Value;
            // An exact comparison: a near miss or a NaN splits the batch, which costs a draw call,
            // rather than drawing with another sprite's value.
            if (va.getX() != vb.getX() || va.getY() != vb.getY() || va.getZ() != vb.getZ() || va.getW() != vb.getW())
                return false;
        }
        return true;
    }

    static void SetBlendFactors(wyRender::RenderObject* ro, uint32 blend_mode)
    {
        if (!SetBlendModeFactors(blend_mode, &ro->m_SourceBlendFactor, &ro->m_DestinationBlendFactor))
        {
            // Content from a newer tool: draw it as alpha rather than stop.
            wyLogError("Unknown blend mode: %d\n", (int)blend_mode);
            SetBlendModeFactors(SpriteDesc::BLEND_MODE_ALPHA, &ro->m_SourceBlendFactor, &ro->m_DestinationBlendFactor);
        }
        ro->m_SetBlendFactors = 1;
    }

    // Starts a render object for the run part that begins with c; null when
    // the world's objects are used up.
    static wyRender::RenderObject* BeginRenderObject(SpriteWorld* world, const SpriteComponent* c)
    {
        if (world->m_RenderObjects.Full())
            return 0;
        // Stays within the capacity set at creation, so the array does not move and pointers
        // already handed to AddToRender stay good.
        world->m_RenderObjects.SetSize(world->m_RenderObjects.Size() + 1);
        wyRender::RenderObject* ro = &world->m_RenderObjects[world->m_RenderObjects.Size() - 1];
        ro->Init();
        const SpriteResource* resource = c->m_Resource;
        ro->m_VertexDeclaration = world->m_VertexDeclaration;
        ro->m_VertexBuffer = world->m_VertexBuffer;
        ro->m_PrimitiveType = wyGraphics::PRIMITIVE_TRIANGLES;
        // Counted in vertices, not bytes, and taken before this run's first sprite is written;
        // EndRenderObject subtracts it to get the count.
        ro->m_VertexStart = (uint32)(world->m_VertexBufferWritePtr - world->m_VertexBufferData);
        ro->m_Material = resource->m_Material;
        ro->m_Textures[0] = resource->m_TextureSet->m_Texture;
        const CompRenderConstants& constants = *c->m_RenderConstants.m_Overrides;
        for (uint32 i = 0; i < constants.m_ConstantCount; ++i)
            wyRender::EnableRenderObjectConstant(ro, constants.m_Constants[i].m_NameHash, constants.m_Constants[i].m_Value);
        SetBlendFactors(ro, BlendModeOf(resource));
        return ro;
    }

    static void EndRenderObject(SpriteWorld* world, wyRender::RenderContext* rc, wyRender::RenderObject* ro)
    {
        // What was written since BeginRenderObject. It is 0 when no sprite of the run had a frame
        // to show.
        ro->m_VertexCount = (uint32)(world->m_VertexBufferWritePtr - world->m_VertexBufferData) - ro->m_VertexStart;
        wyRender::AddToRender(rc, ro);
    }

    // The six vertices of c; none when its animation is gone or has no frames.
    static void WriteVertices(SpriteWorld* world, const SpriteComponent* c, AnimationMemo* memo)
    {
        const TextureSetAnimation* a = CurrentAnimation(c, memo);
        if (!a || FrameCount(a) == 0)
            return;
        // In vertices: 128 sprites allow 768. A sprite that no longer fits whole is left out
        // instead of being written past the store.
        const uint32 capacity = world->m_Components.Capacity() * 6;
        SpriteVertex* v = world->m_VertexBufferWritePtr;
        if ((uint32)(v - world->m_VertexBufferData) + 6 > capacity)
            return;
        const float* uv = GetFrameTexCoords(c->m_Resource->m_TextureSet, CurrentFrame(c, a));
        // A flip of the sprite and the same flip of the animation cancel out: horizontal on both
        // gives 0, on one of them 1; vertical adds 2 in the same way.
        const uint32 j = (c->m_FlipHorizontal != (a->m_FlipHorizontal != 0)) +
                         2 * (c->m_FlipVertical != (a->m_FlipVertical != 0));
        const uint8* order = SPRITE_TEX_COORD_ORDER[j];
        // The four corners once (the unit quad's half axes about the
        // centre), then the six vertices from them.
        const Matrix4& w = c->m_World;
        // The same result as multiplying each corner by the matrix, since the quad's z is 0 and
        // column 2 drops out.
        const Vector4 half_x = w.getCol0() * 0.5f, half_y = w.getCol1() * 0.5f, centre = w.getCol3();
        const Vector4 corners[4] = {
            (-half_x - half_y) + centre,
            (-half_x + half_y) + centre,
            (half_x + half_y) + centre,
            (half_x - half_y) + centre,
        };
        for (uint32 i = 0; i < 6; ++i)
        {
            const Vector4& p = corners[QUAD_CORNER_OF_VERTEX[i]];
            v[i].x = p.getX();
            v[i].y = p.getY();
            v[i].z = p.getZ();
            v[i].u = uv[order[i] * 2];
            v[i].v = uv[order[i] * 2 + 1];
        }
        world->m_VertexBufferWritePtr = v + 6;
    }

    // Draws one group of entries with equal keys, starting a new render object wherever SameBatch
    // finds a real difference. The group must not be empty, as its first entry is read at once.
    static void RenderBatch(SpriteWorld* world, const wyRender::RenderListDispatchParams& params)
    {
        WY_PROFILE("Sprite", "RenderBatch");
        const SpriteComponent* first = (const SpriteComponent*)params.m_Buf[*params.m_Begin].m_UserData;
        WY_ASSERT(first->m_Enabled);
        (void)first;
        wyRender::RenderObject* ro = 0;
        const SpriteComponent* ro_first = 0;
        AnimationMemo memo;
        WY_PROFILE("Sprite", "CreateVertexData");
        for (const uint32* i = params.m_Begin; i != params.m_End; ++i)
        {
            const SpriteComponent* c = (const SpriteComponent*)params.m_Buf[*i].m_UserData;
            if (!ro || !SameBatch(ro_first, c))
            {
                // The old object is closed first: its vertex count is read from the write pointer,
                // which the next sprite moves.
                if (ro)
                    EndRenderObject(world, params.m_Context, ro);
                ro = BeginRenderObject(world, c);
                ro_first = c;
                // No render object is left: the rest of this group is not drawn, while objects
                // closed earlier stay queued.
                if (!ro)
                    return;
            }
            WriteVertices(world, c, &memo);
        }
        EndRenderObject(world, params.m_Context, ro);
    }

    // Expects begin first, then the batches, then end. The batches share one vertex buffer, so the
    // write pointer and the render objects are reset at begin and not between batches; each render
    // object finds its part by its vertex start and count.
    void SpriteRenderListDispatch(const wyRender::RenderListDispatchParams& params)
    {
        SpriteWorld* world = (SpriteWorld*)params.m_UserData;
        switch (params.m_Operation)
        {
        case wyRender::RENDER_LIST_OPERATION_BEGIN:
            world->m_VertexBufferWritePtr = world->m_VertexBufferData;
            world->m_RenderObjects.SetSize(0);
            break;
        case wyRender::RENDER_LIST_OPERATION_BATCH:
            RenderBatch(world, params);
            break;
        case wyRender::RENDER_LIST_OPERATION_END:
        {
            // Only the part written is uploaded: 10 sprites send 60 vertices, however large the
            // store is. The render objects were queued before this, so the upload has to happen
            // before they are drawn.
            const uint32 bytes = (uint32)((world->m_VertexBufferWritePtr - world->m_VertexBufferData) * sizeof(SpriteVertex));
            if (bytes > 0)
                wyGraphics::SetVertexBufferSubData(world->m_VertexBuffer, 0, bytes, world->m_VertexBufferData);
            wyProfile::AddCounter("SpriteVertexBuffer", bytes);
            break;
        }
        }
    }

    // The payload of a message of schema T, or null when the message is not
    // one (another id, no descriptor, or too few bytes).
    template <typename T>
    static const T* Payload(const wyMessage::Message* message)
    {
        if (message->m_Id != T::m_WBXDescriptor->m_NameHash || message->m_Descriptor == 0 ||
            message->m_DataSize < sizeof(T))
            return 0;
        return (const T*)message->m_Data;
    }

    static bool GetConstantCallback(void* user_data, uint64 name_hash, wyRender::Constant** out_constant)
    {
        return GetRenderConstant(((SpriteComponent*)user_data)->m_RenderConstants.m_Overrides, name_hash, out_constant);
    }

    // An override changes what the sprite can be batched with, so the key is rebuilt at once.
    static void SetConstantCallback(void* user_data, uint64 name_hash, uint32* element_index,
                                    const wyGameObject::PropertyVar& value)
    {
        SpriteComponent* c = (SpriteComponent*)user_data;
        SetRenderConstant(c->m_RenderConstants.m_Overrides, c->m_Resource->m_Material, name_hash, element_index, value);
        ReHash(c);
    }

    static const char* Text(const char* text) { return text ? text : "(null)"; }

    wyGameObject::UpdateResult CompSpriteOnMessage(const wyGameObject::ComponentOnMessageParams& params)
    {
        SpriteWorld* world = (SpriteWorld*)params.m_World;
        SpriteComponent* c = GetComponent(world, params.m_UserData);
        const wyMessage::Message* message = params.m_Message;
        if (message->m_Id == wyGameObjectWBX::Enable::m_WBXDescriptor->m_NameHash)
        {
            c->m_Enabled = 1;
            return wyGameObject::UPDATE_RESULT_OK;
        }
        if (message->m_Id == wyGameObjectWBX::Disable::m_WBXDescriptor->m_NameHash)
        {
            c->m_Enabled = 0;
            return wyGameObject::UPDATE_RESULT_OK;
        }
        if (message->m_Descriptor == 0)
            return wyGameObject::UPDATE_RESULT_OK;

        if (const wyGameSystemWBX::PlayAnimation* play = Payload<wyGameSystemWBX::PlayAnimation>(message))
        {
            // A play request that succeeds replaces the earlier listener, which then gets no
            // message for its own animation.
            if (PlayAnimation(c, play->m_Id))
            {
                // Only a game object of the sprite's own collection can listen:
                // the listener is found again by its id in that collection.
                wyGameObject::Collection* collection = wyGameObject::GetCollection(c->m_Instance);
                const wyMessage::URL& sender = message->m_Sender;
                // Both conditions matter: the same id in another collection would name a different
                // game object, and the id must exist now.
                c->m_HasListener = sender.m_Socket == wyGameObject::GetMessageSocket(collection) &&
                                   wyGameObject::GetInstanceFromIdentifier(collection, sender.m_Path) != 0;
                c->m_ListenerId = c->m_HasListener ? sender.m_Path : 0;
                c->m_ListenerComponent = c->m_HasListener ? sender.m_Fragment : 0;
            }
        }
        else if (const wyGameSystemWBX::SetFlipHorizontal* h = Payload<wyGameSystemWBX::SetFlipHorizontal>(message))
            c->m_FlipHorizontal = h->m_Flip != 0;
        else if (const wyGameSystemWBX::SetFlipVertical* v = Payload<wyGameSystemWBX::SetFlipVertical>(message))
            c->m_FlipVertical = v->m_Flip != 0;
        else if (const wyGameSystemWBX::SetConstant* sc = Payload<wyGameSystemWBX::SetConstant>(message))
        {
            const Vector4 value(sc->m_Value.m_X, sc->m_Value.m_Y, sc->m_Value.m_Z, sc->m_Value.m_W);
            wyGameObject::PropertyResult r = SetMaterialConstant(c->m_Resource->m_Material, sc->m_NameHash,
                                                                 wyGameObject::PropertyVar(value), SetConstantCallback, c);
            if (r == wyGameObject::PROPERTY_RESULT_NOT_FOUND)
            {
                const wyMessage::URL& receiver = message->m_Receiver;
                wyLogError("'%s:%s#%s' has no constant named '%s'", Text(wyMessage::GetSocketName(receiver.m_Socket)),
                           Text(wyHashReverse64(receiver.m_Path, 0)), Text(wyHashReverse64(receiver.m_Fragment, 0)),
                           Text(wyHashReverse64(sc->m_NameHash, 0)));
            }
        }
        else if (const wyGameSystemWBX::ResetConstant* rc = Payload<wyGameSystemWBX::ResetConstant>(message))
        {
            if (ClearRenderConstant(c->m_RenderConstants.m_Overrides, rc->m_NameHash))
                ReHash(c);
        }
        else if (const wyGameSystemWBX::SetScale* s = Payload<wyGameSystemWBX::SetScale>(message))
            c->m_Scale = Vector3(s->m_Scale.m_X, s->m_Scale.m_Y, s->m_Scale.m_Z);
        return wyGameObject::UPDATE_RESULT_OK;
    }

    void CompSpriteOnReload(const wyGameObject::ComponentOnReloadParams& params)
    {
        SpriteComponent* c = GetComponent((SpriteWorld*)params.m_World, params.m_UserData);
        // Fps and frame count may have changed, and m_AnimInvDuration was derived from the old
        // ones, so a playing animation starts over from its first frame. A sprite standing still
        // keeps its tile, which CurrentFrame limits to the new length.
        if (c->m_Playing)
            PlayAnimation(c, c->m_CurrentAnimation);
    }

    // The current frame's size, (0, 0, 0) without an animation.
    static Vector3 CurrentSize(const SpriteComponent* c)
    {
        const TextureSetAnimation* a = CurrentAnimation(c);
        if (!a)
            return Vector3(0.0f);
        float width = (float)a->m_Width, height = (float)a->m_Height;
        if (FrameCount(a) > 0)
            GetFrameSize(c->m_Resource->m_TextureSet, a, CurrentFrame(c, a), &width, &height);
        return Vector3(width, height, 1.0f);
    }

    static bool IsVectorId(uint64 id, const PropVector3& ids)
    {
        return id == ids.m_Vector || id == ids.m_X || id == ids.m_Y || id == ids.m_Z;
    }

    // An id that is neither scale nor size is taken for a material constant, for which this sprite
    // may hold an override.
    wyGameObject::PropertyResult CompSpriteGetProperty(const wyGameObject::ComponentGetPropertyParams& params,
                                                       wyGameObject::PropertyDesc& out)
    {
        SpriteComponent* c = GetComponent((SpriteWorld*)params.m_World, params.m_UserData);
        const uint64 id = params.m_PropertyId;
        if (IsVectorId(id, ScaleIds()))
            return GetProperty(out, id, c->m_Scale, ScaleIds());
        if (IsVectorId(id, SizeIds()))
            return GetProperty(out, id, CurrentSize(c), SizeIds());
        return GetMaterialConstant(c->m_Resource->m_Material, id, out, GetConstantCallback, c);
    }

    wyGameObject::PropertyResult CompSpriteSetProperty(const wyGameObject::ComponentSetPropertyParams& params)
    {
        SpriteComponent* c = GetComponent((SpriteWorld*)params.m_World, params.m_UserData);
        const uint64 id = params.m_PropertyId;
        // Scale goes into the vertices and not into the batch key, so no ReHash is needed.
        if (IsVectorId(id, ScaleIds()))
            return SetProperty(id, params.m_Value, c->m_Scale, ScaleIds());
        if (IsVectorId(id, SizeIds()))
        {
            // Size comes from the texture set and cannot be set. The type is checked first, so a
            // number given for "size" is a type mismatch, while a vector gets the unsupported
            // operation.
            const wyGameObject::PropertyType expected =
                id == SizeIds().m_Vector ? wyGameObject::PROPERTY_TYPE_VECTOR3 : wyGameObject::PROPERTY_TYPE_NUMBER;
            if (params.m_Value.m_Type != expected)
                return wyGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
            return wyGameObject::PROPERTY_RESULT_UNSUPPORTED_OPERATION;
        }
        return SetMaterialConstant(c->m_Resource->m_Material, id, params.m_Value, SetConstantCallback, c);
    }
}
