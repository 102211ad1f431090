// The scene-wide functions of the "gui" module, its constants, and its
// texture, font, layer, flipbook and spine node functions, row by row: Lua
// run inside a scene's update with its exact result or error text. Every
// row's scene must give back each Lua reference it took, also when a play
// with a completion function is refused.
#include <stdio.h>
#include <string>
#include <vector>

#include <hid/hid.h>

#include "gui_script_fixture.h"

using namespace wyGui;
using guitest::LuaRow;

namespace
{
    // A hash without a reverse-lookup name, as content ids arrive.
    const uint64 UNNAMED = 12345;

    // What the virtual-keyboard calls reached the device layer with.
    struct KeyboardCall
    {
        // The driver passes flags as ints, so m_Show and m_Autoclose are compared with 0 and 1.
        // Hiding comes through the same entry as showing: hide_keyboard arrives as {0, 0, 0}.
        int m_Show, m_Type, m_Autoclose;
    };
    // Globals, because the driver holds plain function pointers with no place for a context
    // argument. They outlive a test, so the keyboard test clears both before it runs any script.
    std::vector<KeyboardCall> g_KeyboardCalls;
    int g_KeyboardResets = 0;

    // Stands in for the driver's m_ShowKeyboard. Calls are appended in the order they arrive,
    // which lets the test compare them with its expected list by index.
    void RecordShowKeyboard(int show, int type, int autoclose)
    {
        g_KeyboardCalls.push_back({show, type, autoclose});
    }

    // Stands in for m_ResetKeyboard, which takes no arguments, so a count is all there is to
    // record.
    void RecordResetKeyboard()
    {
        ++g_KeyboardResets;
    }

    // Builds the number that error texts show in place of a name when a hash has none: UNNAMED
    // becomes "12345". The largest 64-bit value has 20 digits, so 32 characters hold it with its
    // terminator, and the cast makes the argument match %llu whatever type uint64 is.
    std::string Decimal(uint64 value)
    {
        char text[32];
        snprintf(text, sizeof(text), "%llu", (unsigned long long)value);
        return text;
    }
}

// Adds the Lua global UNNAMED to the fixture, so rows can pass a nameless hash. A row can't write
// one with hash('...'): the error for hash('named') prints the name again. The global is set after
// the base set-up and removed before the base tear-down, so L() is used only between the two.
class GuiSceneFunctionsTest : public GuiScriptFixture
{
protected:
    // The base set-up has to come first, as the hash is pushed on the state that L() returns.
    // lua_setglobal pops the value, which leaves the Lua stack as it was.
    void SetUp() override
    {
        GuiScriptFixture::SetUp();
        wyScript::PushHash(L(), UNNAMED);
        lua_setglobal(L(), "UNNAMED");
    }

    void TearDown() override
    {
        // Assigning nil removes the global from the globals table, so that the table no longer
        // keeps the hash alive. It has to happen while L() can still be used, before the base
        // tear-down.
        lua_pushnil(L());
        lua_setglobal(L(), "UNNAMED");
        GuiScriptFixture::TearDown();
    }
};

// Adjacent string literals are joined, so a row written as BOX "..." is one chunk that starts by
// declaring the local b. The final newline keeps the declaration apart from what follows. The size
// (10, 20, 0) is the one the texture test expects to read back.
#define BOX "local b = gui.new_box_node(vmath.vector3(1, 2, 3), vmath.vector3(10, 20, 0))\n"
// Declares the local s, a node showing the scene 'spine'. Rows that need a node of the wrong type
// for a spine function use BOX instead.
#define SPINE "local s = gui.new_spine_node(vmath.vector3(0, 0, 0), 'spine')\n"
// Contains SPINE, so both s and bone are in scope in the rows that use it. The bone is a node of
// its own that belongs to s.
#define BONE SPINE "local bone = gui.get_spine_bone(s, 'bone1')\n"

