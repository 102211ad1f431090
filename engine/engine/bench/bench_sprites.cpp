// One engine step of a project of N moving sprites (a bunnymark: one script
// moves every sprite with go.set_position and bounces it off the edges),
// the counterpart of ../shared/bench/peers/love-sprites.sh. The project is
// written as protobuf text and encoded with protoc when the benchmark
// starts; the step runs on the null graphics device, so its whole time is
// the time before the swap. A collection holds at most 32,767 instances, so
// 50,000 sprites do not fit one collection: the benchmark runs 10,000 and
// 30,000 (the second shows what grows faster than the sprite count).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include <engine/engine.h>
#include <glfw/glfw.h>
#include <glfw/glfw_backend.h>
#include <glfw/glfw_fake.h>
#include <graphics/graphics.h>
#include <graphics/graphics_device.h>
#include <wbx/wbx.h>
#include <wylib/log.h>

#include <wytest/files.h>

namespace
{
    // Makes a protobuf text string literal: backslashes and double quotes get a backslash in
    // front, a line break becomes the two characters \n, and other bytes pass through unchanged.
    // The Lua source needs this because it spans many lines.
    std::string Quoted(const std::string& text)
    {
        std::string out = "\"";
        for (char c : text)
        {
            if (c == '\\' || c == '"')
                out += '\\', out += c;
            else if (c == '\n')
                out += "\\n";
            else
                out += c;
        }
        return out + "\"";
    }

    // Encodes text as message type of proto into dir + name.
    bool Encode(const std::string& dir, const char* name, const char* proto, const char* type, const std::string& text)
    {
        // Every call reuses this one scratch file, so calls for the same folder must run one after
        // another.
        std::string txt = dir + "/.fixture.txt";
        if (!wytest::WriteFile(txt, text))
            return false;
        // The program name is also the first argument, as in any argv. With --encode, protoc reads
        // text from standard input and writes the binary message to standard output, hence the two
        // files handed to RunWithFiles.
        std::vector<std::string> args = {WY_PROTOC, std::string("--encode=") + type};
        std::string paths = WY_BENCH_PROTO_PATH;
        // Splits the import paths at '|' and skips empty pieces: "a||b" yields -Ia and -Ib. After
        // the last piece, at becomes the size plus one, which ends the loop.
        for (size_t at = 0; at <= paths.size();)
        {
            size_t end = paths.find('|', at);
            if (end == std::string::npos)
                end = paths.size();
            if (end > at)
                args.push_back("-I" + paths.substr(at, end - at));
            at = end + 1;
        }
        args.push_back(proto);
        bool ok = wytest::RunWithFiles(WY_PROTOC, args, txt, dir + name);
        // The scratch file is removed whether or not protoc succeeded.
        unlink(txt.c_str());
        return ok;
    }

    // COUNT is not defined here; WriteProject puts it in front. Ids are hashed once in init and
    // the vectors are changed in place, so update creates no new ones. Speeds run from -3 to 3
    // across and -2 to 2 up; sprite 17 gets (0, 0) and stands still, but its position is still set
    // every frame.
    const char* const MOVER =
        "function init(self)\n"
        "  self.ids, self.pos, self.vel = {}, {}, {}\n"
        "  for i = 1, COUNT do\n"
        "    self.ids[i] = hash('/b' .. i)\n"
        "    self.pos[i] = vmath.vector3((i * 37) % 1280, (i * 91) % 720, 0)\n"
        "    self.vel[i] = vmath.vector3((i % 7) - 3, (i % 5) - 2, 0)\n"
        "  end\n"
        "end\n"
        "function update(self, dt)\n"
        "  local ids, pos, vel = self.ids, self.pos, self.vel\n"
        "  for i = 1, COUNT do\n"
        "    local p, v = pos[i], vel[i]\n"
        "    p.x = p.x + v.x\n"
        "    p.y = p.y + v.y\n"
        "    if p.x < 0 or p.x > 1280 then v.x = -v.x end\n"
        "    if p.y < 0 or p.y > 720 then v.y = -v.y end\n"
        "    go.set_position(p, ids[i])\n"
        "  end\n"
        "end\n";

