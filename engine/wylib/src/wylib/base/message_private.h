// Internals of wyMessage, visible to its tests.
#ifndef WY_MESSAGE_PRIVATE_H
#define WY_MESSAGE_PRIVATE_H

#include "wylib/message.h"

namespace wyMessage
{
    // Bytes a message of data_size payload bytes takes in its page.
    uint32 MessageSpace(uint32 data_size);
    // Pages a live socket holds (current, full and free), 0 for a stale handle.
    uint32 GetSocketPageCount(HSocket socket);
    // True once the first NewSocket has created the process-wide context.
    bool HasContext();
}

#endif
