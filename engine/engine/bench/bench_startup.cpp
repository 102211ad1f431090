// The built-in project's start-up: time from a new process to its first
// frame shown, and the process's peak memory, beside an empty LÖVE 11.4 game
// (../shared/bench/peers/love/startup, or the folder WY_BENCH_PEERS names)
// run the same way in the same sitting. Both need an X display (run under
// scripts/sandbox, or on the desktop); each iteration is one process.
//
// The engine's process is a fork of this one that starts the engine with no
// project (so "Connect" runs), steps one frame and reports; the peer is
// `love <folder>`, which prints FIRST_FRAME after its first present.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <engine/engine.h>
#include <glfw/glfw.h>
#include <wbx/wbx.h>
#include <wytest/temp.h>

extern char** environ;

namespace
{
    double NowMs()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
    }

    // The child: the engine's start with the built-in project and one frame.
    void RunEngineChild(int report_fd)
    {
        std::string dir = wytest::MakeTempDir("bench_startup");
        if (dir.empty() || chdir(dir.c_str()) != 0)
            _exit(2);
        wyWBX::RegisterAllTypes();
        if (!glfwInit())
            _exit(3);
        char arg0[] = "wyengine";
        char* argv[] = {arg0};
        wyEngine::Engine* engine = wyEngine::New(nullptr);
        bool ok = wyEngine::Init(engine, 1, argv);
        if (ok)
            wyEngine::Step(engine);
        char c = ok ? 'F' : 'E';
        if (write(report_fd, &c, 1) != 1)
            _exit(4);
        wyEngine::Delete(engine);
        glfwTerminate();
        wytest::RemoveTree(dir);
        _exit(ok ? 0 : 1);
    }

    struct Launch
    {
        bool m_Ok;
        double m_FirstFrameMs;
        long m_MaxRssKib;
    };

    Launch LaunchEngine()
    {
        Launch launch = {false, 0.0, 0};
        int fds[2];
        if (pipe(fds) != 0)
            return launch;
        double start = NowMs();
        pid_t pid = fork();
        if (pid == 0)
        {
            close(fds[0]);
            RunEngineChild(fds[1]);
        }
        close(fds[1]);
        char c = 0;
        bool reported = read(fds[0], &c, 1) == 1 && c == 'F';
        launch.m_FirstFrameMs = NowMs() - start;
        close(fds[0]);
        int status = 0;
        rusage usage;
        if (pid > 0 && wait4(pid, &status, 0, &usage) == pid)
        {
            launch.m_MaxRssKib = usage.ru_maxrss;
            launch.m_Ok = reported && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        return launch;
    }

    std::string PeerFolder()
    {
        const char* peers = getenv("WY_BENCH_PEERS");
        return std::string(peers && *peers ? peers : "../shared/bench/peers") + "/love/startup";
    }

    Launch LaunchLove()
    {
        Launch launch = {false, 0.0, 0};
        std::string folder = PeerFolder();
        int fds[2];
        if (access((folder + "/main.lua").c_str(), R_OK) != 0 || pipe(fds) != 0)
            return launch;
        std::string love = "love";
        char* argv[] = {&love[0], &folder[0], nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        double start = NowMs();
        pid_t pid = 0;
        int spawned = posix_spawnp(&pid, "love", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0)
        {
            close(fds[0]);
            return launch;
        }
        std::string out;
        char buffer[256];
        bool first = false;
        ssize_t n;
        while (!first && (n = read(fds[0], buffer, sizeof(buffer))) > 0)
        {
            out.append(buffer, (size_t)n);
            first = out.find("FIRST_FRAME") != std::string::npos;
        }
        launch.m_FirstFrameMs = NowMs() - start;
        close(fds[0]);
        int status = 0;
        rusage usage;
        if (wait4(pid, &status, 0, &usage) == pid)
        {
            launch.m_MaxRssKib = usage.ru_maxrss;
            launch.m_Ok = first;
        }
        return launch;
    }

    void RunLaunches(benchmark::State& state, Launch (*launch)(), const char* what)
    {
        if (!getenv("DISPLAY"))
        {
            state.SkipWithError("needs an X display");
            return;
        }
        // Mesa's software renderer, as the peers run; no sound device needed.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("ALSOFT_DRIVERS", "null", 0);
        setenv("SDL_VIDEODRIVER", "x11", 0);
        long max_rss = 0;
        for (auto _ : state)
        {
            Launch l = launch();
            if (!l.m_Ok)
            {
                state.SkipWithError(what);
                return;
            }
            state.SetIterationTime(l.m_FirstFrameMs / 1000.0);
            if (l.m_MaxRssKib > max_rss)
                max_rss = l.m_MaxRssKib;
        }
        state.counters["max_rss_kib"] = (double)max_rss;
    }
}

static void BM_BuiltinProjectFirstFrame(benchmark::State& state)
{
    RunLaunches(state, LaunchEngine, "the engine did not show its first frame");
}
BENCHMARK(BM_BuiltinProjectFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

static void BM_LoveEmptyGameFirstFrame(benchmark::State& state)
{
    RunLaunches(state, LaunchLove, "love or its startup folder is missing (set WY_BENCH_PEERS)");
}
BENCHMARK(BM_LoveEmptyGameFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
