// Damaged zlib and gzip streams: inflating must end with a result, never
// crash or hang, and never write more than it reports.
#include <stdlib.h>
#include <string.h>
#include <wylib/zlib.h>

static bool Count(void* context, const void*, uint32 size)
{
    uint64* total = (uint64*)context;
    if (size > wyZlib::PIECE_SIZE)
        abort();
    *total += size;
    // Stop decompression bombs: a fuzzer input never needs more.
    return *total < (64u << 20);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8* in = (uint8*)malloc(size ? size : 1);
    if (size)
        memcpy(in, data, size);
    uint64 total = 0;
    wyZlib::InflateBuffer(in, (uint32)size, &total, Count);
    free(in);
    return 0;
}
