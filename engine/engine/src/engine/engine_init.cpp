// Start-up and tear-down of a run as one table of rows {name, init, final}:
// the project, its settings, the window and every subsystem context, the
// kinds, the bootstrap content and the main collection. Init walks the rows
// forwards; Delete (engine.cpp) walks their finals backwards, and so does a
// start-up that stops at a row, over the rows before it.
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <extension/extension.h>
#include <gamesys/gamesys.h>
#include <gamesys/gamesys_script.h>
#include <graphics/graphics.h>
#include <gui/gui.h>
#include <gui/gui_script.h>
#include <hid/hid.h>
#include <input/input.h>
#include <physics/physics.h>
#include <render/debug_shaders.h>
#include <render/render.h>
#include <render/render_script.h>
#include <rig/rig.h>
#include <script/script.h>
#include <sound/sound.h>
#include <tracking/tracking.h>
#include <wylib/dstrings.h>
#include <wylib/http_client.h>
#include <wylib/log.h>
#include <wylib/path.h>
#include <wylib/profile.h>
#include <wylib/sys.h>
#include <wylib/wyassert.h>
#include <wylib/wylib.h>

#include "engine/engine_callbacks.h"
#include "engine/engine_private.h"

namespace wyEngine
{
    const char* const SYSTEM_FONT_PATH = "/builtins/fonts/system_font.fontc";

    // The equals sign belongs to the prefix, so skipping the prefix's length lands on the first
    // character of the value.
    static const char* const VERIFY_GRAPHICS_CALLS = "--verify-graphics-calls=";
    static const uint32 PATH_SIZE = 1024;
    // The lower bound also limits the inverse scale that InitPhysics computes: 1 / 0.01 is 100,
    // and a zero scale cannot reach the division.
    static const float MIN_PHYSICS_SCALE = 0.01f;
    static const float MAX_PHYSICS_SCALE = 1.0f;

    // The comparison is exact and case-sensitive, so null, "Linear" and unknown names all give the
    // nearest filter without a warning. Both results pick the nearest mipmap level; the setting
    // changes just the sampling within it.
    wyGraphics::TextureFilter ConvertMinTextureFilter(const char* filter)
    {
        if (filter && strcmp(filter, "linear") == 0)
            return wyGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST;
        return wyGraphics::TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST;
    }

    // Reads names the same way as ConvertMinTextureFilter. The results have no mipmap part, since
    // magnification samples the base level.
    wyGraphics::TextureFilter ConvertMagTextureFilter(const char* filter)
    {
        if (filter && strcmp(filter, "linear") == 0)
            return wyGraphics::TEXTURE_FILTER_LINEAR;
        return wyGraphics::TEXTURE_FILTER_NEAREST;
    }

    // The result lies between 1 and 60, which lets ReadSettings divide 60 by it. 0 gives 1, 144
    // gives 60, and -1 wraps to 4294967295 and gives 60 as well.
    uint32 ClampUpdateFrequency(int32 frequency)
    {
        // Unsigned, so negative frequencies are above 60 too.
        uint32 f = (uint32)frequency;
        if (f == 0)
            f = 1;
        if (f > 60)
            f = 60;
        return f;
    }

    // There is no range check: a negative setting wraps to a very large count, so -1 is passed on
    // as 4294967295.
    static uint32 GetUInt(wyConfigFile::HConfig config, const char* key, int32 default_value)
    {
        return (uint32)wyConfigFile::GetInt(config, key, default_value);
    }

    // Collects the start-up settings in one place, each with the default used when the project
    // does not set it. Values are clamped or corrected here where the later rows depend on it, as
    // with the update frequency and the physics scale; the rest pass through as they were read.
    void ReadSettings(wyConfigFile::HConfig config, Settings* s)
    {
        s->m_Width = GetUInt(config, "display.width", 960);
        s->m_Height = GetUInt(config, "display.height", 640);
        s->m_Samples = GetUInt(config, "display.samples", 0);
        s->m_Fullscreen = wyConfigFile::GetInt(config, "display.fullscreen", 0) != 0;
        s->m_HighDPI = wyConfigFile::GetInt(config, "display.high_dpi", 0) != 0;
        s->m_UseVariableDt = wyConfigFile::GetInt(config, "display.variable_dt", 0) != 0;
        s->m_UpdateFrequency = ClampUpdateFrequency(wyConfigFile::GetInt(config, "display.update_frequency", 60));
        // Unpaced frames (for measuring) run as fast as they are made.
        s->m_Unpaced = wyConfigFile::GetInt(config, "display.vsync", 1) == 0;
        // The interval counts display refreshes per frame and takes 60 refreshes a second as
        // given. 60 gives 1, 30 gives 2 and 20 gives 3. The division drops the remainder, so 45
        // also gives 1 and is paced like 60.
        s->m_SwapInterval = s->m_Unpaced ? 0 : 60 / s->m_UpdateFrequency;
        s->m_DisplayProfiles =
            wyConfigFile::GetString(config, "display.display_profiles", "/builtins/render/default.display_profilesc");
        s->m_Title = wyConfigFile::GetString(config, "project.title", "TestTitle");
        s->m_WriteLog = wyConfigFile::GetInt(config, "project.write_log", 0) != 0;
        s->m_MinFilter =
            ConvertMinTextureFilter(wyConfigFile::GetString(config, "graphics.default_texture_min_filter", "linear"));
        s->m_MagFilter =
            ConvertMagTextureFilter(wyConfigFile::GetString(config, "graphics.default_texture_mag_filter", "linear"));
        s->m_MaxDrawCalls = GetUInt(config, "graphics.max_draw_calls", 1024);
        s->m_MaxCharacters = GetUInt(config, "graphics.max_characters", 8192);
        s->m_MaxDebugVertices = GetUInt(config, "graphics.max_debug_vertices", 10000);
        s->m_MaxResources = GetUInt(config, "resource.max_resources", 1024);
        s->m_FactoryFlags = 0;
        // Outside debug mode the flags stay 0, whatever the project says. In debug mode reload
        // support is always on, and resource.http_cache decides just about the cache.
        if (wyLib::IsDebugMode())
        {
            s->m_FactoryFlags = wyConfigFile::GetInt(config, "resource.http_cache", 1)
                                    ? (wyResource::RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT |
                                       wyResource::RESOURCE_FACTORY_FLAGS_HTTP_CACHE)
                                    : wyResource::RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT;
        }
        s->m_SharedState = wyConfigFile::GetInt(config, "script.shared_state", 0) != 0;
        s->m_MaxQueuedBytes =
            GetUInt(config, "message.max_queued_bytes", (int32)wyMessage::DEFAULT_MAX_QUEUED_BYTES);
        s->m_MaxCollectionInstances = GetUInt(config, "collection.max_instances", 1024);
        // The default is null rather than an empty string; SetUpdateOrder then skips the parsing
        // and goes straight to the sort.
        s->m_UpdateOrder = wyConfigFile::GetString(config, "gameobject.update_order", 0);
        s->m_MaxParticleFX = GetUInt(config, "particle_fx.max_count", 64);
        s->m_MaxParticles = GetUInt(config, "particle_fx.max_particle_count", 1024);
        s->m_MaxRigInstances = GetUInt(config, "rig.max_instance_count", 128);
        s->m_RepeatDelay = wyConfigFile::GetFloat(config, "input.repeat_delay", 0.5f);
        s->m_RepeatInterval = wyConfigFile::GetFloat(config, "input.repeat_interval", 0.2f);
        s->m_Gamepads = wyConfigFile::GetString(config, "input.gamepads", "/builtins/input/default.gamepadsc");
        s->m_GameBinding = wyConfigFile::GetString(config, "input.game_binding", "/input/game.input_bindingc");
        s->m_MaxGuiComponents = GetUInt(config, "gui.max_count", 64);
        s->m_PhysicsWorldCount = GetUInt(config, "physics.world_count", 4);

        const char* type = wyConfigFile::GetString(config, "physics.type", "2D");
        // Case does not matter, so "3d" selects 3D as well. Any other text ends up as 2D, with a
        // warning unless it was some spelling of "2D".
        s->m_Physics3D = strcasecmp(type, "3D") == 0;
        if (!s->m_Physics3D && strcasecmp(type, "2D") != 0)
            wyLogWarning("Unsupported physics type '%s'. Defaults to 2D", type);

        s->m_Gravity = Vectormath::Aos::Vector3(wyConfigFile::GetFloat(config, "physics.gravity_x", 0.0f),
                                                wyConfigFile::GetFloat(config, "physics.gravity_y", -10.0f),
                                                wyConfigFile::GetFloat(config, "physics.gravity_z", 0.0f));
        float scale = wyConfigFile::GetFloat(config, "physics.scale", 1.0f);
        // A NaN fails both comparisons: it is out of range too.
        if (!(scale >= MIN_PHYSICS_SCALE && scale <= MAX_PHYSICS_SCALE))
        {
            wyLogWarning("Physics scale must be in the range %.2f - %.2f and has been clamped.", MIN_PHYSICS_SCALE,
                         MAX_PHYSICS_SCALE);
            // Too small a value becomes 0.01 and too large a value 1.0, so 0 gives 0.01 and 5
            // gives 1.0. A NaN fails both of these comparisons as well and reaches the last
            // choice, 1.0.
            scale = scale < MIN_PHYSICS_SCALE ? MIN_PHYSICS_SCALE : (scale > MAX_PHYSICS_SCALE ? MAX_PHYSICS_SCALE : 1.0f);
        }
        s->m_PhysicsScale = scale;
        s->m_ContactImpulseLimit = wyConfigFile::GetFloat(config, "physics.contact_impulse_limit", 0.0f);
        s->m_MaxCollisions = GetUInt(config, "physics.max_collisions", 64);
        s->m_MaxContacts = GetUInt(config, "physics.max_contacts", 128);
        s->m_PhysicsDebug = wyConfigFile::GetInt(config, "physics.debug", 0) != 0;
        s->m_PhysicsDebugAlpha = wyConfigFile::GetFloat(config, "physics.debug_alpha", 0.9f);
        s->m_PhysicsDebugScale = wyConfigFile::GetFloat(config, "physics.debug_scale", 30.0f);
        s->m_MaxSprites = GetUInt(config, "sprite.max_count", 128);
        // The mask keeps the lowest bit, so the setting works as a switch for 0 and 1; 2 would
        // turn it off and 3 would turn it on.
        s->m_SpriteSubpixels = GetUInt(config, "sprite.subpixels", 1) & 1;
        s->m_MaxModels = GetUInt(config, "model.max_count", 128);
        s->m_MaxSpineModels = GetUInt(config, "spine.max_count", 128);
        s->m_MaxLabels = GetUInt(config, "label.max_count", 64);
        s->m_LabelSubpixels = GetUInt(config, "label.subpixels", 1) & 1;
        s->m_MaxCollectionProxies = GetUInt(config, "collection_proxy.max_count", 8);
        s->m_MaxFactories = GetUInt(config, "factory.max_count", 128);
        s->m_MaxCollectionFactories = GetUInt(config, "collectionfactory.max_count", 128);
        s->m_MainCollection = wyConfigFile::GetString(config, "bootstrap.main_collection", "/logic/main.collectionc");
        s->m_RenderPrototype = wyConfigFile::GetString(config, "bootstrap.render", "/builtins/render/default.renderc");
    }

