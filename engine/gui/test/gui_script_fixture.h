// Rows of Lua run by a GUI scene's update, for the "gui" module's tests.
//
// Each row gets a fresh scene holding a font "font" (text metrics: 10 units
// per byte wide, ascent 8, descent 2), a texture "tex" of 64 x 32, a texture
// set "atlas" of 100 x 50 with the flipbook "anim" (frames 0..4 at 10 fps,
// once forward), a layer "layer" and a spine scene "spine" (the rig of
// gui_rig_data.h, bones "bone0".."bone3"). A row's snippet is the body of a
// function(self, dt) run inside the scene's update; a line "--next update--"
// splits it into parts run by successive updates of the same scene, so
// state can pass through self. The row's outcome is the tostring texts of
// the last part's results joined by ", ", or "error: " and the first error
// raised, without its "row:LINE: " position. After each row the scene is
// finalised and deleted and every Lua reference it took must be gone.
#ifndef GUI_SCRIPT_FIXTURE_H
#define GUI_SCRIPT_FIXTURE_H

#include <string.h>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>
#include <script/lua_source.wbx.h>

#include "gui_fixture.h"
#include "gui_rig_data.h"

namespace guitest
{
    // One case: snippet, expected outcome, and a log line that must have
    // been written meanwhile (a substring; null: none checked).
    struct LuaRow
    {
        const char* m_Snippet;
        const char* m_Expected;
        const char* m_Log;
    };

    static void* const FONT = (void*)0xf0;
    static void* const TEXTURE = (void*)0x7e0;
    static void* const ATLAS_TEXTURE = (void*)0x7e1;

    inline void FakeTextMetrics(const void*, const char* text, float width, bool line_break, float leading,
                                float, wyGui::TextMetrics* out)
    {
        float w = 10.0f * (float)strlen(text);
        int lines = 1;
        // Wraps at whole characters only when asked to and the width is short.
        if (line_break && width > 0.0f && w > width)
        {
            lines = (int)((w + width - 1.0f) / width);
            w = width;
        }
        out->m_Width = w;
        out->m_MaxAscent = 8.0f;
        out->m_MaxDescent = 2.0f;
        out->m_Height = 10.0f * (float)lines * (lines > 1 ? leading : 1.0f);
    }

    static const float FLIPBOOK_UVS[5 * 8] = {0};

    inline wyGui::FetchTextureSetAnimResult FetchFlipbook(void*, uint64 animation_id,
                                                          wyGui::TextureSetAnimDesc* out)
    {
        if (animation_id != wyHashString64("anim"))
            return wyGui::FETCH_ANIMATION_NOT_FOUND;
        out->m_Start = 0;
        out->m_End = 5;
        out->m_OriginalTextureWidth = 100;
        out->m_OriginalTextureHeight = 50;
        out->m_FPS = 10;
        out->m_Playback = 1; // the texture set's once forward
        out->m_TexCoords = FLIPBOOK_UVS;
        return wyGui::FETCH_ANIMATION_OK;
    }
}

