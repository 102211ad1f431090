// Render scripts: loading and reloading, instances and their self tables,
// the callbacks, the "@render" socket handler, and the "render" module's
// functions against what they record or the exact error they raise.
#include "render_script_fixture.h"

#include <render/render.wbx.h>
#include <wbx/wbx.h>
#include <wylib/hash.h>
#include <wytest_script/lua_out_of_memory.h>

using namespace wyRender;
using namespace wyRenderTest;
using namespace Vectormath::Aos;

// Each case runs as the body of update(self); its error text (without the
// chunk position) and what it recorded are compared.
static const char* const CASE_RUNNER =
    "function update(self)\n"
    "  local f = assert(loadstring('local self = ... ' .. CASE, '=case'))\n"
    "  local ok, err = pcall(f, self)\n"
    "  ERR = ok and '' or tostring(err):gsub('^case:%d+: ', '')\n"
    "end\n";

// One instance serves every case here. Its script compiles the global CASE anew in each update and
// catches the error with pcall, so a raising case ends up in ERR while the update itself goes on
// normally.
class RenderModuleTest : public RenderScriptTest
{
protected:
    // The case table makes a render target in many of its rows and deletes it in just one, all
    // within one context, so the limit has to leave room for targets that pile up.
    void ConfigureScript(RenderContextParams& params) override { params.m_MaxRenderTargets = 64; }

    // The base runs first because loading a script and making an instance need the context it sets
    // up.
    void SetUp() override
    {
        RenderScriptTest::SetUp();
        m_Instance = NewInstance(Load(CASE_RUNNER));
        // "sprite" is the one material name given to the instance. The rows that enable it by
        // string and by hash depend on this, and 'missing' must stay unregistered for its error
        // rows.
        AddRenderScriptInstanceMaterial(m_Instance, "sprite", NewMaterial({}));
    }

    // Runs body in an update: its error ("" for none) and the commands it recorded.
    std::string Run(const std::string& body, std::vector<std::string>* recorded = 0)
    {
        // CASE has to be set before the update, since the runner reads it while update(self) runs.
        SetGlobal("CASE", body.c_str());
        Update(m_Instance);
        // The commands are read after the update has finished, so they are still in the buffer
        // then. The callers compare against the commands of a single body, which relies on each
        // update starting with an empty buffer.
        if (recorded)
            *recorded = Recorded(m_Instance);
        // ERR is the way to see a failure: the result of Update is not looked at, because pcall
        // keeps a case's error from reaching it.
        return Global("ERR");
    }

    RenderScriptInstance* m_Instance = nullptr;
};

