// The native side of analytics: the socket, the script context and the
// script instance, and the calls into the analytics script. Every call into
// Lua goes through wyScript::PCall with the script instance as the running
// instance, so that http.request addresses its replies to "@tracking".
#include "tracking/tracking.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <script/script.h>
#include <script/script_binding.h>
#include <wbx/wbx.h>
#include <wylib/dstrings.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "tracking/tracking.wbx.h"

#ifndef WY_TRACKING_DEFAULT_URL
#define WY_TRACKING_DEFAULT_URL ""
#endif

// The analytics script, embedded at build time.
extern const unsigned char WY_TRACKING_LUA[];
extern const unsigned int WY_TRACKING_LUA_SIZE;

namespace wyTracking
{
    const char* const SOCKET_NAME = "@tracking";
    const char* const SCRIPT_TYPE_NAME = "TrackingScript";
    const char* const SCRIPT_CHUNK_NAME = "tracking.lua";

    struct Context
    {
        wyScript::Context* m_ScriptContext;
        wyMessage::HSocket m_Socket;
        int m_InstanceReference; // registry reference of the "TrackingScript" userdata
    };

    // The "TrackingScript" userdata.
    struct ScriptInstance
    {
        Context* m_Context;
    };

    NewParams::NewParams()
    {
        m_Config = 0;
        m_DefaultUrl = WY_TRACKING_DEFAULT_URL;
        m_Script = (const char*)WY_TRACKING_LUA;
        m_ScriptSize = WY_TRACKING_LUA_SIZE;
        m_RequestTimeout = 30.0f;
    }

    static int Script_GetURL(lua_State* L)
    {
        ScriptInstance* instance = (ScriptInstance*)wyScript::CheckUserType(L, 1, SCRIPT_TYPE_NAME);
        wyMessage::URL url;
        wyMessage::ResetURL(url);
        url.m_Socket = instance->m_Context->m_Socket;
        wyScript::PushURL(L, url);
        return 1;
    }

    static int Script_IsValid(lua_State* L)
    {
        ScriptInstance* instance = (ScriptInstance*)wyScript::CheckUserType(L, 1, SCRIPT_TYPE_NAME);
        lua_pushboolean(L, instance->m_Context != 0);
        return 1;
    }

    static const wyScript::Binding SCRIPT_META[] = {
        wyScript::Bind<Script_GetURL>("__get_url"),
        wyScript::Bind<Script_IsValid>("__is_valid"),
    };

