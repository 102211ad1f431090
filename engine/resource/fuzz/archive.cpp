// Archives from outside: wrap the bytes as a memory archive, then look up and
// read every entry the table names, plus a few names that are not there.
// Refusals are fine; reading outside the exactly sized copy is not.
#include <stdlib.h>
#include <string.h>
#include <wylib/log.h>
#include "resource/resource_archive.h"
#include "resource/resource_archive_private.h"

namespace ra = wyResourceArchive;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    uint8* copy = (uint8*)malloc(size ? size : 1);
    memcpy(copy, data, size);
    ra::Archive* archive = 0;
    if (ra::WrapArchiveBuffer(copy, (uint32)size, &archive) == ra::RESULT_OK)
    {
        uint32 count = ra::GetEntryCount(archive);
        for (uint32 i = 0; i < count && i < 64; ++i)
        {
            ra::EntryInfo by_index, by_name;
            if (ra::GetEntry(archive, i, &by_index) != ra::RESULT_OK)
                continue;
            if (ra::FindEntry(archive, by_index.m_Name, &by_name) != ra::RESULT_OK)
                continue;
            // Claimed sizes are bounded here only to keep the fuzzer fast; the
            // reader checks them itself.
            if (by_name.m_Size > (1u << 22))
                continue;
            uint8* out = (uint8*)malloc(by_name.m_Size ? by_name.m_Size : 1);
            ra::Read(archive, &by_name, out);
            free(out);
        }
        ra::EntryInfo info;
        const char* absent[] = {"", "/", "/builtins/connect/connect.projectc", "\xff\xff"};
        for (const char* name : absent)
            ra::FindEntry(archive, name, &info);
        ra::Delete(archive);
    }
    free(copy);
    return 0;
}
