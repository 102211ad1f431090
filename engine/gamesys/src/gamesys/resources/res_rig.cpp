// The rig resource kinds and the users that keep hot reload from pulling
// data out from under live rig instances (see res_rig.h).
#include "gamesys/resources/res_rig.h"

#include <string.h>

#include <resource/resource_preloader.h>
#include <wbx/wbx_codec.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "gamesys/resources/res_textureset.h"

namespace wyGameSystem
{
    // Decodes skeleton, mesh set, animation set and rig scene files into resources and lets them
    // be replaced while rig instances still read the old messages. A user stands for one instance:
    // it references its scene and holds up to three messages. Recreating a message resource first
    // rebuilds the derived arrays of each listed scene, then retires the old message with its hold
    // count and queues those scenes. Recreating a scene reloads its files inside the same bracket.
    // When the outermost bracket closes, queued scenes call their users, whose holds then move to
    // the new data; a retired message is freed with its last hold.
    struct RigSceneUser
    {
        wyResource::HFactory m_Factory;
        // Referenced from NewRigSceneUser until DeleteRigSceneUser, so the scene outlives its
        // users.
        RigSceneResource* m_Scene;
        RigSceneReloadedCallback m_Callback;
        void* m_UserData;
        // What the user's instance was built with, each resource referenced
        // and each message held.
        SkeletonResource* m_SkeletonRes;
        // Differs from m_SkeletonRes->m_Skeleton between a reload and the end of this user's
        // callback; that is why the message is kept beside its resource.
        wyRigWBX::Skeleton* m_Skeleton;
        MeshSetResource* m_MeshSetRes;
        wyRigWBX::MeshSet* m_MeshSet;
        AnimationSetResource* m_AnimationSetRes;
        wyRigWBX::AnimationSet* m_AnimationSet;
        uint32 m_NoticeRound; // the scene's round in which it was last told
    };

    // Recreates nest (a rig scene's recreate reloads its files); the notice
    // waits for the outermost one so users rebuild once, on whole data.
    // Main thread only, like every resource function.
    static uint32 g_RecreateDepth = 0;
    // Head of a list linked through m_NextPending. Being queued takes no reference, so a scene
    // that is destroyed must take itself out with Unqueue.
    static RigSceneResource* g_PendingScenes = 0;

    // ---- Message holds --------------------------------------------------

    static void Hold(RigDataHolds& data)
    {
        ++data.m_Holds;
    }

    // Lets go of message, the resource's current one or a retired one.
    static void Unhold(RigDataHolds& data, void* current, void* message)
    {
        // Comparing addresses is enough: a held message is not freed, so a newly decoded one
        // cannot have the same address.
        if (message == current)
        {
            WY_ASSERT(data.m_Holds > 0);
            --data.m_Holds;
            return;
        }
        for (uint32 i = 0; i < data.m_Retired.Size(); ++i)
        {
            RetiredRigMessage& retired = data.m_Retired[i];
            if (retired.m_Message != message)
                continue;
            WY_ASSERT(retired.m_Holds > 0);
            // With three users on a replaced message the entry starts at 3 and goes to 2, then 1,
            // as they move on; the third call reaches 0 and frees it.
            if (--retired.m_Holds == 0)
            {
                wyWBX::FreeMessage(retired.m_Message);
                data.m_Retired.EraseSwap(i);
            }
            return;
        }
        WY_ASSERT(!"rig message not held");
    }

    // The current message is replaced: it is freed now unless users hold it.
    static void Retire(RigDataHolds& data, void* message)
    {
        // Nobody reads the message, so no entry is needed. This is also the case for a resource
        // that only scenes without users refer to.
        if (data.m_Holds == 0)
        {
            wyWBX::FreeMessage(message);
            return;
        }
        if (data.m_Retired.Full())
            data.m_Retired.OffsetCapacity(4);
        // The whole count moves to the entry, because every present hold is on the old message.
        RetiredRigMessage retired = {message, data.m_Holds};
        data.m_Retired.Push(retired);
        // The new message starts without holds; each user adds its own in TakeHolds once it has
        // been told.
        data.m_Holds = 0;
    }

    // Frees the current message only. Retired ones were freed by Unhold when their last hold went.
    static void FreeHolds(RigDataHolds& data, void* current)
    {
        // Users reference the resource, so none is left when it is destroyed.
        WY_ASSERT(data.m_Holds == 0 && data.m_Retired.Empty() && data.m_Scenes.Empty());
        if (current)
            wyWBX::FreeMessage(current);
    }

    // Lists a scene to be rebuilt when this resource is reloaded. The entry is a plain pointer
    // without a reference, so SwapParts must remove it before the scene lets go of the resource.
    static void AddScene(RigDataHolds& data, RigSceneResource* scene)
    {
        if (data.m_Scenes.Full())
            data.m_Scenes.OffsetCapacity(4);
        data.m_Scenes.Push(scene);
    }

