// Small component kinds built in code for the game object tests: each
// records its callbacks in one shared event list and can be told to fail.
#ifndef GAMEOBJECT_TEST_KINDS_H
#define GAMEOBJECT_TEST_KINDS_H

#include <functional>
#include <string>
#include <vector>

#include <gameobject/gameobject.h>

namespace gotest
{
    // The callbacks are static functions that get their Kind back from the context pointer, log
    // "name.event" and then run the matching hook if one is set. A test changes behaviour through
    // the fail flags and hooks, without writing new callbacks.
    struct Kind
    {
        std::string m_Name;
        // Not owned. Several kinds can share one list, which then shows the order of calls across
        // kinds; null turns logging off.
        std::vector<std::string>* m_Events = nullptr;
        // The default -1 matches no component, so nothing fails until a test sets an index.
        int m_FailCreate = -1;      // component index whose Create fails
        bool m_FailInit = false;
        bool m_FailUpdate = false;
        // Raised by NewWorld and lowered by DeleteWorld, so it is back at zero once each world has
        // been deleted.
        int m_Worlds = 0;           // live worlds
        // Every world of a kind gets this same address, so worlds cannot be told apart by their
        // pointer.
        int m_World = 0;            // storage the world pointer points to
        // Hooks run after their event is logged, so anything a hook logs comes later in the list.
        std::function<void(const wyGameObject::ComponentsUpdateParams&)> m_UpdateHook;
        std::function<void(const wyGameObject::ComponentOnMessageParams&)> m_MessageHook;
        std::function<void(const wyGameObject::ComponentFinalParams&)> m_FinalHook;
        std::function<void(const wyGameObject::ComponentInitParams&)> m_InitHook;
        // Answers OnInput; without it the kind ignores every action.
        std::function<wyGameObject::InputResult(const wyGameObject::ComponentOnInputParams&)> m_InputHook;
        wyGameObject::ComponentType m_Type;

        void Log(const std::string& what)
        {
            if (m_Events)
                m_Events->push_back(m_Name + "." + what);
        }

        // Valid only while m_Type.m_Context still holds the pointer set by the constructor. A test
        // that replaces the context must also replace or clear these callbacks.
        static Kind* Of(void* context) { return (Kind*)context; }

        static wyGameObject::CreateResult NewWorld(const wyGameObject::ComponentNewWorldParams& p)
        {
            Kind* k = Of(p.m_Context);
            ++k->m_Worlds;
            *p.m_World = &k->m_World;
            k->Log("NewWorld");
            return wyGameObject::CREATE_RESULT_OK;
        }
        static wyGameObject::CreateResult DeleteWorld(const wyGameObject::ComponentDeleteWorldParams& p)
        {
            Kind* k = Of(p.m_Context);
            --k->m_Worlds;
            k->Log("DeleteWorld");
            return wyGameObject::CREATE_RESULT_OK;
        }
        static wyGameObject::CreateResult Create(const wyGameObject::ComponentCreateParams& p)
        {
            Kind* k = Of(p.m_Context);
            // Logged before the result is chosen, so a failing creation appears in the list too.
            // Component 2 of a kind named "a" gives "a.Create2".
            k->Log("Create" + std::to_string(p.m_ComponentIndex));
            // The slot pointer is null for a component without user data. Otherwise it receives
            // 100 plus the component index, which lets Destroy tell which component it was given.
            if (p.m_UserData)
                *p.m_UserData = 100 + p.m_ComponentIndex;
            return p.m_ComponentIndex == k->m_FailCreate ? wyGameObject::CREATE_RESULT_UNKNOWN_ERROR
                                                          : wyGameObject::CREATE_RESULT_OK;
        }
        static wyGameObject::CreateResult Destroy(const wyGameObject::ComponentDestroyParams& p)
        {
            Kind* k = Of(p.m_Context);
            // Takes the index back out of the slot: 102 gives "Destroy2". Without a slot the index
            // is unknown and plain "Destroy" is logged. A test that overwrites the slot changes
            // this text.
            k->Log(p.m_UserData ? "Destroy" + std::to_string(*p.m_UserData - 100) : std::string("Destroy"));
            return wyGameObject::CREATE_RESULT_OK;
        }
        static wyGameObject::CreateResult Init(const wyGameObject::ComponentInitParams& p)
        {
            Kind* k = Of(p.m_Context);
            k->Log("Init");
            // The hook runs even when m_FailInit is set; the flag affects only the result returned
            // afterwards.
            if (k->m_InitHook)
                k->m_InitHook(p);
            return k->m_FailInit ? wyGameObject::CREATE_RESULT_UNKNOWN_ERROR : wyGameObject::CREATE_RESULT_OK;
        }
        static wyGameObject::CreateResult Final(const wyGameObject::ComponentFinalParams& p)
        {
            Kind* k = Of(p.m_Context);
            k->Log("Final");
            if (k->m_FinalHook)
                k->m_FinalHook(p);
            return wyGameObject::CREATE_RESULT_OK;
        }
        static wyGameObject::CreateResult AddToUpdate(const wyGameObject::ComponentAddToUpdateParams& p)
        {
            Of(p.m_Context)->Log("AddToUpdate");
            return wyGameObject::CREATE_RESULT_OK;
        }
        static wyGameObject::UpdateResult Update(const wyGameObject::ComponentsUpdateParams& p)
        {
            Kind* k = Of(p.m_Context);
            k->Log("Update");
            if (k->m_UpdateHook)
                k->m_UpdateHook(p);
            // Failure is reported only after the event was logged and the hook has run, so the
            // update's effects still happen.
            return k->m_FailUpdate ? wyGameObject::UPDATE_RESULT_UNKNOWN_ERROR : wyGameObject::UPDATE_RESULT_OK;
        }
        static wyGameObject::UpdateResult OnMessage(const wyGameObject::ComponentOnMessageParams& p)
        {
            Kind* k = Of(p.m_Context);
            // Message ids are logged as decimal numbers, so a test that expects a hashed id must
            // build the text from the hash value.
            k->Log("OnMessage" + std::to_string(p.m_Message->m_Id));
            if (k->m_MessageHook)
                k->m_MessageHook(p);
            return wyGameObject::UPDATE_RESULT_OK;
        }
        // The constructor does not install this callback or PostUpdate, so a kind logs these
        // events only if a test sets them on m_Type itself.
        static wyGameObject::UpdateResult Render(const wyGameObject::ComponentsRenderParams& p)
        {
            Of(p.m_Context)->Log("Render");
            return wyGameObject::UPDATE_RESULT_OK;
        }
        static wyGameObject::UpdateResult PostUpdate(const wyGameObject::ComponentsPostUpdateParams& p)
        {
            Of(p.m_Context)->Log("PostUpdate");
            return wyGameObject::UPDATE_RESULT_OK;
        }
        static wyGameObject::InputResult OnInput(const wyGameObject::ComponentOnInputParams& p)
        {
            Kind* k = Of(p.m_Context);
            k->Log("OnInput" + std::to_string(p.m_InputAction->m_ActionId));
            return k->m_InputHook ? k->m_InputHook(p) : wyGameObject::INPUT_RESULT_IGNORED;
        }
        static void OnReload(const wyGameObject::ComponentOnReloadParams& p)
        {
            Of(p.m_Context)->Log("OnReload");
        }

