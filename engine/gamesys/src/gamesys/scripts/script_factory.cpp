// The "factory" module: factory.create spawns at once from a game object
// script; from any other script (a GUI script) it returns the new id at once
// and posts "create" to the factory, which spawns at the collection's next
// dispatch. Also the property and scale checks both spawning modules share.
#include <string.h>

#include <gamesys/gamesys_script.h>

#include <gameobject/gameobject_script.h>
#include <script/script.h>
#include <script/script_binding.h>
#include <script/script_vmath.h>
#include <wylib/log.h>
#include <wylib/message.h>

#include "gamesys/components/comp_factory.h"
#include "gamesys/gamesys.wbx.h"
#include "gamesys/scripts/script_private.h"

namespace wyGameSystem
{
    using Vectormath::Aos::Point3;
    using Vectormath::Aos::Quat;
    using Vectormath::Aos::Vector3;
    using wyGameSystemWBX::Create;

    static_assert(sizeof(Create) == 64, "create is 64 bytes");
    static_assert(offsetof(Create, m_Id) == 32 && offsetof(Create, m_Scale) == 40 &&
                      offsetof(Create, m_Scale3) == 44 && offsetof(Create, m_Index) == 60,
                  "create's layout");
    // The property table follows the record in a posted create; tables are
    // read in place and must start 4-byte aligned.
    static_assert(sizeof(Create) % 4 == 0, "properties after create stay aligned");

    // Property bytes of a create from a game object script, and from any
    // other script, whose post must also hold the record in 512 bytes.
    const uint32 FACTORY_PROPERTY_BUFFER_SIZE = 512;
    const uint32 FACTORY_POSTED_PROPERTY_BUFFER_SIZE = 432;

    struct PropertyTableArgs
    {
        char* m_Buffer;
        uint32 m_Size;
        uint32 m_Used;
    };

    // Run protected: (table, args).
    static int WritePropertyTable(lua_State* L)
    {
        PropertyTableArgs* args = (PropertyTableArgs*)lua_touserdata(L, 2);
        args->m_Used = wyScript::CheckTable(L, args->m_Buffer, args->m_Size, 1);
        return 0;
    }

    uint32 CheckPropertyTable(lua_State* L, int index, char* buffer, uint32 size, const char* too_many)
    {
        luaL_checktype(L, index, LUA_TTABLE);
        PropertyTableArgs args = {buffer, size, 0};
        lua_pushcfunction(L, WritePropertyTable);
        lua_pushvalue(L, index);
        lua_pushlightuserdata(L, &args);
        if (lua_pcall(L, 2, 0, 0) != 0)
        {
            const char* error = lua_tostring(L, -1);
            // The writer names the buffer it ran out of; that is the caller's "too many".
            if (error && (strstr(error, "too small") || strstr(error, "too large")))
            {
                lua_pop(L, 1);
                luaL_error(L, "%s", too_many);
            }
            lua_error(L);
        }
        return args.m_Used;
    }

    Vector3 CheckSpawnScale(lua_State* L, int index)
    {
        if (wyScript::IsVector3(L, index))
            return *wyScript::CheckVector3(L, index);
        float scale = (float)luaL_checknumber(L, index);
        if (!(scale > 0.0f))
            luaL_error(L, "The scale supplied to factory.create must be greater than 0.");
        return Vector3(scale);
    }

