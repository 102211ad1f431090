// wyGameSystem: the component kinds and resource kinds that bind rendering,
// physics, sound, particles, rig animation, GUI and input into game objects.
//
// This header holds the context records the engine fills from the project
// settings and hands unchanged to every callback of a kind, the setting keys
// that components name in their "buffer full" lines, the GUI component's
// callbacks for the GUI library context, and the two registration entry
// points. The kinds themselves are rows of two tables (resource kinds,
// component kinds) kept in registration order; a kind joins by adding its row.
//
// Threads: registration runs once per run on the main thread, after the game
// object runtime's own kinds and before any collection loads.
#ifndef WY_GAMESYS_H
#define WY_GAMESYS_H

#include <stdint.h>

#include <wylib/array.h>
#include <wylib/shared_types.h>
#include <gameobject/gameobject.h>
#include <resource/resource.h>

namespace wyRender
{
    struct RenderContext;
}
namespace wyRig
{
    struct RigContext;
}
namespace wyGui
{
    struct Context;
    struct Scene;
    struct TextMetrics;
}
namespace wyMessage
{
    struct URL;
}
namespace wyInput
{
    struct Context;
}
namespace wyScript
{
    struct Context;
}

namespace wyGameSystem
{
    // Setting keys of five per-collection capacities.
    extern const char* const COLLECTION_FACTORY_MAX_COUNT_KEY; // "collectionfactory.max_count"
    extern const char* const COLLECTION_PROXY_MAX_COUNT_KEY;   // "collection_proxy.max_count"
    extern const char* const PHYSICS_MAX_COLLISIONS_KEY;       // "physics.max_collisions"
    extern const char* const PHYSICS_MAX_CONTACTS_KEY;         // "physics.max_contacts"
    extern const char* const FACTORY_MAX_COUNT_KEY;            // "factory.max_count"

    struct PhysicsContext
    {
        void* m_Context;               // the 2D or the 3D physics context
        uint32 m_MaxCollisionCount;    // "physics.max_collisions" (64)
        uint32 m_MaxContactPointCount; // "physics.max_contacts" (128)
        bool m_Debug;                  // "physics.debug" non-zero
        bool m_3D;                     // the physics type is 3D
    };

    struct ParticleFXContext
    {
        wyResource::HFactory m_Factory;
        wyRender::RenderContext* m_RenderContext;
        uint32 m_MaxParticleFXCount; // "particle_fx.max_count" (64)
        uint32 m_MaxParticleCount;   // "particle_fx.max_particle_count" (1024)
        bool m_Debug;
    };

    struct SpriteContext
    {
        wyRender::RenderContext* m_RenderContext;
        uint32 m_MaxSpriteCount; // "sprite.max_count" (128)
        uint32 m_Subpixels : 1;  // "sprite.subpixels" (1)
    };

    struct ModelContext
    {
        wyRender::RenderContext* m_RenderContext;
        wyRig::RigContext* m_RigContext;
        wyResource::HFactory m_Factory;
        uint32 m_MaxModelCount; // "model.max_count" (128)
    };

    struct SpineModelContext
    {
        wyRender::RenderContext* m_RenderContext;
        wyRig::RigContext* m_RigContext;
        wyResource::HFactory m_Factory;
        uint32 m_MaxSpineModelCount; // "spine.max_count" (128)
    };

    struct LabelContext
    {
        wyRender::RenderContext* m_RenderContext;
        uint32 m_MaxLabelCount; // "label.max_count" (64)
        uint32 m_Subpixels : 1; // "label.subpixels" (1)
    };

    struct CollectionProxyContext
    {
        wyResource::HFactory m_Factory;
        uint32 m_MaxCollectionProxyCount; // "collection_proxy.max_count" (8)
    };

    struct FactoryContext
    {
        uint32 m_MaxFactoryCount; // "factory.max_count" (128)
    };

    struct CollectionFactoryContext
    {
        uint32 m_MaxCollectionFactoryCount; // "collectionfactory.max_count" (128)
    };

    // A GUI component world; the GUI component kind defines it.
    struct GuiWorld;

    struct GuiContext
    {
        // No worlds yet (room for 128), null contexts, 64 components.
        GuiContext();

        wyArray<GuiWorld*> m_Worlds;         // every live GUI component world
        wyRender::RenderContext* m_RenderContext;
        wyGui::Context* m_GuiContext;
        wyScript::Context* m_ScriptContext;  // the context GUI scripts run in
        wyRig::RigContext* m_RigContext;
        uint32 m_MaxGuiComponents;           // "gui.max_count" (64)
    };

    // What the GUI library context asks of the game world about a GUI
    // component's scene; the engine puts these four in the context's params.
    // The scene's address: its game object in its collection's socket, the component as fragment.
    void GuiGetURLCallback(wyGui::Scene* scene, wyMessage::URL* url);
    // The scene's game object instance.
    void* GuiGetUserDataCallback(wyGui::Scene* scene);
    // path (length bytes) relative to the scene's game object; length 0: that object's own identifier.
    uint64 GuiResolvePathCallback(wyGui::Scene* scene, const char* path, uint32 length);
    // The metrics of text in font (a wyRender::FontMap).
    void GuiGetTextMetricsCallback(const void* font, const char* text, float width, bool line_break, float leading,
                                   float tracking, wyGui::TextMetrics* out_metrics);

    // Registers the game-system resource kinds in table order. The first
    // refusal logs FATAL naming the extension and returns the factory's
    // result; the kinds after it stay unregistered.
    wyResource::Result RegisterResourceTypes(wyResource::HFactory factory, wyRender::RenderContext* render_context,
                                             GuiContext* gui_context, wyInput::Context* input_context,
                                             PhysicsContext* physics_context);

    // Registers the game-system component kinds in table order; their
    // resource kinds must be registered. A missing resource kind logs a
    // WARNING and gives RESULT_UNKNOWN_ERROR; a refusal by the register gives
    // its result. Either way the kinds after it stay unregistered.
    wyGameObject::Result RegisterComponentTypes(wyResource::HFactory factory, wyGameObject::Register* reg,
                                                wyRender::RenderContext* render_context,
                                                PhysicsContext* physics_context,
                                                ParticleFXContext* particlefx_context, GuiContext* gui_context,
                                                SpriteContext* sprite_context,
                                                CollectionProxyContext* collection_proxy_context,
                                                FactoryContext* factory_context,
                                                CollectionFactoryContext* collection_factory_context,
                                                SpineModelContext* spine_model_context,
                                                ModelContext* model_context, LabelContext* label_context);
}

#endif
