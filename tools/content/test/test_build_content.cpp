// The game maker's path, run as a person would from a clean folder outside
// the repository: scripts/new-game, scripts/build-content and the program
// wyengine on the test display; and the importers' kinds (images, texture
// sets, sounds, fonts) loaded by the program.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <wytest/files.h>
#include <wytest/temp.h>

#include "free_ports.h"
#include "x11_window.h"

// Builds small game projects in a temporary folder with the repository's scripts, runs the engine
// program on the compiled result, and judges it by its log text, its window's pixels and its exit
// code. Script and Program both start their child through Spawn, which gives it the environment
// made by Env and sends its output to a log file. A test that runs the program waits for a line
// printed by the game's own scripts; where pixels or keys matter, FindWindow must succeed first,
// because Frame and Key depend on the window size and focus it sets. Close comes before
// ExitedCleanly and the last look at the log, so that shutdown is covered too. The rebuild test
// starts no program and reads only the build script's output.
extern char** environ;

namespace
{
    // The environment with the content tools of this build named.
    std::vector<std::string> Env()
    {
        // The null driver lets OpenAL Soft mix sound without a sound device, so the sound checks
        // also work on a machine that has none.
        std::vector<std::string> env = {std::string("WY_CONTENT_KINDS_FILE=") + WY_CONTENT_KINDS_FILE, "ALSOFT_DRIVERS=null",
                                        "WY_JOBS=2"};
        // The inherited values of these two names are dropped so that they cannot compete with the
        // ones set above. The lengths 22 and 15 include the equals sign, so a longer name that
        // merely begins alike is still passed on.
        for (char** e = environ; *e; ++e)
            if (strncmp(*e, "WY_CONTENT_KINDS_FILE=", 22) != 0 && strncmp(*e, "ALSOFT_DRIVERS=", 15) != 0)
                env.push_back(*e);
        return env;
    }

