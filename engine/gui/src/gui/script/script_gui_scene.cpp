// The scene-wide functions of the "gui" module (dynamic textures, layout
// and reference size, text metrics, the virtual keyboard, reset and render
// order), the node functions about textures, fonts, layers, flipbooks and
// spine nodes, and the module's constants.
//
// Each binding checks all of its arguments first (the checks may raise) and
// only then calls the library. A completion function is referenced in the
// scene's context table together with the node's proxy; whoever ends the
// animation lets both go through LuaAnimationComplete. When the library
// refuses a play without taking the callback, the binding lets them go
// itself before it reports the failure, so nothing leaks.
#include <float.h>
#include <stdio.h>
#include <string.h>

#include <hid/hid.h>
#include <lua.hpp>
#include <script/script.h>
#include <script/script_binding.h>
#include <wylib/hash.h>
#include <wylib/log.h>

#include "gui/script/script_gui_private.h"

namespace wyGui
{
    // ---- Argument helpers ------------------------------------------------

    // Room for a name or the decimal text of a 64-bit hash.
    const uint32 NAME_BUFFER_SIZE = 128;

    // The name for messages: the text given, the hash's reverse name, or
    // its decimal number.
    static const char* NameText(char* buffer, const char* name, uint64 hash)
    {
        // A null name reaches this point when the caller got none from LuaCheckHashOrString, and
        // the reverse lookup then gets its chance. The result may be the caller's string, the
        // lookup's or buffer itself, so buffer must outlive every use of the returned pointer.
        if (!name)
            name = wyHashReverse64(hash, 0);
        if (name)
            return name;
        // The largest 64-bit value, 18446744073709551615, has 20 digits, so NAME_BUFFER_SIZE
        // leaves ample room for the text and its terminator. The cast matches the argument to %llu
        // whatever type uint64 is.
        snprintf(buffer, NAME_BUFFER_SIZE, "%llu", (unsigned long long)hash);
        return buffer;
    }



    // A size in pixels: anything outside uint32 saturates, so that the
    // library's size check refuses it instead of seeing a wrapped value.
    static uint32 CheckSize(lua_State* L, int index)
    {
        // luaL_checknumber also takes a string that reads as a number, so "64" counts as 64.
        lua_Number value = luaL_checknumber(L, index);
        // Written as a negated comparison so that NaN, which compares false with everything, lands
        // here together with the negatives. -0.5 saturates too; it is not cut to 0.
        if (!(value >= 0.0))
            return 0xFFFFFFFFu;
        // Converting a floating value beyond the target's range is undefined in C++, so the bound
        // has to be tested before the cast below.
        if (value > 4294967295.0)
            return 0xFFFFFFFFu;
        // The fraction is cut here: 63.9 becomes 63.
        return (uint32)value;
    }

    // ---- Dynamic textures ------------------------------------------------

    struct TextureArgs
    {
        // Points into the Lua string at argument 1, as m_Buffer does for argument 5. Both hold
        // only while those arguments stay on the stack, so the struct must not outlive the binding
        // call.
        const char* m_Name;
        uint32 m_Width;
        uint32 m_Height;
        wyImage::Type m_Type;
        // Raw bytes that may contain zeros, so the length is m_BufferSize and never a strlen.
        const char* m_Buffer;
        uint32 m_BufferSize;
        bool m_Flip; // the library's flag: rows stored bottom first
    };