    // Tries the command line, then two places relative to the working folder, then the program's
    // resource folder, and stops at the first hit. False is not an error: InitProjectLoad then
    // runs the built-in project.
    bool FindProjectFile(int argc, char** argv, char* path, uint32 path_size)
    {
        WY_ASSERT(path_size > 0);
        path[0] = 0;
        // At least two arguments are needed so that the program's own name is not taken for a
        // project. The path is looked for in the last position alone, so options must come before
        // it. It is not tested for existence here; a wrong path makes InitProjectLoad fail instead
        // of falling through to the searches below.
        if (argc >= 2 && argv[argc - 1][0] != '-')
        {
            wyStrlCpy(path, argv[argc - 1], path_size);
            return true;
        }
        const char* const search[] = {"./game.projectc", "build/default/game.projectc"};
        for (uint32 i = 0; i < WY_ARRAY_SIZE(search); ++i)
        {
            if (wySys::ResourceExists(search[i]))
            {
                wyStrlCpy(path, search[i], path_size);
                return true;
            }
        }
        char resources[PATH_SIZE];
        if (wySys::GetResourcesPath(argc, argv, resources, sizeof(resources)) == wySys::RESULT_OK)
        {
            char candidate[PATH_SIZE];
            wyPath::Concat(resources, "game.projectc", candidate, sizeof(candidate));
            if (wySys::ResourceExists(candidate))
            {
                wyStrlCpy(path, candidate, path_size);
                return true;
            }
        }
        return false;
    }

    // Picks where the factory reads content from: an archive next to the project file if there is
    // one, otherwise the project's folder. For "build/default/game.projectc" that is
    // "arc:build/default/game.darc" when the archive exists and "build/default" when it does not.
    void GetContentRoot(const char* project_path, char* root, uint32 root_size)
    {
        char dir[PATH_SIZE];
        wyPath::Dirname(project_path, dir, sizeof(dir));
        char archive[PATH_SIZE];
        // An empty folder needs its own case, because joining it with "/game.darc" would name a
        // file at the root of the file system.
        if (dir[0])
            wyStrlCpy(archive, dir, sizeof(archive)), wyStrlCat(archive, "/game.darc", sizeof(archive));
        else
            wyStrlCpy(archive, "game.darc", sizeof(archive));
        if (wySys::ResourceExists(archive))
        {
            wyStrlCpy(root, "arc:", root_size);
            wyStrlCat(root, archive, root_size);
        }
        else
        {
            // A project in the working folder has no folder part; the
            // factory needs a folder to read from.
            wyStrlCpy(root, dir[0] ? dir : ".", root_size);
        }
    }

    // Scans all the arguments without stopping at a match, so the last valid use of the option
    // wins. An invalid value is warned about and leaves the result as it was up to then.
    bool GetVerifyGraphicsCalls(int argc, char** argv, bool default_value)
    {
        bool verify = default_value;
        const size_t prefix = strlen(VERIFY_GRAPHICS_CALLS);
        for (int i = 0; i < argc; ++i)
        {
            const char* arg = argv[i];
            if (strncmp(arg, VERIFY_GRAPHICS_CALLS, prefix) != 0)
                continue;
            const char* value = arg + prefix;
            // Just the first characters are compared, so any value that begins with "true" or
            // "false" is accepted.
            if (strncmp(value, "true", 4) == 0)
                verify = true;
            else if (strncmp(value, "false", 5) == 0)
                verify = false;
            else
                wyLogWarning("Invalid value used for %s%s.", VERIFY_GRAPHICS_CALLS, value);
        }
        return verify;
    }

    // A bootstrap item whose resource kind has not joined this build yet is
    // skipped with one warning; once its kind is registered, a failure to
    // load it fails start-up.
    static bool KindMissing(Engine* engine, const char* path)
    {
        // The kind is found by the text after the last dot, so "/input/game.input_bindingc" is
        // looked up as "input_bindingc". A path without a dot has no kind and is treated as
        // missing.
        const char* dot = strrchr(path, '.');
        wyResource::ResourceType type;
        if (dot && wyResource::GetTypeFromExtension(engine->m_Factory, dot + 1, &type) == wyResource::RESULT_OK)
            return false;
        wyLogWarning("No resource kind for '%s' in this build; it is not loaded.", path);
        return true;
    }