    // Removes one entry and does not keep the order of the rest. A scene that is not listed is
    // ignored.
    static void RemoveScene(RigDataHolds& data, RigSceneResource* scene)
    {
        for (uint32 i = 0; i < data.m_Scenes.Size(); ++i)
            if (data.m_Scenes[i] == scene)
            {
                data.m_Scenes.EraseSwap(i);
                return;
            }
    }

    // ---- Users and the notice ---------------------------------------------

    static void TakeHolds(RigSceneUser* user)
    {
        RigSceneResource* scene = user->m_Scene;
        // Copies what the scene has now, overwriting the fields without giving anything back. A
        // user that already has holds must be copied first and the copy passed to DropHolds, as
        // NotifyUsers does.
        user->m_SkeletonRes = scene->m_SkeletonRes;
        user->m_Skeleton = 0;
        if (user->m_SkeletonRes)
        {
            // The reference keeps the resource record alive, and with it the list of retired
            // messages; the hold keeps the message itself alive. A user needs both, since the
            // scene may switch to another resource while this one's message is still read.
            wyResource::IncRef(user->m_Factory, user->m_SkeletonRes);
            user->m_Skeleton = user->m_SkeletonRes->m_Skeleton;
            Hold(user->m_SkeletonRes->m_Data);
        }
        user->m_MeshSetRes = scene->m_MeshSetRes;
        user->m_MeshSet = 0;
        if (user->m_MeshSetRes)
        {
            wyResource::IncRef(user->m_Factory, user->m_MeshSetRes);
            user->m_MeshSet = user->m_MeshSetRes->m_MeshSet;
            Hold(user->m_MeshSetRes->m_Data);
        }
        user->m_AnimationSetRes = scene->m_AnimationSetRes;
        user->m_AnimationSet = 0;
        if (user->m_AnimationSetRes)
        {
            wyResource::IncRef(user->m_Factory, user->m_AnimationSetRes);
            user->m_AnimationSet = user->m_AnimationSetRes->m_AnimationSet;
            Hold(user->m_AnimationSetRes->m_Data);
        }
    }

    // Gives back what a copy of a user's holds names (the user itself may
    // already hold the scene's new data).
    static void DropHolds(const RigSceneUser& held)
    {
        if (held.m_SkeletonRes)
        {
            // Unhold comes before Release, because Release may destroy the resource, and FreeHolds
            // expects no holds by then. The message may be the current one or a retired one.
            Unhold(held.m_SkeletonRes->m_Data, held.m_SkeletonRes->m_Skeleton, held.m_Skeleton);
            wyResource::Release(held.m_Factory, held.m_SkeletonRes);
        }
        if (held.m_MeshSetRes)
        {
            Unhold(held.m_MeshSetRes->m_Data, held.m_MeshSetRes->m_MeshSet, held.m_MeshSet);
            wyResource::Release(held.m_Factory, held.m_MeshSetRes);
        }
        if (held.m_AnimationSetRes)
        {
            Unhold(held.m_AnimationSetRes->m_Data, held.m_AnimationSetRes->m_AnimationSet, held.m_AnimationSet);
            wyResource::Release(held.m_Factory, held.m_AnimationSetRes);
        }
    }

    // The caller owns the result and gives it back with DeleteRigSceneUser. Factory, scene and
    // callback must not be null; user_data is only passed on to the callback.
    RigSceneUser* NewRigSceneUser(wyResource::HFactory factory, RigSceneResource* scene,
                                  RigSceneReloadedCallback callback, void* user_data)
    {
        WY_ASSERT(factory && scene && callback);
        RigSceneUser* user = new RigSceneUser;
        user->m_Factory = factory;
        user->m_Scene = scene;
        user->m_Callback = callback;
        user->m_UserData = user_data;
        // Built on the current data: a notice already under way is not for it.
        user->m_NoticeRound = scene->m_NoticeRound;
        wyResource::IncRef(factory, scene);
        // Must follow the setting of m_Factory and m_Scene, which it reads.
        TakeHolds(user);
        if (scene->m_Users.Full())
            scene->m_Users.OffsetCapacity(4);
        scene->m_Users.Push(user);
        return user;
    }

    // Compares addresses without reading through user, so NotifyUsers may ask about one that its
    // own callback has deleted.
    static bool HasUser(RigSceneResource* scene, RigSceneUser* user)
    {
        for (uint32 i = 0; i < scene->m_Users.Size(); ++i)
            if (scene->m_Users[i] == user)
                return true;
        return false;
    }

