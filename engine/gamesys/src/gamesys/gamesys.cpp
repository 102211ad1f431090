// Contexts, setting keys and the table-driven registration of the kinds.
#include <gamesys/gamesys.h>

#include <render/render.h>
#include <wylib/log.h>

#include "gamesys/registration_private.h"

namespace wyGameSystem
{
    // The spelling is not uniform: "collectionfactory.max_count" runs its first two words together
    // while "collection_proxy.max_count" has an underscore, so take a key from these constants and
    // do not rebuild it by pattern.
    const char* const COLLECTION_FACTORY_MAX_COUNT_KEY = "collectionfactory.max_count";
    const char* const COLLECTION_PROXY_MAX_COUNT_KEY = "collection_proxy.max_count";
    const char* const PHYSICS_MAX_COLLISIONS_KEY = "physics.max_collisions";
    const char* const PHYSICS_MAX_CONTACTS_KEY = "physics.max_contacts";
    const char* const FACTORY_MAX_COUNT_KEY = "factory.max_count";

    // The GUI component appends a world per collection; 128 covers the
    // usual number of live collections without growing.
    static const uint32 GUI_WORLD_CAPACITY = 128;

    // The context pointers start null and have to be assigned by whoever owns the context; nothing
    // here looks them up. The component limit starts at 64 and stays a plain member, so it can be
    // changed after construction.
    GuiContext::GuiContext()
        : m_RenderContext(nullptr), m_GuiContext(nullptr), m_ScriptContext(nullptr), m_RigContext(nullptr),
          m_MaxGuiComponents(64)
    {
        // This reserves room and adds no world.
        m_Worlds.SetCapacity(GUI_WORLD_CAPACITY);
    }

    // Starting from null lets each registration function fill in just the contexts it was given.
    // RegisterResourceTypes, for example, never sets m_Sprite, and a row that named a context left
    // unset would hand null to its callbacks.
    RegistrationContexts::RegistrationContexts()
        : m_RenderContext(nullptr), m_GraphicsContext(nullptr), m_InputContext(nullptr), m_Physics(nullptr),
          m_ParticleFX(nullptr), m_Gui(nullptr), m_Sprite(nullptr), m_CollectionProxy(nullptr), m_Factory(nullptr),
          m_CollectionFactory(nullptr), m_SpineModel(nullptr), m_Model(nullptr), m_Label(nullptr)
    {
    }

    // Turns the kind named in a row into the matching pointer. The type is lost in the void*, so a
    // resource's callbacks must cast back to exactly the type chosen here:
    // ResCollisionObjectCreate casts its context to PhysicsContext*, which holds because its row
    // says RESOURCE_CONTEXT_PHYSICS.
    void* GetResourceContext(ResourceContextKind kind, const RegistrationContexts& c)
    {
        // There is no default label, so a compiler that checks enum switches can point out a newly
        // added kind that has no case here.
        switch (kind)
        {
        case RESOURCE_CONTEXT_NONE: return nullptr;
        case RESOURCE_CONTEXT_PHYSICS: return c.m_Physics;
        case RESOURCE_CONTEXT_GRAPHICS: return c.m_GraphicsContext;
        case RESOURCE_CONTEXT_RENDER: return c.m_RenderContext;
        case RESOURCE_CONTEXT_GUI: return c.m_Gui;
        case RESOURCE_CONTEXT_INPUT: return c.m_InputContext;
        }
        // Reached when the value is none of the enumerators; the callbacks then get null, just as
        // with RESOURCE_CONTEXT_NONE.
        return nullptr;
    }

    // The component counterpart of GetResourceContext, with the same need for the row's kind and
    // the callbacks' cast to agree. It has no graphics or input case, which is why
    // RegisterComponentTypes can leave those two members null.
    void* GetComponentContext(ComponentContextKind kind, const RegistrationContexts& c)
    {
        switch (kind)
        {
        case COMPONENT_CONTEXT_NONE: return nullptr;
        case COMPONENT_CONTEXT_RENDER: return c.m_RenderContext;
        case COMPONENT_CONTEXT_PHYSICS: return c.m_Physics;
        case COMPONENT_CONTEXT_PARTICLEFX: return c.m_ParticleFX;
        case COMPONENT_CONTEXT_GUI: return c.m_Gui;
        case COMPONENT_CONTEXT_SPRITE: return c.m_Sprite;
        case COMPONENT_CONTEXT_COLLECTION_PROXY: return c.m_CollectionProxy;
        case COMPONENT_CONTEXT_FACTORY: return c.m_Factory;
        case COMPONENT_CONTEXT_COLLECTION_FACTORY: return c.m_CollectionFactory;
        case COMPONENT_CONTEXT_SPINE_MODEL: return c.m_SpineModel;
        case COMPONENT_CONTEXT_MODEL: return c.m_Model;
        case COMPONENT_CONTEXT_LABEL: return c.m_Label;
        }
        return nullptr;
    }

    // Registers in table order and stops at the first row the factory refuses, returning the
    // factory's own result. Rows before the refused one stay registered, since nothing here undoes
    // them. A table holding just its ending row gives RESULT_OK.
    wyResource::Result RegisterResourceRows(wyResource::HFactory factory, const ResourceTypeRow* rows,
                                            const RegistrationContexts& contexts)
    {
        // The null extension is the sole stop condition, as no row count is passed; a table
        // without that last row would be read past its end.
        for (const ResourceTypeRow* row = rows; row->m_Extension; ++row)
        {
            // The context is resolved to a pointer at this moment. The caller's
            // RegistrationContexts may therefore be a local variable, but changing it afterwards
            // does not alter types already registered.
            wyResource::Result r =
                wyResource::RegisterType(factory, row->m_Extension, GetResourceContext(row->m_Context, contexts),
                                         row->m_Preload, row->m_Create, row->m_Destroy, row->m_Recreate);
            if (r != wyResource::RESULT_OK)
            {
                wyLogFatal("Unable to register resource type: %s", row->m_Extension);
                return r;
            }
        }
        return wyResource::RESULT_OK;
    }