TEST_F(GuiSceneFunctionsTest, Constants)
{
    // Several results are joined with ", " in the expected text. Scripts and stored data may hold
    // these numbers, so the rows pin values and not just names. Each easing family takes four
    // numbers in a row, with its IN curve at 1 + 4 * k and its OUTIN curve three later: INCUBIC is
    // 5 and OUTINCUBIC 8, INELASTIC is 29, and the last family ends at 40. With LINEAR at 0 that
    // makes 41 values. The anchors share numbers across the axes: LEFT and TOP are both 1, RIGHT
    // and BOTTOM both 2.
    const LuaRow rows[] = {
        {"return gui.EASING_IN == gui.EASING_INCUBIC, gui.EASING_OUT == gui.EASING_OUTCUBIC, "
         "gui.EASING_INOUT == gui.EASING_INOUTCUBIC, gui.EASING_NONE == gui.EASING_LINEAR",
         "true, true, true, true", nullptr},
        {"return gui.EASING_LINEAR, gui.EASING_OUTINQUAD, gui.EASING_INCUBIC, gui.EASING_OUTINCUBIC, "
         "gui.EASING_INQUART, gui.EASING_INSINE, gui.EASING_INELASTIC, gui.EASING_OUTINBOUNCE",
         "0, 4, 5, 8, 9, 17, 29, 40", nullptr},
        // 41 built-in curves and the four aliases, each a distinct name.
        {"local n, seen = 0, {} for k, v in pairs(gui) do if k:find('^EASING_') then n = n + 1 seen[v] = true end end\n"
         "local values = 0 for _ in pairs(seen) do values = values + 1 end return n, values",
         "45, 41", nullptr},
        {"return gui.PROP_POSITION, gui.PROP_ROTATION, gui.PROP_SCALE, gui.PROP_COLOR, gui.PROP_OUTLINE, "
         "gui.PROP_SHADOW, gui.PROP_SIZE, gui.PROP_FILL_ANGLE, gui.PROP_INNER_RADIUS, gui.PROP_SLICE9",
         "position, rotation, scale, color, outline, shadow, size, fill_angle, inner_radius, slice9", nullptr},
        {"return gui.BLEND_ALPHA, gui.BLEND_ADD, gui.BLEND_ADD_ALPHA, gui.BLEND_MULT, gui.CLIPPING_MODE_NONE, "
         "gui.CLIPPING_MODE_STENCIL",
         "0, 1, 2, 3, 0, 2", nullptr},
        {"return gui.KEYBOARD_TYPE_DEFAULT, gui.KEYBOARD_TYPE_NUMBER_PAD, gui.KEYBOARD_TYPE_EMAIL, "
         "gui.KEYBOARD_TYPE_PASSWORD, gui.ANCHOR_NONE, gui.ANCHOR_LEFT, gui.ANCHOR_RIGHT, gui.ANCHOR_TOP, "
         "gui.ANCHOR_BOTTOM",
         "0, 1, 2, 3, 0, 1, 2, 1, 2", nullptr},
        {"return gui.PIVOT_CENTER, gui.PIVOT_N, gui.PIVOT_NE, gui.PIVOT_E, gui.PIVOT_SE, gui.PIVOT_S, "
         "gui.PIVOT_SW, gui.PIVOT_W, gui.PIVOT_NW, gui.ADJUST_FIT, gui.ADJUST_ZOOM, gui.ADJUST_STRETCH",
         "0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2", nullptr},
        {"return gui.PLAYBACK_ONCE_FORWARD, gui.PLAYBACK_ONCE_BACKWARD, gui.PLAYBACK_ONCE_PINGPONG, "
         "gui.PLAYBACK_LOOP_FORWARD, gui.PLAYBACK_LOOP_BACKWARD, gui.PLAYBACK_LOOP_PINGPONG, "
         "gui.PIEBOUNDS_RECTANGLE, gui.PIEBOUNDS_ELLIPSE, gui.SIZE_MODE_MANUAL, gui.SIZE_MODE_AUTO",
         "0, 1, 2, 3, 4, 5, 0, 1, 0, 1", nullptr},
    };
    RunRows(rows);
}

