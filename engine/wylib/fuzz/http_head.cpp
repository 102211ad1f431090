// Fuzzes the HTTP request-head parser with arbitrary bytes.
#include <stdint.h>
#include <string.h>
#include <vector>
#include <wylib/http_server.h>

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
    if (size > 65535)
        return 0;
    std::vector<char> head(data, data + size);
    head.push_back(0);
    uint32 head_size = 0;
    wyHttpServer::ParseRequestHead(head.data(), (uint32)size, 0, OnLine, OnHeader, &head_size);
    if (head_size > size)
        __builtin_trap();
    return 0;
}
