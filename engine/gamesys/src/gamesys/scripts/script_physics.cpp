// The "physics" module: physics.ray_cast posts a ray request to "@physics";
// the collision object component queues it in the physics world of the
// caller's collection and answers a hit with "ray_cast_response" after that
// world's next step. The request names its requester by the sender URL
// only, so nothing in it is a pointer.
#include <string.h>

#include <gameobject/gameobject_script.h>
#include <gamesys/gamesys_script.h>
#include <physics/physics.h>
#include <script/script.h>
#include <script/script_binding.h>
#include <script/script_vmath.h>
#include <wylib/log.h>
#include <wylib/message.h>

#include "gamesys/components/comp_collision_object.h"
#include "gamesys/physics.wbx.h"
#include "gamesys/scripts/script_private.h"

namespace wyGameSystem
{
    // The registry field shared by ScriptPhysicsRegister, GetContext and ScriptPhysicsFinalize;
    // all three have to use the same key, or the context is neither found nor freed.
    static const char* PHYSICS_CONTEXT_KEY = "__PhysicsContext";
    static const char* COLLISION_OBJECT_EXT = "collisionobjectc";

    struct PhysicsScriptContext
    {
        wyMessage::HSocket m_Socket;
        // Index of the collision object component type, which picks the matching world out of a
        // collection in Physics_RayCast.
        uint32 m_ComponentIndex;
    };

    // Reads the context pointer back from the Lua registry and leaves the stack as it was. An
    // absent field reads as nil, for which lua_touserdata returns null, so null means that
    // registration stopped early or that finalisation has already run.
    static PhysicsScriptContext* GetContext(lua_State* L)
    {
        lua_getfield(L, LUA_REGISTRYINDEX, PHYSICS_CONTEXT_KEY);
        PhysicsScriptContext* context = (PhysicsScriptContext*)lua_touserdata(L, -1);
        lua_pop(L, 1);
        return context;
    }

    static int Physics_RayCast(lua_State* L)
    {
        wyGameObject::Instance* instance = CheckGoInstance(L);
        wyMessage::URL sender;
        // The sender is what the answer is addressed to, so a call without one is refused before
        // any argument is read.
        if (!wyScript::GetURL(L, &sender))
            return luaL_error(L, "could not find a requesting instance for physics.ray_cast");
        const Vectormath::Aos::Vector3 from = *wyScript::CheckVector3(L, 1);
        const Vectormath::Aos::Vector3 to = *wyScript::CheckVector3(L, 2);
        luaL_checktype(L, 3, LUA_TTABLE);
        PhysicsScriptContext* context = GetContext(L);
        if (!context)
            return luaL_error(L, "physics.ray_cast is not available: the physics module could not be registered");
        wyGameObject::Collection* collection = wyGameObject::GetCollection(instance);
        // The world belongs to the caller's own collection, so a ray meets the objects of that
        // collection's world. It is needed below to turn group hashes into mask bits.
        void* world = wyGameObject::GetWorld(collection, context->m_ComponentIndex);
        if (!world)
            return luaL_error(L, "physics.ray_cast: the collection has no collision object world");
        CompCollisionSetCollection(world, collection);

        // The values the world returns are combined with OR: groups giving 1 and 4 make the mask
        // 5. Naming a group twice changes nothing, and an empty table leaves the mask 0.
        uint32 mask = 0;
        // A nil key makes lua_next start at the first entry of the table.
        lua_pushnil(L);
        while (lua_next(L, 3) != 0)
        {
            // CheckHash raises on anything but a hash, leaving the loop's
            // key and value to the error unwind.
            mask |= CompCollisionGetGroupBitIndex(world, wyScript::CheckHash(L, -1));
            // Drops the value but keeps the key, which lua_next needs to find the following entry.
            lua_pop(L, 1);
        }

        uint32 request_id = 0;
        // The last lua_next pops its key and pushes nothing, so the top is the argument count
        // again and this test sees whether a fourth argument was passed. An explicit nil there
        // counts as passed and raises in luaL_checkinteger.
        if (lua_gettop(L) > 3)
        {
            const lua_Integer id = luaL_checkinteger(L, 4);
            // Checked while still a signed lua_Integer, so -1 and 256 raise here instead of being
            // wrapped by the cast below. Without the argument the id stays 0.
            if (id < 0 || id > 255)
                return luaL_error(L, "request_id must be between 0-255");
            request_id = (uint32)id;
        }

        wyPhysicsWBX::RequestRayCast request;
        // The struct is posted as raw bytes, so it is cleared first to leave no undefined content
        // in it.
        memset(&request, 0, sizeof(request));
        request.m_From.m_X = from.getX();
        request.m_From.m_Y = from.getY();
        request.m_From.m_Z = from.getZ();
        request.m_To.m_X = to.getX();
        request.m_To.m_Y = to.getY();
        request.m_To.m_Z = to.getZ();
        request.m_Mask = mask;
        request.m_RequestId = request_id;
        wyMessage::URL receiver = {};
        receiver.m_Socket = context->m_Socket;
        const wyWBX::Descriptor* d = wyPhysicsWBX::RequestRayCast::m_WBXDescriptor;
        // The component reads the requester from the sender URL; the user
        // data stays 0 so no pointer travels.
        wyMessage::Post(&sender, &receiver, d->m_NameHash, 0, (uintptr)d, &request, sizeof(request), 0);
        return 0;
    }