TEST_F(GuiSceneFunctionsTest, DynamicTexturesGoThroughTheSizeCheck)
{
    // The expected size is width * height * bytes per pixel: 2 * 2 * 3 = 12 for 'rgb', 1 for a
    // single 'l' pixel. A wrong size logs two lines, an error and then a warning with the result
    // code, so the same snippet fills two rows, one for each text. The codes tell the refusals
    // apart: -7 for a wrong size, -6 for a name already in use, -5 for an unknown name. These
    // return false, while an unknown format or a wrong argument type raises. New data may also
    // change the size and format, as when a 1x1 'l' texture takes 2x1 'rgb' pixels.
    const LuaRow rows[] = {
        {"return gui.new_texture('t', 2, 2, 'rgb', string.rep('x', 12))", "true", nullptr},
        {"return gui.new_texture('t', 2, 2, 'rgb', string.rep('x', 11))", "false",
         "ERROR:GUI: Invalid image buffer size. Expected 12, got 11"},
        {"return gui.new_texture('t', 2, 2, 'rgb', string.rep('x', 11))", "false",
         "WARNING:GUI: Failed to create dynamic gui texture (-7)"},
        // A longer buffer is no more acceptable than a shorter one.
        {"return gui.new_texture('t', 1, 1, 'l', 'xy')", "false", "Expected 1, got 2"},
        {"return gui.new_texture('t', -1, 1, 'l', 'x')", "false", "Invalid image buffer size"},
        {"return gui.new_texture('t', 1, 1, 'rgba', 'abcd'), gui.new_texture('t', 1, 1, 'rgba', 'abcd')",
         "true, false", "WARNING:GUI: Failed to create dynamic gui texture (-6)"},
        {"return gui.new_texture('t', 1, 1, 'bgr', 'abc')", "error: unsupported texture format 'bgr'", nullptr},
        {"local ok = gui.new_texture('t', 1, 1, 'l', 5)",
         "error: bad argument #5 to 'new_texture' (string expected, got number)", nullptr},
        {"local ok = gui.new_texture('t', 1, 1, 'l', 'x', 1)",
         "error: bad argument #6 to 'new_texture' (boolean expected, got number)", nullptr},
        {"gui.new_texture('t', 1, 1, 'l', 'x') return gui.set_texture_data('t', 2, 1, 'rgb', 'abcdef')", "true",
         nullptr},
        {"gui.new_texture('t', 1, 1, 'l', 'x') return gui.set_texture_data('t', 2, 1, 'rgb', 'abcde')", "false",
         "WARNING:GUI: Failed to set texture data (-7)"},
        {"return gui.set_texture_data('none', 1, 1, 'l', 'x')", "false",
         "WARNING:GUI: Failed to set texture data (-5)"},
        {"return gui.set_texture_data('t', 1, 1, 'yuv', 'x')", "error: unsupported texture format 'yuv'", nullptr},
        // Deleted, the name can be made again.
        {"gui.new_texture('t', 1, 1, 'l', 'x') gui.delete_texture('t') return gui.new_texture('t', 1, 1, 'l', 'y')",
         "true", nullptr},
        {"gui.delete_texture('none')", "error: failed to delete texture 'none' (-5)", nullptr},
        // A node shows a dynamic texture by its name.
        {BOX "gui.new_texture('dyn', 1, 1, 'l', 'x') gui.set_texture(b, 'dyn') return gui.get_texture(b) == hash('dyn')",
         "true", nullptr},
    };
    RunRows(rows);
}

// Scripts give rows top first; the stored rows are bottom first unless the
// script says its rows already are.
TEST_F(GuiSceneFunctionsTest, FlipArgumentIsTheInverseOfTheLibraryFlag)
{
    // The flag is a piece of Lua source that is pasted in before the closing parenthesis, so
    // leaving the argument out can be tested beside false and true. Leaving it out must act like
    // false.
    struct Case
    {
        const char* m_Flip; // the sixth argument, or "" for none
        // The two bytes expected in the stored buffer. The texture is one pixel wide and two high
        // with one byte per pixel, so each letter is a whole row: 'ab' with 'a' on top is stored
        // as "ba", or as "ab" when the script passes true.
        const char* m_Stored;
    } cases[] = {{"", "ba"}, {", false", "ba"}, {", true", "ab"}};
    for (const Case& c : cases)
    {
        // new_texture makes "t"; set_texture_data replaces the pixels of one
        // made with its rows as given.
        const std::string calls[] = {
            std::string("return gui.new_texture('t', 1, 2, 'l', 'ab'") + c.m_Flip + ")",
            std::string("gui.new_texture('t', 1, 2, 'l', 'zz', true)\n") +
                "return gui.set_texture_data('t', 1, 2, 'l', 'ab'" + c.m_Flip + ")",
        };
        // Both functions run with each flag value, since each one reads the argument for itself.
        // The second snippet fills the texture with 'zz' first, so that leftover pixels can't be
        // mistaken for the new ones.
        for (const std::string& snippet : calls)
        {
            // Each snippet creates "t", and a name already in use is refused, so each needs a
            // scene without that texture.
            NewRowScene();
            ASSERT_EQ("true", Lua(snippet.c_str())) << snippet;
            uint32 width = 0, height = 0;
            // Starts as a type other than the expected one, so the check for TYPE_LUMINANCE passes
            // only if the call really wrote the type.
            wyImage::Type type = wyImage::TYPE_RGB;
            const void* buffer = nullptr;
            ASSERT_EQ(RESULT_OK, GetDynamicTextureData(m_Scene, "t", &width, &height, &type, &buffer));
            // The length is given because the buffer holds raw pixels without a terminator: 1 * 2
            // pixels of one byte make 2.
            EXPECT_EQ(c.m_Stored, std::string((const char*)buffer, 2)) << snippet;
            EXPECT_EQ(wyImage::TYPE_LUMINANCE, type);
        }
    }
}

