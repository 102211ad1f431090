/*
 * Checks the XTEA cipher at two levels: the bare block function against known answers, and the
 * counter mode built on it. Small helpers turn blocks into numbers or bytes, so that the keystream
 * can be compared with single encrypted counter values. The later tests cover the public calls,
 * where encrypting and decrypting are the same operation done in place, and the limit on key
 * length.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include <wylib/crypt.h>
#include "wylib/base/crypt_private.h"

namespace
{
    const uint8 KEY_0_15[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const uint8 KEY_ZERO[16] = {0};

    // The high half of the block goes into y and the low half into z: 0x4142434445464748 gives y =
    // 0x41424344 and z = 0x45464748. The result is joined in the same order.
    uint64 EncryptBlock(const uint8* key, uint64 block)
    {
        uint32 k[4];
        wyCrypt::XTeaKeyWords(key, 16, k);
        uint32 y = (uint32)(block >> 32), z = (uint32)block;
        wyCrypt::XTeaEncryptBlock(&y, &z, k);
        return (uint64)y << 32 | z;
    }

    // Counter mode XORs the data with the keystream, so encrypting zeros returns the keystream
    // itself.
    std::vector<uint8> Keystream(const uint8* key, uint32 key_length, uint32 length)
    {
        std::vector<uint8> zeros(length, 0);
        EXPECT_EQ(0, EncryptXTeaCTR(zeros.data(), length, key, key_length));
        return zeros;
    }

    // Writes the most significant byte first: i = 0 shifts by 56 and i = 7 by 0.
    std::vector<uint8> Bytes(uint64 block)
    {
        std::vector<uint8> v(8);
        for (int i = 0; i < 8; ++i)
            v[i] = (uint8)(block >> (56 - 8 * i));
        return v;
    }
}

// Published XTEA (32 cycles) block vectors, with blocks and keys read big-endian.
TEST(wyCrypt, XTeaBlockKnownAnswers)
{
    struct { const uint8* key; uint64 plain, cipher; } cases[] = {
        {KEY_0_15, 0x4142434445464748ull, 0x497df3d072612cb5ull},
        {KEY_0_15, 0x4141414141414141ull, 0xe78f2d13744341d8ull},
        {KEY_0_15, 0x5a5b6e278948d77full, 0x4141414141414141ull},
        {KEY_ZERO, 0x4142434445464748ull, 0xa0390589f8b8efa5ull},
        {KEY_ZERO, 0x4141414141414141ull, 0xed23375a821a8c2dull},
        {KEY_ZERO, 0x70e1225d6e4e7655ull, 0x4141414141414141ull},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.cipher, EncryptBlock(c.key, c.plain)) << std::hex << c.plain;
}

// Keystream block i is the XTEA encryption of i as 8 big-endian bytes. The
// constants were computed once with an independent XTEA implementation.
TEST(wyCrypt, CounterModeKeystreamKnownAnswers)
{
    std::vector<uint8> expected;
    for (uint64 block : {0xe4cf21f8aae13f64ull, 0x33d766aa49c0383dull, 0x7a545ac88a6e2affull, 0xa12da7fc27bca186ull})
    {
        std::vector<uint8> b = Bytes(block);
        expected.insert(expected.end(), b.begin(), b.end());
    }
    EXPECT_EQ(expected, Keystream(KEY_0_15, 16, 32));
    // Ties the two levels together: bytes 8i to 8i + 7 of the stream must equal the encrypted
    // counter value i, so the counter starts at 0 and goes up by one per block.
    for (uint64 i = 0; i < 4; ++i)
        EXPECT_EQ(Bytes(EncryptBlock(KEY_0_15, i)), std::vector<uint8>(expected.begin() + 8 * i, expected.begin() + 8 * i + 8));

    // 13 bytes: block 0 whole, then 5 bytes of block 1; key "abcde" is zero-padded.
    const uint8 key5[5] = {'a', 'b', 'c', 'd', 'e'};
    std::vector<uint8> short_key = {0x04, 0x08, 0xd5, 0x6a, 0x33, 0x3d, 0x15, 0xbf, 0xb3, 0x31, 0x99, 0x5b, 0x31};
    EXPECT_EQ(short_key, Keystream(key5, 5, 13));
    const uint8 key5_padded[16] = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(Keystream(key5_padded, 16, 40), Keystream(key5, 5, 40));
    EXPECT_EQ(Keystream(KEY_ZERO, 16, 24), Keystream(0, 0, 24));
}

TEST(wyCrypt, EncryptAndDecryptAreOneTransform)
{
    std::vector<uint8> plain(1000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = (uint8)(i * 31 + 7);
    // The lengths cover no data, less than a block, exactly one block, a block with a 5-byte tail,
    // and 125 whole blocks.
    for (uint32 length : {0u, 1u, 7u, 8u, 13u, 1000u})
    {
        std::vector<uint8> data(plain.begin(), plain.begin() + length);
        EXPECT_EQ(wyCrypt::RESULT_OK, wyCrypt::Encrypt(wyCrypt::ALGORITHM_XTEA, data.data(), length, KEY_0_15, 16));
        // The comparison reads 8 bytes, which shorter data does not have.
        if (length >= 8)
        {
            EXPECT_NE(0, memcmp(data.data(), plain.data(), 8)) << length;
        }
        // Copied before Decrypt overwrites data in place, so both decrypting calls start from the
        // same ciphertext.
        std::vector<uint8> other = data;
        EXPECT_EQ(wyCrypt::RESULT_OK, wyCrypt::Decrypt(wyCrypt::ALGORITHM_XTEA, data.data(), length, KEY_0_15, 16));
        EXPECT_EQ(0, DecryptXTeaCTR(other.data(), length, KEY_0_15, 16));
        EXPECT_EQ(std::vector<uint8>(plain.begin(), plain.begin() + length), data) << length;
        EXPECT_EQ(data, other) << length;
    }
    // Length 0 leaves the data alone.
    uint8 byte = 0x5a;
    EXPECT_EQ(0, EncryptXTeaCTR(&byte, 0, KEY_0_15, 16));
    EXPECT_EQ(0x5a, byte);
}

TEST(wyCryptDeathTest, KeyLongerThan16IsAContractViolation)
{
    // One byte over the limit. The key is refused by an assertion and not cut to 16 bytes, through
    // the direct function as well as the general one.
    uint8 key[17] = {0};
    uint8 data[8] = {0};
    EXPECT_DEATH(EncryptXTeaCTR(data, 8, key, 17), "keylen <= 16");
    EXPECT_DEATH(wyCrypt::Decrypt(wyCrypt::ALGORITHM_XTEA, data, 8, key, 17), "keylen <= 16");
}