    // Null is ignored. May be called from within a reload callback, even for the user being told,
    // as NotifyUsers looks the list up again after each call.
    void DeleteRigSceneUser(RigSceneUser* user)
    {
        if (!user)
            return;
        RigSceneResource* scene = user->m_Scene;
        for (uint32 i = 0; i < scene->m_Users.Size(); ++i)
            if (scene->m_Users[i] == user)
            {
                // Swapping the last user into the gap changes the order, which is harmless to a
                // notice under way: it finds users by their round and not by their position.
                scene->m_Users.EraseSwap(i);
                break;
            }
        DropHolds(*user);
        // Copied out because the factory is still needed after the user is gone.
        wyResource::HFactory factory = user->m_Factory;
        delete user;
        // Last, since it may destroy the scene, whose destroy function expects the user to be off
        // the list.
        wyResource::Release(factory, scene);
    }

    // The skeleton this user's instance was built with, or 0 if the scene had none. During the
    // reload callback it is still the old one; the hold moves to the new one after the callback
    // returns.
    const wyRigWBX::Skeleton* GetUserSkeleton(RigSceneUser* user)
    {
        return user->m_Skeleton;
    }

    // Follows the same rule as GetUserSkeleton: the held message, not necessarily the scene's
    // current one.
    const wyRigWBX::MeshSet* GetUserMeshSet(RigSceneUser* user)
    {
        return user->m_MeshSet;
    }

    const wyRigWBX::AnimationSet* GetUserAnimationSet(RigSceneUser* user)
    {
        return user->m_AnimationSet;
    }

    // Gives the scene's current data, unlike the GetUser functions. Inside a reload callback the
    // two can differ, which lets the callback reach old and new data side by side.
    void FillInstanceCreateParams(RigSceneResource* scene, wyRig::InstanceCreateParams* params)
    {
        // The addresses of the scene's arrays are handed out, not their contents. They stay the
        // same across reloads, but the contents are swapped, so an instance built before a reload
        // has to be rebuilt in the callback.
        params->m_BindPose = &scene->m_BindPose;
        params->m_Skeleton = scene->m_SkeletonRes ? scene->m_SkeletonRes->m_Skeleton : 0;
        params->m_MeshSet = scene->m_MeshSetRes ? scene->m_MeshSetRes->m_MeshSet : 0;
        params->m_AnimationSet = scene->m_AnimationSetRes ? scene->m_AnimationSetRes->m_AnimationSet : 0;
        params->m_PoseIdxToInfluence = &scene->m_PoseIdxToInfluence;
        params->m_TrackIdxToPose = &scene->m_TrackIdxToPose;
    }

    // The scene's data changed: its users are told when the recreate ends.
    static void QueueNotice(RigSceneResource* scene)
    {
        // Without users there is nobody to tell. The pending flag keeps a scene from being linked
        // twice, which would break the list, and merges several changes in one recreate into a
        // single notice.
        if (scene->m_Users.Empty() || scene->m_NoticePending)
            return;
        scene->m_NoticePending = true;
        // Pushed at the front, so the scene queued last is told first.
        scene->m_NextPending = g_PendingScenes;
        g_PendingScenes = scene;
    }

    // Needed when a queued scene is destroyed before its turn, for instance because a callback of
    // another scene deleted its last user.
    static void Unqueue(RigSceneResource* scene)
    {
        if (!scene->m_NoticePending)
            return;
        // Walks the links themselves rather than the scenes, so removing the head and removing a
        // later scene are the same assignment.
        for (RigSceneResource** link = &g_PendingScenes; *link; link = &(*link)->m_NextPending)
            if (*link == scene)
            {
                *link = scene->m_NextPending;
                break;
            }
        scene->m_NoticePending = false;
        scene->m_NextPending = 0;
    }

    // Calls each user of the scene once for this round and then moves its holds to the current
    // data. Runs from EndRecreate, when the scene's parts and derived arrays already belong
    // together.
    static void NotifyUsers(RigSceneResource* scene)
    {
        // A scene is queued only with users, but callbacks of scenes told earlier may have deleted
        // them since.
        if (scene->m_Users.Empty())
            return;
        // A callback may delete the last user and with it the scene.
        wyResource::HFactory factory = scene->m_Users[0]->m_Factory;
        // This reference keeps the scene alive until the loop has ended, whatever the callbacks
        // delete.
        wyResource::IncRef(factory, scene);
        // A user counts as told when its round equals this one. In the first notice the round goes
        // from 0 to 1: users at 0 are called, and one created by a callback starts at 1 and is
        // skipped.
        const uint32 round = ++scene->m_NoticeRound;
        for (;;)
        {
            // Users come and go inside callbacks: look for the next one not
            // yet told each time.
            RigSceneUser* user = 0;
            for (uint32 i = 0; i < scene->m_Users.Size(); ++i)
                if (scene->m_Users[i]->m_NoticeRound != round)
                {
                    user = scene->m_Users[i];
                    break;
                }
            if (!user)
                break;
            // Set before the call, as the user may no longer exist afterwards.
            user->m_NoticeRound = round;
            // The old holds are still in place here, so the callback can read the data its
            // instance was built with while it builds the new one.
            user->m_Callback(scene, user->m_UserData);
            // A user deleted by its callback has already dropped its holds in DeleteRigSceneUser
            // and must not be touched.
            if (HasUser(scene, user))
            {
                // Take the new data before dropping the old, so a resource
                // in both is never released to zero in between.
                RigSceneUser old = *user;
                TakeHolds(user);
                DropHolds(old);
            }
        }
        // May destroy the scene if its last other reference went during the callbacks.
        wyResource::Release(factory, scene);
    }