TEST_F(GuiSceneFunctionsTest, LayoutSizeAndTextMetrics)
{
    // The row keeps only the pointer from c_str(), so the string is a local that lives until
    // RunRows has returned. The same holds for the other error texts built ahead of their rows.
    const std::string unnamed = "error: Font " + Decimal(UNNAMED) + " is not specified in scene";
    const LuaRow rows[] = {
        {"return gui.get_layout() == hash(''), gui.get_width(), gui.get_height()", "true, 640, 960", nullptr},
        // Unlimited width: a line break never wraps.
        {"local m = gui.get_text_metrics('font', 'abcdefghij', nil, true)\n"
         "return m.width, m.height, m.max_ascent, m.max_descent",
         "100, 10, 8, 2", nullptr},
        {"local m = gui.get_text_metrics(hash('font'), 'abcdefghij', 30, true, 2) return m.width, m.height",
         "30, 80", nullptr},
        {"local m = gui.get_text_metrics('font', 'abcdefghij', 30) return m.width, m.height", "100, 10", nullptr},
        {"gui.get_text_metrics('serif', 'a')", "error: Font serif is not specified in scene", nullptr},
        {"gui.get_text_metrics(UNNAMED, 'a')", unnamed.c_str(), nullptr},
        {"gui.get_text_metrics('font')", "error: bad argument #2 to 'get_text_metrics' (string expected, got no value)",
         nullptr},
    };
    RunRows(rows);
}

TEST_F(GuiSceneFunctionsTest, RenderOrderIsClampedWithAWarning)
{
    // The order is a signed int so that a value below the range can be passed, though the scene
    // stores it unsigned: -3 must end as 0 and not wrap round to a large number. 15 is the highest
    // order that is stored as given, so it must not warn.
    struct Case
    {
        int m_Order;
        uint16 m_Stored;
        bool m_Warns;
    } cases[] = {{20, 15, true}, {-3, 0, true}, {7, 7, false}, {15, 15, false}};
    for (const Case& c : cases)
    {
        NewRowScene();
        // The log gathers text over all cases. Without clearing it, the warning for -3 would still
        // be there when 7 is checked, and that case would fail.
        m_Log.Clear();
        std::string snippet = "gui.set_render_order(" + std::to_string(c.m_Order) + ")";
        // An empty result means that the snippet returned no values and raised no error, so an
        // order outside the range is no error for the script.
        EXPECT_EQ("", Lua(snippet.c_str()));
        EXPECT_EQ(c.m_Stored, GetRenderOrder(m_Scene)) << c.m_Order;
        EXPECT_EQ(c.m_Warns, m_Log.Contains("WARNING:GUI: Render must be in range [0,15]")) << c.m_Order;
    }
}

TEST_F(GuiSceneFunctionsTest, KeyboardFunctionsForwardToTheDeviceLayer)
{
    // Starts as a copy of the null driver, so every entry except the two recorders keeps its
    // do-nothing version and the shared null driver is not changed.
    wyHID::Driver driver = *wyHID::GetNullDriver();
    driver.m_ShowKeyboard = RecordShowKeyboard;
    driver.m_ResetKeyboard = RecordResetKeyboard;
    wyHID::SetDriver(&driver);
    // Clears what an earlier run of this test in the same process may have left, as when tests are
    // repeated. Otherwise the count of four below would be off.
    g_KeyboardCalls.clear();
    g_KeyboardResets = 0;
    NewRowScene();
    EXPECT_EQ("", Lua("gui.show_keyboard(gui.KEYBOARD_TYPE_EMAIL, true)\n"
                      "gui.show_keyboard(gui.KEYBOARD_TYPE_PASSWORD, false)\n"
                      "gui.hide_keyboard() gui.reset_keyboard()"));
    // Unknown types fall back to the default one.
    EXPECT_EQ("", Lua("gui.show_keyboard(9, true)"));
    // The fallback is logged but not raised, and the call still reaches the driver, with type 0 in
    // place of 9. A second argument of the wrong type raises before the driver is called, so the
    // next snippet adds no record.
    EXPECT_TRUE(m_Log.Contains("Unknown keyboard type 9"));
    EXPECT_EQ("error: bad argument #2 to 'show_keyboard' (boolean expected, got number)",
              Lua("gui.show_keyboard(0, 1)"));
    // The driver is a local, so it has to be taken out before the test returns. This is why the
    // checks up to here are EXPECTs: a failed ASSERT would return early and leave the HID layer
    // with the recorders installed.
    wyHID::SetDriver(nullptr);
    // An ASSERT, because the loop below indexes four records. They come from two shows, one hide
    // and the show with the unknown type.
    ASSERT_EQ(4u, g_KeyboardCalls.size());
    const KeyboardCall expected[] = {{1, 2, 1}, {1, 3, 0}, {0, 0, 0}, {1, 0, 1}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(expected[i].m_Show, g_KeyboardCalls[i].m_Show) << i;
        EXPECT_EQ(expected[i].m_Type, g_KeyboardCalls[i].m_Type) << i;
        EXPECT_EQ(expected[i].m_Autoclose, g_KeyboardCalls[i].m_Autoclose) << i;
    }
    EXPECT_EQ(1, g_KeyboardResets);
}

