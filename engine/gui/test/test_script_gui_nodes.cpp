// The node functions of the "gui" module, row by row: each row is Lua run
// inside a scene's update with its exact result or error text, and every
// row's scene must give back each Lua reference it took.
#include <string>

#include "gui_script_fixture.h"

using namespace wyGui;
using guitest::LuaRow;

class GuiNodeFunctionsTest : public GuiScriptFixture
{
};

// A box at (1, 2, 3) of size 10 x 20 in local b; rows start with it.
#define BOX "local b = gui.new_box_node(vmath.vector3(1, 2, 3), vmath.vector3(10, 20, 0))\n"

TEST_F(GuiNodeFunctionsTest, VectorPropertiesKeepWAndMarkTheNodeDirty)
{
    const LuaRow rows[] = {
        {BOX "return gui.get_position(b)", "vmath.vector3(1, 2, 3)", nullptr},
        {BOX "gui.set_position(b, vmath.vector3(4, 5, 6)) return gui.get_position(b)",
         "vmath.vector3(4, 5, 6)", nullptr},
        {BOX "gui.set_rotation(b, vmath.vector3(0, 0, 90)) return gui.get_rotation(b)",
         "vmath.vector3(0, 0, 90)", nullptr},
        {BOX "gui.set_scale(b, vmath.vector4(2, 3, 4, 5)) return gui.get_scale(b)",
         "vmath.vector3(2, 3, 4)", nullptr},
        // A vector3 keeps the colour's alpha; a vector4 replaces it.
        {BOX "gui.set_color(b, vmath.vector4(1, 1, 1, 0.5)) gui.set_color(b, vmath.vector3(0, 0, 1))\n"
             "return gui.get_color(b)",
         "vmath.vector4(0, 0, 1, 0.5)", nullptr},
        {BOX "gui.set_outline(b, vmath.vector4(0.25, 0.5, 0.75, 1)) return gui.get_outline(b)",
         "vmath.vector4(0.25, 0.5, 0.75, 1)", nullptr},
        {BOX "gui.set_shadow(b, vmath.vector3(1, 0, 0)) return gui.get_shadow(b)",
         "vmath.vector4(1, 0, 0, 1)", nullptr},
        {BOX "gui.set_size(b, vmath.vector3(7, 8, 0)) return gui.get_size(b)",
         "vmath.vector3(7, 8, 0)", nullptr},
        {BOX "gui.set_position(b, 5)", "error: bad argument #2 to 'set_position' (vector3 or vector4 expected, got number)",
         nullptr},
        {BOX "gui.set_slice9(b, vmath.vector4(1, 2, 3, 4)) return gui.get_slice9(b)",
         "vmath.vector4(1, 2, 3, 4)", nullptr},
        {BOX "gui.set_slice9(b, vmath.vector3(1, 2, 3))", "error: invalid parameter given", nullptr},
        // An auto-sized node keeps its size.
        {BOX "gui.set_size_mode(b, gui.SIZE_MODE_AUTO or 1) gui.set_size(b, vmath.vector3(1, 1, 0))\n"
             "return gui.get_size(b), gui.get_size_mode(b)",
         "vmath.vector3(10, 20, 0), 1", "WARNING:GUI: Can not set size on auto-sized nodes."},
    };
    RunRows(rows);
}

TEST_F(GuiNodeFunctionsTest, NodeArgumentsAreCheckedAgainstTheCurrentScene)
{
    const LuaRow rows[] = {
        {"gui.get_position(nil)", "error: bad argument #1 to 'get_position' (userdata expected, got nil)", nullptr},
        {"gui.get_position(vmath.vector3())",
         "error: bad argument #1 to 'get_position' (NodeProxy expected, got userdata)", nullptr},
        // Usable until the next update deletes it.
        {BOX "gui.delete_node(b) self.b = b return gui.get_position(b)\n"
             "--next update--\n"
             "return gui.get_position(self.b)",
         "error: Deleted node", nullptr},
        {BOX "gui.delete_node(b) gui.set_position(b, vmath.vector3(9, 9, 9)) return gui.get_position(b)",
         "vmath.vector3(9, 9, 9)", nullptr},
        {"return gui.get_node('nothing')", "error: No such node: nothing", nullptr},
        {BOX "gui.set_id(b, 'box') return gui.get_node('box') == b, gui.get_node(hash('box')) == b, "
             "gui.get_id(b) == hash('box')",
         "true, true, true", nullptr},
    };
    RunRows(rows);
}
