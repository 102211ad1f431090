// Damaged SSDP datagrams, as the multicast socket and an interface socket
// would hand them over: handling must end with a log line or a table entry,
// never crash or read past the datagram. No packet is sent: the service
// stays on loopback, where it has no interface to send from.
#include <stdint.h>
#include <string.h>
#include <wylib/log.h>
#include <wylib/ssdp.h>
#include "wylib/services/ssdp_private.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static wySSDP::SSDP* ssdp = 0;
    static wySSDP::DeviceDesc desc;
    if (!ssdp)
    {
        wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
        wySSDP::NewParams params;
        if (wySSDP::New(&params, &ssdp) != wySSDP::RESULT_OK)
            return 0;
        memset(&desc, 0, sizeof(desc));
        desc.m_Id = "fuzz";
        desc.m_DeviceType = "upnp:rootdevice";
        desc.m_DeviceDescription = "";
        wySSDP::RegisterDevice(ssdp, &desc);
    }
    wySocket::Address from;
    from.m_family = wySocket::DOMAIN_IPV4;
    from.m_address[3] = 0x0100007f;
    bool multicast = size > 0 && (data[0] & 1);
    if (size > 0)
    {
        ++data;
        --size;
    }
    wySSDP::HandleDatagramInternal(ssdp, data, (uint32)size, multicast, from, 1234);
    if (size == 0)
        wySSDP::ClearDiscovered(ssdp);
    return 0;
}
