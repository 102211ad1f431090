// The test game (test/game, built by scripts/build-content) played by the
// program wyengine on the test display as a player would: the right arrow
// key pushes the player into the pickup, which ends the first level; the
// second ends the run with the game's code. Its content comes from the
// compiled folder, from game.darc beside the project file, or from an HTTP
// content server.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <wytest/browser.h>
#include <wytest/files.h>
#include <wytest/temp.h>
#include <wytest_net/http_test_server.h>

#include "program_window.h"
#include "recording_probe.h"

namespace
{
    const int GAME_EXIT_CODE = 42;
    const char* const GAME_TITLE = "wy test game";

    std::string Fixture(const std::string& rel) { return std::string(WY_ENGINE_FIXTURES) + "/" + rel; }

    // The program over a project, its standard output and error in one log.
    class Program
    {
    public:
        Program(Display* dpy, const std::vector<std::string>& args, const std::string& log) : m_Display(dpy)
        {
            wyEngineTest::ProgramParams params;
            params.m_Args = {WY_ENGINE_PROGRAM};
            params.m_Args.insert(params.m_Args.end(), args.begin(), args.end());
            params.m_Cwd = "";
            params.m_ErrPath = log;
            params.m_OutPath = log;
            wyEngineTest::StartProgram(params, &m_Program);
        }
        std::string Log() const { return wyEngineTest::ReadLog(m_Program); }
        bool Exited() { return wyEngineTest::HasExited(&m_Program); }
        // Waits (60 s at most, many times what it takes) until pred holds.
        bool WaitFor(const std::function<bool()>& pred, int tenths = 600)
        {
            for (int i = 0; i < tenths * 5; ++i)
            {
                if (pred())
                    return true;
                if (Exited())
                    return pred();
                usleep(20000);
            }
            return false;
        }
        bool WaitForLine(const std::string& text, int tenths = 600)
        {
            return WaitFor([&] { return Log().find(text) != std::string::npos; }, tenths);
        }
        bool Focus()
        {
            m_Window = wyEngineTest::FindWindow(m_Display, GAME_TITLE);
            if (!m_Window)
                return false;
            XSetInputFocus(m_Display, m_Window, RevertToParent, CurrentTime);
            XSync(m_Display, False);
            return true;
        }
        // The window's pixels as 0xRRGGBB, rows from the top; empty without the window.
        std::vector<uint32_t> Frame(int* width, int* height)
        {
            wyEngineTest::Frame frame;
            if (!Focus() || !wyEngineTest::GrabFrame(m_Display, m_Window, 0, 0, &frame))
                return {};
            std::vector<uint32_t> px((size_t)frame.m_Width * frame.m_Height);
            for (size_t i = 0; i < px.size(); ++i)
            {
                const uint8_t* c = &frame.m_Rgba[i * 4];
                px[i] = (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
            }
            *width = frame.m_Width;
            *height = frame.m_Height;
            return px;
        }
        void Key(KeySym sym, bool down)
        {
            XTestFakeKeyEvent(m_Display, XKeysymToKeycode(m_Display, sym), down ? True : False, CurrentTime);
            XSync(m_Display, False);
        }
        // Presses and releases the key until the game logs line (a press
        // that lands before the window has the focus is lost).
        bool Tap(KeySym sym, const std::string& line)
        {
            for (int attempt = 0; attempt < 10; ++attempt)
            {
                if (!WaitFor([&] { return Focus(); }))
                    return false;
                Key(sym, true);
                const bool seen = WaitForLine(line, 20);
                Key(sym, false);
                if (seen)
                    return true;
            }
            return false;
        }
        // The exit code once the program has ended (60 s at most), -1 otherwise.
        int ExitCode()
        {
            WaitFor([] { return false; });
            return wyEngineTest::ExitCode(m_Program);
        }

    private:
        Display* m_Display;
        wyEngineTest::Program m_Program;
        Window m_Window = 0;
    };