    // Writes every file the engine loads from dir, stopping at the first failure. The input folder
    // must already exist.
    bool WriteProject(const std::string& dir, uint32_t count)
    {
        std::string mover = std::string("local COUNT = ") + std::to_string(count) + "\n" + MOVER;
        std::string collection = "name: \"main\"\ninstances { id: \"/mover\" prototype: \"/mover.goc\" }\n";
        // The ids run from /b1 to /b<count> and must match the names the script hashes; the
        // prototype gives each instance one sprite.
        for (uint32_t i = 1; i <= count; ++i)
            collection += "instances { id: \"/b" + std::to_string(i) + "\" prototype: \"/bunny.goc\" }\n";
        // One frame covering the texture: four corners of (u, v) floats.
        const char* corners = "\\000\\000\\000\\000\\000\\000\\000\\000"  // 0, 0
                              "\\000\\000\\000\\000\\000\\000\\200\\077"  // 0, 1
                              "\\000\\000\\200\\077\\000\\000\\200\\077"  // 1, 1
                              "\\000\\000\\200\\077\\000\\000\\000\\000"; // 1, 0
        // The corners are pasted in without Quoted: their octal escapes are meant for protoc to
        // read, and Quoted would double the backslashes.
        std::string texture_set = std::string("texture: \"/t.texturec\"\n"
                                              "animations { id: \"idle\" width: 26 height: 37 start: 0 end: 1 "
                                              "playback: PLAYBACK_LOOP_FORWARD }\n"
                                              "vertices: \"\" atlas_vertices: \"\" outline_vertices: \"\"\n"
                                              "tex_coords: \"") + corners + "\"\n";
        char project[512];
        // The mover is an instance too, so 10,000 sprites need max_instances = 10001, while
        // max_count covers the sprites alone.
        snprintf(project, sizeof(project),
                 "[project]\ntitle = sprites\n\n[bootstrap]\nmain_collection = /main.collectionc\n\n"
                 "[display]\nwidth = 1280\nheight = 720\n\n[collection]\nmax_instances = %u\n\n"
                 "[sprite]\nmax_count = %u\n",
                 count + 1, count);
        // The texture is 2 x 2 RGBA, so its data and mip_map_size are 2 * 2 * 4 = 16 bytes. The
        // binding file is left empty, as the benchmark needs no input.
        return wytest::WriteFile(dir + "/game.projectc", project) &&
               wytest::WriteFile(dir + "/input/game.input_bindingc", "") &&
               Encode(dir, "/t.texturec", "graphics/graphics.proto", "wyGraphics.TextureImage",
                      "alternatives { width: 2 height: 2 original_width: 2 original_height: 2 "
                      "format: TEXTURE_FORMAT_RGBA mip_map_offset: 0 mip_map_size: 16 "
                      "data: \"\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\" }\n"
                      "type: TYPE_2D count: 1\n") &&
               Encode(dir, "/s.texturesetc", "gamesys/texture_set.proto", "wyGameSystemWBX.TextureSet", texture_set) &&
               Encode(dir, "/s.spritec", "gamesys/sprite.proto", "wyGameSystemWBX.SpriteDesc",
                      "tile_set: \"/s.texturesetc\" default_animation: \"idle\" "
                      "material: \"/builtins/materials/sprite.materialc\"\n") &&
               Encode(dir, "/bunny.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
                      "components { id: \"sprite\" component: \"/s.spritec\" }\n") &&
               Encode(dir, "/mover.goc", "gameobject/gameobject.proto", "wyGameObjectWBX.PrototypeDesc",
                      "components { id: \"script\" component: \"/mover.scriptc\" }\n") &&
               Encode(dir, "/mover.scriptc", "gameobject/lua_module.proto", "wyLuaWBX.LuaModule",
                      "source { script: " + Quoted(mover) + " filename: \"/mover.script\" }\n") &&
               Encode(dir, "/main.collectionc", "gameobject/gameobject.proto", "wyGameObjectWBX.CollectionDesc",
                      collection);
    }

    // The monotonic clock is not moved by changes to the system time, so differences between two
    // readings hold. 1 s and 500,000,000 ns give 1500.0.
    double NowMs()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
    }
}

static void BM_StepMovingSprites(benchmark::State& state)
{
    const uint32_t count = (uint32_t)state.range(0);
    wyLogSetlevel(WY_LOG_SEVERITY_WARNING);
    wyWBX::RegisterAllTypes();
    const std::string dir = wytest::MakeTempDir("bench_sprites");
    // Made before WriteProject, which puts the binding file in this folder.
    mkdir((dir + "/input").c_str(), 0700);
    if (dir.empty() || !WriteProject(dir, count))
    {
        state.SkipWithError("the project could not be written");
        return;
    }
    // The final 0 keeps a driver the caller has already chosen.
    setenv("ALSOFT_DRIVERS", "null", 0);
    wyGlfwFake::Reset();
    wyGlfw::SetBackend(wyGlfw::GetFakeBackend());
    wyGraphics::SetDevice(wyGraphics::GetNullDevice());
    std::string project = dir + "/game.projectc";
    char arg0[] = "wyengine";
    // Init takes the last argument as the project path. The array points into the project string,
    // which must therefore outlive the call.
    char* argv[] = {arg0, &project[0]};
    wyEngine::Engine* engine = wyEngine::New(nullptr);
    if (!wyEngine::Init(engine, 2, argv))
    {
        state.SkipWithError("the project did not start");
    }
    else
    {
        // Ten untimed steps keep the work of the first frames out of the result.
        for (int i = 0; i < 10; ++i)
            wyEngine::Step(engine);
        double total = 0.0;
        for (auto _ : state)
        {
            // Timed by hand as well, so that step_ms can be reported as a mean in milliseconds
            // next to the library's own figures.
            double start = NowMs();
            wyEngine::Step(engine);
            total += NowMs() - start;
        }
        state.counters["sprites"] = (double)count;
        state.counters["step_ms"] = total / (double)state.iterations();
    }
    // Reached after a failed Init too, because the record still has to be freed then. The fake
    // backend and null device stay in place until the engine and the window layer have shut down.
    wyEngine::Delete(engine);
    glfwTerminate();
    wyGlfw::SetBackend(nullptr);
    wyGraphics::SetDevice(nullptr);
    wytest::RemoveTree(dir);
}
// If cost grew only in line with the sprite count, the second run would take three times as long
// as the first; a larger ratio points to something growing faster.
BENCHMARK(BM_StepMovingSprites)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);
