// The node vector getters and setters in loops long enough to be compiled:
// with LuaJIT's compiler on they run as Lua over the FFI, with it off as
// the C bindings, and either way a row gives the same values, warnings and
// error texts.
#include <string>

#include "gui_script_fixture.h"

using namespace wyGui;
using guitest::LuaRow;

namespace
{
    // A box at (1, 2, 3) of size 10 x 20 in local b; rows start with it.
#define BOX "local b = gui.new_box_node(vmath.vector3(1, 2, 3), vmath.vector3(10, 20, 0))\n"

    // Where a row switches to a value the fast path must not take, it does
    // so after the loop has been compiled (i >= 290).
    const LuaRow ROWS[] = {
        // Values written.
        {BOX "local v = vmath.vector3(0, 7, 0)\n"
             "for i = 1, 300 do v.x = i gui.set_position(b, v) end\n"
             "return gui.get_position(b)",
         "vmath.vector3(300, 7, 0)", nullptr},
        // A vector4 replaces the w, a vector3 keeps it.
        {BOX "for i = 1, 300 do gui.set_color(b, vmath.vector4(1, 1, 1, i / 600)) end\n"
             "local a = gui.get_color(b)\n"
             "for i = 1, 300 do gui.set_color(b, vmath.vector3(0, 0, i / 300)) end\n"
             "return a, gui.get_color(b)",
         "vmath.vector4(1, 1, 1, 0.5), vmath.vector4(0, 0, 1, 0.5)", nullptr},
        {BOX "for i = 1, 300 do\n"
             "  gui.set_rotation(b, vmath.vector3(0, 0, i)) gui.set_scale(b, vmath.vector4(i, 1, 1, 1))\n"
             "  gui.set_size(b, vmath.vector3(i, 2 * i, 0)) gui.set_outline(b, vmath.vector4(0, 0, 0, i / 300))\n"
             "  gui.set_shadow(b, vmath.vector3(i / 300, 0, 0)) gui.set_slice9(b, vmath.vector4(i, 0, 0, 1))\n"
             "end\n"
             "return gui.get_rotation(b), gui.get_scale(b), gui.get_size(b), gui.get_outline(b), gui.get_shadow(b),\n"
             "  gui.get_slice9(b)",
         "vmath.vector3(0, 0, 300), vmath.vector3(300, 1, 1), vmath.vector3(300, 600, 0), "
         "vmath.vector4(0, 0, 0, 1), vmath.vector4(1, 0, 0, 1), vmath.vector4(300, 0, 0, 1)",
         nullptr},
        // The node's transform follows: the writes mark it dirty.
        {BOX "local before = gui.get_screen_position(b)\n"
             "local v = vmath.vector3(0, 2, 3)\n"
             "for i = 1, 300 do v.x = i gui.set_position(b, v) end\n"
             "return before, gui.get_screen_position(b)",
         "vmath.vector3(1, 2, 3), vmath.vector3(300, 2, 3)", nullptr},
        // Arguments past the ones taken are let be.
        {BOX "for i = 1, 300 do gui.set_position(b, vmath.vector3(i, 0, 0), 'more') end\n"
             "return gui.get_position(b, 'more')",
         "vmath.vector3(300, 0, 0)", nullptr},
        // Each getter answers a value of its own.
        {BOX "local sum, a = 0\n"
             "for i = 1, 300 do a = gui.get_position(b) a.x = i sum = sum + a.x + gui.get_position(b).x end\n"
             "return sum, a, gui.get_position(b), type(a)",
         "45450, vmath.vector3(300, 2, 3), vmath.vector3(1, 2, 3), userdata", nullptr},
        {BOX "local t = {}\n"
             "for i = 1, 300 do\n"
             "  t[1], t[2], t[3], t[4] = gui.get_position(b), gui.get_rotation(b), gui.get_scale(b), gui.get_size(b)\n"
             "  t[5], t[6], t[7], t[8] = gui.get_color(b), gui.get_outline(b), gui.get_shadow(b), gui.get_slice9(b)\n"
             "end\n"
             "return unpack(t)",
         "vmath.vector3(1, 2, 3), vmath.vector3(0, 0, 0), vmath.vector3(1, 1, 1), vmath.vector3(10, 20, 0), "
         "vmath.vector4(1, 1, 1, 1), vmath.vector4(0, 0, 0, 1), vmath.vector4(0, 0, 0, 1), vmath.vector4(0, 0, 0, 0)",
         nullptr},

        // Refusals, with the C bindings' texts.
        {BOX "for i = 1, 300 do gui.set_position(b, i < 290 and vmath.vector3() or 5) end",
         "error: bad argument #2 to 'set_position' (vector3 or vector4 expected, got number)", nullptr},
        {BOX "for i = 1, 300 do gui.set_scale(b, i < 290 and vmath.vector4() or vmath.quat()) end",
         "error: bad argument #2 to 'set_scale' (vector3 or vector4 expected, got userdata)", nullptr},
        {BOX "for i = 1, 300 do if i < 290 then gui.set_size(b, vmath.vector3()) else gui.set_size(b) end end",
         "error: bad argument #2 to 'set_size' (vector3 or vector4 expected, got no value)", nullptr},
        {BOX "for i = 1, 300 do gui.set_slice9(b, i < 290 and vmath.vector4() or vmath.vector3()) end",
         "error: invalid parameter given", nullptr},
        {BOX "for i = 1, 300 do gui.set_color(i < 290 and b or vmath.vector4(), vmath.vector4()) end",
         "error: bad argument #1 to 'set_color' (NodeProxy expected, got userdata)", nullptr},
        {BOX "for i = 1, 300 do gui.set_outline(i < 290 and b or nil, vmath.vector4()) end",
         "error: bad argument #1 to 'set_outline' (userdata expected, got nil)", nullptr},
        {BOX "for i = 1, 300 do gui.get_shadow(i < 290 and b or vmath.vector4()) end",
         "error: bad argument #1 to 'get_shadow' (NodeProxy expected, got userdata)", nullptr},
        {BOX "for i = 1, 300 do if i < 290 then gui.get_rotation(b) else gui.get_rotation() end end",
         "error: bad argument #1 to 'get_rotation' (userdata expected, got no value)", nullptr},
        // Called by pcall, the error names no function.
        {BOX "local ok, e for i = 1, 300 do ok, e = pcall(gui.set_position, b, i < 290 and vmath.vector3() or 5) end\n"
             "return ok, e",
         "false, bad argument #2 to '?' (vector3 or vector4 expected, got number)", nullptr},
        // Errors name the caller's line.
        {BOX "local ok, e = pcall(function()\n"
             "  for i = 1, 300 do gui.set_position(b, i < 290 and vmath.vector3() or 5) end\n"
             "end)\n"
             "local ok2, e2 = pcall(function()\n"
             "  for i = 1, 300 do gui.get_position(i < 290 and b or foreign) end\n"
             "end)\n"
             "return e, e2",
         "row:4: bad argument #2 to 'set_position' (vector3 or vector4 expected, got number), "
         "row:7: Node used in the wrong scene",
         nullptr},
        // Tables that answer a type's method table are no userdata.
        {BOX "local node = setmetatable({}, {__metatable = getmetatable(b)})\n"
             "for i = 1, 300 do gui.set_position(i < 290 and b or node, vmath.vector3()) end",
         "error: bad argument #1 to 'set_position' (userdata expected, got table)", nullptr},
        {BOX "local v = setmetatable({}, {__metatable = getmetatable(vmath.vector3())})\n"
             "for i = 1, 300 do gui.set_position(b, i < 290 and vmath.vector3() or v) end",
         "error: bad argument #2 to 'set_position' (vector3 or vector4 expected, got table)", nullptr},
        {BOX "local node = setmetatable({}, {__metatable = getmetatable(b)})\n"
             "for i = 1, 300 do gui.get_position(i < 290 and b or node) end",
         "error: bad argument #1 to 'get_position' (userdata expected, got table)", nullptr},
        // A node of another scene.
        {BOX "for i = 1, 300 do gui.set_position(i < 290 and b or foreign, vmath.vector3()) end",
         "error: Node used in the wrong scene", nullptr},
        {BOX "for i = 1, 300 do gui.get_size(i < 290 and b or foreign) end", "error: Node used in the wrong scene",
         nullptr},
        // A deleted node is usable until the next update takes it.
        {BOX "gui.delete_node(b)\n"
             "for i = 1, 300 do gui.set_position(b, vmath.vector3(i, 0, 0)) end\n"
             "return gui.get_position(b)",
         "vmath.vector3(300, 0, 0)", nullptr},
        {BOX "gui.delete_node(b) self.b = b\n"
             "--next update--\n"
             "local c = gui.new_box_node(vmath.vector3(), vmath.vector3())\n"
             "for i = 1, 300 do gui.set_position(i < 290 and c or self.b, vmath.vector3()) end",
         "error: Deleted node", nullptr},
        {BOX "gui.delete_node(b) self.b = b\n"
             "--next update--\n"
             "local c = gui.new_box_node(vmath.vector3(), vmath.vector3())\n"
             "for i = 1, 300 do gui.get_color(i < 290 and c or self.b) end",
         "error: Deleted node", nullptr},
        // The running instance is no scene.
        {BOX "for i = 1, 300 do\n"
             "  if i == 290 then __wy_script_instance__ = vmath.vector3() end\n"
             "  gui.set_position(b, vmath.vector3())\n"
             "end",
         "error: bad argument #4 to 'set_position' (GuiScriptInstance expected, got userdata)", nullptr},
        {BOX "for i = 1, 300 do if i == 290 then __wy_script_instance__ = nil end gui.get_position(b) end",
         "error: bad argument #3 to 'get_position' (userdata expected, got nil)", nullptr},
        // An auto-sized node keeps its size, with the warning.
        {BOX "local a = gui.new_box_node(vmath.vector3(), vmath.vector3(4, 4, 0)) gui.set_size_mode(a, 1)\n"
             "for i = 1, 300 do gui.set_size(i < 300 and b or a, vmath.vector3(i, i, 0)) end\n"
             "return gui.get_size(b), gui.get_size(a)",
         "vmath.vector3(299, 299, 0), vmath.vector3(4, 4, 0)", "WARNING:GUI: Can not set size on auto-sized nodes."},
        // Bone nodes follow the pose, of which slice9 is no part; the spine
        // node is an ordinary one.
        {"local p = gui.get_position(bone)\n"
         "local v3, v4 = vmath.vector3(7, 7, 7), vmath.vector4(0.5, 0.5, 0.5, 0.5)\n"
         "for i = 1, 300 do\n"
         "  gui.set_position(bone, v3) gui.set_rotation(bone, v3) gui.set_scale(bone, v3) gui.set_size(bone, v3)\n"
         "  gui.set_color(bone, v4) gui.set_outline(bone, v4) gui.set_shadow(bone, v4)\n"
         "  gui.set_slice9(bone, vmath.vector4(i, 0, 0, 0)) gui.set_position(spine, vmath.vector3(i, 0, 0))\n"
         "end\n"
         "return gui.get_position(bone) == p, gui.get_rotation(bone), gui.get_scale(bone), gui.get_size(bone),\n"
         "  gui.get_color(bone), gui.get_outline(bone), gui.get_shadow(bone), gui.get_slice9(bone),\n"
         "  gui.get_position(spine)",
         "true, vmath.vector3(0, 0, 0), vmath.vector3(1, 1, 1), vmath.vector3(0, 0, 0), vmath.vector4(1, 1, 1, 1), "
         "vmath.vector4(0, 0, 0, 1), vmath.vector4(0, 0, 0, 1), vmath.vector4(300, 0, 0, 0), vmath.vector3(300, 0, 0)",
         nullptr},
    };
#undef BOX
}

