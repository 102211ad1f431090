// The "go" module: transforms, identifiers, properties, property animation
// and deletion of game objects, for the script that is running. Every
// function checks its arguments before it changes anything, and takes Lua
// references only once nothing can raise before they are handed on.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <resource/resource.h>
#include <script/script.h>
#include <script/script_binding.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "gameobject/animation.h"
#include "gameobject/core/gameobject_private.h"
#include "gameobject/script/gameobject_script_private.h"

namespace wyGameObject
{
    using namespace Vectormath::Aos;

    // Gives a hash a printable form for error messages: its original string where the reverse
    // lookup knows it, else upper-case hexadecimal, so an unknown hash of 255 reads "FF". The text
    // may live in this object, so it must outlive the use of the pointer, and a second call to Of
    // can overwrite the first result.
    struct HashText
    {
        // A 64-bit value takes at most 16 hexadecimal digits, 17 bytes with the terminator.
        char m_Buffer[24];
        const char* Of(uint64 hash)
        {
            const char* text = wyHashReverse64(hash, 0);
            if (text)
                return text;
            snprintf(m_Buffer, sizeof(m_Buffer), "%llX", (unsigned long long)hash);
            return m_Buffer;
        }
    };

    // The tostring text of the value at index, left on the stack.
    static const char* ArgText(lua_State* L, int index)
    {
        // A relative index is made absolute first, because the pushes below would shift what it
        // refers to: with three values on the stack, -1 becomes 3.
        index = index < 0 ? lua_gettop(L) + index + 1 : index;
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, index);
        // The call is unprotected, so an error raised by a __tostring metamethod passes on to the
        // caller's script. Leaving the result on the stack keeps the returned pointer valid.
        lua_call(L, 1, 1);
        const char* text = lua_tostring(L, -1);
        return text ? text : "";
    }

    // Returns the running script's instance with the stack as it was, or raises. Callers may
    // therefore use both the result and its m_Instance without a null test.
    static ScriptInstance* CheckScriptInstance(lua_State* L)
    {
        wyScript::GetInstance(L);
        ScriptInstance* si = ToScriptInstance(L, -1);
        if (!si)
            luaL_typerror(L, lua_gettop(L), SCRIPT_INSTANCE_TYPE_NAME);
        lua_pop(L, 1);
        // The Lua object can outlive its game object, in which case m_Instance is null and there
        // is nothing to act on.
        if (!si->m_Instance)
            luaL_error(L, "the game object of this script has been deleted.");
        return si;
    }

    // The instance an optional argument at index names: only when it is the
    // last argument given, else the calling script's own.
    static Instance* ResolveInstance(lua_State* L, int index)
    {
        // Runs even when another object is named, since the caller's own collection decides which
        // objects can be reached.
        ScriptInstance* si = CheckScriptInstance(L);
        Instance* instance = si->m_Instance;
        // For a setter the index is 2: set_position(v) has a top of 1 and means the caller,
        // set_position(v, id) has a top of 2 and means id, and a third argument makes it the
        // caller again.
        if (lua_gettop(L) != index)
            return instance;
        Collection* collection = GetCollection(instance);
        wyMessage::URL receiver;
        // A hash names a path in the caller's own collection (its url's
        // socket is the collection's): no url to ask the instance for.
        if (wyScript::IsHash(L, index))
        {
            receiver.m_Path = wyScript::CheckHash(L, index);
        }
        else
        {
            wyScript::ResolveURL(L, index, &receiver, 0);
            // Identifiers are looked up in the caller's collection alone, so a url with another
            // socket has to be refused here; otherwise its path could match an unrelated object of
            // the same name.
            if (receiver.m_Socket != GetMessageSocket(collection))
                luaL_error(L, "function called can only access instances within the same collection.");
        }
        Instance* named = GetInstanceFromIdentifier(collection, receiver.m_Path);
        if (!named)
            luaL_error(L, "Instance %s not found", ArgText(L, index));
        return named;
    }

    static uint64 CheckProperty(lua_State* L, int index)
    {
        return wyScript::CheckHashOrString(L, index);
    }

    // Resolves the URL at index for get, set, animate and cancel_animations:
    // the same collection, an existing instance.
    static Instance* ResolveTarget(lua_State* L, int index, wyMessage::URL* target, const char* collection_error,
                                   const char* missing_error)
    {
        // Fills target for the caller, who still needs its fragment to pick the component. Of the
        // two messages, collection_error is plain text, while missing_error is a format string
        // with exactly one %s for the identifier.
        ScriptInstance* si = CheckScriptInstance(L);
        Collection* collection = GetCollection(si->m_Instance);
        wyMessage::URL own;
        wyScript::ResolveURL(L, index, target, &own);
        if (target->m_Socket != GetMessageSocket(collection))
            luaL_error(L, "%s", collection_error);
        // The caller's own game object (ids are unique in a collection) needs no lookup.
        const uint64 own_id = GetIdentifier(si->m_Instance);
        // An identifier of 0 is kept out of the shortcut: a caller without an identifier would
        // otherwise match a path of 0 and be taken for the target.
        Instance* instance = own_id != 0 && target->m_Path == own_id
                                 ? si->m_Instance
                                 : GetInstanceFromIdentifier(collection, target->m_Path);
        if (!instance)
        {
            HashText text;
            luaL_error(L, missing_error, text.Of(target->m_Path));
        }
        return instance;
    }

    // Reads one property of the object or component that the url names and pushes it as a Lua
    // value. Failures are raised with the url as the script wrote it and the hash turned back into
    // text.
    static int Go_Get(lua_State* L)
    {
        wyMessage::URL target;
        Instance* instance = ResolveTarget(L, 1, &target, "go.get can only access instances within the same collection.",
                                           "Could not find any instance with id '%s'.");
        uint64 property = CheckProperty(L, 2);
        PropertyDesc desc;
        PropertyResult r = GetProperty(instance, target.m_Fragment, property, desc);
        // One buffer is enough because each message below prints a single hash; the url text comes
        // from ArgText instead.
        HashText a;
        switch (r)
        {
        case PROPERTY_RESULT_OK:
            LuaPushVar(L, desc.m_Variant);
            return 1;
        case PROPERTY_RESULT_COMPONENT_NOT_FOUND:
            return luaL_error(L, "could not find component '%s' when resolving '%s'", a.Of(target.m_Fragment),
                              ArgText(L, 1));
        case PROPERTY_RESULT_NOT_FOUND:
            return luaL_error(L, "'%s' does not have any property called '%s'", ArgText(L, 1), a.Of(property));
        default:
            return luaL_error(L, "go.get failed with error code %d", (int)r);
        }
    }

    // Converts the third argument to a property value and writes it. A failed conversion and a
    // failed write end in the same switch, so both produce the same kind of message.
    static int Go_Set(lua_State* L)
    {
        wyMessage::URL target;
        Instance* instance = ResolveTarget(L, 1, &target, "go.set can only access instances within the same collection.",
                                           "could not find any instance with id '%s'.");
        uint64 property = CheckProperty(L, 2);
        PropertyVar value;
        PropertyResult r = LuaToVar(L, 3, value);
        // The write is attempted only after a good conversion; otherwise r keeps the conversion's
        // error and the property is left untouched.
        if (r == PROPERTY_RESULT_OK)
            r = SetProperty(instance, target.m_Fragment, property, value);
        HashText a;
        switch (r)
        {
        case PROPERTY_RESULT_OK:
            return 0;
        case PROPERTY_RESULT_COMPONENT_NOT_FOUND:
            return luaL_error(L, "could not find component '%s' when resolving '%s'", a.Of(target.m_Fragment),
                              ArgText(L, 1));
        case PROPERTY_RESULT_NOT_FOUND:
            return luaL_error(L, "'%s' does not have any property called '%s'", ArgText(L, 1), a.Of(property));
        case PROPERTY_RESULT_UNSUPPORTED_OPERATION:
            return luaL_error(L, "could not perform unsupported operation on '%s'", a.Of(property));
        case PROPERTY_RESULT_UNSUPPORTED_VALUE:
            return luaL_error(L, "go.set failed because the value is unsupported");
        case PROPERTY_RESULT_UNSUPPORTED_TYPE:
        case PROPERTY_RESULT_TYPE_MISMATCH:
        {
            // The property is read back just to learn which type it has, for the message. If that
            // read fails or the type lies outside the table, the text says "unknown" instead of
            // indexing TYPE_NAMES out of range.
            PropertyDesc desc;
            const char* type_name = "unknown";
            if (GetProperty(instance, target.m_Fragment, property, desc) == PROPERTY_RESULT_OK &&
                (int)desc.m_Variant.m_Type >= 0 && desc.m_Variant.m_Type < PROPERTY_TYPE_COUNT)
                type_name = TYPE_NAMES[desc.m_Variant.m_Type];
            const char* name = a.Of(property);
            return luaL_error(L, "the property '%s' of '%s' must be a %s", name, ArgText(L, 1), type_name);
        }
        default:
            return luaL_error(L, "go.set failed with error code %d", (int)r);
        }
    }

    static int Go_GetPosition(lua_State* L)
    {
        // As in the other getters, index 1 makes the object optional: without arguments the
        // caller's own is read.
        wyScript::PushVector3(L, Vector3(GetPosition(ResolveInstance(L, 1))));
        return 1;
    }

    static int Go_GetRotation(lua_State* L)
    {
        wyScript::PushQuat(L, GetRotation(ResolveInstance(L, 1)));
        return 1;
    }

    static int Go_GetScale(lua_State* L)
    {
        lua_pushnumber(L, GetUniformScale(ResolveInstance(L, 1)));
        return 1;
    }

    static int Go_GetScaleVector(lua_State* L)
    {
        wyScript::PushVector3(L, GetScale(ResolveInstance(L, 1)));
        return 1;
    }

    static int Go_SetPosition(lua_State* L)
    {
        // The value is checked before the object is resolved, so with both arguments wrong the
        // script hears about the value, and a failure in either leaves the transform as it was.
        Vector3 position = *wyScript::CheckVector3(L, 1);
        SetPosition(ResolveInstance(L, 2), Point3(position));
        return 0;
    }

    static int Go_SetRotation(lua_State* L)
    {
        Quat rotation = *wyScript::CheckQuat(L, 1);
        SetRotation(ResolveInstance(L, 2), rotation);
        return 0;
    }

    static int Go_SetScale(lua_State* L)
    {
        // A vector scales each axis by itself, a number scales them alike. ToVector3 is used as a
        // test here, so a null result simply leads on to the number case.
        if (Vector3* v = wyScript::ToVector3(L, 1))
        {
            Vector3 scale = *v;
            // Written as a negated "greater than" so that NaN is refused too, since it fails every
            // comparison. A vector of (1, 0, 2) is refused because of its y.
            if (!(scale.getX() > 0.0f && scale.getY() > 0.0f && scale.getZ() > 0.0f))
                return luaL_error(L, "Vector passed to go.set_scale contains components that are below or equal to zero");
            SetScale(ResolveInstance(L, 2), scale);
            return 0;
        }
        lua_Number scale = luaL_checknumber(L, 1);
        // The same negated form as for vectors, which turns away zero, negative numbers and NaN.
        if (!(scale > 0.0))
            return luaL_error(L, "The scale supplied to go.set_scale must be greater than 0.");
        SetScale(ResolveInstance(L, 2), (float)scale);
        return 0;
    }

    static int Go_GetWorldPosition(lua_State* L)
    {
        wyScript::PushVector3(L, Vector3(GetWorldPosition(ResolveInstance(L, 1))));
        return 1;
    }

    static int Go_GetWorldRotation(lua_State* L)
    {
        wyScript::PushQuat(L, GetWorldRotation(ResolveInstance(L, 1)));
        return 1;
    }

    static int Go_GetWorldScale(lua_State* L)
    {
        lua_pushnumber(L, GetWorldUniformScale(ResolveInstance(L, 1)));
        return 1;
    }

    // Without arguments the caller's own identifier is pushed. With a string, the identifier is
    // the one that path has as seen from the caller; no lookup is made, so the named object need
    // not exist.
    static int Go_GetId(lua_State* L)
    {
        Instance* instance = CheckScriptInstance(L)->m_Instance;
        if (lua_gettop(L) > 0)
        {
            size_t length = 0;
            const char* path = luaL_checklstring(L, 1, &length);
            wyScript::PushHash(L, GetAbsoluteIdentifier(instance, path, (uint32)length));
        }
        else
            wyScript::PushHash(L, GetIdentifier(instance));
        return 1;
    }

    // Raises the error for a failed animation call and does not return to its caller, because
    // luaL_error leaves by a long jump. The breaks only satisfy the switch. The caller's
    // failed_format must hold one %d for the result code.
    static void RaiseAnimationResult(lua_State* L, PropertyResult r, const wyMessage::URL& target, uint64 property,
                                     const char* failed_format)
    {
        // The url is printed from the resolved target rather than from the argument, so it shows
        // the complete address even when the script passed a short form.
        char url_text[128];
        wyScript::URLToString(target, url_text, sizeof(url_text));
        HashText a;
        switch (r)
        {
        case PROPERTY_RESULT_UNSUPPORTED_OPERATION:
            luaL_error(L, "Animation of the property '%s' of '%s' is unsupported", a.Of(property), url_text);
            break;
        case PROPERTY_RESULT_UNSUPPORTED_TYPE:
        case PROPERTY_RESULT_TYPE_MISMATCH:
            luaL_error(L, "The property '%s' of '%s' has incorrect type", a.Of(property), url_text);
            break;
        case PROPERTY_RESULT_COMPONENT_NOT_FOUND:
            luaL_error(L, "could not find component '%s' when resolving '%s'", a.Of(target.m_Fragment), url_text);
            break;
        case PROPERTY_RESULT_NOT_FOUND:
            luaL_error(L, "'%s' does not have any property called '%s'", url_text, a.Of(property));
            break;
        default:
            luaL_error(L, failed_format, (int)r);
            break;
        }
    }

    static const char* const ANIMATE_COLLECTION_ERROR = "go.animate can only animate instances within the same collection.";
    static const char* const ANIMATE_MISSING_ERROR = "Could not find any instance with id '%s'.";

    // Starts an animation of one property. The work goes in three stages: check the arguments,
    // take registry references for a vector curve and a callback, then call Animate, which takes
    // over both references if it stores a record.
    static int Go_Animate(lua_State* L)
    {
        ScriptInstance* si = CheckScriptInstance(L);
        wyMessage::URL target;
        Instance* instance = ResolveTarget(L, 1, &target, ANIMATE_COLLECTION_ERROR, ANIMATE_MISSING_ERROR);
        uint64 property = CheckProperty(L, 2);
        lua_Number playback = luaL_checknumber(L, 3);
        // The round trip through int refuses fractions: 2.5 becomes 2 and no longer compares
        // equal. The bounds then keep the later cast to Playback within the enumeration.
        if (playback != (lua_Number)(int)playback || playback < PLAYBACK_NONE || playback > PLAYBACK_LOOP_PINGPONG)
            return luaL_error(L, "invalid playback mode when starting an animation");
        PropertyVar to;
        if (LuaToVar(L, 4, to) != PROPERTY_RESULT_OK)
            return luaL_error(L, "only numerical values can be used as target values for animation");
        wyEasing::Curve curve;
        bool vector_curve = false;
        // The type is compared directly because lua_isnumber would also accept a string that looks
        // like a number.
        if (lua_type(L, 5) == LUA_TNUMBER)
        {
            lua_Number easing = lua_tonumber(L, 5);
            if (easing != (lua_Number)(int)easing || easing < 0 || easing >= wyEasing::TYPE_COUNT)
                return luaL_error(L, "invalid easing constant");
            curve.type = (wyEasing::Type)(int)easing;
        }
        else if (wyScript::IsVector(L, 5))
        {
            // The curve points at a vector that Lua owns. The registry reference taken further
            // down is what keeps it from being collected while the animation runs.
            curve.type = wyEasing::TYPE_FLOAT_VECTOR;
            curve.vector = wyScript::CheckVector(L, 5);
            vector_curve = true;
        }
        else
            return luaL_error(L, "easing must be either a easing constant or a vmath.vector");
        float duration = (float)luaL_checknumber(L, 6);
        // A missing delay and an explicit nil both mean 0, so a script can pass nil here and still
        // give a callback as the eighth argument.
        float delay = lua_isnoneornil(L, 7) ? 0.0f : (float)luaL_checknumber(L, 7);
        // Something other than a function in this place counts as no callback and raises nothing.
        const bool has_callback = lua_type(L, 8) == LUA_TFUNCTION;

        // Nothing raises from here until the result is known.
        lua_State* main = wyScript::GetMainThread(L);
        // The curve is released later, possibly after the coroutine that called go.animate has
        // been collected, so the main thread is stored for it. The current state is the fallback
        // when no main thread is known.
        if (!main)
            main = L;
        int curve_reference = NO_REFERENCE;
        if (vector_curve)
        {
            // A copy is pushed because taking a reference consumes the value on top, and the
            // argument itself should stay in its place.
            lua_pushvalue(L, 5);
            curve_reference = wyScript::Ref(L, LUA_REGISTRYINDEX);
            curve.release_callback = LuaCurveRelease;
            curve.userdata1 = main;
            // The integer reference travels inside a pointer-sized field, so it goes through
            // intptr_t to keep its value on 64-bit targets.
            curve.userdata2 = (void*)(intptr_t)curve_reference;
        }
        int function_reference = NO_REFERENCE;
        // Without a callback this stays null and NO_REFERENCE is passed along with it, so there is
        // nothing to call or release at the end.
        AnimationStopped stopped = 0;
        if (has_callback)
        {
            lua_pushvalue(L, 8);
            function_reference = wyScript::Ref(L, LUA_REGISTRYINDEX);
            stopped = LuaAnimationStopped;
        }
        Collection* collection = GetCollection(instance);
        // The result code alone does not tell whether a record was stored before the failure;
        // comparing this count with the one afterwards does.
        const uint32 before = GetAnimationCount(collection);
        PropertyResult r = Animate(collection, instance, target.m_Fragment, property, (Playback)(int)playback, to,
                                   curve, duration, delay, stopped, si, (void*)(intptr_t)function_reference);
        if (r == PROPERTY_RESULT_OK)
            return 0;
        // A record that was stored owns the curve and the callback; with none
        // stored both are still ours.
        if (GetAnimationCount(collection) == before)
        {
            // The release callback is set just for a vector curve. With an easing constant there
            // is no reference to give back.
            if (curve.release_callback)
                LuaCurveRelease(&curve);
            if (function_reference != NO_REFERENCE)
                wyScript::Unref(L, LUA_REGISTRYINDEX, function_reference);
        }
        // Comes last because it does not return: a reference not yet released at this point would
        // stay in the registry.
        RaiseAnimationResult(L, r, target, property, "go.animate failed with error code %d");
        return 0;
    }

    // Stops the animations of one property on the object or component the url names. Target and
    // property are resolved as in Go_Animate, so the same url reaches the same record.
    static int Go_CancelAnimations(lua_State* L)
    {
        wyMessage::URL target;
        Instance* instance = ResolveTarget(L, 1, &target, ANIMATE_COLLECTION_ERROR, ANIMATE_MISSING_ERROR);
        uint64 property = CheckProperty(L, 2);
        PropertyResult r = CancelAnimations(GetCollection(instance), instance, target.m_Fragment, property);
        if (r == PROPERTY_RESULT_OK)
            return 0;
        // These two results get a wording of their own; the remaining ones share their messages
        // with go.animate.
        if (r == PROPERTY_RESULT_UNSUPPORTED_TYPE || r == PROPERTY_RESULT_TYPE_MISMATCH)
        {
            char url_text[128];
            wyScript::URLToString(target, url_text, sizeof(url_text));
            HashText a;
            return luaL_error(L, "The property '%s' of '%s' must be of a numerical type", a.Of(property), url_text);
        }
        RaiseAnimationResult(L, r, target, property, "go.cancel_animations failed with error code %d");
        return 0;
    }

    // Bones belong to a spine component, which manages them itself, so scripts may not delete them
    // one by one. Both delete functions call this right before Delete.
    static void CheckNotBone(lua_State* L, Instance* instance)
    {
        if (IsBone(instance))
        {
            HashText a;
            luaL_error(L, "Can not delete subinstances of spine components. '%s'", a.Of(GetIdentifier(instance)));
        }
    }

    static int Go_Delete(lua_State* L)
    {
        Instance* instance;
        // An explicit nil is often a variable that was never set, so it is logged before the
        // caller is deleted. A call without arguments means the same but gives no warning, since
        // ResolveInstance answers it with the caller.
        if (lua_gettop(L) >= 1 && lua_isnil(L, 1))
        {
            wyLogWarning("go.delete() invoked with nil and self will be deleted");
            instance = CheckScriptInstance(L)->m_Instance;
        }
        else
            instance = ResolveInstance(L, 1);
        CheckNotBone(L, instance);
        Delete(GetCollection(instance), instance);
        return 0;
    }

    // Deletes the objects named by the values of a table; the keys are ignored. The entries are
    // handled one at a time, so when a later one raises, the earlier ones have already been passed
    // to Delete.
    static int Go_DeleteAll(lua_State* L)
    {
        // A wrong argument gives a warning and no error, so the script continues after the call.
        if (lua_gettop(L) != 1 || !lua_istable(L, 1))
        {
            wyLogWarning("go.delete_all() needs a table as its first argument");
            return 0;
        }
        Collection* collection = GetCollection(CheckScriptInstance(L)->m_Instance);
        // A nil key starts the traversal. Each lua_next replaces the key with the next one and
        // puts its value on top, which is the index given to ResolveURL.
        lua_pushnil(L);
        while (lua_next(L, 1) != 0)
        {
            wyMessage::URL receiver;
            wyScript::ResolveURL(L, lua_gettop(L), &receiver, 0);
            if (receiver.m_Socket != GetMessageSocket(collection))
                return luaL_error(L, "function called can only access instances within the same collection.");
            Instance* instance = GetInstanceFromIdentifier(collection, receiver.m_Path);
            // The value goes and the key stays, as lua_next needs it for the next step. Doing this
            // before the null test keeps the stack right on the continue path as well.
            lua_pop(L, 1);
            if (!instance)
            {
                // A stale or unknown identifier is skipped, so the rest of the table is still
                // handled.
                wyLogWarning("go.delete_all(): instance could not be resolved");
                continue;
            }
            CheckNotBone(L, instance);
            Delete(collection, instance);
        }
        return 0;
    }

    // Returns two vectors, a point and a direction: for (100, 50) the point is (100, 50, 1) and
    // the direction (0, 0, -1). The coordinates pass through unscaled; no camera or projection
    // takes part.
    static int Go_ScreenRay(lua_State* L)
    {
        float x = (float)luaL_checknumber(L, 1);
        float y = (float)luaL_checknumber(L, 2);
        wyScript::PushVector3(L, Vector3(x, y, 1.0f));
        wyScript::PushVector3(L, Vector3(0.0f, 0.0f, -1.0f));
        return 2;
    }

    // Checks a property declaration and returns nothing. The name must be a string and the default
    // one of the listed types; neither is stored by this call.
    static int Go_Property(lua_State* L)
    {
        wyScript::GetInstance(L);
        // While a script's top-level chunk runs, the current instance is the Script itself; inside
        // its functions it is a ScriptInstance. The type of that value therefore tells where the
        // call comes from.
        bool in_chunk = wyScript::IsUserType(L, -1, SCRIPT_TYPE_NAME);
        lua_pop(L, 1);
        if (!in_chunk)
            return luaL_error(L, "go.property can only be called outside the functions.");
        luaL_checkstring(L, 1);
        // Compared by exact type, so a default of "5" is refused as a string although Lua could
        // convert it to a number.
        int type = lua_type(L, 2);
        bool valid = type == LUA_TNUMBER || type == LUA_TBOOLEAN || wyScript::IsURL(L, 2) || wyScript::IsHash(L, 2) ||
                     wyScript::IsVector3(L, 2) || wyScript::IsVector4(L, 2) || wyScript::IsQuat(L, 2);
        if (!valid)
            return luaL_error(L,
                              "Invalid type (%s) supplied to go.property, must be either a number, boolean, hash, URL, "
                              "vector3, vector4 or quaternion.",
                              luaL_typename(L, 2));
        return 0;
    }

    // The names scripts see, each tied to its C function. Where the FFI is present,
    // InstallCompiledSetters later puts compiled versions over the local transform entries, which
    // still call these functions for the cases they do not handle; the world getters remain C.
    static const wyScript::Binding GO_METHODS[] = {
        wyScript::Bind<Go_Get>("get"),
        wyScript::Bind<Go_Set>("set"),
        wyScript::Bind<Go_GetPosition>("get_position"),
        wyScript::Bind<Go_GetRotation>("get_rotation"),
        wyScript::Bind<Go_GetScale>("get_scale"),
        wyScript::Bind<Go_GetScaleVector>("get_scale_vector"),
        wyScript::Bind<Go_SetPosition>("set_position"),
        wyScript::Bind<Go_SetRotation>("set_rotation"),
        wyScript::Bind<Go_SetScale>("set_scale"),
        wyScript::Bind<Go_GetWorldPosition>("get_world_position"),
        wyScript::Bind<Go_GetWorldRotation>("get_world_rotation"),
        wyScript::Bind<Go_GetWorldScale>("get_world_scale"),
        wyScript::Bind<Go_GetId>("get_id"),
        wyScript::Bind<Go_Animate>("animate"),
        wyScript::Bind<Go_CancelAnimations>("cancel_animations"),
        wyScript::Bind<Go_Delete>("delete"),
        wyScript::Bind<Go_DeleteAll>("delete_all"),
        wyScript::Bind<Go_ScreenRay>("screen_ray"),
        wyScript::Bind<Go_Property>("property"),
    };

    // The transform setters and getters, as the compiler can follow them,
    // for the calling script's own game object and for one a hash names in
    // its collection: the current instance and the values are checked by
    // their metatables, a named instance is found through the FFI and the
    // value is written or read through it (a getter's new value is made by
    // the vmath constructor, the one part that has to be C). Anything else
    // (a url or a string, other values, a deleted game object, an id that
    // names nothing) goes to the C function, so the results and errors stay
    // its own.
    static const char* const COMPILED_SETTERS_SOURCE =
        "local ffi, go, globals, name, instance_methods, vector3_methods, quat_methods, hash_methods,\n"
        "  instance_at, position_at, rotation_at, scale_at, by_id_address, vector3, quat = ...\n"
        "local cast, typeof, getmetatable, rawequal, rawget, select, type =\n"
        "  ffi.cast, ffi.typeof, getmetatable, rawequal, rawget, select, type\n"
        "local bytes, pointers, address, floats = typeof('uint8_t*'), typeof('uint8_t**'), typeof('uintptr_t'), typeof('float*')\n"
        "local by_id = cast(typeof('uint8_t*(*)(uint8_t*, const void*)'), by_id_address)\n"
        "local function payload(v)\n"
        "  local p = cast(bytes, v)\n"
        "  return cast(floats, p + (-tonumber(cast(address, p) % 16) % 16))\n"
        "end\n"
        "-- The game object of the current script instance, or nil.\n"
        "local function own()\n"
        "  local s = rawget(globals, name)\n"
        "  if type(s) == 'userdata' and rawequal(getmetatable(s), instance_methods) then\n"
        "    local i = cast(pointers, cast(bytes, s) + instance_at)[0]\n"
        "    if i ~= nil then return i end\n"
        "  end\n"
        "end\n"
        "-- The game object that n optional arguments (the first: id) name:\n"
        "-- none, the caller's own; a hash, the one it names in the caller's\n"
        "-- collection; nil where the C function has to decide.\n"
        "local function target(n, id)\n"
        "  if n == 0 then return own() end\n"
        "  if n == 1 and rawequal(getmetatable(id), hash_methods) and type(id) == 'userdata' then\n"
        "    local i = own()\n"
        "    if i then\n"
        "      local t = by_id(i, id)\n"
        "      if t ~= nil then return t end\n"
        "    end\n"
        "  end\n"
        "end\n"
        "-- As the C library's fminf: a NaN gives way to the other value.\n"
        "local function fmin(a, b)\n"
        "  if a ~= a then return b elseif b ~= b then return a end\n"
        "  return a < b and a or b\n"
        "end\n"
        "local c_position, c_rotation, c_scale = go.set_position, go.set_rotation, go.set_scale\n"
        "local get_position, get_rotation, get_scale, get_scale_vector =\n"
        "  go.get_position, go.get_rotation, go.get_scale, go.get_scale_vector\n"
        "return function(...)\n"
        "  local v = ...\n"
        "  if rawequal(getmetatable(v), vector3_methods) and type(v) == 'userdata' then\n"
        "    local i = target(select('#', ...) - 1, select(2, ...))\n"
        "    if i then\n"
        "      local from, to = payload(v), cast(floats, i + position_at)\n"
        "      to[0], to[1], to[2] = from[0], from[1], from[2]\n"
        "      return\n"
        "    end\n"
        "  end\n"
        "  return c_position(...)\n"
        "end,\n"
        "function(...)\n"
        "  local q = ...\n"
        "  if rawequal(getmetatable(q), quat_methods) and type(q) == 'userdata' then\n"
        "    local i = target(select('#', ...) - 1, select(2, ...))\n"
        "    if i then\n"
        "      local from, to = payload(q), cast(floats, i + rotation_at)\n"
        "      to[0], to[1], to[2], to[3] = from[0], from[1], from[2], from[3]\n"
        "      return\n"
        "    end\n"
        "  end\n"
        "  return c_rotation(...)\n"
        "end,\n"
        "function(...)\n"
        "  local s = ...\n"
        "  if type(s) == 'number' then\n"
        "    if s > 0 then\n"
        "      local i = target(select('#', ...) - 1, select(2, ...))\n"
        "      if i then\n"
        "        local to = cast(floats, i + scale_at)\n"
        "        to[0], to[1], to[2] = s, s, s\n"
        "        return\n"
        "      end\n"
        "    end\n"
        "  elseif rawequal(getmetatable(s), vector3_methods) and type(s) == 'userdata' then\n"
        "    local from = payload(s)\n"
        "    local x, y, z = from[0], from[1], from[2]\n"
        "    if x > 0 and y > 0 and z > 0 then\n"
        "      local i = target(select('#', ...) - 1, select(2, ...))\n"
        "      if i then\n"
        "        local to = cast(floats, i + scale_at)\n"
        "        to[0], to[1], to[2] = x, y, z\n"
        "        return\n"
        "      end\n"
        "    end\n"
        "  end\n"
        "  return c_scale(...)\n"
        "end,\n"
        "function(...)\n"
        "  local i = target(select('#', ...), ...)\n"
        "  if i then local p = cast(floats, i + position_at) return vector3(p[0], p[1], p[2]) end\n"
        "  return get_position(...)\n"
        "end,\n"
        "function(...)\n"
        "  local i = target(select('#', ...), ...)\n"
        "  if i then local q = cast(floats, i + rotation_at) return quat(q[0], q[1], q[2], q[3]) end\n"
        "  return get_rotation(...)\n"
        "end,\n"
        "function(...)\n"
        "  local i = target(select('#', ...), ...)\n"
        "  if i then local s = cast(floats, i + scale_at) return fmin(s[0], fmin(s[1], s[2])) end\n"
        "  return get_scale(...)\n"
        "end,\n"
        "function(...)\n"
        "  local i = target(select('#', ...), ...)\n"
        "  if i then local s = cast(floats, i + scale_at) return vector3(s[0], s[1], s[2]) end\n"
        "  return get_scale_vector(...)\n"
        "end\n";

    // Called through the FFI by the compiled setters with a live instance
    // of the calling script and the payload of a hash: the instance of the
    // same collection the hash names, or null. Looked up on every call, so
    // a deleted game object is never written.
    static Instance* InstanceById(Instance* own, const uint64* id)
    {
        // The null result is part of the contract: the chunk answers it by calling the C function,
        // which raises the proper error. Nothing may raise from in here, as a Lua error must not
        // cross an FFI call.
        return GetInstanceFromIdentifier(GetCollection(own), *id);
    }

    // The "go" table on top gets the compiled setters when the state has
    // the FFI.
    static void InstallCompiledSetters(lua_State* L)
    {
        // Kept as an absolute index because many values are pushed above the table before it is
        // used again.
        const int go = lua_gettop(L);
        // Without the FFI the C functions already in the table simply stay in use.
        if (!wyScript::PushFFI(L))
            return;
        const int ffi = lua_gettop(L);
        // The chunk's payload function finds a value's floats by rounding the userdata address up
        // to a multiple of 16: an address with remainder 8 gives -8 % 16 = 8 bytes to skip,
        // remainder 0 skips nothing. It relies on vectors, quaternions and hashes being stored at
        // the first such address in their userdata.
        if (luaL_loadbuffer(L, COMPILED_SETTERS_SOURCE, strlen(COMPILED_SETTERS_SOURCE), "=go") != 0)
            lua_error(L);
        // From here to the call, the fifteen arguments are pushed in the order of the chunk's
        // first local statement. They are matched by position, so a value added or moved here must
        // be added or moved there too.
        lua_pushvalue(L, ffi);
        lua_pushvalue(L, go);
        // The chunk reads the current instance from the globals table with rawget under the name
        // pushed next, on each call, so it follows whichever script is running.
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        lua_pushstring(L, wyScript::INSTANCE_NAME);
        const char* const types[] = {SCRIPT_INSTANCE_TYPE_NAME, "vector3", "quat"};
        for (const char* type : types)
        {
            luaL_getmetatable(L, type);
            // Lua's getmetatable answers with the __metatable field where there is one, so that is
            // the value the chunk has to compare with. The replace puts it in the metatable's
            // slot, leaving one argument per type.
            lua_getfield(L, -1, "__metatable");
            lua_replace(L, -2);
        }
        // A hash's metatable hides nothing: getmetatable answers it itself.
        luaL_getmetatable(L, "hash");
        // A missing metatable would reach the chunk as nil and equal the metatable of plain values
        // that have none.
        WY_ASSERT(lua_istable(L, -1));
        // Byte offsets let the chunk address the fields directly. They follow the structs when
        // members move, but the chunk also expects x, y, z and, for the rotation, w as consecutive
        // floats; a change of those types needs a change in the Lua source.
        lua_pushnumber(L, (lua_Number)offsetof(ScriptInstance, m_Instance));
        lua_pushnumber(L, (lua_Number)offsetof(Instance, m_Position));
        lua_pushnumber(L, (lua_Number)offsetof(Instance, m_Rotation));
        lua_pushnumber(L, (lua_Number)offsetof(Instance, m_Scale));
        // The chunk casts this address to a function type it spells out itself, so a new parameter
        // or return type on InstanceById must be repeated there by hand; no compiler checks it.
        lua_pushlightuserdata(L, (void*)&InstanceById);
        // The constructors as they are now: a script's own vmath.vector3 is not the getters'.
        lua_getglobal(L, "vmath");
        // With vmath on top, the second lookup finds it one slot lower, below vector3. Removing it
        // afterwards leaves just the two constructors, in the order the chunk expects.
        lua_getfield(L, -1, "vector3");
        lua_getfield(L, -2, "quat");
        lua_remove(L, -3);
        WY_ASSERT(lua_isfunction(L, -1) && lua_isfunction(L, -2));
        // Fifteen arguments go in and seven functions come back: three setters, then four getters.
        // Both numbers must change with the chunk.
        lua_call(L, 15, 7);
        // In the order the chunk returns them, last first.
        static const char* const names[] = {"get_scale_vector", "get_scale", "get_rotation", "get_position",
                                            "set_scale",        "set_rotation", "set_position"};
        for (const char* path : names)
            wyScript::SetCompiledPath(L, go, path);
        // Drops the FFI table and whatever else remains, so the "go" table is on top again as
        // InitializeScript requires.
        lua_settop(L, go);
    }

    // Sets up the "go" module for a script context. The user types are registered first because
    // InstallCompiledSetters reads the script instance's metatable, and the module is opened
    // before it because the chunk captures the C functions from the table.
    void InitializeScript(wyScript::Context* context)
    {
        lua_State* L = wyScript::GetLuaState(context);
        RegisterScriptUserTypes(L);
        wyScript::OpenModule(L, "go", GO_METHODS);
        InstallCompiledSetters(L);

        struct Constant
        {
            const char* m_Name;
            int m_Value;
        };
        static const Constant playback[] = {
            {"PLAYBACK_NONE", PLAYBACK_NONE},
            {"PLAYBACK_ONCE_FORWARD", PLAYBACK_ONCE_FORWARD},
            {"PLAYBACK_ONCE_BACKWARD", PLAYBACK_ONCE_BACKWARD},
            {"PLAYBACK_ONCE_PINGPONG", PLAYBACK_ONCE_PINGPONG},
            {"PLAYBACK_LOOP_FORWARD", PLAYBACK_LOOP_FORWARD},
            {"PLAYBACK_LOOP_BACKWARD", PLAYBACK_LOOP_BACKWARD},
            {"PLAYBACK_LOOP_PINGPONG", PLAYBACK_LOOP_PINGPONG},
        };
        for (const Constant& c : playback)
        {
            lua_pushnumber(L, c.m_Value);
            // The number lies above the table, hence the index -2; the assignment removes it and
            // leaves the table on top for the next constant.
            lua_setfield(L, -2, c.m_Name);
        }
        lua_pushnumber(L, wyEasing::TYPE_LINEAR);
        lua_setfield(L, -2, "EASING_LINEAR");
        static const char* const families[] = {"QUAD", "CUBIC", "QUART", "QUINT", "SINE", "EXPO",
                                               "CIRC", "ELASTIC", "BACK", "BOUNCE"};
        static const char* const variants[] = {"IN", "OUT", "INOUT", "OUTIN"};
        // The values count up from 1, four per family: INQUAD is 1, OUTQUAD 2, INOUTQUAD 3,
        // OUTINQUAD 4, INCUBIC 5, and OUTINBOUNCE ends at 40. Both lists must therefore keep the
        // order of the easing enumeration.
        int value = 1;
        for (const char* family : families)
        {
            for (const char* variant : variants)
            {
                // The longest names, such as EASING_INOUTELASTIC, take 19 characters and a
                // terminator, so 32 bytes are enough.
                char name[32];
                snprintf(name, sizeof(name), "EASING_%s%s", variant, family);
                lua_pushnumber(L, value++);
                lua_setfield(L, -2, name);
            }
        }
        // After 40 names the counter stands at 41. This catches an easing type added or removed,
        // but not two that have changed places.
        WY_ASSERT(value == wyEasing::TYPE_COUNT);
        lua_pop(L, 1);
    }

    // ---- For the script modules of component kinds ----

    void GetComponentUserDataFromLua(lua_State* L, int index, Collection* collection, const char* extension,
                                     uintptr_t* user_data, wyMessage::URL* url, void** world)
    {
        // Finds the component a url names, for functions that have to work on its data. The stack
        // height is noted here and restored at the end, so callers can go on using their own
        // argument indices.
        const int top = lua_gettop(L);
        wyMessage::URL sender;
        // The sender's url completes a relative one, and it exists only where a script with an
        // address is running; other states are turned away here.
        if (!wyScript::GetURL(L, sender))
            luaL_error(L, "function called is not available from this script-type.");
        wyMessage::URL receiver;
        wyScript::ResolveURL(L, index, &receiver, &sender);
        // The receiver has to match the sender and also the collection passed in, as the lookup
        // below searches that collection.
        if (receiver.m_Socket != sender.m_Socket || receiver.m_Socket != GetMessageSocket(collection))
            luaL_error(L, "function called can only access instances within the same collection.");
        Instance* instance = GetInstanceFromIdentifier(collection, receiver.m_Path);
        if (!instance)
            luaL_error(L, "Instance %s not found", ArgText(L, index));
        const Prototype::Component* found = 0;
        uintptr_t* slot = 0;
        uint8 component_index = 0;
        // The url's fragment gives the component's index and the index gives the component. Both
        // failures share one message, and the second step is skipped when the first fails.
        if (GetComponentIndex(instance, receiver.m_Fragment, &component_index) != RESULT_OK ||
            GetComponent(instance, component_index, &found, &slot) != RESULT_OK)
            luaL_error(L, "The component could not be found");
        // A null extension accepts a component of whatever kind.
        if (extension)
        {
            wyResource::ResourceType type = 0;
            wyResource::HFactory factory = GetFactory(collection);
            if (!factory || wyResource::GetTypeFromExtension(factory, extension, &type) != wyResource::RESULT_OK)
                luaL_error(L, "Component type '%s' not found", extension);
            // The resource types are compared, not names, so the check holds even for a component
            // type without a name; the name serves the message alone.
            if (type != found->m_Type->m_ResourceType)
                luaL_error(L, "Component expected to be of type '%s' but was '%s'", extension,
                           found->m_Type->m_Name ? found->m_Type->m_Name : "");
        }
        // The outputs are written after the last check, so an error leaves them untouched. Each
        // may be null if the caller does not want it, and a component without a data slot gives 0.
        if (user_data)
            *user_data = slot ? *slot : 0;
        if (world)
            *world = GetWorld(collection, found->m_TypeIndex);
        if (url)
            *url = receiver;
        lua_settop(L, top);
    }

    // The quiet counterpart of CheckScriptInstance: null is returned, and nothing raised, when the
    // current instance is of another kind or its game object has been deleted. Callers have to
    // test for it.
    Instance* GetInstanceFromLua(lua_State* L)
    {
        wyScript::GetInstance(L);
        ScriptInstance* si = ToScriptInstance(L, -1);
        lua_pop(L, 1);
        return si ? si->m_Instance : 0;
    }
}