    // Starts program with args in cwd, standard output and error into log_path.
    pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                const std::string& log_path)
    {
        // The argument array holds pointers into these strings, so the vector must be complete
        // before the first pointer is taken and must live until the spawn call returns. The same
        // holds for the environment strings below.
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(&a[0]);
        // posix_spawn finds the end of the array by this null pointer; the environment array needs
        // one too.
        argv.push_back(nullptr);
        std::vector<std::string> env = Env();
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // File actions run in the child in the order they are added. Reading from /dev/null gives
        // a child that asks for input an end of file instead of letting it wait on the terminal.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // Appending keeps what the file already holds, so two runs that must be told apart need
        // different log paths. The file is opened before the change of folder, so a relative path
        // would count from the test's own folder.
        posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Must follow the open above: error output then shares one file offset with standard
        // output, and the two interleave in the log instead of overwriting each other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // Changes the folder of the child alone; the test process stays where it is. The _np call
        // is an extension, not part of older POSIX.
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        pid_t pid = 0;
        // Unlike posix_spawnp this does not search PATH, so program has to be a path to the file.
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? pid : -1;
    }

    // Runs one of the repository's scripts in cwd; its exit code, its output in *out.
    int Script(const char* name, const std::vector<std::string>& args, const std::string& cwd, std::string* out)
    {
        const std::string log = wytest::MakeTempFile("content_log");
        // The log is read only after waitpid has returned, so it holds all that the script itself
        // wrote.
        pid_t pid = Spawn(std::string(WY_SOURCE_ROOT) + "/scripts/" + name, args, cwd, log);
        int status = -1;
        if (pid > 0)
            waitpid(pid, &status, 0);
        *out = wytest::ReadFile(log);
        unlink(log.c_str());
        // A script that could not be started or was ended by a signal gives -1, which no normal
        // exit code can equal, as those lie in 0..255.
        return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Channels are int rather than bytes so that differences can go negative before abs is taken.
    struct Rgb
    {
        int r, g, b;
    };

    // The program over a compiled project, its window and its log.
    class Program
    {
    public:
        // The program starts at once in the constructor. It runs in "/", so the project path must
        // be absolute. The engine service takes port base and the profiler base + 1.
        Program(Display* dpy, const std::string& project, const std::string& log) : m_Display(dpy), m_Log(log)
        {
            const int base = wyEngineTest::FreePorts();
            m_Pid = Spawn(WY_ENGINE_PROGRAM,
                          {"--engine-service-port=" + std::to_string(base),
                           "--profiler-port=" + std::to_string(base + 1), project},
                          "/", log);
        }
        ~Program()
        {
            // Exited comes first because a child that has already been reaped no longer owns its
            // process id, and a signal could then reach some other process. After the kill,
            // waitpid keeps the child from staying behind as a zombie.
            if (m_Pid > 0 && !Exited())
            {
                kill(m_Pid, SIGKILL);
                waitpid(m_Pid, nullptr, 0);
            }
        }
        // Reads the whole file again at each call, which is what lets a polling predicate see new
        // lines.
        std::string Log() const { return wytest::ReadFile(m_Log); }
        // waitpid hands over a child's status only once, so the result is kept in m_Exited and
        // m_Status and later calls answer from there. WNOHANG makes it return at once while the
        // program runs.
        bool Exited()
        {
            if (!m_Exited && m_Pid > 0 && waitpid(m_Pid, &m_Status, WNOHANG) == m_Pid)
                m_Exited = true;
            return m_Exited;
        }
        // Waits (30 s at most, many times what it takes) until pred holds; false when it never did.
        bool WaitFor(const std::function<bool()>& pred)
        {
            // 1500 rounds of 20 ms make the 30 s; the time pred itself takes comes on top.
            for (int i = 0; i < 1500; ++i)
            {
                if (pred())
                    return true;
                // A program that has ended fails the wait at once instead of using up the 30 s.
                // The predicate is asked before this, so a line logged by a program that has
                // already exited is still found, and a predicate that asks for the exit itself can
                // succeed.
                if (Exited())
                    return false;
                usleep(20000);
            }
            return false;
        }
        // Searches the log from its start, so text printed before the call counts as well. Lines
        // can therefore be awaited in any order, but the text must be distinctive enough not to
        // match something else.
        bool WaitForLine(const std::string& text)
        {
            return WaitFor([&] { return Log().find(text) != std::string::npos; });
        }
        // Returns false while the window is absent or has another size, so it can be used as a
        // polling predicate while the program starts up. The size is stored only on success, and
        // Frame uses it.
        bool FindWindow(const char* title, int width, int height)
        {
            m_Window = wyEngineTest::FindWindow(m_Display, title);
            XWindowAttributes a = {};
            if (!m_Window || !XGetWindowAttributes(m_Display, m_Window, &a) || a.width != width || a.height != height)
                return false;
            m_Width = width;
            m_Height = height;
            // XTest keys go to whichever window holds the input focus, so without this the program
            // might hear none of them. XSync then waits until the server has handled the request.
            XSetInputFocus(m_Display, m_Window, RevertToParent, CurrentTime);
            XSync(m_Display, False);
            return true;
        }
        // The window's pixels, rows from the top.
        std::vector<Rgb> Frame()
        {
            std::vector<Rgb> px((size_t)m_Width * m_Height);
            XImage* image = XGetImage(m_Display, m_Window, 0, 0, m_Width, m_Height, AllPlanes, ZPixmap);
            // An empty result stands for a failed capture. CentreX counts no pixels in it, so a
            // wait built on it simply tries again.
            if (!image)
                return {};
            for (int y = 0; y < m_Height; ++y)
                for (int x = 0; x < m_Width; ++x)
                {
                    const unsigned long p = XGetPixel(image, x, y);
                    // Takes the pixel as eight bits a channel with red highest: 0xf0a030 becomes
                    // 240, 160, 48.
                    px[(size_t)y * m_Width + x] = {(int)((p >> 16) & 0xff), (int)((p >> 8) & 0xff), (int)(p & 0xff)};
                }
            XDestroyImage(image);
            return px;
        }
        // The symbol is turned into a key code by the display's own keymap. A pressed key stays
        // down on the display until the matching call with down false, so each press needs its
        // release.
        void Key(KeySym sym, bool down)
        {
            XTestFakeKeyEvent(m_Display, XKeysymToKeycode(m_Display, sym), down ? True : False, CurrentTime);
            XSync(m_Display, False);
        }
        void Close()
        {
            wyEngineTest::CloseWindow(m_Display, m_Window);
            // The predicate never holds, so the wait ends when the program exits or the time runs
            // out. Its result is dropped; ExitedCleanly tells the two apart afterwards.
            WaitFor([&] { return false; }); // until it exits
        }
        // Exited has to come first, since it is what fills m_Status. A program killed by a signal
        // or still running does not count as clean.
        bool ExitedCleanly() { return Exited() && WIFEXITED(m_Status) && WEXITSTATUS(m_Status) == 0; }
        int m_Width = 0, m_Height = 0;

    private:
        Display* m_Display;
        std::string m_Log;
        pid_t m_Pid = -1;
        bool m_Exited = false;
        int m_Status = 0;
        Window m_Window = 0;
    };

    // Centre x of the pixels of colour near c (within 40 a channel), -1 when none.
    int CentreX(const std::vector<Rgb>& px, int width, Rgb c, int* count)
    {
        // The mean of the matching columns, cut to a whole number: a block over columns 296 to 343
        // gives 319, from 319.5. The width must be the one px was captured with, because the
        // column is the index modulo width.
        long sum = 0;
        *count = 0;
        for (size_t i = 0; i < px.size(); ++i)
            if (abs(px[i].r - c.r) < 40 && abs(px[i].g - c.g) < 40 && abs(px[i].b - c.b) < 40)
            {
                sum += (long)(i % width);
                ++*count;
            }
        return *count ? (int)(sum / *count) : -1;
    }

    // Bright pixels in the rectangle [x0, x1) x [y0, y1), rows from the top.
    int Bright(const std::vector<Rgb>& px, int width, int x0, int x1, int y0, int y1)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
            {
                const Rgb& p = px[(size_t)y * width + x];
                // All three channels must exceed 160, so white text counts while a strong colour
                // does not: the orange player has a blue of only 48. The caller keeps the
                // rectangle inside the frame.
                n += p.r > 160 && p.g > 160 && p.b > 160;
            }
        return n;
    }

    // Each test gets its own fixture object and so a fresh temporary folder. That folder is also
    // where the scripts are run, which shows that they do not depend on the repository being the
    // current folder.
    class ContentBuild : public wyEngineTest::XTestDisplayTest
    {
    protected:
        wytest::TempDir m_Dir{"content"};
    };
}