    static bool GetBootstrap(Engine* engine, const char* path, void** out)
    {
        *out = 0;
        // There are three outcomes: true with a resource, true with null when the kind is missing,
        // and false when a known kind fails to load. Callers therefore have to test the pointer
        // even after true.
        if (KindMissing(engine, path))
            return true;
        return wyResource::Get(engine->m_Factory, path, out) == wyResource::RESULT_OK;
    }

    // Loads the font first and then the resources named in the settings, storing them in the
    // engine as it goes. On false the ones already loaded stay there, and the caller must call
    // UnloadBootstrapContent, as InitBootstrapContent does.
    bool LoadBootstrapContent(Engine* engine, const Settings& settings)
    {
        void* resource = 0;
        if (!GetBootstrap(engine, SYSTEM_FONT_PATH, &resource))
        {
            wyLogFatal("Could not load system font map '%s'.", SYSTEM_FONT_PATH);
            return false;
        }
        engine->m_SystemFontMap = (wyRender::FontMap*)resource;
        if (engine->m_SystemFontMap)
            wyRender::SetSystemFontMap(engine->m_RenderContext, engine->m_SystemFontMap);

        if (!GetBootstrap(engine, settings.m_Gamepads, &resource))
            return false;
        if (resource)
        {
            // Unlike the other bootstrap resources, the gamepad maps are needed just for this
            // call. The reference is dropped at once, and so they do not appear in
            // UnloadBootstrapContent.
            wyInput::RegisterGamepads(engine->m_InputContext, (const wyInputWBX::GamepadMaps*)resource);
            wyResource::Release(engine->m_Factory, resource);
        }

        if (!GetBootstrap(engine, settings.m_GameBinding, &resource))
            return false;
        engine->m_GameInputBinding = (wyInput::Binding*)resource;

        if (!GetBootstrap(engine, settings.m_RenderPrototype, &resource))
            return false;
        engine->m_RenderScriptPrototype = (wyGameSystem::RenderScriptPrototype*)resource;

        if (!GetBootstrap(engine, settings.m_DisplayProfiles, &resource))
            return false;
        engine->m_DisplayProfiles = (wyRender::DisplayProfiles*)resource;
        return true;
    }

    void UnloadBootstrapContent(Engine* engine)
    {
        // Any new resource that LoadBootstrapContent keeps in the engine must be added to this
        // list, or its reference is not given back. The order of the list is the order of release.
        void** held[] = {(void**)&engine->m_RenderScriptPrototype, (void**)&engine->m_SystemFontMap,
                         (void**)&engine->m_GameInputBinding, (void**)&engine->m_DisplayProfiles};
        for (uint32 i = 0; i < WY_ARRAY_SIZE(held); ++i)
        {
            // Both tests are needed: a partial load leaves some pointers null, and a record that
            // never started has no factory. Clearing the pointer afterwards makes a second call
            // harmless.
            if (*held[i] && engine->m_Factory)
                wyResource::Release(engine->m_Factory, *held[i]);
            *held[i] = 0;
        }
    }

    // Priorities 0, 1, 2, ... in list order, counted over the known extensions.
    void SetUpdateOrder(Engine* engine, const char* order)
    {
        // A null order means the project named none. The sort at the end still runs.
        if (order)
        {
            uint16 priority = 0;
            const char* p = order;
            while (*p)
            {
                const char* end = strchr(p, ',');
                // The item runs to the next comma or to the end of the text. Spaces are not
                // trimmed, so in "a, b" the second item is looked up with its leading space.
                size_t length = end ? (size_t)(end - p) : strlen(p);
                char extension[128];
                // Items longer than 127 characters are cut to fit the buffer with its terminator,
                // while the position still advances by the full length, so the next item is read
                // from the right place.
                size_t copied = length < sizeof(extension) - 1 ? length : sizeof(extension) - 1;
                memcpy(extension, p, copied);
                extension[copied] = 0;
                wyResource::ResourceType type;
                // An unknown extension is logged and uses up no priority: in "a,x,b" with x
                // unknown, a gets 0 and b gets 1.
                if (wyResource::GetTypeFromExtension(engine->m_Factory, extension, &type) != wyResource::RESULT_OK)
                    wyLogError("Unknown resource-type extension for update_order: %s", extension);
                else
                    wyGameObject::SetUpdateOrderPrio(engine->m_Register, type, priority++);
                p += length;
                if (*p == ',')
                    ++p;
            }
        }
        wyGameObject::SortComponentTypes(engine->m_Register);
    }

    // Called by dl_iterate_phdr once per loaded module. It returns 0 in each case, because any
    // other value would end the walk, and a driver can consist of several modules that match.
    static int PinDriverModule(struct dl_phdr_info* info, size_t, void*)
    {
        // The main program is reported with an empty name and has nothing to pin.
        const char* path = info->dlpi_name;
        if (!path || !*path)
            return 0;
        const char* base = strrchr(path, '/');
        base = base ? base + 1 : path;
        // The first two tests look at the file name and the third at the whole path, so libraries
        // kept in a "dri" folder match whatever they are called.
        if (strstr(base, "_dri.so") || strncmp(base, "libgallium", 10) == 0 || strstr(path, "/dri/"))
        {
            // NOLOAD finds the mapped module; NODELETE keeps it after the driver's own dlclose.
            void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // dlopen raised the module's reference count, and this gives it back. The NODELETE
            // mark stays on the module, so closing the handle does not undo the pinning.
            if (handle)
                dlclose(handle);
        }
        return 0;
    }

    // The GL driver the window's context loaded stays mapped for the rest of
    // the process: a reboot opens the next window without loading it again,
    // and what the driver allocates once stays reachable to the end.
    static void KeepGLDriverLoaded() { dl_iterate_phdr(PinDriverModule, 0); }

    // ---- The start-up rows ----
    //
    // One row per start-up step, in start-up order. A row's init either
    // completes or undoes what it did before returning false; its final
    // releases what the row made and does nothing when that is absent, so
    // Delete can walk every row of a record that never started (or whose
    // fields a test filled by hand).

    struct InitState
    {
        InitState() : m_Argc(0), m_Argv(0), m_HasProject(false), m_VerifyGraphicsCalls(false), m_Dpi(0),
                      m_PhysicalWidth(0), m_PhysicalHeight(0)
        {
            // Stays empty when no project file is found; m_HasProject is what the later rows test.
            m_Project[0] = 0;
            // The built-in project keeps this default, because InitProjectLoad returns before
            // GetContentRoot in that case.
            wyStrlCpy(m_ContentRoot, ".", sizeof(m_ContentRoot));
        }
        int m_Argc;
        // Borrowed from the caller of Init, as is m_Argc; no row frees or copies the vector.
        char** m_Argv;
        bool m_HasProject;             // false: the built-in project runs
        char m_Project[PATH_SIZE];     // the project file's path
        char m_ContentRoot[PATH_SIZE]; // the factory's default URI
        bool m_VerifyGraphicsCalls;
        // Filled by the "settings" row. The rows above it in the table must not read it.
        Settings m_Settings;
        uint32 m_Dpi;                  // of the display the window opened on
        uint32 m_PhysicalWidth;        // of the window as it opened
        uint32 m_PhysicalHeight;
    };

    static bool InitEngineInfo(Engine*, InitState*)
    {
        wySys::EngineInfoParam info;
        info.m_Version = ENGINE_VERSION;
        info.m_VersionSHA1 = ENGINE_SHA1;
        wySys::SetEngineInfo(info);
        return true;
    }