    // Opens a bracket in which notices are only queued. Each call needs one EndRecreate on every
    // path out.
    static void BeginRecreate()
    {
        ++g_RecreateDepth;
    }

    // Closes a bracket; only the outermost one sends notices. In a scene recreate the depth is 1,
    // each file reload inside goes to 2 and back to 1, and the final call reaches 0 and tells
    // users once for all the changes.
    static void EndRecreate()
    {
        WY_ASSERT(g_RecreateDepth > 0);
        if (--g_RecreateDepth != 0)
            return;
        // The head is read afresh each time, as callbacks may destroy queued scenes or queue more.
        while (g_PendingScenes)
        {
            RigSceneResource* scene = g_PendingScenes;
            // Unlinked and its flag cleared before the callbacks run, so the scene can be queued
            // again by a reload they start, and is not read here after NotifyUsers may have let it
            // go.
            g_PendingScenes = scene->m_NextPending;
            scene->m_NextPending = 0;
            scene->m_NoticePending = false;
            NotifyUsers(scene);
        }
    }

    // ---- Derived data -----------------------------------------------------

    // The bind pose and maps of one scene, built before anything is changed.
    struct RigDerived
    {
        wyArray<wyRig::RigBone> m_BindPose;
        wyArray<uint32> m_PoseIdxToInfluence;
        wyArray<uint32> m_TrackIdxToPose;
    };

    // False (logged) when the files do not fit together.
    static bool BuildDerived(const wyRigWBX::Skeleton* skeleton, const wyRigWBX::MeshSet* mesh_set,
                             const wyRigWBX::AnimationSet* animation_set, RigDerived& out)
    {
        if (wyRig::ValidateRigData(skeleton, mesh_set, animation_set) != wyRig::RESULT_OK)
            return false;
        // Emptied first, so parts that are left out below give empty arrays and not stale ones.
        out.m_BindPose.SetSize(0);
        out.m_PoseIdxToInfluence.SetSize(0);
        out.m_TrackIdxToPose.SetSize(0);
        // Without a skeleton there are no bones to derive anything from: all three arrays stay
        // empty and the scene is still valid.
        if (!skeleton)
            return true;
        if (wyRig::CreateBindPose(*skeleton, out.m_BindPose) != wyRig::RESULT_OK)
            return false;
        // The two maps tie animation tracks and mesh influences to the skeleton's bones, so with
        // no animation set they stay empty while the bind pose is filled.
        if (animation_set)
            wyRig::FillBoneListArrays(*mesh_set, *animation_set, *skeleton, out.m_TrackIdxToPose,
                                      out.m_PoseIdxToInfluence);
        return true;
    }

    // Swaps the contents in: instances point at the scene's array objects.
    static void SwapDerived(RigSceneResource* scene, RigDerived& derived)
    {
        // After the swap derived holds the old contents, which are freed together with it.
        scene->m_BindPose.Swap(derived.m_BindPose);
        scene->m_PoseIdxToInfluence.Swap(derived.m_PoseIdxToInfluence);
        scene->m_TrackIdxToPose.Swap(derived.m_TrackIdxToPose);
    }

    // These three read through the resource to its current message, so they see a reloaded one at
    // once. 0 means the scene has no such part.
    static const wyRigWBX::Skeleton* SceneSkeleton(const RigSceneResource* s)
    {
        return s->m_SkeletonRes ? s->m_SkeletonRes->m_Skeleton : 0;
    }
    static const wyRigWBX::MeshSet* SceneMeshSet(const RigSceneResource* s)
    {
        return s->m_MeshSetRes ? s->m_MeshSetRes->m_MeshSet : 0;
    }
    static const wyRigWBX::AnimationSet* SceneAnimationSet(const RigSceneResource* s)
    {
        return s->m_AnimationSetRes ? s->m_AnimationSetRes->m_AnimationSet : 0;
    }

    // ---- The three message kinds -------------------------------------------

    // Which of a scene's three messages a kind replaces.
    enum RigPart
    {
        RIG_PART_SKELETON,
        RIG_PART_MESH_SET,
        RIG_PART_ANIMATION_SET,
    };

