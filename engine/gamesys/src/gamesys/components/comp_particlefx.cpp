/*
 * Plays particle effects for game objects. A component holds a placement and a prototype; a play
 * message adds a ParticleFXInstance to the world, and that play can outlive its component. Update
 * places and starts the plays, simulates them into one client buffer, collects render objects,
 * uploads the vertices and removes finished plays; Render then submits the collected objects to
 * the render list. Callback records live in a separate table shared by all worlds: a record waits
 * for its play message, passes to the play, and is released when the play ends or the message is
 * destroyed untaken.
 */
#include "gamesys/components/comp_particlefx.h"
#include "gamesys/components/comp_private.h"

#include <stdlib.h>
#include <string.h>

#include <resource/resource.h>
#include <wylib/log.h>
#include <wylib/profile.h>
#include <wylib/wyassert.h>

#include "gamesys/gamesys.wbx.h"
#include "gamesys/resources/res_textureset.h"

using namespace Vectormath::Aos;

namespace wyGameSystem
{
    // Callback records: a fixed table, slot + generation handles. Main thread only.
    namespace
    {
        enum CallbackSlotState : uint8
        {
            // Zero on purpose: the table has static storage and starts zeroed, so every slot
            // begins free.
            CALLBACK_SLOT_FREE = 0,
            CALLBACK_SLOT_WAITING, // made, no play has taken it yet
            CALLBACK_SLOT_TAKEN,   // a play reports to it
        };

        // A slot goes from free to waiting to taken and back to free, or straight from waiting to
        // free when no play takes its record.
        struct CallbackSlot
        {
            ParticleFXCallbackRecord m_Record;
            uint16 m_Generation; // never 0 once used
            CallbackSlotState m_State;
        };

        // The index has to fit the low 16 bits of a handle, which bounds the size of this table.
        CallbackSlot g_CallbackSlots[MAX_PARTICLEFX_CALLBACKS];
        // Counts the slots that aren't free, waiting and taken ones alike.
        uint32 g_CallbackCount = 0;
        uint32 g_CallbackSearch = 0; // where the next free slot is looked for
    }

    // Generation in the high half, index in the low half: index 5 at generation 2 gives
    // 0x00020005. As a used generation isn't 0, no real handle equals 0, which leaves 0 free to
    // mean "no callback".
    static uint32 MakeHandle(uint32 index, uint16 generation) { return ((uint32)generation << 16) | index; }

    // The live slot of handle, or null.
    static CallbackSlot* FindSlot(uint32 handle)
    {
        const uint32 index = handle & 0xffff;
        const uint16 generation = (uint16)(handle >> 16);
        // Handle 0 fails here, so callers may pass it without a test of their own.
        if (generation == 0 || index >= MAX_PARTICLEFX_CALLBACKS)
            return 0;
        CallbackSlot* slot = &g_CallbackSlots[index];
        // Catches stale handles: once slot 5 is reused at generation 3, 0x00020005 no longer
        // matches.
        if (slot->m_State == CALLBACK_SLOT_FREE || slot->m_Generation != generation)
            return 0;
        return slot;
    }

    // Copies the record into a free slot and returns its handle, or 0 when the table is full. On 0
    // nothing has been stored and m_OnRelease isn't called, so the caller still has to clean up
    // what the record refers to.
    uint32 NewParticleFXCallback(const ParticleFXCallbackRecord& record)
    {
        WY_ASSERT(record.m_OnState && record.m_OnRelease);
        if (g_CallbackCount == MAX_PARTICLEFX_CALLBACKS)
            return 0;
        for (uint32 n = 0; n < MAX_PARTICLEFX_CALLBACKS; ++n)
        {
            // Starts after the slot handed out last and wraps round, so a slot just freed isn't
            // reused at once while others are free. With 4 slots and a search start of 3, the
            // order would be 3, 0, 1, 2.
            const uint32 index = (g_CallbackSearch + n) % MAX_PARTICLEFX_CALLBACKS;
            CallbackSlot* slot = &g_CallbackSlots[index];
            if (slot->m_State != CALLBACK_SLOT_FREE)
                continue;
            // A slot's handles differ from every earlier one of the slot
            // until its generation wraps, after 65535 records.
            slot->m_Generation = (uint16)(slot->m_Generation + 1);
            // 65535 + 1 wraps to 0 in 16 bits, and FindSlot rejects generation 0, so the count
            // goes on at 1.
            if (slot->m_Generation == 0)
                slot->m_Generation = 1;
            slot->m_Record = record;
            slot->m_State = CALLBACK_SLOT_WAITING;
            ++g_CallbackCount;
            g_CallbackSearch = (index + 1) % MAX_PARTICLEFX_CALLBACKS;
            return MakeHandle(index, slot->m_Generation);
        }
        // Reached only if g_CallbackCount disagrees with the table, since the test at the top has
        // already handled a full one.
        return 0;
    }

