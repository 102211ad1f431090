// wyMD5: MD5 digests (RFC 1321) in caller-owned states.
//
// For content identity and script use, not for security: MD5 is broken for
// collision resistance. Any number of Update calls of any lengths gives the
// same digest as one call over the whole data. No allocation, no locks; a
// state belongs to one thread at a time.
#ifndef WY_MD5_H
#define WY_MD5_H

#include "wylib/shared_types.h"

namespace wyMD5
{
    struct State
    {
        uint32 m_State[4];   // chaining words A, B, C, D
        uint32 m_Count[2];   // bits processed, low word first
        uint8 m_Buffer[64];  // bytes of the block being filled
    };

    struct Digest
    {
        uint8 m_Digest[16];
    };

    // Starts a digest.
    void Init(State* state);
    // Feeds length bytes of data (null allowed when length is 0).
    void Update(State* state, const void* data, uint32 length);
    // Pads, writes the digest and leaves the state spent (Init again to reuse).
    void Final(State* state, Digest* digest);
}

#endif