// The rows run in order on the same instance, so targets and predicates made by one row still
// exist for the next. Expected errors are fragments searched for in the message, but expected
// commands must match the whole recording.
TEST_F(RenderModuleTest, EachFunctionRecordsItsCommandOrRaisesItsError)
{
    // Prefix for rows that need a target: a 64 by 32 color buffer plus a depth buffer. The depth
    // buffer lets a row ask for the texture of a buffer that exists but has none. As rt is a Lua
    // local, each row that uses the prefix makes its own target.
    const std::string rt = "local rt = render.render_target('rt', {[render.BUFFER_COLOR_BIT] = {width = 64, height = 32}, "
                           "[render.BUFFER_DEPTH_BIT] = {format = render.FORMAT_DEPTH}}) ";
    // An empty m_Error means the call must succeed. m_Commands is compared in both cases, so a
    // failing row also states what was recorded before the error.
    struct Case
    {
        std::string m_Call;
        std::vector<std::string> m_Commands;
        std::string m_Error;
    };
    // Fractions are cut off, not rounded: STATE_POLYGON_OFFSET_FILL + 0.9 is recorded as 0x8037
    // and a viewport y of 2.7 as 0x2. A clear color is packed with alpha in the top byte and red
    // in the lowest, so (1, 0.5, 0, 1) gives 0xff007fff, where 0.5 * 255 = 127.5 becomes 0x7f.
    // Clearing depth and stencil together joins their bits, 0x100 and 0x400, into 0x500.
    const Case cases[] = {
        {"render.enable_state(render.STATE_BLEND)", {"ENABLE_STATE 0xbe2"}, ""},
        {"render.enable_state(7)", {}, "Invalid state: render.enable_state(7)."},
        {"render.disable_state(render.STATE_POLYGON_OFFSET_FILL + 0.9)", {"DISABLE_STATE 0x8037"}, ""},
        {"render.disable_state(1)", {}, "Invalid state: render.disable_state(1)."},
        // Render targets.
        {rt + "render.enable_render_target(rt) render.disable_render_target(rt) render.disable_render_target()",
         {"ENABLE_RENDER_TARGET ptr", "DISABLE_RENDER_TARGET ptr", "DISABLE_RENDER_TARGET null"}, ""},
        {"render.enable_render_target(nil)", {}, "Invalid render target (nil) supplied to render.enable_render_target."},
        {"render.delete_render_target({})", {}, "Invalid render target (nil) supplied to render.enable_render_target."},
        {"render.set_render_target_size(nil, 1, 1)", {}, "Expected render target as the second argument to render.set_render_target_size."},
        {rt + "render.enable_texture(31, rt, render.BUFFER_COLOR_BIT) render.disable_texture(0)",
         {"ENABLE_TEXTURE 0x1f ptr", "DISABLE_TEXTURE 0x0"}, ""},
        {rt + "render.enable_texture(0, nil, render.BUFFER_COLOR_BIT)", {},
         "render.enable_texture(unit, render_target, buffer_type) called with illegal parameters."},
        {rt + "render.enable_texture(0, rt, render.BUFFER_DEPTH_BIT)", {}, "Render target does not have a texture for the specified buffer type."},
        {rt + "render.enable_texture(32, rt, render.BUFFER_COLOR_BIT)", {}, "Texture unit 32 is outside 0 to 31."},
        {rt + "render.enable_texture(-1, rt, render.BUFFER_COLOR_BIT)", {}, "Texture unit -1 is outside 0 to 31."},
        {"render.disable_texture(32)", {}, "Texture unit 32 is outside 0 to 31."},
        {rt + "if render.get_render_target_width(rt, render.BUFFER_COLOR_BIT) ~= 64 or "
              "render.get_render_target_height(rt, render.BUFFER_COLOR_BIT) ~= 32 then error('size') end "
              "render.set_render_target_size(rt, 16, 8) "
              "if render.get_render_target_width(rt, render.BUFFER_COLOR_BIT) ~= 16 then error('resized') end",
         {}, ""},
        {rt + "render.get_render_target_width(rt, render.BUFFER_DEPTH_BIT)", {}, "Unknown buffer type supplied to render.get_texture_width."},
        {rt + "render.get_render_target_height(rt, render.BUFFER_STENCIL_BIT)", {}, "Unknown buffer type supplied to render.get_texture_height."},
        {"render.get_render_target_width(1, render.BUFFER_COLOR_BIT)", {}, "Expected render target as the first argument to render.get_texture_width."},
        {"render.get_render_target_height(nil, render.BUFFER_COLOR_BIT)", {}, "Expected render target as the first argument to render.get_texture_height."},
        {"render.render_target('x', {[render.BUFFER_COLOR_BIT] = {widht = 4}})", {},
         "Unknown key supplied to render.rendertarget: widht. Available keys are: format, width, height, min_filter, mag_filter, u_wrap, v_wrap."},
        {"render.render_target('x', {[render.BUFFER_DEPTH_BIT] = {format = render.FORMAT_RGBA}})", {},
         "The only valid format for depth buffers is FORMAT_DEPTH."},
        {"render.render_target('x', {[render.BUFFER_STENCIL_BIT] = {format = render.FORMAT_DEPTH}})", {},
         "The only valid format for stencil buffers is FORMAT_STENCIL."},
        {"render.render_target('x', {[3] = {}})", {}, "Unknown buffer type supplied to render.render_target."},
        {"render.render_target('x', {[render.BUFFER_COLOR_BIT] = {width = -1}})", {}, "Render target size -1 x 0 is outside 0 to 4096."},
        {"render.render_target('x', {[render.BUFFER_COLOR_BIT] = {height = 4097}})", {}, "Render target size 0 x 4097 is outside 0 to 4096."},
        {rt + "render.set_render_target_size(rt, 4097, 1)", {}, "Render target size 4097 x 1 is outside 0 to 4096."},
        // A light userdata the module did not make, and one it deleted.
        {"render.enable_render_target(render.predicate({}))", {}, "was deleted or not made by render.render_target."},
        {rt + "render.delete_render_target(rt) render.enable_render_target(rt)", {}, "was deleted or not made by render.render_target."},
        // Clear.
        {"render.clear({[render.BUFFER_COLOR_BIT] = vmath.vector4(1, 0.5, 0, 1)})", {"CLEAR 0x4000 0xff007fff 0 0x0"}, ""},
        {"render.clear({[render.BUFFER_DEPTH_BIT] = 0.5, [render.BUFFER_STENCIL_BIT] = 3})", {"CLEAR 0x500 0x0 0.5 0x3"}, ""},
        {"render.clear({[1] = 0})", {}, "Unknown buffer type supplied to render.clear."},
        {"render.set_viewport(1, 2.7, 30, 40)", {"SET_VIEWPORT 0x1 0x2 0x1e 0x28"}, ""},
        {"local m = vmath.matrix4() m.m03 = 3 render.set_view(m) render.set_projection(vmath.matrix4())",
         {"SET_VIEW m3", "SET_PROJECTION m0"}, ""},
        {"render.set_view(vmath.vector3())", {}, "matrix4"},
        {"render.set_blend_func(render.BLEND_SRC_ALPHA, render.BLEND_ONE_MINUS_SRC_ALPHA)", {"SET_BLEND_FUNC 0x302 0x303"}, ""},
        {"render.set_blend_func(2, 1)", {}, "Invalid blend types: render.set_blend_func(self, 2, 1)"},
        {"render.set_color_mask(true, false, true, false)", {"SET_COLOR_MASK 0x1 0x0 0x1 0x0"}, ""},
        {"render.set_color_mask(true, true, true, 1)", {}, "Expected booleans but got boolean, boolean, boolean, number."},
        {"render.set_depth_mask(false)", {"SET_DEPTH_MASK 0x0"}, ""},
        {"render.set_depth_mask()", {}, "Expected boolean but got no value."},
        {"render.set_depth_func(render.COMPARE_FUNC_LEQUAL)", {"SET_DEPTH_FUNC 0x203"}, ""},
        {"render.set_depth_func(0x208)", {}, "Invalid depth func: render.set_depth_func(self, 520)"},
        {"render.set_stencil_mask(0xf0)", {"SET_STENCIL_MASK 0xf0"}, ""},
        {"render.set_stencil_func(render.COMPARE_FUNC_EQUAL, 1, 0xff)", {"SET_STENCIL_FUNC 0x202 0x1 0xff"}, ""},
        {"render.set_stencil_func(0, 1, 0xff)", {}, "Invalid stencil func: render.set_stencil_func(self, 0)"},
        {"render.set_stencil_op(render.STENCIL_OP_KEEP, render.STENCIL_OP_ZERO, render.STENCIL_OP_INVERT)", {"SET_STENCIL_OP 0x1e00 0x0 0x150a"}, ""},
        {"render.set_stencil_op(render.STENCIL_OP_KEEP, 1, render.STENCIL_OP_KEEP)", {}, "Invalid stencil ops: render.set_stencil_op(self, 7680, 1, 7680)"},
        {"render.set_cull_face(render.FACE_BACK)", {"SET_CULL_FACE 0x405"}, ""},
        {"render.set_cull_face(0x406)", {}, "Invalid face types: render.set_cull_face(self, 1030)"},
        {"render.set_polygon_offset(-1.5, 2.25)", {"SET_POLYGON_OFFSET -1.5 2.25"}, ""},
        // Draws.
        {"render.draw(nil) render.draw(render.predicate({'tile'}), render.constant_buffer()) render.draw_debug3d() render.draw_debug2d()",
         {"DRAW null null", "DRAW ptr ptr", "DRAW_DEBUG3D", "DRAW_DEBUG2D"}, ""},
        {"render.draw(nil, io.stdout)", {}, "RenderScriptConstantBuffer"},
        {"render.predicate(1)", {}, "table expected"},
        {"render.enable_material('sprite') render.enable_material(hash('sprite')) render.disable_material()",
         {"ENABLE_MATERIAL ptr", "ENABLE_MATERIAL ptr", "DISABLE_MATERIAL"}, ""},
        {"render.enable_material(nil)", {}, "render.enable_material was supplied nil as material."},
        {"render.enable_material('missing')", {}, "Could not find material 'missing' " + std::to_string(wyHashString64("missing"))},
        {"render.enable_material(hash('missing'))", {}, "Could not find material '' " + std::to_string(wyHashString64("missing"))},
        // The buffer holds eight commands.
        {"for i = 1, 9 do render.draw_debug2d() end", std::vector<std::string>(8, "DRAW_DEBUG2D"), "Command buffer is full (8)."},
        {"for i = 1, 8 do render.draw_debug2d() end render.set_view(vmath.matrix4())", std::vector<std::string>(8, "DRAW_DEBUG2D"),
         "Command buffer is full (8)."},
    };
    for (const Case& c : cases)
    {
        // All rows fail at the same source line, so the trace names the Lua body that was running.
        SCOPED_TRACE(c.m_Call);
        std::vector<std::string> recorded;
        std::string error = Run(c.m_Call, &recorded);
        // An empty text is found in any string, so a search would let a row that should succeed
        // pass with an error. Those rows are compared for equality instead.
        if (c.m_Error.empty())
            EXPECT_EQ("", error);
        else
            EXPECT_NE(std::string::npos, error.find(c.m_Error)) << error;
        // Checked for failing rows too: a refused argument must leave nothing in the buffer, while
        // the two overflow rows must keep the eight commands that fitted.
        EXPECT_EQ(c.m_Commands, recorded);
    }
}

