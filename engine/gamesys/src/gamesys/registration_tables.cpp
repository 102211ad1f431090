// The registration tables. Each kind adds its row here, at its place in the
// order below, when it is built; the order is the registration order and the
// priorities set the update order of a collection.
//
// Resource kinds: collectionproxyc, collisionobjectc, convexshapec, emitterc,
// particlefxc, texturec, vpc, fpc, fontc, modelc, materialc, guic,
// gui_scriptc, wavc, oggc, soundc, camerac, input_bindingc, gamepadsc,
// factoryc, collectionfactoryc, labelc, lightc, render_scriptc, renderc,
// spritec, texturesetc, tilegridc, animationsetc, meshsetc, skeletonc,
// rigscenec, spinemodelc, display_profilesc.
//
// Component kinds (priority): collectionproxyc 100, guic 300,
// collisionobjectc 400, camerac 500, soundc 600, modelc 700, emitterc 750,
// particlefxc 800, factoryc 900, collectionfactoryc 950, lightc 1000,
// spritec 1100, tilegridc 1200, spinemodelc 1300, labelc 1400. The game
// object runtime's scripts (200) and property animation (250) fall between.
#include "gamesys/components/comp_camera_light.h"
#include "gamesys/components/comp_collection_factory.h"
#include "gamesys/components/comp_collection_proxy.h"
#include "gamesys/components/comp_collision_object.h"
#include "gamesys/components/comp_emitter.h"
#include "gamesys/components/comp_factory.h"
#include "gamesys/components/comp_gui.h"
#include "gamesys/components/comp_sound.h"
#include "gamesys/components/comp_particlefx.h"
#include "gamesys/components/comp_model.h"
#include "gamesys/registration_private.h"
#include "gamesys/resources/res_factory.h"
#include "gamesys/resources/res_collision_object.h"
#include "gamesys/resources/res_font.h"
#include "gamesys/resources/res_gui.h"
#include "gamesys/resources/res_particlefx.h"
#include "gamesys/resources/res_model.h"
#include "gamesys/resources/res_private.h"
#include "gamesys/resources/res_rig.h"
#include "gamesys/resources/res_sound.h"
#include "gamesys/resources/res_texture.h"

#include "gamesys/components/comp_label.h"
#include "gamesys/components/comp_sprite.h"
#include "gamesys/resources/res_camera_light.h"
#include "gamesys/resources/res_label.h"
#include "gamesys/components/comp_spine_model.h"
#include "gamesys/components/comp_sprite.h"
#include "gamesys/resources/res_spine_model.h"
#include "gamesys/components/comp_tile_grid.h"
#include "gamesys/resources/res_sprite.h"
#include "gamesys/resources/res_textureset.h"
#include "gamesys/resources/res_tile_grid.h"

