// Menus through real input: a host program with a plain X11 window (no GTK of
// its own) pops menus up and installs its main menu, and a driver sends XTest
// key and pointer events (xdotool) as a user would, reading the menus' windows
// off the display. Every wait polls with a generous limit, so a loaded machine
// only makes the tests slower.
#include "qor_menu.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

const uint32_t kHostBackground = 0x336699; // the host window's colour
const int kHostX = 100, kHostY = 80;       // where the host puts its window
const int kPopupX = 20, kPopupY = 30;      // where in it the host pops menus up
const int kWaitMs = 15000;

gint64 NowMs()
{
    return g_get_monotonic_time() / 1000;
}

// Polls done until it holds or timeout_ms pass; pump runs between polls (the
// GLib loop, for a test that shows menus in its own process).
bool WaitUntil(const std::function<bool()>& done, int timeout_ms = kWaitMs, const std::function<void()>& pump = nullptr)
{
    gint64 end = NowMs() + timeout_ms;
    for (;;)
    {
        if (done())
            return true;
        if (NowMs() > end)
            return false;
        if (pump)
            pump();
        usleep(5000);
    }
}

void PumpGlib()
{
    while (g_main_context_iteration(nullptr, FALSE))
    {
    }
}

std::vector<char*> Argv(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Runs a tool (xdotool, xwd) without a shell and waits for it; true when it
// exits with 0.
bool RunTool(const std::vector<std::string>& args, const std::function<void()>& pump = nullptr)
{
    std::vector<char*> argv = Argv(args);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    bool done = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30000, pump);
    if (!done)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The driver's own connection, for reading the display's state.
Display* g_Display = nullptr;

// Moves the pointer and waits until the server has it there (xdotool's own
// wait never ends when the pointer is there already).
bool MoveTo(int x, int y, const std::function<void()>& pump = nullptr)
{
    if (!RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}, pump))
        return false;
    return WaitUntil(
        [&] {
            Window root = 0, child = 0;
            int rx = -1, ry = -1, wx = 0, wy = 0;
            unsigned mask = 0;
            XQueryPointer(g_Display, DefaultRootWindow(g_Display), &root, &child, &rx, &ry, &wx, &wy, &mask);
            return rx == x && ry == y;
        },
        kWaitMs, pump);
}

bool Click(const std::function<void()>& pump = nullptr)
{
    return RunTool({"xdotool", "click", "1"}, pump);
}

bool Key(const char* key, const std::function<void()>& pump = nullptr)
{
    return RunTool({"xdotool", "key", key}, pump);
}

// A host program run with pipes on its standard input and output and its
// standard error in a file.
struct Host
{
    pid_t m_Pid = -1;
    int m_In = -1;
    int m_Out = -1;
    std::string m_Buffer;
    std::string m_ErrFile;

    bool Start(const std::vector<std::string>& args, const std::string& err_file, bool with_display = true)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return false;
        m_ErrFile = err_file;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            if (with_display || strncmp(*e, "DISPLAY=", 8) != 0)
                env.push_back(*e);
        env.push_back(nullptr);
        std::vector<char*> argv = Argv(args);
        int rc = posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_In = in[1];
        m_Out = out[0];
        if (rc != 0)
            m_Pid = -1;
        return rc == 0;
    }

    // The next line of output, without its newline; false on timeout or end.
    bool ReadLine(std::string* line, int timeout_ms = kWaitMs)
    {
        gint64 end = NowMs() + timeout_ms;
        for (;;)
        {
            size_t nl = m_Buffer.find('\n');
            if (nl != std::string::npos)
            {
                *line = m_Buffer.substr(0, nl);
                m_Buffer.erase(0, nl + 1);
                return true;
            }
            int left = (int)(end - NowMs());
            if (left <= 0)
                return false;
            pollfd p = {m_Out, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                continue;
            char chunk[256];
            ssize_t n = read(m_Out, chunk, sizeof(chunk));
            if (n <= 0)
                return false;
            m_Buffer.append(chunk, (size_t)n);
        }
    }

    // The line that follows prefix and a space ("result 2" gives "2").
    std::string Expect(const std::string& prefix)
    {
        std::string line;
        if (!ReadLine(&line))
            return "(no line)";
        if (line.compare(0, prefix.size() + 1, prefix + " ") != 0)
            return "(unexpected: " + line + ")";
        return line.substr(prefix.size() + 1);
    }

    void CloseInput()
    {
        if (m_In >= 0)
            close(m_In);
        m_In = -1;
    }

    // The exit status, or -1 when it did not end in time (then it is killed).
    int Wait(int timeout_ms = kWaitMs)
    {
        if (m_Pid < 0)
            return -1;
        int status = 0;
        bool ended = WaitUntil([&] { return waitpid(m_Pid, &status, WNOHANG) == m_Pid; }, timeout_ms);
        if (!ended)
        {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, &status, 0);
        }
        m_Pid = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Errors() const
    {
        std::ifstream in(m_ErrFile);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    ~Host()
    {
        CloseInput();
        Wait(5000);
        if (m_Out >= 0)
            close(m_Out);
    }
};

struct Rect
{
    Window m_Id;
    int m_X, m_Y, m_W, m_H;
    bool m_Override; // override-redirect: a menu, not a window
};

int IgnoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// The shown top-level windows of process pid, bottom of the stack first.
std::vector<Rect> WindowsOf(Display* display, pid_t pid)
{
    std::vector<Rect> found;
    Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i)
    {
        XWindowAttributes a;
        // GTK keeps a few helper windows mapped off the screen.
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable || a.x + a.width <= 0 ||
            a.y + a.height <= 0)
            continue;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool match = false;
        if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data)
        {
            match = format == 32 && items == 1 && (pid_t)(*(unsigned long*)data) == pid;
            XFree(data);
        }
        if (match)
            found.push_back({children[i], a.x, a.y, a.width, a.height, a.override_redirect != 0});
    }
    if (children)
        XFree(children);
    return found;
}

