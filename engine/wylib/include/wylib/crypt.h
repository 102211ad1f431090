// wyCrypt: XTEA in counter mode over byte buffers, in place.
//
// The transform is fixed by content made elsewhere (encrypted archive
// entries), so it stays bit-exact: the counter restarts at 0 for every buffer
// and the key is at most 16 bytes, zero-padded. Keystream is therefore reused
// across buffers encrypted with one key: this is obfuscation of content, not
// confidentiality, and must never protect secrets. Encrypt and Decrypt are the
// same transform. No allocation, no state; any thread.
#ifndef WY_CRYPT_H
#define WY_CRYPT_H

#include "wylib/shared_types.h"

namespace wyCrypt
{
    enum Algorithm
    {
        ALGORITHM_XTEA = 0,
    };

    enum Result
    {
        RESULT_OK = 0,
    };

    // XORs length bytes of data with the keystream of key; key_length <= 16 is
    // a contract. The algorithm is not examined (XTEA is the only one).
    Result Encrypt(Algorithm algo, uint8* data, uint32 length, const uint8* key, uint32 key_length);
    // The same transform as Encrypt.
    Result Decrypt(Algorithm algo, uint8* data, uint32 length, const uint8* key, uint32 key_length);
}

// The same transform under plain names, for callers that bind by name; each returns 0.
extern "C"
{
    // As wyCrypt::Encrypt with ALGORITHM_XTEA.
    int EncryptXTeaCTR(uint8* data, uint32 length, const uint8* key, uint32 key_length);
    // As wyCrypt::Decrypt with ALGORITHM_XTEA.
    int DecryptXTeaCTR(uint8* data, uint32 length, const uint8* key, uint32 key_length);
}

#endif