class GuiScriptFixture : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // The base fixture's scene has no script: rows make their own.
        wyGui::DeleteScene(m_Scene);
        m_Scene = nullptr;
        wyGui::SetDefaultResolution(m_Context, 640, 960);
        m_Context->m_GetTextMetricsCallback = guitest::FakeTextMetrics;
        wyRig::NewContextParams rig_params;
        rig_params.m_Context = &m_RigContext;
        rig_params.m_MaxRigInstanceCount = 64;
        ASSERT_EQ(wyRig::RESULT_OK, wyRig::NewContext(rig_params));
        m_Context->m_RigContext = m_RigContext;
        m_Rig.reset(new guitest::RigData(4));
        for (uint32 i = 0; i < 4; ++i)
            m_Rig->m_Bones[i].m_Id = wyHashString64(("bone" + std::to_string(i)).c_str());
        m_SceneParams.m_MaxNodes = 64;
        m_SceneParams.m_MaxAnimations = 32;
        m_GuiScript = wyGui::NewScript(m_Context);
        ASSERT_EQ(wyGui::RESULT_OK, Compile(RUNNER));
    }

    void TearDown() override
    {
        EndScene();
        wyGui::DeleteScript(m_GuiScript);
        wyRig::DeleteContext(m_RigContext);
        m_Context->m_RigContext = nullptr;
        GuiTest::TearDown();
    }

    wyGui::Result Compile(const char* text)
    {
        wyLuaWBX::LuaSource source;
        memset((void*)&source, 0, sizeof(source));
        source.m_Script.m_Data = (uint8*)text;
        source.m_Script.m_ArrayCount = (uint32)strlen(text);
        source.m_Filename = "/rows.gui_script";
        return wyGui::SetScript(m_GuiScript, &source);
    }

    // A fresh scene with the fixture's resources (m_SceneParams sizes it).
    void NewRowScene()
    {
        EndScene();
        wyGui::NewSceneParams params = m_SceneParams;
        params.m_FetchTextureSetAnimCallback = guitest::FetchFlipbook;
        params.m_FetchRigSceneDataCallback = guitest::FetchRigSceneData;
        m_Scene = wyGui::NewScene(m_Context, &params);
        wyGui::SetSceneScript(m_Scene, m_GuiScript);
        if (m_WithFont)
        {
            EXPECT_EQ(wyGui::RESULT_OK, wyGui::AddFont(m_Scene, "font", guitest::FONT));
        }
        EXPECT_EQ(wyGui::RESULT_OK, wyGui::AddTexture(m_Scene, "tex", guitest::TEXTURE, nullptr, 64, 32));
        EXPECT_EQ(wyGui::RESULT_OK,
                  wyGui::AddTexture(m_Scene, "atlas", guitest::ATLAS_TEXTURE, (void*)&m_TextureSet, 100, 50));
        EXPECT_EQ(wyGui::RESULT_OK, wyGui::AddLayer(m_Scene, "layer"));
        EXPECT_EQ(wyGui::RESULT_OK, wyGui::AddSpineScene(m_Scene, "spine", m_Rig.get()));
    }

    // Finalises and deletes the row's scene (if any).
    void EndScene()
    {
        if (!m_Scene)
            return;
        wyGui::FinalScene(m_Scene);
        wyGui::DeleteScene(m_Scene);
        m_Scene = nullptr;
    }

    // Runs snippet (parts split by "--next update--") through the current
    // scene's updates; the outcome as the header describes.
    std::string Lua(const char* snippet, float dt = 1.0f / 60.0f)
    {
        static const char* const SEPARATOR = "--next update--";
        std::string text = snippet;
        std::string outcome;
        size_t begin = 0;
        while (true)
        {
            size_t end = text.find(SEPARATOR, begin);
            std::string part = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
            outcome = RunPart(part, dt);
            if (end == std::string::npos || outcome.compare(0, 7, "error: ") == 0)
                break;
            begin = end + strlen(SEPARATOR);
        }
        return outcome;
    }

    // Each row in a fresh scene; checks its outcome, its log line and that
    // the scene's deletion leaves no reference behind.
    void RunRows(const guitest::LuaRow* rows, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            const guitest::LuaRow& row = rows[i];
            EndScene();
            const int refs = LiveRefs();
            NewRowScene();
            CheckRow(row);
            EndScene();
            EXPECT_EQ(refs, LiveRefs()) << "references leaked by: " << row.m_Snippet;
        }
    }

    // Rows one after the other in the current scene (state carries over).
    void RunRowsHere(const guitest::LuaRow* rows, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            CheckRow(rows[i]);
    }

    template <size_t N>
    void RunRowsHere(const guitest::LuaRow (&rows)[N])
    {
        RunRowsHere(rows, N);
    }

    void CheckRow(const guitest::LuaRow& row)
    {
        m_Log.Clear();
        EXPECT_EQ(row.m_Expected, Lua(row.m_Snippet, m_RowDt)) << row.m_Snippet;
        if (row.m_Log)
        {
            EXPECT_TRUE(m_Log.Contains(row.m_Log)) << row.m_Snippet << "\nmissing log: " << row.m_Log;
        }
    }

    // Makes node (of the current scene or another) the Lua global name.
    void SetGlobalNode(const char* name, wyGui::Scene* scene, wyGui::HNode node)
    {
        wyGui::LuaPushNode(L(), scene, node);
        lua_setglobal(L(), name);
    }

    template <size_t N>
    void RunRows(const guitest::LuaRow (&rows)[N])
    {
        RunRows(rows, N);
    }

    // Live Lua references apart from the ones interned hashes keep.
    int LiveRefs() { return wyScript::GetLuaRefCount() - m_Script->InternedHashCount(); }

    // The node the row stored in the global name, or 0.
    wyGui::HNode GlobalNode(const char* name)
    {
        lua_getglobal(L(), name);
        wyGui::HNode node = 0;
        if (wyScript::IsUserType(L(), -1, wyGui::NODE_PROXY_TYPE_NAME))
            node = ((wyGui::NodeProxy*)lua_touserdata(L(), -1))->m_Node;
        lua_pop(L(), 1);
        return node;
    }

    wyRig::RigContext* m_RigContext = nullptr;
    std::unique_ptr<guitest::RigData> m_Rig;
    wyGui::NewSceneParams m_SceneParams;
    wyGui::Script* m_GuiScript = nullptr;
    int m_TextureSet = 0; // its address stands for the texture set
    bool m_WithFont = true; // whether new row scenes get the font "font"
    float m_RowDt = 1.0f / 60.0f; // the time step of each update a row runs
    // What the last UpdateScene returned.
    wyGui::Result m_UpdateResult = wyGui::RESULT_OK;

