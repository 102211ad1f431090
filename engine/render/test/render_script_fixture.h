// Fixture of the render script tests: a render context over the recording
// device whose script context runs the render scripts, helpers to load
// sources and run entry points with the Lua stack and the live reference
// count checked around each, and a readable form of recorded commands.
#ifndef WY_RENDER_SCRIPT_TEST_FIXTURE_H
#define WY_RENDER_SCRIPT_TEST_FIXTURE_H

#include <stdio.h>
#include <string>
#include <vector>

#include <render/render_script.h>
#include <script/lua_source.wbx.h>
#include <wytest_script/script_harness.h>

#include "render_fixture.h"

namespace wyRenderTest
{
    // "NAME op op ..." with the operands the type takes: numbers in hex,
    // floats as floats, pointers as "null" or "ptr", matrices by their x translation.
    inline std::string Describe(const wyRender::Command& c)
    {
        using namespace wyRender;
        // Indexed by the numeric command type, so this table and the one below must both follow
        // the order of the command types. A new type needs an entry in each, and a higher bound in
        // the two checks below.
        static const char* const names[] = {"ENABLE_STATE", "DISABLE_STATE", "ENABLE_RENDER_TARGET", "DISABLE_RENDER_TARGET",
                                            "ENABLE_TEXTURE", "DISABLE_TEXTURE", "CLEAR", "SET_VIEWPORT", "SET_VIEW",
                                            "SET_PROJECTION", "SET_BLEND_FUNC", "SET_COLOR_MASK", "SET_DEPTH_MASK",
                                            "SET_DEPTH_FUNC", "SET_STENCIL_MASK", "SET_STENCIL_FUNC", "SET_STENCIL_OP",
                                            "SET_CULL_FACE", "SET_POLYGON_OFFSET", "DRAW", "DRAW_DEBUG3D", "DRAW_DEBUG2D",
                                            "ENABLE_MATERIAL", "DISABLE_MATERIAL"};
        // Per type: n number, f float, p pointer, m matrix.
        static const char* const operands[] = {"n", "n", "p", "p", "np", "n", "nnfn", "nnnn", "m", "m", "nn", "nnnn", "n", "n",
                                               "n", "nnn", "nnn", "n", "ff", "pp", "", "", "p", ""};
        // A type outside the tables becomes "?" without operands instead of reading past their
        // ends.
        std::string out = c.m_Type < 24 ? names[c.m_Type] : "?";
        const char* kinds = c.m_Type < 24 ? operands[c.m_Type] : "";
        // The kinds string also sets how many operands are read. For CLEAR, "nnfn" with operands
        // 1, 2, 1.0 and 0 gives "CLEAR 0x1 0x2 1 0x0".
        for (uint32_t i = 0; kinds[i]; ++i)
        {
            char buffer[64];
            uintptr_t op = c.m_Operands[i];
            switch (kinds[i])
            {
            // Cutting to 32 bits makes the text independent of pointer width: an operand of -1
            // prints as 0xffffffff, not as sixteen digits.
            case 'n': snprintf(buffer, sizeof(buffer), " 0x%llx", (unsigned long long)(uint32_t)op); break;
            case 'f': snprintf(buffer, sizeof(buffer), " %g", OperandFloat(op)); break;
            case 'p': snprintf(buffer, sizeof(buffer), " %s", op ? "ptr" : "null"); break;
            // Matrix operands are pointers that are followed here, so the matrix must still be
            // alive when the command is described. Element (3, 0) is column 3, row 0.
            default: snprintf(buffer, sizeof(buffer), " m%g", ((const Vectormath::Aos::Matrix4*)op)->getElem(3, 0)); break;
            }
            out += buffer;
        }
        return out;
    }

    // The script context is created in Configure, because the render context's parameters must
    // name it, and deleted only after the base TearDown has deleted that render context. Scripts
    // and instances made through the helpers belong to the fixture, so tests must not delete them.
    class RenderScriptTest : public RenderTest
    {
    protected:
        void Configure(wyRender::RenderContextParams& params) override
        {
            // The largest texture size is read when the window opens.
            wyGraphics::WindowParams window;
            // The base SetUp has already made the graphics context when it calls Configure, so the
            // window can be opened here, before the render context exists.
            ASSERT_EQ(wyGraphics::WINDOW_RESULT_OK, wyGraphics::OpenWindow(m_GraphicsContext, &window));
            m_Script = new wytest::ScriptContext();
            params.m_ScriptContext = m_Script->Get();
            params.m_ScriptHost = wyRender::GetRenderScriptHost();
            params.m_CommandBufferSize = 8;
            // Called after the defaults, so a subclass can replace them, for example the command
            // buffer size of 8. It also precedes the two baselines below, so references taken in
            // it do not count as leaks.
            ConfigureScript(params);
            m_RefCountAtStart = wyScript::GetLuaRefCount();
            m_HashesAtStart = m_Script->InternedHashCount();
        }

        // Hook for subclasses. Overriding this one instead of Configure keeps the script setup
        // above intact.
        virtual void ConfigureScript(wyRender::RenderContextParams&) {}

        void TearDown() override
        {
            // Instances are deleted before the scripts they were made from, each deletion under
            // the stack check.
            for (wyRender::RenderScriptInstance* i : m_Instances)
                Check([&] { wyRender::DeleteRenderScriptInstance(i); });
            for (wyRender::RenderScript* s : m_Scripts)
                Check([&] { wyRender::DeleteRenderScript(m_Context, s); });
            // A full collection first, so that garbage objects whose finalizers release references
            // do not show up as leaks.
            lua_gc(L(), LUA_GCCOLLECT, 0);
            // Each hash interned since the start accounts for one reference that is expected to
            // stay. With 5 references and 3 hashes at the start and 5 hashes now, the count must
            // be 5 + 5 - 3 = 7.
            EXPECT_EQ(m_RefCountAtStart + m_Script->InternedHashCount() - m_HashesAtStart, wyScript::GetLuaRefCount())
                << "live references leaked";
            RenderTest::TearDown();
            delete m_Script;
        }