    // Frees the slot and runs m_OnRelease once. An unknown or already released handle does
    // nothing, which lets both the state callback and EndPlay call this for the same play. The
    // release function gets a pointer to a local copy that is gone after the call.
    void ReleaseParticleFXCallback(uint32 handle)
    {
        CallbackSlot* slot = FindSlot(handle);
        if (!slot)
            return;
        // Freed before the release runs: whatever it calls finds the handle dead.
        const ParticleFXCallbackRecord record = slot->m_Record;
        slot->m_State = CALLBACK_SLOT_FREE;
        --g_CallbackCount;
        record.m_OnRelease(&record);
    }

    uint32 GetParticleFXCallbackCount() { return g_CallbackCount; }

    // The record of handle for a new play: only a waiting one, once.
    static bool TakeCallback(uint32 handle)
    {
        CallbackSlot* slot = FindSlot(handle);
        // A second play with the same handle finds the slot taken and gets no callback, so two
        // plays can't report to one record.
        if (!slot || slot->m_State != CALLBACK_SLOT_WAITING)
            return false;
        slot->m_State = CALLBACK_SLOT_TAKEN;
        return true;
    }

    // Runs when a play message is destroyed, whether or not it was handled. Play also compares the
    // message's destroy callback with this function's address to decide whether to believe the
    // handle in the payload.
    void ParticleFXPlayMessageDestroy(wyMessage::Message* message)
    {
        // The handle is read from the payload below, so a message too short to hold it is left
        // alone.
        if (message->m_DataSize < sizeof(wyGameSystemWBX::PlayParticleFX))
            return;
        const wyGameSystemWBX::PlayParticleFX* play = (const wyGameSystemWBX::PlayParticleFX*)message->m_Data;
        CallbackSlot* slot = FindSlot(play->m_CallbackHandle);
        // A taken record belongs to its play by now and must survive the message.
        if (slot && slot->m_State == CALLBACK_SLOT_WAITING)
            ReleaseParticleFXCallback(play->m_CallbackHandle);
    }

    // The particle library's state callback of a play with a record; its
    // user data holds the handle (the instance frees it).
    static void EmitterStateChanged(uint32 awake_emitters, uint64 emitter_id, wyParticle::EmitterState state,
                                    void* user_data)
    {
        const uint32 handle = *(const uint32*)user_data;
        CallbackSlot* slot = FindSlot(handle);
        // Also ends calls for a record that has been released while the particle instance still
        // exists.
        if (!slot || slot->m_State != CALLBACK_SLOT_TAKEN)
            return;
        // The callback gets a copy, because it may run code that releases this slot or fills it
        // with another record.
        const ParticleFXCallbackRecord record = slot->m_Record;
        record.m_OnState(&record, awake_emitters, emitter_id, state);
        // The play has ended: no further calls come.
        if (awake_emitters == 0 && state == wyParticle::EMITTER_STATE_SLEEPING)
            ReleaseParticleFXCallback(handle);
    }

    // Component kind.

    // Every play of a reloaded prototype is refit, the plays whose component
    // is gone included: an instance left on the old layout would read past
    // the new prototype's emitters. The collection's OnReload reaches only
    // live components, so the world hears the factory itself.
    static void ResourceReloaded(const wyResource::ResourceReloadedParams& params)
    {
        // The world registered itself as user data, so it has to stay at this address until it
        // unregisters.
        ParticleFXWorld* world = (ParticleFXWorld*)params.m_UserData;
        void* resource = params.m_Resource->m_Resource;
        for (uint32 i = 0; i < world->m_Instances.Size(); ++i)
        {
            ParticleFXInstance* play = &world->m_Instances[i];
            // Plays are matched by prototype pointer; a reload of some other resource changes
            // nothing here.
            if (play->m_ParticlePrototype != (wyParticle::Prototype*)resource)
                continue;
            wyParticle::ReloadInstance(world->m_ParticleContext, play->m_ParticleInstance, true);
            // A refit play loops again: one that lost its object still ends.
            if (!play->m_Instance)
                wyParticle::RetireInstance(world->m_ParticleContext, play->m_ParticleInstance);
        }
    }

