// Runs of the engine over the fixture projects (test/data, encoded into
// WY_ENGINE_FIXTURES at build time): in this process over the window
// layer's fake backend and the null graphics device, on a clock the test
// drives; or as the program wyengine in a child process.
#ifndef WY_ENGINE_TEST_RUN_FIXTURE_H
#define WY_ENGINE_TEST_RUN_FIXTURE_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

#include <engine/engine.h>
#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <script/script.h>
#include <wbx/wbx.h>

#include "engine/engine_private.h"
#include <wytest/files.h>

#include "program_run.h"

namespace wyEngineTest
{
    inline std::string FixtureProject(const char* name)
    {
        return std::string(WY_ENGINE_FIXTURES) + "/" + name + "/game.projectc";
    }

    // The clock the step reads: moves only when the test (or a sleep) moves it.
    struct DrivenClock
    {
        static uint64_t& Now()
        {
            static uint64_t now = 1000000;
            return now;
        }
        static uint32_t& Slept()
        {
            static uint32_t slept = 0;
            return slept;
        }
        static uint64 Get() { return Now(); }
        static void Sleep(uint32 us)
        {
            Slept() += us;
            Now() += us;
        }
        static void Install()
        {
            Now() = 1000000;
            Slept() = 0;
            wyEngine::Clock clock;
            clock.m_GetTime = Get;
            clock.m_Sleep = Sleep;
            wyEngine::SetClock(&clock);
        }
    };

    // An engine initialised over a fixture project, headless.
    class EngineRun : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            wyWBX::RegisterAllTypes();
            setenv("ALSOFT_DRIVERS", "null", 1);
            wyGlfwFake::Reset();
            wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
            wyGraphics::SetDevice(wyGraphics::GetNullDevice());
            DrivenClock::Install();
        }
        void TearDown() override
        {
            if (m_Engine)
                Finish();
            glfwTerminate();
            wyGlfw::SetBackend(nullptr);
            wyGraphics::SetDevice(nullptr);
            wyEngine::SetClock(nullptr);
        }

        // Init over the project with extra arguments before its path.
        bool Start(const char* project, std::vector<std::string> extra = {})
        {
            m_Args = {"wyengine"};
            m_Args.insert(m_Args.end(), extra.begin(), extra.end());
            m_Args.push_back(FixtureProject(project));
            std::vector<char*> argv;
            for (std::string& a : m_Args)
                argv.push_back(&a[0]);
            m_Engine = wyEngine::New(nullptr);
            return wyEngine::Init(m_Engine, (int)argv.size(), argv.data());
        }

        void Finish()
        {
            for (uint32_t i = 0; i < wyEngine::MAX_RUN_ARGS; ++i)
            {
                free(m_Engine->m_RunResult.m_Argv[i]);
                m_Engine->m_RunResult.m_Argv[i] = nullptr;
            }
            wyEngine::Delete(m_Engine);
            m_Engine = nullptr;
        }

        // A number global of the game object scripts' Lua state.
        double Global(const char* name)
        {
            lua_State* L = wyScript::GetLuaState(m_Engine->m_GOScriptContext);
            lua_getglobal(L, name);
            double value = lua_tonumber(L, -1);
            lua_pop(L, 1);
            return value;
        }

        wyEngine::Engine* m_Engine = nullptr;
        std::vector<std::string> m_Args;
    };

    // The exit status of the program wyengine run with args in folder cwd
    // and env_extra ("NAME=value") added to the environment, its standard
    // error in *err (and its standard output in *out when given); -1 when
    // it did not exit normally.
    inline int RunProgram(const std::vector<std::string>& args, const std::string& cwd, std::string* err,
                          const std::vector<std::string>& env_extra = {}, std::string* out = nullptr)
    {
        ProgramParams params;
        params.m_Args = args;
        params.m_Cwd = cwd;
        params.m_Env = env_extra;
        params.m_ErrPath = wytest::MakeTempFile("engine_err");
        if (out)
            params.m_OutPath = wytest::MakeTempFile("engine_out");
        Program program;
        // No bound here: ctest's own time-out ends a program that hangs.
        bool waited = StartProgram(params, &program) == 0 &&
                      waitpid(program.m_Pid, &program.m_Status, 0) == program.m_Pid;
        program.m_Exited = waited;
        *err = ReadLog(program);
        unlink(params.m_ErrPath.c_str());
        if (out)
        {
            *out = wytest::ReadFile(params.m_OutPath);
            unlink(params.m_OutPath.c_str());
        }
        return ExitCode(program);
    }

    // How many times text occurs in haystack.
    inline int Count(const std::string& haystack, const std::string& text)
    {
        int n = 0;
        for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size()))
            ++n;
        return n;
    }
}

#endif