namespace wyGameSystem
{
    // Fields are matched by position, and the context column must name the type that the row's
    // callbacks cast to, which the compiler cannot check through void*. The extension of each row
    // in COMPONENT_TYPE_ROWS also has to appear here, or component registration stops at that row.
    // "tilegridc" is looked up by name in the collision object loader as well, so renaming it
    // would make every collision object that uses a tile grid fall back to its embedded shapes.
    // "wavc" and "oggc" share one set of callbacks. Keep the null row last, since the registration
    // loop ends there.
    const ResourceTypeRow RESOURCE_TYPE_ROWS[] = {
        // extension, context, preload, create, destroy, recreate
        {"collectionproxyc", RESOURCE_CONTEXT_NONE, nullptr, ResCollectionProxyCreate, ResCollectionProxyDestroy,
         ResCollectionProxyRecreate},
        {"collisionobjectc", RESOURCE_CONTEXT_PHYSICS, nullptr, ResCollisionObjectCreate, ResCollisionObjectDestroy,
         ResCollisionObjectRecreate},
        {"convexshapec", RESOURCE_CONTEXT_PHYSICS, nullptr, ResConvexShapeCreate, ResConvexShapeDestroy,
         ResConvexShapeRecreate},
        {"emitterc", RESOURCE_CONTEXT_NONE, nullptr, ResEmitterCreate, ResEmitterDestroy, ResEmitterRecreate},
        {"particlefxc", RESOURCE_CONTEXT_NONE, nullptr, ResParticleFXCreate, ResParticleFXDestroy,
         ResParticleFXRecreate},
        {"texturec", RESOURCE_CONTEXT_GRAPHICS, ResTexturePreload, ResTextureCreate, ResTextureDestroy, ResTextureRecreate},
        {"vpc", RESOURCE_CONTEXT_GRAPHICS, nullptr, ResVertexProgramCreate, ResVertexProgramDestroy,
         ResVertexProgramRecreate},
        {"fpc", RESOURCE_CONTEXT_GRAPHICS, nullptr, ResFragmentProgramCreate, ResFragmentProgramDestroy,
         ResFragmentProgramRecreate},
        {"fontc", RESOURCE_CONTEXT_RENDER, ResFontMapPreload, ResFontMapCreate, ResFontMapDestroy, ResFontMapRecreate},
        {"modelc", RESOURCE_CONTEXT_NONE, ResModelPreload, ResModelCreate, ResModelDestroy, ResModelRecreate},
        {"materialc", RESOURCE_CONTEXT_RENDER, nullptr, ResMaterialCreate, ResMaterialDestroy, ResMaterialRecreate},
        {"guic", RESOURCE_CONTEXT_GUI, ResGuiScenePreload, ResGuiSceneCreate, ResGuiSceneDestroy, ResGuiSceneRecreate},
        {"gui_scriptc", RESOURCE_CONTEXT_GUI, ResGuiScriptPreload, ResGuiScriptCreate, ResGuiScriptDestroy,
         ResGuiScriptRecreate},
        {"wavc", RESOURCE_CONTEXT_NONE, nullptr, ResSoundDataCreate, ResSoundDataDestroy, ResSoundDataRecreate},
        {"oggc", RESOURCE_CONTEXT_NONE, nullptr, ResSoundDataCreate, ResSoundDataDestroy, ResSoundDataRecreate},
        {"soundc", RESOURCE_CONTEXT_NONE, ResSoundPreload, ResSoundCreate, ResSoundDestroy, ResSoundRecreate},
        {"camerac", RESOURCE_CONTEXT_NONE, nullptr, ResCameraCreate, ResCameraDestroy, ResCameraRecreate},
        {"input_bindingc", RESOURCE_CONTEXT_INPUT, nullptr, ResInputBindingCreate, ResInputBindingDestroy,
         ResInputBindingRecreate},
        {"gamepadsc", RESOURCE_CONTEXT_NONE, nullptr, ResGamepadMapsCreate, ResGamepadMapsDestroy,
         ResGamepadMapsRecreate},
        {"factoryc", RESOURCE_CONTEXT_NONE, ResFactoryPreload, ResFactoryCreate, ResFactoryDestroy, ResFactoryRecreate},
        {"collectionfactoryc", RESOURCE_CONTEXT_NONE, nullptr, ResCollectionFactoryCreate, ResCollectionFactoryDestroy,
         ResCollectionFactoryRecreate},
        {"labelc", RESOURCE_CONTEXT_NONE, ResLabelPreload, ResLabelCreate, ResLabelDestroy, ResLabelRecreate},
        {"lightc", RESOURCE_CONTEXT_NONE, nullptr, ResLightCreate, ResLightDestroy, ResLightRecreate},
        {"render_scriptc", RESOURCE_CONTEXT_RENDER, nullptr, ResRenderScriptCreate, ResRenderScriptDestroy,
         ResRenderScriptRecreate},
        {"renderc", RESOURCE_CONTEXT_RENDER, nullptr, ResRenderPrototypeCreate, ResRenderPrototypeDestroy,
         ResRenderPrototypeRecreate},
        {"spritec", RESOURCE_CONTEXT_NONE, ResSpritePreload, ResSpriteCreate, ResSpriteDestroy, ResSpriteRecreate},
        {"texturesetc", RESOURCE_CONTEXT_PHYSICS, ResTextureSetPreload, ResTextureSetCreate, ResTextureSetDestroy,
         ResTextureSetRecreate},
        {"tilegridc", RESOURCE_CONTEXT_PHYSICS, ResTileGridPreload, ResTileGridCreate, ResTileGridDestroy,
         ResTileGridRecreate},
        {"animationsetc", RESOURCE_CONTEXT_NONE, ResAnimationSetPreload, ResAnimationSetCreate, ResAnimationSetDestroy,
         ResAnimationSetRecreate},
        {"meshsetc", RESOURCE_CONTEXT_NONE, ResMeshSetPreload, ResMeshSetCreate, ResMeshSetDestroy, ResMeshSetRecreate},
        {"skeletonc", RESOURCE_CONTEXT_NONE, ResSkeletonPreload, ResSkeletonCreate, ResSkeletonDestroy,
         ResSkeletonRecreate},
        {"rigscenec", RESOURCE_CONTEXT_NONE, ResRigScenePreload, ResRigSceneCreate, ResRigSceneDestroy,
         ResRigSceneRecreate},
        {"spinemodelc", RESOURCE_CONTEXT_NONE, ResSpineModelPreload, ResSpineModelCreate, ResSpineModelDestroy,
         ResSpineModelRecreate},
        {"display_profilesc", RESOURCE_CONTEXT_RENDER, nullptr, ResDisplayProfilesCreate, ResDisplayProfilesDestroy,
         ResDisplayProfilesRecreate},
        {nullptr, RESOURCE_CONTEXT_NONE, nullptr, nullptr, nullptr, nullptr},
    };