TEST_F(ContentBuild, TheNewGameTemplateRunsAndItsSpriteFollowsTheArrowKeys)
{
    std::string out;
    ASSERT_EQ(0, Script("new-game", {"mygame"}, m_Dir.Path(), &out)) << out;
    // Both builds start from the same sources but go to separate folders, so each run below sees
    // only its own kind of output.
    ASSERT_EQ(0, Script("build-content", {"--archive", "mygame", "mygame-build"}, m_Dir.Path(), &out)) << out;
    // From the compiled files, then from the archive alone.
    ASSERT_EQ(0, Script("build-content", {"mygame", "loose"}, m_Dir.Path(), &out)) << out;
    struct Case
    {
        const char* m_Folder;
        const char* m_Loads;
    };
    // The log names where the data came from. An absolute path marks the loose files and "arc:"
    // the archive, so the second case cannot pass by reading loose files.
    const Case cases[] = {{"loose", "Loading data from: /"}, {"mygame-build", "Loading data from: arc:"}};
    const Rgb orange = {0xf0, 0xa0, 0x30};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.m_Folder);
        // Spawn appends to its log, so a shared file would let lines of the first run satisfy the
        // waits of the second.
        const std::string log = m_Dir.Path() + "/" + k.m_Folder + ".log";
        Program p(m_Display, m_Dir.Path() + "/" + k.m_Folder + "/game.projectc", log);
        ASSERT_TRUE(p.WaitForLine("player: ready")) << p.Log();
        EXPECT_NE(std::string::npos, p.Log().find(k.m_Loads)) << p.Log();
        ASSERT_TRUE(p.WaitFor([&] { return p.FindWindow("My game", 640, 360); })) << p.Log();
        int count = 0, start = -1;
        // The 48 x 48 player (its 2-texel border dark) at the window's centre.
        ASSERT_TRUE(p.WaitFor([&] {
            start = CentreX(p.Frame(), p.m_Width, orange, &count);
            // The border leaves 44 x 44 = 1936 orange pixels. Asking for more than 1500 allows for
            // blended edges while still requiring most of the player to be drawn.
            return count > 1500;
        })) << "no orange player in the window";
        EXPECT_NEAR(320, start, 3);
        // The score label at the top: white text inside its 200 x 24 box.
        EXPECT_GT(Bright(p.Frame(), p.m_Width, 220, 420, 8, 32), 30);

        // The key is held through the whole wait, since the player needs time to travel more than
        // 40 pixels.
        p.Key(XK_Right, true);
        int now = start;
        const bool moved = p.WaitFor([&] {
            now = CentreX(p.Frame(), p.m_Width, orange, &count);
            return now > start + 40;
        });
        // Released before the result is checked and whether or not the player moved, so that the
        // key does not stay down on the display for the next case.
        p.Key(XK_Right, false);
        EXPECT_TRUE(moved) << "the player stayed at x " << now << "\n" << p.Log();

        // The space bar counts the score up, and the label shows more text.
        const int before = Bright(p.Frame(), p.m_Width, 220, 420, 8, 32);
        p.Key(XK_space, true);
        p.Key(XK_space, false);
        // The log line shows that the script counted the key; the pixel check after it shows that
        // the new score was also drawn.
        EXPECT_TRUE(p.WaitForLine("player: score 1")) << p.Log();
        int after = 0;
        EXPECT_TRUE(p.WaitFor([&] {
            after = Bright(p.Frame(), p.m_Width, 220, 420, 8, 32);
            // Any difference passes, because a new digit may cover more or fewer pixels than the
            // old one.
            return after != before;
        })) << "the score text did not change";
        // The log is searched for errors only after the program has closed, so errors logged
        // during shutdown count too.
        p.Close();
        EXPECT_TRUE(p.ExitedCleanly()) << p.Log();
        EXPECT_EQ(std::string::npos, p.Log().find("ERROR")) << p.Log();
    }
}

