// The sprite component ("spritec"): textured quads on game objects that show
// frames of a texture set and play its flipbook animations. All sprites of a
// collection live in one world, densely, so every phase is one pass over an
// array; drawing writes six vertices per sprite into one block per world and
// one render object per run of sprites that share texture set, material,
// blend mode and constants. Nothing is allocated per frame.
#ifndef WY_GAMESYS_COMP_SPRITE_H
#define WY_GAMESYS_COMP_SPRITE_H

#include <gameobject/gameobject.h>
#include <gamesys/gamesys.h>
#include <graphics/graphics.h>
#include <render/render.h>
#include <vectormath/vectormath.h>
#include <wylib/array.h>
#include <wylib/object_pool.h>

#include "gamesys/components/comp_private.h"
#include "gamesys/resources/res_sprite.h"

namespace wyGameSystem
{
    // A sprite's constant overrides: the count is kept beside the sprite
    // (the per-frame checks of a sprite without overrides read only it),
    // the overrides themselves in the world's slot of the sprite.
    struct SpriteRenderConstants
    {
        uint32 m_ConstantCount;             // m_Overrides->m_ConstantCount, refreshed on each change
        CompRenderConstants* m_Overrides;   // the world's slot, for the sprite's life
    };

    // Members in the order the per-frame passes read them: the animation
    // step reads only the block after the world transform, so a walk over
    // many sprites touches few cache lines each; the constant overrides
    // live apart, so a sprite takes 208 bytes where the passes walk.
    struct SpriteComponent
    {
        Vectormath::Aos::Matrix4 m_World;      // the unit quad to world, rebuilt before each render
        wyGameObject::Instance* m_Instance;
        // The game object's world matrix, held so the passes need not
        // reach the instance itself.
        const Vectormath::Aos::Matrix4* m_InstanceWorld;
        SpriteResource* m_Resource;
        uint64 m_CurrentAnimation;             // id hash; 0 when none
        uint32 m_CurrentTile;                  // frame within the animation, 0 = its start
        float m_AnimInvDuration;               // cycles per second
        float m_AnimTimer;                     // position in the cycle, 0 to 1
        uint32 m_MixedHash;                    // batch key
        uint16 m_ComponentIndex : 8;           // index in the game object's prototype
        uint16 m_Enabled : 1;
        uint16 m_Playing : 1;
        uint16 m_FlipHorizontal : 1;
        uint16 m_FlipVertical : 1;
        uint16 m_AddedToUpdate : 1;
        uint16 m_HasListener : 1;
        Vectormath::Aos::Point3 m_Position;    // local, within the game object
        Vectormath::Aos::Quat m_Rotation;
        Vectormath::Aos::Vector3 m_Scale;      // "scale" property and "set_scale"; (1, 1, 1)
        SpriteRenderConstants m_RenderConstants; // overrides and the values last hashed
        // Who hears "animation_done": a game object of the sprite's own
        // collection, kept by id and looked up when the animation ends, so a
        // listener deleted meanwhile is simply not found.
        uint64 m_ListenerId;
        uint64 m_ListenerComponent;            // fragment of the listener
    };

    // Position and texture coordinate of one vertex.
    struct SpriteVertex
    {
        float x, y, z;
        float u, v;
    };

    struct SpriteWorld
    {
        wyObjectPool<SpriteComponent> m_Components;   // user data: the pool index
        CompRenderConstants* m_ConstantSlots;         // per pool index, capacity of them
        wyArray<wyRender::RenderObject> m_RenderObjects; // this draw's, one per run at most
        wyGraphics::VertexDeclaration* m_VertexDeclaration;
        wyGraphics::HVertexBuffer m_VertexBuffer;
        SpriteVertex* m_VertexBufferData;             // six vertices per sprite of capacity
        SpriteVertex* m_VertexBufferWritePtr;         // next free vertex of this draw
        SpriteContext* m_Context;
    };

    // The corners of the six vertices of a quad for flip index j (bit 0
    // horizontal, bit 1 vertical).
    extern const uint8 SPRITE_TEX_COORD_ORDER[4][6];

    wyGameObject::CreateResult CompSpriteNewWorld(const wyGameObject::ComponentNewWorldParams& params);
    wyGameObject::CreateResult CompSpriteDeleteWorld(const wyGameObject::ComponentDeleteWorldParams& params);
    wyGameObject::CreateResult CompSpriteCreate(const wyGameObject::ComponentCreateParams& params);
    wyGameObject::CreateResult CompSpriteDestroy(const wyGameObject::ComponentDestroyParams& params);
    wyGameObject::CreateResult CompSpriteAddToUpdate(const wyGameObject::ComponentAddToUpdateParams& params);
    wyGameObject::UpdateResult CompSpriteUpdate(const wyGameObject::ComponentsUpdateParams& params);
    wyGameObject::UpdateResult CompSpriteRender(const wyGameObject::ComponentsRenderParams& params);
    wyGameObject::UpdateResult CompSpriteOnMessage(const wyGameObject::ComponentOnMessageParams& params);
    void CompSpriteOnReload(const wyGameObject::ComponentOnReloadParams& params);
    wyGameObject::PropertyResult CompSpriteGetProperty(const wyGameObject::ComponentGetPropertyParams& params,
                                                       wyGameObject::PropertyDesc& out);
    wyGameObject::PropertyResult CompSpriteSetProperty(const wyGameObject::ComponentSetPropertyParams& params);

    // The render-list dispatch of a sprite world (user data: the world).
    void SpriteRenderListDispatch(const wyRender::RenderListDispatchParams& params);
}

#endif
