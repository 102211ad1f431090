// Internals of render scripts shared by the script and instance code and
// the "render" module.
#ifndef WY_RENDER_SCRIPT_PRIVATE_H
#define WY_RENDER_SCRIPT_PRIVATE_H

#include <stdint.h>

#include <script/script.h>
#include <wylib/array.h>
#include <wylib/hashtable.h>

#include "render/core/render_private.h"
#include "render/render_script.h"

namespace wyRender
{
    extern const char* const RENDER_SCRIPT_TYPE_NAME;          // "RenderScript"
    extern const char* const RENDER_SCRIPT_INSTANCE_TYPE_NAME; // "RenderScriptInstance"
    extern const char* const RENDER_SCRIPT_CONSTANT_BUFFER_TYPE_NAME; // "RenderScriptConstantBuffer"
    extern const char* const RENDER_SCRIPT_LIB_NAME;           // "render"

    struct RenderScript
    {
        int m_FunctionReferences[MAX_RENDER_SCRIPT_FUNCTION_COUNT]; // LUA_NOREF: not defined
        RenderContext* m_RenderContext;
        int m_InstanceReference;
    };

    struct RenderScriptInstance
    {
        CommandBuffer* m_CommandBuffer;
        wyHashTable64<Material*> m_Materials;
        Predicate* m_Predicates[MAX_PREDICATE_COUNT];
        uint32_t m_PredicateCount;
        RenderContext* m_RenderContext;
        RenderScript* m_RenderScript;
        int m_InstanceReference;
        int m_RenderScriptDataReference;
        // Registry references to the constant buffers of the recorded DRAWs,
        // so that Lua cannot collect one before its command has run; one slot
        // per command.
        wyArray<int> m_ConstantBufferReferences;
        // Targets render.delete_render_target took off the name table, freed
        // once the recorded commands that may use them have run.
        wyArray<wyGraphics::RenderTarget*> m_DeletedRenderTargets;
    };

    // The "render" module, its constants and the constant-buffer type.
    void RegisterRenderScriptModule(lua_State* L);

    // Releases what the recorded commands held: constant buffer references,
    // and the deleted render targets (with every texture override on them).
    void ReleaseRecordedResources(RenderScriptInstance* instance);
}

#endif