    static const wyScript::Binding PHYSICS_FUNCTIONS[] = {
        wyScript::Bind<Physics_RayCast>("ray_cast"),
    };

    // The functions are registered before the lookups, so physics.ray_cast exists even when one of
    // them fails. The context reaches the registry only after the socket, resource type and
    // component index have all been found, so GetContext never yields a half-filled one.
    void ScriptPhysicsRegister(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        wyScript::RegisterModule(L, "physics", PHYSICS_FUNCTIONS);

        PhysicsScriptContext* physics = new PhysicsScriptContext();
        memset(physics, 0, sizeof(*physics));
        wyMessage::Result mr = wyMessage::GetSocket(wyPhysics::PHYSICS_SOCKET_NAME, &physics->m_Socket);
        if (mr != wyMessage::RESULT_OK)
        {
            wyLogError("Could not retrieve the physics socket '%s': %d.", wyPhysics::PHYSICS_SOCKET_NAME, (int)mr);
            // The registry does not hold the pointer yet, so this function still owns it and has
            // to free it on an early return.
            delete physics;
            return;
        }
        wyResource::ResourceType type;
        wyResource::Result rr = wyResource::GetTypeFromExtension(context.m_Factory, COLLISION_OBJECT_EXT, &type);
        if (rr != wyResource::RESULT_OK)
        {
            wyLogError("Unable to get resource type for '%s': %d.", COLLISION_OBJECT_EXT, (int)rr);
            delete physics;
            return;
        }
        // The component index is found in two steps: the extension gives the resource type, and
        // the type gives the index.
        if (!wyGameObject::FindComponentType(context.m_Register, type, &physics->m_ComponentIndex))
        {
            wyLogError("Could not find component type '%s'.", COLLISION_OBJECT_EXT);
            delete physics;
            return;
        }
        // Lua does not manage the memory behind a light userdata, so the context lives until
        // ScriptPhysicsFinalize deletes it.
        lua_pushlightuserdata(L, physics);
        lua_setfield(L, LUA_REGISTRYINDEX, PHYSICS_CONTEXT_KEY);
    }

    void ScriptPhysicsFinalize(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        if (!L)
            return;
        PhysicsScriptContext* physics = GetContext(L);
        if (!physics)
            return;
        delete physics;
        // Storing nil removes the field, so a later GetContext returns null rather than the freed
        // pointer, and a second finalisation does nothing.
        lua_pushnil(L);
        lua_setfield(L, LUA_REGISTRYINDEX, PHYSICS_CONTEXT_KEY);
    }
}
