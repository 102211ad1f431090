// The "render" module: a render script's whole interface to the renderer.
// Most functions check their arguments and record a command that runs after
// update returns; creating, deleting and resizing render targets, reading
// sizes, and making predicates and constant buffers act at once.
#include <stdio.h>
#include <string.h>

#include <script/script.h>
#include <script/script_binding.h>
#include <wylib/hash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

#include "render/script/render_script_private.h"

namespace wyRender
{
    using namespace Vectormath::Aos;

    // Functions bound to Lua find the running instance, validate their arguments and, for most
    // drawing state, append a command to that instance's buffer. Handles reach scripts as light
    // userdata, so a render target is looked up in the context's live list and a predicate in the
    // instance's own array before use. Deleting a target moves it from the live list to the
    // instance's deleted list, and ReleaseRecordedResources frees it once the recorded commands
    // have run or been dropped. The same call lets go of constant buffers held for DRAW commands.
    // RegisterRenderScriptModule publishes the functions and the numeric constants they check
    // against.
    const char* const RENDER_SCRIPT_CONSTANT_BUFFER_TYPE_NAME = "RenderScriptConstantBuffer";
    const char* const RENDER_SCRIPT_LIB_NAME = "render";

// Error messages take the module name from here; the macro is undefined again at the end of the
// namespace.
#define LIB RENDER_SCRIPT_LIB_NAME

    // The running instance; anything else (no render script running) raises.
    static RenderScriptInstance* GetRenderInstance(lua_State* L)
    {
        // Leaves the current instance on the Lua stack, where the type check reads it. Popping it
        // does not endanger the pointer, because the instance keeps a registry reference to
        // itself.
        wyScript::GetInstance(L);
        RenderScriptInstance* instance = (RenderScriptInstance*)wyScript::CheckUserType(L, -1, RENDER_SCRIPT_INSTANCE_TYPE_NAME);
        lua_pop(L, 1);
        return instance;
    }

    // Does not return when the buffer is full: luaL_error unwinds to the protected call. Side
    // effects that belong to a command must therefore come after the insert, as in
    // RenderScript_Draw.
    static void Insert(lua_State* L, RenderScriptInstance* instance, const Command& command)
    {
        if (!InsertCommand(instance->m_CommandBuffer, command))
            luaL_error(L, "Command buffer is full (%d).", (int)GetCommandCapacity(instance->m_CommandBuffer));
    }

    // Numbers for enumerations, units, sizes and masks, truncated toward zero.
    static int32_t CheckInt(lua_State* L, int index) { return (int32_t)luaL_checknumber(L, index); }

    static RenderScriptContext& ScriptContext(RenderScriptInstance* instance) { return *GetRenderScriptContext(instance->m_RenderContext); }

    // Compares addresses without following them, so it can be given any pointer a script supplies.
    // The index is what EraseSwap needs on deletion; -1 means the target is not live.
    static int FindLiveTarget(RenderScriptInstance* instance, wyGraphics::RenderTarget* target)
    {
        wyArray<wyGraphics::RenderTarget*>& targets = ScriptContext(instance).m_RenderTargets;
        for (uint32_t i = 0; i < targets.Size(); ++i)
            if (targets[i] == target)
                return (int)i;
        return -1;
    }

    // A light userdata is any address a script chose: only targets this
    // module made and has not deleted are used.
    static wyGraphics::RenderTarget* CheckLiveTarget(lua_State* L, RenderScriptInstance* instance, int index, const char* function)
    {
        // A value that is not userdata gives null here, which is refused as well, since
        // render_target never adds a null target to the list.
        wyGraphics::RenderTarget* target = (wyGraphics::RenderTarget*)lua_touserdata(L, index);
        if (FindLiveTarget(instance, target) < 0)
            luaL_error(L, "Render target %p supplied to %s.%s was deleted or not made by %s.render_target.", (void*)target, LIB, function, LIB);
        return target;
    }

    // Valid units run from 0 to MAX_TEXTURE_COUNT - 1. The check is done while recording, so the
    // error is raised at the script's own call.
    static void CheckTextureUnit(lua_State* L, int32_t unit)
    {
        if (unit < 0 || unit >= (int32_t)MAX_TEXTURE_COUNT)
            luaL_error(L, "Texture unit %d is outside 0 to %d.", unit, (int)MAX_TEXTURE_COUNT - 1);
    }

    // Zero is a valid size, which lets ReadTargetSettings check one dimension at a time by passing
    // 0 for the other.
    static void CheckTargetSize(lua_State* L, RenderScriptInstance* instance, int32_t width, int32_t height)
    {
        int32_t max = (int32_t)wyGraphics::GetMaxTextureSize(GetGraphicsContext(instance->m_RenderContext));
        if (width < 0 || height < 0 || width > max || height > max)
            luaL_error(L, "Render target size %d x %d is outside 0 to %d.", width, height, max);
    }

    // Accepts exactly the values of the six STATE_ constants below; a state added there has to be
    // added here too.
    static bool IsState(int32_t state)
    {
        switch (state)
        {
        case 0x0B71: case 0x0B90: case 0x0BC0: case 0x0BE2: case 0x0B44: case 0x8037:
            return true;
        default:
            return false;
        }
    }

    static int RenderScript_EnableState(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        int32_t state = CheckInt(L, 1);
        // A number outside the list is refused now, before it can be recorded and reach the
        // graphics layer later.
        if (!IsState(state))
            return luaL_error(L, "Invalid state: %s.enable_state(%d).", LIB, state);
        Insert(L, instance, Command(COMMAND_TYPE_ENABLE_STATE, (uintptr_t)state));
        return 0;
    }

    static int RenderScript_DisableState(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        int32_t state = CheckInt(L, 1);
        if (!IsState(state))
            return luaL_error(L, "Invalid state: %s.disable_state(%d).", LIB, state);
        Insert(L, instance, Command(COMMAND_TYPE_DISABLE_STATE, (uintptr_t)state));
        return 0;
    }