    static int Factory_Create(lua_State* L)
    {
        const int top = lua_gettop(L);
        wyGameObject::Instance* instance = CheckGoInstance(L);
        wyGameObject::Collection* collection = wyGameObject::GetCollection(instance);
        uintptr_t user_data = 0;
        wyMessage::URL receiver;
        void* world = 0;
        wyGameObject::GetComponentUserDataFromLua(L, 1, collection, "factoryc", &user_data, &receiver, &world);
        FactoryWorld* factories = (FactoryWorld*)world;
        const uint32 slot = FactorySlot(user_data);

        Point3 position = top >= 2 && !lua_isnil(L, 2) ? Point3(*wyScript::CheckVector3(L, 2))
                                                       : wyGameObject::GetWorldPosition(instance);
        Quat rotation = top >= 3 && !lua_isnil(L, 3) ? *wyScript::CheckQuat(L, 3)
                                                     : wyGameObject::GetWorldRotation(instance);
        const bool from_game_object = wyGameObject::GetInstanceFromLua(L) != 0;
        // A posted create carries the record first, then the properties.
        char buffer[sizeof(Create) + FACTORY_PROPERTY_BUFFER_SIZE] __attribute__((aligned(16)));
        char* properties = buffer + sizeof(Create);
        uint32 property_size = 0;
        Vector3 scale = wyGameObject::GetWorldScale(instance);
        if (top >= 4)
        {
            property_size = CheckPropertyTable(
                L, 4, properties, from_game_object ? FACTORY_PROPERTY_BUFFER_SIZE : FACTORY_POSTED_PROPERTY_BUFFER_SIZE,
                "the properties supplied to factory.create are too many.");
            if (top >= 5 && !lua_isnil(L, 5))
                scale = CheckSpawnScale(L, 5);
        }

        uint32 index = wyGameObject::AcquireInstanceIndex(collection);
        if (index == 0xffffffff)
        {
            wyLogError("factory.create can not create gameobject since the buffer is full.");
            lua_pushnil(L);
            return 1;
        }
        const uint64 id = wyGameObject::ConstructInstanceId(index);

        if (from_game_object)
        {
            // The new object's init runs scripts of its own: the caller is
            // current again afterwards.
            wyScript::GetInstance(L);
            int caller = wyScript::Ref(L, LUA_REGISTRYINDEX);
            wyGameObject::Instance* spawned =
                wyGameObject::Spawn(collection, factories->m_Slots[slot]->m_FactoryDesc->m_Prototype, id,
                                    property_size ? (uint8*)properties : 0, property_size, position, rotation, scale);
            lua_rawgeti(L, LUA_REGISTRYINDEX, caller);
            wyScript::SetInstance(L);
            wyScript::Unref(L, LUA_REGISTRYINDEX, caller);
            if (!spawned)
            {
                wyGameObject::ReleaseInstanceIndex(index, collection);
                lua_pushnil(L);
                return 1;
            }
            wyGameObject::AssignInstanceIndex(index, spawned);
            wyScript::PushHash(L, id);
            return 1;
        }

        wyMessage::URL sender;
        if (!wyScript::GetURL(L, &sender))
        {
            wyGameObject::ReleaseInstanceIndex(index, collection);
            luaL_error(L, "factory.create can not be called from this script type");
        }
        Create create;
        memset(&create, 0, sizeof(create));
        create.m_Position = {position.getX(), position.getY(), position.getZ(), 0.0f};
        create.m_Rotation = {rotation.getX(), rotation.getY(), rotation.getZ(), rotation.getW()};
        create.m_Id = id;
        create.m_Scale = 1.0f;
        create.m_Scale3 = {scale.getX(), scale.getY(), scale.getZ(), 0.0f};
        create.m_Index = index;
        memcpy(buffer, &create, sizeof(create));
        FactoryHandOutIndex(factories, slot, index);
        wyMessage::Result r = wyMessage::Post(&sender, &receiver, Create::m_WBXDescriptor->m_NameHash, (uintptr)instance,
                                              (uintptr)Create::m_WBXDescriptor, buffer,
                                              (uint32)sizeof(Create) + property_size, 0);
        if (r != wyMessage::RESULT_OK)
        {
            // No create will come for the index: it goes back now.
            FactoryTakeBackIndex(factories, index);
            wyLogError("factory.create could not post the create message (%d).", (int)r);
            lua_pushnil(L);
            return 1;
        }
        wyScript::PushHash(L, id);
        return 1;
    }

    static const wyScript::Binding FACTORY_FUNCTIONS[] = {
        wyScript::Bind<Factory_Create>("create"),
    };

    void ScriptFactoryRegister(const ScriptLibContext& context)
    {
        wyScript::RegisterModule(context.m_LuaState, "factory", FACTORY_FUNCTIONS);
    }
}
