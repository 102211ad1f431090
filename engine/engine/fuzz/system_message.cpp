// "@system" payloads as they may arrive from outside the process: the first
// byte picks the message type (or none), the rest is the payload. The engine
// has no window, so "start_record" is refused before any file is opened.
#include <stdint.h>
#include <stdlib.h>

#include <engine/engine.h>
#include <engine/engine.wbx.h>
#include <wylib/log.h>
#include <wylib/message.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const wyWBX::Descriptor* const descriptors[] = {
        wyEngineWBX::Exit::m_WBXDescriptor,          wyEngineWBX::Reboot::m_WBXDescriptor,
        wyEngineWBX::ToggleProfile::m_WBXDescriptor, wyEngineWBX::TogglePhysicsDebug::m_WBXDescriptor,
        wyEngineWBX::StartRecord::m_WBXDescriptor,   wyEngineWBX::StopRecord::m_WBXDescriptor,
        wyEngineWBX::SetUpdateFrequency::m_WBXDescriptor, wyEngineWBX::HideApp::m_WBXDescriptor,
        0,
    };
    if (size < 1 || size > 2048)
        return 0;
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    wyEngine::Engine* engine = wyEngine::New(0);
    if (wyMessage::NewSocket(wyEngine::SYSTEM_SOCKET_NAME, &engine->m_SystemSocket) != wyMessage::RESULT_OK)
        abort();
    const wyWBX::Descriptor* descriptor = descriptors[data[0] % (sizeof(descriptors) / sizeof(descriptors[0]))];
    wyMessage::URL receiver;
    wyMessage::ResetURL(receiver);
    receiver.m_Socket = engine->m_SystemSocket;
    wyMessage::Post(0, &receiver, descriptor ? descriptor->m_NameHash : 0, 0, (uintptr)descriptor, data + 1,
                    (uint32_t)(size - 1), 0);
    wyMessage::Dispatch(engine->m_SystemSocket, wyEngine::Dispatch, engine);
    // The launcher frees a reboot's arguments.
    for (uint32_t i = 0; i < wyEngine::MAX_RUN_ARGS; ++i)
    {
        free(engine->m_RunResult.m_Argv[i]);
        engine->m_RunResult.m_Argv[i] = 0;
    }
    wyEngine::Delete(engine);
    return 0;
}
