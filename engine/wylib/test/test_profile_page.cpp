// The profiler page in a real browser: headless Chromium loads it from a live
// profiler on loopback, captures frames and draws them.
#include <gtest/gtest.h>
#include <wytest/files.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>
#include <wylib/profile.h>
#include <wylib/profile_server.h>
#include <wylib/time.h>

extern char** environ;

namespace
{
    std::string FindChromium()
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

    size_t CountOf(const std::string& text, const std::string& what)
    {
        size_t count = 0;
        for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size()))
            ++count;
        return count;
    }

    // One frame of made-up engine work: nested scopes on this thread and
    // counters, so the page has something to draw.
    void FakeFrame(uint32 frame)
    {
        {
            WY_PROFILE("Engine", "Frame");
            {
                WY_PROFILE("Script", "update");
                wyTime::Sleep(300 + (frame % 5) * 100);
            }
            {
                WY_PROFILE("Render", "draw");
                wyTime::Sleep(200);
            }
        }
        wyProfile::AddCounter("DrawCalls", 10 + frame % 7);
        wyProfile::AddCounter("Messages", 3);
    }

    // Runs the browser with args while this thread keeps the frame loop
    // (and so the profiler's HTTP server) going. Returns its exit status.
    int RunBrowser(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path)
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

        // Generous: two browser runs share a loaded CI machine with the sanitizer builds.
        uint64 deadline = wyTime::GetTime() + 120000000u;
        int status = 0;
        uint32 frame = 0;
        for (;;)
        {
            FakeFrame(frame++);
            wyProfile::Release(wyProfile::Begin());
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid)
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

TEST(ProfilePage, CapturesFramesInHeadlessChromium)
{
    std::string chromium = FindChromium();
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";

    wyProfile::Initialize(256, 16384, 128, 0);
    ASSERT_NE(0, wyProfile::GetHttpPort());

    wytest::TempDir dir("wylib_chromium");
    const std::string& work = dir.Path();

    std::string url = "http://127.0.0.1:" + std::to_string(wyProfile::GetHttpPort()) + "/#capture";
    std::vector<std::string> base = {chromium, "--headless"};
    if (geteuid() == 0)
        base.push_back("--no-sandbox");
    for (const char* a : {"--disable-gpu", "--disable-background-networking", "--no-first-run",
                          "--disable-component-update", "--disable-sync", "--window-size=1280,1100",
                          "--virtual-time-budget=30000"})
        base.push_back(a);

    // The page's DOM after it captured: state, frame bars, errors.
    std::vector<std::string> dump = base;
    dump.push_back("--user-data-dir=" + work + "/profile-dom");
    dump.push_back("--dump-dom");
    dump.push_back(url);
    int rc = RunBrowser(dump, work + "/dom.html", work + "/dom.err");
    std::string dom = wytest::ReadFile(work + "/dom.html");
    EXPECT_EQ(0, rc) << wytest::ReadFile(work + "/dom.err");
    EXPECT_NE(std::string::npos, dom.find("<title>Wyvren Profiler</title>")) << dom.substr(0, 2000);
    EXPECT_NE(std::string::npos, dom.find("data-state=\"captured\"")) << dom.substr(0, 4000);
    EXPECT_NE(std::string::npos, dom.find("data-frames=\"20\""));
    EXPECT_EQ(std::string::npos, dom.find("data-errors")) << dom.substr(0, 4000);
    EXPECT_EQ(20u, CountOf(dom, "class=\"frame-bar")) << dom.substr(0, 4000);
    // The tables name what the engine measured.
    EXPECT_NE(std::string::npos, dom.find("<td>Engine</td>"));
    EXPECT_NE(std::string::npos, dom.find("<td>DrawCalls</td>"));

    // A screenshot of the same, kept in the build folder for people to look at.
    std::string shot = std::string(WY_TEST_BUILD_DIR) + "/profiler_page.png";
    std::vector<std::string> picture = base;
    picture.push_back("--user-data-dir=" + work + "/profile-shot");
    picture.push_back("--screenshot=" + shot);
    picture.push_back(url);
    remove(shot.c_str());
    rc = RunBrowser(picture, work + "/shot.out", work + "/shot.err");
    EXPECT_EQ(0, rc) << wytest::ReadFile(work + "/shot.err");
    struct stat st;
    EXPECT_EQ(0, stat(shot.c_str(), &st));

    wyProfile::Finalize();
}