        // A kind keyed by a made-up resource type handle.
        Kind(const char* name, uintptr_t resource_type, std::vector<std::string>* events, bool user_data = false)
            : m_Name(name), m_Events(events)
        {
            m_Type.m_ResourceType = resource_type;
            // Points into m_Name, so the name must not change once the type is in use.
            m_Type.m_Name = m_Name.c_str();
            // The type refers back to this object, which therefore has to stay at one address for
            // as long as the engine may call it.
            m_Type.m_Context = this;
            m_Type.m_NewWorldFunction = NewWorld;
            m_Type.m_DeleteWorldFunction = DeleteWorld;
            m_Type.m_CreateFunction = Create;
            m_Type.m_DestroyFunction = Destroy;
            m_Type.m_InitFunction = Init;
            m_Type.m_FinalFunction = Final;
            m_Type.m_AddToUpdateFunction = AddToUpdate;
            m_Type.m_UpdateFunction = Update;
            m_Type.m_OnReloadFunction = OnReload;
            m_Type.m_OnMessageFunction = OnMessage;
            m_Type.m_OnInputFunction = OnInput;
            // Decides whether each component of this kind takes a user data slot on its instance,
            // and so shifts the slot numbers of the components after it.
            m_Type.m_InstanceHasUserData = user_data ? 1 : 0;
        }
        // A copy's m_Type would still hold the context and name pointer of the original, so its
        // callbacks would act on the wrong object.
        Kind(const Kind&) = delete;
        Kind& operator=(const Kind&) = delete;
    };

    // A prototype built in code from registered kinds.
    struct TestPrototype
    {
        wyGameObject::Prototype m_Prototype;

        // The kind must already be registered and the types sorted, because both the type and its
        // index are looked up here and stored. The order of calls becomes the order of components.
        void Add(wyGameObject::Register* reg, Kind& kind, uint64 id, uint64 resource_id = 0)
        {
            wyGameObject::Prototype::Component c;
            c.m_Id = id;
            c.m_ResourceId = resource_id;
            uint32 index = 0;
            // The lookup uses the resource type and not the name, so two kinds with the same
            // number could not be told apart.
            c.m_Type = wyGameObject::FindComponentType(reg, kind.m_Type.m_ResourceType, &index);
            c.m_TypeIndex = index;
            wyArray<wyGameObject::Prototype::Component>& a = m_Prototype.m_Components;
            // Push needs free capacity, so a full array is first extended by four entries.
            if (a.Full())
                a.OffsetCapacity(4);
            a.Push(c);
        }
    };
}

#endif