// These checks share one fresh instance, and the predicate count below depends on that: a
// predicate made in an earlier Run would use up one of the 64 places.
TEST_F(RenderModuleTest, ConstantsSizesPredicatesAndConstantBuffers)
{
    // The count is passed as the assert message, so a mismatch shows the number found. Adding a
    // function to the module or removing one means changing the 35.
    EXPECT_EQ("", Run("local n = 0 for _, f in pairs(render) do if type(f) == 'function' then n = n + 1 end end "
                      "assert(n == 35, n) "
                      "assert(render.FORMAT_STENCIL == 8 and render.BLEND_ONE_MINUS_CONSTANT_ALPHA == 0x8004 and "
                      "render.STENCIL_OP_DECR_WRAP == 0x8508 and render.WRAP_CLAMP_TO_BORDER == 0x812D and render.FILTER_NEAREST == 0x2600)"));
    // The four sizes travel back through one global string, joined by spaces, and must equal what
    // the graphics device reports for itself.
    EXPECT_EQ("", Run("SIZES = render.get_width() .. ' ' .. render.get_height() .. ' ' .. render.get_window_width() .. ' ' .. "
                      "render.get_window_height()"));
    EXPECT_EQ(std::to_string(wyGraphics::GetWidth(m_GraphicsContext)) + " " + std::to_string(wyGraphics::GetHeight(m_GraphicsContext)) + " " +
                  std::to_string(wyGraphics::GetWindowWidth(m_GraphicsContext)) + " " + std::to_string(wyGraphics::GetWindowHeight(m_GraphicsContext)),
              Global("SIZES"));

    // A predicate keeps the first 32 of 40 tags; the 65th of an instance is refused.
    std::vector<std::string> recorded;
    // The list of 40 tags is accepted without an error. Drawing with the predicate puts its
    // pointer into a command, which is how the C++ side gets to look at the tags that were kept.
    EXPECT_EQ("", Run("local t = {} for i = 1, 40 do t[i] = 'tag' .. i end P40 = render.predicate(t) render.draw(P40)", &recorded));
    // Asserted, not just expected, because the next line reads command 0.
    ASSERT_EQ(1u, GetCommandCount(GetRenderScriptInstanceCommandBuffer(m_Instance)));
    const Predicate* p = (const Predicate*)GetCommands(GetRenderScriptInstanceCommandBuffer(m_Instance))[0].m_Operands[0];
    ASSERT_EQ(32u, p->m_TagCount);
    // Tags are stored as hashes in the order of the Lua list: tag1 at index 0, tag32 at index 31,
    // and tag33 to tag40 are left out.
    EXPECT_EQ(wyHashString64("tag1"), p->m_Tags[0]);
    EXPECT_EQ(wyHashString64("tag32"), p->m_Tags[31]);
    // P40 was the first predicate, so i = 2 to 64 adds 63 more and fills the 64 places exactly.
    // The next Run must then be refused.
    EXPECT_EQ("", Run("for i = 2, 64 do render.predicate({}) end"));
    EXPECT_EQ("Could not create more predicates since the buffer is full (64).", Run("render.predicate({})"));

    // A constant reads back as the vector that was assigned, and the buffer prints with its own
    // type name in place of Lua's plain "userdata".
    EXPECT_EQ("", Run("local cb = render.constant_buffer() cb.tint = vmath.vector4(1, 2, 3, 4) "
                      "assert(cb.tint == vmath.vector4(1, 2, 3, 4)) assert(tostring(cb):find('^ConstantBuffer: '))"));
    // Reading a name that was never set raises instead of giving nil. The whole message is
    // compared here, so the runner's removal of the chunk position matters.
    EXPECT_EQ("Constant tint not set.", Run("local cb = render.constant_buffer() return cb.tint"));
    EXPECT_EQ("", Run("assert(tostring(self):find('^RenderScript: '))"));
}