    // Decodes a file into a message that the caller must free with FreeMessage. Returns 0 after
    // logging when the data cannot be read; name may be null.
    template <typename T>
    static T* Decode(const void* buffer, uint32 size, const char* name)
    {
        void* message = 0;
        if (wyWBX::LoadMessage(buffer, size, T::m_WBXDescriptor, &message) != wyWBX::RESULT_OK)
        {
            wyLogError("The file %s could not be read.", name ? name : "");
            return 0;
        }
        return (T*)message;
    }

    // Decodes ahead of creation and hands the message over in m_PreloadData, where MessageCreate
    // picks it up and takes ownership.
    template <typename T>
    static wyResource::Result MessagePreload(const wyResource::ResourcePreloadParams& params)
    {
        T* message = Decode<T>(params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!message)
            return wyResource::RESULT_WBX_ERROR;
        *params.m_PreloadData = message;
        return wyResource::RESULT_OK;
    }

    // R is the resource record, T its message, M the message member.
    template <typename R, typename T, T* R::*M>
    static wyResource::Result MessageCreate(const wyResource::ResourceCreateParams& params)
    {
        T* message = (T*)params.m_PreloadData;
        // Nothing was preloaded, so the file is decoded here instead.
        if (!message)
            message = Decode<T>(params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!message)
            return wyResource::RESULT_WBX_ERROR;
        R* resource = new R;
        resource->*M = message;
        resource->m_Data.m_Holds = 0;
        params.m_Resource->m_Resource = resource;
        return wyResource::RESULT_OK;
    }

    // Frees the record and its current message. The resource must have no holds, retired messages
    // or listed scenes left.
    template <typename R, typename T, T* R::*M>
    static wyResource::Result MessageDestroy(const wyResource::ResourceDestroyParams& params)
    {
        R* resource = (R*)params.m_Resource->m_Resource;
        FreeHolds(resource->m_Data, resource->*M);
        delete resource;
        return wyResource::RESULT_OK;
    }

    // Decodes the new file, rebuilds every scene on the resource with it
    // (all or none), then replaces the message; the old one stays while
    // users hold it.
    template <typename R, typename T, T* R::*M, RigPart P>
    static wyResource::Result MessageRecreate(const wyResource::ResourceRecreateParams& params)
    {
        R* resource = (R*)params.m_Resource->m_Resource;
        T* message = Decode<T>(params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!message)
            return wyResource::RESULT_WBX_ERROR;

        wyArray<RigSceneResource*>& scenes = resource->m_Data.m_Scenes;
        // derived[i] belongs to scenes[i], so the list must stay unchanged until the second loop
        // is done. That holds because callbacks, which could change it, run only in EndRecreate.
        const uint32 count = scenes.Size();
        RigDerived* derived = count ? new RigDerived[count] : 0;
        for (uint32 i = 0; i < count; ++i)
        {
            RigSceneResource* scene = scenes[i];
            // A scene in its own recreate is rebuilt here too: should that
            // recreate fail, the scene must still match this file.
            const wyRigWBX::Skeleton* skeleton = SceneSkeleton(scene);
            const wyRigWBX::MeshSet* mesh_set = SceneMeshSet(scene);
            const wyRigWBX::AnimationSet* animation_set = SceneAnimationSet(scene);
            // P is fixed for each instance of the template, but all three branches have to compile
            // for each T, hence the casts. Only the branch that matches T is taken.
            if (P == RIG_PART_SKELETON)
                skeleton = (const wyRigWBX::Skeleton*)(const void*)message;
            else if (P == RIG_PART_MESH_SET)
                mesh_set = (const wyRigWBX::MeshSet*)(const void*)message;
            else
                animation_set = (const wyRigWBX::AnimationSet*)(const void*)message;
            // One scene that does not fit refuses the whole reload. Nothing has been changed at
            // this point, so dropping the new message and the arrays built so far leaves the
            // resource and its scenes as they were.
            if (!BuildDerived(skeleton, mesh_set, animation_set, derived[i]))
            {
                wyLogError("%s does not fit a rig scene that uses it and was not reloaded.", params.m_Name);
                delete[] derived;
                wyWBX::FreeMessage(message);
                return wyResource::RESULT_FORMAT_ERROR;
            }
        }

        // Opened only after the last early return, so the bracket is always closed.
        BeginRecreate();
        // Before the pointer is replaced, as it needs the old message and the count of holds on
        // it.
        Retire(resource->m_Data, resource->*M);
        resource->*M = message;
        for (uint32 i = 0; i < count; ++i)
        {
            RigSceneResource* scene = scenes[i];
            SwapDerived(scene, derived[i]);
            QueueNotice(scene);
        }
        delete[] derived;
        // Sends the notices now if this is a reload on its own, or leaves them to the scene
        // recreate that started it.
        EndRecreate();
        return wyResource::RESULT_OK;
    }

