// Fuzz target of the dump reader. The first byte picks how the rest becomes a
// dump file: as it is (header checks, short files), or behind a valid header
// and repeated to the full record size, so that every getter runs over
// arbitrary record contents. Every text a getter gives must end within its
// field.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <crash/crash.h>
#include <wylib/log.h>
#include <wylib/wyassert.h>

static int g_File = -1;
static char g_Path[64];
static uint8_t g_Bytes[8 + sizeof(wyCrash::AppState)];

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Refusals of damaged input would only slow the run down.
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    g_File = memfd_create("dump", 0);
    WY_ASSERT(g_File >= 0);
    snprintf(g_Path, sizeof(g_Path), "/proc/self/fd/%d", g_File);
    return 0;
}

static void CheckText(const char* text, size_t field_size)
{
    if (text)
        WY_ASSERT(strnlen(text, field_size) < field_size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    size_t length;
    if (data[0] & 1)
    {
        uint32_t header[2] = {wyCrash::DUMP_VERSION, (uint32_t)sizeof(wyCrash::AppState)};
        memcpy(g_Bytes, header, sizeof(header));
        length = sizeof(g_Bytes);
        for (size_t i = 8; i < length; ++i)
            g_Bytes[i] = size > 1 ? data[1 + (i - 8) % (size - 1)] : 0;
    }
    else
    {
        length = size - 1 < sizeof(g_Bytes) ? size - 1 : sizeof(g_Bytes);
        memcpy(g_Bytes, data + 1, length);
    }
    WY_ASSERT(ftruncate(g_File, 0) == 0);
    WY_ASSERT(pwrite(g_File, g_Bytes, length, 0) == (ssize_t)length);

    wyCrash::HDump h = wyCrash::LoadPreviousFn(g_Path);
    WY_ASSERT(h == 0 || h == wyCrash::HDUMP_LOADED);
    WY_ASSERT((wyCrash::Check(h) != 0) == (h != 0 && wyCrash::Check(1) != 0));
    for (int f = -1; f <= (int)wyCrash::SYSFIELD_MAX; ++f)
        CheckText(wyCrash::GetSysField(h, (wyCrash::SysField)f), 128);
    for (int32 i = -1; i <= (int32)wyCrash::USERDATA_SLOTS; ++i)
        CheckText(wyCrash::GetUserField(h, i), wyCrash::USERDATA_SIZE);
    for (int32 i = -1; i <= (int32)wyCrash::MODULES_MAX; ++i)
    {
        CheckText(wyCrash::GetModuleName(h, i), wyCrash::MODULE_NAME_SIZE);
        wyCrash::GetModuleAddr(h, i);
    }
    uint32 count = wyCrash::GetBacktraceAddrCount(h);
    WY_ASSERT(count <= wyCrash::BACKTRACE_MAX);
    for (int32 i = -1; i <= (int32)count; ++i)
        wyCrash::GetBacktraceAddr(h, i);
    CheckText(wyCrash::GetExtraData(h), wyCrash::EXTRA_MAX);
    wyCrash::GetSignum(h);
    wyCrash::Release(h);
    return 0;
}
