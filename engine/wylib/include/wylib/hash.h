// String hashing: the 32- and 64-bit identifier hashes of the engine, one-shot
// and incremental, with reverse lookup of the hashed texts in debug mode.
//
// The values are fixed: compiled content stores them, so they must never
// change. The 32-bit hash is MurmurHash2A with seed 0; the 64-bit hash is the
// same construction on 64-bit words (mix constant 0xc6a4a7935bd1e995, shift
// 47), not any other 64-bit Murmur variant. The empty text hashes to 0.
//
// Reverse lookup: while debug mode is on and recording is enabled, texts of at
// most 1024 bytes are remembered by value, the first text seen for a value
// winning. Remembered texts are never freed before exit, so a pointer returned
// by a reverse lookup stays valid. Texts longer than 1024 bytes are never
// remembered.
//
// Threads: hashing is pure and runs on any thread; recording and lookup go
// through one recursive mutex. The hash does not allocate except to remember
// a text; wyHashBufferNoReverse32 never allocates and never locks.
//
// These functions stand outside any namespace.
#ifndef WY_HASH_H
#define WY_HASH_H

#include "wylib/shared_types.h"

// Incremental 32-bit state; owned by the caller. Copy it before Final to
// continue a prefix later: Final spends the state.
struct HashState32
{
    uint32 m_Hash;              // running hash
    uint32 m_Tail;              // up to 3 pending bytes, the first in the lowest byte
    uint32 m_Count;             // number of pending bytes, 0..3
    uint32 m_Size;              // total bytes fed
    const char* m_ReverseText;  // the text fed so far when remembered, else NULL
    uint32 m_ReverseLength;     // its length; 0xFFFFFFFF: the state remembers nothing
};

// Incremental 64-bit state; same rules as HashState32.
struct HashState64
{
    uint64 m_Hash;              // running hash
    uint64 m_Tail;              // up to 7 pending bytes, the first in the lowest byte
    uint32 m_Count;             // number of pending bytes, 0..7
    uint32 m_Size;              // total bytes fed
    const char* m_ReverseText;  // the text fed so far when remembered, else NULL
    uint32 m_ReverseLength;     // its length; 0xFFFFFFFF: the state remembers nothing
};

// The 32-bit hash of length bytes at buffer (NULL allowed when length is 0);
// remembers the text in debug mode.
uint32 wyHashBuffer32(const void* buffer, uint32 length);
// wyHashBuffer32 over the NUL-terminated text.
uint32 wyHashString32(const char* text);
// The same value as wyHashBuffer32; never remembers, never locks, never allocates.
uint32 wyHashBufferNoReverse32(const void* buffer, uint32 length);
// The 64-bit hash of length bytes at buffer; remembers the text in debug mode.
uint64 wyHashBuffer64(const void* buffer, uint32 length);
// wyHashBuffer64 over the NUL-terminated text.
uint64 wyHashString64(const char* text);
// The same value as wyHashBuffer64; never remembers, never locks, never allocates.
uint64 wyHashBufferNoReverse64(const void* buffer, uint32 length);

// Starts a state; reverse_hash false: the state never records anything.
void wyHashInit32(HashState32* state, bool reverse_hash);
// Feeds length bytes (0 allowed).
void wyHashUpdateBuffer32(HashState32* state, const void* buffer, uint32 length);
// The hash of all bytes fed (== wyHashBuffer32 over them); spends the state.
uint32 wyHashFinal32(HashState32* state);

// Starts a state; reverse_hash false: the state never records anything.
void wyHashInit64(HashState64* state, bool reverse_hash);
// Feeds length bytes (0 allowed).
void wyHashUpdateBuffer64(HashState64* state, const void* buffer, uint32 length);
// The hash of all bytes fed (== wyHashBuffer64 over them); spends the state.
uint64 wyHashFinal64(HashState64* state);

// The remembered text of hash, or NULL (then length_out is left untouched);
// NULL whenever debug mode or recording is off. length_out may be NULL.
const char* wyHashReverse32(uint32 hash, uint32* length_out);
// As wyHashReverse32 for 64-bit values.
const char* wyHashReverse64(uint64 hash, uint32* length_out);

// Switches recording and reverse lookup on or off (on at start).
void wyHashEnableReverseHash(bool enable);

#endif