    // The skeleton, mesh set and animation set functions below only choose the record, message and
    // member for the shared templates; a change in behaviour belongs in the templates.
    wyResource::Result ResSkeletonPreload(const wyResource::ResourcePreloadParams& params)
    {
        return MessagePreload<wyRigWBX::Skeleton>(params);
    }
    wyResource::Result ResSkeletonCreate(const wyResource::ResourceCreateParams& params)
    {
        return MessageCreate<SkeletonResource, wyRigWBX::Skeleton, &SkeletonResource::m_Skeleton>(params);
    }
    wyResource::Result ResSkeletonDestroy(const wyResource::ResourceDestroyParams& params)
    {
        return MessageDestroy<SkeletonResource, wyRigWBX::Skeleton, &SkeletonResource::m_Skeleton>(params);
    }
    wyResource::Result ResSkeletonRecreate(const wyResource::ResourceRecreateParams& params)
    {
        return MessageRecreate<SkeletonResource, wyRigWBX::Skeleton, &SkeletonResource::m_Skeleton,
                               RIG_PART_SKELETON>(params);
    }

    wyResource::Result ResMeshSetPreload(const wyResource::ResourcePreloadParams& params)
    {
        return MessagePreload<wyRigWBX::MeshSet>(params);
    }
    wyResource::Result ResMeshSetCreate(const wyResource::ResourceCreateParams& params)
    {
        return MessageCreate<MeshSetResource, wyRigWBX::MeshSet, &MeshSetResource::m_MeshSet>(params);
    }
    wyResource::Result ResMeshSetDestroy(const wyResource::ResourceDestroyParams& params)
    {
        return MessageDestroy<MeshSetResource, wyRigWBX::MeshSet, &MeshSetResource::m_MeshSet>(params);
    }
    wyResource::Result ResMeshSetRecreate(const wyResource::ResourceRecreateParams& params)
    {
        return MessageRecreate<MeshSetResource, wyRigWBX::MeshSet, &MeshSetResource::m_MeshSet, RIG_PART_MESH_SET>(
            params);
    }

    wyResource::Result ResAnimationSetPreload(const wyResource::ResourcePreloadParams& params)
    {
        return MessagePreload<wyRigWBX::AnimationSet>(params);
    }
    wyResource::Result ResAnimationSetCreate(const wyResource::ResourceCreateParams& params)
    {
        return MessageCreate<AnimationSetResource, wyRigWBX::AnimationSet, &AnimationSetResource::m_AnimationSet>(
            params);
    }
    wyResource::Result ResAnimationSetDestroy(const wyResource::ResourceDestroyParams& params)
    {
        return MessageDestroy<AnimationSetResource, wyRigWBX::AnimationSet, &AnimationSetResource::m_AnimationSet>(
            params);
    }
    wyResource::Result ResAnimationSetRecreate(const wyResource::ResourceRecreateParams& params)
    {
        return MessageRecreate<AnimationSetResource, wyRigWBX::AnimationSet, &AnimationSetResource::m_AnimationSet,
                               RIG_PART_ANIMATION_SET>(params);
    }

    // ---- Rig scenes -------------------------------------------------------

    // The sub-resources one acquire takes.
    struct RigSceneParts
    {
        // All null, so ReleaseParts can be called on a set that is only partly filled.
        RigSceneParts() : m_SkeletonRes(0), m_MeshSetRes(0), m_AnimationSetRes(0), m_TextureSet(0) {}
        SkeletonResource* m_SkeletonRes;
        MeshSetResource* m_MeshSetRes;
        AnimationSetResource* m_AnimationSetRes;
        TextureSetResource* m_TextureSet;
    };

    // Releases one reference for each part present and clears the pointers, so a second call does
    // nothing.
    static void ReleaseParts(wyResource::HFactory factory, RigSceneParts& parts)
    {
        if (parts.m_TextureSet)
            wyResource::Release(factory, parts.m_TextureSet);
        if (parts.m_SkeletonRes)
            wyResource::Release(factory, parts.m_SkeletonRes);
        if (parts.m_AnimationSetRes)
            wyResource::Release(factory, parts.m_AnimationSetRes);
        if (parts.m_MeshSetRes)
            wyResource::Release(factory, parts.m_MeshSetRes);
        parts = RigSceneParts();
    }

    // In reload mode the file is reloaded first so an edit reaches the
    // scene; a reload that fails (nothing loaded under the path, a file
    // that no longer decodes) is no error: Get loads it or keeps the old.
    // A path of another kind is refused rather than read as this one.
    static wyResource::Result GetPart(wyResource::HFactory factory, const char* path, const char* extension,
                                      bool reload, void** out)
    {
        // The text after the last dot decides the kind: "a.b/hero.skeletonc" gives "skeletonc". A
        // path without a dot is not reloaded and goes straight to GetResourceOfKind.
        const char* dot = strrchr(path, '.');
        if (reload && dot && strcmp(dot + 1, extension) == 0)
            wyResource::ReloadResource(factory, path, 0);
        return GetResourceOfKind(factory, path, extension, out);
    }

