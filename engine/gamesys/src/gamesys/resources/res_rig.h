// The rig resource kinds: skeletons ("skeletonc"), mesh sets ("meshsetc"),
// animation sets ("animationsetc") and rig scenes ("rigscenec"), which name
// one of each plus a texture set and derive the data every rig instance of
// the scene shares: the bind pose and the two bone index maps.
//
// Rig instances point straight at the three messages and at the scene's
// arrays, so hot reload must never free or shrink what a live instance
// reads. A component that builds a rig instance on a scene therefore makes
// a RigSceneUser beside it: the user holds the messages the instance was
// built with (an older message is freed only once no user holds it) and is
// told, once a whole recreate is done, that the scene's data changed, so
// that it rebuilds its instance. A recreated skeleton, mesh set or animation
// set rebuilds every scene that uses it; a recreate that fails anywhere
// leaves every scene as it was.
//
// Threads: main thread only (resource creation and reload run there).
#ifndef WY_GAMESYS_RES_RIG_H
#define WY_GAMESYS_RES_RIG_H

#include <resource/resource.h>
#include <rig/rig.h>
#include <rig/rig.wbx.h>
#include <wylib/array.h>

namespace wyGameSystem
{
    struct TextureSetResource; // the texture set kind's object
    struct RigSceneResource;
    struct RigSceneUser;

    // A replaced message that users still hold.
    struct RetiredRigMessage
    {
        void* m_Message;
        uint32 m_Holds; // users holding it; freed at 0
    };

    // What the three message kinds keep beside their message.
    struct RigDataHolds
    {
        uint32 m_Holds;                         // users holding the current message
        wyArray<RetiredRigMessage> m_Retired;   // older messages still held
        wyArray<RigSceneResource*> m_Scenes;    // scenes built on this resource
    };

    struct SkeletonResource
    {
        wyRigWBX::Skeleton* m_Skeleton;
        RigDataHolds m_Data;
    };

    struct MeshSetResource
    {
        wyRigWBX::MeshSet* m_MeshSet;
        RigDataHolds m_Data;
    };

    struct AnimationSetResource
    {
        wyRigWBX::AnimationSet* m_AnimationSet;
        RigDataHolds m_Data;
    };

    struct RigSceneResource
    {
        wyArray<wyRig::RigBone> m_BindPose;       // one bone per skeleton bone; empty without skeleton
        wyRigWBX::RigScene* m_Scene;              // the decoded rig_scene
        SkeletonResource* m_SkeletonRes;          // null: no skeleton
        MeshSetResource* m_MeshSetRes;            // never null once created
        AnimationSetResource* m_AnimationSetRes;  // null: no animation set
        TextureSetResource* m_TextureSet;         // null: no texture set
        wyArray<uint32> m_PoseIdxToInfluence;     // skeleton bone -> mesh set bone list
        wyArray<uint32> m_TrackIdxToPose;         // animation set bone list -> skeleton bone

        // Users of the scene and the reload bookkeeping; not for consumers.
        wyArray<RigSceneUser*> m_Users;
        RigSceneResource* m_NextPending; // in the list of scenes whose users await the notice
        uint32 m_NoticeRound;
        bool m_NoticePending;
    };

    // Called once a recreate that changed the scene's data is done. The
    // consumer destroys the rig instance it built and builds a new one from
    // the scene's current fields before returning (or drops it); after the
    // call the user holds the scene's current data and lets go of the old.
    // The callback may make or delete users, its own included.
    typedef void (*RigSceneReloadedCallback)(RigSceneResource* scene, void* user_data);

    // A user of scene, holding its current data and one reference to the
    // scene and to each of its message resources. callback must not be null.
    RigSceneUser* NewRigSceneUser(wyResource::HFactory factory, RigSceneResource* scene,
                                  RigSceneReloadedCallback callback, void* user_data);
    // Lets go of what the user holds (after its rig instance is destroyed);
    // null is ignored.
    void DeleteRigSceneUser(RigSceneUser* user);
    // The messages the user's rig instance was built with.
    const wyRigWBX::Skeleton* GetUserSkeleton(RigSceneUser* user);
    const wyRigWBX::MeshSet* GetUserMeshSet(RigSceneUser* user);
    const wyRigWBX::AnimationSet* GetUserAnimationSet(RigSceneUser* user);

    // Fills the fields of create params that come from the scene (bind pose,
    // messages, maps); the caller sets the context, out pointer, mesh id,
    // animation and callbacks.
    void FillInstanceCreateParams(RigSceneResource* scene, wyRig::InstanceCreateParams* params);

    // The kinds' functions (no context). Preload and recreate give -2 for a
    // file that does not decode; a rig scene whose files do not fit together
    // (ValidateRigData), or that names a file of another kind where a
    // sub-resource belongs, is refused with -13; a sub-resource that cannot
    // be got gives the factory's result.
    wyResource::Result ResSkeletonPreload(const wyResource::ResourcePreloadParams& params);
    wyResource::Result ResSkeletonCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResSkeletonDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResSkeletonRecreate(const wyResource::ResourceRecreateParams& params);

    wyResource::Result ResMeshSetPreload(const wyResource::ResourcePreloadParams& params);
    wyResource::Result ResMeshSetCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResMeshSetDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResMeshSetRecreate(const wyResource::ResourceRecreateParams& params);

    wyResource::Result ResAnimationSetPreload(const wyResource::ResourcePreloadParams& params);
    wyResource::Result ResAnimationSetCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResAnimationSetDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResAnimationSetRecreate(const wyResource::ResourceRecreateParams& params);

    wyResource::Result ResRigScenePreload(const wyResource::ResourcePreloadParams& params);
    wyResource::Result ResRigSceneCreate(const wyResource::ResourceCreateParams& params);
    wyResource::Result ResRigSceneDestroy(const wyResource::ResourceDestroyParams& params);
    wyResource::Result ResRigSceneRecreate(const wyResource::ResourceRecreateParams& params);
}

#endif
