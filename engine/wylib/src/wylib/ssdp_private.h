// Internals of wySSDP that the library's tests reach.
#ifndef WY_SSDP_PRIVATE_H
#define WY_SSDP_PRIVATE_H

#include "wylib/ssdp.h"

namespace wySSDP
{
    // The address and port the description server listens on.
    void GetDescriptionServerName(SSDP* ssdp, wySocket::Address* address, uint16* port);
}

#endif