    // Looks at the first character alone, so "1" and "10" both turn it on, while an unset or empty
    // variable leaves it off.
    static bool InitQuitOnEsc(Engine* engine, InitState*)
    {
        const char* quit_on_esc = getenv("WY_QUIT_ON_ESC");
        engine->m_QuitOnEsc = quit_on_esc && quit_on_esc[0] == '1';
        return true;
    }

    // Succeeds even when no file is found, since the result just decides between a project file
    // and the built-in project.
    static bool InitProjectSearch(Engine*, InitState* state)
    {
        state->m_HasProject = FindProjectFile(state->m_Argc, state->m_Argv, state->m_Project, sizeof(state->m_Project));
        return true;
    }

    // Leaves m_Config set on success, which the rows from "extensions" onwards depend on. For a
    // project file it also replaces the default content root with the place the project was found
    // in.
    static bool InitProjectLoad(Engine* engine, InitState* state)
    {
        const char** argv = (const char**)state->m_Argv;
        if (!state->m_HasProject)
        {
            if (wyConfigFile::LoadFromBuffer(BUILTIN_PROJECT, BUILTIN_PROJECT_SIZE, state->m_Argc, argv,
                                             &engine->m_Config) != wyConfigFile::RESULT_OK)
            {
                wyLogFatal("Unable to load builtin connect project");
                return false;
            }
            return true;
        }
        if (wyConfigFile::Load(state->m_Project, state->m_Argc, argv, &engine->m_Config) != wyConfigFile::RESULT_OK)
        {
            wyLogFatal("Unable to load project file: '%s'", state->m_Project);
            return false;
        }
        GetContentRoot(state->m_Project, state->m_ContentRoot, sizeof(state->m_ContentRoot));
        return true;
    }

    static void FinalProjectLoad(Engine* engine)
    {
        if (engine->m_Config)
            wyConfigFile::Delete(engine->m_Config);
        // The cleared pointer is also the sign by which FinalExtensions knows there is nothing to
        // finalize. After a failed start-up, Delete walks the finals a second time, and without
        // this the extensions would be finalized twice.
        engine->m_Config = 0;
    }

    static bool InitVerifyGraphicsCalls(Engine*, InitState* state)
    {
        // The check defaults to on in debug mode and off otherwise, and the command line overrides
        // either.
        state->m_VerifyGraphicsCalls = GetVerifyGraphicsCalls(state->m_Argc, state->m_Argv, wyLib::IsDebugMode());
        return true;
    }

    // A row that fails is not finalized by FinalizeRows, which covers just the rows before it.
    // That is why the failure path here has to finalize the extensions itself.
    static bool InitExtensions(Engine* engine, InitState*)
    {
        wyExtension::AppParams params;
        params.m_ConfigFile = engine->m_Config;
        wyExtension::Result r = wyExtension::AppInitialize(&params);
        if (r != wyExtension::RESULT_OK)
        {
            wyLogFatal("Failed to initialize extensions (%d)", r);
            // The extensions before the one that failed are up.
            wyExtension::AppFinalize(&params);
            return false;
        }
        return true;
    }

    static void FinalExtensions(Engine* engine)
    {
        // Extensions start with the settings; without them none did.
        if (!engine->m_Config)
            return;
        // The parameters are rebuilt from the configuration, which is still loaded because
        // "project load" comes earlier in the table and so is finalized later.
        wyExtension::AppParams params;
        params.m_ConfigFile = engine->m_Config;
        wyExtension::AppFinalize(&params);
    }

    static bool InitSettings(Engine* engine, InitState* state)
    {
        ReadSettings(engine->m_Config, &state->m_Settings);
        // The limit is set without a context, so it applies to the message system as a whole. It
        // is in place before the "system socket" row creates the engine's socket.
        wyMessage::SetMaxQueuedBytes(state->m_Settings.m_MaxQueuedBytes);
        return true;
    }

    static bool InitLogFile(Engine*, InitState* state)
    {
        if (!state->m_Settings.m_WriteLog)
            return true;
        char log_path[PATH_SIZE];
        if (wySys::GetLogPath(log_path, sizeof(log_path)) != wySys::RESULT_OK)
        {
            // Not a reason to stop: the run goes on without a log file.
            wyLogFatal("Unable to get log-file path");
            return true;
        }
        char log_file[PATH_SIZE];
        wyPath::Concat(log_path, "log.txt", log_file, sizeof(log_file));
        wySetLogFile(log_file);
        return true;
    }

    // Combines the filters from the settings with the verification choice from the command line,
    // which an earlier row has left in the state.
    static bool InitGraphicsContext(Engine* engine, InitState* state)
    {
        const Settings& s = state->m_Settings;
        wyGraphics::ContextParams params;
        params.m_DefaultTextureMinFilter = s.m_MinFilter;
        params.m_DefaultTextureMagFilter = s.m_MagFilter;
        params.m_VerifyGraphicsCalls = state->m_VerifyGraphicsCalls;
        engine->m_GraphicsContext = wyGraphics::NewContext(params);
        if (!engine->m_GraphicsContext)
        {
            wyLogFatal("Unable to create the graphics context.");
            return false;
        }
        return true;
    }

    static void FinalGraphicsContext(Engine* engine)
    {
        wyGraphics::DeleteContext(engine->m_GraphicsContext);
        // FinalWindow tests this pointer, so a second walk over the finals does not try to close a
        // window on a deleted context.
        engine->m_GraphicsContext = 0;
    }

    static bool InitWindow(Engine* engine, InitState* state)
    {
        const Settings& s = state->m_Settings;
        // m_Width and m_Height keep the size the project asked for, and InitGui uses them as the
        // default project size. The size the window really got is read back by the next row.
        engine->m_Width = s.m_Width;
        engine->m_Height = s.m_Height;
        wyGraphics::WindowParams params;
        params.m_ResizeCallback = OnWindowResize;
        // The engine itself is the user data of all three callbacks, so the record must outlive
        // the window. Delete keeps to this by walking the finals before it frees the record.
        params.m_ResizeCallbackUserData = engine;
        params.m_CloseCallback = OnWindowClose;
        params.m_CloseCallbackUserData = engine;
        params.m_FocusCallback = OnWindowFocus;
        params.m_FocusCallbackUserData = engine;
        params.m_Width = s.m_Width;
        params.m_Height = s.m_Height;
        params.m_Samples = s.m_Samples;
        params.m_Title = s.m_Title;
        params.m_Fullscreen = s.m_Fullscreen;
        params.m_PrintDeviceInfo = false;
        params.m_HighDPI = s.m_HighDPI;
        wyGraphics::WindowResult r = wyGraphics::OpenWindow(engine->m_GraphicsContext, &params);
        if (r != wyGraphics::WINDOW_RESULT_OK)
        {
            wyLogFatal("Could not open window (%d).", r);
            return false;
        }
        // Must follow OpenWindow, because the walk finds just those modules that are already
        // mapped, and it is the window's context that brings the driver in.
        KeepGLDriverLoaded();
        return true;
    }

    static void FinalWindow(Engine* engine)
    {
        // A recording lives to the end of the run: its file is completed
        // before the window it captured closes.
        StopRecording(engine);
        if (engine->m_GraphicsContext)
            wyGraphics::CloseWindow(engine->m_GraphicsContext);
    }

    // Reads the sizes back from the window instead of trusting the settings, as a full-screen or
    // high-DPI window can differ from what was asked. InitGui later takes the size and the density
    // from the state.
    static bool InitDisplayMetrics(Engine* engine, InitState* state)
    {
        state->m_Dpi = wyGraphics::GetDisplayDpi(engine->m_GraphicsContext);
        state->m_PhysicalWidth = wyGraphics::GetWindowWidth(engine->m_GraphicsContext);
        state->m_PhysicalHeight = wyGraphics::GetWindowHeight(engine->m_GraphicsContext);
        // A window that reports zero is counted as one pixel, so the reciprocal becomes 1 and not
        // infinity. A width of 1920 gives 1/1920.
        engine->m_InvPhysicalWidth = 1.0f / (float)(state->m_PhysicalWidth ? state->m_PhysicalWidth : 1);
        engine->m_InvPhysicalHeight = 1.0f / (float)(state->m_PhysicalHeight ? state->m_PhysicalHeight : 1);
        return true;
    }

