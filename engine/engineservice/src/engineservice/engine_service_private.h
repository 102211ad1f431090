// The service record, for the library and its tests.
#ifndef WY_ENGINE_SERVICE_PRIVATE_H
#define WY_ENGINE_SERVICE_PRIVATE_H

#include <wbx/wbx.h>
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

    // Replaces the template variables of the service's texts.
    const char* ReplaceVariable(void* service, const char* key);
}

#endif