        lua_State* L() { return m_Script->L(); }

        // Runs f and expects the Lua stack as it was.
        template <typename F> void Check(F f)
        {
            // Comparing absolute heights catches values left behind as well as values popped in
            // excess. A mismatch is reported without stopping the test, so the caller still gets
            // its result.
            int top = lua_gettop(L());
            f();
            EXPECT_EQ(top, lua_gettop(L()));
        }

        // The source only points at text and filename, so both must outlive its use. The length
        // leaves out the terminator, and the fields not set here stay zero.
        wyLuaWBX::LuaSource Source(const char* text, const char* filename)
        {
            wyLuaWBX::LuaSource source;
            memset(&source, 0, sizeof(source));
            source.m_Script.m_Data = (uint8_t*)text;
            source.m_Script.m_ArrayCount = (uint32_t)strlen(text);
            source.m_Filename = filename;
            return source;
        }

        // A loaded script (null on failure), deleted with the fixture.
        wyRender::RenderScript* Load(const char* text, const char* filename = "test.render_script")
        {
            wyLuaWBX::LuaSource source = Source(text, filename);
            wyRender::RenderScript* script = 0;
            Check([&] { script = wyRender::NewRenderScript(m_Context, &source); });
            // Only successful loads are kept, so a test can load broken sources on purpose without
            // TearDown meeting a null script.
            if (script)
                m_Scripts.push_back(script);
            return script;
        }

        // The script keeps its address and its single entry in m_Scripts, so it is still deleted
        // once. The different filename lets messages that name the file tell the new source from
        // the first.
        bool Reload(wyRender::RenderScript* script, const char* text)
        {
            wyLuaWBX::LuaSource source = Source(text, "reloaded.render_script");
            bool ok = false;
            Check([&] { ok = wyRender::ReloadRenderScript(m_Context, script, &source); });
            return ok;
        }

        // Needs a script that loaded. The instance is recorded for TearDown, which removes it
        // ahead of its script.
        wyRender::RenderScriptInstance* NewInstance(wyRender::RenderScript* script)
        {
            wyRender::RenderScriptInstance* instance = 0;
            Check([&] { instance = wyRender::NewRenderScriptInstance(m_Context, script); });
            m_Instances.push_back(instance);
            return instance;
        }

        // Check calls the lambda exactly once before returning, so r is set by the time it is
        // returned.
        wyRender::RenderScriptResult Init(wyRender::RenderScriptInstance* i)
        {
            wyRender::RenderScriptResult r;
            Check([&] { r = wyRender::InitRenderScriptInstance(i); });
            return r;
        }

        // Commands recorded by this call can then be read through Recorded.
        wyRender::RenderScriptResult Update(wyRender::RenderScriptInstance* i)
        {
            wyRender::RenderScriptResult r;
            Check([&] { r = wyRender::UpdateRenderScriptInstance(i); });
            return r;
        }

        wyRender::RenderScriptResult Dispatch(wyRender::RenderScriptInstance* i)
        {
            wyRender::RenderScriptResult r;
            Check([&] { r = wyRender::DispatchRenderScriptInstance(i); });
            return r;
        }

        // What the instance recorded in its last update.
        std::vector<std::string> Recorded(wyRender::RenderScriptInstance* i)
        {
            wyRender::CommandBuffer* buffer = wyRender::GetRenderScriptInstanceCommandBuffer(i);
            // The commands are turned into strings at once, so the result stays valid when a later
            // update changes the buffer.
            std::vector<std::string> out;
            for (uint32_t c = 0; c < wyRender::GetCommandCount(buffer); ++c)
                out.push_back(Describe(wyRender::GetCommands(buffer)[c]));
            return out;
        }

        // The name is pasted into a Lua expression, so "t.x" or "#t" work as well as a plain
        // global. An unset global gives "nil".
        std::string Global(const char* name) { return m_Script->Result((std::string("return tostring(") + name + ")").c_str()); }

        // The value arrives in Lua as a string, even for "1". lua_setglobal pops it, which leaves
        // the stack balanced.
        void SetGlobal(const char* name, const char* value)
        {
            lua_pushstring(L(), value);
            lua_setglobal(L(), name);
        }

        // Addresses the render socket alone: the rest of the receiver stays zero and no sender is
        // given. The descriptor travels as an integer holding its address, so it must outlive the
        // handling of the message.
        void Post(uint64_t id, const wyWBX::Descriptor* descriptor, const void* data, uint32_t size)
        {
            wyMessage::URL receiver;
            memset(&receiver, 0, sizeof(receiver));
            receiver.m_Socket = wyRender::GetRenderSocket(m_Context);
            ASSERT_EQ(wyMessage::RESULT_OK, wyMessage::Post(0, &receiver, id, 0, (uintptr_t)descriptor, data, size, 0));
        }

        wytest::ScriptContext* m_Script = nullptr;
        std::vector<wyRender::RenderScript*> m_Scripts;
        std::vector<wyRender::RenderScriptInstance*> m_Instances;
        // Both baselines are taken at the end of Configure, before the render context or any
        // script exists.
        int m_RefCountAtStart = 0;
        int m_HashesAtStart = 0;
    };
}

#endif