private:
    static constexpr const char* RUNNER = "local function pack(...) return {n = select('#', ...), ...} end\n"
                                          "function update(self, dt)\n"
                                          "  local row = __gui_row\n"
                                          "  __gui_row = nil\n"
                                          "  __gui_results = pack(pcall(row, self, dt))\n"
                                          "end\n";

    static std::string StripPosition(const std::string& message)
    {
        // "row:12: text" -> "text"
        if (message.compare(0, 4, "row:") != 0)
            return message;
        size_t colon = message.find(": ", 4);
        return colon == std::string::npos ? message : message.substr(colon + 2);
    }

    std::string RunPart(const std::string& part, float dt)
    {
        lua_State* L = this->L();
        int top = lua_gettop(L);
        std::string chunk = "local self, dt = ...\n" + part;
        if (luaL_loadbuffer(L, chunk.c_str(), chunk.size(), "=row") != 0)
        {
            std::string message = std::string("syntax: ") + lua_tostring(L, -1);
            lua_settop(L, top);
            return message;
        }
        lua_setglobal(L, "__gui_row");
        m_UpdateResult = wyGui::UpdateScene(m_Scene, dt);
        std::string outcome;
        lua_getglobal(L, "__gui_results");
        if (!lua_istable(L, -1))
        {
            outcome = "(the update did not run the row)";
        }
        else
        {
            lua_getfield(L, -1, "n");
            int n = (int)lua_tointeger(L, -1);
            lua_pop(L, 1);
            lua_rawgeti(L, -1, 1);
            bool ok = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
            for (int i = 2; i <= n; ++i)
            {
                lua_getglobal(L, "tostring");
                lua_rawgeti(L, -2, i);
                std::string text = "(tostring failed)";
                if (lua_pcall(L, 1, 1, 0) == 0 && lua_isstring(L, -1))
                    text = lua_tostring(L, -1);
                lua_pop(L, 1);
                if (!ok)
                {
                    outcome = "error: " + StripPosition(text);
                    break;
                }
                outcome += (i > 2 ? ", " : "") + text;
            }
        }
        lua_settop(L, top);
        lua_pushnil(L);
        lua_setglobal(L, "__gui_results");
        return outcome;
    }
};

#endif
