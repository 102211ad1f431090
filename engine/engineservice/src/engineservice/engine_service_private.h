// The service record, for the library and its tests.
#ifndef WY_ENGINE_SERVICE_PRIVATE_H
#define WY_ENGINE_SERVICE_PRIVATE_H

#include <wbx/wbx.h>
#include <wylib/message.h>
#include <wylib/ssdp.h>
#include <wylib/web_server.h>

#include "engineservice/engine_service.h"

namespace wyEngineService
{
    struct EngineService
    {
        wyWebServer::HServer m_WebServer;
        uint16 m_Port;                 // the requested port
        char m_PortText[16];           // the port actually listened on
        char m_LogPortText[16];
        char m_Name[128];
        char m_LocalAddress[128];
        wySSDP::DeviceDesc m_DeviceDesc;
        char m_DeviceDescription[1110];
        wySSDP::SSDP* m_SSDP;          // null unless opened to the network
        bool m_DeviceRegistered;
        char m_InfoText[545];
    };

    // Why "/post" refuses a message of this type to this socket, or null
    // when it may be posted. Exposed for the tests and the fuzz target.
    const char* CheckPostTarget(const char* socket_name, const wyWBX::Descriptor* descriptor);

    // Where a "/post" path sends its message.
    struct PostTarget
    {
        PostTarget() : m_Socket(0), m_MessageId(0), m_Descriptor(0) {}
        wyMessage::HSocket m_Socket;
        uint64 m_MessageId;
        const wyWBX::Descriptor* m_Descriptor;
    };

    // Fills target from "/post/<socket>/<type>[/...]"; the refusal's reason,
    // or null.
    const char* ParsePostPath(const char* resource, PostTarget* target);
    // Decodes body as target's message type and posts it to target's
    // socket; the refusal's reason, or null once posted.
    const char* PostBody(const PostTarget* target, const void* body, uint32 size);

    // Replaces the template variables of the service's texts.
    const char* ReplaceVariable(void* service, const char* key);
}

#endif
