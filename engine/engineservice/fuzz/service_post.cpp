// "/post" requests as a remote peer may send them: the input up to the first
// zero byte is the path, the rest the body. The sockets the service must
// refuse exist, so a refusal that fails lets a message through to them.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <engineservice/engine_service.h>
#include <wbx/wbx.h>
#include <wylib/log.h>
#include <wylib/message.h>

#include "engineservice/engine_service_private.h"

namespace
{
    const char* const SOCKETS[] = {"@system", "@http", "@__http_worker_0", "@physics", "@tracking", "main"};
    wyMessage::HSocket g_Sockets[sizeof(SOCKETS) / sizeof(SOCKETS[0])];

    void Check(wyMessage::Message* message, void* index)
    {
        size_t i = (size_t)(uintptr_t)index;
        // Only decoded messages of registered types reach a socket, and
        // never one of the in-process ones.
        if (i != 0 && i != 5)
            abort();
        if (!message->m_Descriptor || message->m_DataSize == 0)
            abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool initialized = false;
    if (!initialized)
    {
        wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
        wyWBX::RegisterAllTypes();
        initialized = true;
    }
    if (size > 512 + wyEngineService::MAX_MESSAGE_SIZE)
        return 0;
    const uint8_t* zero = (const uint8_t*)memchr(data, 0, size);
    size_t path_length = zero ? (size_t)(zero - data) : size;
    std::string path((const char*)data, path_length);
    const uint8_t* body = zero ? zero + 1 : data + size;
    size_t body_size = (size_t)(data + size - body);
    if (body_size > wyEngineService::MAX_MESSAGE_SIZE)
        return 0;

    // Fresh sockets per input, so their message pages go with them.
    for (size_t i = 0; i < sizeof(SOCKETS) / sizeof(SOCKETS[0]); ++i)
        if (wyMessage::NewSocket(SOCKETS[i], &g_Sockets[i]) != wyMessage::RESULT_OK)
            abort();
    wyEngineService::PostTarget target;
    if (!wyEngineService::ParsePostPath(path.c_str(), &target))
        wyEngineService::PostBody(&target, body, (uint32_t)body_size);
    for (size_t i = 0; i < sizeof(SOCKETS) / sizeof(SOCKETS[0]); ++i)
    {
        wyMessage::Dispatch(g_Sockets[i], Check, (void*)(uintptr_t)i);
        wyMessage::DeleteSocket(g_Sockets[i]);
    }
    return 0;
}
