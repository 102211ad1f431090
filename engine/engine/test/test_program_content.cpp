// The program over small games as a new user writes them: a GUI script that
// talks to the game world (its own URL, a post to a game object's script and
// the answer, text metrics from its font), and a sprite and a GUI scene that
// name no material, drawn on the test display from a folder and an archive.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "archive_writer.h"
#include "program_window.h"
#include "run_fixture.h"

using wyEngineTest::Count;
using wyEngineTest::RunProgram;

namespace
{
    std::vector<std::string> ServicePorts(int offset)
    {
        int base = wyEngineTest::FreePorts() + offset;
        return {"--engine-service-port=" + std::to_string(base), "--profiler-port=" + std::to_string(base + 1)};
    }

    // The text after prefix on its line of log, "" when there is none.
    std::string LineAfter(const std::string& log, const std::string& prefix)
    {
        size_t at = log.find(prefix);
        if (at == std::string::npos)
            return "";
        at += prefix.size();
        return log.substr(at, log.find('\n', at) - at);
    }

}

TEST(EngineProgram, GameObjectAndGuiScriptsEachHaveEveryGameSystemModule)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    std::vector<std::string> args = {"wyengine"};
    for (const std::string& a : ServicePorts(8))
        args.push_back(a);
    args.push_back("modules/game.projectc");
    std::string err;
    // 3: both states were checked; 9: the GUI script never ran.
    EXPECT_EQ(3, RunProgram(args, WY_ENGINE_FIXTURES, &err, {"ALSOFT_DRIVERS=null"})) << err;
    // Separate states by default: each is given the modules on its own.
    EXPECT_EQ(1, Count(err, "game object modules missing: none")) << err;
    EXPECT_EQ(1, Count(err, "gui modules missing: none")) << err;
    EXPECT_EQ(0, Count(err, "ERROR:")) << err;
}

TEST(EngineProgram, AGuiScriptKnowsItsURLTalksToAGameObjectAndMeasuresText)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    std::vector<std::string> args = {"wyengine"};
    for (const std::string& a : ServicePorts(0))
        args.push_back(a);
    args.push_back("gui_talk/game.projectc");
    std::string err;
    // 3: the controller's answer reached the GUI script; 9: nothing came.
    EXPECT_EQ(3, RunProgram(args, WY_ENGINE_FIXTURES, &err, {"ALSOFT_DRIVERS=null"})) << err;

    // The scene's address is its game object's, in its collection's socket.
    EXPECT_EQ(1, Count(err, "gui url url: [main:/hud#gui]")) << err;
    EXPECT_EQ(1, Count(err, "gui target url: [main:/controller#script]")) << err;
    EXPECT_EQ(1, Count(err, "controller got 5 from url: [main:/hud#gui]")) << err;
    EXPECT_EQ(1, Count(err, "gui got reply from url: [main:/controller#script]")) << err;
    EXPECT_EQ(0, Count(err, "Could not send message")) << err;

    // The system font measures the text, and a text node made of it takes
    // that width and one line's height.
    float width = 0, height = 0, ascent = 0, descent = 0, x = 0, y = 0, z = 0;
    ASSERT_EQ(4, sscanf(LineAfter(err, "metrics ").c_str(), "%f %f %f %f", &width, &height, &ascent, &descent))
        << err;
    ASSERT_EQ(3, sscanf(LineAfter(err, "text node ").c_str(), "%f %f %f", &x, &y, &z)) << err;
    EXPECT_GT(width, 20.0f);
    EXPECT_GT(ascent, 5.0f);
    EXPECT_GT(height, 5.0f);
    EXPECT_FLOAT_EQ(width, x);
    EXPECT_FLOAT_EQ(ascent + descent, y);
    EXPECT_FLOAT_EQ(1.0f, z);
}

TEST(EngineProgram, ALevelSpawnsWithFactoriesAndSwitchesThroughAProxy)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    std::vector<std::string> args = {"wyengine"};
    for (const std::string& a : ServicePorts(6))
        args.push_back(a);
    args.push_back("spawn_levels/game.projectc");
    std::string err;
    // 7: the second level ran; 9: it never came.
    EXPECT_EQ(7, RunProgram(args, WY_ENGINE_FIXTURES, &err, {"ALSOFT_DRIVERS=null"})) << err;
    EXPECT_EQ(1, Count(err, "factory made hash: [/instance")) << err;
    EXPECT_EQ(1, Count(err, " at 1\n")) << err;
    EXPECT_EQ(1, Count(err, "squad made true true")) << err;
    EXPECT_EQ(1, Count(err, "enemy hash: [/collection0/a] at 5")) << err;
    EXPECT_EQ(1, Count(err, "enemy hash: [/collection0/b] at 6")) << err;
    EXPECT_EQ(1, Count(err, "level2 loaded from url: [main:/main#level2]")) << err;
    EXPECT_EQ(1, Count(err, "level2 init")) << err;
    EXPECT_EQ(0, Count(err, "ERROR:")) << err;
}