    static bool InitFrameTiming(Engine* engine, InitState* state)
    {
        const Settings& s = state->m_Settings;
        engine->m_UseVariableDt = s.m_UseVariableDt;
        // Replaces the zero from New, so that the first time difference is not measured from the
        // clock's own origin.
        engine->m_PreviousFrameTime = ClockTime();
        engine->m_UpdateFrequency = s.m_UpdateFrequency;
        // Kept in the engine as well as in the settings, because a later "set_update_frequency"
        // message must know whether to leave the interval at 0.
        engine->m_Unpaced = s.m_Unpaced;
        wyGraphics::SetSwapInterval(engine->m_GraphicsContext, s.m_SwapInterval);
        return true;
    }

    static bool InitFactory(Engine* engine, InitState* state)
    {
        const Settings& s = state->m_Settings;
        wyResource::NewFactoryParams params;
        params.m_MaxResources = s.m_MaxResources;
        params.m_Flags = s.m_FactoryFlags;
        params.m_BuiltinsArchive = BuiltinsArchive();
        params.m_BuiltinsArchiveSize = BuiltinsArchiveSize();
        // The content root found next to the project is just the default here; a resource.uri
        // setting takes its place.
        const char* uri = wyConfigFile::GetString(engine->m_Config, "resource.uri", state->m_ContentRoot);
        wyLogInfo("Loading data from: %s", uri);
        engine->m_Factory = wyResource::NewFactory(&params, uri);
        // A null factory fails start-up, because the rows below load and register through it.
        return engine->m_Factory != 0;
    }

    static void FinalFactory(Engine* engine)
    {
        wyResource::DeleteFactory(engine->m_Factory);
        // UnloadBootstrapContent and FinalMainCollection test this pointer before releasing
        // anything, so it must not be left pointing at a deleted factory.
        engine->m_Factory = 0;
    }

    // Creates and initializes in one step. DeleteScriptContext is its counterpart, undoes the two
    // in reverse order and accepts null.
    static wyScript::Context* NewScriptContext(Engine* engine)
    {
        wyScript::Context* context = wyScript::NewContext(engine->m_Config, engine->m_Factory);
        wyScript::Initialize(context);
        return context;
    }

    static void DeleteScriptContext(wyScript::Context* context)
    {
        if (context)
        {
            wyScript::Finalize(context);
            wyScript::DeleteContext(context);
        }
    }

    // With shared state, one context stands behind all the script pointers; otherwise game
    // objects, render scripts and GUI get one each. A non-null m_SharedScriptContext is the mark
    // of the first case, and the finals and InitScriptModules test it to avoid handling the same
    // context more than once.
    static bool InitScriptContexts(Engine* engine, InitState* state)
    {
        wyScript::ClearLuaRefCount();
        wyArray<wyScript::Context*>& modules = engine->m_ModuleContext.m_ScriptContexts;
        if (state->m_Settings.m_SharedState)
        {
            engine->m_SharedScriptContext = NewScriptContext(engine);
            engine->m_GOScriptContext = engine->m_SharedScriptContext;
            engine->m_RenderScriptContext = engine->m_SharedScriptContext;
            engine->m_GuiScriptContext = engine->m_SharedScriptContext;
            // The module list names each distinct context once, so in shared mode it has one entry
            // although three other pointers refer to the same context.
            modules.SetCapacity(1);
            modules.Push(engine->m_SharedScriptContext);
        }
        else
        {
            engine->m_GOScriptContext = NewScriptContext(engine);
            engine->m_RenderScriptContext = NewScriptContext(engine);
            engine->m_GuiScriptContext = NewScriptContext(engine);
            modules.SetCapacity(3);
            modules.Push(engine->m_GOScriptContext);
            modules.Push(engine->m_RenderScriptContext);
            modules.Push(engine->m_GuiScriptContext);
        }
        return true;
    }

    static void FinalScriptContexts(Engine* engine)
    {
        // The last context to go takes the HTTP request service down, which
        // waits for its workers: none may be left blocked on a transfer, and
        // none may start one until the service is gone.
        wyHttpClient::ShutdownConnectionPool();
        // In shared mode the three other pointers are aliases, so deleting through them too would
        // free the same context several times.
        if (engine->m_SharedScriptContext)
        {
            DeleteScriptContext(engine->m_SharedScriptContext);
        }
        else
        {
            DeleteScriptContext(engine->m_GOScriptContext);
            DeleteScriptContext(engine->m_RenderScriptContext);
            DeleteScriptContext(engine->m_GuiScriptContext);
        }
        // The pool belongs to the process and not to the run, so it must be opened again or a
        // rebooted run would find it shut.
        wyHttpClient::ReopenConnectionPool();
        engine->m_SharedScriptContext = engine->m_GOScriptContext = 0;
        engine->m_RenderScriptContext = engine->m_GuiScriptContext = 0;
        engine->m_ModuleContext.m_ScriptContexts.SetCapacity(0);
    }

    // Comes before the "input" and "gui" rows, which both pass this context on to their own.
    static bool InitHid(Engine* engine, InitState*)
    {
        engine->m_HidContext = wyHID::NewContext(wyHID::NewContextParams());
        wyHID::Init(engine->m_HidContext);
        return true;
    }

    static void FinalHid(Engine* engine)
    {
        if (engine->m_HidContext)
        {
            wyHID::Final(engine->m_HidContext);
            wyHID::DeleteContext(engine->m_HidContext);
        }
        engine->m_HidContext = 0;
    }

    // A missing sound device is not a failure: the run goes on silent.
    static bool InitSound(Engine* engine, InitState*)
    {
        wySound::InitializeParams params;
        wySound::SetDefaultInitializeParams(&params);
        params.m_OutputDevice = "default";
        wySound::Result r = wySound::Initialize(engine->m_Config, &params);
        if (r != wySound::RESULT_OK)
        {
            params.m_OutputDevice = "null";
            // The second attempt uses the "null" device, so that the sound system can still be up
            // without hardware. If that fails too, the row succeeds all the same and just the log
            // line is missing.
            r = wySound::Initialize(engine->m_Config, &params);
        }
        if (r == wySound::RESULT_OK)
            wyLogInfo("Initialised sound device '%s'\n", params.m_OutputDevice);
        return true;
    }

    static void FinalSound(Engine*)
    {
        // Asks the sound system itself, because the engine keeps no pointer that would tell
        // whether either attempt in InitSound worked.
        if (wySound::IsInitialized())
            wySound::Finalize();
    }

    // Sets the default for collections in the register, so it has to run before the "main
    // collection" row creates one. The register exists already because New made it.
    static bool InitCollectionCapacity(Engine* engine, InitState* state)
    {
        wyGameObject::Result r =
            wyGameObject::SetCollectionDefaultCapacity(engine->m_Register, state->m_Settings.m_MaxCollectionInstances);
        if (r != wyGameObject::RESULT_OK)
        {
            wyLogFatal("Failed to set max instance count for collections (%d)", r);
            return false;
        }
        return true;
    }