TEST_F(RenderModuleTest, OutsideARenderScriptCallbackTheFunctionsRaise)
{
    // A clear has to be recorded in an instance's buffer, and outside a callback there is none to
    // take it. A constant buffer records nothing when it is made, so it can be created anywhere.
    EXPECT_NE("", m_Script->Error("render.clear({})"));
    EXPECT_EQ("", m_Script->Error("render.constant_buffer()"));
    // While a chunk runs at load time the running instance is the script, not an instance.
    wytest::LogCapture log;
    // The error raised by the chunk makes the load fail, so no script comes back. The log then
    // names the type the module wanted to find.
    EXPECT_EQ(nullptr, Load("render.draw_debug2d()"));
    EXPECT_TRUE(log.Contains("RenderScriptInstance")) << ::testing::PrintToString(log.Lines());
}

// A target deleted in the update that enabled it and put its texture on a
// unit: the commands run first, the target goes after, and the override with it.
TEST_F(RenderModuleTest, ADeletedTargetOutlivesTheCommandsThatUseIt)
{
    // The Lua body runs to its end before the recorded commands do, so render.delete_render_target
    // comes while four commands that use the target, or its texture, are still waiting. RT is a
    // global so that the later updates can try the stale handle.
    EXPECT_EQ("", Run("RT = render.render_target('rt', {[render.BUFFER_COLOR_BIT] = {width = 8, height = 8}}) "
                      "render.enable_render_target(RT) render.enable_texture(2, RT, render.BUFFER_COLOR_BIT) "
                      "render.clear({[render.BUFFER_COLOR_BIT] = vmath.vector4()}) render.disable_render_target(RT) "
                      "render.delete_render_target(RT)"));
    // Unit 2 was given the target's texture and never disabled by the script, so the empty unit
    // shows that removing the target took the override away.
    EXPECT_EQ(nullptr, GetTextureUnit(m_Context, 2));
    EXPECT_EQ(nullptr, GetRenderTarget(m_Context, wyHashString64("rt")));
    // RT still holds the old handle. Both using it and deleting it a second time must raise
    // instead of reaching the freed target.
    EXPECT_NE("", Run("render.enable_texture(0, RT, render.BUFFER_COLOR_BIT)"));
    EXPECT_NE("", Run("render.delete_render_target(RT)"));
    // One more clear without an error shows that the instance goes on normally once the target is
    // gone.
    EXPECT_EQ("", Run("render.clear({[render.BUFFER_COLOR_BIT] = vmath.vector4()})"));
}