namespace
{
    // A size x size PNG of one colour per quadrant (rows from the top).
    void WritePng(const std::string& path, int size, Rgb tl, Rgb tr, Rgb bl, Rgb br)
    {
        std::vector<uint8_t> px((size_t)size * size * 4);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                // For size 16 the point x 8, y 7 is in the upper half but no longer in the left
                // one, so it takes tr. An even size gives four equal quadrants.
                const Rgb c = y < size / 2 ? (x < size / 2 ? tl : tr) : (x < size / 2 ? bl : br);
                uint8_t* p = &px[((size_t)y * size + x) * 4];
                p[0] = (uint8_t)c.r, p[1] = (uint8_t)c.g, p[2] = (uint8_t)c.b, p[3] = 255;
            }
        // The last argument is the length of a row in bytes, four a pixel. stbi_write_png returns
        // 0 when it fails.
        EXPECT_NE(0, stbi_write_png(path.c_str(), size, size, 4, px.data(), size * 4)) << path;
    }

    // The tolerance absorbs small rounding in rendering, while the test colours differ by 255 in
    // at least one channel and cannot be confused.
    bool Near(Rgb a, Rgb b) { return abs(a.r - b.r) < 24 && abs(a.g - b.g) < 24 && abs(a.b - b.b) < 24; }

    const Rgb RED = {255, 0, 0}, GREEN = {0, 255, 0}, BLUE = {0, 0, 255}, WHITE = {255, 255, 255},
              YELLOW = {255, 255, 0};

    // A project of every imported kind: a PNG as a texture (on a GUI box)
    // and through a texture set of one image, four PNG frames with two
    // animations, a WAV and an Ogg sound, and a TTF font drawing a label.
    void WriteImportProject(wytest::TempDir& dir)
    {
        // The full path is for calls that go straight to the file system, such as WritePng and
        // mkdir; dir.Write takes paths that start at the temporary folder.
        const std::string src = dir.Path() + "/src";
        dir.Write("/src/game.project", "[project]\ntitle = imports\n[bootstrap]\nmain_collection = /main.collectionc\n"
                                       "[input]\ngame_binding = /builtins/connect/game.input_bindingc\n"
                                       "[display]\nwidth = 120\nheight = 80\n");
        // Positions count y from the bottom of the 80 pixel high window, while captured rows count
        // from the top: y 60 is row 20. The test's sample points follow from these positions, so
        // the two must change together.
        dir.Write("/src/main.collection",
                  "name: \"main\"\n"
                  "instances { id: \"/quad\" prototype: \"/quad.goc\" position { x: 20 y: 60 } }\n"
                  "instances { id: \"/third\" prototype: \"/third.goc\" position { x: 60 y: 60 } }\n"
                  "instances { id: \"/walk\" prototype: \"/walk.goc\" position { x: 100 y: 60 } }\n"
                  "instances { id: \"/sign\" prototype: \"/sign.goc\" position { x: 60 y: 20 } }\n"
                  "instances { id: \"/hud\" prototype: \"/hud.goc\" }\n");
        // A GUI box written without a scale (a compiled scene's default, 0, hides it).
        dir.Write("/src/hud.go", "components { id: \"gui\" component: \"/hud.guic\" }\n");
        dir.Write("/src/hud.gui_script", "-- the scene needs a script, even one doing nothing\n");
        // Both nodes leave out the scale, and the test expects the build to report exactly 2. In
        // captured rows the picture covers x 12..28, rows 32..48 and the plain magenta box x
        // 105..115, rows 35..45.
        dir.Write("/src/hud.gui", "script: \"/hud.gui_scriptc\" material: \"/builtins/materials/gui.materialc\"\n"
                                  "textures { name: \"quad\" texture: \"/quad.texturec\" }\n"
                                  "nodes { id: \"picture\" type: TYPE_BOX texture: \"quad\" position { x: 20 y: 40 z: 0 w: 1 }\n"
                                  "  size { x: 16 y: 16 z: 0 w: 1 } color { x: 1 y: 1 z: 1 w: 1 } }\n"
                                  "nodes { id: \"box\" type: TYPE_BOX position { x: 110 y: 40 z: 0 w: 1 }\n"
                                  "  size { x: 10 y: 10 z: 0 w: 1 } color { x: 1 y: 0 z: 1 w: 1 } }\n"
                                  "max_nodes: 4\n");
        // Four different corners reveal a flip or a mirror: upside down, the top left would be
        // blue instead of red.
        WritePng(src + "/quad.png", 16, RED, GREEN, BLUE, WHITE);
        dir.Write("/src/quad.texture_set", "image: quad.png\n");
        // The set file names no animation, so the sprite asks for one called after the image,
        // "quad".
        dir.Write("/src/quad.sprite", "tile_set: \"/quad.texturesetc\" default_animation: \"quad\"\n");
        dir.Write("/src/quad.go", "components { id: \"sprite\" component: \"/quad.spritec\" }\n");
        // Each frame is one solid colour, so a single pixel tells which frame is shown.
        const Rgb frames[4] = {RED, GREEN, BLUE, YELLOW};
        // stbi_write_png creates no folders, so this one must exist before the frames are written.
        mkdir((src + "/frames").c_str(), 0755);
        for (int i = 0; i < 4; ++i)
            WritePng(src + "/frames/f" + std::to_string(i + 1) + ".png", 8, frames[i], frames[i], frames[i], frames[i]);
        // Frames count from 1, so "third" with 3 3 shows f3.png, the blue one. The walk plays its
        // four frames once at 30 a second, about 0.13 s, and is then expected to rest on the
        // yellow f4.png.
        dir.Write("/src/walk.texture_set", "# four frames\nimages: frames\n"
                                           "animation: walk 1 4 fps=30 playback=once_forward\nanimation: third 3 3\n");
        dir.Write("/src/third.sprite", "tile_set: \"/walk.texturesetc\" default_animation: \"third\"\n");
        dir.Write("/src/third.go", "components { id: \"sprite\" component: \"/third.spritec\" }\n");
        dir.Write("/src/walk.sprite", "tile_set: \"/walk.texturesetc\" default_animation: \"walk\"\n");
        // The ids "sprite", "wav" and "ogg" are the ones the script below addresses as #sprite,
        // #wav and #ogg.
        dir.Write("/src/walk.go", "components { id: \"sprite\" component: \"/walk.spritec\" }\n"
                                  "components { id: \"script\" component: \"/walk.scriptc\" }\n"
                                  "components { id: \"wav\" component: \"/wav.soundc\" }\n"
                                  "components { id: \"ogg\" component: \"/ogg.soundc\" }\n");
        // The stages wait for sound before they wait for silence, because the level is also 0
        // before a sound has started. The Ogg sound starts only when the WAV has fallen quiet, so
        // the level heard in stage 2 can only be its own.
        dir.Write("/src/walk.script",
                  "local function level()\n"
                  "  local l, r = sound.get_peak(\"master\", 0.1)\n"
                  "  return math.max(l, r)\n"
                  "end\n"
                  "function init(self)\n"
                  "  msg.post(\"#sprite\", \"play_animation\", { id = hash(\"walk\") })\n"
                  "  msg.post(\"#wav\", \"play_sound\")\n"
                  "  self.stage = 0\n"
                  "end\n"
                  "function on_message(self, message_id, message, sender)\n"
                  "  if message_id == hash(\"animation_done\") then print(\"walk done\") end\n"
                  "end\n"
                  "-- Each sound is heard, then the mix falls quiet at its end.\n"
                  "function update(self, dt)\n"
                  "  local l = level()\n"
                  "  if self.stage == 0 and l > 0.05 then self.stage = 1\n"
                  "  elseif self.stage == 1 and l == 0 then self.stage = 2; print(\"wav played\"); msg.post(\"#ogg\", "
                  "\"play_sound\")\n"
                  "  elseif self.stage == 2 and l > 0.05 then self.stage = 3\n"
                  "  elseif self.stage == 3 and l == 0 then self.stage = 4; print(\"ogg played\") end\n"
                  "end\n");
        EXPECT_TRUE(wytest::WriteFile(src + "/tone.wav",
                                      wytest::ReadFile(std::string(WY_SOUND_FIXTURES) + "/tone440_44100.wav")));
        EXPECT_TRUE(wytest::WriteFile(src + "/tone.ogg",
                                      wytest::ReadFile(std::string(WY_SOUND_FIXTURES) + "/tone660_22050.ogg")));
        dir.Write("/src/wav.sound", "sound: \"/tone.wavc\"\n");
        dir.Write("/src/ogg.sound", "sound: \"/tone.oggc\"\n");
        // Needs the DejaVu Sans font installed at this path on the machine that runs the tests.
        EXPECT_TRUE(wytest::WriteFile(src + "/Sans.ttf",
                                      wytest::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")));
        dir.Write("/src/big.font", "font: \"Sans.ttf\" material: \"/builtins/fonts/label.materialc\" size: 24\n");
        dir.Write("/src/sign.go", "components { id: \"label\" component: \"/sign.labelc\" }\n");
        // Centred on the sign at x 60, y 20, the 100 x 30 box covers x 10..110 and rows 45..75,
        // where the test looks for bright pixels.
        dir.Write("/src/sign.label", "size { x: 100 y: 30 } scale { x: 1 y: 1 z: 1 } color { x: 1 y: 1 z: 1 w: 1 }\n"
                                     "outline { } shadow { } leading: 1 tracking: 0 pivot: PIVOT_CENTER\n"
                                     "blend_mode: BLEND_MODE_ALPHA line_break: false text: \"HH\"\n"
                                     "font: \"/big.fontc\" material: \"/builtins/fonts/label.materialc\"\n");
        // These two must be passed over without a word; the test fails if either name shows up in
        // the build's output.
        dir.Write("/src/README.md", "Skipped: notes are no content.\n");
        dir.Write("/src/.editor", "Skipped: a dotfile.\n");
    }
}

TEST_F(ContentBuild, ImportedImagesSoundsAndFontsLoadInTheProgram)
{
    WriteImportProject(m_Dir);
    std::string out;
    ASSERT_EQ(0, Script("build-content", {"src", "out"}, m_Dir.Path(), &out)) << out;
    EXPECT_EQ(std::string::npos, out.find("README")) << out;
    EXPECT_EQ(std::string::npos, out.find(".editor")) << out;
    const std::string filled = "build-content: hud.gui: 2 node(s) without a scale get scale 1";
    EXPECT_NE(std::string::npos, out.find(filled)) << out;
    // Equal first and last positions mean a single occurrence. They would also be equal if the
    // text were absent, so the check before this one is needed as well.
    EXPECT_EQ(out.find(filled), out.rfind(filled)) << "said more than once:\n" << out;
    Program p(m_Display, m_Dir.Path() + "/out/game.projectc", m_Dir.Path() + "/imports.log");
    // This line also means that the walk has reached its last frame, which the yellow sample
    // relies on.
    ASSERT_TRUE(p.WaitForLine("walk done")) << p.Log();
    EXPECT_TRUE(p.WaitForLine("wav played")) << p.Log();
    EXPECT_TRUE(p.WaitForLine("ogg played")) << p.Log();
    // Asked once without polling, because by now the script has normally run through both sounds
    // and the window has long been up.
    ASSERT_TRUE(p.FindWindow("imports", 120, 80)) << p.Log();
    const std::vector<Rgb> px = p.Frame();
    // A failed capture gives an empty vector, and the lookups below would then read outside it, so
    // the test stops here.
    ASSERT_EQ(120u * 80u, px.size());
    auto at = [&](int x, int y) { return px[(size_t)y * 120 + x]; };
    // The PNG's quadrants the right way up: the sprite spans x 12..28, rows 12..28.
    struct Sample
    {
        const char* m_What;
        int m_X, m_Y;
        Rgb m_Colour;
    };
    // The points lie well inside their areas, away from edges where neighbouring colours may
    // blend: the sprite's left half is x 12..20 and its right half x 20..28, sampled at 15 and 25.
    const Sample samples[] = {
        {"png top left", 15, 15, RED},     {"png top right", 25, 15, GREEN},       {"png bottom left", 15, 25, BLUE},
        {"png bottom right", 25, 25, WHITE}, {"frame 3 of the folder", 60, 20, BLUE}, {"walk's last frame", 100, 20, YELLOW},
        {"the GUI box given scale 1", 110, 40, {255, 0, 255}},
        {"the PNG as a GUI texture, top left", 15, 35, RED}, {"its bottom right", 25, 45, WHITE},
    };
    for (const Sample& s : samples)
    {
        const Rgb c = at(s.m_X, s.m_Y);
        EXPECT_TRUE(Near(c, s.m_Colour)) << s.m_What << ": " << c.r << "," << c.g << "," << c.b;
    }
    // The TTF label's text in its box (rows 45..75 from the top; the GUI
    // picture reaches row 48).
    EXPECT_GT(Bright(px, 120, 10, 110, 50, 75), 40);
    p.Close();
    EXPECT_TRUE(p.ExitedCleanly()) << p.Log();
    EXPECT_EQ(std::string::npos, p.Log().find("ERROR")) << p.Log();
}

TEST_F(ContentBuild, ARebuildCompilesOnlyWhatChangedAndUnknownFilesStopIt)
{
    WriteImportProject(m_Dir);
    std::string out;
    ASSERT_EQ(0, Script("build-content", {"src", "out"}, m_Dir.Path(), &out)) << out;
    ASSERT_EQ(0, Script("build-content", {"src", "out"}, m_Dir.Path(), &out)) << out;
    // The script starts a line with this prefix for each file it compiles, so its absence shows
    // that nothing was built again.
    EXPECT_EQ(std::string::npos, out.find("build-content: ")) << "a rebuild with no change compiled:\n" << out;
    struct Case
    {
        const char* m_Change;                 // file rewritten
        // Each entry is the beginning of a line after the "build-content: " prefix, and the number
        // of entries must equal the number of such lines.
        std::vector<std::string> m_Compiled; // lines expected
    };
    // A change must reach the files made from the changed one and no others. The new frame is
    // compiled itself and brings in walk.texture_set, which uses its folder, but not
    // quad.texture_set; the font file shows up only as the big.font that names it.
    const Case cases[] = {
        {"/src/walk.script", {"walk.script"}},
        {"/src/frames/f2.png", {"frames/f2.png", "walk.texture_set"}},
        {"/src/Sans.ttf", {"big.font"}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.m_Change);
        const std::string path = m_Dir.Path() + k.m_Change;
        std::string data = wytest::ReadFile(path);
        // An image is drawn anew in white at the same size, since appended text would not alter
        // its picture. For the others, the character after "/src/" decides: 'w' for walk.script
        // adds a comment line, while Sans.ttf gets its own bytes back, so there the rewriting
        // alone has to cause the rebuild.
        if (std::string(k.m_Change).find(".png") != std::string::npos)
            WritePng(path, 8, WHITE, WHITE, WHITE, WHITE);
        else
            ASSERT_TRUE(wytest::WriteFile(path, data + (k.m_Change[5] == 'w' ? "\n-- changed\n" : "")));
        ASSERT_EQ(0, Script("build-content", {"src", "out"}, m_Dir.Path(), &out)) << out;
        int lines = 0;
        for (size_t at = out.find("build-content: "); at != std::string::npos; at = out.find("build-content: ", at + 1))
            ++lines;
        // The exact count is what catches a file compiled needlessly; the loop after it only
        // proves that the expected ones are there.
        EXPECT_EQ((int)k.m_Compiled.size(), lines) << out;
        for (const std::string& c : k.m_Compiled)
            EXPECT_NE(std::string::npos, out.find("build-content: " + c)) << out;
    }

    // Unlike the README and the dotfile, which are skipped, a file with an unknown ending has to
    // stop the build.
    m_Dir.Write("/src/notes.txt", "not content\n");
    // Script also returns -1 when it could not start, which would pass here, so the message checks
    // that follow are what prove the reason.
    EXPECT_NE(0, Script("build-content", {"src", "out"}, m_Dir.Path(), &out));
    EXPECT_NE(std::string::npos, out.find("build-content: notes.txt is of no known content kind (known: ")) << out;
    EXPECT_NE(std::string::npos, out.find(".script")) << out;
    EXPECT_NE(std::string::npos, out.find(".png")) << out;
    // One line break means the message is the whole output, with no compiled files listed and no
    // trace of the script's internals.
    EXPECT_EQ(1, (int)std::count(out.begin(), out.end(), '\n')) << out;
}

namespace
{
    // Prints "api <context> <module>.<function>" for every function a
    // script context has beyond Lua's own libraries, then "api <context> end".
    const char* const API_DUMP =
        "local LUA = { _G = 1, string = 1, table = 1, math = 1, io = 1, os = 1, debug = 1, coroutine = 1,\n"
        "  package = 1, bit = 1, jit = 1, ffi = 1 }\n"
        "local BASE = { assert = 1, collectgarbage = 1, dofile = 1, error = 1, gcinfo = 1, getfenv = 1,\n"
        "  getmetatable = 1, ipairs = 1, load = 1, loadfile = 1, loadstring = 1, module = 1, newproxy = 1,\n"
        "  next = 1, pairs = 1, pcall = 1, print = 1, rawequal = 1, rawget = 1, rawset = 1, require = 1,\n"
        "  select = 1, setfenv = 1, setmetatable = 1, tonumber = 1, tostring = 1, type = 1, unpack = 1,\n"
        "  xpcall = 1, init = 1, final = 1, update = 1, on_message = 1, on_input = 1, on_reload = 1 }\n"
        "local function dump(context)\n"
        "  local lines = {}\n"
        "  for name, value in pairs(_G) do\n"
        "    if type(value) == 'function' and not BASE[name] then\n"
        "      lines[#lines + 1] = name\n"
        "    elseif type(value) == 'table' and not LUA[name] then\n"
        "      for f, v in pairs(value) do\n"
        "        if type(v) == 'function' and not tostring(f):match('^__') then\n"
        "          lines[#lines + 1] = name .. '.' .. f\n"
        "        end\n"
        "      end\n"
        "    end\n"
        "  end\n"
        "  table.sort(lines)\n"
        "  for _, l in ipairs(lines) do print('api ' .. context .. ' ' .. l) end\n"
        "  print('api ' .. context .. ' end')\n"
        "end\n";

    // Lines "### name(...)" of the reference: the functions it documents.
    std::vector<std::string> DocumentedFunctions(const std::string& doc)
    {
        std::vector<std::string> out;
        size_t at = 0;
        // The leading line break ties the match to the start of a line, so a deeper heading such
        // as "#### x" is not taken. The 5 added below skips that break, the three signs and the
        // space.
        while ((at = doc.find("\n### ", at)) != std::string::npos)
        {
            at += 5;
            // The name ends at the bracket or the end of the line, so "### go.get(url)" gives
            // "go.get". If neither follows, the rest of the text is taken.
            size_t end = doc.find_first_of("(\n", at);
            std::string name = doc.substr(at, end - at);
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            // A name with a space inside is an ordinary section heading and is left out.
            if (!name.empty() && name.find(' ') == std::string::npos)
                out.push_back(name);
        }
        return out;
    }
}

// Modules whose kinds are still being built: documented ahead; checked as
// soon as the engine registers any of their functions.
static const char* const MODULES_TO_COME[] = {"physics", "tilemap", "particlefx", "spine", "model", "factory",
                                              "collectionfactory"};

TEST_F(ContentBuild, TheLuaReferenceListsEveryRegisteredFunctionAndNoOther)
{
    // The project names its own render script so that the third context can print its functions as
    // well.
    m_Dir.Write("/src/game.project", "[project]\ntitle = api\n[bootstrap]\nmain_collection = /main.collectionc\n"
                                     "render = /api.renderc\n[input]\ngame_binding = /builtins/connect/game.input_bindingc\n"
                                     "[display]\nwidth = 64\nheight = 64\n");
    m_Dir.Write("/src/main.collection", "name: \"main\"\ninstances { id: \"/main\" prototype: \"/main.goc\" }\n");
    m_Dir.Write("/src/main.go", "components { id: \"script\" component: \"/main.scriptc\" }\n"
                                "components { id: \"gui\" component: \"/main.guic\" }\n");
    // The script asks the program to exit with its third update, and the last check of the test
    // waits for that. The counter sits outside the functions, so it keeps its value between
    // updates.
    m_Dir.Write("/src/main.script", std::string(API_DUMP) +
                                        "function init(self) dump('script') end\n"
                                        "local n = 0\nfunction update(self) n = n + 1\n"
                                        "  if n == 3 then msg.post('@system:', 'exit', { code = 0 }) end\nend\n");
    m_Dir.Write("/src/main.gui", "script: \"/main.gui_scriptc\"\nmaterial: \"/builtins/materials/gui.materialc\"\n"
                                 "max_nodes: 4\n");
    m_Dir.Write("/src/main.gui_script", std::string(API_DUMP) + "function init(self) dump('gui_script') end\n");
    m_Dir.Write("/src/api.render", "script: \"/api.render_scriptc\"\n");
    // The empty update draws nothing, which is enough here since only the log is read.
    m_Dir.Write("/src/api.render_script", std::string(API_DUMP) + "function init(self) dump('render_script') end\n"
                                                                  "function update(self) end\n");
    std::string out;
    ASSERT_EQ(0, Script("build-content", {"src", "out"}, m_Dir.Path(), &out)) << out;
    Program p(m_Display, m_Dir.Path() + "/out/game.projectc", m_Dir.Path() + "/api.log");
    // Each context prints its end marker last, so once all three are there no list can be cut
    // short. Only then is the log copied for parsing.
    for (const char* context : {"script", "gui_script", "render_script"})
        ASSERT_TRUE(p.WaitForLine(std::string("api ") + context + " end")) << context << "\n" << p.Log();
    const std::string log = p.Log();

    // Registered: every function of any context, once.
    std::vector<std::string> registered;
    for (size_t at = log.find("api "); at != std::string::npos; at = log.find("api ", at + 1))
    {
        // In "api script go.get" the search starts at the context, finds the space after it, and
        // the name begins one further on.
        const size_t name_at = log.find(' ', at + 4) + 1, end = log.find('\n', at);
        const std::string name = log.substr(name_at, end - name_at);
        // The end markers are not functions, and a function found in several contexts is kept
        // once.
        if (name != "end" && std::find(registered.begin(), registered.end(), name) == registered.end())
            registered.push_back(name);
    }
    const std::string doc = wytest::ReadFile(std::string(WY_SOURCE_ROOT) + "/docs/lua-api.md");
    ASSERT_FALSE(doc.empty());
    const std::vector<std::string> documented = DocumentedFunctions(doc);

    // "go.get" gives "go". A global function without a dot gives its whole name, as find then
    // returns npos.
    auto module_of = [](const std::string& f) { return f.substr(0, f.find('.')); };
    // Names are collected rather than checked one by one, so a single failure lists all that need
    // attention.
    std::string missing, extra;
    for (const std::string& f : registered)
        if (std::find(documented.begin(), documented.end(), f) == documented.end())
            missing += "  " + f + "\n";
    for (const std::string& f : documented)
    {
        if (std::find(registered.begin(), registered.end(), f) != registered.end())
            continue;
        // Starts true for a module on the list and is cleared by any registered function of the
        // same module. An unregistered physics entry is thus excused while no physics function
        // exists, and reported as soon as one does.
        bool to_come = false;
        for (const char* m : MODULES_TO_COME)
            to_come = to_come || module_of(f) == m;
        // A module to come counts once the engine registers any of it.
        for (const std::string& r : registered)
            to_come = to_come && module_of(r) != module_of(f);
        if (!to_come)
            extra += "  " + f + "\n";
    }
    EXPECT_EQ("", missing) << "registered but not in docs/lua-api.md (add a \"### name(args)\" entry):\n" << missing;
    EXPECT_EQ("", extra) << "in docs/lua-api.md but registered by no script context:\n" << extra;
    // The predicate is asked before WaitFor makes its own exit check, so the program's exit counts
    // as success here.
    EXPECT_TRUE(p.WaitFor([&] { return p.Exited(); })) << log;
}

// Input reaching no object: one line names acquire_input_focus; a game that
// asks for focus hears the key and sees no such line.
TEST_F(ContentBuild, KeysThatReachNoFocusedObjectNameAcquireInputFocusOnce)
{
    const std::string hint = "no game object has input focus: a script gets on_input after msg.post(\".\", "
                             "\"acquire_input_focus\")";
    struct Case
    {
        const char* m_Name;
        const char* m_Init;
        int m_Hints;
    };
    // Without focus the hint must appear once, however many keys are pressed; with focus it must
    // not appear at all.
    const Case cases[] = {{"deaf", "", 1}, {"focused", "msg.post('.', 'acquire_input_focus')", 0}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.m_Name);
        // dir-style paths for Write start with a slash, while the build script gets the bare name,
        // which it resolves in the temporary folder.
        const std::string src = std::string("/") + k.m_Name;
        // The case's name becomes the window title, which is how FindWindow picks this case's
        // window.
        m_Dir.Write(src + "/game.project", std::string("[project]\ntitle = ") + k.m_Name +
                                               "\n[bootstrap]\nmain_collection = /main.collectionc\n"
                                               "[input]\ngame_binding = /keys.input_bindingc\n"
                                               "[display]\nwidth = 64\nheight = 64\n");
        m_Dir.Write(src + "/keys.input_binding", "key_trigger { input: KEY_SPACE action: \"jump\" }\n");
        m_Dir.Write(src + "/main.collection", "name: \"main\"\ninstances { id: \"/main\" prototype: \"/main.goc\" }\n");
        m_Dir.Write(src + "/main.go", "components { id: \"script\" component: \"/main.scriptc\" }\n");
        // The focus request is posted before "ready" is printed. Only the pressed edge prints
        // "heard"; releasing the key prints nothing.
        m_Dir.Write(src + "/main.script", std::string("function init(self) ") + k.m_Init +
                                              " print('ready') end\n"
                                              "function on_input(self, action_id, action)\n"
                                              "  if action.pressed then print('heard') end\nend\n");
        std::string out;
        ASSERT_EQ(0, Script("build-content", {k.m_Name + 0, std::string(k.m_Name) + "-out"}, m_Dir.Path(), &out))
            << out;
        Program p(m_Display, m_Dir.Path() + "/" + k.m_Name + "-out/game.projectc",
                  m_Dir.Path() + "/" + k.m_Name + ".log");
        ASSERT_TRUE(p.WaitForLine("ready")) << p.Log();
        ASSERT_TRUE(p.WaitFor([&] { return p.FindWindow(k.m_Name, 64, 64); })) << p.Log();
        // Two presses, each waited for: the second must add no line of its own.
        for (const char* seen : {"first", "second"})
        {
            p.Key(XK_space, true);
            p.Key(XK_space, false);
            // The line to wait for depends on the case: the engine's warning when no object
            // listens, or the script's own word when one does.
            const char* line = k.m_Hints ? "WARNING:ENGINE: Input of the game binding" : "heard";
            EXPECT_TRUE(p.WaitForLine(line)) << seen << "\n" << p.Log();
        }
        // Closing first makes the log complete, so the count below covers the whole run including
        // shutdown.
        p.Close();
        const std::string log = p.Log();
        size_t n = 0;
        for (size_t at = log.find(hint); at != std::string::npos; at = log.find(hint, at + 1))
            ++n;
        EXPECT_EQ((size_t)k.m_Hints, n) << log;
    }
}
