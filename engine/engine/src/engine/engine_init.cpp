// Start-up of a run: the project, its settings, the window and every
// subsystem context, the kinds, the bootstrap content and the main collection.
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

    static const char* const VERIFY_GRAPHICS_CALLS = "--verify-graphics-calls=";
    static const uint32 PATH_SIZE = 1024;
    static const float MIN_PHYSICS_SCALE = 0.01f;
    static const float MAX_PHYSICS_SCALE = 1.0f;

    wyGraphics::TextureFilter ConvertMinTextureFilter(const char* filter)
    {
        if (filter && strcmp(filter, "linear") == 0)
            return wyGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST;
        return wyGraphics::TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST;
    }

    wyGraphics::TextureFilter ConvertMagTextureFilter(const char* filter)
    {
        if (filter && strcmp(filter, "linear") == 0)
            return wyGraphics::TEXTURE_FILTER_LINEAR;
        return wyGraphics::TEXTURE_FILTER_NEAREST;
    }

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

    static uint32 GetUInt(wyConfigFile::HConfig config, const char* key, int32 default_value)
    {
        return (uint32)wyConfigFile::GetInt(config, key, default_value);
    }

    void ReadSettings(wyConfigFile::HConfig config, Settings* s)
    {
        s->m_Width = GetUInt(config, "display.width", 960);
        s->m_Height = GetUInt(config, "display.height", 640);
        s->m_Samples = GetUInt(config, "display.samples", 0);
        s->m_Fullscreen = wyConfigFile::GetInt(config, "display.fullscreen", 0) != 0;
        s->m_HighDPI = wyConfigFile::GetInt(config, "display.high_dpi", 0) != 0;
        s->m_UseVariableDt = wyConfigFile::GetInt(config, "display.variable_dt", 0) != 0;
        s->m_UpdateFrequency = ClampUpdateFrequency(wyConfigFile::GetInt(config, "display.update_frequency", 60));
        s->m_SwapInterval = 60 / s->m_UpdateFrequency;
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

    bool FindProjectFile(int argc, char** argv, char* path, uint32 path_size)
    {
        WY_ASSERT(path_size > 0);
        path[0] = 0;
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

    void GetContentRoot(const char* project_path, char* root, uint32 root_size)
    {
        char dir[PATH_SIZE];
        wyPath::Dirname(project_path, dir, sizeof(dir));
        char archive[PATH_SIZE];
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
        if (KindMissing(engine, path))
            return true;
        return wyResource::Get(engine->m_Factory, path, out) == wyResource::RESULT_OK;
    }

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
        void** held[] = {(void**)&engine->m_RenderScriptPrototype, (void**)&engine->m_SystemFontMap,
                         (void**)&engine->m_GameInputBinding, (void**)&engine->m_DisplayProfiles};
        for (uint32 i = 0; i < WY_ARRAY_SIZE(held); ++i)
        {
            if (*held[i] && engine->m_Factory)
                wyResource::Release(engine->m_Factory, *held[i]);
            *held[i] = 0;
        }
    }

    static wyScript::Context* NewScriptContext(Engine* engine)
    {
        wyScript::Context* context = wyScript::NewContext(engine->m_Config, engine->m_Factory);
        wyScript::Initialize(context);
        return context;
    }

    static bool InitializeScriptLibs(Engine* engine, lua_State* L)
    {
        wyGameSystem::ScriptLibContext context;
        context.m_LuaState = L;
        context.m_Factory = engine->m_Factory;
        context.m_Register = engine->m_Register;
        return wyGameSystem::InitializeScriptLibs(context);
    }

    // Priorities 0, 1, 2, ... in list order, counted over the known extensions.
    void SetUpdateOrder(Engine* engine, const char* order)
    {
        if (order)
        {
            uint16 priority = 0;
            const char* p = order;
            while (*p)
            {
                const char* end = strchr(p, ',');
                size_t length = end ? (size_t)(end - p) : strlen(p);
                char extension[128];
                size_t copied = length < sizeof(extension) - 1 ? length : sizeof(extension) - 1;
                memcpy(extension, p, copied);
                extension[copied] = 0;
                wyResource::ResourceType type;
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

    static bool InitContexts(Engine* engine, int argc, char** argv, const Settings& s, const char* content_root,
                             bool verify_graphics_calls);

    static int PinDriverModule(struct dl_phdr_info* info, size_t, void*)
    {
        const char* path = info->dlpi_name;
        if (!path || !*path)
            return 0;
        const char* base = strrchr(path, '/');
        base = base ? base + 1 : path;
        if (strstr(base, "_dri.so") || strncmp(base, "libgallium", 10) == 0 || strstr(path, "/dri/"))
        {
            // NOLOAD finds the mapped module; NODELETE keeps it after the driver's own dlclose.
            void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            if (handle)
                dlclose(handle);
        }
        return 0;
    }

    // The GL driver the window's context loaded stays mapped for the rest of
    // the process: a reboot opens the next window without loading it again,
    // and what the driver allocates once stays reachable to the end.
    static void KeepGLDriverLoaded() { dl_iterate_phdr(PinDriverModule, 0); }

    bool Init(Engine* engine, int argc, char** argv)
    {
        WY_ASSERT(engine != 0);
        wySys::EngineInfoParam info;
        info.m_Version = ENGINE_VERSION;
        info.m_VersionSHA1 = ENGINE_SHA1;
        wySys::SetEngineInfo(info);

        const char* quit_on_esc = getenv("WY_QUIT_ON_ESC");
        engine->m_QuitOnEsc = quit_on_esc && quit_on_esc[0] == '1';

        char project[PATH_SIZE];
        char content_root[PATH_SIZE];
        wyStrlCpy(content_root, ".", sizeof(content_root));
        if (FindProjectFile(argc, argv, project, sizeof(project)))
        {
            if (wyConfigFile::Load(project, argc, (const char**)argv, &engine->m_Config) != wyConfigFile::RESULT_OK)
            {
                wyLogFatal("Unable to load project file: '%s'", project);
                return false;
            }
            GetContentRoot(project, content_root, sizeof(content_root));
        }
        else if (wyConfigFile::LoadFromBuffer(BUILTIN_PROJECT, BUILTIN_PROJECT_SIZE, argc, (const char**)argv,
                                              &engine->m_Config) != wyConfigFile::RESULT_OK)
        {
            wyLogFatal("Unable to load builtin connect project");
            return false;
        }

        bool verify = GetVerifyGraphicsCalls(argc, argv, wyLib::IsDebugMode());

        wyExtension::AppParams app_params;
        app_params.m_ConfigFile = engine->m_Config;
        wyExtension::Result er = wyExtension::AppInitialize(&app_params);
        if (er != wyExtension::RESULT_OK)
        {
            wyLogFatal("Failed to initialize extensions (%d)", er);
            return false;
        }

        Settings settings;
        ReadSettings(engine->m_Config, &settings);
        wyMessage::SetMaxQueuedBytes(settings.m_MaxQueuedBytes);

        if (settings.m_WriteLog)
        {
            char log_path[PATH_SIZE];
            if (wySys::GetLogPath(log_path, sizeof(log_path)) != wySys::RESULT_OK)
            {
                wyLogFatal("Unable to get log-file path");
            }
            else
            {
                char log_file[PATH_SIZE];
                wyPath::Concat(log_path, "log.txt", log_file, sizeof(log_file));
                wySetLogFile(log_file);
            }
        }

        WY_PROFILE("Engine", "Init");
        return InitContexts(engine, argc, argv, settings, content_root, verify);
    }

    static bool InitContexts(Engine* engine, int argc, char** argv, const Settings& s, const char* content_root,
                             bool verify_graphics_calls)
    {
        (void)argc;
        (void)argv;
        wyGraphics::ContextParams graphics_params;
        graphics_params.m_DefaultTextureMinFilter = s.m_MinFilter;
        graphics_params.m_DefaultTextureMagFilter = s.m_MagFilter;
        graphics_params.m_VerifyGraphicsCalls = verify_graphics_calls;
        engine->m_GraphicsContext = wyGraphics::NewContext(graphics_params);
        if (!engine->m_GraphicsContext)
        {
            wyLogFatal("Unable to create the graphics context.");
            return false;
        }

        engine->m_Width = s.m_Width;
        engine->m_Height = s.m_Height;
        wyGraphics::WindowParams window_params;
        window_params.m_ResizeCallback = OnWindowResize;
        window_params.m_ResizeCallbackUserData = engine;
        window_params.m_CloseCallback = OnWindowClose;
        window_params.m_CloseCallbackUserData = engine;
        window_params.m_FocusCallback = OnWindowFocus;
        window_params.m_FocusCallbackUserData = engine;
        window_params.m_Width = s.m_Width;
        window_params.m_Height = s.m_Height;
        window_params.m_Samples = s.m_Samples;
        window_params.m_Title = s.m_Title;
        window_params.m_Fullscreen = s.m_Fullscreen;
        window_params.m_PrintDeviceInfo = false;
        window_params.m_HighDPI = s.m_HighDPI;
        wyGraphics::WindowResult wr = wyGraphics::OpenWindow(engine->m_GraphicsContext, &window_params);
        if (wr != wyGraphics::WINDOW_RESULT_OK)
        {
            wyLogFatal("Could not open window (%d).", wr);
            return false;
        }

        KeepGLDriverLoaded();
        uint32 dpi = wyGraphics::GetDisplayDpi(engine->m_GraphicsContext);
        uint32 physical_width = wyGraphics::GetWindowWidth(engine->m_GraphicsContext);
        uint32 physical_height = wyGraphics::GetWindowHeight(engine->m_GraphicsContext);
        engine->m_InvPhysicalWidth = 1.0f / (float)(physical_width ? physical_width : 1);
        engine->m_InvPhysicalHeight = 1.0f / (float)(physical_height ? physical_height : 1);

        engine->m_UseVariableDt = s.m_UseVariableDt;
        engine->m_PreviousFrameTime = ClockTime();
        engine->m_UpdateFrequency = s.m_UpdateFrequency;
        wyGraphics::SetSwapInterval(engine->m_GraphicsContext, s.m_SwapInterval);

        wyResource::NewFactoryParams factory_params;
        factory_params.m_MaxResources = s.m_MaxResources;
        factory_params.m_Flags = s.m_FactoryFlags;
        factory_params.m_BuiltinsArchive = BuiltinsArchive();
        factory_params.m_BuiltinsArchiveSize = BuiltinsArchiveSize();
        const char* uri = wyConfigFile::GetString(engine->m_Config, "resource.uri", content_root);
        wyLogInfo("Loading data from: %s", uri);
        engine->m_Factory = wyResource::NewFactory(&factory_params, uri);
        if (!engine->m_Factory)
            return false;

        wyScript::ClearLuaRefCount();
        if (s.m_SharedState)
        {
            engine->m_SharedScriptContext = NewScriptContext(engine);
            engine->m_GOScriptContext = engine->m_SharedScriptContext;
            engine->m_RenderScriptContext = engine->m_SharedScriptContext;
            engine->m_GuiScriptContext = engine->m_SharedScriptContext;
            engine->m_ModuleContext.m_ScriptContexts.SetCapacity(1);
            engine->m_ModuleContext.m_ScriptContexts.Push(engine->m_SharedScriptContext);
        }
        else
        {
            engine->m_GOScriptContext = NewScriptContext(engine);
            engine->m_RenderScriptContext = NewScriptContext(engine);
            engine->m_GuiScriptContext = NewScriptContext(engine);
            engine->m_ModuleContext.m_ScriptContexts.SetCapacity(3);
            engine->m_ModuleContext.m_ScriptContexts.Push(engine->m_GOScriptContext);
            engine->m_ModuleContext.m_ScriptContexts.Push(engine->m_RenderScriptContext);
            engine->m_ModuleContext.m_ScriptContexts.Push(engine->m_GuiScriptContext);
        }

        engine->m_HidContext = wyHID::NewContext(wyHID::NewContextParams());
        wyHID::Init(engine->m_HidContext);

        wySound::InitializeParams sound_params;
        wySound::SetDefaultInitializeParams(&sound_params);
        sound_params.m_OutputDevice = "default";
        wySound::Result sr = wySound::Initialize(engine->m_Config, &sound_params);
        if (sr != wySound::RESULT_OK)
        {
            sound_params.m_OutputDevice = "null";
            sr = wySound::Initialize(engine->m_Config, &sound_params);
        }
        if (sr == wySound::RESULT_OK)
            wyLogInfo("Initialised sound device '%s'\n", sound_params.m_OutputDevice);

        wyGameObject::Result gr = wyGameObject::SetCollectionDefaultCapacity(engine->m_Register, s.m_MaxCollectionInstances);
        if (gr != wyGameObject::RESULT_OK)
        {
            wyLogFatal("Failed to set max instance count for collections (%d)", gr);
            return false;
        }

        wyRender::RenderContextParams render_params;
        render_params.m_ScriptContext = engine->m_RenderScriptContext;
        render_params.m_MaxRenderTypes = 16;
        render_params.m_MaxInstances = s.m_MaxDrawCalls;
        render_params.m_MaxRenderTargets = 32;
        render_params.m_VertexProgramData = wyRenderDebugVertexProgram;
        render_params.m_VertexProgramDataSize = wyRenderDebugVertexProgram_SIZE;
        render_params.m_FragmentProgramData = wyRenderDebugFragmentProgram;
        render_params.m_FragmentProgramDataSize = wyRenderDebugFragmentProgram_SIZE;
        render_params.m_MaxCharacters = s.m_MaxCharacters;
        render_params.m_CommandBufferSize = 1024;
        render_params.m_MaxDebugVertexCount = s.m_MaxDebugVertices;
        engine->m_RenderContext = wyRender::NewRenderContext(engine->m_GraphicsContext, render_params);

        wyGameObject::Initialize(engine->m_GOScriptContext);
        engine->m_ParticleFXContext.m_Factory = engine->m_Factory;
        engine->m_ParticleFXContext.m_RenderContext = engine->m_RenderContext;
        engine->m_ParticleFXContext.m_MaxParticleFXCount = s.m_MaxParticleFX;
        engine->m_ParticleFXContext.m_MaxParticleCount = s.m_MaxParticles;
        engine->m_ParticleFXContext.m_Debug = false;

        wyRig::NewContextParams rig_params;
        rig_params.m_Context = &engine->m_RigContext;
        rig_params.m_MaxRigInstanceCount = s.m_MaxRigInstances;
        wyRig::Result rr = wyRig::NewContext(rig_params);
        if (rr != wyRig::RESULT_OK)
        {
            wyLogFatal("Unable to create rig context: %d", rr);
            return false;
        }

        wyInput::NewContextParams input_params;
        input_params.m_HidContext = engine->m_HidContext;
        input_params.m_RepeatDelay = s.m_RepeatDelay;
        input_params.m_RepeatInterval = s.m_RepeatInterval;
        engine->m_InputContext = wyInput::NewContext(input_params);

        wyMessage::Result mr = wyMessage::NewSocket(SYSTEM_SOCKET_NAME, &engine->m_SystemSocket);
        if (mr != wyMessage::RESULT_OK)
        {
            wyLogFatal("Unable to create system socket: %s (%d)", SYSTEM_SOCKET_NAME, mr);
            return false;
        }

        wyGui::NewContextParams gui_params;
        wyGui::SetDefaultNewContextParams(&gui_params);
        gui_params.m_ScriptContext = engine->m_GuiScriptContext;
        gui_params.m_GetURLCallback = wyGameSystem::GuiGetURLCallback;
        gui_params.m_GetUserDataCallback = wyGameSystem::GuiGetUserDataCallback;
        gui_params.m_ResolvePathCallback = wyGameSystem::GuiResolvePathCallback;
        gui_params.m_GetTextMetricsCallback = wyGameSystem::GuiGetTextMetricsCallback;
        gui_params.m_PhysicalWidth = physical_width;
        gui_params.m_PhysicalHeight = physical_height;
        gui_params.m_DefaultProjectWidth = engine->m_Width;
        gui_params.m_DefaultProjectHeight = engine->m_Height;
        gui_params.m_Dpi = dpi;
        gui_params.m_HidContext = engine->m_HidContext;
        gui_params.m_RigContext = engine->m_RigContext;
        engine->m_GuiContext.m_GuiContext = wyGui::NewContext(&gui_params);
        engine->m_GuiContext.m_RenderContext = engine->m_RenderContext;
        engine->m_GuiContext.m_ScriptContext = engine->m_GuiScriptContext;
        engine->m_GuiContext.m_RigContext = engine->m_RigContext;
        engine->m_GuiContext.m_MaxGuiComponents = s.m_MaxGuiComponents;

        wyPhysics::NewContextParams physics_params;
        physics_params.m_WorldCount = s.m_PhysicsWorldCount;
        physics_params.m_Gravity = s.m_Gravity;
        physics_params.m_Scale = s.m_PhysicsScale;
        physics_params.m_ContactImpulseLimit = s.m_ContactImpulseLimit;
        engine->m_PhysicsContext.m_3D = s.m_Physics3D;
        engine->m_PhysicsContext.m_MaxCollisionCount = s.m_MaxCollisions;
        engine->m_PhysicsContext.m_MaxContactPointCount = s.m_MaxContacts;
        engine->m_PhysicsContext.m_Debug = s.m_PhysicsDebug;
        wyPhysics::DebugCallbacks debug_callbacks;
        debug_callbacks.m_DrawLines = PhysicsDebugRender::DrawLines;
        debug_callbacks.m_DrawTriangles = PhysicsDebugRender::DrawTriangles;
        debug_callbacks.m_UserData = engine->m_RenderContext;
        debug_callbacks.m_Alpha = s.m_PhysicsDebugAlpha;
        debug_callbacks.m_Scale = s.m_PhysicsScale;
        debug_callbacks.m_InvScale = 1.0f / s.m_PhysicsScale;
        debug_callbacks.m_DebugScale = s.m_PhysicsDebugScale;
        if (s.m_Physics3D)
        {
            wyPhysics::Context3D* physics = wyPhysics::NewContext3D(physics_params);
            engine->m_PhysicsContext.m_Context = physics;
            if (physics)
                wyPhysics::SetDebugCallbacks3D(physics, debug_callbacks);
        }
        else
        {
            wyPhysics::Context2D* physics = wyPhysics::NewContext2D(physics_params);
            engine->m_PhysicsContext.m_Context = physics;
            if (physics)
                wyPhysics::SetDebugCallbacks2D(physics, debug_callbacks);
        }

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

        if (wyGameObject::RegisterResourceTypes(engine->m_Factory, engine->m_Register, engine->m_GOScriptContext,
                                                &engine->m_ModuleContext) != wyResource::RESULT_OK)
            return false;
        if (wyGameSystem::RegisterResourceTypes(engine->m_Factory, engine->m_RenderContext, &engine->m_GuiContext,
                                                engine->m_InputContext,
                                                &engine->m_PhysicsContext) != wyResource::RESULT_OK)
            return false;
        if (wyGameObject::RegisterComponentTypes(engine->m_Factory, engine->m_Register, engine->m_GOScriptContext) !=
            wyGameObject::RESULT_OK)
            return false;
        if (wyGameSystem::RegisterComponentTypes(
                engine->m_Factory, engine->m_Register, engine->m_RenderContext, &engine->m_PhysicsContext,
                &engine->m_ParticleFXContext, &engine->m_GuiContext, &engine->m_SpriteContext,
                &engine->m_CollectionProxyContext, &engine->m_FactoryContext, &engine->m_CollectionFactoryContext,
                &engine->m_SpineModelContext, &engine->m_ModelContext,
                &engine->m_LabelContext) != wyGameObject::RESULT_OK)
            return false;

        if (!LoadBootstrapContent(engine, s))
        {
            wyLogWarning("Unable to load bootstrap data.");
            return false;
        }
        if (engine->m_GuiContext.m_GuiContext)
        {
            wyGui::SetDefaultFont(engine->m_GuiContext.m_GuiContext, engine->m_SystemFontMap);
            wyGui::SetDisplayProfiles(engine->m_GuiContext.m_GuiContext, engine->m_DisplayProfiles);
        }
        wyRender::RenderScriptInstance* render_instance = GetRenderScriptInstance(engine);
        if (render_instance &&
            wyRender::InitRenderScriptInstance(render_instance) != wyRender::RENDER_SCRIPT_RESULT_OK)
        {
            wyLogFatal("Render script could not be initialized.");
            return false;
        }

        if (engine->m_SharedScriptContext)
        {
            if (!InitializeScriptLibs(engine, wyScript::GetLuaState(engine->m_SharedScriptContext)))
                return false;
        }
        else
        {
            if (!InitializeScriptLibs(engine, wyScript::GetLuaState(engine->m_GOScriptContext)))
                return false;
            if (engine->m_GuiContext.m_GuiContext &&
                !InitializeScriptLibs(engine, wyGui::GetLuaState(engine->m_GuiContext.m_GuiContext)))
                return false;
        }

        engine->m_TrackingContext = wyTracking::New(engine->m_Config);
        if (engine->m_TrackingContext)
            wyTracking::Start(engine->m_TrackingContext, "Torvex", ENGINE_VERSION);
        else
            wyLogWarning("Failed to create tracking context");

        void* collection = 0;
        if (wyResource::Get(engine->m_Factory, s.m_MainCollection, &collection) != wyResource::RESULT_OK)
            return false;
        engine->m_MainCollection = (wyGameObject::Collection*)collection;
        wyGameObject::Init(engine->m_MainCollection);
        SetUpdateOrder(engine, s.m_UpdateOrder);
        return true;
    }
}
