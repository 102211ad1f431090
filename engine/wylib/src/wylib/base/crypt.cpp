/*
 * Encrypts and decrypts data in place by XORing it with a keystream of XTEA-encrypted block
 * numbers. Both directions run the same XTeaCTR, since a second XOR with the same stream restores
 * the bytes. No state survives a call, so data split over several calls restarts at block 0 each
 * time.
 */
#include <string.h>
#include "wylib/crypt.h"
#include "wylib/byte_order.h"
#include "wylib/base/crypt_private.h"
#include "wylib/wyassert.h"

namespace wyCrypt
{
    void XTeaEncryptBlock(uint32* py, uint32* pz, const uint32 k[4])
    {
        const uint32 delta = 0x9E3779B9;
        uint32 y = *py, z = *pz, sum = 0;
        for (int i = 0; i < 32; ++i)
        {
            // y uses sum before delta is added and z uses it after; swapping these steps changes
            // the keystream, and data already encrypted no longer decrypts.
            y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + k[sum & 3]);
            sum += delta;
            z += (((y << 4) ^ (y >> 5)) + y) ^ (sum + k[(sum >> 11) & 3]);
        }
        *py = y;
        *pz = z;
    }

    void XTeaKeyWords(const uint8* key, uint32 key_length, uint32 words[4])
    {
        WY_ASSERT(key_length <= 16);
        uint8 padded[16];
        memset(padded, 0, sizeof(padded));
        if (key_length)
            memcpy(padded, key, key_length);
        // A 5-byte key fills word 0 and the top byte of word 1; the rest stays zero.
        for (int j = 0; j < 4; ++j)
            words[j] = wyByteOrder::ReadU32BE(padded + 4 * j);
    }

    static void XTeaCTR(uint8* data, uint32 length, const uint8* key, uint32 keylen)
    {
        WY_ASSERT(keylen <= 16);
        uint32 k[4];
        XTeaKeyWords(key, keylen, k);
        // block is 64 bits wide so that block * 8 cannot wrap to 0 for lengths near 4 GiB, which
        // would keep the loop running.
        for (uint64 block = 0; (uint64)length > block * 8; ++block)
        {
            // Counter block: the block number as 8 big-endian bytes.
            uint32 y = (uint32)(block >> 32);
            uint32 z = (uint32)block;
            XTeaEncryptBlock(&y, &z, k);
            uint8 stream[8];
            wyByteOrder::WriteU32BE(stream, y);
            wyByteOrder::WriteU32BE(stream + 4, z);
            uint64 offset = block * 8;
            // The last block may be partial: with length 10, block 1 starts at offset 8 and masks
            // 2 bytes.
            uint32 n = length - offset < 8 ? (uint32)(length - offset) : 8;
            for (uint32 i = 0; i < n; ++i)
                data[offset + i] ^= stream[i];
        }
    }

    Result Encrypt(Algorithm, uint8* data, uint32 length, const uint8* key, uint32 key_length)
    {
        XTeaCTR(data, length, key, key_length);
        return RESULT_OK;
    }

    Result Decrypt(Algorithm, uint8* data, uint32 length, const uint8* key, uint32 key_length)
    {
        XTeaCTR(data, length, key, key_length);
        return RESULT_OK;
    }
}

extern "C"
{
    int EncryptXTeaCTR(uint8* data, uint32 length, const uint8* key, uint32 key_length)
    {
        return wyCrypt::Encrypt(wyCrypt::ALGORITHM_XTEA, data, length, key, key_length);
    }

    int DecryptXTeaCTR(uint8* data, uint32 length, const uint8* key, uint32 key_length)
    {
        return wyCrypt::Decrypt(wyCrypt::ALGORITHM_XTEA, data, length, key, key_length);
    }
}