// The command buffer holds a dropped constant buffer until its DRAW has run.
static void AddObjectDispatch(const RenderListDispatchParams& params)
{
    // The render list calls the dispatch for other operations as well; only a batch stands for
    // entries to draw. The user data is the test's own object, passed in when the dispatch was
    // made.
    if (params.m_Operation == RENDER_LIST_OPERATION_BATCH)
        AddToRender(params.m_Context, (RenderObject*)params.m_UserData);
}

// Needs a real object in the render list: without one the DRAW would have nothing to apply the
// constant to, and no uniform call would show which value it held.
TEST_F(RenderModuleTest, AConstantBufferCollectedBeforeItsDrawRunsStaysAlive)
{
    wyGraphics::RecordedUniform uniforms[] = {{"tint", wyGraphics::TYPE_FLOAT_VEC4, 5}};
    // The uniform is announced before the material is made so that the material knows "tint" at
    // location 5, and withdrawn right after so that programs used later do not report it.
    wyGraphics::SetRecordedUniforms(uniforms, 1);
    // The namespace is spelled out because the fixture has a NewMaterial of its own, which would
    // hide this one.
    Material* material = wyRender::NewMaterial(m_Context, m_VertexProgram, m_FragmentProgram);
    wyGraphics::SetRecordedUniforms(nullptr, 0);
    m_Materials.push_back(material);
    // The render list keeps only a pointer to this object, so it has to live until the update
    // below has drawn.
    RenderObject ro;
    Prepare(ro, material, 3);
    RenderListBegin(m_Context);
    RenderListEntry* entry = RenderListAlloc(m_Context, 1);
    // Zeroes the fields that are not set here. The script draws with a nil predicate, so the entry
    // needs no tag to be selected.
    memset((void*)entry, 0, sizeof(*entry));
    entry->m_Dispatch = RenderListMakeDispatch(m_Context, AddObjectDispatch, &ro);
    // The submitted range is half open: entry to entry + 1 is a single entry. The list must be
    // ended before the update, as the DRAW works on the finished list.
    RenderListSubmit(m_Context, entry, entry + 1);
    RenderListEnd(m_Context);

    // Drops the calls made during the setup, so the uniform calls found below come from this
    // update.
    wyGraphics::ClearRecordedCalls();
    // The local is cleared and collected while the Lua body is still running, before the DRAW. Two
    // collections are needed because Lua runs a userdata's finalizer in one cycle and frees its
    // memory in a later one.
    EXPECT_EQ("", Run("local cb = render.constant_buffer() cb.tint = vmath.vector4(0.25, 0, 0, 1) render.draw(nil, cb) "
                      "cb = nil collectgarbage() collectgarbage()"));
    std::vector<std::string> uniforms_set = Calls({"Uniform4fv"});
    ASSERT_FALSE(uniforms_set.empty());
    // The last upload must carry the value set in Lua: location 5, one vector, 0.25 in red. A
    // buffer released too early would not give it reliably.
    EXPECT_EQ("Uniform4fv(5, 1, [0.25 0 0 1])", uniforms_set.back());
    // Collects once more after the DRAW, when the command no longer needs the buffer.
    lua_gc(L(), LUA_GCCOLLECT, 0);
}

// A suite of its own without the case runner, since these tests load, break and replace the
// scripts themselves.
class RenderScriptLoadTest : public RenderScriptTest
{
};