// reset_nodes brings the saved properties back and drops the running
// animations without their callbacks, letting go of what they hold.
TEST_F(GuiSceneFunctionsTest, ResetNodesRestoresAndReleasesAnimations)
{
    NewRowScene();
    // Counted after the scene is made, so that whatever the scene itself holds is part of the
    // baseline and only the animation's references show up as a difference.
    const int refs = LiveRefs();
    HNode node = NewNode(m_Scene, Vectormath::Aos::Point3(1.0f, 2.0f, 3.0f), Vectormath::Aos::Vector3(1.0f),
                         NODE_TYPE_BOX);
    // The id is how the Lua snippets reach a node that was made from C++, through gui.get_node.
    SetNodeId(m_Scene, node, "saved");
    // Saves the node's properties as they are now, with the position at (1, 2, 3). It has to come
    // before the script moves the node, or the reset would bring back (9, 9, 9).
    SetNodeResetPoint(m_Scene, node);
    EXPECT_EQ("", Lua("local n = gui.get_node('saved')\n"
                      "gui.set_position(n, vmath.vector3(9, 9, 9))\n"
                      "gui.animate(n, 'color', vmath.vector4(0), vmath.vector({0, 1}), 1, 0, function() called = true end)\n"));
    // The running animation must hold references, or the return to the baseline below would prove
    // nothing. Only an increase is checked, since the exact number doesn't matter here.
    EXPECT_LT(refs, LiveRefs());
    // The snippet reads the position straight after the reset, so the restoring can't wait for a
    // later update. "called" is a global because the callback and this check are in different
    // chunks, which share no locals.
    EXPECT_EQ("vmath.vector3(1, 2, 3), nil",
              Lua("gui.reset_nodes() return gui.get_position(gui.get_node('saved')), called"));
    EXPECT_EQ(refs, LiveRefs());
    // Runs another update after the reset, in which a callback that had only been delayed could
    // still turn up.
    EXPECT_EQ("nil", Lua("return called"));
}

TEST_F(GuiSceneFunctionsTest, TexturesFontsAndLayersOfNodes)
{
    // Built from the number because UNNAMED has no name to print; hash('named') in the rows gives
    // its name in the same message.
    const std::string unnamed_texture = "error: Texture " + Decimal(UNNAMED) + " is not specified in scene";
    const std::string unnamed_layer = "error: Layer " + Decimal(UNNAMED) + " is not specified in scene";
    // Setting a texture leaves the size of the box as it was made, (10, 20, 0). A node without a
    // layer reports the hash of the empty string. A vector is userdata just as a node is, so the
    // last row shows that the argument check looks at the kind of userdata and doesn't take every
    // userdata for a node.
    const LuaRow rows[] = {
        {BOX "gui.set_texture(b, 'tex') return gui.get_texture(b) == hash('tex'), gui.get_size(b)",
         "true, vmath.vector3(10, 20, 0)", nullptr},
        {BOX "gui.set_texture(b, 'none')", "error: Texture none is not specified in scene", nullptr},
        {BOX "gui.set_texture(b, hash('named'))", "error: Texture named is not specified in scene", nullptr},
        {BOX "gui.set_texture(b, UNNAMED)", unnamed_texture.c_str(), nullptr},
        {BOX "gui.set_texture(b, 5)", "error: bad argument #2 to 'set_texture' (hash or string expected, got number)",
         nullptr},
        {BOX "gui.set_font(b, hash('font')) return gui.get_font(b) == hash('font')", "true", nullptr},
        {BOX "gui.set_font(b, 'serif')", "error: Font serif is not specified in scene", nullptr},
        {BOX "local before = gui.get_layer(b) gui.set_layer(b, 'layer')\n"
             "return before == hash(''), gui.get_layer(b) == hash('layer')",
         "true, true", nullptr},
        {BOX "gui.set_layer(b, 'top')", "error: Layer top is not specified in scene", nullptr},
        {BOX "gui.set_layer(b, UNNAMED)", unnamed_layer.c_str(), nullptr},
        {"gui.get_texture(vmath.vector3())", "error: bad argument #1 to 'get_texture' (NodeProxy expected, got userdata)",
         nullptr},
    };
    RunRows(rows);
}

