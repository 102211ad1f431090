// The process entry and the launcher: the process-wide services around any
// number of runs, each of which may end with a reboot into new arguments.
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <crash/crash.h>
#include <engineservice/engine_service.h>
#include <glfw/glfw.h>
#include <graphics/graphics.h>
#include <wbx/wbx.h>
#include <wylib/log.h>
#include <wylib/log_server.h>
#include <wylib/memprofile.h>
#include <wylib/profile_server.h>
#include <wylib/socket.h>
#include <wylib/wyassert.h>
#include <wylib/wylib.h>

#include "engine/engine_private.h"

namespace wyEngine
{
    static void FreeArgs(RunResult* result)
    {
        for (uint32 i = 0; i < MAX_RUN_ARGS; ++i)
        {
            free(result->m_Argv[i]);
            result->m_Argv[i] = 0;
        }
    }

    void InitRun(wyEngineService::EngineService* service, int argc, char** argv, RunCallback pre_run,
                 RunCallback post_run, void* context, RunResult* result)
    {
        Engine* engine = New(service);
        memset(result, 0, sizeof(*result));
        wyLogInfo("Torvex Engine %s (%.7s)", ENGINE_VERSION, ENGINE_SHA1);
        if (Init(engine, argc, argv))
        {
            if (pre_run)
                pre_run(engine, context);
            wyGraphics::RunApplicationLoop(engine, PerformStep, IsRunning);
            *result = engine->m_RunResult;
            // The argument strings now belong to the launcher.
            memset(engine->m_RunResult.m_Argv, 0, sizeof(engine->m_RunResult.m_Argv));
            if (post_run)
                post_run(engine, context);
        }
        else
        {
            // A reboot asked for before the failure is not carried out.
            FreeArgs(&engine->m_RunResult);
            result->m_ExitCode = 1;
            result->m_Action = RUN_ACTION_NONE;
        }
        Delete(engine);
    }

    int Launch(int argc, char** argv, const wyEngineService::ServiceArgs* service_args, RunCallback pre_run,
               RunCallback post_run, void* context)
    {
        wyEngineService::EngineService* service = 0;
        if (wyLib::IsDebugMode() && wyLib::FeaturesSupported(wyLib::FEATURE_ENGINE_SERVICE))
        {
            wyEngineService::ServiceArgs defaults;
            if (!service_args)
                service_args = &defaults;
            wyEngineService::NewParams params;
            params.m_Port = service_args->m_ServicePort;
            params.m_OpenToNetwork = service_args->m_OpenToNetwork;
            service = wyEngineService::New(&params);
        }

        RunResult result;
        InitRun(service, argc, argv, pre_run, post_run, context, &result);
        while (result.m_Action == RUN_ACTION_REBOOT)
        {
            RunResult next;
            InitRun(service, result.m_Argc, result.m_Argv, pre_run, post_run, context, &next);
            // The previous run's arguments were in use until the new run returned.
            FreeArgs(&result);
            result = next;
        }
        FreeArgs(&result);
        if (service)
            wyEngineService::Delete(service);
        return result.m_ExitCode;
    }

    int Launch(int argc, char** argv, RunCallback pre_run, RunCallback post_run, void* context)
    {
        wyEngineService::ServiceArgs service_args;
        wyEngineService::ParseArgs(argc, argv, &service_args);
        return Launch(argc, argv, &service_args, pre_run, post_run, context);
    }
}

int engine_main(int argc, char** argv)
{
    // The graphics driver allocates and frees its frame's working memory
    // each frame (tens of MB with Mesa's software renderer). glibc would
    // hand the heap top back after each frame and fault it in anew on the
    // main thread: keep it instead, and serve blocks of up to 32 MB from the
    // heap rather than fresh mappings.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    wyCrash::Init(wyEngine::ENGINE_VERSION, wyEngine::ENGINE_SHA1);
    wyWBX::RegisterAllTypes();

    // The development servers start before any project loads and hold for
    // every run of the process, so their switches come from the command line.
    wyEngineService::ServiceArgs service_args;
    wyEngineService::ParseArgs(argc, argv, &service_args);

    wySocket::Initialize();
    wyMemProfile::Initialize();
    wyProfile::Initialize(256, 16384, 128, service_args.m_ProfilerPort);
    wyLogParams log_params;
    log_params.m_Address = wyEngineService::ListenAddress(&service_args);
    wyLogInitialize(&log_params);

    int exit_code = 1;
    if (!glfwInit())
    {
        // A window layer that cannot start is a failed start, not a success.
        wyLogError("Could not initialize glfw.");
    }
    else
    {
        exit_code = wyEngine::Launch(argc, argv, &service_args, 0, 0, 0);
        glfwTerminate();
    }

    wyLogFinalize();
    wyProfile::Finalize();
    wyMemProfile::Finalize();
    wySocket::Finalize();
    return exit_code;
}