    // Needs the graphics and render script contexts from earlier rows. The draw call, character
    // and debug vertex limits come from the project, while the limits on render types, render
    // targets and the command buffer are fixed here.
    static bool InitRenderContext(Engine* engine, InitState* state)
    {
        const Settings& s = state->m_Settings;
        wyRender::RenderContextParams params;
        params.m_ScriptContext = engine->m_RenderScriptContext;
        params.m_ScriptHost = wyRender::GetRenderScriptHost();
        params.m_MaxRenderTypes = 16;
        params.m_MaxInstances = s.m_MaxDrawCalls;
        params.m_MaxRenderTargets = 32;
        params.m_VertexProgramData = wyRenderDebugVertexProgram;
        params.m_VertexProgramDataSize = wyRenderDebugVertexProgram_SIZE;
        params.m_FragmentProgramData = wyRenderDebugFragmentProgram;
        params.m_FragmentProgramDataSize = wyRenderDebugFragmentProgram_SIZE;
        params.m_MaxCharacters = s.m_MaxCharacters;
        params.m_CommandBufferSize = 1024;
        params.m_MaxDebugVertexCount = s.m_MaxDebugVertices;
        engine->m_RenderContext = wyRender::NewRenderContext(engine->m_GraphicsContext, params);
        return true;
    }

    static void FinalRenderContext(Engine* engine)
    {
        if (engine->m_RenderContext)
            wyRender::DeleteRenderContext(engine->m_RenderContext, engine->m_RenderScriptContext);
        engine->m_RenderContext = 0;
    }

    // Fills the particle record here, ahead of the others in InitComponentRecords. The factory and
    // render context are borrowed pointers, so this row has no final.
    static bool InitGameObjectModule(Engine* engine, InitState* state)
    {
        const Settings& s = state->m_Settings;
        wyGameObject::Initialize(engine->m_GOScriptContext);
        engine->m_ParticleFXContext.m_Factory = engine->m_Factory;
        engine->m_ParticleFXContext.m_RenderContext = engine->m_RenderContext;
        engine->m_ParticleFXContext.m_MaxParticleFXCount = s.m_MaxParticleFX;
        engine->m_ParticleFXContext.m_MaxParticleCount = s.m_MaxParticles;
        engine->m_ParticleFXContext.m_Debug = false;
        return true;
    }

    static bool InitRig(Engine* engine, InitState* state)
    {
        wyRig::NewContextParams params;
        // The new context is returned through this pointer, straight into the engine, and not
        // through the function's result.
        params.m_Context = &engine->m_RigContext;
        params.m_MaxRigInstanceCount = state->m_Settings.m_MaxRigInstances;
        wyRig::Result r = wyRig::NewContext(params);
        if (r != wyRig::RESULT_OK)
        {
            wyLogFatal("Unable to create rig context: %d", r);
            return false;
        }
        return true;
    }

    static void FinalRig(Engine* engine)
    {
        if (engine->m_RigContext)
            wyRig::DeleteContext(engine->m_RigContext);
        engine->m_RigContext = 0;
    }

    // Hands over the device context that InitHid made, so this row must stay below "hid". The
    // binding and gamepad maps are added later by the bootstrap content.
    static bool InitInput(Engine* engine, InitState* state)
    {
        wyInput::NewContextParams params;
        params.m_HidContext = engine->m_HidContext;
        params.m_RepeatDelay = state->m_Settings.m_RepeatDelay;
        params.m_RepeatInterval = state->m_Settings.m_RepeatInterval;
        engine->m_InputContext = wyInput::NewContext(params);
        return true;
    }

    static void FinalInput(Engine* engine)
    {
        if (engine->m_InputContext)
            wyInput::DeleteContext(engine->m_InputContext);
        engine->m_InputContext = 0;
    }

    // Creates the socket whose messages Dispatch handles. There is no fallback: a run without this
    // socket could not be told to exit or reboot by message, so a failure stops start-up.
    static bool InitSystemSocket(Engine* engine, InitState*)
    {
        wyMessage::Result r = wyMessage::NewSocket(SYSTEM_SOCKET_NAME, &engine->m_SystemSocket);
        if (r != wyMessage::RESULT_OK)
        {
            wyLogFatal("Unable to create system socket: %s (%d)", SYSTEM_SOCKET_NAME, r);
            return false;
        }
        return true;
    }

    static void FinalSystemSocket(Engine* engine)
    {
        if (engine->m_SystemSocket)
            wyMessage::DeleteSocket(engine->m_SystemSocket);
        engine->m_SystemSocket = 0;
    }

    // Draws on several earlier rows: the script, render, rig and device contexts and the display
    // metrics must all be in place. The physical size is that of the window as it opened, while
    // the project size comes from the settings.
    static bool InitGui(Engine* engine, InitState* state)
    {
        wyGui::NewContextParams params;
        wyGui::SetDefaultNewContextParams(&params);
        params.m_ScriptContext = engine->m_GuiScriptContext;
        params.m_GetURLCallback = wyGameSystem::GuiGetURLCallback;
        params.m_GetUserDataCallback = wyGameSystem::GuiGetUserDataCallback;
        params.m_ResolvePathCallback = wyGameSystem::GuiResolvePathCallback;
        params.m_GetTextMetricsCallback = wyGameSystem::GuiGetTextMetricsCallback;
        params.m_PhysicalWidth = state->m_PhysicalWidth;
        params.m_PhysicalHeight = state->m_PhysicalHeight;
        params.m_DefaultProjectWidth = engine->m_Width;
        params.m_DefaultProjectHeight = engine->m_Height;
        params.m_Dpi = state->m_Dpi;
        params.m_HidContext = engine->m_HidContext;
        params.m_RigContext = engine->m_RigContext;
        // This record lives in the engine and holds borrowed pointers beside the GUI context it
        // owns. InitKinds passes its address on when the kinds are registered.
        wyGameSystem::GuiContext& gui = engine->m_GuiContext;
        gui.m_GuiContext = wyGui::NewContext(&params);
        gui.m_RenderContext = engine->m_RenderContext;
        gui.m_ScriptContext = engine->m_GuiScriptContext;
        gui.m_RigContext = engine->m_RigContext;
        gui.m_MaxGuiComponents = state->m_Settings.m_MaxGuiComponents;
        return true;
    }

    static void FinalGui(Engine* engine)
    {
        // Needs the GUI script context, so it has to run before FinalScriptContexts, as it does in
        // the backward walk.
        if (engine->m_GuiContext.m_GuiContext)
            wyGui::DeleteContext(engine->m_GuiContext.m_GuiContext, engine->m_GuiScriptContext);
        engine->m_GuiContext.m_GuiContext = 0;
    }

    // Sets up either a 2D or a 3D context from the same parameters. A null context does not fail
    // the row; the callbacks are then left out and the final has nothing to delete.
    static bool InitPhysics(Engine* engine, InitState* state)
    {
        const Settings& s = state->m_Settings;
        wyPhysics::NewContextParams params;
        params.m_WorldCount = s.m_PhysicsWorldCount;
        params.m_Gravity = s.m_Gravity;
        params.m_Scale = s.m_PhysicsScale;
        params.m_ContactImpulseLimit = s.m_ContactImpulseLimit;
        // Records which of the two types m_Context points to. FinalPhysics casts by this flag, so
        // it must not change while the context lives.
        engine->m_PhysicsContext.m_3D = s.m_Physics3D;
        engine->m_PhysicsContext.m_MaxCollisionCount = s.m_MaxCollisions;
        engine->m_PhysicsContext.m_MaxContactPointCount = s.m_MaxContacts;
        engine->m_PhysicsContext.m_Debug = s.m_PhysicsDebug;
        wyPhysics::DebugCallbacks debug_callbacks;
        debug_callbacks.m_DrawLines = PhysicsDebugRender::DrawLines;
        debug_callbacks.m_DrawTriangles = PhysicsDebugRender::DrawTriangles;
        // Arrives as the render_context argument of DrawLines and DrawTriangles, which is why this
        // row comes after "render context".
        debug_callbacks.m_UserData = engine->m_RenderContext;
        debug_callbacks.m_Alpha = s.m_PhysicsDebugAlpha;
        debug_callbacks.m_Scale = s.m_PhysicsScale;
        // ReadSettings has kept the scale between 0.01 and 1, so this lies between 1 and 100; a
        // scale of 0.02 gives 50.
        debug_callbacks.m_InvScale = 1.0f / s.m_PhysicsScale;
        debug_callbacks.m_DebugScale = s.m_PhysicsDebugScale;
        if (s.m_Physics3D)
        {
            wyPhysics::Context3D* physics = wyPhysics::NewContext3D(params);
            engine->m_PhysicsContext.m_Context = physics;
            if (physics)
                wyPhysics::SetDebugCallbacks3D(physics, debug_callbacks);
        }
        else
        {
            wyPhysics::Context2D* physics = wyPhysics::NewContext2D(params);
            engine->m_PhysicsContext.m_Context = physics;
            if (physics)
                wyPhysics::SetDebugCallbacks2D(physics, debug_callbacks);
        }
        return true;
    }

