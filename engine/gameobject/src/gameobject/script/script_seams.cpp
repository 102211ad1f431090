// The script half's side of the core's seams: its fillings, installed when
// the half is linked in, and the entry points that reach them.
#include <string.h>

#include <script/script.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "gameobject/gameobject_script.h"
#include "gameobject/seams.h"
#include "gameobject/script/gameobject_script_private.h"

namespace wyGameObject
{
    static wyResource::Result RegisterAllResourceTypes(wyResource::HFactory factory, Register* reg,
                                                       wyScript::Context* script_context,
                                                       ModuleContext* module_context)
    {
        wyResource::Result r = RegisterCoreResourceTypes(factory, reg);
        if (r != wyResource::RESULT_OK)
            return r;
        return RegisterScriptResourceTypes(factory, script_context, module_context);
    }

    static bool ResolvePropertyURL(lua_State* L, const char* text, wyMessage::URL* url,
                                   wyMessage::URL* default_url)
    {
        return wyScript::ResolveURL(L, text, url, default_url) == wyMessage::RESULT_OK;
    }

    // Runs before main in every program that links this unit, and every
    // program that uses the script half links it: the entry points below live here.
    static bool InstallSeams()
    {
        Seams* seams = GetSeams();
        seams->m_RegisterResourceTypes = RegisterAllResourceTypes;
        seams->m_RegisterComponentTypes = RegisterBuiltInComponentTypes;
        seams->m_Initialize = InitializeScriptAPI;
        seams->m_SetScriptPropertiesFromBuffer = SetScriptPropertiesFromBuffer;
        seams->m_ResolveURL = ResolvePropertyURL;
        return true;
    }
    static const bool s_SeamsInstalled = InstallSeams();

    // Through the seams, so tests can put their own fillings in.
    wyResource::Result RegisterResourceTypes(wyResource::HFactory factory, Register* reg,
                                             wyScript::Context* script_context, ModuleContext* module_context)
    {
        WY_ASSERT(s_SeamsInstalled);
        Seams* seams = GetSeams();
        if (!seams->m_RegisterResourceTypes)
            return wyResource::RESULT_OK;
        return seams->m_RegisterResourceTypes(factory, reg, script_context, module_context);
    }

    Result RegisterComponentTypes(wyResource::HFactory factory, Register* reg, wyScript::Context* script_context)
    {
        Seams* seams = GetSeams();
        if (!seams->m_RegisterComponentTypes)
            return RESULT_OK;
        return seams->m_RegisterComponentTypes(factory, reg, script_context);
    }

    Result Initialize(wyScript::Context* script_context)
    {
        Seams* seams = GetSeams();
        if (!seams->m_Initialize)
            return RESULT_OK;
        return seams->m_Initialize(script_context);
    }

    bool SetScriptPropertiesFromBuffer(Instance* instance, const char* name, const uint8* buffer, uint32 size)
    {
        WY_ASSERT(instance != 0);
        const Prototype::Component* component = 0;
        uintptr_t* slot = 0;
        for (uint32 i = 0; i <= 0xff && GetComponent(instance, (uint8)i, &component, &slot) == RESULT_OK; ++i)
        {
            ComponentType* type = component->m_Type;
            if (!type->m_Name || strcmp(type->m_Name, "scriptc") != 0 || !type->m_SetPropertiesFunction)
                continue;
            PropertySet set;
            set.m_GetPropertyCallback = GetPropertyCallbackLua;
            set.m_FreeUserDataCallback = DestroyPropertySetUserDataLua;
            PropertyResult result =
                CreatePropertySetUserDataLua((wyScript::Context*)type->m_Context, buffer, size, &set.m_UserData);
            if (result == PROPERTY_RESULT_OK)
            {
                ComponentSetPropertiesParams params;
                params.m_Instance = instance;
                params.m_PropertySet = set;
                params.m_UserData = slot;
                // The kind owns the layer from here on, also when it refuses
                // the values (the script kind has already put it in place).
                result = type->m_SetPropertiesFunction(params);
            }
            if (result != PROPERTY_RESULT_OK)
            {
                wyLogError("Could not load properties when spawning '%s'.", name ? name : "");
                return false;
            }
        }
        return true;
    }
}