    // Takes the scene's sub-resources into parts; on failure parts holds
    // nothing.
    static wyResource::Result AcquireParts(wyResource::HFactory factory, const wyRigWBX::RigScene* desc, bool reload,
                                           RigSceneParts& parts)
    {
        // The texture set, skeleton and animation set are optional and skipped when their path is
        // empty. Parts must come in empty; on success it owns one reference for each part taken.
        void* resource = 0;
        wyResource::Result r = wyResource::RESULT_OK;
        if (desc->m_TextureSet[0])
        {
            // Only acquired: a texture set reloads on its own.
            r = GetResourceOfKind(factory, desc->m_TextureSet, "texturesetc", &resource);
            // Nothing has been taken yet, so there is nothing to release, unlike in the failures
            // below.
            if (r != wyResource::RESULT_OK)
                return r;
            parts.m_TextureSet = (TextureSetResource*)resource;
        }
        if (desc->m_Skeleton[0])
        {
            r = GetPart(factory, desc->m_Skeleton, "skeletonc", reload, &resource);
            if (r != wyResource::RESULT_OK)
            {
                ReleaseParts(factory, parts);
                return r;
            }
            parts.m_SkeletonRes = (SkeletonResource*)resource;
        }
        if (desc->m_AnimationSet[0])
        {
            r = GetPart(factory, desc->m_AnimationSet, "animationsetc", reload, &resource);
            if (r != wyResource::RESULT_OK)
            {
                ReleaseParts(factory, parts);
                return r;
            }
            parts.m_AnimationSetRes = (AnimationSetResource*)resource;
        }
        // Required: an empty path fails as not found.
        r = GetPart(factory, desc->m_MeshSet, "meshsetc", reload, &resource);
        if (r != wyResource::RESULT_OK)
        {
            ReleaseParts(factory, parts);
            return r;
        }
        parts.m_MeshSetRes = (MeshSetResource*)resource;
        return wyResource::RESULT_OK;
    }

    // Builds the derived arrays from parts not yet in a scene. The mesh set must be present, which
    // a successful AcquireParts ensures; the skeleton and animation set may be missing.
    static bool BuildSceneDerived(const RigSceneParts& parts, const char* name, RigDerived& derived)
    {
        if (BuildDerived(parts.m_SkeletonRes ? parts.m_SkeletonRes->m_Skeleton : 0, parts.m_MeshSetRes->m_MeshSet,
                         parts.m_AnimationSetRes ? parts.m_AnimationSetRes->m_AnimationSet : 0, derived))
            return true;
        wyLogError("The files of the rig scene %s do not fit together.", name ? name : "");
        return false;
    }

    // Moves parts into the scene, which lists itself with each message
    // resource; parts then holds what the scene had.
    static void SwapParts(RigSceneResource* scene, RigSceneParts& parts)
    {
        // The scene leaves the old lists before the new ones are joined. A resource in both old
        // and new parts would otherwise list the scene twice, and RemoveScene takes out only one
        // entry.
        if (scene->m_SkeletonRes)
            RemoveScene(scene->m_SkeletonRes->m_Data, scene);
        if (scene->m_MeshSetRes)
            RemoveScene(scene->m_MeshSetRes->m_Data, scene);
        if (scene->m_AnimationSetRes)
            RemoveScene(scene->m_AnimationSetRes->m_Data, scene);
        RigSceneParts old;
        old.m_SkeletonRes = scene->m_SkeletonRes;
        old.m_MeshSetRes = scene->m_MeshSetRes;
        old.m_AnimationSetRes = scene->m_AnimationSetRes;
        old.m_TextureSet = scene->m_TextureSet;
        scene->m_SkeletonRes = parts.m_SkeletonRes;
        scene->m_MeshSetRes = parts.m_MeshSetRes;
        scene->m_AnimationSetRes = parts.m_AnimationSetRes;
        scene->m_TextureSet = parts.m_TextureSet;
        // The references move with the pointers, so no count changes here. The caller releases
        // what it gets back.
        parts = old;
        if (scene->m_SkeletonRes)
            AddScene(scene->m_SkeletonRes->m_Data, scene);
        if (scene->m_MeshSetRes)
            AddScene(scene->m_MeshSetRes->m_Data, scene);
        if (scene->m_AnimationSetRes)
            AddScene(scene->m_AnimationSetRes->m_Data, scene);
    }