    std::vector<std::string> Ports()
    {
        const int base = wyEngineTest::FreePorts();
        return {"--engine-service-port=" + std::to_string(base), "--profiler-port=" + std::to_string(base + 1)};
    }

    // A content server over the compiled folder: each file with an ETag of
    // its size and contents' hash, 304 when the client has it, and the
    // verification of a disk cache's entries against the current ETags.
    std::string ETagOf(const std::string& body)
    {
        return "\"" + std::to_string(body.size()) + "-" + std::to_string(std::hash<std::string>()(body)) + "\"";
    }

    wytest::ScriptReply ServeFolder(const std::string& root, const wytest::SeenRequest& r)
    {
        const std::string path = r.Path();
        if (path == "/__verify_etags__")
        {
            // Lines "<uri> <etag>": the still current URIs are answered.
            std::string verified;
            size_t at = 0;
            while (at < r.m_Body.size())
            {
                size_t end = r.m_Body.find('\n', at);
                if (end == std::string::npos)
                    end = r.m_Body.size();
                const std::string line = r.m_Body.substr(at, end - at);
                at = end + 1;
                const size_t space = line.find(' ');
                const size_t rel = line.find("//");
                if (space == std::string::npos || rel == std::string::npos)
                    continue;
                const std::string uri = line.substr(0, space);
                const std::string file = uri.substr(uri.find('/', rel + 2));
                if (ETagOf(wytest::ReadFile(root + file)) == line.substr(space + 1))
                    verified += uri + "\n";
            }
            return wytest::ScriptReply(wytest::HttpResponse("200 OK", verified));
        }
        if (access((root + path).c_str(), R_OK) != 0 || path.find("..") != std::string::npos)
            return wytest::ScriptReply(wytest::HttpResponse("404 Not Found", ""));
        const std::string body = wytest::ReadFile(root + path);
        const std::string etag = ETagOf(body);
        if (r.Header("If-None-Match") == etag)
            return wytest::ScriptReply(wytest::HttpResponse("304 Not Modified", "", "ETag: " + etag + "\r\n"));
        return wytest::ScriptReply(wytest::HttpResponse("200 OK", body, "ETag: " + etag + "\r\n"));
    }

    class GamePlay : public wyEngineTest::XTestDisplayTest
    {
    protected:
        // The scripted play: the player lands, the right arrow pushes it into
        // the pickup, and the level switch ends the run with the game's code.
        void Play(Program& p)
        {
            ASSERT_TRUE(p.WaitForLine("player: collided with the ground")) << p.Log();
            ASSERT_TRUE(p.Tap(XK_Right, "player: pushed right")) << p.Log();
            EXPECT_EQ(GAME_EXIT_CODE, p.ExitCode()) << p.Log();
            const std::string log = p.Log();
            const char* const in_order[] = {
                "player: ready",          "game: spawned pickup", "player: collided with the ground",
                "player: pushed right",   "pickup: taken",        "player: score 1",
                "hud: pickups 1",         "game: level 2 loaded", "level2: exit 42",
            };
            size_t at = 0;
            for (const char* line : in_order)
            {
                const size_t found = log.find(line, at);
                EXPECT_NE(std::string::npos, found) << "\"" << line << "\" missing or out of order\n" << log;
                if (found != std::string::npos)
                    at = found;
            }
            // The refused posts of the tools' test are the only errors.
            std::string errors;
            for (size_t line = log.find("ERROR:"); line != std::string::npos; line = log.find("ERROR:", line + 1))
            {
                const std::string text = log.substr(line, log.find('\n', line) - line);
                if (text.find("Invalid request") == std::string::npos)
                    errors += text + "\n";
            }
            EXPECT_EQ("", errors) << log;
            EXPECT_EQ(std::string::npos, log.find("game: gave up")) << log;
        }