    // Ties each component kind to the resource type with the same extension, so the resource types
    // must already be registered in this factory. A missing one is logged and reported as
    // RESULT_UNKNOWN_ERROR, which hides the factory's code from the caller, while a refusal by
    // RegisterComponentType is passed on unchanged and without a log line. Either way the earlier
    // rows stay registered.
    wyGameObject::Result RegisterComponentRows(wyResource::HFactory factory, wyGameObject::Register* reg,
                                               const ComponentTypeRow* rows, const RegistrationContexts& contexts)
    {
        for (const ComponentTypeRow* row = rows; row->m_Extension; ++row)
        {
            // Declared inside the loop so that no value from the previous row can carry over into
            // this one.
            wyGameObject::ComponentType type;
            wyResource::Result fr = wyResource::GetTypeFromExtension(factory, row->m_Extension, &type.m_ResourceType);
            if (fr != wyResource::RESULT_OK)
            {
                wyLogWarning("Unable to get resource type for '%s' (%d)", row->m_Extension, (int)fr);
                return wyGameObject::RESULT_UNKNOWN_ERROR;
            }
            // The one extension string serves both as the component's name and as the key of the
            // resource lookup above.
            type.m_Name = row->m_Extension;
            type.m_Context = GetComponentContext(row->m_Context, contexts);
            type.m_NewWorldFunction = row->m_NewWorld;
            type.m_DeleteWorldFunction = row->m_DeleteWorld;
            type.m_CreateFunction = row->m_Create;
            type.m_DestroyFunction = row->m_Destroy;
            type.m_InitFunction = row->m_Init;
            type.m_FinalFunction = row->m_Final;
            type.m_AddToUpdateFunction = row->m_AddToUpdate;
            type.m_UpdateFunction = row->m_Update;
            type.m_RenderFunction = row->m_Render;
            type.m_PostUpdateFunction = row->m_PostUpdate;
            type.m_OnMessageFunction = row->m_OnMessage;
            type.m_OnInputFunction = row->m_OnInput;
            type.m_OnReloadFunction = row->m_OnReload;
            type.m_GetPropertyFunction = row->m_GetProperty;
            type.m_SetPropertyFunction = row->m_SetProperty;
            // Masking gives 0 or the flag's own value (1, 2 or 4), and the conditional brings that
            // down to 0 or 1. Flags of 3 give user data 1, reads 1, writes 0; flags of 7 set all
            // three.
            type.m_InstanceHasUserData = (row->m_Flags & COMPONENT_FLAG_USER_DATA) ? 1 : 0;
            type.m_ReadsTransforms = (row->m_Flags & COMPONENT_FLAG_READS_TRANSFORMS) ? 1 : 0;
            type.m_WritesTransforms = (row->m_Flags & COMPONENT_FLAG_WRITES_TRANSFORMS) ? 1 : 0;
            type.m_UpdateOrderPrio = row->m_Priority;
            wyGameObject::Result r = wyGameObject::RegisterComponentType(reg, type);
            if (r != wyGameObject::RESULT_OK)
                return r;
        }
        return wyGameObject::RESULT_OK;
    }

    // Call this before RegisterComponentTypes on the same factory, because that function looks up
    // the types registered here by extension.
    wyResource::Result RegisterResourceTypes(wyResource::HFactory factory, wyRender::RenderContext* render_context,
                                             GuiContext* gui_context, wyInput::Context* input_context,
                                             PhysicsContext* physics_context)
    {
        RegistrationContexts contexts;
        contexts.m_RenderContext = render_context;
        // A null render context is accepted: the graphics context is then null too, and rows that
        // ask for either one are registered with a null context.
        contexts.m_GraphicsContext = render_context ? wyRender::GetGraphicsContext(render_context) : nullptr;
        contexts.m_Gui = gui_context;
        contexts.m_InputContext = input_context;
        contexts.m_Physics = physics_context;
        return RegisterResourceRows(factory, RESOURCE_TYPE_ROWS, contexts);
    }

    // Needs a factory that has been through RegisterResourceTypes. The contexts are passed on
    // without a null check, so a null argument surfaces later as a null context in the callbacks
    // of the kinds that use it.
    wyGameObject::Result RegisterComponentTypes(wyResource::HFactory factory, wyGameObject::Register* reg,
                                                wyRender::RenderContext* render_context,
                                                PhysicsContext* physics_context,
                                                ParticleFXContext* particlefx_context, GuiContext* gui_context,
                                                SpriteContext* sprite_context,
                                                CollectionProxyContext* collection_proxy_context,
                                                FactoryContext* factory_context,
                                                CollectionFactoryContext* collection_factory_context,
                                                SpineModelContext* spine_model_context,
                                                ModelContext* model_context, LabelContext* label_context)
    {
        RegistrationContexts contexts;
        contexts.m_RenderContext = render_context;
        contexts.m_Physics = physics_context;
        contexts.m_ParticleFX = particlefx_context;
        contexts.m_Gui = gui_context;
        contexts.m_Sprite = sprite_context;
        contexts.m_CollectionProxy = collection_proxy_context;
        contexts.m_Factory = factory_context;
        contexts.m_CollectionFactory = collection_factory_context;
        contexts.m_SpineModel = spine_model_context;
        contexts.m_Model = model_context;
        contexts.m_Label = label_context;
        return RegisterComponentRows(factory, reg, COMPONENT_TYPE_ROWS, contexts);
    }
}