    wyResource::Result ResRigScenePreload(const wyResource::ResourcePreloadParams& params)
    {
        wyRigWBX::RigScene* desc = Decode<wyRigWBX::RigScene>(params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!desc)
            return wyResource::RESULT_WBX_ERROR;
        const char* paths[] = {desc->m_TextureSet, desc->m_Skeleton, desc->m_AnimationSet, desc->m_MeshSet};
        // Hints the loader about each file the scene names, skipping empty paths.
        for (uint32 i = 0; i < sizeof(paths) / sizeof(paths[0]); ++i)
            if (paths[i][0])
                wyResource::PreloadHint(params.m_HintInfo, paths[i]);
        *params.m_PreloadData = desc;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResRigSceneCreate(const wyResource::ResourceCreateParams& params)
    {
        // From here this function owns the message: it is freed on failure and kept as m_Scene on
        // success.
        wyRigWBX::RigScene* desc = (wyRigWBX::RigScene*)params.m_PreloadData;
        if (!desc)
            desc = Decode<wyRigWBX::RigScene>(params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!desc)
            return wyResource::RESULT_WBX_ERROR;
        RigSceneParts parts;
        // No reload on creation: files already loaded are used as they are.
        wyResource::Result r = AcquireParts(params.m_Factory, desc, false, parts);
        RigDerived derived;
        if (r == wyResource::RESULT_OK && !BuildSceneDerived(parts, params.m_Name, derived))
        {
            ReleaseParts(params.m_Factory, parts);
            r = wyResource::RESULT_FORMAT_ERROR;
        }
        if (r != wyResource::RESULT_OK)
        {
            wyWBX::FreeMessage(desc);
            return r;
        }
        RigSceneResource* scene = new RigSceneResource;
        scene->m_Scene = desc;
        // SwapParts reads these pointers as the scene's old parts, so they must be null before it
        // runs.
        scene->m_SkeletonRes = 0;
        scene->m_MeshSetRes = 0;
        scene->m_AnimationSetRes = 0;
        scene->m_TextureSet = 0;
        scene->m_NextPending = 0;
        scene->m_NoticeRound = 0;
        scene->m_NoticePending = false;
        // The scene takes over the references, and parts is left with nulls and needs no release.
        SwapParts(scene, parts);
        SwapDerived(scene, derived);
        params.m_Resource->m_Resource = scene;
        return wyResource::RESULT_OK;
    }

    wyResource::Result ResRigSceneDestroy(const wyResource::ResourceDestroyParams& params)
    {
        RigSceneResource* scene = (RigSceneResource*)params.m_Resource->m_Resource;
        // Users reference the scene, so none is left.
        WY_ASSERT(scene->m_Users.Empty());
        // Takes the scene off the pending list, which would otherwise keep a pointer to freed
        // memory.
        Unqueue(scene);
        RigSceneParts parts;
        // Swapping in an empty set unlists the scene from its message resources and hands its
        // references to parts for release.
        SwapParts(scene, parts);
        ReleaseParts(params.m_Factory, parts);
        wyWBX::FreeMessage(scene->m_Scene);
        delete scene;
        return wyResource::RESULT_OK;
    }

    // Everything is taken and built aside; the scene changes only once all
    // of it succeeded, so a failure leaves it whole and in use.
    wyResource::Result ResRigSceneRecreate(const wyResource::ResourceRecreateParams& params)
    {
        RigSceneResource* scene = (RigSceneResource*)params.m_Resource->m_Resource;
        wyRigWBX::RigScene* desc = Decode<wyRigWBX::RigScene>(params.m_Buffer, params.m_BufferSize, params.m_Name);
        if (!desc)
            return wyResource::RESULT_WBX_ERROR;

        // Opened before the files are reloaded, so the notices those reloads queue wait until this
        // scene has its new parts as well.
        BeginRecreate();
        RigSceneParts parts;
        // With reload set, each message file recreates its own resource first, and that may
        // already rebuild and queue this scene or others that share the file.
        wyResource::Result r = AcquireParts(params.m_Factory, desc, true, parts);
        RigDerived derived;
        if (r == wyResource::RESULT_OK && !BuildSceneDerived(parts, params.m_Name, derived))
        {
            ReleaseParts(params.m_Factory, parts);
            r = wyResource::RESULT_FORMAT_ERROR;
        }
        if (r == wyResource::RESULT_OK)
        {
            SwapParts(scene, parts);
            SwapDerived(scene, derived);
            wyWBX::FreeMessage(scene->m_Scene);
            scene->m_Scene = desc;
            // The old parts go after the new are taken: a file named by both
            // stays loaded.
            ReleaseParts(params.m_Factory, parts);
            // Users still reference and hold the old parts, so releasing the scene's share above
            // leaves their data intact until their callbacks have run. If a file reload already
            // queued the scene, this does nothing.
            QueueNotice(scene);
        }
        else
        {
            wyWBX::FreeMessage(desc);
        }
        // Also needed after a failure: files reloaded along the way may have changed this scene or
        // others, and their users are waiting for the notice.
        EndRecreate();
        return r;
    }
}
