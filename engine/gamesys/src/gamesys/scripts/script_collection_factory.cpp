// The "collectionfactory" module: collectionfactory.create spawns every
// object of the component's collection file at once and returns the map from
// the ids in the file to the new ids; the map also answers id texts.
#include <string.h>

#include <gamesys/gamesys_script.h>

#include <gameobject/gameobject_script.h>
#include <script/script.h>
#include <script/script_binding.h>
#include <script/script_vmath.h>
#include <wylib/hash.h>
#include <wylib/hashtable.h>
#include <wylib/wyassert.h>

#include "gamesys/components/comp_collection_factory.h"
#include "gamesys/scripts/script_private.h"

namespace wyGameSystem
{
    using Vectormath::Aos::Point3;
    using Vectormath::Aos::Quat;
    using Vectormath::Aos::Vector3;

    // The serialised property tables of one call share this many bytes.
    const uint32 COLLECTION_FACTORY_PROPERTY_BUFFER_SIZE = 4096;
    // Objects of one call that may get property tables.
    const uint32 COLLECTION_FACTORY_MAX_PROPERTY_IDS = 32;
    static const char* const ID_MAP_METATABLE = "collectionfactory.id_map";

    // One object's property table, found while the arguments are checked
    // (plain data: checks raise, so the hash table is built after them).
    struct PropertyEntry
    {
        uint64 m_Id;
        uint32 m_Offset;
        uint32 m_Size;
    };

    // __index of an id map: an id text is looked up by its hash.
    static int IdMap_Index(lua_State* L)
    {
        if (lua_type(L, 2) != LUA_TSTRING)
        {
            lua_pushnil(L);
            return 1;
        }
        size_t length = 0;
        const char* text = lua_tolstring(L, 2, &length);
        wyScript::PushHash(L, wyHashBuffer64(text, (uint32)length));
        lua_rawget(L, 1);
        return 1;
    }

    struct IdMapArgs
    {
        wyHashTable64<uint64>* m_Ids;
        bool m_Spawned;
    };

    static void PushIdPair(lua_State* L, const uint64* file_id, uint64* new_id)
    {
        wyScript::PushHash(L, *file_id);
        wyScript::PushHash(L, *new_id);
        lua_rawset(L, -3);
    }

    // Run protected, (args): the result table. The ids are a local of the
    // caller with storage to free, so nothing may raise past it.
    static int PushIdMap(lua_State* L)
    {
        IdMapArgs* args = (IdMapArgs*)lua_touserdata(L, 1);
        lua_newtable(L);
        if (args->m_Spawned)
        {
            luaL_getmetatable(L, ID_MAP_METATABLE);
            lua_setmetatable(L, -2);
            args->m_Ids->Iterate(PushIdPair, L);
        }
        return 1;
    }

    static int CollectionFactory_Create(lua_State* L)
    {
        const int top = lua_gettop(L);
        wyGameObject::Instance* instance = CheckGoInstance(L);
        wyGameObject::Collection* collection = wyGameObject::GetCollection(instance);
        uintptr_t user_data = 0;
        void* world = 0;
        wyGameObject::GetComponentUserDataFromLua(L, 1, collection, "collectionfactoryc", &user_data, 0, &world);
        CollectionFactoryResource* resource = ((CollectionFactoryWorld*)world)->m_Slots[(uint32)user_data];

        Point3 position = top >= 2 && !lua_isnil(L, 2) ? Point3(*wyScript::CheckVector3(L, 2))
                                                       : wyGameObject::GetWorldPosition(instance);
        Quat rotation = top >= 3 && !lua_isnil(L, 3) ? *wyScript::CheckQuat(L, 3)
                                                     : wyGameObject::GetWorldRotation(instance);

        char buffer[COLLECTION_FACTORY_PROPERTY_BUFFER_SIZE] __attribute__((aligned(16)));
        PropertyEntry entries[COLLECTION_FACTORY_MAX_PROPERTY_IDS];
        uint32 entry_count = 0;
        uint32 used = 0;
        if (top >= 4)
        {
            if (!lua_istable(L, 4))
                luaL_error(L, "expected table at argument #4 to collectionfactory.create");
            lua_pushnil(L);
            while (lua_next(L, 4))
            {
                uint64 id = wyScript::CheckHash(L, -2);
                uint32 e = 0;
                while (e < entry_count && entries[e].m_Id != id)
                    ++e;
                if (e == entry_count)
                {
                    if (entry_count == COLLECTION_FACTORY_MAX_PROPERTY_IDS)
                        luaL_error(L, "the properties supplied to collectionfactory.create name more than %d objects.",
                                   (int)COLLECTION_FACTORY_MAX_PROPERTY_IDS);
                    ++entry_count;
                }
                // Tables are read in place: each starts 4-byte aligned.
                used = (used + 3) & ~3u;
                uint32 size = CheckPropertyTable(L, lua_gettop(L), buffer + used,
                                                 used < sizeof(buffer) ? (uint32)sizeof(buffer) - used : 0,
                                                 "the properties supplied to collectionfactory.create are too many.");
                entries[e].m_Id = id;
                entries[e].m_Offset = used;
                entries[e].m_Size = size;
                used += size;
                lua_pop(L, 1);
            }
        }
        Vector3 scale = wyGameObject::GetWorldScale(instance);
        if (top >= 5 && !lua_isnil(L, 5))
            scale = CheckSpawnScale(L, 5);

        // From here nothing raises until the ids are gone.
        lua_pushcfunction(L, PushIdMap);
        wyScript::GetInstance(L);
        int caller = wyScript::Ref(L, LUA_REGISTRYINDEX);
        int status;
        {
            typedef wyHashTable64<wyGameObject::InstancePropertyBuffer> PropertyTable;
            char table_storage[1536] __attribute__((aligned(16)));
            WY_ASSERT(PropertyTable::BufferSize(8, COLLECTION_FACTORY_MAX_PROPERTY_IDS) <= sizeof(table_storage));
            PropertyTable properties(table_storage, 8, COLLECTION_FACTORY_MAX_PROPERTY_IDS);
            for (uint32 e = 0; e < entry_count; ++e)
            {
                wyGameObject::InstancePropertyBuffer b = {(uint8*)buffer + entries[e].m_Offset, entries[e].m_Size};
                properties.Put(entries[e].m_Id, b);
            }
            wyHashTable64<uint64> ids;
            IdMapArgs args;
            args.m_Ids = &ids;
            // The new objects' init runs scripts of their own: the caller is
            // current again afterwards.
            args.m_Spawned = wyGameObject::SpawnFromCollection(collection, resource->m_CollectionFactoryDesc->m_Prototype,
                                                               &properties, position, rotation, scale, &ids);
            lua_rawgeti(L, LUA_REGISTRYINDEX, caller);
            wyScript::SetInstance(L);
            wyScript::Unref(L, LUA_REGISTRYINDEX, caller);
            lua_pushlightuserdata(L, &args);
            status = lua_pcall(L, 1, 1, 0);
        }
        if (status != 0)
            lua_error(L);
        return 1;
    }

    static const wyScript::Binding COLLECTION_FACTORY_FUNCTIONS[] = {
        wyScript::Bind<CollectionFactory_Create>("create"),
    };

    void ScriptCollectionFactoryRegister(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        wyScript::RegisterModule(L, "collectionfactory", COLLECTION_FACTORY_FUNCTIONS);
        luaL_newmetatable(L, ID_MAP_METATABLE);
        lua_pushcfunction(L, wyScript::CheckedBinding<IdMap_Index>);
        lua_setfield(L, -2, "__index");
        lua_pop(L, 1);
    }
}
