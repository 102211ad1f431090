// The program's dynamic symbols: the particle library's tools interface
// (every Particle_* name of its linker list, no other), beside the names its
// crash handler's symbol lines are read from.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include <wytest/files.h>
#include <wytest/temp.h>

namespace
{
    // The names nm lists as defined dynamic symbols of the program.
    std::set<std::string> DynamicSymbols()
    {
        std::set<std::string> names;
        wytest::TempDir dir("exports");
        const std::string out = dir.Path() + "/nm.txt";
        EXPECT_TRUE(wytest::RunWithFiles("/usr/bin/nm", {"nm", "-D", "--defined-only", WY_ENGINE_PROGRAM}, "/dev/null",
                                         out));
        std::istringstream lines(wytest::ReadFile(out));
        std::string line;
        while (std::getline(lines, line))
        {
            size_t last = line.rfind(' ');
            if (last != std::string::npos)
                names.insert(line.substr(last + 1));
        }
        return names;
    }

    // The Particle_* names of the linker list.
    std::set<std::string> ListedNames()
    {
        std::set<std::string> names;
        std::istringstream lines(wytest::ReadFile(WY_PARTICLE_TOOLS_DYNLIST));
        std::string line;
        while (std::getline(lines, line))
        {
            size_t at = line.find("Particle_");
            if (at == std::string::npos)
                continue;
            size_t end = line.find(';', at);
            names.insert(line.substr(at, end - at));
        }
        return names;
    }
}

TEST(EngineProgram, ExportsTheParticleToolsInterface)
{
    const std::set<std::string> listed = ListedNames();
    ASSERT_EQ(34u, listed.size()) << "the linker list";
    const std::set<std::string> exported = DynamicSymbols();
    ASSERT_FALSE(exported.empty());
    std::set<std::string> particle;
    for (const std::string& name : exported)
        if (name.compare(0, 9, "Particle_") == 0)
            particle.insert(name);
    EXPECT_EQ(listed, particle);
    // The crash handler names frames from the program's own symbols.
    EXPECT_EQ(1u, exported.count("main"));
}