    // Builds the world with everything sized up front. One limit, m_MaxParticleFXCount, serves as
    // the capacity for plays, render objects and components alike.
    wyGameObject::CreateResult CompParticleFXNewWorld(const wyGameObject::ComponentNewWorldParams& params)
    {
        ParticleFXContext* context = (ParticleFXContext*)params.m_Context;
        WY_ASSERT(context && context->m_RenderContext);
        const uint32 capacity = context->m_MaxParticleFXCount;
        ParticleFXWorld* world = new ParticleFXWorld();
        world->m_Context = *context;
        // These arrays aren't grown later; the code tests for room before it adds. That keeps
        // pointers to their elements valid, which the render list entries rely on.
        world->m_Instances.SetCapacity(capacity);
        world->m_RenderObjects.SetCapacity(capacity);
        world->m_Components.SetCapacity(capacity);
        world->m_Components.SetSize(capacity);
        // SetSize leaves the elements to be cleared by hand; with a capacity of 0 there is nothing
        // to clear.
        if (capacity > 0)
            memset((void*)world->m_Components.Begin(), 0, sizeof(ParticleFXComponent) * capacity);
        world->m_ComponentIndices.SetCapacity(capacity);
        // The particle context gets the same instance limit as m_Instances.
        world->m_ParticleContext = wyParticle::CreateContext(capacity, context->m_MaxParticleCount);
        world->m_VertexBufferSize = wyParticle::GetVertexBufferSize(context->m_MaxParticleCount);
        wyGraphics::Context* gc = wyRender::GetGraphicsContext(context->m_RenderContext);
        world->m_VertexBuffer =
            wyGraphics::NewVertexBuffer(gc, world->m_VertexBufferSize, 0, wyGraphics::BUFFER_USAGE_STREAM_DRAW);
        // malloc(0) may return null, which the assert below would take for a failed allocation, so
        // at least one byte is requested.
        world->m_ClientBuffer = malloc(world->m_VertexBufferSize ? world->m_VertexBufferSize : 1);
        WY_ASSERT(world->m_ClientBuffer);
        // The 20-byte wyParticle::Vertex.
        wyGraphics::VertexElement elements[] = {
            {"position", 0, 3, wyGraphics::TYPE_FLOAT, false},
            {"color", 1, 4, wyGraphics::TYPE_UNSIGNED_BYTE, true},
            {"texcoord0", 2, 2, wyGraphics::TYPE_UNSIGNED_SHORT, true},
        };
        // The three elements take 12, 4 and 4 bytes, which makes the 20 of one vertex.
        world->m_VertexDeclaration = wyGraphics::NewVertexDeclaration(gc, elements, 3);
        world->m_WarnOutOfROs = 0;
        // DeleteWorld has to unregister with the same function and user data, or a later reload
        // would reach a deleted world.
        if (context->m_Factory)
            wyResource::RegisterResourceReloadedCallback(context->m_Factory, ResourceReloaded, world);
        *params.m_World = world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Ends a play: its callback record, its instance and its prototype reference.
    static void EndPlay(ParticleFXWorld* world, ParticleFXInstance* play)
    {
        // The instance goes first, as it was made from the prototype whose reference is given back
        // last. The record's release does nothing for handle 0 or when the state callback has
        // already released it.
        wyParticle::DestroyInstance(world->m_ParticleContext, play->m_ParticleInstance);
        ReleaseParticleFXCallback(play->m_CallbackHandle);
        wyResource::Release(world->m_Context.m_Factory, play->m_ParticlePrototype);
    }

    // The order matters: reload notices stop first, then the plays end while the particle context
    // and factory can still be used, then the context and buffers go.
    wyGameObject::CreateResult CompParticleFXDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params)
    {
        ParticleFXWorld* world = (ParticleFXWorld*)params.m_World;
        if (world->m_Context.m_Factory)
            wyResource::UnregisterResourceReloadedCallback(world->m_Context.m_Factory, ResourceReloaded, world);
        for (uint32 i = 0; i < world->m_Instances.Size(); ++i)
            EndPlay(world, &world->m_Instances[i]);
        world->m_Instances.SetSize(0);
        wyParticle::DestroyContext(world->m_ParticleContext);
        free(world->m_ClientBuffer);
        wyGraphics::DeleteVertexBuffer(world->m_VertexBuffer);
        wyGraphics::DeleteVertexDeclaration(world->m_VertexDeclaration);
        delete world;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Takes a free component slot and stores its index, not a pointer, as user data. Fails with an
    // error when no slot is left.
    wyGameObject::CreateResult CompParticleFXCreate(const wyGameObject::ComponentCreateParams& params)
    {
        ParticleFXWorld* world = (ParticleFXWorld*)params.m_World;
        if (world->m_ComponentIndices.Remaining() == 0)
        {
            wyLogError("ParticleFX could not be created since the buffer is full (%d).",
                       (int)world->m_ComponentIndices.Capacity());
            return wyGameObject::CREATE_RESULT_UNKNOWN_ERROR;
        }
        const uint32 index = world->m_ComponentIndices.Pop();
        ParticleFXComponent* c = &world->m_Components[index];
        c->m_Position = params.m_Position;
        c->m_Rotation = params.m_Rotation;
        // No reference is taken for the component; a play takes its own in Play.
        c->m_Prototype = (wyParticle::Prototype*)params.m_Resource;
        // The slot may have been used before, so the flag of its last owner has to be cleared.
        c->m_AddedToUpdate = 0;
        *params.m_UserData = index;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Detaches the component's plays instead of ending them. Both the game object and the index
    // are compared, because one object can carry several particle components.
    wyGameObject::CreateResult CompParticleFXDestroy(const wyGameObject::ComponentDestroyParams& params)
    {
        ParticleFXWorld* world = (ParticleFXWorld*)params.m_World;
        const uint32 index = (uint32)*params.m_UserData;
        for (uint32 i = 0; i < world->m_Instances.Size(); ++i)
        {
            ParticleFXInstance* play = &world->m_Instances[i];
            if (play->m_Instance == params.m_Instance && play->m_ComponentIndex == index)
            {
                // The particles alive finish; Update removes the play once it sleeps.
                play->m_Instance = 0;
                wyParticle::RetireInstance(world->m_ParticleContext, play->m_ParticleInstance);
            }
        }
        // The index can be reused at once even if detached plays still store it: Update skips
        // Place for plays without a game object, so nothing reads the component through them.
        world->m_ComponentIndices.Push(index);
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Plays requested before this point exist but haven't started; Update starts them once it sees
    // the flag.
    wyGameObject::CreateResult CompParticleFXAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params)
    {
        ParticleFXWorld* world = (ParticleFXWorld*)params.m_World;
        world->m_Components[(uint32)*params.m_UserData].m_AddedToUpdate = 1;
        return wyGameObject::CREATE_RESULT_OK;
    }

    // Places the play where its component is: the game object's world
    // transform applied to the component's local one; particles scale by the
    // smallest of the three scale components.
    static void Place(ParticleFXWorld* world, ParticleFXInstance* play)
    {
        // Needs a play that still has its game object, since the instance is used without a null
        // test.
        const ParticleFXComponent* c = &world->m_Components[play->m_ComponentIndex];
        wyGameObject::Instance* instance = play->m_Instance;
        const Point3 go_position = wyGameObject::GetWorldPosition(instance);
        const Quat go_rotation = wyGameObject::GetWorldRotation(instance);
        const Vector3 scale = wyGameObject::GetWorldScale(instance);
        // Scale, then rotation, then translation. With scale (2, 2, 1), local position (10, 0, 0),
        // a quarter turn about z and the object at (100, 50, 0), the offset becomes (20, 0, 0),
        // then (0, 20, 0), and the play lands at (100, 70, 0).
        const Vector3 local = mulPerElem(scale, Vector3(c->m_Position));
        const Point3 position = go_position + rotate(go_rotation, local);
        // Particles take one uniform scale: an object scaled by (2, 0.5, 1) gives 0.5.
        float smallest = scale.getX();
        if (scale.getY() < smallest)
            smallest = scale.getY();
        if (scale.getZ() < smallest)
            smallest = scale.getZ();
        wyParticle::Context* pc = world->m_ParticleContext;
        wyParticle::SetPosition(pc, play->m_ParticleInstance, position);
        // The component's own rotation applies first, then the game object's.
        wyParticle::SetRotation(pc, play->m_ParticleInstance, go_rotation * c->m_Rotation);
        wyParticle::SetScale(pc, play->m_ParticleInstance, smallest);
        wyParticle::SetScaleAlongZ(pc, play->m_ParticleInstance, wyGameObject::ScaleAlongZ(instance));
    }

    // Called by the particle library during Update to look up an emitter's animation. A null tile
    // source counts as an animation that isn't found.
    wyParticle::FetchAnimationResult ParticleFXFetchAnimation(void* tile_source, uint64 animation_id,
                                                              wyParticle::AnimationData* out)
    {
        const TextureSetResource* texture_set = (const TextureSetResource*)tile_source;
        const wyGameSystemWBX::TextureSetAnimation* a = texture_set ? FindAnimation(texture_set, animation_id) : 0;
        if (!a)
            return wyParticle::FETCH_ANIMATION_NOT_FOUND;
        const wyGameSystemWBX::TextureSet* set = texture_set->m_TextureSet;
        // Without texture coordinates there is nothing to map particles to, so this is reported as
        // an error and not as a missing animation.
        if (set->m_TexCoords.m_ArrayCount == 0)
            return wyParticle::FETCH_ANIMATION_UNKNOWN_ERROR;
        out->m_Texture = texture_set->m_Texture;
        // These point into the texture set's data and aren't copied, so they hold only as long as
        // that data does.
        out->m_TexCoords = (const float*)set->m_TexCoords.m_Data;
        // Tile dimensions are optional; null tells the library there are none.
        out->m_TexDims = set->m_TexDims.m_ArrayCount > 0 ? (const float*)set->m_TexDims.m_Data : 0;
        // The texture set's playback values 0 to 6 mean the same in the particle library.
        out->m_Playback = (wyParticle::AnimationPlayback)(int32)a->m_Playback;
        out->m_TileWidth = a->m_Width;
        out->m_TileHeight = a->m_Height;
        out->m_StartTile = a->m_Start;
        out->m_EndTile = a->m_End;
        out->m_FPS = a->m_Fps;
        out->m_HFlip = a->m_FlipHorizontal;
        out->m_VFlip = a->m_FlipVertical;
        // Tells the library how large a struct was filled in here.
        out->m_StructSize = sizeof(wyParticle::AnimationData);
        return wyParticle::FETCH_ANIMATION_OK;
    }

    // Called by wyParticle::Render from Update, with the world as user context. It appends one
    // render object covering a range of the shared vertex buffer; nothing is drawn until
    // CompParticleFXRender submits it.
    void ParticleFXRenderInstance(void* user_context, void* material, void* texture, const Matrix4& transform,
                                  wyParticle::BlendMode blend_mode, uint32 vertex_index, uint32 vertex_count,
                                  wyParticle::RenderConstant* constants, uint32 constant_count)
    {
        ParticleFXWorld* world = (ParticleFXWorld*)user_context;
        // When no room is left the batch is dropped. The warning comes once, not every frame,
        // until a reload resets the flag.
        if (world->m_RenderObjects.Full())
        {
            if (!world->m_WarnOutOfROs)
            {
                world->m_WarnOutOfROs = 1;
                wyLogWarning("Particles could not be rendered since the buffer is full (%d). Tweak \"%s\" in the "
                             "config file.",
                             (int)world->m_RenderObjects.Capacity(), wyParticle::MAX_INSTANCE_COUNT_KEY);
            }
            return;
        }
        world->m_RenderObjects.SetSize(world->m_RenderObjects.Size() + 1);
        wyRender::RenderObject* ro = &world->m_RenderObjects[world->m_RenderObjects.Size() - 1];
        // The element still holds whatever an earlier frame put there, so it has to be reset
        // before its fields are set.
        ro->Init();
        ro->m_Material = (wyRender::Material*)material;
        ro->m_Textures[0] = (wyGraphics::Texture*)texture;
        ro->m_VertexStart = vertex_index;
        ro->m_VertexCount = vertex_count;
        ro->m_VertexBuffer = world->m_VertexBuffer;
        ro->m_VertexDeclaration = world->m_VertexDeclaration;
        ro->m_PrimitiveType = wyGraphics::PRIMITIVE_TRIANGLES;
        ro->m_WorldTransform = transform;
        // Makes the renderer use the factors set below, which come from the emitter's blend mode.
        ro->m_SetBlendFactors = 1;
        if (!SetBlendModeFactors(blend_mode, &ro->m_SourceBlendFactor, &ro->m_DestinationBlendFactor))
            wyLogError("Unknown blend mode: %d\n", (int)blend_mode);
        for (uint32 i = 0; i < constant_count; ++i)
            wyRender::EnableRenderObjectConstant(ro, constants[i].m_NameHash, constants[i].m_Value);
    }

    // Here the user context is the render context, not the world as in ParticleFXRenderInstance.
    // Both ends of the line get the same colour.
    static void RenderLine(void* user_context, const Point3& start, const Point3& end, const Vector4& color)
    {
        wyRender::Line3D((wyRender::RenderContext*)user_context, start, end, color, color);
    }

    wyGameObject::UpdateResult CompParticleFXUpdate(const wyGameObject::ComponentsUpdateParams& params)
    {
        ParticleFXWorld* world = (ParticleFXWorld*)params.m_World;
        if (world->m_Instances.Empty())
            return wyGameObject::UPDATE_RESULT_OK;
        WY_PROFILE("ParticleFX", "Update");
        wyParticle::Context* pc = world->m_ParticleContext;
        for (uint32 i = 0; i < world->m_Instances.Size(); ++i)
        {
            ParticleFXInstance* play = &world->m_Instances[i];
            // A play without a game object keeps its last placement while its particles run out.
            if (!play->m_Instance)
                continue;
            Place(world, play);
            // Catches plays requested before their component was added to update. m_Started makes
            // sure the instance is started once.
            if (!play->m_Started && world->m_Components[play->m_ComponentIndex].m_AddedToUpdate)
            {
                play->m_Started = 1;
                wyParticle::StartInstance(pc, play->m_ParticleInstance);
            }
        }
        // Empties the list before Render below appends this frame's objects. The capacity stays.
        world->m_RenderObjects.SetSize(0);
        uint32 bytes = 0;
        // Simulates and writes the vertices into the client buffer in one go; bytes receives how
        // much was written.
        wyParticle::Update(pc, params.m_UpdateContext->m_DT, world->m_ClientBuffer, world->m_VertexBufferSize, &bytes,
                           ParticleFXFetchAnimation);
        // May run before the upload, because the render objects hold just the buffer handle and
        // vertex ranges, not the vertex data.
        wyParticle::Render(pc, world, ParticleFXRenderInstance);
        // Setting the buffer to size 0 first lets the driver drop the old storage, so the upload
        // need not wait for a draw still using it.
        wyGraphics::SetVertexBufferData(world->m_VertexBuffer, 0, 0, wyGraphics::BUFFER_USAGE_STREAM_DRAW);
        wyGraphics::SetVertexBufferData(world->m_VertexBuffer, bytes, world->m_ClientBuffer,
                                        wyGraphics::BUFFER_USAGE_STREAM_DRAW);
        if (world->m_Context.m_Debug)
            wyParticle::DebugRender(pc, world->m_Context.m_RenderContext, RenderLine);
        // Plays that have run (or lost their game object) and sleep are done;
        // the last one moves into the gap and is looked at next.
        uint32 i = 0;
        while (i < world->m_Instances.Size())
        {
            ParticleFXInstance* play = &world->m_Instances[i];
            // A play that waits for its component to be added hasn't started and mustn't be taken
            // for a finished one, hence the test on m_Started.
            if ((play->m_Started || !play->m_Instance) && wyParticle::IsSleeping(pc, play->m_ParticleInstance))
            {
                // Has to come before EraseSwap, which overwrites the element play points to.
                EndPlay(world, play);
                world->m_Instances.EraseSwap(i);
                continue;
            }
            ++i;
        }
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // The render list also calls this for other operations, but only a batch carries objects to
    // draw. The range holds indices into m_Buf, not entries, so the sorted order is kept by
    // following them.
    static void RenderListDispatch(const wyRender::RenderListDispatchParams& params)
    {
        if (params.m_Operation != wyRender::RENDER_LIST_OPERATION_BATCH)
            return;
        for (const uint32* i = params.m_Begin; i != params.m_End; ++i)
            wyRender::AddToRender(params.m_Context, (wyRender::RenderObject*)params.m_Buf[*i].m_UserData);
    }

    // Queues one entry per render object collected by Update. The entries point into
    // m_RenderObjects, so that array mustn't change until the list has been dispatched.
    wyGameObject::UpdateResult CompParticleFXRender(const wyGameObject::ComponentsRenderParams& params)
    {
        ParticleFXWorld* world = (ParticleFXWorld*)params.m_World;
        const uint32 count = world->m_RenderObjects.Size();
        if (count == 0)
            return wyGameObject::UPDATE_RESULT_OK;
        wyRender::RenderContext* rc = world->m_Context.m_RenderContext;
        const uint8 dispatch = wyRender::RenderListMakeDispatch(rc, RenderListDispatch, 0);
        // Without a dispatch slot the particles are left out and the call still reports OK.
        if (dispatch == wyRender::INVALID_DISPATCH)
            return wyGameObject::UPDATE_RESULT_OK;
        wyRender::RenderListEntry* entries = wyRender::RenderListAlloc(rc, count);
        for (uint32 i = 0; i < count; ++i)
        {
            wyRender::RenderObject* ro = &world->m_RenderObjects[i];
            wyRender::RenderListEntry* e = &entries[i];
            // The object's translation stands for the whole batch when the list is sorted by
            // depth, so its particles aren't sorted one by one against other objects.
            e->m_WorldPosition = Point3(ro->m_WorldTransform.getTranslation());
            e->m_Order = 0;
            e->m_UserData = (uintptr_t)ro;
            e->m_BatchKey = 0;
            e->m_TagMask = wyRender::GetMaterialTagMask(ro->m_Material);
            e->m_MajorOrder = wyRender::MAJOR_ORDER_DEPTH;
            e->m_Dispatch = dispatch;
        }
        wyRender::RenderListSubmit(rc, entries, entries + count);
        return wyGameObject::UPDATE_RESULT_OK;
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

    // Starts a new play of the component at index. A component can have several plays at once,
    // since an earlier one isn't looked for or stopped.
    static void Play(ParticleFXWorld* world, uint32 index, wyGameObject::Instance* instance,
                     const wyMessage::Message* message)
    {
        // Only the module's own post carries a record, and only one that
        // waits for its play; the message's destroy callback releases it
        // when no play takes it.
        uint32 handle = 0;
        const wyGameSystemWBX::PlayParticleFX* payload = Payload<wyGameSystemWBX::PlayParticleFX>(message);
        if (payload && message->m_DestroyCallback == ParticleFXPlayMessageDestroy)
            handle = payload->m_CallbackHandle;
        // Tested before the record is taken: it then stays waiting, and the message's destroy
        // callback releases it.
        if (world->m_Instances.Full())
        {
            wyLogError("Particle FX component buffer is full (%d), component disregarded.",
                       (int)world->m_Instances.Capacity());
            return;
        }
        // If the record is already taken or gone, the play still runs, just without a callback.
        if (handle && !TakeCallback(handle))
            handle = 0;
        ParticleFXComponent* c = &world->m_Components[index];
        wyParticle::EmitterStateChangedData data;
        if (handle)
        {
            // The handle gets its own heap word because the instance keeps the user data and frees
            // it; a pointer to a local would dangle after this function.
            uint32* word = (uint32*)malloc(sizeof(uint32));
            WY_ASSERT(word);
            *word = handle;
            data.m_Callback = EmitterStateChanged;
            data.m_UserData = word;
        }
        const wyParticle::HInstance particle_instance =
            wyParticle::CreateInstance(world->m_ParticleContext, c->m_Prototype, handle ? &data : 0);
        if (particle_instance == wyParticle::INVALID_INSTANCE)
        {
            // The context logged it; it did not adopt the record's word.
            free(data.m_UserData);
            // The record has been taken by now, so the message's destroy callback would leave it
            // alone; it has to be released here.
            ReleaseParticleFXCallback(handle);
            return;
        }
        // The play's own reference keeps the prototype alive even after the component is
        // destroyed. EndPlay gives it back.
        wyResource::IncRef(world->m_Context.m_Factory, c->m_Prototype);
        world->m_Instances.SetSize(world->m_Instances.Size() + 1);
        ParticleFXInstance* play = &world->m_Instances[world->m_Instances.Size() - 1];
        play->m_Instance = instance;
        play->m_ParticleInstance = particle_instance;
        play->m_ParticlePrototype = c->m_Prototype;
        play->m_World = world;
        play->m_ComponentIndex = index;
        play->m_CallbackHandle = handle;
        // Copies the component's flag: if already added, the play starts right here, otherwise
        // Update starts it later.
        play->m_Started = c->m_AddedToUpdate;
        if (c->m_AddedToUpdate)
            wyParticle::StartInstance(world->m_ParticleContext, particle_instance);
        Place(world, play);
    }

    // Dispatches by message id. A play acts on the one component addressed, while stop and the
    // constant messages reach every play of the game object. Unknown messages return OK.
    wyGameObject::UpdateResult CompParticleFXOnMessage(const wyGameObject::ComponentOnMessageParams& params)
    {
        ParticleFXWorld* world = (ParticleFXWorld*)params.m_World;
        const wyMessage::Message* message = params.m_Message;
        wyParticle::Context* pc = world->m_ParticleContext;
        // Matched by id alone, so a play message without a usable payload still starts a play;
        // Play then finds no callback handle.
        if (message->m_Id == wyGameSystemWBX::PlayParticleFX::m_WBXDescriptor->m_NameHash)
        {
            Play(world, (uint32)*params.m_UserData, params.m_Instance, message);
            return wyGameObject::UPDATE_RESULT_OK;
        }
        // The payload isn't read, so none is required.
        if (message->m_Id == wyGameSystemWBX::StopParticleFX::m_WBXDescriptor->m_NameHash)
        {
            // Every play of the game object, whichever component started it.
            for (uint32 i = 0; i < world->m_Instances.Size(); ++i)
                if (world->m_Instances[i].m_Instance == params.m_Instance)
                    wyParticle::StopInstance(pc, world->m_Instances[i].m_ParticleInstance);
            return wyGameObject::UPDATE_RESULT_OK;
        }
        if (const wyGameSystemWBX::SetConstantParticleFX* set = Payload<wyGameSystemWBX::SetConstantParticleFX>(message))
        {
            const Vector4 value(set->m_Value.m_X, set->m_Value.m_Y, set->m_Value.m_Z, set->m_Value.m_W);
            bool found = false;
            for (uint32 i = 0; i < world->m_Instances.Size(); ++i)
                if (world->m_Instances[i].m_Instance == params.m_Instance)
                {
                    // Applied to the running plays and not stored in the component, so a play
                    // started later doesn't get this constant.
                    wyParticle::SetRenderConstant(pc, world->m_Instances[i].m_ParticleInstance, set->m_EmitterId,
                                                  set->m_NameHash, value);
                    found = true;
                }
            // The warning means the game object has no play at all; whether an emitter matched the
            // id isn't known here.
            if (!found)
                wyLogWarning("Particle FX to set constant for could not be found.");
            return wyGameObject::UPDATE_RESULT_OK;
        }
        if (const wyGameSystemWBX::ResetConstantParticleFX* reset =
                Payload<wyGameSystemWBX::ResetConstantParticleFX>(message))
        {
            // Same walk as for setting a constant, again over the plays of this game object only.
            bool found = false;
            for (uint32 i = 0; i < world->m_Instances.Size(); ++i)
                if (world->m_Instances[i].m_Instance == params.m_Instance)
                {
                    wyParticle::ResetRenderConstant(pc, world->m_Instances[i].m_ParticleInstance, reset->m_EmitterId,
                                                    reset->m_NameHash);
                    found = true;
                }
            if (!found)
                wyLogWarning("Particle FX to reset constant for could not be found.");
        }
        return wyGameObject::UPDATE_RESULT_OK;
    }

    // Allows the buffer-full warning to be logged again after a reload.
    void CompParticleFXOnReload(const wyGameObject::ComponentOnReloadParams& params)
    {
        // The plays were refit (with replay) by the world's reload callback.
        ((ParticleFXWorld*)params.m_World)->m_WarnOutOfROs = 0;
    }
}