        wytest::TempDir m_Dir{"game_play"};
    };
}

TEST_F(GamePlay, OneScriptedPlayFromTheFolderTheArchiveAndTheContentServer)
{
    const std::string folder = Fixture("game");
    wytest::ScriptServer server(false, [&](const wytest::SeenRequest& r) { return ServeFolder(folder, r); });
    ASSERT_TRUE(server.Ok());
    // The test server listens on localhost's first address (::1 where the
    // hosts file names it first); the engine resolves the name the same way.
    const std::string served = "http://localhost:" + std::to_string(server.Port());
    // Only the project file is local for the server's run.
    ASSERT_TRUE(wytest::WriteFile(m_Dir.Path() + "/game.projectc", wytest::ReadFile(folder + "/game.projectc")));
    struct Source
    {
        const char* m_Name;
        std::string m_Project;
        std::vector<std::string> m_Extra;
        std::string m_Loads;
    };
    const Source sources[] = {
        {"folder", folder + "/game.projectc", {}, "Loading data from: " + folder},
        {"archive", Fixture("game_darc/game.projectc"), {}, "Loading data from: arc:"},
        {"server", m_Dir.Path() + "/game.projectc", {"--config=resource.uri=" + served}, "Loading data from: " + served},
        // Again, over the disk cache the first run from the server filled.
        {"server, cached", m_Dir.Path() + "/game.projectc", {"--config=resource.uri=" + served},
         "Loading data from: " + served},
    };
    int run = 0;
    for (const Source& s : sources)
    {
        SCOPED_TRACE(s.m_Name);
        std::vector<std::string> args = Ports();
        args.insert(args.end(), s.m_Extra.begin(), s.m_Extra.end());
        args.push_back(s.m_Project);
        Program p(m_Display, args, m_Dir.Path() + "/" + std::to_string(run++) + ".log");
        Play(p);
        EXPECT_NE(std::string::npos, p.Log().find(s.m_Loads)) << p.Log();
    }
    // Each run from the server began by verifying its disk cache: empty for
    // the first, which read the game in full; the second named its cached
    // copies, all still current, and fetched nothing in full.
    int verifies = 0, full_after_second = 0;
    std::string second_list;
    for (const wytest::SeenRequest& r : server.Requests())
    {
        if (r.Path() == "/__verify_etags__")
        {
            if (++verifies == 2)
                second_list = r.m_Body;
        }
        else if (verifies == 2 && r.m_Head.find("If-None-Match") == std::string::npos)
            ++full_after_second;
    }
    EXPECT_EQ(2, verifies);
    EXPECT_NE(std::string::npos, second_list.find("/main/main.collectionc")) << second_list;
    EXPECT_EQ(0, full_after_second);
}

namespace
{
    // curl against a URL: the status code, the body in *body. A POST sends
    // the bytes of payload.
    int Curl(const std::string& url, std::string* body, const std::string* payload = nullptr)
    {
        wytest::TempDir dir("curl");
        const std::string out = dir.Path() + "/body", in = dir.Path() + "/payload";
        std::vector<std::string> args = {"/usr/bin/curl", "-s", "-m", "20", "-o", out, "-w", "%{http_code}"};
        if (payload)
        {
            wytest::WriteFile(in, *payload);
            args.insert(args.end(), {"-X", "POST", "--data-binary", "@" + in});
        }
        args.push_back(url);
        int exit_code = -1;
        const std::string code = wyRecordTest::Run(args, &exit_code);
        *body = wytest::ReadFile(out);
        return exit_code == 0 ? atoi(code.c_str()) : -1;
    }

    // A WBX string field (length below 128) and a varint field below 128.
    std::string StringField(int field, const std::string& text)
    {
        return std::string(1, (char)(field << 3 | 2)) + std::string(1, (char)text.size()) + text;
    }
    std::string IntField(int field, int value) { return std::string(1, (char)(field << 3)) + std::string(1, (char)value); }

    // Pixels that differ between two frames of the same size, among those
    // where pick(before) holds.
    int Changed(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after,
                const std::function<bool(uint32_t)>& pick)
    {
        if (before.size() != after.size())
            return -1;
        int n = 0;
        for (size_t i = 0; i < before.size(); ++i)
            n += pick(before[i]) && before[i] != after[i];
        return n;
    }