// The callbacks are taken out of the global table when a chunk has run. Were they left there, the
// next script loaded in the same Lua state would inherit the callbacks it does not define.
TEST_F(RenderScriptLoadTest, LoadingTakesTheCallbacksAndClearsTheirGlobals)
{
    // No functions: every entry point succeeds and nothing is recorded.
    RenderScriptInstance* empty = NewInstance(Load("local x = 1"));
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, Init(empty));
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, Update(empty));
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, Dispatch(empty));
    EXPECT_TRUE(Recorded(empty).empty());

    // m_Log is a fragment that must appear in the log of the failed load.
    struct Case
    {
        const char* m_Source;
        const char* m_Log;
    };
    // Covers a wrong type for a callback, a wrong type after a valid callback, a syntax error and
    // an error raised while the chunk runs.
    const Case failures[] = {
        {"update = 5", "ERROR:RENDER: The global name 'update' in 'bad.render_script' must be a function.\n"},
        {"function init() end on_message = {}", "ERROR:RENDER: The global name 'on_message' in 'bad.render_script' must be a function.\n"},
        {"function update(", "ERROR:RENDER: Error running script: bad.render_script:1: "},
        {"error('at load')", "bad.render_script:1: at load"},
    };
    for (const Case& c : failures)
    {
        SCOPED_TRACE(c.m_Source);
        wytest::LogCapture log;
        EXPECT_EQ(nullptr, Load(c.m_Source, "bad.render_script"));
        EXPECT_TRUE(log.Contains(c.m_Log)) << ::testing::PrintToString(log.Lines());
        // Clearing must happen on the failure path too: in the second row init is already a valid
        // global function when on_message is refused.
        for (const char* name : RENDER_SCRIPT_FUNCTION_NAMES)
            EXPECT_EQ("nil", Global(name)) << name;
    }

    // Another script's chunk sees none of the four; other globals stay.
    Load("function init(self) end function update(self) end SHARED = 3");
    EXPECT_EQ("nil", Global("init"));
    EXPECT_EQ("nil", Global("update"));
    EXPECT_EQ("3", Global("SHARED"));
}

// Traces one counter: init sets 10, the first update makes it 11 and passes since 11 > 11 is
// false, and the second makes it 12 and raises.
TEST_F(RenderScriptLoadTest, SelfIsPerInstanceAndErrorsKeepWhatWasRecorded)
{
    RenderScript* script = Load("function init(self) self.counter = 10 end\n"
                                "function update(self) self.counter = self.counter + 1 OUT = self.counter\n"
                                "  render.clear({[render.BUFFER_COLOR_BIT] = vmath.vector4(1, 0, 0, 1)})\n"
                                "  if self.counter > 11 then error('boom') end end");
    // Two instances of one script: the callbacks are shared, but the counter lives in each
    // instance's self.
    RenderScriptInstance* a = NewInstance(script);
    RenderScriptInstance* b = NewInstance(script);
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, Init(a));
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, Init(b));
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, Update(a));
    EXPECT_EQ("11", Global("OUT"));

    // The error comes after the clear, which still reaches the device.
    wyGraphics::ClearRecordedCalls();
    wytest::LogCapture log;
    EXPECT_EQ(RENDER_SCRIPT_RESULT_FAILED, Update(a));
    EXPECT_EQ("12", Global("OUT"));
    // Exactly one clear is expected, as the one from the first update was dropped above. 0x4000 is
    // the color bit.
    EXPECT_EQ((std::vector<std::string>{"Clear(0x4000)"}), Calls({"Clear"}));
    EXPECT_TRUE(log.Contains("boom"));

    // Instance b is still at its first update, so it gives 11 again and succeeds. With a shared
    // self it would continue from 12 and raise.
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, Update(b));
    EXPECT_EQ("11", Global("OUT"));
}

// The same script object is reloaded in place, so the instance made before the first reload is
// used to the end of the test.
TEST_F(RenderScriptLoadTest, AReloadKeepsItsInstancesAndAFailedOneLeavesNoCallbacks)
{
    RenderScript* script = Load("function update(self) OUT = 'first' end");
    RenderScriptInstance* instance = NewInstance(script);
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, Update(instance));
    EXPECT_EQ("first", Global("OUT"));

    EXPECT_TRUE(Reload(script, "function update(self) OUT = 'second' end function on_reload(self) RELOADED = true end"));
    // The first source had no on_reload, so RELOADED can only be set by a callback taken from the
    // new one.
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, OnReloadRenderScriptInstance(instance));
    EXPECT_EQ("true", Global("RELOADED"));
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, Update(instance));
    EXPECT_EQ("second", Global("OUT"));

    wytest::LogCapture log;
    // The update in this source is valid, but init = 1 makes the whole reload fail, so that update
    // must not be taken over either.
    EXPECT_FALSE(Reload(script, "function update(self) OUT = 'third' end init = 1"));
    // A marker tells the outcomes apart: OUT would read 'second' if the old callback had stayed
    // and 'third' if the new one had been taken. With neither present the update does nothing and
    // still succeeds.
    SetGlobal("OUT", "untouched");
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, Update(instance));
    EXPECT_EQ("untouched", Global("OUT"));

    // Switching scripts.
    SetRenderScriptInstanceRenderScript(instance, Load("function update(self) OUT = 'other' end"));
    // The instance was left without callbacks by the failed reload; pointing it at another script
    // gives it a working update again.
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, Update(instance));
    EXPECT_EQ("other", Global("OUT"));
}