std::vector<Rect> MenusOf(Display* display, pid_t pid)
{
    std::vector<Rect> menus;
    for (const Rect& r : WindowsOf(display, pid))
        if (r.m_Override)
            menus.push_back(r);
    return menus;
}

// A screenshot in XWD form (as xwd writes it), as 0xRRGGBB pixels.
struct Shot
{
    int m_W = 0, m_H = 0;
    std::vector<uint32_t> m_Pixels;

    uint32_t At(int x, int y) const { return m_Pixels[(size_t)y * m_W + x]; }

    bool Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto be32 = [&](size_t at) {
            return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
        };
        if (b.size() < 100 || be32(4) != 7 || be32(8) != 2)
            return false;
        uint32_t header = be32(0), w = be32(16), h = be32(20), msb = be32(28), bits = be32(44), line = be32(48);
        uint32_t masks[3] = {be32(56), be32(60), be32(64)};
        size_t data = (size_t)header + (size_t)be32(76) * 12;
        // xwd packs a 24-bit image in 3 bytes a pixel (lines keep their pad).
        uint32_t size = bits / 8;
        if (w == 0 || h == 0 || (bits != 24 && bits != 32) || line < w * size || data + (size_t)line * h > b.size())
            return false;
        m_W = (int)w;
        m_H = (int)h;
        m_Pixels.resize((size_t)w * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                const unsigned char* p = &b[data + (size_t)y * line + x * size];
                uint32_t v = 0;
                for (uint32_t i = 0; i < size; ++i)
                    v |= (uint32_t)p[i] << (msb ? 8 * (size - 1 - i) : 8 * i);
                uint32_t rgb = 0;
                for (uint32_t mask : masks)
                    rgb = rgb << 8 | (((v & mask) >> __builtin_ctz(mask ? mask : 1)) & 0xff);
                m_Pixels[(size_t)y * w + x] = rgb;
            }
        return true;
    }

    // The share of the rectangle's pixels (a small margin left out) that are
    // not the colour.
    double NotColour(const Rect& r, uint32_t colour) const
    {
        int total = 0, other = 0;
        for (int y = r.m_Y + 2; y < r.m_Y + r.m_H - 2; ++y)
            for (int x = r.m_X + 2; x < r.m_X + r.m_W - 2; ++x)
            {
                if (x < 0 || y < 0 || x >= m_W || y >= m_H)
                    continue;
                ++total;
                other += At(x, y) != colour;
            }
        return total ? (double)other / total : 0.0;
    }
};

class Input : public ::testing::Test
{
public:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Dir = std::string(QORM_INPUT_TEST_DIR) + "/" + info->test_suite_name() + "." + info->name();
        std::error_code ec;
        std::filesystem::remove_all(m_Dir, ec);
        // GTK and the libraries under it keep settings and caches in the
        // user's folders: here they land in the test's own.
        const char* folders[][2] = {
            {"HOME", "home"},           {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
            {"XDG_DATA_HOME", "data"},  {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "runtime"},
        };
        for (auto& f : folders)
        {
            std::string path = m_Dir + "/" + f[1];
            std::filesystem::create_directories(path, ec);
            ASSERT_FALSE(ec) << path;
            chmod(path.c_str(), 0700);
            setenv(f[0], path.c_str(), 1);
        }
        XSetErrorHandler(IgnoreXErrors);
        m_Display = XOpenDisplay(nullptr);
        ASSERT_NE(m_Display, nullptr) << "no display (DISPLAY unset?)";
        g_Display = m_Display;
        // The pointer starts where no menu opens.
        ASSERT_TRUE(MoveTo(1, 1));
    }