    // Keeps a frame as a PNG in the test's build folder.
    void KeepFrame(const std::vector<uint32_t>& px, int width, int height, const char* name)
    {
        wyEngineTest::Frame frame;
        frame.m_Width = width;
        frame.m_Height = height;
        frame.m_Rgba.resize(px.size() * 4);
        for (size_t i = 0; i < px.size(); ++i)
        {
            frame.m_Rgba[i * 4] = (uint8_t)(px[i] >> 16), frame.m_Rgba[i * 4 + 1] = (uint8_t)(px[i] >> 8);
            frame.m_Rgba[i * 4 + 2] = (uint8_t)px[i], frame.m_Rgba[i * 4 + 3] = 255;
        }
        EXPECT_TRUE(wyEngineTest::KeepFrame(frame, name)) << name;
    }

    bool Near(uint32_t rgb, int r, int g, int b, int tolerance)
    {
        return abs((int)(rgb >> 16 & 0xff) - r) <= tolerance && abs((int)(rgb >> 8 & 0xff) - g) <= tolerance &&
               abs((int)(rgb & 0xff) - b) <= tolerance;
    }

    // The level's background (the render script's clear colour, 0.2 0.4 0.6).
    bool Background(uint32_t rgb) { return Near(rgb, 51, 102, 153, 2); }
    // The floor's tiles: their green and their dark border.
    bool Tile(uint32_t rgb) { return Near(rgb, 0x30, 0xa0, 0x30, 2) || Near(rgb, 32, 32, 32, 2); }

