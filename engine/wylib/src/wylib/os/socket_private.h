// Internals of wySocket that the library's tests reach.
#ifndef WY_SOCKET_PRIVATE_H
#define WY_SOCKET_PRIVATE_H

#include <ifaddrs.h>
#include "wylib/socket.h"

namespace wySocket
{
    // The interface walk of GetIfAddresses over a given getifaddrs list.
    void GetIfAddressesFromList(const struct ifaddrs* list, IfAddr* addresses, uint32 capacity, uint32* count);

    // Maps a platform error number (general table); unknown ones are logged
    // with file and line and give RESULT_UNKNOWN.
    Result NativeToResult(const char* filename, int line, int error);
    // The same for Send, SendTo, Receive and ReceiveFrom: ETIMEDOUT gives
    // RESULT_WOULDBLOCK.
    Result NativeToResultCompat(const char* filename, int line, int error);
}

#endif