    void TearDown() override
    {
        if (m_Display)
            XCloseDisplay(m_Display);
        g_Display = nullptr;
    }

    // Starts the host with args and reads the window it shows.
    void StartHost(Host& host, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {QORM_HOST_FILE};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(host.Start(argv, m_Dir + "/host-" + std::to_string(m_Hosts++) + ".err"));
        std::string id = host.Expect("window");
        ASSERT_EQ(id.compare(0, 2, "0x"), 0) << id << host.Errors();
        m_HostWindow = (Window)strtoul(id.c_str(), nullptr, 16);
    }

    // Waits until process pid shows count menus (a root menu and its open
    // submenus); they come back bottom first.
    std::vector<Rect> WaitForMenus(pid_t pid, size_t count, const std::function<void()>& pump = nullptr)
    {
        std::vector<Rect> menus;
        bool shown = WaitUntil(
            [&] {
                menus = MenusOf(m_Display, pid);
                return menus.size() == count;
            },
            kWaitMs, pump);
        EXPECT_TRUE(shown) << "menus shown: " << menus.size() << ", expected " << count;
        return menus;
    }

    std::string m_Dir;
    Display* m_Display = nullptr;
    Window m_HostWindow = 0;
    int m_Hosts = 0;
};

Rect Centre(const Rect& r)
{
    return {r.m_Id, r.m_X + r.m_W / 2, r.m_Y + r.m_H / 2, 0, 0, r.m_Override};
}

TEST_F(Input, PopupOverAPlainX11WindowChosenWithThePointer)
{
    Host host;
    StartHost(host, {"popup", "classic"});
    std::vector<Rect> menus = WaitForMenus(host.m_Pid, 1);
    ASSERT_EQ(menus.size(), 1u) << host.Errors();
    // X11 counts from the window's top left, as the host does.
    EXPECT_EQ(menus[0].m_X, kHostX + kPopupX);
    EXPECT_EQ(menus[0].m_Y, kHostY + kPopupY);

    // The submenu is the middle of three items of one height: hovering
    // opens it, and its only item is a click at its centre.
    Rect over = Centre(menus[0]);
    ASSERT_TRUE(MoveTo(over.m_X, over.m_Y));
    menus = WaitForMenus(host.m_Pid, 2);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_GE(menus[1].m_X, menus[0].m_X + menus[0].m_W / 2) << "the submenu opens to the right";

    // Seen drawn, not only answered: the screenshot stays in the test's folder.
    std::string path = m_Dir + "/popup.xwd";
    Shot shot;
    double menu_drawn = 0, sub_drawn = 0;
    bool drawn = WaitUntil([&] {
        if (!RunTool({"xwd", "-root", "-silent", "-out", path}) || !shot.Read(path))
            return false;
        menu_drawn = shot.NotColour(menus[0], kHostBackground);
        sub_drawn = shot.NotColour(menus[1], kHostBackground);
        return menu_drawn > 0.9 && sub_drawn > 0.9;
    });
    EXPECT_TRUE(drawn) << "menu " << menu_drawn << ", submenu " << sub_drawn;
    ASSERT_GT(shot.m_W, kHostX + 10);
    EXPECT_EQ(shot.At(kHostX + 5, kHostY + 5), kHostBackground) << "the host's window, beside the menu";

    Rect item = Centre(menus[1]);
    ASSERT_TRUE(MoveTo(item.m_X, item.m_Y));
    ASSERT_TRUE(Click());
    EXPECT_EQ(host.Expect("result"), "2") << host.Errors();
    EXPECT_EQ(host.Wait(), 0) << host.Errors();
}