    // While the browser runs, the game runs on its own.
    void Idle(void*) { usleep(10000); }
}

// Tools against the game while it waits for the player: curl on the engine
// service, the overlay and the physics outlines toggled, a recording read by
// ffprobe and ffmpeg, the profiler page in headless Chromium; then the play
// ends as usual.
TEST_F(GamePlay, ToolsReachTheRunningGame)
{
    std::vector<std::string> args = Ports();
    const std::string service = "http://127.0.0.1:" + args[0].substr(args[0].find('=') + 1);
    const std::string profiler = "http://127.0.0.1:" + args[1].substr(args[1].find('=') + 1);
    const std::string video = m_Dir.Path() + "/play.ivf";
    args.push_back("--config=game.record_file=" + video);
    args.push_back(Fixture("game/game.projectc"));
    Program p(m_Display, args, m_Dir.Path() + "/tools.log");
    ASSERT_TRUE(p.WaitForLine("player: collided with the ground")) << p.Log();
    // The player rests on the floor from here on: the frame stays the same.
    int width = 0, height = 0;
    std::vector<uint32_t> still;
    ASSERT_TRUE(p.WaitFor([&] {
        std::vector<uint32_t> a = p.Frame(&width, &height);
        usleep(100000);
        still = p.Frame(&width, &height);
        return !a.empty() && a == still;
    })) << p.Log();
    EXPECT_EQ(320, width);
    EXPECT_EQ(176, height);
    KeepFrame(still, width, height, "game_screen.png");

    std::string body;
    EXPECT_EQ(200, Curl(service + "/ping", &body));
    EXPECT_EQ(200, Curl(service + "/info", &body));
    EXPECT_NE(std::string::npos, body.find("\"version\"")) << body;
    // Messages only the process may send are refused whole.
    const char* const refused[] = {"/post/@system/http_request", "/post/@http/exit", "/post/@physics/exit"};
    const std::string exit_now = IntField(1, 3);
    for (const char* path : refused)
    {
        EXPECT_EQ(400, Curl(service + path, &body, &exit_now)) << path;
        EXPECT_EQ("Invalid request", body) << path;
    }

    // The outlines of the floor's collision shapes over its tiles.
    const std::string none;
    ASSERT_EQ(200, Curl(service + "/post/@system/toggle_physics_debug", &body, &none));
    int outlined = 0;
    EXPECT_TRUE(p.WaitFor([&] {
        outlined = Changed(still, p.Frame(&width, &height), Tile);
        return outlined > 50;
    })) << outlined << " tile pixels changed\n" << p.Log();
    ASSERT_EQ(200, Curl(service + "/post/@system/toggle_physics_debug", &body, &none));
    EXPECT_TRUE(p.WaitFor([&] { return p.Frame(&width, &height) == still; })) << "the outlines stayed";

    // The profiler overlay over the sky.
    ASSERT_EQ(200, Curl(service + "/post/@system/toggle_profile", &body, &none));
    int overlay = 0;
    EXPECT_TRUE(p.WaitFor([&] {
        overlay = Changed(still, p.Frame(&width, &height), Background);
        return overlay > 200;
    })) << overlay << " background pixels changed";
    ASSERT_EQ(200, Curl(service + "/post/@system/toggle_profile", &body, &none));
    EXPECT_TRUE(p.WaitFor([&] { return p.Frame(&width, &height) == still; })) << "the overlay stayed";

    // R makes the game record every frame through "@system" and stop after
    // a dozen, logging each frame it records.
    ASSERT_TRUE(p.Tap(XK_r, "game: record start")) << p.Log();
    ASSERT_TRUE(p.WaitForLine("game: record stop")) << p.Log();
    wyRecordTest::IVFFile ivf;
    EXPECT_TRUE(p.WaitFor([&] {
        ivf = wyRecordTest::ParseIVF(video);
        return ivf.m_Valid && ivf.m_FrameCount == ivf.m_Frames.size();
    })) << p.Log();
    const std::string log = p.Log();
    const size_t record_start = log.find("game: record start"), record_stop = log.find("game: record stop");
    size_t logged = 0;
    for (size_t at = log.find("game: recorded frame", record_start); at < record_stop;
         at = log.find("game: recorded frame", at + 1))
        ++logged;
    EXPECT_EQ(12u, logged) << log;
    EXPECT_EQ(logged, ivf.m_Frames.size());
    EXPECT_EQ("vp8,320,176," + std::to_string(ivf.m_Frames.size()), wyRecordTest::Probe(video));
    // Its first frame's top right corner is the sky.
    int status = -1;
    const std::string rgb = wyRecordTest::Run(
        {WY_FFMPEG, "-v", "error", "-i", video, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}, &status);
    ASSERT_EQ(0, status);
    ASSERT_EQ((size_t)320 * 176 * 3, rgb.size());
    const unsigned char* corner = (const unsigned char*)rgb.data() + (2 * 320 + 316) * 3;
    EXPECT_TRUE(Near((uint32_t)corner[0] << 16 | corner[1] << 8 | corner[2], 51, 102, 153, 12))
        << (int)corner[0] << " " << (int)corner[1] << " " << (int)corner[2];

    // The profiler page captures the game's frames with no script error; its
    // picture is kept as game_profiler_page.png.
    const std::string chromium = wytest::FindChromium();
    if (!chromium.empty())
    {
        std::vector<std::string> base = {chromium, "--headless"};
        if (geteuid() == 0)
            base.push_back("--no-sandbox");
        for (const char* a : {"--disable-gpu", "--disable-background-networking", "--no-first-run",
                              "--disable-component-update", "--disable-sync", "--window-size=1280,1100",
                              "--virtual-time-budget=30000"})
            base.push_back(a);
        std::vector<std::string> dump = base;
        dump.push_back("--user-data-dir=" + m_Dir.Path() + "/chromium-dom");
        dump.push_back("--dump-dom");
        dump.push_back(profiler + "/#capture");
        EXPECT_EQ(0, wytest::RunBrowser(dump, m_Dir.Path() + "/dom.html", m_Dir.Path() + "/dom.err", Idle, nullptr))
            << wytest::ReadFile(m_Dir.Path() + "/dom.err");
        const std::string dom = wytest::ReadFile(m_Dir.Path() + "/dom.html");
        EXPECT_NE(std::string::npos, dom.find("data-state=\"captured\"")) << dom.substr(0, 4000);
        EXPECT_EQ(std::string::npos, dom.find("data-errors")) << dom.substr(0, 4000);
        EXPECT_NE(std::string::npos, dom.find("class=\"frame-bar")) << dom.substr(0, 4000);
        EXPECT_NE(std::string::npos, dom.find("<td>Engine</td>")) << dom.substr(0, 4000);
        const std::string shot = std::string(WY_TEST_BUILD_DIR) + "/game_profiler_page.png";
        std::vector<std::string> picture = base;
        picture.push_back("--user-data-dir=" + m_Dir.Path() + "/chromium-shot");
        picture.push_back("--screenshot=" + shot);
        picture.push_back(profiler + "/#capture");
        remove(shot.c_str());
        EXPECT_EQ(0, wytest::RunBrowser(picture, m_Dir.Path() + "/shot.out", "/dev/null", Idle, nullptr));
        EXPECT_EQ(0, access(shot.c_str(), R_OK)) << shot;
    }

    Play(p);
}

namespace
{
    // scripts/build-content of a source folder into out (no shell); true when it succeeded.
    bool BuildContent(const std::string& src, const std::string& out, std::string* log)
    {
        int status = -1;
        *log = wyRecordTest::Run({"/usr/bin/env", std::string("WY_CONTENT_KINDS_FILE=") + WY_CONTENT_KINDS_FILE,
                                  "WY_JOBS=2", WY_BUILD_CONTENT, src, out},
                                 &status);
        return status == 0;
    }