TEST_F(GuiSceneFunctionsTest, Flipbooks)
{
    // The node has the id 'box', yet the message shows it as a number too: when the animation's
    // hash has no name, both hashes are printed in decimal. The number is worked out with
    // wyHashString64, so it follows the hash function.
    const std::string both_unnamed = "error: Animation " + Decimal(UNNAMED) + " invalid for node " +
                                     Decimal(wyHashString64("box")) + " (no animation set)";
    // Getting the flipbook gives the empty hash again once it is cancelled. A node without a
    // texture and a texture without the animation raise the same error; the row with 'none' also
    // asks for the warning that names the missing animation.
    const LuaRow rows[] = {
        {BOX "gui.set_texture(b, 'atlas') gui.play_flipbook(b, 'anim')\n"
             "return gui.get_flipbook(b) == hash('anim')",
         "true", nullptr},
        {BOX "gui.set_texture(b, 'atlas') gui.play_flipbook(b, hash('anim'), function() end)\n"
             "local playing = gui.get_flipbook(b) gui.cancel_flipbook(b)\n"
             "return playing == hash('anim'), gui.get_flipbook(b) == hash('')",
         "true, true", nullptr},
        // Refused plays raise after letting the callback's references go.
        {BOX "gui.set_id(b, 'box') gui.set_texture(b, 'atlas') gui.play_flipbook(b, 'none', function() end)",
         "error: Animation none invalid for node box (no animation set)",
         "WARNING:GUI: The animation 'none' could not be found."},
        {BOX "gui.set_id(b, 'box') gui.play_flipbook(b, 'anim', function() end)",
         "error: Animation anim invalid for node box (no animation set)", nullptr},
        {BOX "gui.set_id(b, 'box') gui.set_texture(b, 'atlas') gui.play_flipbook(b, UNNAMED, function() end)",
         both_unnamed.c_str(), nullptr},
        // A node without id has the empty name.
        {BOX "gui.set_texture(b, 'atlas') gui.play_flipbook(b, 'none')",
         "error: Animation none invalid for node  (no animation set)", nullptr},
    };
    RunRows(rows);
}

TEST_F(GuiSceneFunctionsTest, FlipbookCompletionCallsBackOnceAndReleases)
{
    NewRowScene();
    const int refs = LiveRefs();
    // The node is kept in self.b so that the callback can check that it was given the same node.
    // The counter starts from nil, so a second call would show up as 2 rather than be hidden by a
    // plain flag.
    EXPECT_EQ("", Lua(BOX "gui.set_texture(b, 'atlas') self.b = b\n"
                          "gui.play_flipbook(b, 'anim', function(self, node) calls = (calls or 0) + 1 same = node == self.b end)",
                      0.25f));
    // A play with a completion function holds two references until it ends. The node stored in
    // self adds none, as the count returns to the baseline below while self.b is still set.
    EXPECT_EQ(refs + 2, LiveRefs());
    EXPECT_EQ("1, true", Lua("--next update----next update--\nreturn calls, same", 0.25f));
    EXPECT_EQ(refs, LiveRefs());
}

TEST_F(GuiSceneFunctionsTest, SpineNodes)
{
    // Bone names follow the same rule as fonts and layers: the name if the hash has one, otherwise
    // the number.
    const std::string unnamed_bone = "error: no gui node found for the bone '" + Decimal(UNNAMED) + "'";
    // The functions refuse in different ways, and callers can depend on it. Setters on a node of
    // the wrong type raise, getters for cursor and rate log an error and return 0, and play and
    // cancel only log. play_spine takes a number as its fourth argument where play_spine_anim
    // takes an optional table; without the table the rate is 1. Playback values 0 to 6 are
    // accepted, so the rows try 6 and the values just outside, 7 and -1.
    const LuaRow rows[] = {
        {SPINE "return gui.get_spine_scene(s) == hash('spine'), gui.get_spine_bone(s, 'bone1') == "
               "gui.get_spine_bone(s, hash('bone1'))",
         "true, true", nullptr},
        {SPINE "gui.set_spine_scene(s, hash('spine')) return gui.get_spine_scene(s) == hash('spine')", "true", nullptr},
        {BOX "gui.set_spine_scene(b, 'spine')", "error: failed to set spine scene for gui node", nullptr},
        {SPINE "gui.set_spine_scene(s, 'other')", "error: failed to set spine scene for gui node",
         "ERROR:GUI: Could not create the node, no spine data available."},
        {SPINE "gui.get_spine_bone(s, 'nobone')", "error: no gui node found for the bone 'nobone'", nullptr},
        {SPINE "gui.get_spine_bone(s, UNNAMED)", unnamed_bone.c_str(), nullptr},
        {SPINE "gui.play_spine(s, 'loop', gui.PLAYBACK_LOOP_FORWARD, 0) gui.set_spine_cursor(s, 0.5)\n"
               "gui.set_spine_playback_rate(s, 2) return gui.get_spine_cursor(s), gui.get_spine_playback_rate(s)",
         "0.5, 2", nullptr},
        {SPINE "gui.play_spine_anim(s, 'loop', gui.PLAYBACK_LOOP_FORWARD, {offset = 0.25, playback_rate = 3})\n"
               "return gui.get_spine_cursor(s), gui.get_spine_playback_rate(s)",
         "0.25, 3", nullptr},
        {SPINE "gui.play_spine_anim(s, 'loop', gui.PLAYBACK_LOOP_FORWARD) return gui.get_spine_playback_rate(s)", "1",
         nullptr},
        {SPINE "gui.play_spine_anim(s, 'loop', 0, 1)",
         "error: bad argument #4 to 'play_spine_anim' (table expected, got number)", nullptr},
        {SPINE "gui.play_spine_anim(s, 'loop', 0, {offset = 'start'})", "error: offset must be a number", nullptr},
        // The playback indexes a 7-entry table.
        {SPINE "gui.play_spine(s, 'once', 7, 0)", "error: Invalid playback: 7", nullptr},
        {SPINE "gui.play_spine_anim(s, 'once', -1)", "error: Invalid playback: -1", nullptr},
        {SPINE "gui.play_spine(s, 'once', 6, 0) return 'ok'", "ok", nullptr},
        // Refused plays are only logged; their callbacks' references go.
        {SPINE "gui.play_spine(s, 'none', 0, 0, function() end) return 'ok'", "ok",
         "ERROR:GUI: Could not find and play spine animation none."},
        {SPINE "gui.play_spine_anim(s, UNNAMED, 0, nil, function() end) return 'ok'", "ok",
         "ERROR:GUI: Could not find and play spine animation (hash 12345)."},
        {BOX "gui.play_spine(b, 'once', 0, 0, function() end) return 'ok'", "ok",
         "ERROR:GUI: Could not play spine animation on non-spine node."},
        // A second play drops the first one's callback.
        {SPINE "gui.play_spine(s, 'once', 0, 0, function() end) gui.play_spine(s, 'loop', 3, 0, function() end)\n"
               "gui.cancel_spine(s) return 'ok'",
         "ok", nullptr},
        {BOX "gui.cancel_spine(b) return 'ok'", "ok", "ERROR:GUI: Could not cancel spine animation on GUI spine node."},
        {SPINE "gui.set_spine_skin(s, 'gold')", "error: failed to set spine skin for gui node", nullptr},
        {SPINE "return gui.get_spine_skin(s) == gui.get_spine_skin(gui.new_spine_node(vmath.vector3(), 'spine'))",
         "true", nullptr},
        {BOX "gui.set_spine_cursor(b, 0.5)", "error: failed to set spine cursor for gui spine node", nullptr},
        {BOX "gui.set_spine_playback_rate(b, 2)", "error: failed to set spine playback rate for gui spine node",
         nullptr},
        {BOX "return gui.get_spine_cursor(b)", "0", "ERROR:GUI: Can only get cursor for spine node"},
        {BOX "return gui.get_spine_playback_rate(b)", "0", "ERROR:GUI: Can only get playback_rate for spine node"},
    };
    RunRows(rows);
}