// Without memory each of the engine's Lua steps for render scripts fails
// with an error line and a failed result: before, the first unprotected
// allocation ended the process. With memory back the instance runs on.
TEST_F(RenderScriptLoadTest, OutOfMemoryInTheEnginesLuaWorkIsAnErrorLineAndTheInstanceGoesOn)
{
    // The update allocates a table before it touches COUNT, so an update that fails for lack of
    // memory leaves COUNT unset.
    RenderScript* script = Load("function update(self) local t = {} COUNT = (COUNT or 0) + 1 end\n"
                                "function on_message(self, id, message) LAST = tostring(id == hash('oom_message')) end");
    ASSERT_NE(nullptr, script);
    RenderScriptInstance* instance = NewInstance(script);
    // Made by the engine's function directly, not by the fixture's helper, because the test
    // deletes this instance itself while memory is refused.
    RenderScriptInstance* doomed = wyRender::NewRenderScriptInstance(m_Context, script);
    // The failing reload gets a script of its own: a failed reload drops a script's callbacks, and
    // the instance under test must still have its update and on_message afterwards.
    RenderScript* reloaded = Load("function init(self) end");
    ASSERT_TRUE(doomed && reloaded);
    wyLuaWBX::LuaSource source = Source("function update(self) end", "new.render_script");
    wytest::LogCapture log;
    {
        // Lives in an inner block so that it is gone before the checks below run Lua with memory
        // again.
        wytest::LuaOutOfMemory memory(L());
        memory.Fail(true);
        EXPECT_EQ(nullptr, wyRender::NewRenderScript(m_Context, &source));
        EXPECT_EQ(nullptr, wyRender::NewRenderScriptInstance(m_Context, script));
        EXPECT_FALSE(Reload(reloaded, "function init(self) end"));
        EXPECT_EQ(RENDER_SCRIPT_RESULT_FAILED, Update(instance));
        Post(wyHashString64("oom_message"), 0, 0, 0);
        EXPECT_EQ(RENDER_SCRIPT_RESULT_FAILED, Dispatch(instance));
        // A deletion has no result to compare; what counts is that it returns at all when Lua can
        // not allocate.
        Check([&] { wyRender::DeleteRenderScriptInstance(doomed); });
        memory.Fail(false);
        // Shows that allocations were really refused, without which the failed results above would
        // prove nothing about memory.
        EXPECT_GT(memory.Refused(), 0u);
    }
    // The full stop belongs to the match: it keeps "creating a render script." from being
    // satisfied by the line about the instance.
    for (const char* what : {"creating a render script.", "creating a render script instance.", "loading a script.",
                             "delivering a message to a render script."})
        EXPECT_TRUE(log.Contains(std::string("ERROR:SCRIPT: Out of memory in Lua while ") + what))
            << what << ::testing::PrintToString(log.Lines());
    // The failed update never got as far as the counter, so the first update with memory must
    // bring it to 1, not 2.
    EXPECT_EQ("nil", Global("COUNT"));

    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, Update(instance));
    EXPECT_EQ("1", Global("COUNT"));
    Post(wyHashString64("oom_message"), 0, 0, 0);
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, Dispatch(instance));
    EXPECT_EQ("true", Global("LAST"));
}

// The script sums up each message in LAST: whether the id is 'hello', how many fields the message
// table has, and its width field. It raises for 'fail' only after LAST is written.
class RenderSocketTest : public RenderScriptTest
{
protected:
    void SetUp() override
    {
        RenderScriptTest::SetUp();
        m_Instance = NewInstance(Load("function on_message(self, id, message, sender)\n"
                                      "  local n = 0 for _ in pairs(message) do n = n + 1 end\n"
                                      "  LAST = tostring(id == hash('hello')) .. ' ' .. n .. ' ' .. tostring(message.width)\n"
                                      "  if id == hash('fail') then error('failed') end\n"
                                      "end"));
    }
    RenderScriptInstance* m_Instance = nullptr;
};