    static void FinalPhysics(Engine* engine)
    {
        void* physics = engine->m_PhysicsContext.m_Context;
        // Covers both a record that never got this far and a second walk after a failed start-up,
        // since the pointer is cleared below.
        if (!physics)
            return;
        if (engine->m_PhysicsContext.m_3D)
            wyPhysics::DeleteContext3D((wyPhysics::Context3D*)physics);
        else
            wyPhysics::DeleteContext2D((wyPhysics::Context2D*)physics);
        engine->m_PhysicsContext.m_Context = 0;
    }

    // Copies limits and borrowed pointers into the records that InitKinds passes on by address. It
    // owns nothing, so it needs no final, but it must come after the contexts it copies and before
    // "kinds".
    static bool InitComponentRecords(Engine* engine, InitState* state)
    {
        const Settings& s = state->m_Settings;
        engine->m_SpriteContext.m_RenderContext = engine->m_RenderContext;
        engine->m_SpriteContext.m_MaxSpriteCount = s.m_MaxSprites;
        engine->m_SpriteContext.m_Subpixels = s.m_SpriteSubpixels;
        engine->m_ModelContext.m_RenderContext = engine->m_RenderContext;
        engine->m_ModelContext.m_RigContext = engine->m_RigContext;
        engine->m_ModelContext.m_Factory = engine->m_Factory;
        engine->m_ModelContext.m_MaxModelCount = s.m_MaxModels;
        engine->m_SpineModelContext.m_RenderContext = engine->m_RenderContext;
        engine->m_SpineModelContext.m_RigContext = engine->m_RigContext;
        engine->m_SpineModelContext.m_Factory = engine->m_Factory;
        engine->m_SpineModelContext.m_MaxSpineModelCount = s.m_MaxSpineModels;
        engine->m_LabelContext.m_RenderContext = engine->m_RenderContext;
        engine->m_LabelContext.m_MaxLabelCount = s.m_MaxLabels;
        engine->m_LabelContext.m_Subpixels = s.m_LabelSubpixels;
        engine->m_CollectionProxyContext.m_Factory = engine->m_Factory;
        engine->m_CollectionProxyContext.m_MaxCollectionProxyCount = s.m_MaxCollectionProxies;
        engine->m_FactoryContext.m_MaxFactoryCount = s.m_MaxFactories;
        engine->m_CollectionFactoryContext.m_MaxCollectionFactoryCount = s.m_MaxCollectionFactories;
        return true;
    }

    // The kinds register with the factory and the register; a failure is
    // logged by the registration itself. Kinds already in the factory go
    // with it.
    static bool InitKinds(Engine* engine, InitState*)
    {
        // Resource kinds are registered before component kinds, and for both the game object
        // module goes before the game system. The first failure ends the row without undoing the
        // kinds registered so far.
        Engine* e = engine;
        if (wyGameObject::RegisterResourceTypes(e->m_Factory, e->m_Register, e->m_GOScriptContext,
                                                &e->m_ModuleContext) != wyResource::RESULT_OK)
            return false;
        if (wyGameSystem::RegisterResourceTypes(e->m_Factory, e->m_RenderContext, &e->m_GuiContext, e->m_InputContext,
                                                &e->m_PhysicsContext) != wyResource::RESULT_OK)
            return false;
        if (wyGameObject::RegisterComponentTypes(e->m_Factory, e->m_Register, e->m_GOScriptContext) !=
            wyGameObject::RESULT_OK)
            return false;
        return wyGameSystem::RegisterComponentTypes(e->m_Factory, e->m_Register, e->m_RenderContext,
                                                    &e->m_PhysicsContext, &e->m_ParticleFXContext, &e->m_GuiContext,
                                                    &e->m_SpriteContext, &e->m_CollectionProxyContext,
                                                    &e->m_FactoryContext, &e->m_CollectionFactoryContext,
                                                    &e->m_SpineModelContext, &e->m_ModelContext,
                                                    &e->m_LabelContext) == wyGameObject::RESULT_OK;
    }

    static void FinalKinds(Engine* engine)
    {
        // The register goes with the kinds it holds: a collection still in it
        // ends while the contexts its components use are there.
        if (engine->m_Register)
            wyGameObject::DeleteRegister(engine->m_Register);
        engine->m_Register = 0;
    }

    static bool InitBootstrapContent(Engine* engine, InitState* state)
    {
        // The loader can fail halfway, and this row's own final is not run for a failed row, so
        // what was loaded is released here before returning.
        if (!LoadBootstrapContent(engine, state->m_Settings))
        {
            UnloadBootstrapContent(engine);
            wyLogWarning("Unable to load bootstrap data.");
            return false;
        }
        if (engine->m_GuiContext.m_GuiContext)
        {
            // Either pointer can be null when its resource kind is missing, because GetBootstrap
            // counts that as success.
            wyGui::SetDefaultFont(engine->m_GuiContext.m_GuiContext, engine->m_SystemFontMap);
            wyGui::SetDisplayProfiles(engine->m_GuiContext.m_GuiContext, engine->m_DisplayProfiles);
        }
        return true;
    }

    static void FinalBootstrapContent(Engine* engine) { UnloadBootstrapContent(engine); }

    static bool InitRenderScript(Engine* engine, InitState*)
    {
        wyRender::RenderScriptInstance* instance = GetRenderScriptInstance(engine);
        // Without an instance there is nothing to initialize and the row succeeds, so a project
        // whose render script was skipped still starts. The "bootstrap content" row must have run,
        // since it loads the prototype.
        if (instance && wyRender::InitRenderScriptInstance(instance) != wyRender::RENDER_SCRIPT_RESULT_OK)
        {
            wyLogFatal("Render script could not be initialized.");
            return false;
        }
        return true;
    }

    // Builds the small record from the engine's current pointers each time. The init and the final
    // thus pass equal values without having to store them.
    static wyGameSystem::ScriptLibContext ScriptLibs(Engine* engine, lua_State* L)
    {
        wyGameSystem::ScriptLibContext context;
        context.m_LuaState = L;
        context.m_Factory = engine->m_Factory;
        context.m_Register = engine->m_Register;
        return context;
    }

    // The render state does not get the game-system modules.
    static bool InitScriptModules(Engine* engine, InitState*)
    {
        // Game objects and GUI run in the same Lua state here, so registering once serves both.
        if (engine->m_SharedScriptContext)
            return wyGameSystem::InitializeScriptLibs(
                ScriptLibs(engine, wyScript::GetLuaState(engine->m_SharedScriptContext)));
        wyGameSystem::ScriptLibContext go = ScriptLibs(engine, wyScript::GetLuaState(engine->m_GOScriptContext));
        if (!wyGameSystem::InitializeScriptLibs(go))
            return false;
        if (engine->m_GuiContext.m_GuiContext &&
            !wyGameSystem::InitializeScriptLibs(ScriptLibs(engine, wyGui::GetLuaState(engine->m_GuiContext.m_GuiContext))))
        {
            // The game object state was already set up when the GUI state failed. This row's final
            // will not run, so that half is undone here.
            wyGameSystem::FinalizeScriptLibs(go);
            return false;
        }
        return true;
    }

