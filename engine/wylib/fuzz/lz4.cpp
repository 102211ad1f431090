// Damaged LZ4 archive entries: the first 2 bytes pick the claimed output
// size, the rest is the block. Decoding must fail cleanly, never overread.
#include <stdlib.h>
#include <string.h>
#include <wylib/lz4.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    uint32 out_size = (uint32)data[0] | ((uint32)data[1] << 8);
    // Exactly sized copies so that any read or write past them is caught.
    uint8* in = (uint8*)malloc(size - 2 ? size - 2 : 1);
    memcpy(in, data + 2, size - 2);
    uint8* out = (uint8*)malloc(out_size ? out_size : 1);
    wyLZ4::DecompressBufferFast(in, (uint32)(size - 2), out, out_size);
    int decoded = 0;
    wyLZ4::DecompressBuffer(in, (uint32)(size - 2), out, out_size, &decoded);
    if (decoded > (int)out_size)
        abort();
    free(out);
    free(in);
    return 0;
}