TEST_F(RenderSocketTest, MessagesReachOnMessageAndTheLastResultIsKept)
{
    // Without a descriptor and data the callback still gets a table, an empty one: no fields and a
    // nil width.
    Post(wyHashString64("hello"), 0, 0, 0);
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, Dispatch(m_Instance));
    EXPECT_EQ("true 0 nil", Global("LAST"));

    // The descriptor lets the payload be turned into a Lua table, so the two integers arrive as
    // named fields: a count of 2 and a width of 640. The id is not 'hello', hence "false".
    wyRenderWBX::WindowResized resized = {640, 480};
    Post(wyHashString64("window_resized"), wyRenderWBX::WindowResized::m_WBXDescriptor, &resized, sizeof(resized));
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, Dispatch(m_Instance));
    EXPECT_EQ("false 2 640", Global("LAST"));

    // A failure and then a success: the dispatch reports the success.
    wytest::LogCapture log;
    Post(wyHashString64("fail"), 0, 0, 0);
    EXPECT_EQ(RENDER_SCRIPT_RESULT_FAILED, Dispatch(m_Instance));
    // Both messages wait for the same dispatch. The error in the first must not stop the second
    // from being delivered, and the later result replaces the earlier one.
    Post(wyHashString64("fail"), 0, 0, 0);
    Post(wyHashString64("hello"), 0, 0, 0);
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, Dispatch(m_Instance));

    // A posted structure whose string offset leaves the payload is refused by the decoder.
    struct
    {
        wyRenderWBX::RenderPrototypeDesc desc;
        char text[4];
    } bad;
    memset(&bad, 0, sizeof(bad));
    // In a posted structure a string field holds an offset from the start of the payload instead
    // of an address, and 4096 lies beyond this small block.
    bad.desc.m_Script = (const char*)(uintptr_t)4096;
    Post(wyHashString64("hello"), wyRenderWBX::RenderPrototypeDesc::m_WBXDescriptor, &bad, sizeof(bad));
    EXPECT_EQ(RENDER_SCRIPT_RESULT_FAILED, Dispatch(m_Instance));
    EXPECT_TRUE(log.Contains("outside the message payload")) << ::testing::PrintToString(log.Lines());
}

TEST_F(RenderSocketTest, DrawTextWithoutTheSystemFontAndDrawLine)
{
    // The text follows the structure in the same block, so one post carries both.
    struct
    {
        wyRenderWBX::DrawText desc;
        char text[8];
    } message;
    memset(&message, 0, sizeof(message));
    // The offset form of a string field: the distance of text from the start of the message.
    message.desc.m_Text = (const char*)(uintptr_t)offsetof(decltype(message), text);
    strcpy(message.text, "hi");

    wytest::LogCapture log;
    Post(wyHashString64("draw_text"), wyRenderWBX::DrawText::m_WBXDescriptor, &message, sizeof(message));
    EXPECT_EQ(RENDER_SCRIPT_RESULT_FAILED, Dispatch(m_Instance));
    // The full list of lines is compared, so the missing font must give one warning and nothing
    // else.
    EXPECT_EQ((std::vector<std::string>{"WARNING:RENDER: The text 'hi' can not be rendered since the system font is not set.\n"}), log.Lines());

    // An offset past the payload, and a text whose zero lies outside it.
    log.Clear();
    // sizeof(message) is the first offset past the end, the smallest one that must be refused.
    message.desc.m_Text = (const char*)(uintptr_t)sizeof(message);
    Post(wyHashString64("draw_text"), wyRenderWBX::DrawText::m_WBXDescriptor, &message, sizeof(message));
    // Fills all eight characters so that no terminating zero is left inside the payload, although
    // the offset set next is valid.
    memset(message.text, 'x', sizeof(message.text));
    message.desc.m_Text = (const char*)(uintptr_t)offsetof(decltype(message), text);
    Post(wyHashString64("draw_text"), wyRenderWBX::DrawText::m_WBXDescriptor, &message, sizeof(message));
    EXPECT_EQ(RENDER_SCRIPT_RESULT_FAILED, Dispatch(m_Instance));
    // One line for each of the two messages: the first refusal does not keep the second message
    // from being handled.
    EXPECT_EQ(2u, log.Lines().size());
    EXPECT_TRUE(log.Contains("holds no text inside it")) << ::testing::PrintToString(log.Lines());
    // The draw_text messages are handled by the engine and never reach the script's on_message,
    // which would have set LAST.
    EXPECT_EQ("nil", Global("LAST"));
}

// The "@render" messages and the render prototype are found by name.
TEST(RenderScriptSchemas, LookupNames)
{
    // Registration has to come before the lookups by name.
    wyWBX::RegisterAllTypes();
    // Two messages share the name MaterialDesc, one of them nested in the prototype, and each must
    // have its own descriptor.
    EXPECT_NE(wyRenderWBX::RenderPrototypeDesc::MaterialDesc::m_WBXDescriptor, wyRenderWBX::MaterialDesc::m_WBXDescriptor);
    EXPECT_EQ(wyRenderWBX::DrawLine::m_WBXDescriptor, wyWBX::GetDescriptor("draw_line"));
    EXPECT_EQ(wyRenderWBX::WindowResized::m_WBXDescriptor, wyWBX::GetDescriptor("window_resized"));
    EXPECT_EQ(wyRenderWBX::ClearColor::m_WBXDescriptor, wyWBX::GetDescriptor("clear_color"));
    EXPECT_EQ(wyRenderWBX::DrawText::m_WBXDescriptor, wyWBX::GetDescriptor("draw_text"));
    EXPECT_EQ(wyRenderWBX::RenderPrototypeDesc::m_WBXDescriptor, wyWBX::GetDescriptor("render_prototype_desc"));
}