    // Pixels of the window near a colour.
    int CountNear(const std::vector<uint32_t>& px, int r, int g, int b)
    {
        int n = 0;
        for (uint32_t p : px)
            n += Near(p, r, g, b, 8);
        return n;
    }
}

// A changed script and a changed picture, recompiled into the game's output
// and reloaded through "@resource" while the game runs: the new script's
// on_reload logs, the player is drawn in the new colour, and the play goes
// on to its end. From the folder, and from the content server, whose new
// ETags bring the new versions past the disk cache.
TEST_F(GamePlay, ChangedScriptAndTextureReloadWithoutARestart)
{
    struct Source
    {
        const char* m_Name;
        bool m_Served;
    };
    const Source sources[] = {{"folder", false}, {"server", true}};
    for (const Source& s : sources)
    {
        SCOPED_TRACE(s.m_Name);
        const std::string src = m_Dir.Path() + "/" + s.m_Name + "-src", out = m_Dir.Path() + "/" + s.m_Name + "-out";
        int status = -1;
        wyRecordTest::Run({"/bin/cp", "-R", WY_GAME_STAGE, src}, &status);
        ASSERT_EQ(0, status);
        std::string log;
        ASSERT_TRUE(BuildContent(src, out, &log)) << log;

        wytest::ScriptServer server(false, [&](const wytest::SeenRequest& r) { return ServeFolder(out, r); });
        ASSERT_TRUE(server.Ok());
        std::vector<std::string> args = Ports();
        const std::string service = "http://127.0.0.1:" + args[0].substr(args[0].find('=') + 1);
        if (s.m_Served)
        {
            const std::string local = m_Dir.Path() + "/" + s.m_Name + "-project";
            ASSERT_EQ(0, mkdir(local.c_str(), 0755));
            ASSERT_TRUE(wytest::WriteFile(local + "/game.projectc", wytest::ReadFile(out + "/game.projectc")));
            args.push_back("--config=resource.uri=http://localhost:" + std::to_string(server.Port()));
            args.push_back(local + "/game.projectc");
        }
        else
            args.push_back(out + "/game.projectc");
        Program p(m_Display, args, m_Dir.Path() + "/" + s.m_Name + "-reload.log");
        ASSERT_TRUE(p.WaitForLine("player: collided with the ground")) << p.Log();
        int width = 0, height = 0;
        ASSERT_TRUE(p.WaitFor([&] { return CountNear(p.Frame(&width, &height), 0xf0, 0xa0, 0x30) > 40; }))
            << "no orange player\n" << p.Log();

        // The game maker's edits: a script that says it was reloaded, a blue player.
        std::string script = wytest::ReadFile(src + "/main/player.script");
        script += "\nfunction on_reload(self)\n    print(\"player: reloaded, version 2\")\nend\n";
        ASSERT_TRUE(wytest::WriteFile(src + "/main/player.script", script));
        wyRecordTest::Run({WY_IMAGEC, "square", "16", "3050f0", src + "/main/player.png"}, &status);
        ASSERT_EQ(0, status);
        ASSERT_TRUE(BuildContent(src, out, &log)) << log;
        const size_t requests_before = server.Requests().size();

        for (const char* resource : {"/main/player.scriptc", "/main/player_atlas.texturec"})
        {
            std::string body;
            const std::string reload = StringField(1, resource);
            EXPECT_EQ(200, Curl(service + "/post/@resource/reload", &body, &reload)) << resource;
        }
        EXPECT_TRUE(p.WaitForLine("player: reloaded, version 2")) << p.Log();
        int blue = 0;
        EXPECT_TRUE(p.WaitFor([&] {
            const std::vector<uint32_t> px = p.Frame(&width, &height);
            blue = CountNear(px, 0x30, 0x50, 0xf0);
            return blue > 40 && CountNear(px, 0xf0, 0xa0, 0x30) == 0;
        })) << blue << " blue pixels\n" << p.Log();
        if (s.m_Served)
        {
            // Both came anew from the server, not from the disk cache.
            int fetched = 0;
            const std::vector<wytest::SeenRequest> seen = server.Requests();
            for (size_t i = requests_before; i < seen.size(); ++i)
                fetched += seen[i].Path() == "/main/player.scriptc" || seen[i].Path() == "/main/player_atlas.texturec";
            EXPECT_EQ(2, fetched);
        }
        Play(p);
        // One start: the game was never restarted.
        const std::string all = p.Log();
        const size_t first = all.find("player: ready");
        EXPECT_NE(std::string::npos, first);
        EXPECT_EQ(std::string::npos, all.find("player: ready", first + 1)) << all;
    }
}

namespace
{
    // A UDP socket on loopback for SSDP: bound to port (0 for any) and
    // sending multicast through lo; with join, a member of the SSDP group.
    int SsdpSocket(uint16_t port, bool join)
    {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            return -1;
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        struct sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(join ? INADDR_ANY : INADDR_LOOPBACK);
        struct in_addr lo;
        lo.s_addr = htonl(INADDR_LOOPBACK);
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &lo, sizeof(lo));
        unsigned char loop = 1;
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop));
        if (bind(fd, (struct sockaddr*)&a, sizeof(a)) != 0)
        {
            close(fd);
            return -1;
        }
        if (join)
        {
            struct ip_mreq m;
            inet_pton(AF_INET, "239.255.255.250", &m.imr_multiaddr);
            m.imr_interface = lo;
            if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof(m)) != 0)
            {
                close(fd);
                return -1;
            }
        }
        return fd;
    }

    // Every datagram waiting on fd.
    std::string Drain(int fd)
    {
        std::string all;
        char buf[2048];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT)) > 0)
            all.append(buf, (size_t)n);
        return all;
    }
}