class GuiCompiledNodePathsTest : public GuiScriptFixture
{
protected:
    void SetUp() override
    {
        GuiScriptFixture::SetUp();
        // Room for every row's nodes in one scene.
        m_SceneParams.m_MaxNodes = 256;
        wyGui::NewSceneParams params;
        m_Other = wyGui::NewScene(m_Context, &params);
    }

    void TearDown() override
    {
        lua_pushnil(L());
        lua_setglobal(L(), "foreign");
        wyGui::DeleteScene(m_Other);
        ASSERT_EQ(0, Run("jit.on()"));
        GuiScriptFixture::TearDown();
    }

    // A fresh scene with a spine node and one of its bones as the globals
    // spine and bone, and foreign, a node of another scene.
    void NewScene()
    {
        NewRowScene();
        HNode spine = NewNode(m_Scene, Vectormath::Aos::Point3(0.0f), Vectormath::Aos::Vector3(1.0f), NODE_TYPE_SPINE);
        ASSERT_EQ(RESULT_OK, SetNodeSpineScene(m_Scene, spine, wyHashString64("spine"), 0, 0, true));
        HNode bone = GetNodeSpineBone(m_Scene, spine, wyHashString64("bone1"));
        ASSERT_NE(0u, bone);
        SetGlobalNode("spine", m_Scene, spine);
        SetGlobalNode("bone", m_Scene, bone);
        SetGlobalNode("foreign", m_Other,
                      NewNode(m_Other, Vectormath::Aos::Point3(0.0f), Vectormath::Aos::Vector3(1.0f), NODE_TYPE_BOX));
    }

    wyGui::Scene* m_Other = nullptr;
};

TEST_F(GuiCompiledNodePathsTest, ActAsTheCBindingsWithTheCompilerOnAndOff)
{
    for (const char* mode : {"jit.on()", "jit.off()"})
    {
        ASSERT_EQ(0, Run(mode));
        // With the compiler on the module holds the compiled paths.
        lua_getglobal(L(), "gui");
        lua_getfield(L(), -1, "set_position");
        EXPECT_EQ(strcmp(mode, "jit.off()") == 0, lua_iscfunction(L(), -1) != 0) << mode;
        lua_pop(L(), 2);
        NewScene();
        RunRowsHere(ROWS);
    }
}