namespace
{
    // Every file of the fixture project name except its settings, as
    // archive entries "/<path in the project>".
    void CollectFiles(const std::string& root, const std::string& rel, std::vector<std::string>* names)
    {
        DIR* dir = opendir((root + rel).c_str());
        if (!dir)
            return;
        while (struct dirent* e = readdir(dir))
        {
            std::string name = e->d_name;
            if (name == "." || name == ".." || rel + "/" + name == "/game.projectc")
                continue;
            struct stat st;
            if (stat((root + rel + "/" + name).c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode))
                CollectFiles(root, rel + "/" + name, names);
            else
                names->push_back(rel + "/" + name);
        }
        closedir(dir);
    }

    // Copies the fixture project's settings into dir and packs the rest
    // into dir/game.darc, so that the project's content comes from the archive.
    bool PackProject(const char* project, const std::string& dir)
    {
        const std::string root = std::string(WY_ENGINE_FIXTURES) + "/" + project;
        std::vector<std::string> names;
        CollectFiles(root, "", &names);
        std::vector<std::string> data;
        for (const std::string& name : names)
            data.push_back(wytest::ReadFile(root + name));
        std::vector<wyArchiveWriter::Entry> entries(names.size());
        for (size_t i = 0; i < names.size(); ++i)
        {
            entries[i].m_Name = names[i].c_str();
            entries[i].m_Data = data[i].data();
            entries[i].m_Size = (uint32)data[i].size();
        }
        std::vector<uint8> archive;
        if (names.empty() ||
            wyArchiveWriter::Write(entries.data(), (uint32)entries.size(), nullptr, 0, &archive, nullptr) !=
                wyArchiveWriter::RESULT_OK)
            return false;
        return wytest::WriteFile(dir + "/game.projectc", wytest::ReadFile(root + "/game.projectc")) &&
               wytest::WriteFile(dir + "/game.darc", std::string(archive.begin(), archive.end()));
    }

    // What one frame of the bare_material game shows: pixels of the
    // sprite's red, of the GUI box's green and of the cleared background
    // found where each belongs, the program's exit status and its log.
    struct Shown
    {
        int m_Red = 0, m_Green = 0, m_Dark = 0;
        int m_Status = -1;
        std::string m_Log;
    };

    // Runs the program over project_path until its watch script has seen
    // ten frames, reads the window back, then closes the window as a window
    // manager would and waits for the program to end.
    void ShowBareMaterial(const std::string& project_path, int port_offset, Shown* shown)
    {
        wyEngineTest::ProgramParams params;
        for (const std::string& a : ServicePorts(port_offset))
            params.m_Args.push_back(a);
        params.m_Args.push_back(project_path);
        wyEngineTest::WindowRun run;
        ASSERT_TRUE(wyEngineTest::StartWindowRun(params, &run));

        // Ten frames take a sixth of a second; the bound is many times that.
        const bool grabbed = wyEngineTest::GrabAfter(&run, "ten frames", "bare_material", 160, 120, 30000);
        // The sprite's 40 x 40 square centred on (40, 60) and the box's
        // centred on (120, 60) in window pixels, counted inside a 2-pixel
        // margin; the strip between them is background.
        for (int y = 42; grabbed && y < 78; ++y)
            for (int x = 0; x < 160; ++x)
            {
                const uint8_t* c = run.m_Frame.At(x, y);
                const int r = c[0], g = c[1], b = c[2];
                shown->m_Red += x >= 22 && x < 58 && r > 200 && g < 50 && b < 50;
                shown->m_Green += x >= 102 && x < 138 && g > 200 && r < 50 && b < 50;
                shown->m_Dark += x >= 64 && x < 96 && r < 30 && g < 30 && b < 30;
            }
        wyEngineTest::CloseAndEnd(&run, grabbed ? run.m_Window : 0, 30000);
        shown->m_Status = wyEngineTest::ExitCode(run.m_Program);
        shown->m_Log = wyEngineTest::ReadLog(run.m_Program);
    }
}

// Neither the sprite nor the GUI scene names a material: both load, from
// the project folder and from the project's archive, and draw with the
// built-in material of their kind.
TEST(EngineProgram, ASpriteAndAGuiSceneWithoutMaterialAreDrawnFromEveryContentSource)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the X display of scripts/test";
    wytest::TempDir packed("engine");
    ASSERT_TRUE(PackProject("bare_material", packed.Path()));
    struct Case
    {
        const char* m_Source;
        std::string m_Project;
    };
    const Case cases[] = {
        {"folder", "bare_material/game.projectc"},
        {"archive", packed.Path() + "/game.projectc"},
    };
    int offset = 2;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Source);
        Shown shown;
        ShowBareMaterial(c.m_Project, offset, &shown);
        offset += 2;
        EXPECT_EQ(36 * 36, shown.m_Red) << "the sprite is not drawn:\n" << shown.m_Log;
        EXPECT_EQ(36 * 36, shown.m_Green) << "the GUI box is not drawn";
        EXPECT_EQ(32 * 36, shown.m_Dark);
        EXPECT_EQ(0, shown.m_Status) << shown.m_Log;
        EXPECT_EQ(0, Count(shown.m_Log, "ERROR")) << shown.m_Log;
        EXPECT_EQ(c.m_Source == std::string("archive") ? 1 : 0, Count(shown.m_Log, "Loading data from: arc:"))
            << shown.m_Log;
    }
}