TEST_F(Input, PopupAnswersKeysAndClicks)
{
    struct Case
    {
        const char* m_Name;
        const char* m_List;
        std::function<void(Input*, Host&, const Rect&)> m_Act;
        const char* m_Result;
    } cases[] = {
        {"the submenu's label by keys", "classic",
         [](Input* t, Host& h, const Rect&) {
             ASSERT_TRUE(Key("Down"));
             ASSERT_TRUE(Key("Down"));
             ASSERT_TRUE(Key("Right"));
             ASSERT_EQ(t->WaitForMenus(h.m_Pid, 2).size(), 2u);
             ASSERT_TRUE(Key("Return"));
         },
         "2"},
        {"Escape dismisses", "classic", [](Input*, Host&, const Rect&) { ASSERT_TRUE(Key("Escape")); }, "0"},
        {"the submenu's title is no choice", "classic",
         [](Input* t, Host& h, const Rect& menu) {
             Rect title = Centre(menu);
             ASSERT_TRUE(MoveTo(title.m_X, title.m_Y));
             ASSERT_TRUE(Click());
             ASSERT_EQ(t->WaitForMenus(h.m_Pid, 2).size(), 2u);
             ASSERT_TRUE(Key("Escape"));
             ASSERT_TRUE(Key("Escape"));
         },
         "0"},
        // A click on the disabled first item leaves the menu open, and the
        // keys pass over it: 3 comes out, not 5.
        {"a disabled item cannot be chosen", "disabled",
         [](Input*, Host&, const Rect& menu) {
             ASSERT_TRUE(MoveTo(menu.m_X + menu.m_W / 2, menu.m_Y + menu.m_H / 4));
             ASSERT_TRUE(Click());
             ASSERT_TRUE(Key("Down"));
             ASSERT_TRUE(Key("Return"));
         },
         "3"},
        {"null titles and an unterminated submenu", "null",
         [](Input*, Host&, const Rect&) { ASSERT_TRUE(Key("Escape")); }, "0"},
        {"a click outside dismisses", "classic",
         [](Input*, Host&, const Rect&) {
             ASSERT_TRUE(MoveTo(kHostX + 390, kHostY + 290));
             ASSERT_TRUE(Click());
         },
         "0"},
        {"the host's window going away closes it", "classic",
         [](Input* t, Host&, const Rect&) {
             ASSERT_TRUE(RunTool({"xdotool", "windowunmap", std::to_string(t->m_HostWindow)}));
         },
         "0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        ASSERT_TRUE(MoveTo(1, 1));
        Host host;
        StartHost(host, {"popup", c.m_List});
        std::vector<Rect> menus = WaitForMenus(host.m_Pid, 1);
        ASSERT_EQ(menus.size(), 1u) << host.Errors();
        c.m_Act(this, host, menus[0]);
        EXPECT_EQ(host.Expect("result"), c.m_Result) << host.Errors();
        EXPECT_EQ(host.Wait(), 0) << host.Errors();
    }
}

TEST_F(Input, PopupNeedsAFocusedWindowAndADisplay)
{
    {
        // The focus on PointerRoot: no window to show the menu in.
        Host host;
        StartHost(host, {"nofocus", "classic"});
        EXPECT_EQ(host.Expect("result"), "0");
        EXPECT_EQ(host.Wait(), 0);
        EXPECT_NE(host.Errors().find("no window is shown: no pop-up menu"), std::string::npos) << host.Errors();
    }
    {
        Host host;
        ASSERT_TRUE(host.Start({QORM_HOST_FILE, "nodisplay"}, m_Dir + "/nodisplay.err", false));
        EXPECT_EQ(host.Expect("result"), "0");
        std::string line;
        EXPECT_TRUE(host.ReadLine(&line));
        EXPECT_EQ(line, "installed");
        EXPECT_EQ(host.Wait(), 0) << host.Errors();
        std::string errors = host.Errors();
        EXPECT_NE(errors.find("no display is open: no pop-up menu"), std::string::npos) << errors;
        EXPECT_NE(errors.find("no display is open: the main menu is not installed"), std::string::npos) << errors;
    }
}

// Drives a main menu "File" {Open 1, Save 2}, "Help" {About 4} shown in a
// menu bar at bar: a click opens File, whose second item a click chooses;
// Escape and a click outside close it without a choice. next_tag gives
// the callback's next tag as text.
void DriveAppMenu(Input* t, pid_t pid, const Rect& bar, const std::function<void()>& pump,
                  const std::function<std::string()>& next_tag);

void DriveAppMenu(Input* t, pid_t pid, const Rect& bar, const std::function<void()>& pump,
                  const std::function<std::string()>& next_tag)
{
    auto open_file = [&]() -> Rect {
        EXPECT_TRUE(MoveTo(bar.m_X + 12, bar.m_Y + bar.m_H / 2, pump));
        EXPECT_TRUE(Click(pump));
        std::vector<Rect> menus = t->WaitForMenus(pid, 1, pump);
        return menus.empty() ? Rect{0, 0, 0, 0, 0, true} : menus[0];
    };
    {
        SCOPED_TRACE("a choice");
        Rect file = open_file();
        ASSERT_GT(file.m_H, 0);
        ASSERT_TRUE(MoveTo(file.m_X + file.m_W / 2, file.m_Y + file.m_H * 3 / 4, pump));
        ASSERT_TRUE(Click(pump));
        EXPECT_EQ(next_tag(), "2");
        t->WaitForMenus(pid, 0, pump);
    }
    {
        SCOPED_TRACE("Escape");
        ASSERT_GT(open_file().m_H, 0);
        ASSERT_TRUE(Key("Escape", pump));
        EXPECT_EQ(next_tag(), "0");
        t->WaitForMenus(pid, 0, pump);
    }
    {
        SCOPED_TRACE("a click outside");
        ASSERT_GT(open_file().m_H, 0);
        ASSERT_TRUE(MoveTo(1200, 1000, pump));
        ASSERT_TRUE(Click(pump));
        EXPECT_EQ(next_tag(), "0");
        t->WaitForMenus(pid, 0, pump);
    }
}

TEST_F(Input, AppMenuOfAPlainX11Host)
{
    Host host;
    StartHost(host, {"appmenu"});
    std::string line;
    ASSERT_TRUE(host.ReadLine(&line));
    ASSERT_EQ(line, "installed") << host.Errors();
    // The library's own window: the host's other shown window.
    Rect bar = {0, 0, 0, 0, 0, false};
    ASSERT_TRUE(WaitUntil([&] {
        for (const Rect& r : WindowsOf(m_Display, host.m_Pid))
            if (!r.m_Override && r.m_Id != m_HostWindow)
                bar = r;
        return bar.m_Id != 0;
    })) << host.Errors();
    DriveAppMenu(this, host.m_Pid, bar, nullptr, [&] { return host.Expect("tag"); });
    // Nothing more was reported; the host ends when told to.
    host.CloseInput();
    EXPECT_TRUE(host.ReadLine(&line, 5000) == false) << line;
    EXPECT_EQ(host.Wait(), 0) << host.Errors();
}

std::vector<int> g_Tags;

void OnTag(int tag)
{
    g_Tags.push_back(tag);
}

// The GtkApplication host is this process: its window's menu bar shows the
// main menu, and the GLib loop runs while the driver waits.
TEST_F(Input, AppMenuOfAGtkApplication)
{
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkApplication* app = gtk_application_new("org.wyengine.qorminput", G_APPLICATION_NON_UNIQUE);
    ASSERT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
    g_application_set_default(G_APPLICATION(app));

    qorm_list* list = qorm_begin();
    qorm_item_sub_start(list, "File");
    qorm_item_label(list, 1, 1, "Open");
    qorm_item_label(list, 2, 1, "Save");
    qorm_item_sub_end(list);
    qorm_item_sub_start(list, "Help");
    qorm_item_label(list, 4, 1, "About");
    qorm_item_sub_end(list);
    qorm_app_menu(list, OnTag);
    qorm_release(list);

    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_widget_show_all(window);
    GtkWidget* bar = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            GList* children = gtk_container_get_children(GTK_CONTAINER(window));
            for (GList* l = children; l; l = l->next)
                if (GTK_IS_MENU_BAR(l->data))
                    bar = GTK_WIDGET(l->data);
            g_list_free(children);
            return bar && gtk_widget_get_mapped(bar);
        },
        kWaitMs, PumpGlib));
    int ox = 0, oy = 0, bx = 0, by = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            gdk_window_get_origin(gtk_widget_get_window(window), &ox, &oy);
            return gtk_widget_translate_coordinates(bar, window, 0, 0, &bx, &by) && gtk_widget_get_allocated_height(bar) > 1;
        },
        kWaitMs, PumpGlib));
    Rect where = {0, ox + bx, oy + by, gtk_widget_get_allocated_width(bar), gtk_widget_get_allocated_height(bar), false};

    g_Tags.clear();
    size_t seen = 0;
    DriveAppMenu(this, getpid(), where, PumpGlib, [&]() -> std::string {
        if (!WaitUntil([&] { return g_Tags.size() > seen; }, kWaitMs, PumpGlib))
            return "(no call)";
        return std::to_string(g_Tags[seen++]);
    });
    // A while of the loop running brings no other call.
    gint64 end = NowMs() + 300;
    WaitUntil([&] { return NowMs() > end; }, kWaitMs, PumpGlib);
    EXPECT_EQ(g_Tags.size(), seen);

    gtk_widget_destroy(window);
    PumpGlib();
    g_object_unref(app);
}

} // namespace
