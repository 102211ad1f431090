/*
 * Computes an MD5 digest over data supplied in pieces of any length. Init must come first, then
 * any number of Update calls, then Final, which pads the message through Update itself and writes
 * the digest. Whole 64-byte blocks go through Transform, while a remainder waits in the state's
 * buffer. The fill of that buffer is not stored but derived from the running bit count.
 */
#include <string.h>
#include "wylib/md5.h"
#include "wylib/byte_order.h"

namespace wyMD5
{
    // n must stay within 1 to 31, as a shift by 32 would be undefined; the table below holds 4 to
    // 23.
    static inline uint32 Rotl(uint32 x, uint32 n) { return (x << n) | (x >> (32 - n)); }

    // Per-step shift amounts and sine-derived constants of RFC 1321 3.4.
    static const uint32 SHIFT[64] = {
        7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
        5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
    };

    static const uint32 SINE[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
    };

    static void Transform(uint32 state[4], const uint8 block[64])
    {
        uint32 x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = wyByteOrder::ReadU32LE(block + 4 * i);
        uint32 a = state[0], b = state[1], c = state[2], d = state[3];
        for (uint32 i = 0; i < 64; ++i)
        {
            // f mixes the three words other than a, and g picks the message word. Each round
            // visits all 16 words in its own order: steps 16 and 17 read words 81 & 15 = 1 and 86
            // & 15 = 6.
            uint32 f, g;
            if (i < 16)      { f = (b & c) | (~b & d); g = i; }
            else if (i < 32) { f = (b & d) | (c & ~d); g = (5 * i + 1) & 15; }
            else if (i < 48) { f = b ^ c ^ d;          g = (3 * i + 5) & 15; }
            else             { f = c ^ (b | ~d);       g = (7 * i) & 15; }
            // The four words shift one place per step. The old d is saved because a is still
            // needed for the new b, and c must take b before b changes.
            uint32 t = d;
            d = c;
            c = b;
            b = b + Rotl(a + f + SINE[i] + x[g], SHIFT[i]);
            a = t;
        }
        state[0] += a; state[1] += b; state[2] += c; state[3] += d;
    }

    void Init(State* state)
    {
        state->m_State[0] = 0x67452301;
        state->m_State[1] = 0xefcdab89;
        state->m_State[2] = 0x98badcfe;
        state->m_State[3] = 0x10325476;
        state->m_Count[0] = 0;
        state->m_Count[1] = 0;
        memset(state->m_Buffer, 0, sizeof(state->m_Buffer));
    }

    void Update(State* state, const void* data, uint32 length)
    {
        if (length == 0)
            return;
        const uint8* in = (const uint8*)data;
        // Bytes already buffered, taken before the count below moves on.
        uint32 used = (state->m_Count[0] >> 3) & 63;
        // The count is a 64-bit number of bits kept as two words, low word first; the sum carries
        // between them.
        uint64 bits = ((uint64)state->m_Count[1] << 32 | state->m_Count[0]) + ((uint64)length << 3);
        state->m_Count[0] = (uint32)bits;
        state->m_Count[1] = (uint32)(bits >> 32);

        if (used)
        {
            uint32 take = 64 - used;
            if (length < take)
            {
                memcpy(state->m_Buffer + used, in, length);
                return;
            }
            memcpy(state->m_Buffer + used, in, take);
            Transform(state->m_State, state->m_Buffer);
            in += take;
            length -= take;
        }
        for (; length >= 64; in += 64, length -= 64)
            Transform(state->m_State, in);
        // Fewer than 64 bytes remain and the buffer is empty here. After 70 bytes on a fresh
        // state, 6 are kept, and the next call finds (560 >> 3) & 63 = 6.
        if (length)
            memcpy(state->m_Buffer, in, length);
    }

    void Final(State* state, Digest* digest)
    {
        // Saved before padding, because the Update calls below advance the count and the digest
        // needs the message's own length.
        uint8 length_bytes[8];
        wyByteOrder::WriteU32LE(length_bytes, state->m_Count[0]);
        wyByteOrder::WriteU32LE(length_bytes + 4, state->m_Count[1]);

        // 0x80, then zeros up to 56 bytes modulo 64, then the bit length.
        static const uint8 PADDING[64] = {0x80};
        uint32 used = (state->m_Count[0] >> 3) & 63;
        // With 3 bytes buffered the padding is 53; with 60 it is 60, spilling into a second block.
        // It ranges from 1 to 64 bytes, so the 0x80 always fits and PADDING is never overrun.
        uint32 pad = used < 56 ? 56 - used : 120 - used;
        Update(state, PADDING, pad);
        Update(state, length_bytes, 8);

        for (int i = 0; i < 4; ++i)
            wyByteOrder::WriteU32LE(digest->m_Digest + 4 * i, state->m_State[i]);
        // Leaves no message data or chaining words behind; the state needs Init before another
        // use.
        memset(state, 0, sizeof(*state));
    }
}
