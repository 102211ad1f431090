// The profiler page in a real browser: headless Chromium loads it from a live
// profiler on loopback, captures frames and draws them.
#include <gtest/gtest.h>
#include <wytest/browser.h>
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

    // While the browser runs this thread keeps the frame loop (and so the
    // profiler's HTTP server) going.
    void FrameLoop(void* user)
    {
        uint32* frame = (uint32*)user;
        FakeFrame((*frame)++);
        wyProfile::Release(wyProfile::Begin());
    }

    int RunBrowser(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path)
    {
        uint32 frame = 0;
        return wytest::RunBrowser(args, out_path, err_path, FrameLoop, &frame);
    }
}

TEST(ProfilePage, CapturesFramesInHeadlessChromium)
{
    std::string chromium = wytest::FindChromium();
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