    // Also the list printed for an unknown key. The last branch of ReadTargetSettings takes
    // whatever remains to be v_wrap, so a key added here needs its own branch there.
    static const char* const RENDER_TARGET_KEYS[] = {"format", "width", "height", "min_filter", "mag_filter", "u_wrap", "v_wrap"};

    // One buffer's settings table (at the top of the stack) into its slot.
    static void ReadTargetSettings(lua_State* L, RenderScriptInstance* instance, uint32_t slot, wyGraphics::TextureCreationParams& creation,
                                   wyGraphics::TextureParams& params)
    {
        // A nil key starts the traversal. With the key on top, the settings table is at -2 for
        // every lua_next call.
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            // The type is tested first because lua_tostring converts a number key in place, which
            // would confuse the next lua_next.
            const char* key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : 0;
            bool known = false;
            for (uint32_t i = 0; key && i < sizeof(RENDER_TARGET_KEYS) / sizeof(RENDER_TARGET_KEYS[0]); ++i)
                known = known || strcmp(key, RENDER_TARGET_KEYS[i]) == 0;
            // Unknown keys raise, so a misspelt setting is reported instead of being silently
            // ignored. For a key that is not a string, its type name is printed.
            if (!known)
                luaL_error(L, "Unknown key supplied to %s.rendertarget: %s. Available keys are: %s, %s, %s, %s, %s, %s, %s.", LIB,
                           key ? key : luaL_typename(L, -2), RENDER_TARGET_KEYS[0], RENDER_TARGET_KEYS[1], RENDER_TARGET_KEYS[2],
                           RENDER_TARGET_KEYS[3], RENDER_TARGET_KEYS[4], RENDER_TARGET_KEYS[5], RENDER_TARGET_KEYS[6]);
            // A known key whose value is not a number leaves the default in place.
            if (lua_type(L, -1) == LUA_TNUMBER)
            {
                int32_t value = (int32_t)lua_tonumber(L, -1);
                if (strcmp(key, "format") == 0)
                {
                    // Slot 1 is depth and slot 2 is stencil, as assigned in
                    // RenderScript_RenderTarget; each accepts a single format.
                    if (slot == 1 && value != wyGraphics::TEXTURE_FORMAT_DEPTH)
                        luaL_error(L, "The only valid format for depth buffers is FORMAT_DEPTH.");
                    if (slot == 2 && value != wyGraphics::TEXTURE_FORMAT_STENCIL)
                        luaL_error(L, "The only valid format for stencil buffers is FORMAT_STENCIL.");
                    params.m_Format = (wyGraphics::TextureFormat)value;
                }
                else if (strcmp(key, "width") == 0)
                {
                    // Checked before narrowing to 16 bits: a width of -1 would otherwise turn into
                    // 65535.
                    CheckTargetSize(L, instance, value, 0);
                    // The size is stored twice: the creation parameters describe the texture as
                    // made, and the texture parameters are what the size getters read back.
                    creation.m_Width = (uint16_t)value;
                    params.m_Width = (uint16_t)value;
                }
                else if (strcmp(key, "height") == 0)
                {
                    CheckTargetSize(L, instance, 0, value);
                    creation.m_Height = (uint16_t)value;
                    params.m_Height = (uint16_t)value;
                }
                else if (strcmp(key, "min_filter") == 0)
                    params.m_MinFilter = (wyGraphics::TextureFilter)value;
                else if (strcmp(key, "mag_filter") == 0)
                    params.m_MagFilter = (wyGraphics::TextureFilter)value;
                else if (strcmp(key, "u_wrap") == 0)
                    params.m_UWrap = (wyGraphics::TextureWrap)value;
                else
                    params.m_VWrap = (wyGraphics::TextureWrap)value;
            }
            // Pops the value and keeps the key, from which lua_next finds the following entry.
            lua_pop(L, 1);
        }
    }

    // Reads a table keyed by buffer bit, creates the target at once and returns it as light
    // userdata. Lua does not collect such a handle, so the target lives until delete_render_target
    // or until the script context is finalized.
    static int RenderScript_RenderTarget(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        uint64_t name_hash = wyScript::CheckHashOrString(L, 1);
        luaL_checktype(L, 2, LUA_TTABLE);

        wyGraphics::TextureCreationParams creation[3];
        wyGraphics::TextureParams params[3];
        // All three slots get defaults, whether or not the script asks for them, because the whole
        // arrays are handed to NewRenderTarget; flags tells it which buffers are wanted.
        for (uint32_t i = 0; i < 3; ++i)
        {
            creation[i].m_Type = wyGraphics::TEXTURE_TYPE_2D;
            creation[i].m_Width = 0;
            creation[i].m_Height = 0;
            params[i].m_Format = wyGraphics::TEXTURE_FORMAT_RGBA;
            params[i].m_MinFilter = wyGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST;
            params[i].m_MagFilter = wyGraphics::TEXTURE_FILTER_LINEAR;
            params[i].m_UWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
            params[i].m_VWrap = wyGraphics::TEXTURE_WRAP_CLAMP_TO_EDGE;
            params[i].m_Data = 0;
            params[i].m_Width = 0;
            params[i].m_Height = 0;
        }

        uint32_t flags = 0;
        // A copy of the table is pushed so that the traversal can address it relative to the top;
        // it is popped after the loop.
        lua_pushvalue(L, 2);
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            // A key that is not a number becomes -1, which matches no buffer type and ends in the
            // error below.
            int32_t key = lua_type(L, -2) == LUA_TNUMBER ? (int32_t)lua_tonumber(L, -2) : -1;
            uint32_t slot;
            if (key == wyGraphics::BUFFER_TYPE_COLOR_BIT)
                slot = 0;
            else if (key == wyGraphics::BUFFER_TYPE_DEPTH_BIT)
                slot = 1;
            else if (key == wyGraphics::BUFFER_TYPE_STENCIL_BIT)
                slot = 2;
            else
                return luaL_error(L, "Unknown buffer type supplied to %s.render_target.", LIB);
            // Colour and depth together, for example, give 0x4000 | 0x100 = 0x4100.
            flags |= (uint32_t)key;
            // A value that is not a table still requests the buffer, with all defaults.
            if (lua_istable(L, -1))
                ReadTargetSettings(L, instance, slot, creation[slot], params[slot]);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);

        RenderScriptContext& script_context = ScriptContext(instance);
        RenderContext* context = instance->m_RenderContext;
        // Sized on first use, because the limit comes from the render context. After that the
        // capacity stays fixed and serves as the limit on live targets.
        if (script_context.m_RenderTargets.Capacity() == 0)
            script_context.m_RenderTargets.SetCapacity(GetMaxRenderTargets(context));
        // A target the module could not accept back would be usable by no one.
        if (script_context.m_RenderTargets.Full())
            return luaL_error(L, "Too many render targets (%d).", (int)script_context.m_RenderTargets.Capacity());
        // Every check that can raise on the script's input has been made by now. An error raised
        // between this call and the Push below would leave a target that nothing tracks.
        wyGraphics::RenderTarget* target = wyGraphics::NewRenderTarget(GetGraphicsContext(context), flags, creation, params);
        if (target == 0)
            return luaL_error(L, "Render target could not be created.");
        script_context.m_RenderTargets.Push(target);
        // The name hash makes the target known to the render context; delete_render_target undoes
        // this through UnregisterRenderTarget.
        RegisterRenderTarget(context, target, name_hash);
        lua_pushlightuserdata(L, (void*)target);
        return 1;
    }

    static int RenderScript_DeleteRenderTarget(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        if (!lua_islightuserdata(L, 1) || lua_touserdata(L, 1) == 0)
            return luaL_error(L, "Invalid render target (nil) supplied to %s.enable_render_target.", LIB);
        // A second delete of the same handle is refused here, because the first one took it off
        // the live list.
        wyGraphics::RenderTarget* target = CheckLiveTarget(L, instance, 1, "delete_render_target");
        // The name goes now; the target itself once the commands recorded so
        // far, which may still use it, have run.
        ScriptContext(instance).m_RenderTargets.EraseSwap((uint32_t)FindLiveTarget(instance, target));
        // After this the name is free for a new target, even though the old one still exists for
        // the commands already recorded.
        UnregisterRenderTarget(instance->m_RenderContext, target);
        instance->m_DeletedRenderTargets.Push(target);
        return 0;
    }

    static int RenderScript_EnableRenderTarget(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        if (!lua_islightuserdata(L, 1) || lua_touserdata(L, 1) == 0)
            return luaL_error(L, "Invalid render target (nil) supplied to %s.enable_render_target.", LIB);
        // Checked while recording. If the script deletes the target later in the same update, the
        // command stays valid because the actual deletion waits until the commands have run.
        wyGraphics::RenderTarget* target = CheckLiveTarget(L, instance, 1, "enable_render_target");
        Insert(L, instance, Command(COMMAND_TYPE_ENABLE_RENDER_TARGET, (uintptr_t)target));
        return 0;
    }

    static int RenderScript_DisableRenderTarget(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        // Without a light userdata argument the command is recorded with a null target; a handle
        // that is given must still be live.
        wyGraphics::RenderTarget* target = 0;
        if (lua_islightuserdata(L, 1))
            target = CheckLiveTarget(L, instance, 1, "disable_render_target");
        Insert(L, instance, Command(COMMAND_TYPE_DISABLE_RENDER_TARGET, (uintptr_t)target));
        return 0;
    }

    static int RenderScript_SetRenderTargetSize(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        if (!lua_islightuserdata(L, 1))
            return luaL_error(L, "Expected render target as the second argument to %s.set_render_target_size.", LIB);
        wyGraphics::RenderTarget* target = CheckLiveTarget(L, instance, 1, "set_render_target_size");
        int32_t width = CheckInt(L, 2);
        int32_t height = CheckInt(L, 3);
        CheckTargetSize(L, instance, width, height);
        // Takes effect at once and not in command order: commands recorded earlier in the same
        // update also run against the new size.
        wyGraphics::SetRenderTargetSize(target, (uint32_t)width, (uint32_t)height);
        return 0;
    }

    static int RenderScript_EnableTexture(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        int32_t unit = CheckInt(L, 1);
        if (!lua_islightuserdata(L, 2))
            return luaL_error(L, "%s.enable_texture(unit, render_target, buffer_type) called with illegal parameters.", LIB);
        CheckTextureUnit(L, unit);
        wyGraphics::RenderTarget* target = CheckLiveTarget(L, instance, 2, "enable_texture");
        int32_t buffer_type = CheckInt(L, 3);
        // The texture is looked up now and the command carries its pointer, not the target's. A
        // buffer type for which the target has no texture is refused.
        wyGraphics::Texture* texture = wyGraphics::GetRenderTargetTexture(target, (wyGraphics::BufferType)buffer_type);
        if (texture == 0)
            return luaL_error(L, "Render target does not have a texture for the specified buffer type.");
        Insert(L, instance, Command(COMMAND_TYPE_ENABLE_TEXTURE, (uintptr_t)unit, (uintptr_t)texture));
        return 0;
    }

    static int RenderScript_DisableTexture(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        int32_t unit = CheckInt(L, 1);
        // No texture is needed here, so the unit is the one argument to check.
        CheckTextureUnit(L, unit);
        Insert(L, instance, Command(COMMAND_TYPE_DISABLE_TEXTURE, (uintptr_t)unit));
        return 0;
    }

    // The size of the colour texture as the target now has it: the texture
    // keeps its creation size, the target's parameters follow resizes.
    static int GetTargetSize(lua_State* L, const char* error_name, bool height)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        if (!lua_islightuserdata(L, 1))
            return luaL_error(L, "Expected render target as the first argument to %s.%s.", LIB, error_name);
        wyGraphics::RenderTarget* target = CheckLiveTarget(L, instance, 1, height ? "get_render_target_height" : "get_render_target_width");
        int32_t buffer_type = CheckInt(L, 2);
        if (buffer_type != wyGraphics::BUFFER_TYPE_COLOR_BIT)
            return luaL_error(L, "Unknown buffer type supplied to %s.%s.", LIB, error_name);
        if (wyGraphics::GetRenderTargetTexture(target, wyGraphics::BUFFER_TYPE_COLOR_BIT) == 0)
            return luaL_error(L, "Render target does not have a texture for the specified buffer type.");
        // Index 0 is the colour slot, the same numbering RenderScript_RenderTarget uses when it
        // fills the arrays.
        const wyGraphics::TextureParams& params = target->m_BufferTextureParams[0];
        lua_pushnumber(L, height ? params.m_Height : params.m_Width);
        return 1;
    }

    static int RenderScript_GetRenderTargetWidth(lua_State* L) { return GetTargetSize(L, "get_texture_width", false); }
    static int RenderScript_GetRenderTargetHeight(lua_State* L) { return GetTargetSize(L, "get_texture_height", true); }

    // Scales a component to a byte by truncation: 1.0 gives 255 and 0.5 gives 127. Only the low
    // eight bits are kept and nothing is clamped, so components are expected to lie in 0 to 1.
    static uint32_t PackComponent(float value) { return (uint32_t)(int32_t)(value * 255.0f) & 0xff; }

    static int RenderScript_Clear(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        luaL_checktype(L, 1, LUA_TTABLE);
        // A buffer the table does not mention keeps its zero value and stays out of flags, which
        // is how the command tells clearing to zero from not clearing.
        uint32_t flags = 0;
        uint32_t color = 0;
        float depth = 0.0f;
        uint32_t stencil = 0;
        lua_pushnil(L);
        while (lua_next(L, 1) != 0)
        {
            // The key keeps its own type for lua_next; a key that is not a number becomes -1 and
            // is refused.
            int32_t key = lua_type(L, -2) == LUA_TNUMBER ? (int32_t)lua_tonumber(L, -2) : -1;
            if (key == wyGraphics::BUFFER_TYPE_COLOR_BIT)
            {
                Vector4* c = wyScript::CheckVector4(L, -1);
                // Red goes in the lowest byte and alpha in the highest: (1, 0.5, 0, 1) packs to
                // 0xFF007FFF.
                color = PackComponent(c->getX()) | (PackComponent(c->getY()) << 8) | (PackComponent(c->getZ()) << 16) |
                        (PackComponent(c->getW()) << 24);
            }
            else if (key == wyGraphics::BUFFER_TYPE_DEPTH_BIT)
                depth = (float)luaL_checknumber(L, -1);
            else if (key == wyGraphics::BUFFER_TYPE_STENCIL_BIT)
                stencil = (uint32_t)CheckInt(L, -1);
            else
                return luaL_error(L, "Unknown buffer type supplied to %s.clear.", LIB);
            flags |= (uint32_t)key;
            lua_pop(L, 1);
        }
        // Inserted once, after the whole table has been read, so a bad entry raises without
        // leaving a partial clear in the buffer.
        Insert(L, instance, Command(COMMAND_TYPE_CLEAR, flags, color, FloatOperand(depth), stencil));
        return 0;
    }

    static int RenderScript_SetViewport(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        int32_t x = CheckInt(L, 1), y = CheckInt(L, 2), width = CheckInt(L, 3), height = CheckInt(L, 4);
        // Negative values are sign-extended by the cast, so converting an operand back to a 32-bit
        // integer yields the same number.
        Insert(L, instance, Command(COMMAND_TYPE_SET_VIEWPORT, (uintptr_t)x, (uintptr_t)y, (uintptr_t)width, (uintptr_t)height));
        return 0;
    }

    // Shared by set_view and set_projection. A matrix has its own insert function, so the check
    // for a full buffer is repeated here instead of going through Insert.
    static int SetMatrix(lua_State* L, CommandType type)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        Matrix4* matrix = wyScript::CheckMatrix4(L, 1);
        if (!InsertMatrixCommand(instance->m_CommandBuffer, type, *matrix))
            return luaL_error(L, "Command buffer is full (%d).", (int)GetCommandCapacity(instance->m_CommandBuffer));
        return 0;
    }

    static int RenderScript_SetView(lua_State* L) { return SetMatrix(L, COMMAND_TYPE_SET_VIEW); }
    static int RenderScript_SetProjection(lua_State* L) { return SetMatrix(L, COMMAND_TYPE_SET_PROJECTION); }

    // Covers the BLEND_ constants: 0, 1, the run 0x300 to 0x308 and the run 0x8001 to 0x8004. A
    // value such as 0x309 falls between the runs and is refused.
    static bool IsBlendFactor(int32_t f) { return f == 0 || f == 1 || (f >= 0x300 && f <= 0x308) || (f >= 0x8001 && f <= 0x8004); }

    static int RenderScript_SetBlendFunc(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        int32_t source = CheckInt(L, 1), destination = CheckInt(L, 2);
        // Both factors are checked before anything is recorded, so one bad factor leaves the blend
        // state untouched.
        if (!IsBlendFactor(source) || !IsBlendFactor(destination))
            return luaL_error(L, "Invalid blend types: %s.set_blend_func(self, %d, %d)", LIB, source, destination);
        Insert(L, instance, Command(COMMAND_TYPE_SET_BLEND_FUNC, (uintptr_t)source, (uintptr_t)destination));
        return 0;
    }

    static int RenderScript_SetColorMask(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        // Real booleans are required, because lua_toboolean would read a missing argument as false
        // and the number 0 as true.
        if (!lua_isboolean(L, 1) || !lua_isboolean(L, 2) || !lua_isboolean(L, 3) || !lua_isboolean(L, 4))
            return luaL_error(L, "Expected booleans but got %s, %s, %s, %s.", luaL_typename(L, 1), luaL_typename(L, 2), luaL_typename(L, 3),
                              luaL_typename(L, 4));
        Insert(L, instance, Command(COMMAND_TYPE_SET_COLOR_MASK, (uintptr_t)lua_toboolean(L, 1), (uintptr_t)lua_toboolean(L, 2),
                                    (uintptr_t)lua_toboolean(L, 3), (uintptr_t)lua_toboolean(L, 4)));
        return 0;
    }

    static int RenderScript_SetDepthMask(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        // As for the colour mask, a missing argument raises instead of counting as false.
        if (!lua_isboolean(L, 1))
            return luaL_error(L, "Expected boolean but got %s.", luaL_typename(L, 1));
        Insert(L, instance, Command(COMMAND_TYPE_SET_DEPTH_MASK, (uintptr_t)lua_toboolean(L, 1)));
        return 0;
    }

    // The eight COMPARE_FUNC_ constants fill 0x200 to 0x207 without gaps, so a range test is
    // enough. Depth and stencil functions share it.
    static bool IsCompareFunc(int32_t f) { return f >= 0x200 && f <= 0x207; }

    static int RenderScript_SetDepthFunc(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        int32_t func = CheckInt(L, 1);
        if (!IsCompareFunc(func))
            return luaL_error(L, "Invalid depth func: %s.set_depth_func(self, %d)", LIB, func);
        Insert(L, instance, Command(COMMAND_TYPE_SET_DEPTH_FUNC, (uintptr_t)func));
        return 0;
    }

    static int RenderScript_SetStencilMask(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        uint32_t mask = (uint32_t)CheckInt(L, 1);
        Insert(L, instance, Command(COMMAND_TYPE_SET_STENCIL_MASK, mask));
        return 0;
    }

    static int RenderScript_SetStencilFunc(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        int32_t func = CheckInt(L, 1);
        uint32_t ref = (uint32_t)CheckInt(L, 2), mask = (uint32_t)CheckInt(L, 3);
        // Just the comparison is checked against a list; the reference value and the mask are
        // passed on as given.
        if (!IsCompareFunc(func))
            return luaL_error(L, "Invalid stencil func: %s.set_stencil_func(self, %d)", LIB, func);
        Insert(L, instance, Command(COMMAND_TYPE_SET_STENCIL_FUNC, (uintptr_t)func, ref, mask));
        return 0;
    }

    // The eight STENCIL_OP_ constants are scattered: 0, 0x150A, the run 0x1E00 to 0x1E03, and the
    // two wrapping operations 0x8507 and 0x8508.
    static bool IsStencilOp(int32_t op) { return op == 0 || op == 0x150A || (op >= 0x1E00 && op <= 0x1E03) || op == 0x8507 || op == 0x8508; }

    static int RenderScript_SetStencilOp(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        // The order is stencil fail, depth fail, depth pass, and the command keeps it.
        int32_t sfail = CheckInt(L, 1), dpfail = CheckInt(L, 2), dppass = CheckInt(L, 3);
        if (!IsStencilOp(sfail) || !IsStencilOp(dpfail) || !IsStencilOp(dppass))
            return luaL_error(L, "Invalid stencil ops: %s.set_stencil_op(self, %d, %d, %d)", LIB, sfail, dpfail, dppass);
        Insert(L, instance, Command(COMMAND_TYPE_SET_STENCIL_OP, (uintptr_t)sfail, (uintptr_t)dpfail, (uintptr_t)dppass));
        return 0;
    }

    static int RenderScript_SetCullFace(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        int32_t face = CheckInt(L, 1);
        // The FACE_ constants are not contiguous, so they are compared one by one; 0x406, for
        // instance, is refused.
        if (face != 0x404 && face != 0x405 && face != 0x408)
            return luaL_error(L, "Invalid face types: %s.set_cull_face(self, %d)", LIB, face);
        Insert(L, instance, Command(COMMAND_TYPE_SET_CULL_FACE, (uintptr_t)face));
        return 0;
    }

    static int RenderScript_SetPolygonOffset(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        float factor = (float)luaL_checknumber(L, 1), units = (float)luaL_checknumber(L, 2);
        // FloatOperand is used because a plain cast to an integer operand would drop the fraction,
        // turning a factor of 0.5 into 0.
        Insert(L, instance, Command(COMMAND_TYPE_SET_POLYGON_OFFSET, FloatOperand(factor), FloatOperand(units)));
        return 0;
    }

    // The userdata holds just a pointer to the native buffer, hence the double indirection.
    // Anything of another type raises.
    static NamedConstantBuffer** ToConstantBuffer(lua_State* L, int index)
    {
        return (NamedConstantBuffer**)wyScript::CheckUserType(L, index, RENDER_SCRIPT_CONSTANT_BUFFER_TYPE_NAME);
    }

    static int RenderScript_Draw(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        Predicate* predicate = 0;
        // Without a light userdata argument the command carries a null predicate.
        if (lua_islightuserdata(L, 1))
        {
            // Only the instance's own predicates, which live as long as it does.
            predicate = (Predicate*)lua_touserdata(L, 1);
            bool found = false;
            // Compares addresses only, so a stale or foreign handle is never followed. A predicate
            // made by another instance is refused too.
            for (uint32_t i = 0; i < instance->m_PredicateCount && !found; ++i)
                found = instance->m_Predicates[i] == predicate;
            if (!found)
                return luaL_error(L, "Predicate %p supplied to %s.draw was not made by this render script's %s.predicate.", (void*)predicate, LIB, LIB);
        }
        NamedConstantBuffer* buffer = 0;
        // The constant buffer is optional: nil or a missing argument leaves it null, while
        // userdata of another type raises.
        if (lua_isuserdata(L, 2))
            buffer = *ToConstantBuffer(L, 2);
        // Comes before the reference is taken: if the buffer is full this raises and no reference
        // is left behind. It also keeps the references to at most one per recorded command, which
        // is what their list is sized for.
        Insert(L, instance, Command(COMMAND_TYPE_DRAW, (uintptr_t)predicate, (uintptr_t)buffer));
        if (buffer)
        {
            // Held until the DRAW has run, or Lua might collect it first.
            lua_pushvalue(L, 2);
            // Ref pops the copy pushed above and returns the registry slot, which
            // ReleaseRecordedResources gives back later.
            instance->m_ConstantBufferReferences.Push(wyScript::Ref(L, LUA_REGISTRYINDEX));
        }
        return 0;
    }

    static int RenderScript_DrawDebug3d(lua_State* L)
    {
        Insert(L, GetRenderInstance(L), Command(COMMAND_TYPE_DRAW_DEBUG3D));
        return 0;
    }

    static int RenderScript_DrawDebug2d(lua_State* L)
    {
        Insert(L, GetRenderInstance(L), Command(COMMAND_TYPE_DRAW_DEBUG2D));
        return 0;
    }

    static int RenderScript_GetWidth(lua_State* L)
    {
        // Read at once from the graphics context and not through the command buffer, so the value
        // can be used for the commands recorded next. The window getters below ask for the
        // window's size separately.
        lua_pushnumber(L, wyGraphics::GetWidth(GetGraphicsContext(GetRenderInstance(L)->m_RenderContext)));
        return 1;
    }

    static int RenderScript_GetHeight(lua_State* L)
    {
        lua_pushnumber(L, wyGraphics::GetHeight(GetGraphicsContext(GetRenderInstance(L)->m_RenderContext)));
        return 1;
    }

    static int RenderScript_GetWindowWidth(lua_State* L)
    {
        lua_pushnumber(L, wyGraphics::GetWindowWidth(GetGraphicsContext(GetRenderInstance(L)->m_RenderContext)));
        return 1;
    }

    static int RenderScript_GetWindowHeight(lua_State* L)
    {
        lua_pushnumber(L, wyGraphics::GetWindowHeight(GetGraphicsContext(GetRenderInstance(L)->m_RenderContext)));
        return 1;
    }

    static int RenderScript_Predicate(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        luaL_checktype(L, 1, LUA_TTABLE);
        // Predicates are freed only when the instance is deleted, so every call uses up a slot for
        // good. A script should make them once, for example in init, and not in every update.
        if (instance->m_PredicateCount >= MAX_PREDICATE_COUNT)
            return luaL_error(L, "Could not create more predicates since the buffer is full (%d).", (int)MAX_PREDICATE_COUNT);
        Predicate* predicate = new Predicate();
        // Handed to the instance before the tags are read, because CheckHashOrString may raise;
        // the unfinished predicate is then still freed with the instance.
        instance->m_Predicates[instance->m_PredicateCount++] = predicate;
        lua_pushnil(L);
        while (lua_next(L, 1) != 0)
        {
            predicate->m_Tags[predicate->m_TagCount++] = wyScript::CheckHashOrString(L, -1);
            lua_pop(L, 1);
            // Tags beyond MAX_TAG_COUNT are ignored without an error. The test follows the store,
            // so the array cannot be written past its end on the next round.
            if (predicate->m_TagCount == MAX_TAG_COUNT)
            {
                // Leaving the loop early skips the lua_next call that would have removed the key,
                // so it is popped here to keep the stack balanced.
                lua_pop(L, 1);
                break;
            }
        }
        lua_pushlightuserdata(L, (void*)predicate);
        return 1;
    }

    static int RenderScript_ConstantBuffer(lua_State* L)
    {
        // The slot is filled before the metatable is attached, so the collector cannot call __gc
        // on an uninitialized pointer.
        NamedConstantBuffer** slot = (NamedConstantBuffer**)lua_newuserdata(L, sizeof(NamedConstantBuffer*));
        *slot = NewNamedConstantBuffer();
        luaL_getmetatable(L, RENDER_SCRIPT_CONSTANT_BUFFER_TYPE_NAME);
        lua_setmetatable(L, -2);
        return 1;
    }

    static int RenderScript_EnableMaterial(lua_State* L)
    {
        RenderScriptInstance* instance = GetRenderInstance(L);
        // Tested separately so that nil gets a message of its own instead of the general type
        // error.
        if (lua_isnoneornil(L, 1))
            return luaL_error(L, "%s.enable_material was supplied nil as material.", LIB);
        // Kept just for the error text; the lookup goes by hash, so a material can be named by
        // string or by hash.
        const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "";
        uint64_t name_hash = wyScript::CheckHashOrString(L, 1);
        // The names are those the engine side gave to AddRenderScriptInstanceMaterial, hashed
        // there from the string.
        Material** material = instance->m_Materials.Get(name_hash);
        if (material == 0)
        {
            // Lua's own formatting has no 64-bit integers.
            char hash_text[24];
            // The largest 64-bit value has 20 digits, so with the terminating zero it fits the 24
            // characters.
            snprintf(hash_text, sizeof(hash_text), "%llu", (unsigned long long)name_hash);
            return luaL_error(L, "Could not find material '%s' %s", name, hash_text);
        }
        // The command carries the material pointer itself, so replacing the entry in the table
        // afterwards does not change what was recorded.
        Insert(L, instance, Command(COMMAND_TYPE_ENABLE_MATERIAL, (uintptr_t)*material));
        return 0;
    }

    static int RenderScript_DisableMaterial(lua_State* L)
    {
        Insert(L, GetRenderInstance(L), Command(COMMAND_TYPE_DISABLE_MATERIAL));
        return 0;
    }

    // Lua calls this when the last reference is gone. A buffer used by a recorded DRAW is not
    // collected before then, because the instance holds a registry reference to it.
    static int ConstantBuffer_gc(lua_State* L)
    {
        NamedConstantBuffer** slot = ToConstantBuffer(L, 1);
        DeleteNamedConstantBuffer(*slot);
        *slot = 0;
        return 0;
    }

    static int ConstantBuffer_tostring(lua_State* L)
    {
        // Prints the address of the userdata, not of the native buffer it points to.
        lua_pushfstring(L, "ConstantBuffer: %p", lua_touserdata(L, 1));
        return 1;
    }

    static int ConstantBuffer_index(lua_State* L)
    {
        NamedConstantBuffer* buffer = *ToConstantBuffer(L, 1);
        const char* name = luaL_checkstring(L, 2);
        Vector4 value;
        // Reading a constant that was never set raises instead of returning nil, which makes a
        // misspelt name visible.
        if (!GetNamedConstant(buffer, name, value))
            return luaL_error(L, "Constant %s not set.", name);
        wyScript::PushVector4(L, value);
        return 1;
    }

    static int ConstantBuffer_newindex(lua_State* L)
    {
        NamedConstantBuffer* buffer = *ToConstantBuffer(L, 1);
        const char* name = luaL_checkstring(L, 2);
        // The value must be a vector4; assigning nil raises, so a constant cannot be removed this
        // way.
        SetNamedConstant(buffer, name, *wyScript::CheckVector4(L, 3));
        return 0;
    }

    struct NamedNumber
    {
        const char* m_Name;
        uint32_t m_Value;
    };

    // The checks above repeat these values as literals, and render_target casts formats, filters
    // and wraps straight to the graphics enumerations, so a change here has to be made in those
    // places too.
    static const NamedNumber CONSTANTS[] = {
        {"STATE_DEPTH_TEST", 0x0B71}, {"STATE_STENCIL_TEST", 0x0B90}, {"STATE_ALPHA_TEST", 0x0BC0}, {"STATE_BLEND", 0x0BE2},
        {"STATE_CULL_FACE", 0x0B44}, {"STATE_POLYGON_OFFSET_FILL", 0x8037},
        {"FORMAT_LUMINANCE", 0}, {"FORMAT_RGB", 1}, {"FORMAT_RGBA", 2}, {"FORMAT_RGB_DXT1", 3}, {"FORMAT_RGBA_DXT1", 4},
        {"FORMAT_RGBA_DXT3", 5}, {"FORMAT_RGBA_DXT5", 6}, {"FORMAT_DEPTH", 7}, {"FORMAT_STENCIL", 8},
        {"FILTER_LINEAR", 0x2601}, {"FILTER_NEAREST", 0x2600},
        {"WRAP_CLAMP_TO_BORDER", 0x812D}, {"WRAP_CLAMP_TO_EDGE", 0x812F}, {"WRAP_MIRRORED_REPEAT", 0x8370}, {"WRAP_REPEAT", 0x2901},
        {"BLEND_ZERO", 0}, {"BLEND_ONE", 1}, {"BLEND_SRC_COLOR", 0x300}, {"BLEND_ONE_MINUS_SRC_COLOR", 0x301},
        {"BLEND_DST_COLOR", 0x306}, {"BLEND_ONE_MINUS_DST_COLOR", 0x307}, {"BLEND_SRC_ALPHA", 0x302},
        {"BLEND_ONE_MINUS_SRC_ALPHA", 0x303}, {"BLEND_DST_ALPHA", 0x304}, {"BLEND_ONE_MINUS_DST_ALPHA", 0x305},
        {"BLEND_SRC_ALPHA_SATURATE", 0x308}, {"BLEND_CONSTANT_COLOR", 0x8001}, {"BLEND_ONE_MINUS_CONSTANT_COLOR", 0x8002},
        {"BLEND_CONSTANT_ALPHA", 0x8003}, {"BLEND_ONE_MINUS_CONSTANT_ALPHA", 0x8004},
        {"COMPARE_FUNC_NEVER", 0x200}, {"COMPARE_FUNC_LESS", 0x201}, {"COMPARE_FUNC_LEQUAL", 0x203}, {"COMPARE_FUNC_GREATER", 0x204},
        {"COMPARE_FUNC_GEQUAL", 0x206}, {"COMPARE_FUNC_EQUAL", 0x202}, {"COMPARE_FUNC_NOTEQUAL", 0x205}, {"COMPARE_FUNC_ALWAYS", 0x207},
        {"STENCIL_OP_KEEP", 0x1E00}, {"STENCIL_OP_ZERO", 0}, {"STENCIL_OP_REPLACE", 0x1E01}, {"STENCIL_OP_INCR", 0x1E02},
        {"STENCIL_OP_INCR_WRAP", 0x8507}, {"STENCIL_OP_DECR", 0x1E03}, {"STENCIL_OP_DECR_WRAP", 0x8508}, {"STENCIL_OP_INVERT", 0x150A},
        {"FACE_FRONT", 0x404}, {"FACE_BACK", 0x405}, {"FACE_FRONT_AND_BACK", 0x408},
        {"BUFFER_COLOR_BIT", 0x4000}, {"BUFFER_DEPTH_BIT", 0x100}, {"BUFFER_STENCIL_BIT", 0x400},
    };

    // Called once by InitializeRenderScriptContext for its Lua state. The constant buffer type
    // comes first; its method list is empty, because constants are reached through the __index and
    // __newindex functions.
    void RegisterRenderScriptModule(lua_State* L)
    {
        static const wyScript::Binding buffer_meta[] = {
            wyScript::Bind<ConstantBuffer_gc>("__gc"),
            wyScript::Bind<ConstantBuffer_tostring>("__tostring"),
            wyScript::Bind<ConstantBuffer_index>("__index"),
            wyScript::Bind<ConstantBuffer_newindex>("__newindex"),
        };
        wyScript::RegisterType(L, RENDER_SCRIPT_CONSTANT_BUFFER_TYPE_NAME, wyScript::BindingList(), buffer_meta);

        static const wyScript::Binding functions[] = {
            wyScript::Bind<RenderScript_EnableState>("enable_state"),
            wyScript::Bind<RenderScript_DisableState>("disable_state"),
            wyScript::Bind<RenderScript_RenderTarget>("render_target"),
            wyScript::Bind<RenderScript_DeleteRenderTarget>("delete_render_target"),
            wyScript::Bind<RenderScript_EnableRenderTarget>("enable_render_target"),
            wyScript::Bind<RenderScript_DisableRenderTarget>("disable_render_target"),
            wyScript::Bind<RenderScript_SetRenderTargetSize>("set_render_target_size"),
            wyScript::Bind<RenderScript_EnableTexture>("enable_texture"),
            wyScript::Bind<RenderScript_DisableTexture>("disable_texture"),
            wyScript::Bind<RenderScript_GetRenderTargetWidth>("get_render_target_width"),
            wyScript::Bind<RenderScript_GetRenderTargetHeight>("get_render_target_height"),
            wyScript::Bind<RenderScript_Clear>("clear"),
            wyScript::Bind<RenderScript_SetViewport>("set_viewport"),
            wyScript::Bind<RenderScript_SetView>("set_view"),
            wyScript::Bind<RenderScript_SetProjection>("set_projection"),
            wyScript::Bind<RenderScript_SetBlendFunc>("set_blend_func"),
            wyScript::Bind<RenderScript_SetColorMask>("set_color_mask"),
            wyScript::Bind<RenderScript_SetDepthMask>("set_depth_mask"),
            wyScript::Bind<RenderScript_SetDepthFunc>("set_depth_func"),
            wyScript::Bind<RenderScript_SetStencilMask>("set_stencil_mask"),
            wyScript::Bind<RenderScript_SetStencilFunc>("set_stencil_func"),
            wyScript::Bind<RenderScript_SetStencilOp>("set_stencil_op"),
            wyScript::Bind<RenderScript_SetCullFace>("set_cull_face"),
            wyScript::Bind<RenderScript_SetPolygonOffset>("set_polygon_offset"),
            wyScript::Bind<RenderScript_Draw>("draw"),
            wyScript::Bind<RenderScript_DrawDebug3d>("draw_debug3d"),
            wyScript::Bind<RenderScript_DrawDebug2d>("draw_debug2d"),
            wyScript::Bind<RenderScript_GetWidth>("get_width"),
            wyScript::Bind<RenderScript_GetHeight>("get_height"),
            wyScript::Bind<RenderScript_GetWindowWidth>("get_window_width"),
            wyScript::Bind<RenderScript_GetWindowHeight>("get_window_height"),
            wyScript::Bind<RenderScript_Predicate>("predicate"),
            wyScript::Bind<RenderScript_ConstantBuffer>("constant_buffer"),
            wyScript::Bind<RenderScript_EnableMaterial>("enable_material"),
            wyScript::Bind<RenderScript_DisableMaterial>("disable_material"),
        };
        // Leaves the module table on the stack, where the loop below adds the constants to it; the
        // final pop removes it.
        wyScript::OpenModule(L, RENDER_SCRIPT_LIB_NAME, functions);
        for (uint32_t i = 0; i < sizeof(CONSTANTS) / sizeof(CONSTANTS[0]); ++i)
        {
            // The values are small integers, which a Lua number holds exactly, so they come back
            // unchanged through CheckInt.
            lua_pushnumber(L, (lua_Number)CONSTANTS[i].m_Value);
            lua_setfield(L, -2, CONSTANTS[i].m_Name);
        }
        lua_pop(L, 1);
    }

    // To be called only when the recorded commands have been executed or cleared, since they hold
    // plain pointers to what is freed here. Update calls it on both sides of the callback, and
    // instance deletion calls it after clearing the buffer.
    void ReleaseRecordedResources(RenderScriptInstance* instance)
    {
        lua_State* L = ScriptContext(instance).m_LuaState;
        for (uint32_t i = 0; i < instance->m_ConstantBufferReferences.Size(); ++i)
            wyScript::Unref(L, LUA_REGISTRYINDEX, instance->m_ConstantBufferReferences[i]);
        // Emptied so that the next call does not release the same slots again, which Lua may by
        // then have given to other values.
        instance->m_ConstantBufferReferences.SetSize(0);

        RenderContext* context = instance->m_RenderContext;
        for (uint32_t i = 0; i < instance->m_DeletedRenderTargets.Size(); ++i)
        {
            wyGraphics::RenderTarget* target = instance->m_DeletedRenderTargets[i];
            // Fetched before the target is deleted, because it is needed to find the units that
            // still use it. A target without a colour texture skips the loop below.
            wyGraphics::Texture* texture = wyGraphics::GetRenderTargetTexture(target, wyGraphics::BUFFER_TYPE_COLOR_BIT);
            // An override left on the freed texture would be drawn with next.
            for (uint32_t unit = 0; texture && unit < MAX_TEXTURE_COUNT; ++unit)
                if (GetTextureUnit(context, unit) == texture)
                    SetTextureUnit(context, unit, 0);
            // The target left the live list and lost its name when the script deleted it, so this
            // is the last trace of it; FinalizeRenderScriptContext deals just with those still
            // live.
            wyGraphics::DeleteRenderTarget(target);
        }
        instance->m_DeletedRenderTargets.SetSize(0);
    }

#undef LIB
}