    // Mirrors InitScriptModules and uses the same test for shared state. It reads Lua states from
    // the script and GUI contexts, so it must run before their finals; in a second walk the
    // cleared pointers make it do nothing.
    static void FinalScriptModules(Engine* engine)
    {
        if (engine->m_SharedScriptContext)
        {
            wyGameSystem::FinalizeScriptLibs(ScriptLibs(engine, wyScript::GetLuaState(engine->m_SharedScriptContext)));
            return;
        }
        if (engine->m_GOScriptContext)
            wyGameSystem::FinalizeScriptLibs(ScriptLibs(engine, wyScript::GetLuaState(engine->m_GOScriptContext)));
        if (engine->m_GuiContext.m_GuiContext)
            wyGameSystem::FinalizeScriptLibs(ScriptLibs(engine, wyGui::GetLuaState(engine->m_GuiContext.m_GuiContext)));
    }

    // Analytics are optional: a project without them starts all the same.
    static bool InitTracking(Engine* engine, InitState*)
    {
        engine->m_TrackingContext = wyTracking::New(engine->m_Config);
        if (engine->m_TrackingContext)
            wyTracking::Start(engine->m_TrackingContext, "Torvex", ENGINE_VERSION);
        else
            wyLogWarning("Failed to create tracking context");
        return true;
    }

    // Tracking is finalized before it is deleted, and a run whose tracking context could not be
    // made skips both.
    static void FinalTracking(Engine* engine)
    {
        if (engine->m_TrackingContext)
        {
            wyTracking::Finalize(engine->m_TrackingContext);
            wyTracking::Delete(engine->m_TrackingContext);
        }
        engine->m_TrackingContext = 0;
    }

    // A collection that does not load is logged by the factory.
    static bool InitMainCollection(Engine* engine, InitState* state)
    {
        void* collection = 0;
        // The reference taken here is held for the whole run and given back by
        // FinalMainCollection. By now the kinds, contexts and script modules that the collection's
        // content relies on are in place.
        if (wyResource::Get(engine->m_Factory, state->m_Settings.m_MainCollection, &collection) !=
            wyResource::RESULT_OK)
            return false;
        engine->m_MainCollection = (wyGameObject::Collection*)collection;
        wyGameObject::Init(engine->m_MainCollection);
        return true;
    }

    // Runs early in the backward walk, while the contexts and script modules are still up.
    // Releasing the collection comes first, so that PostUpdate can finish the deletions this
    // causes.
    static void FinalMainCollection(Engine* engine)
    {
        if (engine->m_MainCollection && engine->m_Factory)
            wyResource::Release(engine->m_Factory, engine->m_MainCollection);
        engine->m_MainCollection = 0;
        // Collections marked for deletion go before the register does.
        if (engine->m_Register)
            wyGameObject::PostUpdate(engine->m_Register);
    }

    // Must follow "kinds", because SetUpdateOrder looks extensions up among the registered types.
    static bool InitUpdateOrder(Engine* engine, InitState* state)
    {
        SetUpdateOrder(engine, state->m_Settings.m_UpdateOrder);
        return true;
    }

    // The order is the contract: a row may use what the rows above it made, and its final runs
    // before theirs. When moving or adding a row, check both directions. The names are more than
    // labels, as the hooks use them to choose a row to fail and to report finals.
    const InitRow INIT_ROWS[] = {
        // name, init, final
        {"engine info", InitEngineInfo, nullptr},
        {"quit on escape", InitQuitOnEsc, nullptr},
        {"project search", InitProjectSearch, nullptr},
        {"project load", InitProjectLoad, FinalProjectLoad},
        {"graphics call verification", InitVerifyGraphicsCalls, nullptr},
        {"extensions", InitExtensions, FinalExtensions},
        {"settings", InitSettings, nullptr},
        {"log file", InitLogFile, nullptr},
        {"graphics context", InitGraphicsContext, FinalGraphicsContext},
        {"window", InitWindow, FinalWindow},
        {"display metrics", InitDisplayMetrics, nullptr},
        {"frame timing", InitFrameTiming, nullptr},
        {"resource factory", InitFactory, FinalFactory},
        {"script contexts", InitScriptContexts, FinalScriptContexts},
        {"hid", InitHid, FinalHid},
        {"sound", InitSound, FinalSound},
        {"collection capacity", InitCollectionCapacity, nullptr},
        {"render context", InitRenderContext, FinalRenderContext},
        {"game object module", InitGameObjectModule, nullptr},
        {"rig", InitRig, FinalRig},
        {"input", InitInput, FinalInput},
        {"system socket", InitSystemSocket, FinalSystemSocket},
        {"gui", InitGui, FinalGui},
        {"physics", InitPhysics, FinalPhysics},
        {"component records", InitComponentRecords, nullptr},
        {"kinds", InitKinds, FinalKinds},
        {"bootstrap content", InitBootstrapContent, FinalBootstrapContent},
        {"render script", InitRenderScript, nullptr},
        {"script modules", InitScriptModules, FinalScriptModules},
        {"tracking", InitTracking, FinalTracking},
        {"main collection", InitMainCollection, FinalMainCollection},
        {"update order", InitUpdateOrder, nullptr},
    };
    // Delete passes this to FinalizeRows to walk the whole table, even for a record whose start-up
    // stopped early.
    const uint32 INIT_ROW_COUNT = WY_ARRAY_SIZE(INIT_ROWS);

    // Shared by the whole process and not tied to an engine, so hooks once set stay active for
    // later runs until they are replaced.
    static InitHooks g_InitHooks;

    // The hooks are copied, so the caller's struct need not stay alive, but what its members point
    // to must. Null puts the defaults back.
    void SetInitHooks(const InitHooks* hooks) { g_InitHooks = hooks ? *hooks : InitHooks(); }

    // The count is the number of leading rows to undo, not an index: 3 finalizes rows 2, 1 and 0,
    // and 0 does nothing. The counter is unsigned, so the loop tests it before lowering it and
    // does not wrap below zero.
    void FinalizeRows(Engine* engine, uint32 count)
    {
        WY_ASSERT(count <= INIT_ROW_COUNT);
        for (uint32 i = count; i-- > 0;)
        {
            const InitRow& row = INIT_ROWS[i];
            if (!row.m_Final)
                continue;
            // Reported before the final runs, and just for rows that have one. The report does not
            // say whether there was anything to release.
            if (g_InitHooks.m_OnFinal)
                g_InitHooks.m_OnFinal(row.m_Name, g_InitHooks.m_Context);
            row.m_Final(engine);
        }
    }

    // Runs the rows in order, passing them a state that lives just as long as this call; what must
    // last has to be stored in the engine. On false the finished rows have been undone, but the
    // record itself remains and the caller still has to pass it to Delete.
    bool Init(Engine* engine, int argc, char** argv)
    {
        WY_ASSERT(engine != 0);
        InitState state;
        state.m_Argc = argc;
        state.m_Argv = argv;
        WY_PROFILE("Engine", "Init");
        for (uint32 i = 0; i < INIT_ROW_COUNT; ++i)
        {
            const InitRow& row = INIT_ROWS[i];
            // A row chosen by the hook fails without its init being called, so it has nothing to
            // undo, just like a row that cleaned up after itself.
            bool made_to_fail = g_InitHooks.m_FailRow && strcmp(g_InitHooks.m_FailRow, row.m_Name) == 0;
            if (made_to_fail || !row.m_Init(engine, &state))
            {
                // The failed row left nothing; the ones before it go, last first.
                FinalizeRows(engine, i);
                return false;
            }
        }
        return true;
    }
}