TEST_F(GuiSceneFunctionsTest, BoneNodesKeepTheirSpineSceneAndRefuseAccessors)
{
    // Setting the scene on a bone is accepted without an error but changes nothing: the bone
    // reports the same scene as before and is still found through s. The skin, cursor and rate
    // functions raise instead. Error texts are compared as a whole, so a change of wording in the
    // module has to be made here too.
    const LuaRow rows[] = {
        {BONE "local before = gui.get_spine_scene(bone) gui.set_spine_scene(bone, 'spine')\n"
              "return gui.get_spine_scene(bone) == before, gui.get_spine_bone(s, 'bone1') == bone",
         "true, true", nullptr},
        {BONE "gui.set_spine_skin(bone, 'gold')",
         "error: cannot set skin for bone, did you mean to set skin for the spine model?", nullptr},
        {BONE "gui.get_spine_skin(bone)",
         "error: cannot get skin for bone, did you mean to get skin for the spine model?", nullptr},
        {BONE "gui.set_spine_cursor(bone, 0)",
         "error: cannot set cursor for bone, did you mean to set cursor for the spine model?", nullptr},
        {BONE "gui.get_spine_cursor(bone)",
         "error: cannot get cursor for bone, did you mean to get cursor for the spine model?", nullptr},
        {BONE "gui.set_spine_playback_rate(bone, 1)",
         "error: cannot set playback rate for bone, did you mean to set playnack rate for the spine model?", nullptr},
        {BONE "gui.get_spine_playback_rate(bone)",
         "error: cannot get playback rate for bone, did you mean to get playback rate for the spine model?", nullptr},
    };
    RunRows(rows);
}

// A once animation that reaches its end calls back with (self, node) and
// lets both references go.
TEST_F(GuiSceneFunctionsTest, SpineCompletionCallsBackAndReleases)
{
    NewRowScene();
    const int refs = LiveRefs();
    EXPECT_EQ("", Lua(SPINE "self.s = s\n"
                            "gui.play_spine(s, 'once', gui.PLAYBACK_ONCE_FORWARD, 0, function(self, node)\n"
                            "  calls = (calls or 0) + 1 same = node == self.s end)"));
    EXPECT_EQ(refs + 2, LiveRefs());
    // Spine animations advance with the rig context and not with the scene's update, so the test
    // steps the context by hand. Half a second is short of the end of 'once', and the callback
    // must not have run yet.
    ASSERT_EQ(wyRig::RESULT_OK, wyRig::Update(m_RigContext, 0.5f));
    EXPECT_EQ("nil", Lua("return calls"));
    // Brings the total to 1.5 seconds, past the end of the animation, so the callback runs during
    // this call. The Lua line after it only reads what the callback left in the globals.
    ASSERT_EQ(wyRig::RESULT_OK, wyRig::Update(m_RigContext, 1.0f));
    EXPECT_EQ("1, true", Lua("return calls, same"));
    EXPECT_EQ(refs, LiveRefs());
    // A finished animation stays at its end, so a further second of updates must not call back
    // again; the counter stays at 1.
    ASSERT_EQ(wyRig::RESULT_OK, wyRig::Update(m_RigContext, 1.0f));
    EXPECT_EQ("1", Lua("return calls"));
}

