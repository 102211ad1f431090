// Internals of wyCrypt, visible to its tests.
#ifndef WY_CRYPT_PRIVATE_H
#define WY_CRYPT_PRIVATE_H

#include "wylib/shared_types.h"

namespace wyCrypt
{
    // One XTEA block encryption (32 cycles) of the words y (first) and z.
    void XTeaEncryptBlock(uint32* y, uint32* z, const uint32 key[4]);
    // Four big-endian key words from up to 16 key bytes, zero-padded.
    void XTeaKeyWords(const uint8* key, uint32 key_length, uint32 words[4]);
}

#endif