    // Callbacks are matched by position, so count the nullptr entries when editing: one too many
    // or too few can move a neighbour into the wrong slot, and a shifted null compiles without
    // complaint. A row with context NONE, such as "soundc" or "emitterc", registers a null
    // context. Each kind here sets the user data flag, while just "collisionobjectc" and
    // "spinemodelc" declare that they write transforms. The priority is stored as written and is
    // independent of the row's place, so moving a row changes the registration order but not the
    // update order. The null row must stay last.
    const ComponentTypeRow COMPONENT_TYPE_ROWS[] = {
        // extension, context, priority, flags, then NewWorld, DeleteWorld,
        // Create, Destroy, Init, Final, AddToUpdate, Update, Render,
        // PostUpdate, OnMessage, OnInput, OnReload, GetProperty, SetProperty
        {"collectionproxyc", COMPONENT_CONTEXT_COLLECTION_PROXY, 100, COMPONENT_FLAG_USER_DATA,
         CompCollectionProxyNewWorld, CompCollectionProxyDeleteWorld, CompCollectionProxyCreate,
         CompCollectionProxyDestroy, nullptr, nullptr, CompCollectionProxyAddToUpdate, CompCollectionProxyUpdate,
         CompCollectionProxyRender, CompCollectionProxyPostUpdate, CompCollectionProxyOnMessage,
         CompCollectionProxyOnInput, nullptr, nullptr, nullptr},
        {"guic", COMPONENT_CONTEXT_GUI, 300, COMPONENT_FLAG_USER_DATA, CompGuiNewWorld, CompGuiDeleteWorld,
         CompGuiCreate, CompGuiDestroy, CompGuiInit, CompGuiFinal, CompGuiAddToUpdate, CompGuiUpdate, CompGuiRender,
         nullptr, CompGuiOnMessage, CompGuiOnInput, CompGuiOnReload, nullptr, nullptr},
        {"collisionobjectc", COMPONENT_CONTEXT_PHYSICS, 400,
         COMPONENT_FLAG_USER_DATA | COMPONENT_FLAG_READS_TRANSFORMS | COMPONENT_FLAG_WRITES_TRANSFORMS,
         CompCollisionObjectNewWorld, CompCollisionObjectDeleteWorld, CompCollisionObjectCreate,
         CompCollisionObjectDestroy, nullptr, CompCollisionObjectFinal, CompCollisionObjectAddToUpdate,
         CompCollisionObjectUpdate, nullptr, CompCollisionObjectPostUpdate, CompCollisionObjectOnMessage, nullptr,
         CompCollisionObjectOnReload, CompCollisionObjectGetProperty, CompCollisionObjectSetProperty},
        {"camerac", COMPONENT_CONTEXT_RENDER, 500, COMPONENT_FLAG_USER_DATA | COMPONENT_FLAG_READS_TRANSFORMS,
         CompCameraNewWorld, CompCameraDeleteWorld, CompCameraCreate, CompCameraDestroy, nullptr, nullptr,
         CompCameraAddToUpdate, CompCameraUpdate, nullptr, nullptr, CompCameraOnMessage, nullptr, CompCameraOnReload,
         nullptr, nullptr},
        {"soundc", COMPONENT_CONTEXT_NONE, 600, COMPONENT_FLAG_USER_DATA, CompSoundNewWorld, CompSoundDeleteWorld,
         CompSoundCreate, CompSoundDestroy, nullptr, nullptr, CompSoundAddToUpdate, CompSoundUpdate, nullptr, nullptr,
         CompSoundOnMessage, nullptr, nullptr, nullptr, nullptr},
        // No OnReload: a recreated model reaches its components through the
        // factory's notice (its world watches it) and its rig scene's user.
        {"modelc", COMPONENT_CONTEXT_MODEL, 700, COMPONENT_FLAG_USER_DATA, CompModelNewWorld, CompModelDeleteWorld,
         CompModelCreate, CompModelDestroy, nullptr, nullptr, CompModelAddToUpdate, CompModelUpdate, CompModelRender,
         nullptr, CompModelOnMessage, nullptr, nullptr, CompModelGetProperty, CompModelSetProperty},
        {"emitterc", COMPONENT_CONTEXT_NONE, 750, COMPONENT_FLAG_USER_DATA, CompEmitterNewWorld,
         CompEmitterDeleteWorld, CompEmitterCreate, CompEmitterDestroy, nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr, CompEmitterOnMessage, nullptr, nullptr, nullptr, nullptr},
        {"particlefxc", COMPONENT_CONTEXT_PARTICLEFX, 800, COMPONENT_FLAG_USER_DATA | COMPONENT_FLAG_READS_TRANSFORMS,
         CompParticleFXNewWorld, CompParticleFXDeleteWorld, CompParticleFXCreate, CompParticleFXDestroy, nullptr,
         nullptr, CompParticleFXAddToUpdate, CompParticleFXUpdate, CompParticleFXRender, nullptr,
         CompParticleFXOnMessage, nullptr, CompParticleFXOnReload, nullptr, nullptr},
        {"factoryc", COMPONENT_CONTEXT_FACTORY, 900, COMPONENT_FLAG_USER_DATA, CompFactoryNewWorld,
         CompFactoryDeleteWorld, CompFactoryCreate, CompFactoryDestroy, nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr, CompFactoryOnMessage, nullptr, nullptr, nullptr, nullptr},
        {"collectionfactoryc", COMPONENT_CONTEXT_COLLECTION_FACTORY, 950, COMPONENT_FLAG_USER_DATA,
         CompCollectionFactoryNewWorld, CompCollectionFactoryDeleteWorld, CompCollectionFactoryCreate,
         CompCollectionFactoryDestroy, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr, nullptr, nullptr},
        {"lightc", COMPONENT_CONTEXT_RENDER, 1000, COMPONENT_FLAG_USER_DATA | COMPONENT_FLAG_READS_TRANSFORMS,
         CompLightNewWorld, CompLightDeleteWorld, CompLightCreate, CompLightDestroy, nullptr, nullptr,
         CompLightAddToUpdate, CompLightUpdate, nullptr, nullptr, CompLightOnMessage, nullptr, nullptr, nullptr,
         nullptr},
        {"spritec", COMPONENT_CONTEXT_SPRITE, 1100, COMPONENT_FLAG_USER_DATA | COMPONENT_FLAG_READS_TRANSFORMS,
         CompSpriteNewWorld, CompSpriteDeleteWorld, CompSpriteCreate, CompSpriteDestroy, nullptr, nullptr,
         CompSpriteAddToUpdate, CompSpriteUpdate, CompSpriteRender, nullptr, CompSpriteOnMessage, nullptr,
         CompSpriteOnReload, CompSpriteGetProperty, CompSpriteSetProperty},
        {"tilegridc", COMPONENT_CONTEXT_RENDER, 1200, COMPONENT_FLAG_USER_DATA | COMPONENT_FLAG_READS_TRANSFORMS,
         CompTileGridNewWorld, CompTileGridDeleteWorld, CompTileGridCreate, CompTileGridDestroy, nullptr, nullptr,
         CompTileGridAddToUpdate, CompTileGridUpdate, CompTileGridRender, nullptr, CompTileGridOnMessage, nullptr,
         CompTileGridOnReload, CompTileGridGetProperty, CompTileGridSetProperty},
        {"spinemodelc", COMPONENT_CONTEXT_SPINE_MODEL, 1300,
         COMPONENT_FLAG_USER_DATA | COMPONENT_FLAG_READS_TRANSFORMS | COMPONENT_FLAG_WRITES_TRANSFORMS,
         CompSpineModelNewWorld, CompSpineModelDeleteWorld, CompSpineModelCreate, CompSpineModelDestroy, nullptr,
         nullptr, CompSpineModelAddToUpdate, CompSpineModelUpdate, CompSpineModelRender, nullptr,
         CompSpineModelOnMessage, nullptr, CompSpineModelOnReload, CompSpineModelGetProperty,
         CompSpineModelSetProperty},
        {"labelc", COMPONENT_CONTEXT_LABEL, 1400, COMPONENT_FLAG_USER_DATA | COMPONENT_FLAG_READS_TRANSFORMS,
         CompLabelNewWorld, CompLabelDeleteWorld, CompLabelCreate, CompLabelDestroy, nullptr, nullptr,
         CompLabelAddToUpdate, CompLabelUpdate, CompLabelRender, nullptr, CompLabelOnMessage, nullptr,
         CompLabelOnReload, CompLabelGetProperty, CompLabelSetProperty},
        {nullptr, COMPONENT_CONTEXT_NONE, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
}