// A completion callback runs inside the rig update, which is still walking
// the instance that completed: setting a spine scene there (on the calling
// node or another) replaces an instance under the walk. The new scene takes
// effect at once and its instance plays from the next update.
TEST_F(GuiSceneFunctionsTest, SpineCompletionCallbackMaySetASpineScene)
{
    // Two bones named bone0 and bone1, so looking up 'bone3' fails here and works in the scene
    // 'spine', which tells the two apart. The data is declared outside the loop because scenes are
    // given a pointer to it; each one is ended before it goes away.
    guitest::RigData small(2);
    for (uint32 i = 0; i < 2; ++i)
        small.m_Bones[i].m_Id = wyHashString64(("bone" + std::to_string(i)).c_str());
    struct Case
    {
        // Pasted into the callback as Lua source: "node" is the callback's own parameter, and
        // "self.other" is a second spine node that isn't playing.
        const char* m_Target; // the node whose scene the callback sets
        const char* m_Scene;
    };
    // The cases replace the completed node's scene with a different one, replace it with the same
    // one, and replace the scene of another node.
    const Case cases[] = {{"node", "small"}, {"node", "spine"}, {"self.other", "small"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_Target) + " to " + c.m_Scene);
        // The baseline is taken with no row scene open, unlike in the tests above. The last check
        // of the loop therefore also covers the references of the scene itself, and not just those
        // of the play.
        EndScene();
        const int refs = LiveRefs();
        NewRowScene();
        ASSERT_EQ(RESULT_OK, AddSpineScene(m_Scene, "small", &small));
        // The counter is reset in each case because globals stay in the Lua state that the cases
        // share; without it the second case would count to 2. The reset is the last line of the
        // snippet but still runs before the callback, which can't come before the rig update.
        const std::string setup =
            std::string(SPINE) + "self.s = s self.other = gui.new_spine_node(vmath.vector3(), 'spine')\n"
            "gui.play_spine(s, 'once', gui.PLAYBACK_ONCE_FORWARD, 0, function(self, node)\n"
            "  gui.set_spine_scene(" + c.m_Target + ", '" + c.m_Scene + "') calls = (calls or 0) + 1 end)\n"
            "calls = 0";
        ASSERT_EQ("", Lua(setup.c_str()));
        // One step that passes the end of 'once', so the scene is replaced while this update is
        // still running. The update must still report success.
        ASSERT_EQ(wyRig::RESULT_OK, wyRig::Update(m_RigContext, 1.5f));
        // The callback's parameter "node" doesn't exist in the chunks below, so the same node is
        // reached through self.s.
        const std::string target = std::string(c.m_Target) == "node" ? "self.s" : "self.other";
        // pcall turns the error for a missing bone into false. Only its first result is kept, so
        // bone3 says whether the lookup worked and not which node it found.
        const std::string check = "local bone3 = pcall(gui.get_spine_bone, " + target + ", 'bone3')\n"
                                  "return calls, gui.get_spine_scene(" + target + ") == hash('" + c.m_Scene +
                                  "'), bone3";
        // 'bone3' must be missing after the change to "small" and present after the change to
        // "spine", which shows that the bone nodes were rebuilt from the new scene and not only
        // its name changed.
        EXPECT_EQ(std::string("1, true, ") + (std::string(c.m_Scene) == "small" ? "false" : "true"),
                  Lua(check.c_str()));
        // Plays on the instance that the callback put in place, to show that it is registered with
        // the rig context and can be animated.
        EXPECT_EQ("", Lua(("gui.play_spine(" + target + ", 'loop', gui.PLAYBACK_LOOP_FORWARD, 0)").c_str()));
        ASSERT_EQ(wyRig::RESULT_OK, wyRig::Update(m_RigContext, 0.25f));
        // The cursor has moved by exactly the last step of 0.25, so the new instance started from
        // 0 and took nothing over from the 1.5 seconds before.
        EXPECT_EQ("0.25", Lua(("return gui.get_spine_cursor(" + target + ")").c_str()));
        EndScene();
        EXPECT_EQ(refs, LiveRefs());
    }
}