// Without --dev-services-on-network the engine sends no SSDP datagram: a
// member of the group on loopback (where the test namespace routes
// multicast) hears nothing through a whole play.
TEST_F(GamePlay, WithoutTheNetworkSwitchNoSsdpDatagramIsSent)
{
    const int group = SsdpSocket(1900, true);
    ASSERT_GE(group, 0) << strerror(errno);
    // The listener hears a datagram sent to the group on loopback.
    const int sender = SsdpSocket(0, false);
    ASSERT_GE(sender, 0);
    struct sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons(1900);
    inet_pton(AF_INET, "239.255.255.250", &to.sin_addr);
    ASSERT_EQ(5, sendto(sender, "probe", 5, 0, (struct sockaddr*)&to, sizeof(to))) << strerror(errno);
    close(sender);
    std::string heard;
    for (int i = 0; i < 250 && heard.empty(); ++i)
    {
        heard = Drain(group);
        usleep(20000);
    }
    ASSERT_EQ("probe", heard);

    std::vector<std::string> args = Ports();
    args.push_back(Fixture("game/game.projectc"));
    Program p(m_Display, args, m_Dir.Path() + "/ssdp.log");
    Play(p);
    EXPECT_EQ("", Drain(group));
    close(group);
}

// With --dev-services-on-network the engine announces itself on loopback
// and an M-SEARCH there finds it; the description it points to names the
// engine service's port and the log port, where a client reads the game's
// lines.
TEST_F(GamePlay, WithTheNetworkSwitchASearchOnLoopbackFindsTheEngine)
{
    const int group = SsdpSocket(1900, true);
    ASSERT_GE(group, 0) << strerror(errno);
    std::vector<std::string> args = Ports();
    const std::string service_port = args[0].substr(args[0].find('=') + 1);
    args.push_back("--dev-services-on-network");
    args.push_back(Fixture("game/game.projectc"));
    Program p(m_Display, args, m_Dir.Path() + "/ssdp_on.log");
    ASSERT_TRUE(p.WaitForLine("player: collided with the ground")) << p.Log();

    const int searcher = SsdpSocket(0, false);
    ASSERT_GE(searcher, 0) << strerror(errno);
    struct sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons(1900);
    inet_pton(AF_INET, "239.255.255.250", &to.sin_addr);
    const std::string search = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                               "MX: 1\r\nST: upnp:rootdevice\r\n\r\n";
    std::string answer;
    for (int i = 0; i < 500 && answer.find("LOCATION: ") == std::string::npos; ++i)
    {
        // Asked again every second: the service may still be starting.
        if (i % 50 == 0)
            sendto(searcher, search.data(), search.size(), 0, (struct sockaddr*)&to, sizeof(to));
        answer += Drain(searcher);
        usleep(20000);
    }
    close(searcher);
    const size_t at = answer.find("LOCATION: ");
    ASSERT_NE(std::string::npos, at) << answer << "\n" << p.Log();
    const size_t start = at + strlen("LOCATION: ");
    const std::string location = answer.substr(start, answer.find("\r\n", start) - start);
    EXPECT_EQ(0u, location.find("http://127.0.0.1:")) << location;
    // A client no one here wrote finds it there too.
    int status = -1;
    const std::string found = wyRecordTest::Run(
        {"/usr/bin/gssdp-discover", "-i", "lo", "-t", "upnp:rootdevice", "-n", "3"}, &status);
    EXPECT_EQ(0, status) << found;
    EXPECT_NE(std::string::npos, found.find(location)) << found;

    std::string description;
    ASSERT_EQ(200, Curl(location, &description)) << location;
    EXPECT_NE(std::string::npos, description.find(":" + service_port + "</torvex:url>")) << description;
    const size_t lp = description.find("<torvex:logPort>");
    ASSERT_NE(std::string::npos, lp) << description;
    const int log_port = atoi(description.c_str() + lp + strlen("<torvex:logPort>"));
    ASSERT_GT(log_port, 0) << description;

    const int log = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(log, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)log_port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, connect(log, (struct sockaddr*)&a, sizeof(a))) << strerror(errno);
    ASSERT_TRUE(p.Tap(XK_Right, "player: pushed right")) << p.Log();
    std::string lines;
    for (int i = 0; i < 500 && lines.find("player: pushed right") == std::string::npos; ++i)
    {
        lines += Drain(log);
        usleep(20000);
    }
    close(log);
    EXPECT_NE(std::string::npos, lines.find("player: pushed right")) << lines;
    const std::string heard = Drain(group);
    close(group);
    EXPECT_NE(std::string::npos, heard.find("NOTIFY * HTTP/1.1\r\n")) << heard;
}
