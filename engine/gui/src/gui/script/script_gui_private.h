// What the binding files of the "gui" module share: node proxies, the
// running scene, names given as strings or hashes, vector arguments, values
// held in the scene's context table and the text-metrics table. They reach
// the library through its public header only (the compiled paths also
// through the scene layer's gui_node_access.h). The checks and pushes here
// may raise a Lua error (luaL_error longjmps): call them before anything
// with a destructor is alive.
#ifndef WY_SCRIPT_GUI_PRIVATE_H
#define WY_SCRIPT_GUI_PRIVATE_H

#include <gui/gui.h>
#include <gui/gui_script.h>

struct lua_State;

namespace wyGui
{
    // What the bindings take from the script half (gui_script.cpp), declared
    // with the public types only: the half sees no scene internals.

    extern const char* const SCRIPT_INSTANCE_TYPE_NAME; // "GuiScriptInstance"

    void LuaPushNode(lua_State* L, Scene* scene, HNode node);
    // The node of the proxy at index, checked against the current scene:
    // raises "Node used in the wrong scene" or "Deleted node". out_scene
    // (may be null) gets the current scene.
    HNode LuaCheckNode(lua_State* L, int index, Scene** out_scene = 0);

    // Completion callback of script animations: user_data1 and user_data2
    // are LuaRefInScene references to the function and the node proxy.
    void LuaAnimationComplete(Scene* scene, HNode node, bool finished, void* function_reference,
                              void* node_reference);

    // The node functions (script_gui_nodes.cpp) and the scene-wide ones
    // with the constants (script_gui_scene.cpp), added to the table on top
    // of the stack.
    void RegisterNodeFunctions(lua_State* L);
    void RegisterSceneFunctions(lua_State* L);
    // With the FFI, the compiled paths of the node vector getters and
    // setters over the C bindings in the table on top (script_gui_compiled.cpp).
    void InstallCompiledNodePaths(lua_State* L);

    // The running script instance; raises the type error naming
    // "GuiScriptInstance" when it is anything else.
    Scene* LuaCheckScene(lua_State* L);

    // The checked node at index and its scene (the proxy's scene is the
    // current one once LuaCheckNode has passed).
    HNode CheckNode(lua_State* L, int index, Scene** out_scene);

    // A whole number that fits an int: fractions are cut, numbers past the
    // range clamped.
    int CheckInt(lua_State* L, int index);

    // A "hash", or a string that is hashed; raises the type error naming
    // "hash or string" otherwise. out_name (may be null) gets the string, or
    // the hash's reverse-lookup name, or null when the hash has none.
    uint64 LuaCheckHashOrString(lua_State* L, int index, const char** out_name);

    // A vmath.vector4, or a vmath.vector3 that keeps current's w; raises the
    // type error naming "vector3 or vector4" otherwise.
    Vectormath::Aos::Vector4 LuaCheckVector34(lua_State* L, int index, const Vectormath::Aos::Vector4& current);

    // A reference in the scene's context table to the value at index (the
    // value stays on the stack); counted as a live reference.
    int LuaRefInScene(lua_State* L, Scene* scene, int index);
    // Lets go of a reference made with LuaRefInScene; LUA_NOREF is ignored.
    void LuaUnrefInScene(lua_State* L, Scene* scene, int reference);

    // Pushes {width, height, max_ascent, max_descent}.
    void PushTextMetrics(lua_State* L, const TextMetrics& metrics);

    // Release callback of a custom easing curve made from a vmath.vector:
    // userdata1 is the scene, userdata2 the vector's LuaRefInScene reference.
    void LuaCurveRelease(wyEasing::Curve* curve);
    // "__index" of the tables clone_tree answers: a string key is hashed
    // before the raw lookup, so ids index them as strings or hashes.
    int HashTableIndex(lua_State* L);
}

#endif
