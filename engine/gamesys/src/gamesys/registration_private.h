// The two registration tables as data, and the table-driven registration
// that RegisterResourceTypes and RegisterComponentTypes run over them.
#ifndef WY_GAMESYS_REGISTRATION_PRIVATE_H
#define WY_GAMESYS_REGISTRATION_PRIVATE_H

#include <gamesys/gamesys.h>

namespace wyGraphics
{
    struct Context;
}

namespace wyGameSystem
{
    // Which of the engine's contexts a kind's callbacks receive.
    enum ResourceContextKind
    {
        RESOURCE_CONTEXT_NONE = 0,
        RESOURCE_CONTEXT_PHYSICS,
        RESOURCE_CONTEXT_GRAPHICS, // taken from the render context
        RESOURCE_CONTEXT_RENDER,
        RESOURCE_CONTEXT_GUI,
        RESOURCE_CONTEXT_INPUT,
    };

    enum ComponentContextKind
    {
        COMPONENT_CONTEXT_NONE = 0,
        COMPONENT_CONTEXT_RENDER,
        COMPONENT_CONTEXT_PHYSICS,
        COMPONENT_CONTEXT_PARTICLEFX,
        COMPONENT_CONTEXT_GUI,
        COMPONENT_CONTEXT_SPRITE,
        COMPONENT_CONTEXT_COLLECTION_PROXY,
        COMPONENT_CONTEXT_FACTORY,
        COMPONENT_CONTEXT_COLLECTION_FACTORY,
        COMPONENT_CONTEXT_SPINE_MODEL,
        COMPONENT_CONTEXT_MODEL,
        COMPONENT_CONTEXT_LABEL,
    };

    // Flags of a component row.
    enum
    {
        COMPONENT_FLAG_USER_DATA = 1,        // m_InstanceHasUserData
        COMPONENT_FLAG_READS_TRANSFORMS = 2,  // m_ReadsTransforms
        COMPONENT_FLAG_WRITES_TRANSFORMS = 4, // m_WritesTransforms
    };

    // One resource kind. A row with a null extension ends the table.
    struct ResourceTypeRow
    {
        const char* m_Extension;
        ResourceContextKind m_Context;
        wyResource::ResourcePreloadFunction m_Preload; // null: loads on the main thread only
        wyResource::ResourceCreateFunction m_Create;
        wyResource::ResourceDestroyFunction m_Destroy;
        wyResource::ResourceRecreateFunction m_Recreate;
    };

    // One component kind; callbacks left null stay null in the register.
    // A row with a null extension ends the table.
    struct ComponentTypeRow
    {
        const char* m_Extension;
        ComponentContextKind m_Context;
        uint16 m_Priority;
        uint32 m_Flags;
        wyGameObject::ComponentNewWorld m_NewWorld;
        wyGameObject::ComponentDeleteWorld m_DeleteWorld;
        wyGameObject::ComponentCreate m_Create;
        wyGameObject::ComponentDestroy m_Destroy;
        wyGameObject::ComponentInit m_Init;
        wyGameObject::ComponentFinal m_Final;
        wyGameObject::ComponentAddToUpdate m_AddToUpdate;
        wyGameObject::ComponentsUpdate m_Update;
        wyGameObject::ComponentsRender m_Render;
        wyGameObject::ComponentsPostUpdate m_PostUpdate;
        wyGameObject::ComponentOnMessage m_OnMessage;
        wyGameObject::ComponentOnInput m_OnInput;
        wyGameObject::ComponentOnReload m_OnReload;
        wyGameObject::ComponentGetProperty m_GetProperty;
        wyGameObject::ComponentSetProperty m_SetProperty;
    };

    // Every context a row may name; unused ones may be null.
    struct RegistrationContexts
    {
        RegistrationContexts();
        wyRender::RenderContext* m_RenderContext;
        wyGraphics::Context* m_GraphicsContext;
        wyInput::Context* m_InputContext;
        PhysicsContext* m_Physics;
        ParticleFXContext* m_ParticleFX;
        GuiContext* m_Gui;
        SpriteContext* m_Sprite;
        CollectionProxyContext* m_CollectionProxy;
        FactoryContext* m_Factory;
        CollectionFactoryContext* m_CollectionFactory;
        SpineModelContext* m_SpineModel;
        ModelContext* m_Model;
        LabelContext* m_Label;
    };

    // The game systems' tables, each ended by a row with a null extension.
    extern const ResourceTypeRow RESOURCE_TYPE_ROWS[];
    extern const ComponentTypeRow COMPONENT_TYPE_ROWS[];

    void* GetResourceContext(ResourceContextKind kind, const RegistrationContexts& contexts);
    void* GetComponentContext(ComponentContextKind kind, const RegistrationContexts& contexts);

    // Registers rows up to the ending row; see RegisterResourceTypes.
    wyResource::Result RegisterResourceRows(wyResource::HFactory factory, const ResourceTypeRow* rows,
                                            const RegistrationContexts& contexts);
    // Registers rows up to the ending row; see RegisterComponentTypes.
    wyGameObject::Result RegisterComponentRows(wyResource::HFactory factory, wyGameObject::Register* reg,
                                               const ComponentTypeRow* rows, const RegistrationContexts& contexts);
}

#endif
