// The listening-address rule shared by the development servers (log server,
// web server, SSDP): an all-zero record means loopback, so a zeroed
// parameter record stays off the network.
#ifndef WY_LISTEN_ADDRESS_PRIVATE_H
#define WY_LISTEN_ADDRESS_PRIVATE_H

#include <netinet/in.h>
#include "wylib/socket.h"

namespace wyListenAddress
{
    // 127.0.0.1.
    inline wySocket::Address Loopback()
    {
        wySocket::Address a;
        a.m_family = wySocket::DOMAIN_IPV4;
        a.m_address[3] = htonl(INADDR_LOOPBACK);
        return a;
    }

    // The address to bind: the given one, or loopback for family 0.
    inline wySocket::Address Effective(const wySocket::Address& address)
    {
        if (address.m_family == wySocket::DOMAIN_MISSING)
            return Loopback();
        return address;
    }

    // True for 127.0.0.0/8 and ::1.
    inline bool IsLoopback(const wySocket::Address& address)
    {
        if (address.m_family == wySocket::DOMAIN_IPV4)
            return (ntohl(address.m_address[3]) >> 24) == 127;
        if (address.m_family == wySocket::DOMAIN_IPV6)
            return address.m_address[0] == 0 && address.m_address[1] == 0 && address.m_address[2] == 0 &&
                   address.m_address[3] == htonl(1);
        return address.m_family == wySocket::DOMAIN_MISSING;
    }
}

#endif
