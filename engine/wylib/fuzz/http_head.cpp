// Fuzzes the HTTP server's request-head reading as a connection sees it: the
// bytes arrive in pieces (sizes drawn from the input's first byte), the head
// is probed after each piece, and a complete head is then parsed in place
// with callbacks, as the server does before its response callback.
#include <stdint.h>
#include <string.h>
#include <vector>
#include <wylib/http_server.h>
#include "wylib/net/http_server_private.h"

static size_t g_Sink;

static void OnLine(void*, const char* method, const char* resource, int major, int minor)
{
    g_Sink += strlen(method) + strlen(resource) + (size_t)major + (size_t)minor;
}

static void OnHeader(void*, const char* name, const char* value)
{
    g_Sink += strlen(name) + strlen(value);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    uint32 seed = data[0];
    ++data;
    --size;
    std::vector<char> buffer(size + 1), scratch(size + 1);
    uint32 have = 0, scan_pos = 0;
    wyHttpServerPrivate::HeadInfo info;
    wyHttpServer::ParseResult r = wyHttpServer::PARSE_RESULT_INCOMPLETE;
    uint32 state = seed * 2654435761u + 1;
    while (have < size)
    {
        // A quarter of the seeds trickle one byte at a time.
        state = state * 1103515245u + 12345u;
        uint32 piece = (seed & 3) == 0 ? 1 : 1 + (state >> 16) % 97;
        uint32 n = piece < size - have ? piece : (uint32)size - have;
        memcpy(buffer.data() + have, data + have, n);
        have += n;
        r = wyHttpServerPrivate::ProbeHead(buffer.data(), have, &scan_pos, scratch.data(), &info);
        if (r != wyHttpServer::PARSE_RESULT_INCOMPLETE)
            break;
    }
    // Probing never writes into the connection's bytes.
    if (memcmp(buffer.data(), data, have) != 0)
        __builtin_trap();
    // Pieces find the head's end where one search over all bytes does.
    const char* end = (const char*)memmem(buffer.data(), have, "\r\n\r\n", 4);
    if ((r == wyHttpServer::PARSE_RESULT_INCOMPLETE) != (end == 0))
        __builtin_trap();
    if (r != wyHttpServer::PARSE_RESULT_OK)
        return 0;
    if (info.m_HeadSize != (uint32)(end - buffer.data()) + 4 || info.m_HeadSize > have)
        __builtin_trap();
    // The remembered header values lie inside the head; the host rule reads
    // them in place, from the connection's bytes.
    const wyHttpServerPrivate::HeaderSpan* spans[] = {&info.m_Host, &info.m_Origin, &info.m_FetchSite};
    for (const wyHttpServerPrivate::HeaderSpan* span : spans)
    {
        if (span->m_Count == 0)
            continue;
        if (span->m_Offset > info.m_HeadSize || span->m_Length > info.m_HeadSize - span->m_Offset)
            __builtin_trap();
        g_Sink += wyHttpServerPrivate::IsLoopbackHost(buffer.data() + span->m_Offset, span->m_Length, 8001);
    }
    uint32 head_size = 0;
    if (wyHttpServer::ParseRequestHead(buffer.data(), info.m_HeadSize, 0, OnLine, OnHeader, &head_size) !=
            wyHttpServer::PARSE_RESULT_OK ||
        head_size != info.m_HeadSize)
        __builtin_trap();
    return 0;
}
