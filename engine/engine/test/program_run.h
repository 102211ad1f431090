// The program under test as a child process: started with its standard
// error in a file, watched through that file and its exit, and never left
// running past the test (a bounded wait, then SIGKILL).
#ifndef WY_ENGINE_TEST_PROGRAM_RUN_H
#define WY_ENGINE_TEST_PROGRAM_RUN_H

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <wytest/files.h>

#include "free_ports.h"

extern char** environ;

namespace wyEngineTest
{
    // How often the waits below look again, in milliseconds.
    const int PROGRAM_POLL_MS = 20;

    struct ProgramParams
    {
        explicit ProgramParams(std::vector<std::string> args = {"wyengine"}) : m_Args(args) {}

        // The arguments, the program's name first; default {"wyengine"}.
        std::vector<std::string> m_Args;
        // The working folder ("" keeps the test's own); default WY_ENGINE_FIXTURES.
        std::string m_Cwd = WY_ENGINE_FIXTURES;
        // "NAME=value" entries added to the test's environment, replacing
        // those of the same name; default {"ALSOFT_DRIVERS=null"}.
        std::vector<std::string> m_Env = {"ALSOFT_DRIVERS=null"};
        // Where standard error goes (made or emptied); must be set.
        std::string m_ErrPath;
        // Where standard output goes: "" keeps the test's own, m_ErrPath
        // puts both in one file; default "".
        std::string m_OutPath;
    };

    // The program's name, its engine service and profiler on ports base
    // and base + 1 (each test its own, so runs side by side do not meet),
    // then extra.
    inline std::vector<std::string> ProgramArgs(int base, const std::vector<std::string>& extra)
    {
        std::vector<std::string> args = {"wyengine", "--engine-service-port=" + std::to_string(base),
                                          "--profiler-port=" + std::to_string(base + 1)};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // A started program. Destroying it kills a program still running, so a
    // failed assertion leaves no child behind.
    struct Program
    {
        Program() = default;
        Program(const Program&) = delete;
        Program& operator=(const Program&) = delete;
        ~Program()
        {
            if (m_Pid > 0 && !m_Exited)
            {
                kill(m_Pid, SIGKILL);
                waitpid(m_Pid, nullptr, 0);
            }
        }

        pid_t m_Pid = -1;
        bool m_Exited = false;
        // The waitpid status once m_Exited.
        int m_Status = 0;
        std::string m_ErrPath;
    };

    // Starts WY_ENGINE_PROGRAM as params say (standard input from
    // /dev/null); the posix_spawn result, 0 when it runs.
    inline int StartProgram(const ProgramParams& params, Program* program)
    {
        std::vector<char*> argv;
        for (const std::string& a : params.m_Args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env = params.m_Env;
        for (char** e = environ; *e; ++e)
        {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& x : params.m_Env)
                replaced = replaced || entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
            if (!replaced)
                env.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, params.m_ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!params.m_OutPath.empty() && params.m_OutPath == params.m_ErrPath)
            posix_spawn_file_actions_adddup2(&actions, 2, 1);
        else if (!params.m_OutPath.empty())
            posix_spawn_file_actions_addopen(&actions, 1, params.m_OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        if (!params.m_Cwd.empty())
            posix_spawn_file_actions_addchdir_np(&actions, params.m_Cwd.c_str());
        program->m_ErrPath = params.m_ErrPath;
        program->m_Exited = false;
        program->m_Status = 0;
        const int spawned =
            posix_spawn(&program->m_Pid, WY_ENGINE_PROGRAM, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            program->m_Pid = -1;
        return spawned;
    }

    // Whether the program has ended (it is reaped the first time this sees it).
    inline bool HasExited(Program* program)
    {
        if (!program->m_Exited && program->m_Pid > 0 &&
            waitpid(program->m_Pid, &program->m_Status, WNOHANG) == program->m_Pid)
            program->m_Exited = true;
        return program->m_Exited;
    }

    // Its exit code, -1 while it runs or when it did not exit normally.
    inline int ExitCode(const Program& program)
    {
        return program.m_Exited && WIFEXITED(program.m_Status) ? WEXITSTATUS(program.m_Status) : -1;
    }

    // What it has written to standard error so far.
    inline std::string ReadLog(const Program& program) { return wytest::ReadFile(program.m_ErrPath); }

    // Waits until text is in its standard error or it has ended, bound_ms
    // at most; whether the text came.
    inline bool WaitForText(Program* program, const char* text, int bound_ms)
    {
        for (int waited = 0; waited < bound_ms && !HasExited(program); waited += PROGRAM_POLL_MS)
        {
            if (ReadLog(*program).find(text) != std::string::npos)
                return true;
            usleep(PROGRAM_POLL_MS * 1000);
        }
        return ReadLog(*program).find(text) != std::string::npos;
    }

    // Waits bound_ms at most for it to end; whether it has.
    inline bool WaitForExit(Program* program, int bound_ms)
    {
        for (int waited = 0; waited < bound_ms && !HasExited(program); waited += PROGRAM_POLL_MS)
            usleep(PROGRAM_POLL_MS * 1000);
        return HasExited(program);
    }

    // Waits bound_ms at most for it to end, then kills it; whether it
    // ended by itself.
    inline bool EndProgram(Program* program, int bound_ms)
    {
        if (WaitForExit(program, bound_ms))
            return true;
        if (program->m_Pid > 0)
        {
            kill(program->m_Pid, SIGKILL);
            waitpid(program->m_Pid, nullptr, 0);
        }
        program->m_Pid = -1;
        return false;
    }
}

#endif
