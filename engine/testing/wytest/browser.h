// Headless Chromium for the tests of the web pages the engine serves: find
// the browser, and run it while the test's own thread keeps its servers
// going (the browser's requests are answered by the test's frame loop).
#ifndef WYTEST_BROWSER_H
#define WYTEST_BROWSER_H

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include <wylib/time.h>

extern char** environ;

namespace wytest
{
    // The chromium on PATH, "" when there is none.
    inline std::string FindChromium()
    {
        const char* path = getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t pos = 0;
        while (pos <= dirs.size())
        {
            size_t end = dirs.find(':', pos);
            if (end == std::string::npos)
                end = dirs.size();
            std::string dir = dirs.substr(pos, end - pos);
            for (const char* name : {"chromium", "chromium-browser"})
            {
                std::string candidate = dir + "/" + name;
                if (!dir.empty() && access(candidate.c_str(), X_OK) == 0)
                    return candidate;
            }
            pos = end + 1;
        }
        return std::string();
    }

    // Runs args (args[0] the browser) with standard output into out_path and
    // standard error into err_path ("/dev/null" to drop it), calling
    // poll(user) until it exits. Its exit status; -1 when it did not start,
    // -2 when it was killed at the deadline (generous: browser runs share a
    // loaded CI machine with the sanitizer builds), -3 when a signal ended it.
    inline int RunBrowser(const std::vector<std::string>& args, const std::string& out_path,
                          const std::string& err_path, void (*poll)(void* user), void* user)
    {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back((char*)a.c_str());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return -1;
        uint64_t deadline = wyTime::GetTime() + 120000000u;
        int status = 0;
        for (;;)
        {
            poll(user);
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            if (wyTime::GetTime() > deadline)
            {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -2;
            }
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    }
}

#endif
