// The node functions of the "gui" module, row by row: each row is Lua run
// inside a scene's update with its exact result or error text, and every
// row's scene must give back each Lua reference it took.
#include <string>

#include "gui_script_fixture.h"

using namespace wyGui;
using guitest::LuaRow;

// Adds nothing to the fixture but a suite name. GoogleTest builds a new object for each test, so
// what one test puts in m_RowDt, m_WithFont or m_SceneParams does not reach the next. Tests whose
// rows make all their own nodes call RunRows; tests that need nodes made from C++ call
// NewRowScene, put the nodes in Lua globals and then call RunRowsHere, which runs the rows against
// that scene.
class GuiNodeFunctionsTest : public GuiScriptFixture
{
};

// A box at (1, 2, 3) of size 10 x 20 in local b; rows start with it.
#define BOX "local b = gui.new_box_node(vmath.vector3(1, 2, 3), vmath.vector3(10, 20, 0))\n"

// Each value is written and read back through the getter, which shows how many components a
// property has. Position, rotation, scale and size come back as vector3, so the 5 in set_scale's
// (2, 3, 4, 5) is not seen again. Colour, outline, shadow and slice9 come back as vector4.
TEST_F(GuiNodeFunctionsTest, VectorPropertiesKeepWAndMarkTheNodeDirty)
{
    // A row is the Lua source, the expected outcome and the expected log line, null when none is
    // expected. The outcome is the returned values joined by commas, or "error: " and the message
    // without its chunk and line. The shadow row writes only three components, so the 1 at the end
    // of its result is the w the new node already had.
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

// A node argument is checked in steps, each with its own error: it must be userdata, then a
// NodeProxy, then a node that still exists. A vector3 passes the first step and fails the second,
// which is why its text differs from the one for nil.
TEST_F(GuiNodeFunctionsTest, NodeArgumentsAreCheckedAgainstTheCurrentScene)
{
    // The "--next update--" marker splits a row into pieces run in successive updates. A local
    // ends with its piece, so a node needed later is kept in self. The deletion row depends on the
    // split: get_position(b) still works in the piece that deletes the node and fails in the next
    // one.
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

// Covers arguments that Lua rows cannot make themselves: a node that belongs to a second scene,
// and a hash with no known string behind it.
TEST_F(GuiNodeFunctionsTest, ForeignAndUnnamedArguments)
{
    NewRowScene();
    wyGui::NewSceneParams params;
    // The second scene shares the context with the row scene, so the node is a live one and only
    // its scene is wrong. This test owns the scene and deletes it at the end.
    wyGui::Scene* other = wyGui::NewScene(m_Context, &params);
    SetGlobalNode("foreign", other,
                  wyGui::NewNode(other, Vectormath::Aos::Point3(0.0f), Vectormath::Aos::Vector3(1.0f), NODE_TYPE_BOX));
    // The hash is pushed from a bare number, so there is no text to look up for it and the
    // messages print 12345 where a hashed name would show its string. lua_setglobal pops it again
    // and leaves the stack level.
    wyScript::PushHash(L(), 12345);
    lua_setglobal(L(), "unnamed");
    const LuaRow rows[] = {
        {"return gui.get_position(foreign)", "error: Node used in the wrong scene", nullptr},
        {"return gui.get_node(unnamed)", "error: No such node: 12345", nullptr},
        {"return gui.cancel_animation(gui.new_box_node(vmath.vector3(), vmath.vector3()), unnamed)",
         "error: property '12345' not found", nullptr},
        {"local n = gui.get_node(5)", "error: bad argument #1 to 'get_node' (hash or string expected, got number)",
         nullptr},
    };
    RunRowsHere(rows);
    // The global is cleared before its scene is deleted, so that no Lua global names a node of a
    // scene that is gone.
    lua_pushnil(L());
    lua_setglobal(L(), "foreign");
    wyGui::DeleteScene(other);
}

// Bone nodes follow the pose: the setters that would detach them do nothing.
TEST_F(GuiNodeFunctionsTest, BoneNodesRefuseWhatWouldDetachThemFromThePose)
{
    NewRowScene();
    HNode spine = NewNode(m_Scene, Vectormath::Aos::Point3(0.0f), Vectormath::Aos::Vector3(1.0f), NODE_TYPE_SPINE);
    // The spine scene is set before the bone is asked for, since the bone belongs to the skeleton
    // that this call gives the node. Both steps are asserts because every row below needs a valid
    // bone.
    ASSERT_EQ(RESULT_OK, SetNodeSpineScene(m_Scene, spine, wyHashString64("spine"), 0, 0, true));
    HNode bone = GetNodeSpineBone(m_Scene, spine, wyHashString64("bone1"));
    ASSERT_NE(0u, bone);
    SetGlobalNode("spine", m_Scene, spine);
    SetGlobalNode("bone", m_Scene, bone);
    // The parent is recorded before any row runs, so the first row can show that
    // gui.set_parent(bone, nil) left it in place.
    SetGlobalNode("bone_parent", m_Scene, GetNodeParent(m_Scene, bone));
    // The written values, 7 and 0.5, differ from what the bone holds, so a setter that took effect
    // would show in the result. The position is compared with p, read at the start of the row,
    // because it comes from the pose, while the other properties are compared with fixed values.
    const LuaRow rows[] = {
        {"local p = gui.get_position(bone)\n"
         "local v3, v4 = vmath.vector3(7, 7, 7), vmath.vector4(0.5, 0.5, 0.5, 0.5)\n"
         "gui.set_position(bone, v3) gui.set_rotation(bone, v3) gui.set_scale(bone, v3) gui.set_size(bone, v3)\n"
         "gui.set_color(bone, v4) gui.set_outline(bone, v4) gui.set_shadow(bone, v4)\n"
         "gui.set_parent(bone, nil)\n"
         "return gui.get_position(bone) == p, gui.get_rotation(bone), gui.get_scale(bone), gui.get_size(bone),\n"
         "  gui.get_color(bone), gui.get_outline(bone), gui.get_shadow(bone), gui.get_parent(bone) == bone_parent",
         "true, vmath.vector3(0, 0, 0), vmath.vector3(1, 1, 1), vmath.vector3(0, 0, 0), vmath.vector4(1, 1, 1, 1), "
         "vmath.vector4(0, 0, 0, 1), vmath.vector4(0, 0, 0, 1), true",
         nullptr},
        // Their arguments are still checked.
        {"gui.set_position(bone, 1)",
         "error: bad argument #2 to 'set_position' (vector3 or vector4 expected, got number)", nullptr},
        {"gui.delete_node(bone)", "error: Unable to delete bone nodes of a spine node.", nullptr},
        // The spine node itself is an ordinary node for these.
        {"gui.set_position(spine, vmath.vector3(3, 0, 0)) return gui.get_position(spine)", "vmath.vector3(3, 0, 0)",
         nullptr},
    };
    RunRowsHere(rows);
}

// Modes and anchors treat out-of-range numbers differently. Blend, clipping and adjust modes are
// cut to their bit width without an error, while anchors and the pivot raise one: anchor 2 is
// accepted and 3 is not, pivot 8 is accepted and 9 is not.
TEST_F(GuiNodeFunctionsTest, TextAndModeAttributes)
{
    // The text node's size follows from its string: 'abc' is 3 bytes at 10 each, so 30 wide, and
    // ascent 8 plus descent 2 gives the height of 10. The masked rows work out as 17 & 15 = 1 for
    // blending, 7 & 3 = 3 for clipping and 5 & 3 = 1 for adjusting. The box in the size mode row
    // has no texture, so switching to auto leaves it at 10 x 20.
    const LuaRow rows[] = {
        // The scene's first font sizes a new text node: 10 per byte, ascent + descent.
        {"local t = gui.new_text_node(vmath.vector3(), 'abc') return gui.get_size(t), gui.get_text(t)",
         "vmath.vector3(30, 10, 1), abc", nullptr},
        {BOX "return gui.get_text(b)", "nil", nullptr},
        {BOX "gui.set_text(b, 'hello') return gui.get_text(b)", "hello", nullptr},
        {BOX "gui.set_text(b, {})", "error: bad argument #2 to 'set_text' (string expected, got table)", nullptr},
        // Any value, taken as a boolean.
        {BOX "local a = gui.get_line_break(b) gui.set_line_break(b, 1) local c = gui.get_line_break(b)\n"
             "gui.set_line_break(b, nil) return a, c, gui.get_line_break(b)",
         "false, true, false", nullptr},
        {BOX "local l, t = gui.get_leading(b), gui.get_tracking(b)\n"
             "gui.set_leading(b, 1.5) gui.set_tracking(b, 0.25) return l, t, gui.get_leading(b), gui.get_tracking(b)",
         "1, 0, 1.5, 0.25", nullptr},
        {BOX "gui.set_leading(b, 'x')", "error: bad argument #2 to 'set_leading' (number expected, got string)",
         nullptr},
        // Masked to their field widths: 4 bits, 2 bits, 2 bits.
        {BOX "gui.set_blend_mode(b, 17) local m = gui.get_blend_mode(b) gui.set_blend_mode(b, 3)\n"
             "return m, gui.get_blend_mode(b)",
         "1, 3", nullptr},
        {BOX "gui.set_clipping_mode(b, 2) local m = gui.get_clipping_mode(b) gui.set_clipping_mode(b, 7)\n"
             "return m, gui.get_clipping_mode(b)",
         "2, 3", nullptr},
        {BOX "gui.set_adjust_mode(b, 2) local m = gui.get_adjust_mode(b) gui.set_adjust_mode(b, 5)\n"
             "return m, gui.get_adjust_mode(b)",
         "2, 1", nullptr},
        {BOX "local v, i = gui.get_clipping_visible(b), gui.get_clipping_inverted(b)\n"
             "gui.set_clipping_visible(b, false) gui.set_clipping_inverted(b, true)\n"
             "return v, i, gui.get_clipping_visible(b), gui.get_clipping_inverted(b)",
         "true, false, false, true", nullptr},
        {BOX "gui.set_xanchor(b, 2) gui.set_yanchor(b, 1) gui.set_pivot(b, 8)\n"
             "return gui.get_xanchor(b), gui.get_yanchor(b), gui.get_pivot(b)",
         "2, 1, 8", nullptr},
        {BOX "gui.set_xanchor(b, 3)", "error: Invalid x-anchor: 3", nullptr},
        {BOX "gui.set_xanchor(b, -1)", "error: Invalid x-anchor: -1", nullptr},
        {BOX "gui.set_yanchor(b, 3)", "error: Invalid y-anchor: 3", nullptr},
        {BOX "gui.set_pivot(b, 9)", "error: Invalid pivot: 9", nullptr},
        // Auto size takes the texture's size at once; manual keeps it.
        {BOX "gui.set_size_mode(b, 1) return gui.get_size_mode(b), gui.get_size(b)", "1, vmath.vector3(10, 20, 0)",
         nullptr},
        {BOX "local e = gui.is_enabled(b) gui.set_enabled(b, false) return e, gui.is_enabled(b)", "true, false",
         nullptr},
    };
    RunRows(rows);
}

TEST_F(GuiNodeFunctionsTest, FontlessTextNodeIsOneByOneByOne)
{
    // Must be set before RunRows, which makes the scene. Without a font there is nothing to
    // measure 'abc' with, so the node gets 1 x 1 x 1 where the same call with a font gives 30 x 10
    // x 1.
    m_WithFont = false;
    const LuaRow rows[] = {
        {"return gui.get_size(gui.new_text_node(vmath.vector3(), 'abc'))", "vmath.vector3(1, 1, 1)", nullptr},
    };
    RunRows(rows);
}

// The metrics come from the node's own font, text, width, line break and leading, so the node is
// set up from C++ with each of them known.
TEST_F(GuiNodeFunctionsTest, TextMetricsFromNodeUseItsFontSizeAndWrapping)
{
    NewRowScene();
    // The width of 25 is the wrapping limit. At 10 per letter it lets two letters onto a line but
    // not three, so "abcdef" breaks into three lines.
    HNode text = NewNode(m_Scene, Vectormath::Aos::Point3(0.0f), Vectormath::Aos::Vector3(25.0f, 10.0f, 0.0f),
                         NODE_TYPE_TEXT);
    // The font is given by id. gui.new_text_node in the last row leaves its node without an id the
    // scene knows, and so that node measures 0 x 0 although its size was worked out from the
    // scene's first font.
    ASSERT_EQ(RESULT_OK, SetNodeFont(m_Scene, text, "font"));
    SetNodeText(m_Scene, text, "abcdef");
    SetGlobalNode("text", m_Scene, text);
    // The metrics arrive as a table, so its fields are returned one by one to let the row compare
    // the numbers.
    const char* const METRICS = "local m = gui.get_text_metrics_from_node(text)\n"
                                "return m.width, m.height, m.max_ascent, m.max_descent";
    // Kept in a named string because the row stores only the pointer from c_str(); a temporary
    // would be gone before RunRowsHere reads it.
    const std::string wrapped = std::string("gui.set_line_break(text, true) gui.set_leading(text, 2)\n") + METRICS;
    // The rows share one text node, and the line break and leading set by the second row stay on
    // it, so the unwrapped measurement has to come first. Unwrapped, six letters at 10 give 60.
    // Wrapped, three lines of height 10 at leading 2 give 60 high, and the width is the node's 25,
    // not the 20 that two letters fill.
    const LuaRow rows[] = {
        {METRICS, "60, 10, 8, 2", nullptr},
        // Wrapped at the node's width of 25: three lines at leading 2.
        {wrapped.c_str(), "25, 60, 8, 2", nullptr},
        // A node whose font id the scene lacks measures nothing.
        {"local t = gui.new_text_node(vmath.vector3(), 'abc') local m = gui.get_text_metrics_from_node(t)\n"
         "return m.width, m.height",
         "0, 0", nullptr},
    };
    RunRowsHere(rows);
}

// The limits themselves are allowed: a fill angle of -360 and 100000 vertices are stored, while
// 360.5 and 100001 are refused.
TEST_F(GuiNodeFunctionsTest, PieParametersAreBoundsChecked)
{
    // The first row gives a new pie's defaults, which the second then replaces with other values.
    // The refusals are tried on a box node, which shows that the value is checked whatever the
    // type of the node.
    const LuaRow rows[] = {
        {"local p = gui.new_pie_node(vmath.vector3(), vmath.vector3(10, 10, 0))\n"
         "return gui.get_fill_angle(p), gui.get_inner_radius(p), gui.get_perimeter_vertices(p), "
         "gui.get_outer_bounds(p)",
         "360, 0, 32, 1", nullptr},
        {"local p = gui.new_pie_node(vmath.vector3(), vmath.vector3(10, 10, 0))\n"
         "gui.set_fill_angle(p, -360) gui.set_inner_radius(p, 2.5) gui.set_perimeter_vertices(p, 100000)\n"
         "gui.set_outer_bounds(p, 0)\n"
         "return gui.get_fill_angle(p), gui.get_inner_radius(p), gui.get_perimeter_vertices(p), "
         "gui.get_outer_bounds(p)",
         "-360, 2.5, 100000, 0", nullptr},
        {BOX "gui.set_fill_angle(b, 360.5)", "error: Fill angle out of bounds 360.5", nullptr},
        {BOX "gui.set_fill_angle(b, -400)", "error: Fill angle out of bounds -400", nullptr},
        {BOX "gui.set_inner_radius(b, -1)", "error: Inner radius out of bounds -1", nullptr},
        {BOX "gui.set_perimeter_vertices(b, 1)", "error: Unreasonable number of vertices: 1", nullptr},
        {BOX "gui.set_perimeter_vertices(b, 100001)", "error: Unreasonable number of vertices: 100001", nullptr},
        {BOX "gui.set_outer_bounds(b, 2)", "error: Invalid value for outer bounds! 2", nullptr},
    };
    RunRows(rows);
}

// The arguments after the node are the property, target, easing or curve, duration, delay,
// callback and playback. The property may be a string or a hash and may name one component, as in
// 'position.x'; a vector target then supplies the matching component, so (9, 0, 0, 0) moves x to
// 9.
TEST_F(GuiNodeFunctionsTest, Animate)
{
    // Each update moves time on by half a second, and an animation takes its first step in the
    // update that starts it. A one-second animation is therefore half done when the second piece
    // of a row runs and finished when the third does.
    m_RowDt = 0.5f;
    // In the cancelling row the position goes from (1, 2, 3) towards (11, 12, 13) over one second.
    // One step of 0.5 brings it to (6, 7, 8), where the cancel in the next piece holds it through
    // the later updates. Among the refusals, the delay may be left out, but an explicit nil in its
    // place is an error.
    const LuaRow rows[] = {
        // The alpha alone fades.
        {BOX "self.b = b gui.set_color(b, vmath.vector4(1, 0.5, 0.25, 1)) gui.animate(b, 'color.w', 0, 0, 1)\n"
             "--next update--\n--next update--\n"
             "return gui.get_color(self.b)",
         "vmath.vector4(1, 0.5, 0.25, 0)", nullptr},
        // A number fills every component; a vector3 keeps the property's w.
        {BOX "self.b = b gui.animate(b, 'scale', 2, 0, 0.5) gui.set_color(b, vmath.vector4(1, 1, 1, 0.5))\n"
             "gui.animate(b, 'color', vmath.vector3(0, 0, 0), 0, 0.5)\n"
             "--next update--\n"
             "return gui.get_scale(self.b), gui.get_color(self.b)",
         "vmath.vector3(2, 2, 2), vmath.vector4(0, 0, 0, 0.5)", nullptr},
        {BOX "self.b = b gui.animate(b, hash('position.x'), vmath.vector4(9, 0, 0, 0), vmath.vector({0, 0.5, 1}), 0.5)\n"
             "--next update--\n"
             "return gui.get_position(self.b)",
         "vmath.vector3(9, 2, 3)", nullptr},
        // Half way at the delay's end plus a step; the callback gets self and the node.
        {BOX "self.b = b gui.animate(b, 'position.y', 10, 0, 0.5, 0.5, function(s, n)\n"
             "  s.done = (s == self) and (n == self.b) end)\n"
             "--next update--\n"
             "local y = gui.get_position(self.b).y\n"
             "--next update--\n"
             "return self.done",
         "true", nullptr},
        // A looping playback never completes.
        {BOX "gui.animate(b, 'position.y', 10, 0, 0.5, 0, function(s) s.done = true end, 3)\n"
             "--next update--\n--next update--\n--next update--\n"
             "return self.done",
         "nil", nullptr},
        // Cancelling keeps the value reached and drops the callback.
        {BOX "self.b = b gui.animate(b, 'position', vmath.vector3(11, 12, 13), 0, 1, 0, function(s) s.done = true end)\n"
             "--next update--\n"
             "gui.cancel_animation(self.b, 'position')\n"
             "--next update--\n--next update--\n"
             "return self.done, gui.get_position(self.b)",
         "nil, vmath.vector3(6, 7, 8)", nullptr},
        // Deleting the node drops its animations without their callbacks.
        {BOX "self.b = b gui.animate(b, 'position.x', 5, 0, 1, 0, function(s) s.done = true end)\n"
             "gui.delete_node(b)\n--next update--\n--next update--\n--next update--\n"
             "return self.done",
         "nil", nullptr},
        {BOX "gui.animate(b, 'position', vmath.vector3(), 41, 1)", "error: invalid easing constant", nullptr},
        {BOX "gui.animate(b, 'position', vmath.vector3(), 1.5, 1)", "error: invalid easing constant", nullptr},
        {BOX "gui.animate(b, 'position', vmath.vector3(), -1, 1)", "error: invalid easing constant", nullptr},
        {BOX "gui.animate(b, 'position', vmath.vector3(), 'linear', 1)",
         "error: easing must be either a easing constant or a vmath.vector", nullptr},
        {BOX "gui.animate(b, 'position', vmath.vector3(), 0, 1, nil)",
         "error: bad argument #6 to 'animate' (number expected, got nil)", nullptr},
        {BOX "gui.animate(b, 'position', vmath.vector3(), 0)",
         "error: bad argument #5 to 'animate' (number expected, got no value)", nullptr},
        {BOX "gui.animate(b, 'position', 'far', 0, 1)",
         "error: bad argument #3 to 'animate' (vector4 expected, got string)", nullptr},
        {BOX "gui.animate(b, 'nope', 1, 0, 1)", "error: property 'nope' not found", nullptr},
        {BOX "gui.cancel_animation(b, 'nope')", "error: property 'nope' not found", nullptr},
        // A refused curve takes no reference (the row checks the count).
        {BOX "gui.animate(b, 'nope', 1, vmath.vector({0, 1}), 1, 0, function() end)",
         "error: property 'nope' not found", nullptr},
    };
    RunRows(rows);
}

// Indices count from 0 within one list of siblings, and the root nodes form a list of their own.
// That is why the parent b and its first child c1 both have index 0. A node whose parent is set to
// nil goes to the top of the root list.
TEST_F(GuiNodeFunctionsTest, ParentingOrderAndCloning)
{
    // With nil as the reference, move_above means the top and move_below the bottom. From the
    // order a, b, c the fourth row goes to c, a, b, then a, b, c, then c, a, b, and moving a above
    // b ends at c, b, a. clone_tree answers a table that finds each clone by its source's id, as a
    // string or a hash, while gui.get_node still finds the source.
    const LuaRow rows[] = {
        {BOX "local c1, c2 = gui.clone(b), gui.clone(b) gui.set_parent(c1, b) gui.set_parent(c2, b)\n"
             "return gui.get_index(b), gui.get_index(c1), gui.get_index(c2), gui.get_parent(c2) == b, "
             "gui.get_parent(b)",
         "0, 0, 1, true, nil", nullptr},
        {BOX "local c = gui.clone(b) gui.set_parent(c, b) gui.set_parent(b, c)",
         "error: Unable to set parent since it would cause an infinite loop", nullptr},
        {BOX "local c = gui.clone(b) gui.set_parent(c, b) gui.set_parent(c, nil) return gui.get_parent(c), "
             "gui.get_index(c)",
         "nil, 1", nullptr},
        {"local a = gui.new_box_node(vmath.vector3(), vmath.vector3())\n"
         "local b = gui.new_box_node(vmath.vector3(), vmath.vector3())\n"
         "local c = gui.new_box_node(vmath.vector3(), vmath.vector3())\n"
         "gui.move_below(c, a) local i1 = gui.get_index(c) gui.move_above(c, nil) local i2 = gui.get_index(c)\n"
         "gui.move_below(c, nil) local i3 = gui.get_index(c) gui.move_above(a, b)\n"
         "return i1, i2, i3, gui.get_index(a), gui.get_index(b)",
         "0, 2, 0, 2, 1", nullptr},
        // A clone sits directly above its source, in its source's list,
        // with the source's values but without its id.
        {"local p = gui.new_box_node(vmath.vector3(), vmath.vector3())\n"
         BOX "gui.set_id(b, 'b') gui.set_parent(b, p) local top = gui.new_box_node(vmath.vector3(), vmath.vector3())\n"
         "gui.set_parent(top, p) local c = gui.clone(b)\n"
         "return gui.get_parent(c) == p, gui.get_index(c), gui.get_index(top), gui.get_position(c), "
         "gui.get_id(c) == gui.get_id(top)",
         "true, 1, 2, vmath.vector3(1, 2, 3), true", nullptr},
        // Two root trees; the clones go on top of the root list in order.
        {"local a = gui.new_box_node(vmath.vector3(), vmath.vector3()) gui.set_id(a, 'a')\n"
         "local a1 = gui.new_box_node(vmath.vector3(5, 0, 0), vmath.vector3()) gui.set_id(a1, 'a1')\n"
         "gui.set_parent(a1, a)\n"
         "local b = gui.new_box_node(vmath.vector3(), vmath.vector3()) gui.set_id(b, 'b')\n"
         "local t = gui.clone_tree(nil)\n"
         "return t.a ~= a, t[hash('a')] == t.a, gui.get_parent(t.a1) == t.a, gui.get_position(t.a1), "
         "gui.get_index(t.a), gui.get_index(t.b), gui.get_index(t.a1), gui.get_node('a') == a",
         "true, true, true, vmath.vector3(5, 0, 0), 2, 3, 0, true", nullptr},
        // A subtree's clone joins the top of its source's parent list.
        {"local p = gui.new_box_node(vmath.vector3(), vmath.vector3())\n"
         "local a = gui.new_box_node(vmath.vector3(), vmath.vector3()) gui.set_id(a, 'a') gui.set_parent(a, p)\n"
         "local a1 = gui.new_box_node(vmath.vector3(), vmath.vector3()) gui.set_id(a1, 'a1') gui.set_parent(a1, a)\n"
         "local a2 = gui.new_box_node(vmath.vector3(), vmath.vector3()) gui.set_id(a2, 'a2') gui.set_parent(a2, a)\n"
         "local other = gui.new_box_node(vmath.vector3(), vmath.vector3()) gui.set_parent(other, p)\n"
         "local t = gui.clone_tree(a)\n"
         "return gui.get_parent(t.a) == p, gui.get_index(t.a), gui.get_index(t.a1), gui.get_index(t.a2), "
         "t.other",
         "true, 2, 0, 1, nil", nullptr},
        {"local t = gui.clone_tree(5)", "error: bad argument #1 to 'clone_tree' (userdata expected, got number)",
         nullptr},
    };
    RunRows(rows);
}

TEST_F(GuiNodeFunctionsTest, FullScenesRaiseTheirErrors)
{
    // Has to be set before RunRows makes the scenes. Three is the smallest size that leaves
    // exactly one free node after TWO.
    m_SceneParams.m_MaxNodes = 3;
// Joins onto BOX as adjacent string literals and leaves two root nodes in locals b and b2. Each
// row's next node then still fits and the one after it fails.
#define TWO BOX "local b2 = gui.new_box_node(vmath.vector3(), vmath.vector3())\n"
    // In the clone_tree row the copy of b takes the last free node and the copy of b2 finds none.
    // The first copy is not taken back, so the new_box_node after it fails as well.
    const LuaRow rows[] = {
        {TWO "gui.new_box_node(vmath.vector3(), vmath.vector3()) gui.new_box_node(vmath.vector3(), vmath.vector3())",
         "error: Out of nodes (max 3)", nullptr},
        {TWO "local c = gui.clone(b) gui.clone(b)", "error: Not enough resources to clone the node", nullptr},
        // The first root tree's clone stays in the scene after the failure.
        {TWO "local ok, e = pcall(gui.clone_tree, nil)\n"
             "return e, pcall(gui.new_box_node, vmath.vector3(), vmath.vector3())",
         "Not enough resources to clone the node tree, false, Out of nodes (max 3)", nullptr},
        {TWO "gui.new_text_node(vmath.vector3(), 'a') gui.new_pie_node(vmath.vector3(), vmath.vector3())",
         "error: Out of nodes (max 3)", nullptr},
        {TWO "gui.new_pie_node(vmath.vector3(), vmath.vector3()) gui.new_spine_node(vmath.vector3(), 'spine')",
         "error: Out of nodes (max 3)", nullptr},
    };
#undef TWO
    RunRows(rows);
}

// A box of 10 x 20 at (100, 200) covers x from 95 to 105 and y from 190 to 210, so (104, 209) hits
// and (106, 200) misses.
TEST_F(GuiNodeFunctionsTest, PickingAndScreenPositions)
{
    // With pivot 8 the same position is a corner: the box covers x from 100 to 110 and y from 180
    // to 200. The point (95, 195) now misses, and the screen position (105, 190) is the middle of
    // the box, not the position that was set.
    const LuaRow rows[] = {
        {"local b = gui.new_box_node(vmath.vector3(100, 200, 0), vmath.vector3(10, 20, 0))\n"
         "return gui.pick_node(b, 100, 200), gui.pick_node(b, 104, 209), gui.pick_node(b, 106, 200), "
         "gui.get_screen_position(b)",
         "true, true, false, vmath.vector3(100, 200, 0)", nullptr},
        // The pivot moves the rectangle, and the screen position with it.
        {"local b = gui.new_box_node(vmath.vector3(100, 200, 0), vmath.vector3(10, 20, 0)) gui.set_pivot(b, 8)\n"
         "return gui.pick_node(b, 95, 195), gui.pick_node(b, 104, 195), gui.get_screen_position(b)",
         "false, true, vmath.vector3(105, 190, 0)", nullptr},
        {BOX "gui.pick_node(b, 1)", "error: bad argument #3 to 'pick_node' (number expected, got no value)", nullptr},
    };
    RunRows(rows);
}

// The position may be a vector3 or a vector4, but the size must be a vector3. A spine node whose
// scene is missing raises a Lua error and also writes a log line, so that row fills in all three
// fields.
TEST_F(GuiNodeFunctionsTest, NewNodes)
{
    const LuaRow rows[] = {
        {"local b = gui.new_box_node(vmath.vector4(1, 2, 3, 4), vmath.vector3(5, 6, 7))\n"
         "return gui.get_position(b), gui.get_size(b)",
         "vmath.vector3(1, 2, 3), vmath.vector3(5, 6, 7)", nullptr},
        {"gui.new_box_node(1, vmath.vector3())",
         "error: bad argument #1 to 'new_box_node' (vector3 or vector4 expected, got number)", nullptr},
        {"gui.new_box_node(vmath.vector3(), vmath.vector4())",
         "error: bad argument #2 to 'new_box_node' (vector3 expected, got userdata)", nullptr},
        {"local s = gui.new_spine_node(vmath.vector3(), 'spine') return gui.get_size(s)", "vmath.vector3(1, 1, 0)",
         nullptr},
        {"gui.new_spine_node(vmath.vector3(), 'missing')", "error: failed to set spine scene for new node",
         "ERROR:GUI: Could not create the node, no spine data available."},
    };
    RunRows(rows);
}

// A script animation holds its callback and node proxy (two references)
// and a vector curve (one) until the animation ends in any way.
TEST_F(GuiNodeFunctionsTest, AnimationReferencesGoWhenTheAnimationEnds)
{
    // Taken before the scene exists, so the last check also covers the references that the scene
    // itself holds.
    const int start = LiveRefs();
    NewRowScene();
    // What the scene holds with no animation running. The steps are measured from here.
    const int base = LiveRefs();
    // The steps run in order on one scene and one self, and each builds on the state left by those
    // before it, so moving or removing one changes the counts that follow.
    struct Step
    {
        const char* m_Lua; // null: the library's ResetNodes
        // The total held above base after the step, not the change it makes. The 'scale' step
        // expects 3 because the callback and node of the running 'position.x' animation still
        // count for 2 and its own curve adds 1.
        int m_Held;
    } steps[] = {
        {"self.b = gui.new_box_node(vmath.vector3(), vmath.vector3())", 0},
        {"gui.animate(self.b, 'position', vmath.vector3(1, 1, 1), 0, 10, 0, function() end)", 2},
        {"gui.cancel_animation(self.b, 'position')", 0},
        {"gui.animate(self.b, 'position.x', 1, 0, 10, 0, function() end)", 2},
        // Re-animating lets go of the first callback.
        {"gui.animate(self.b, 'position.x', 2, 0, 10, 0, function() end)", 2},
        {"gui.animate(self.b, 'scale', 2, vmath.vector({0, 1}), 10)", 3},
        {"gui.reset_nodes()", 0},
        {"gui.animate(self.b, 'color', vmath.vector4(1), gui.EASING_INOUTSINE, 10, 0, function() end)", 2},
        {nullptr, 0},
        // Completes within the update that starts it.
        {"gui.animate(self.b, 'position.y', 1, vmath.vector({0, 1}), 0.001, 0, function() end)", 0},
        {"gui.animate(self.b, 'color', vmath.vector4(0), vmath.vector({0, 1}), 10, 0, function() end)", 3},
        {"gui.delete_node(self.b)", 0},
        // Left running when the scene goes.
        {"self.c = gui.new_box_node(vmath.vector3(), vmath.vector3())\n"
         "gui.animate(self.c, 'size', vmath.vector3(3, 3, 3), vmath.vector({0, 1}), 10, 0, function() end)",
         3},
    };
    for (const Step& step : steps)
    {
        if (step.m_Lua)
        {
            // An empty string means the Lua ran without an error. Without this check a step that
            // failed could still match a count of 0.
            EXPECT_EQ("", Lua(step.m_Lua)) << step.m_Lua;
        }
        else
        {
            // Resets from C++ instead of through gui.reset_nodes, so the references must also go
            // when no Lua call asks for it.
            ResetNodes(m_Scene);
        }
        // Checked after every step, so a leaked reference is reported at the step that caused it,
        // with its Lua as the message.
        EXPECT_EQ(base + step.m_Held, LiveRefs()) << (step.m_Lua ? step.m_Lua : "ResetNodes");
    }
    // The 'size' animation has run for far less than its 10 seconds here, so its callback, node
    // and curve are still held and have to go with the scene.
    EndScene();
    EXPECT_EQ(start, LiveRefs());
}

// Outside a GUI script's callbacks there is no scene to act on.
TEST_F(GuiNodeFunctionsTest, FunctionsNeedARunningGuiScript)
{
    NewRowScene();
    // The node is a valid one of the row scene, so the argument itself passes and the lack of a
    // running instance is the only thing left to fail.
    SetGlobalNode("node", m_Scene, Box());
    // The instance is checked where the script library keeps it, above the arguments.
    EXPECT_EQ("test:1: bad argument #3 to 'get_position' (userdata expected, got nil)",
              Error("local p = gui.get_position(node)"));
    // The reported number is two above the count of arguments passed: one argument to get_position
    // gives #3, two to new_box_node give #4.
    EXPECT_EQ("test:1: bad argument #4 to 'new_box_node' (userdata expected, got nil)",
              Error("local n = gui.new_box_node(vmath.vector3(), vmath.vector3())"));
}

// Picking takes project coordinates; screen positions are window pixels.
TEST_F(GuiNodeFunctionsTest, ScreenPositionsFollowTheWindow)
{
    // Makes the window twice the project's size on both axes, so the two coordinate systems can be
    // told apart. The box at (100, 200) is still picked at (104, 209), but its screen position is
    // (200, 400).
    wyGui::SetPhysicalResolution(m_Context, 1280, 1920);
    const LuaRow rows[] = {
        {"local b = gui.new_box_node(vmath.vector3(100, 200, 0), vmath.vector3(10, 20, 0))\n"
         "return gui.pick_node(b, 104, 209), gui.pick_node(b, 106, 200), gui.get_screen_position(b)",
         "true, false, vmath.vector3(200, 400, 0)", nullptr},
    };
    RunRows(rows);
}

TEST_F(GuiNodeFunctionsTest, AutoSizeModeTakesTheTextureSize)
{
    NewRowScene();
    HNode box = Box();
    // The texture is in place before any row switches the mode, because the switch to auto is what
    // copies its 64 x 32 into the node's size.
    ASSERT_EQ(RESULT_OK, SetNodeTexture(m_Scene, box, "tex"));
    SetGlobalNode("box", m_Scene, box);
    // Both rows use the same box, and the first leaves it in auto mode. The second must go back to
    // mode 0 before set_size, which would otherwise keep the old size and log a warning.
    const LuaRow rows[] = {
        {"gui.set_size_mode(box, 1) return gui.get_size_mode(box), gui.get_size(box)", "1, vmath.vector3(64, 32, 0)",
         nullptr},
        {"gui.set_size_mode(box, 0) gui.set_size(box, vmath.vector3(5, 5, 5)) return gui.get_size(box)",
         "vmath.vector3(5, 5, 5)", nullptr},
    };
    RunRowsHere(rows);
}
