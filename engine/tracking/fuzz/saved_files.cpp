// Fuzz target: the files an earlier analytics run left, as any bytes. The
// input is a 4-byte little-endian length, that many bytes of meta file, and
// the rest as the event file of every entry. Starting over them and
// finalising (which saves them again) must never fail inside the script:
// the native wrappers' TRACKING lines say when it did.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <script/script.h>
#include <tracking/tracking.h>
#include <wylib/byte_order.h>
#include <wylib/configfile.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

namespace
{
    char g_Folder[] = "/tmp/wyfuzz_tracking_XXXXXX";
    wyConfigFile::HConfig g_Config = 0;
    // Holds the HTTP request service for every run, so that a run does not
    // start and stop its threads.
    wyScript::Context* g_Keeper = 0;
    bool g_ScriptFailed = false;

    void Hook(void*, wyLogSeverity severity, const char* domain, const char*)
    {
        if (severity >= WY_LOG_SEVERITY_WARNING && strcmp(domain, "TRACKING") == 0)
            g_ScriptFailed = true;
    }

    bool Write(const char* name, const uint8_t* data, size_t size)
    {
        char path[256];
        snprintf(path, sizeof(path), "%s/%s", g_Folder, name);
        FILE* f = fopen(path, "wb");
        if (!f)
            return false;
        bool ok = fwrite(data, 1, size, f) == size;
        return fclose(f) == 0 && ok;
    }

    void Cleanup()
    {
        if (g_Keeper)
        {
            wyScript::Finalize(g_Keeper);
            wyScript::DeleteContext(g_Keeper);
            g_Keeper = 0;
        }
        wyConfigFile::Delete(g_Config);
        char path[256];
        for (int i = 0; i <= 10; ++i)
        {
            if (i == 0)
                snprintf(path, sizeof(path), "%s/tfuzz_meta.dat", g_Folder);
            else
                snprintf(path, sizeof(path), "%s/tfuzz_%d.dat", g_Folder, i);
            unlink(path);
        }
        rmdir(g_Folder);
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!mkdtemp(g_Folder))
        abort();
    setenv("WY_SAVE_HOME", g_Folder, 1);
    // Nothing listens there; the one request a run makes is refused.
    const char* settings = "[tracking]\napp_id = fuzz\nurl = http://localhost:9/config\n";
    WY_ASSERT(wyConfigFile::LoadFromBuffer(settings, (uint32)strlen(settings), 0, 0, &g_Config) ==
              wyConfigFile::RESULT_OK);
    g_Keeper = wyScript::NewContext(0, 0);
    wyScript::Initialize(g_Keeper);
    atexit(Cleanup);
    wyLogSetlevel(WY_LOG_SEVERITY_WARNING);
    wyLogSetCaptureHook(Hook, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 1 << 16)
        return 0;
    uint32 meta_size = wyByteOrder::ReadU32LE(data);
    if (meta_size > size - 4)
        return 0;
    const uint8_t* meta = data + 4;
    const uint8_t* events = meta + meta_size;
    size_t events_size = size - 4 - meta_size;
    WY_ASSERT(Write("tfuzz_meta.dat", meta, meta_size));
    for (int i = 1; i <= 10; ++i)
    {
        char name[32];
        snprintf(name, sizeof(name), "tfuzz_%d.dat", i);
        WY_ASSERT(Write(name, events, events_size));
    }

    g_ScriptFailed = false;
    wyTracking::Context* tracking = wyTracking::New(g_Config);
    WY_ASSERT(tracking != 0);
    wyTracking::Start(tracking, "fuzz", "1.0");
    wyTracking::PostSimpleEvent(tracking, "@Invoke");
    wyTracking::Finalize(tracking);
    wyTracking::Delete(tracking);
    if (g_ScriptFailed)
    {
        fprintf(stderr, "the analytics script failed on these files\n");
        abort();
    }
    return 0;
}