    // Makes the script instance the running instance.
    static void SetInstance(Context* context, lua_State* L)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, context->m_InstanceReference);
        wyScript::SetInstance(L);
    }

    static void ClearInstance(lua_State* L)
    {
        lua_pushnil(L);
        wyScript::SetInstance(L);
    }

    // Calls the global name with the nargs arguments on top of the stack;
    // false when the call failed (logged by PCall) or name is no function.
    static bool CallGlobal(Context* context, const char* name, int nargs)
    {
        lua_State* L = wyScript::GetLuaState(context->m_ScriptContext);
        lua_getglobal(L, name);
        if (!lua_isfunction(L, -1))
        {
            lua_pop(L, 1 + nargs);
            wyLogError("The analytics script has no function '%s'.", name);
            return false;
        }
        lua_insert(L, -1 - nargs);
        SetInstance(context, L);
        bool ok = wyScript::PCall(L, nargs, 0) == 0;
        ClearInstance(L);
        return ok;
    }

    // Protected body of a reply delivery: (callback, message) -> callback(instance, id, message table).
    static int DeliverReply(lua_State* L)
    {
        wyMessage::Message* message = (wyMessage::Message*)lua_touserdata(L, 2);
        luaL_checktype(L, 1, LUA_TFUNCTION);
        lua_pushvalue(L, 1);
        wyScript::GetInstance(L);
        wyScript::PushHash(L, message->m_Id);
        if (message->m_Descriptor)
            wyScript::PushWBX(L, (const wyWBX::Descriptor*)message->m_Descriptor, (const char*)message->m_Data,
                              message->m_DataSize, true);
        else if (message->m_DataSize > 0)
            wyScript::PushTable(L, (const char*)message->m_Data, message->m_DataSize);
        else
            lua_newtable(L);
        lua_call(L, 3, 0);
        return 0;
    }

    // Protected body of an event delivery: (on_event, message) -> on_event(event table).
    static int DeliverEvent(lua_State* L)
    {
        wyMessage::Message* message = (wyMessage::Message*)lua_touserdata(L, 2);
        lua_pushvalue(L, 1);
        wyScript::PushWBX(L, wyTrackingWBX::TrackingEvent::m_WBXDescriptor, (const char*)message->m_Data,
                          message->m_DataSize, true);
        lua_call(L, 1, 0);
        return 0;
    }

    static void Dispatch(wyMessage::Message* message, void* user_ptr)
    {
        Context* context = (Context*)user_ptr;
        lua_State* L = wyScript::GetLuaState(context->m_ScriptContext);
        if (message->m_Receiver.m_Function != 0)
        {
            // The callback's word is taken (and its reference released)
            // whatever the callback does; a stale word calls nothing.
            lua_pushcfunction(L, wyScript::CheckedBinding<DeliverReply>);
            if (wyScript::TakeCallbackWord(L, message->m_Receiver.m_Function))
            {
                lua_pushlightuserdata(L, message);
                wyScript::PCall(L, 2, 0);
            }
            else
            {
                lua_pop(L, 1);
            }
        }
        else if (message->m_Descriptor == (uintptr)wyTrackingWBX::TrackingEvent::m_WBXDescriptor &&
                 message->m_DataSize >= sizeof(wyTrackingWBX::TrackingEvent))
        {
            lua_pushcfunction(L, wyScript::CheckedBinding<DeliverEvent>);
            lua_getglobal(L, "on_event");
            lua_pushlightuserdata(L, message);
            if (wyScript::PCall(L, 2, 0) != 0)
                wyLogWarning("PCall failed when dispatching event");
        }
    }

    // A tracking_event posted by PostSimpleEvent: the record, then the type
    // text; the string member holds the text's offset from the record, as in
    // every block posted to a socket.
    struct SimpleEventBlock
    {
        wyTrackingWBX::TrackingEvent m_Event;
        char m_Type[3072];
    };

    // Drops a queued message, releasing the callback reference a reply holds.
    static void ReleaseMessage(wyMessage::Message* message, void* user_ptr)
    {
        Context* context = (Context*)user_ptr;
        if (message->m_Receiver.m_Function != 0)
        {
            lua_State* L = wyScript::GetLuaState(context->m_ScriptContext);
            if (wyScript::TakeCallbackWord(L, message->m_Receiver.m_Function))
                lua_pop(L, 1);
        }
    }

    Context* New(wyConfigFile::HConfig config)
    {
        NewParams params;
        params.m_Config = config;
        return New(params);
    }

    Context* New(const NewParams& params)
    {
        WY_ASSERT(params.m_Script != 0);
        wyMessage::HSocket socket = 0;
        if (wyMessage::NewSocket(SOCKET_NAME, &socket) != wyMessage::RESULT_OK)
        {
            wyLogFatal("Could not create socket '%s'.", SOCKET_NAME);
            return 0;
        }

        Context* context = (Context*)calloc(1, sizeof(Context));
        WY_ASSERT(context != 0);
        context->m_Socket = socket;
        context->m_ScriptContext = wyScript::NewContext(params.m_Config, 0);
        wyScript::Initialize(context->m_ScriptContext);
        lua_State* L = wyScript::GetLuaState(context->m_ScriptContext);

        wyScript::RegisterType(L, SCRIPT_TYPE_NAME, wyScript::BindingList(), SCRIPT_META);
        ScriptInstance* instance = (ScriptInstance*)lua_newuserdata(L, sizeof(ScriptInstance));
        instance->m_Context = context;
        luaL_getmetatable(L, SCRIPT_TYPE_NAME);
        lua_setmetatable(L, -2);
        context->m_InstanceReference = wyScript::Ref(L, LUA_REGISTRYINDEX);

        char chunk_name[64];
        wyStrlCpy(chunk_name, "=", sizeof(chunk_name));
        wyStrlCat(chunk_name, SCRIPT_CHUNK_NAME, sizeof(chunk_name));
        bool ok = true;
        if (luaL_loadbuffer(L, params.m_Script, params.m_ScriptSize, chunk_name) != 0)
        {
            wyLogError("%s", lua_tostring(L, -1));
            lua_pop(L, 1);
            ok = false;
        }
        else
        {
            // The chunk's arguments: the default configuration endpoint and
            // the requests' time limit.
            lua_pushstring(L, params.m_DefaultUrl ? params.m_DefaultUrl : "");
            lua_pushnumber(L, params.m_RequestTimeout);
            SetInstance(context, L);
            ok = wyScript::PCall(L, 2, 0) == 0;
            ClearInstance(L);
        }
        if (!ok)
        {
            Delete(context);
            return 0;
        }
        return context;
    }

    void Start(Context* context, const char* save_folder_name, const char* engine_version)
    {
        WY_ASSERT(context != 0);
        lua_State* L = wyScript::GetLuaState(context->m_ScriptContext);
        lua_pushstring(L, save_folder_name ? save_folder_name : "");
        lua_pushstring(L, engine_version ? engine_version : "");
        if (!CallGlobal(context, "start", 2))
            wyLogError("Could not start stats system.");
    }

    void Update(Context* context, float dt)
    {
        WY_ASSERT(context != 0);
        lua_State* L = wyScript::GetLuaState(context->m_ScriptContext);
        SetInstance(context, L);
        wyMessage::Dispatch(context->m_Socket, Dispatch, context);
        lua_pushnumber(L, dt);
        if (!CallGlobal(context, "update", 1))
            wyLogWarning("Tracking update did not complete without errors.");
    }

    void PostSimpleEvent(Context* context, const char* type)
    {
        WY_ASSERT(context != 0 && type != 0);
        SimpleEventBlock block;
        memset(&block.m_Event, 0, sizeof(block.m_Event));
        size_t length = strlen(type);
        if (length >= sizeof(block.m_Type))
        {
            wyLogError("Tracking event type too long (%u bytes); not posted.", (unsigned)length);
            return;
        }
        memcpy(block.m_Type, type, length + 1);
        uintptr offset = (uintptr)offsetof(SimpleEventBlock, m_Type);
        memcpy(&block.m_Event.m_Type, &offset, sizeof(offset));
        wyMessage::URL receiver;
        wyMessage::ResetURL(receiver);
        receiver.m_Socket = context->m_Socket;
        uint32 size = (uint32)(offset + length + 1);
        if (wyMessage::Post(0, &receiver, wyTrackingWBX::TrackingEvent::m_WBXHash, 0,
                            (uintptr)wyTrackingWBX::TrackingEvent::m_WBXDescriptor, &block, size,
                            0) != wyMessage::RESULT_OK)
            wyLogError("Could not post tracking event '%s'.", type);
    }

    void Finalize(Context* context)
    {
        WY_ASSERT(context != 0);
        Update(context, 0.0f);
        CallGlobal(context, "finalize", 0);
    }

    void Delete(Context* context)
    {
        if (!context)
            return;
        lua_State* L = wyScript::GetLuaState(context->m_ScriptContext);
        // Stops this context's use of the HTTP service first, so that few
        // replies can still arrive; those queued now give their references back.
        wyScript::Finalize(context->m_ScriptContext);
        wyMessage::Dispatch(context->m_Socket, ReleaseMessage, context);
        wyMessage::DeleteSocket(context->m_Socket);
        wyScript::Unref(L, LUA_REGISTRYINDEX, context->m_InstanceReference);
        wyScript::DeleteContext(context->m_ScriptContext);
        free(context);
    }

    wyMessage::HSocket GetSocket(Context* context)
    {
        WY_ASSERT(context != 0);
        return context->m_Socket;
    }

    wyScript::Context* GetScriptContext(Context* context)
    {
        WY_ASSERT(context != 0);
        return context->m_ScriptContext;
    }
}