    // Reads the arguments new_texture and set_texture_data share: name, width, height, format,
    // data and the optional row order. It fills args completely or raises, so a caller that gets
    // control back can use every field.
    static void CheckTextureArgs(lua_State* L, TextureArgs* args)
    {
        args->m_Name = luaL_checkstring(L, 1);
        args->m_Width = CheckSize(L, 2);
        args->m_Height = CheckSize(L, 3);
        const char* format = luaL_checkstring(L, 4);
        // luaL_checkstring would not do here: it accepts a number and turns it into its decimal
        // text, which would then be taken for pixel data.
        if (lua_type(L, 5) != LUA_TSTRING)
            luaL_typerror(L, 5, "string");
        size_t size = 0;
        args->m_Buffer = lua_tolstring(L, 5, &size);
        // The library's size check must see the real length: a longer string
        // never passes as a shorter one.
        args->m_BufferSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32)size;
        bool keep_rows = false;
        // Only a missing argument takes the default. An explicit nil is not "none", so it goes on
        // to the type check and raises.
        if (!lua_isnone(L, 6))
        {
            luaL_checktype(L, 6, LUA_TBOOLEAN);
            keep_rows = lua_toboolean(L, 6) != 0;
        }
        // Scripts give rows top first unless they say the data is already
        // bottom first, the opposite sense of the library's flag.
        args->m_Flip = !keep_rows;
        // The match is exact and case-sensitive, so "RGB" raises. luaL_error does not return,
        // which is why m_Type needs no value in the last branch.
        if (strcmp(format, "rgb") == 0)
            args->m_Type = wyImage::TYPE_RGB;
        else if (strcmp(format, "rgba") == 0)
            args->m_Type = wyImage::TYPE_RGBA;
        else if (strcmp(format, "l") == 0)
            args->m_Type = wyImage::TYPE_LUMINANCE;
        else
            luaL_error(L, "unsupported texture format '%s'", format);
    }

    // Malformed arguments raise, but a refusal by the library is only logged and answered with
    // false, so the script can test the result and carry on.
    static int Gui_NewTexture(lua_State* L)
    {
        // The scene comes from the running script instance and not from an argument, which is why
        // the script's own arguments start at index 1.
        Scene* scene = LuaCheckScene(L);
        TextureArgs args;
        CheckTextureArgs(L, &args);
        Result result = NewDynamicTexture(scene, args.m_Name, args.m_Width, args.m_Height, args.m_Type, args.m_Flip,
                                          args.m_Buffer, args.m_BufferSize);
        if (result != RESULT_OK)
            wyLogWarning("Failed to create dynamic gui texture (%d)", (int)result);
        lua_pushboolean(L, result == RESULT_OK);
        return 1;
    }

    // Unlike creation and data upload, a failed delete raises instead of returning false; the
    // message carries the library's result code.
    static int Gui_DeleteTexture(lua_State* L)
    {
        Scene* scene = LuaCheckScene(L);
        const char* name = luaL_checkstring(L, 1);
        Result result = DeleteDynamicTexture(scene, name);
        if (result != RESULT_OK)
            return luaL_error(L, "failed to delete texture '%s' (%d)", name, (int)result);
        return 0;
    }

    // Takes the same arguments as new_texture in the same order and reports in the same way: true
    // when the library took the data, false after a logged warning.
    static int Gui_SetTextureData(lua_State* L)
    {
        Scene* scene = LuaCheckScene(L);
        TextureArgs args;
        CheckTextureArgs(L, &args);
        Result result = SetDynamicTextureData(scene, args.m_Name, args.m_Width, args.m_Height, args.m_Type,
                                              args.m_Flip, args.m_Buffer, args.m_BufferSize);
        if (result != RESULT_OK)
            wyLogWarning("Failed to set texture data (%d)", (int)result);
        lua_pushboolean(L, result == RESULT_OK);
        return 1;
    }

    // ---- Layout, size, metrics -------------------------------------------

    static int Gui_GetLayout(lua_State* L)
    {
        Scene* scene = LuaCheckScene(L);
        wyScript::PushHash(L, GetLayout(scene));
        return 1;
    }

    static int Gui_GetWidth(lua_State* L)
    {
        Scene* scene = LuaCheckScene(L);
        // The library hands out both sizes together through reference parameters; the height is
        // fetched here only because the call needs somewhere to put it.
        uint32 width = 0, height = 0;
        GetSceneResolution(scene, width, height);
        lua_pushnumber(L, width);
        return 1;
    }

    static int Gui_GetHeight(lua_State* L)
    {
        Scene* scene = LuaCheckScene(L);
        uint32 width = 0, height = 0;
        GetSceneResolution(scene, width, height);
        lua_pushnumber(L, height);
        return 1;
    }

    // Only the font and the text are required. For the other four, nil counts as absent, so a
    // script can skip one in the middle: get_text_metrics(font, text, nil, false, 1.2) sets the
    // leading and leaves the width at its default.
    static int Gui_GetTextMetrics(lua_State* L)
    {
        Scene* scene = LuaCheckScene(L);
        const char* font_name = 0;
        uint64 font_id = LuaCheckHashOrString(L, 1, &font_name);
        const char* text = luaL_checkstring(L, 2);
        // FLT_MAX serves as "no width limit", since no real line of text reaches it.
        float width = lua_isnoneornil(L, 3) ? FLT_MAX : (float)luaL_checknumber(L, 3);
        // lua_toboolean follows Lua's own truth rules and does not check the type: everything but
        // false and nil is true, the number 0 included.
        bool line_break = lua_isnoneornil(L, 4) ? false : lua_toboolean(L, 4) != 0;
        float leading = lua_isnoneornil(L, 5) ? 1.0f : (float)luaL_checknumber(L, 5);
        float tracking = lua_isnoneornil(L, 6) ? 0.0f : (float)luaL_checknumber(L, 6);
        TextMetrics metrics;
        // metrics starts out uninitialised and is read only after RESULT_OK. Every other result is
        // reported as a missing font.
        if (GetTextMetrics(scene, text, font_id, width, line_break, leading, tracking, &metrics) != RESULT_OK)
        {
            // A local buffer is fine for the message, because luaL_error copies the text into a
            // Lua string before it unwinds. Being a plain array, it has no destructor for the
            // longjmp to skip.
            char buffer[NAME_BUFFER_SIZE];
            return luaL_error(L, "Font %s is not specified in scene", NameText(buffer, font_name, font_id));
        }
        PushTextMetrics(L, metrics);
        return 1;
    }

    // ---- Keyboard, reset, render order -----------------------------------

    static int Gui_ShowKeyboard(lua_State* L)
    {
        Scene* scene = LuaCheckScene(L);
        int type = CheckInt(L, 1);
        // The flag has no default: leaving it out raises, just as a non-boolean does.
        luaL_checktype(L, 2, LUA_TBOOLEAN);
        bool autoclose = lua_toboolean(L, 2) != 0;
        // The HID context is reached through the scene's GUI context and cast back to its own type
        // before use. The hide and reset bindings take the same route.
        wyHID::ShowKeyboard((wyHID::Context*)GetHidContext(GetSceneContext(scene)), (wyHID::KeyboardType)type,
                            autoclose);
        return 0;
    }

    static int Gui_HideKeyboard(lua_State* L)
    {
        Scene* scene = LuaCheckScene(L);
        wyHID::HideKeyboard((wyHID::Context*)GetHidContext(GetSceneContext(scene)));
        return 0;
    }

    static int Gui_ResetKeyboard(lua_State* L)
    {
        Scene* scene = LuaCheckScene(L);
        wyHID::ResetKeyboard((wyHID::Context*)GetHidContext(GetSceneContext(scene)));
        return 0;
    }

    static int Gui_ResetNodes(lua_State* L)
    {
        Scene* scene = LuaCheckScene(L);
        ResetNodes(scene);
        return 0;
    }

    // An order outside the range is not an error: it is logged and clamped to the nearer end, so
    // 20 becomes 15 and -3 becomes 0.
    static int Gui_SetRenderOrder(lua_State* L)
    {
        Scene* scene = LuaCheckScene(L);
        int order = CheckInt(L, 1);
        // The test has to come before the cast to uint16 below, where -1 would otherwise turn into
        // 65535.
        if (order < 0 || order > 15)
        {
            wyLogWarning("Render must be in range [0,15]");
            order = order < 0 ? 0 : 15;
        }
        SetRenderOrder(scene, (uint16)order);
        return 0;
    }

    // ---- Textures, fonts, layers of a node -------------------------------

    // The hash of one of the node's named scene resources.
    typedef uint64 (*HashGetter)(Scene*, HNode);

    // The getter is a template argument, so each one gives a separate function with the plain
    // signature Bind takes. get_texture, get_font, get_layer and get_flipbook all run this body.
    template <HashGetter G>
    static int GetHash(lua_State* L)
    {
        Scene* scene = 0;
        // The node check also yields the scene, so bindings that take a node have no need to call
        // LuaCheckScene themselves.
        HNode node = CheckNode(L, 1, &scene);
        wyScript::PushHash(L, G(scene, node));
        return 1;
    }

    // Sets a named scene resource on the node by hash or string; one the
    // scene does not have is an error naming its kind.
    typedef Result (*ResourceSetter)(Scene*, HNode, uint64);

    // set does the lookup and the assignment in the library. Whatever its failure code, the script
    // sees the same message, for example "Layer hud is not specified in scene" when kind is
    // "Layer" and the id was given as "hud".
    static int SetSceneResource(lua_State* L, ResourceSetter set, const char* kind)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        const char* name = 0;
        uint64 id = LuaCheckHashOrString(L, 2, &name);
        if (set(scene, node, id) != RESULT_OK)
        {
            // buffer is filled only when the id has no readable name; it then holds the decimal
            // hash.
            char buffer[NAME_BUFFER_SIZE];
            return luaL_error(L, "%s %s is not specified in scene", kind, NameText(buffer, name, id));
        }
        return 0;
    }

    static int Gui_SetTexture(lua_State* L) { return SetSceneResource(L, SetNodeTexture, "Texture"); }
    static int Gui_SetFont(lua_State* L) { return SetSceneResource(L, SetNodeFont, "Font"); }
    static int Gui_SetLayer(lua_State* L) { return SetSceneResource(L, SetNodeLayer, "Layer"); }

    // ---- Flipbooks -------------------------------------------------------

    static int Gui_PlayFlipbook(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        const char* name = 0;
        uint64 animation_id = LuaCheckHashOrString(L, 2, &name);
        // name can also be set for a hash, through its reverse lookup, so it cannot tell how the
        // script gave the animation. The choice of message below needs to know that.
        const bool is_string = lua_type(L, 2) == LUA_TSTRING;
        // Read before the play, so that the failure text can be built without going back to the
        // node.
        const uint64 node_id = GetNodeId(scene, node);

        AnimationComplete complete = 0;
        void* function_reference = 0;
        void* node_reference = 0;
        // Anything else at index 3, nil included, plays without a callback and takes no
        // references.
        if (lua_isfunction(L, 3))
        {
            complete = LuaAnimationComplete;
            // The integer reference travels inside the pointer-sized user data, by way of intptr_t
            // so that the widths match. LuaAnimationComplete expects the function first and the
            // node proxy second, so the two must not be swapped.
            function_reference = (void*)(intptr_t)LuaRefInScene(L, scene, 3);
            node_reference = (void*)(intptr_t)LuaRefInScene(L, scene, 1);
        }
        // A refused play hands the callback back through
        // LuaAnimationComplete (finished false), which lets both references
        // go before the error below is raised.
        if (PlayNodeFlipbookAnim(scene, node, animation_id, complete, function_reference, node_reference) == RESULT_OK)
            return 0;

        // A null here means the hash has no known name, and the node then appears in the message
        // as a number.
        const char* node_name = wyHashReverse64(node_id, 0);
        const char* animation_name = is_string ? name : wyHashReverse64(animation_id, 0);
        // Holds two names of ordinary length plus the fixed words, 320 bytes in all. snprintf cuts
        // longer names short instead of running past the end.
        char text[2 * NAME_BUFFER_SIZE + 64];
        if (animation_name && node_name)
            snprintf(text, sizeof(text), "Animation %s invalid for node %s (no animation set)", animation_name,
                     node_name);
        else if (is_string)
            snprintf(text, sizeof(text), "Animation %s invalid for node %llu (no animation set)", animation_name,
                     (unsigned long long)node_id);
        else
            snprintf(text, sizeof(text), "Animation %llu invalid for node %llu (no animation set)",
                     (unsigned long long)animation_id, (unsigned long long)node_id);
        // The finished text goes in as an argument and not as the format, so a '%' inside a name
        // is not read as a directive.
        return luaL_error(L, "%s", text);
    }

    static int Gui_CancelFlipbook(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        CancelNodeFlipbookAnim(scene, node);
        return 0;
    }

    // ---- Spine nodes -----------------------------------------------------

    static int Gui_SetSpineScene(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        // Checked before the bone test, so a wrong type raises even for a bone. With a valid id a
        // bone is left as it is and no error is raised, unlike in the skin, cursor and playback
        // rate functions.
        uint64 spine_scene_id = LuaCheckHashOrString(L, 2, 0);
        // A bone belongs to its spine node's skeleton.
        if (GetNodeIsBone(scene, node))
            return 0;
        if (SetNodeSpineScene(scene, node, spine_scene_id, 0, 0, false) != RESULT_OK)
            return luaL_error(L, "failed to set spine scene for gui node");
        return 0;
    }

    static int Gui_GetSpineScene(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        wyScript::PushHash(L, GetNodeSpineSceneId(scene, node));
        return 1;
    }

    // A playback as the GUI numbers them, PLAYBACK_NONE the last.
    static Playback CheckSpinePlayback(lua_State* L, int index)
    {
        // CheckInt cuts fractions before the range test, so 2.7 counts as playback 2.
        int playback = CheckInt(L, index);
        // The test relies on the enumerators running from 0 to PLAYBACK_NONE without gaps.
        // PLAYBACK_NONE itself passes. Since luaL_error does not return, the cast below sees only
        // values in range.
        if (playback < 0 || playback > PLAYBACK_NONE)
            luaL_error(L, "Invalid playback: %d", playback);
        return (Playback)playback;
    }

    // One spine play as the script asked for it. play_spine and play_spine_anim differ only in how
    // they fill this in; PlaySpine does the rest for both.
    struct SpinePlay
    {
        uint64 m_AnimationId;
        const char* m_AnimationName; // the string given, or null
        Playback m_Playback;
        float m_BlendDuration;
        float m_Offset;
        float m_PlaybackRate;
    };

    // Plays with the function at callback_index (when it is one) as the
    // completion callback. Failures are only logged; references taken for a
    // refused play are let go here, since no callback will ever run for them.
    static void PlaySpine(lua_State* L, Scene* scene, HNode node, const SpinePlay& play, int callback_index)
    {
        AnimationComplete complete = 0;
        // Starting from LUA_NOREF lets the failure path release both references without asking
        // whether a function was given, because LuaUnrefInScene ignores that value.
        int function_reference = LUA_NOREF;
        int node_reference = LUA_NOREF;
        if (lua_isfunction(L, callback_index))
        {
            complete = LuaAnimationComplete;
            function_reference = LuaRefInScene(L, scene, callback_index);
            // Index 1 is taken to be the node's proxy, so a caller must leave its arguments where
            // the script put them.
            node_reference = LuaRefInScene(L, scene, 1);
        }
        Result result = PlayNodeSpineAnim(scene, node, play.m_AnimationId, play.m_Playback, play.m_BlendDuration,
                                          play.m_Offset, play.m_PlaybackRate, complete,
                                          (void*)(intptr_t)function_reference, (void*)(intptr_t)node_reference);
        // From here on the references belong to the running animation, and LuaAnimationComplete
        // releases them when it ends.
        if (result == RESULT_OK)
            return;
        // This differs from the flipbook path, where a refused play runs the callback and that
        // releases the references. Doing both for one play would release each reference twice.
        LuaUnrefInScene(L, scene, function_reference);
        LuaUnrefInScene(L, scene, node_reference);
        if (result == RESULT_WRONG_NODE_TYPE)
        {
            wyLogError("Could not play spine animation on non-spine node.");
            return;
        }
        // A name given as a string is used as it is. For a hash, the reverse lookup is tried, and
        // the number is logged when that finds nothing.
        const char* name = play.m_AnimationName ? play.m_AnimationName : wyHashReverse64(play.m_AnimationId, 0);
        if (name)
            wyLogError("Could not find and play spine animation %s.", name);
        else
            wyLogError("Could not find and play spine animation (hash %llu).", (unsigned long long)play.m_AnimationId);
    }

    // The positional form: node, animation, playback, blend duration and an optional function. The
    // blend duration is required here, while offset and playback rate cannot be given and stay at
    // 0 and 1.
    static int Gui_PlaySpine(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        SpinePlay play;
        play.m_AnimationName = 0;
        play.m_AnimationId = LuaCheckHashOrString(L, 2, 0);
        // The name is kept only when the script gave a string. It points into argument 2, which
        // stays on the stack until PlaySpine has finished with it.
        if (lua_type(L, 2) == LUA_TSTRING)
            play.m_AnimationName = lua_tostring(L, 2);
        play.m_Playback = CheckSpinePlayback(L, 3);
        play.m_BlendDuration = (float)luaL_checknumber(L, 4);
        play.m_Offset = 0.0f;
        play.m_PlaybackRate = 1.0f;
        PlaySpine(L, scene, node, play, 5);
        return 0;
    }

    // A number field of the table at index, or fallback when it is absent.
    static float NumberField(lua_State* L, int index, const char* key, float fallback)
    {
        lua_getfield(L, index, key);
        float value = fallback;
        // A field that is missing and one set to nil look the same to Lua, so both give the
        // fallback.
        if (!lua_isnil(L, -1))
        {
            // lua_isnumber also accepts numeric strings, so "0.5" is read as 0.5. Any other type
            // raises with the field's name, as in "offset must be a number".
            if (!lua_isnumber(L, -1))
                luaL_error(L, "%s must be a number", key);
            value = (float)lua_tonumber(L, -1);
        }
        // Takes the field off again, so repeated calls leave the stack at the height they found
        // it.
        lua_pop(L, 1);
        return value;
    }

    // The form with an options table: node, animation, playback, optional table, optional
    // function. With {offset = 0.5} the play gets blend duration 0, offset 0.5 and rate 1; keys
    // other than the three read here are ignored.
    static int Gui_PlaySpineAnim(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        SpinePlay play;
        play.m_AnimationName = 0;
        play.m_AnimationId = LuaCheckHashOrString(L, 2, 0);
        if (lua_type(L, 2) == LUA_TSTRING)
            play.m_AnimationName = lua_tostring(L, 2);
        play.m_Playback = CheckSpinePlayback(L, 3);
        play.m_BlendDuration = 0.0f;
        play.m_Offset = 0.0f;
        play.m_PlaybackRate = 1.0f;
        // Accepting nil lets a script pass a function at index 5 without any options in between.
        if (!lua_isnoneornil(L, 4))
        {
            luaL_checktype(L, 4, LUA_TTABLE);
            play.m_BlendDuration = NumberField(L, 4, "blend_duration", 0.0f);
            play.m_Offset = NumberField(L, 4, "offset", 0.0f);
            play.m_PlaybackRate = NumberField(L, 4, "playback_rate", 1.0f);
        }
        PlaySpine(L, scene, node, play, 5);
        return 0;
    }

    // A failed cancel is only logged, so the script goes on without learning of it.
    static int Gui_CancelSpine(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        if (CancelNodeSpineAnim(scene, node) != RESULT_OK)
            wyLogError("Could not cancel spine animation on GUI spine node.");
        return 0;
    }

    static int Gui_GetSpineBone(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        const char* name = 0;
        uint64 bone_id = LuaCheckHashOrString(L, 2, &name);
        // A zero handle means that no bone node matched the id. A bone that is found is a GUI node
        // like others and goes back to the script as a node proxy.
        HNode bone = GetNodeSpineBone(scene, node, bone_id);
        if (!bone)
        {
            char buffer[NAME_BUFFER_SIZE];
            return luaL_error(L, "no gui node found for the bone '%s'", NameText(buffer, name, bone_id));
        }
        LuaPushNode(L, scene, bone);
        return 1;
    }

    // The skin, cursor and playback rate functions share one pattern: check the arguments, raise
    // if the node is a bone, since these settings belong to the whole spine model, and only then
    // call the library.
    static int Gui_SetSpineSkin(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        uint64 skin_id = LuaCheckHashOrString(L, 2, 0);
        if (GetNodeIsBone(scene, node))
            return luaL_error(L, "cannot set skin for bone, did you mean to set skin for the spine model?");
        if (SetNodeSpineSkin(scene, node, skin_id) != RESULT_OK)
            return luaL_error(L, "failed to set spine skin for gui node");
        return 0;
    }

    static int Gui_GetSpineSkin(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        if (GetNodeIsBone(scene, node))
            return luaL_error(L, "cannot get skin for bone, did you mean to get skin for the spine model?");
        wyScript::PushHash(L, GetNodeSpineSkin(scene, node));
        return 1;
    }

    static int Gui_SetSpineCursor(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        // Lua's double is narrowed to a float, so 0.1 is handed on as roughly 0.100000001. Scripts
        // should not compare such values for exact equality.
        float cursor = (float)luaL_checknumber(L, 2);
        if (GetNodeIsBone(scene, node))
            return luaL_error(L, "cannot set cursor for bone, did you mean to set cursor for the spine model?");
        if (SetNodeSpineCursor(scene, node, cursor) != RESULT_OK)
            return luaL_error(L, "failed to set spine cursor for gui spine node");
        return 0;
    }

    static int Gui_GetSpineCursor(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        // The getter has no result code to look at, so this test is what keeps a bone from being
        // answered with a number.
        if (GetNodeIsBone(scene, node))
            return luaL_error(L, "cannot get cursor for bone, did you mean to get cursor for the spine model?");
        lua_pushnumber(L, GetNodeSpineCursor(scene, node));
        return 1;
    }

    static int Gui_SetSpinePlaybackRate(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        float rate = (float)luaL_checknumber(L, 2);
        if (GetNodeIsBone(scene, node))
            return luaL_error(L, "cannot set playback rate for bone, did you mean to set playnack rate for the spine "
                                 "model?");
        // Reached only for nodes that are not bones; any refusal by the library raises with one
        // general message.
        if (SetNodeSpinePlaybackRate(scene, node, rate) != RESULT_OK)
            return luaL_error(L, "failed to set spine playback rate for gui spine node");
        return 0;
    }

    static int Gui_GetSpinePlaybackRate(lua_State* L)
    {
        Scene* scene = 0;
        HNode node = CheckNode(L, 1, &scene);
        if (GetNodeIsBone(scene, node))
            return luaL_error(L, "cannot get playback rate for bone, did you mean to get playback rate for the spine "
                                 "model?");
        lua_pushnumber(L, GetNodeSpinePlaybackRate(scene, node));
        return 1;
    }

    // ---- Registration ----------------------------------------------------

    static const wyScript::Binding SCENE_FUNCTIONS[] = {
        wyScript::Bind<Gui_NewTexture>("new_texture"),
        wyScript::Bind<Gui_DeleteTexture>("delete_texture"),
        wyScript::Bind<Gui_SetTextureData>("set_texture_data"),
        wyScript::Bind<Gui_GetLayout>("get_layout"),
        wyScript::Bind<Gui_GetWidth>("get_width"),
        wyScript::Bind<Gui_GetHeight>("get_height"),
        wyScript::Bind<Gui_GetTextMetrics>("get_text_metrics"),
        wyScript::Bind<Gui_ShowKeyboard>("show_keyboard"),
        wyScript::Bind<Gui_HideKeyboard>("hide_keyboard"),
        wyScript::Bind<Gui_ResetKeyboard>("reset_keyboard"),
        wyScript::Bind<Gui_ResetNodes>("reset_nodes"),
        wyScript::Bind<Gui_SetRenderOrder>("set_render_order"),
        wyScript::Bind<GetHash<GetNodeTextureId>>("get_texture"),
        wyScript::Bind<Gui_SetTexture>("set_texture"),
        wyScript::Bind<GetHash<GetNodeFontId>>("get_font"),
        wyScript::Bind<Gui_SetFont>("set_font"),
        wyScript::Bind<GetHash<GetNodeLayerId>>("get_layer"),
        wyScript::Bind<Gui_SetLayer>("set_layer"),
        wyScript::Bind<GetHash<GetNodeFlipbookAnimId>>("get_flipbook"),
        wyScript::Bind<Gui_PlayFlipbook>("play_flipbook"),
        wyScript::Bind<Gui_CancelFlipbook>("cancel_flipbook"),
        wyScript::Bind<Gui_SetSpineScene>("set_spine_scene"),
        wyScript::Bind<Gui_GetSpineScene>("get_spine_scene"),
        wyScript::Bind<Gui_PlaySpine>("play_spine"),
        wyScript::Bind<Gui_PlaySpineAnim>("play_spine_anim"),
        wyScript::Bind<Gui_CancelSpine>("cancel_spine"),
        wyScript::Bind<Gui_GetSpineBone>("get_spine_bone"),
        wyScript::Bind<Gui_SetSpineSkin>("set_spine_skin"),
        wyScript::Bind<Gui_GetSpineSkin>("get_spine_skin"),
        wyScript::Bind<Gui_SetSpineCursor>("set_spine_cursor"),
        wyScript::Bind<Gui_GetSpineCursor>("get_spine_cursor"),
        wyScript::Bind<Gui_SetSpinePlaybackRate>("set_spine_playback_rate"),
        wyScript::Bind<Gui_GetSpinePlaybackRate>("get_spine_playback_rate"),
    };

    // A script constant with its value. Enumerators of different enums convert to int here, so a
    // single table can hold them all.
    struct NumberConstant
    {
        const char* m_Name;
        int m_Value;
    };

    // Pairs of constant name and value. The values are strings, so gui.PROP_SIZE is simply "size"
    // to a script, and the two can be used interchangeably.
    static const char* const PROPERTY_CONSTANTS[][2] = {
        {"PROP_POSITION", "position"},         {"PROP_ROTATION", "rotation"}, {"PROP_SCALE", "scale"},
        {"PROP_COLOR", "color"},               {"PROP_OUTLINE", "outline"},   {"PROP_SHADOW", "shadow"},
        {"PROP_SIZE", "size"},                 {"PROP_FILL_ANGLE", "fill_angle"},
        {"PROP_INNER_RADIUS", "inner_radius"}, {"PROP_SLICE9", "slice9"},
    };

    // The easing names in the order of wyEasing::Type.
    static const char* const EASING_NAMES[wyEasing::TYPE_COUNT] = {
        "EASING_LINEAR",
        "EASING_INQUAD", "EASING_OUTQUAD", "EASING_INOUTQUAD", "EASING_OUTINQUAD",
        "EASING_INCUBIC", "EASING_OUTCUBIC", "EASING_INOUTCUBIC", "EASING_OUTINCUBIC",
        "EASING_INQUART", "EASING_OUTQUART", "EASING_INOUTQUART", "EASING_OUTINQUART",
        "EASING_INQUINT", "EASING_OUTQUINT", "EASING_INOUTQUINT", "EASING_OUTINQUINT",
        "EASING_INSINE", "EASING_OUTSINE", "EASING_INOUTSINE", "EASING_OUTINSINE",
        "EASING_INEXPO", "EASING_OUTEXPO", "EASING_INOUTEXPO", "EASING_OUTINEXPO",
        "EASING_INCIRC", "EASING_OUTCIRC", "EASING_INOUTCIRC", "EASING_OUTINCIRC",
        "EASING_INELASTIC", "EASING_OUTELASTIC", "EASING_INOUTELASTIC", "EASING_OUTINELASTIC",
        "EASING_INBACK", "EASING_OUTBACK", "EASING_INOUTBACK", "EASING_OUTINBACK",
        "EASING_INBOUNCE", "EASING_OUTBOUNCE", "EASING_INOUTBOUNCE", "EASING_OUTINBOUNCE",
    };

    // Each entry carries its own value, so the order here is free, unlike in EASING_NAMES, where
    // the position is the value. The four short easing names are aliases: EASING_IN equals
    // EASING_INCUBIC, and EASING_NONE equals EASING_LINEAR.
    static const NumberConstant NUMBER_CONSTANTS[] = {
        {"EASING_NONE", wyEasing::TYPE_LINEAR},
        {"EASING_IN", wyEasing::TYPE_INCUBIC},
        {"EASING_OUT", wyEasing::TYPE_OUTCUBIC},
        {"EASING_INOUT", wyEasing::TYPE_INOUTCUBIC},
        {"BLEND_ALPHA", BLEND_MODE_ALPHA},
        {"BLEND_ADD", BLEND_MODE_ADD},
        {"BLEND_ADD_ALPHA", BLEND_MODE_ADD_ALPHA},
        {"BLEND_MULT", BLEND_MODE_MULT},
        {"CLIPPING_MODE_NONE", CLIPPING_MODE_NONE},
        {"CLIPPING_MODE_STENCIL", CLIPPING_MODE_STENCIL},
        {"KEYBOARD_TYPE_DEFAULT", wyHID::KEYBOARD_TYPE_DEFAULT},
        {"KEYBOARD_TYPE_NUMBER_PAD", wyHID::KEYBOARD_TYPE_NUMBER_PAD},
        {"KEYBOARD_TYPE_EMAIL", wyHID::KEYBOARD_TYPE_EMAIL},
        {"KEYBOARD_TYPE_PASSWORD", wyHID::KEYBOARD_TYPE_PASSWORD},
        {"ANCHOR_NONE", XANCHOR_NONE},
        {"ANCHOR_LEFT", XANCHOR_LEFT},
        {"ANCHOR_RIGHT", XANCHOR_RIGHT},
        {"ANCHOR_TOP", YANCHOR_TOP},
        {"ANCHOR_BOTTOM", YANCHOR_BOTTOM},
        {"PIVOT_CENTER", PIVOT_CENTER},
        {"PIVOT_N", PIVOT_N},
        {"PIVOT_NE", PIVOT_NE},
        {"PIVOT_E", PIVOT_E},
        {"PIVOT_SE", PIVOT_SE},
        {"PIVOT_S", PIVOT_S},
        {"PIVOT_SW", PIVOT_SW},
        {"PIVOT_W", PIVOT_W},
        {"PIVOT_NW", PIVOT_NW},
        {"ADJUST_FIT", ADJUST_MODE_FIT},
        {"ADJUST_ZOOM", ADJUST_MODE_ZOOM},
        {"ADJUST_STRETCH", ADJUST_MODE_STRETCH},
        {"PLAYBACK_ONCE_FORWARD", PLAYBACK_ONCE_FORWARD},
        {"PLAYBACK_ONCE_BACKWARD", PLAYBACK_ONCE_BACKWARD},
        {"PLAYBACK_ONCE_PINGPONG", PLAYBACK_ONCE_PINGPONG},
        {"PLAYBACK_LOOP_FORWARD", PLAYBACK_LOOP_FORWARD},
        {"PLAYBACK_LOOP_BACKWARD", PLAYBACK_LOOP_BACKWARD},
        {"PLAYBACK_LOOP_PINGPONG", PLAYBACK_LOOP_PINGPONG},
        {"PIEBOUNDS_RECTANGLE", PIEBOUNDS_RECTANGLE},
        {"PIEBOUNDS_ELLIPSE", PIEBOUNDS_ELLIPSE},
        {"SIZE_MODE_MANUAL", SIZE_MODE_MANUAL},
        {"SIZE_MODE_AUTO", SIZE_MODE_AUTO},
    };

    // Expects the table on top of the stack. Once the number is pushed the table sits at -2, and
    // lua_setfield pops the number, so the table is on top again for the next call.
    static void SetNumberField(lua_State* L, const char* name, int value)
    {
        lua_pushnumber(L, value);
        lua_setfield(L, -2, name);
    }

    // Adds functions and constants to the module table, which the caller must have on top of the
    // stack; each step leaves it there.
    void RegisterSceneFunctions(lua_State* L)
    {
        wyScript::SetBindings(L, -1, SCENE_FUNCTIONS);
        // Each row decays to a pointer to its two strings: c[0] is the field's name and c[1] its
        // value.
        for (const char* const* c : PROPERTY_CONSTANTS)
        {
            lua_pushstring(L, c[1]);
            lua_setfield(L, -2, c[0]);
        }
        // The index is the easing's number, so EASING_INQUAD, second in the list, becomes 1. A new
        // easing type needs its name at the matching place: a missing one would leave a null
        // pointer at the end of the array, which lua_setfield cannot take as a key.
        for (int i = 0; i < wyEasing::TYPE_COUNT; ++i)
            SetNumberField(L, EASING_NAMES[i], i);
        for (const NumberConstant& c : NUMBER_CONSTANTS)
            SetNumberField(L, c.m_Name, c.m_Value);
    }
}
