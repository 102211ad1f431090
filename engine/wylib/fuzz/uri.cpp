// Fuzzes URI parsing, encoding and decoding with arbitrary texts.
#include <stdint.h>
#include <string.h>
#include <vector>
#include <wylib/uri.h>

// Runs each URI function on a NUL-terminated copy, which embedded NUL bytes cut short.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(data, data + size);
    text.push_back(0);
    wyURI::Parts parts;
    wyURI::Parse(text.data(), &parts);
    if (strlen(parts.m_Location) >= sizeof(parts.m_Location) || strlen(parts.m_Path) >= sizeof(parts.m_Path))
        __builtin_trap();

    char encoded[64];
    // Gives 1 to 64, so tiny buffers are tried too: a first byte of 200 gives 9.
    uint32 dst_len = size > 0 ? 1 + data[0] % sizeof(encoded) : sizeof(encoded);
    wyURI::Encode(text.data(), encoded, dst_len);
    if (strlen(encoded) >= dst_len)
        __builtin_trap();

    std::vector<char> decoded(text.size());
    wyURI::Decode(text.data(), decoded.data());
    // Decoding in place comes last because it overwrites text.
    wyURI::Decode(text.data(), text.data());
    return 0;
}
