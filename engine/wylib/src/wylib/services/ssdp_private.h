// Internals of wySSDP that the library's tests reach.
#ifndef WY_SSDP_PRIVATE_H
#define WY_SSDP_PRIVATE_H

#include "wylib/ssdp.h"

namespace wySSDP
{
    // The address and port the description server listens on.
    void GetDescriptionServerName(SSDP* ssdp, wySocket::Address* address, uint16* port);
    // Handles data (cut to 1500 bytes) as a datagram from from:from_port
    // that arrived on the multicast socket or on an interface socket.
    void HandleDatagramInternal(SSDP* ssdp, const void* data, uint32 size, bool multicast_socket,
                                wySocket::Address from, uint16 from_port);
    // The address as the host part of a LOCATION URL: IPv6 in brackets.
    void UrlHostText(const wySocket::Address& address, char* out, uint32 size);
}

#endif
