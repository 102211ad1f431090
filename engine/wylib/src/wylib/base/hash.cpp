/*
 * Computes 32-bit and 64-bit hashes of byte buffers, either in one call or through Init, Update
 * and Final on a caller's state, and can remember the hashed bytes so that a hash can be turned
 * back into its text. The one-shot and incremental paths share the same mixing steps, so equal
 * bytes give equal hashes on both. Recording happens after the arithmetic and never changes the
 * value returned. The remembered texts sit in four tables of one global object, guarded by its
 * mutex: two keyed by finished hash, two by the intermediate state of an incremental hash. Texts
 * stay allocated until that object is destroyed at exit.
 */
#include <atomic>
#include <stdlib.h>
#include <string.h>
#include "wylib/hash.h"
#include "wylib/byte_order.h"
#include "wylib/base/hash_private.h"
#include "wylib/hashtable.h"
#include "wylib/mutex.h"
#include "wylib/wyassert.h"
#include "wylib/wylib.h"

namespace
{
    const uint32 M32 = 0x5bd1e995u;
    const uint64 M64 = 0xc6a4a7935bd1e995ull;
    // Longest input, in bytes, whose text is kept: 1024 is still recorded, 1025 is not.
    const uint32 MAX_REVERSE_LENGTH = 1024;
    // Stored in a state's m_ReverseLength to mark that it records nothing. No real text length can
    // equal it, since texts stop at MAX_REVERSE_LENGTH.
    const uint32 NO_REVERSE = 0xffffffffu;
    const uint32 TABLE_BUCKETS = 1024;
    const uint32 TABLE_GROWTH = 512;

    // Scrambles one block on its own before folding it into h. Multiplying h first makes the
    // result depend on the order of the blocks.
    inline void Mix32(uint32& h, uint32 k)
    {
        k *= M32;
        k ^= k >> 24;
        k *= M32;
        h *= M32;
        h ^= k;
    }

    inline void Mix64(uint64& h, uint64 k)
    {
        k *= M64;
        k ^= k >> 47;
        k *= M64;
        h *= M64;
        h ^= k;
    }

    inline uint32 Final32(uint32 h)
    {
        h ^= h >> 13;
        h *= M32;
        h ^= h >> 15;
        return h;
    }

    inline uint64 Final64(uint64 h)
    {
        h ^= h >> 47;
        h *= M64;
        h ^= h >> 47;
        return h;
    }

    // Follows the MurmurHash2A scheme with a seed of 0. Reading blocks as little-endian gives the
    // same hash on every platform. With 6 bytes, one block is mixed and the last two become t =
    // p[4] | p[5] << 8.
    uint32 Hash32(const void* buffer, uint32 length)
    {
        const uint8* p = (const uint8*)buffer;
        uint32 h = 0;
        uint32 n = length;
        while (n >= 4)
        {
            Mix32(h, wyByteOrder::ReadU32LE(p));
            p += 4;
            n -= 4;
        }
        uint32 t = 0;
        for (uint32 i = 0; i < n; ++i)
            t |= (uint32)p[i] << (8 * i);
        // The tail is mixed even when no bytes are left over, because wyHashFinal32 always mixes
        // its tail too; skipping it here would make the two disagree. The length separates inputs
        // with equal tails: "ab" and "ab" plus a zero byte both give t = 0x6261, but lengths 2 and
        // 3.
        Mix32(h, t);
        Mix32(h, length);
        return Final32(h);
    }

    // Same scheme as Hash32 with 8-byte blocks, so up to 7 bytes reach the tail.
    uint64 Hash64(const void* buffer, uint32 length)
    {
        const uint8* p = (const uint8*)buffer;
        uint64 h = 0;
        uint32 n = length;
        while (n >= 8)
        {
            Mix64(h, wyByteOrder::ReadU64LE(p));
            p += 8;
            n -= 8;
        }
        uint64 t = 0;
        for (uint32 i = 0; i < n; ++i)
            t |= (uint64)p[i] << (8 * i);
        Mix64(h, t);
        Mix64(h, (uint64)length);
        return Final64(h);
    }

    struct PointerSetContext
    {
        wyHashTable<uintptr, int>* m_Set;
    };

    // Holds everything reverse lookup needs. Built before any other static
    // object (init_priority) so that hashing from static constructors works,
    // and therefore destroyed after them.
    struct wyHashInitializer
    {
        // Guards the four tables; the hash arithmetic itself runs without it.
        wyMutex::Mutex m_Mutex;
        // Read without the lock on every hash.
        std::atomic<bool> m_Enabled;
        wyHashTable32<wyReverseHashEntry> m_Table32;
        wyHashTable64<wyReverseHashEntry> m_Table64;
        // Keyed by hash and tail after an Update, so a state can find the text of the bytes fed so
        // far.
        wyHashTable<wyHashIncrementalStateKey32, wyReverseHashEntry> m_StateTable32;
        wyHashTable<wyHashIncrementalStateKey64, wyReverseHashEntry> m_StateTable64;

        wyHashInitializer();
        ~wyHashInitializer();
    };

    // Set once the initializer is gone: a hash computed from a later static
    // destructor or a thread still running at exit then records nothing.
    std::atomic<bool> g_Destroyed(false);

    // Iterate callback that collects text addresses. The key is ignored; it is a template
    // parameter only so that one body fits the key types of all four tables.
    template <typename KEY>
    void AddPointer(PointerSetContext* context, const KEY*, wyReverseHashEntry* entry)
    {
        wyHashTable<uintptr, int>* set = context->m_Set;
        uintptr key = (uintptr)entry->m_Text;
        if (set->Get(key))
            return;
        if (set->Full())
            set->SetCapacity(TABLE_BUCKETS, set->Capacity() + 1024);
        set->Put(key, 1);
    }

    void FreePointer(void*, const uintptr* key, int*)
    {
        free((void*)*key);
    }

    // Only the 32-bit tables are sized up front; the 64-bit ones are left to Insert.
    wyHashInitializer::wyHashInitializer()
    {
        m_Mutex = wyMutex::New();
        m_Enabled = true;
        m_Table32.SetCapacity(TABLE_BUCKETS, 256);
        m_StateTable32.SetCapacity(TABLE_BUCKETS, 256);
    }

    wyHashInitializer::~wyHashInitializer()
    {
        // Must come before the mutex and tables go away, so that RecordingOn turns later hashes
        // away from them.
        g_Destroyed.store(true);
        wyMutex::Delete(m_Mutex);
        m_Mutex = 0;

        // Texts are shared between tables: free each pointer once.
        uint32 total = m_Table32.Size() + m_Table64.Size() + m_StateTable32.Size() + m_StateTable64.Size();
        wyHashTable<uintptr, int> set;
        // Room for the worst case, in which no text is shared. For 100 entries this is 67 buckets
        // and 100 slots; the 17 keeps the bucket count above zero when nothing was recorded.
        set.SetCapacity(total / 2 + 17, total);
        PointerSetContext context = {&set};
        m_Table32.Iterate(AddPointer<uint32>, &context);
        m_Table64.Iterate(AddPointer<uint64>, &context);
        m_StateTable32.Iterate(AddPointer<wyHashIncrementalStateKey32>, &context);
        m_StateTable64.Iterate(AddPointer<wyHashIncrementalStateKey64>, &context);
        set.Iterate(FreePointer, (void*)0);
    }

    wyHashInitializer g_wyHashInitializer __attribute__((init_priority(101)));

    // Gates lookup as well as recording: with debug mode off, even values recorded earlier are not
    // found.
    bool RecordingOn()
    {
        return g_wyHashInitializer.m_Enabled.load(std::memory_order_relaxed) && wyLib::IsDebugMode() && !g_Destroyed.load(std::memory_order_relaxed);
    }

    // Joins prefix and suffix in a new heap block. The prefix may be null when its length is 0, as
    // in a state's first Update. The added NUL is not counted in the stored lengths.
    char* CopyText(const char* prefix, uint32 prefix_length, const void* suffix, uint32 suffix_length)
    {
        char* text = (char*)malloc(prefix_length + suffix_length + 1);
        WY_ASSERT(text != 0);
        if (prefix_length)
            memcpy(text, prefix, prefix_length);
        if (suffix_length)
            memcpy(text + prefix_length, suffix, suffix_length);
        text[prefix_length + suffix_length] = 0;
        return text;
    }

    // Grows a full table before adding, for example from 256 to 768 entries. The caller must hold
    // m_Mutex and have checked that the key is absent.
    template <typename TABLE, typename KEY>
    void Insert(TABLE& table, KEY key, const wyReverseHashEntry& entry)
    {
        if (table.Full())
            table.SetCapacity(TABLE_BUCKETS, table.Capacity() + TABLE_GROWTH);
        table.Put(key, entry);
    }

    // Records the text of a one-shot hash unless its value is known.
    template <typename TABLE, typename KEY>
    void RecordValue(TABLE& table, KEY value, const void* buffer, uint32 length)
    {
        if (length > MAX_REVERSE_LENGTH || !RecordingOn())
            return;
        WY_MUTEX_SCOPED_LOCK(g_wyHashInitializer.m_Mutex);
        // The first text recorded for a value stays; a later input with the same hash does not
        // replace it.
        if (table.Get(value))
            return;
        wyReverseHashEntry entry;
        entry.m_Text = CopyText("", 0, buffer, length);
        entry.m_Length = length;
        Insert(table, value, entry);
    }

    // Moves a remembering state to the text of its new intermediate key,
    // sharing the text of an equal prefix fed in equal pieces.
    template <typename STATE, typename TABLE, typename KEY>
    void RecordUpdate(STATE* state, TABLE& table, KEY key, const void* buffer, uint32 length)
    {
        // m_Size already includes this update. After 1000 bytes and then 100, it is 1100 and the
        // state keeps its old 1000-byte text; RecordFinal repeats the size test so that this
        // shortened text is never recorded.
        if (state->m_ReverseLength == NO_REVERSE || state->m_Size > MAX_REVERSE_LENGTH)
            return;
        if (!RecordingOn())
        {
            // The bytes of this update are not in the state's text: it must
            // never record a text that lacks them.
            state->m_ReverseText = 0;
            state->m_ReverseLength = NO_REVERSE;
            return;
        }
        WY_MUTEX_SCOPED_LOCK(g_wyHashInitializer.m_Mutex);
        wyReverseHashEntry* found = table.Get(key);
        if (found)
        {
            // The state only borrows the table's text, so nothing has to be freed when a state is
            // dropped or initialised again.
            state->m_ReverseText = found->m_Text;
            state->m_ReverseLength = found->m_Length;
            return;
        }
        wyReverseHashEntry entry;
        entry.m_Text = CopyText(state->m_ReverseText, state->m_ReverseLength, buffer, length);
        entry.m_Length = state->m_ReverseLength + length;
        Insert(table, key, entry);
        state->m_ReverseText = entry.m_Text;
        state->m_ReverseLength = entry.m_Length;
    }

    template <typename STATE, typename TABLE, typename KEY>
    void RecordFinal(STATE* state, TABLE& table, KEY value)
    {
        if (state->m_ReverseLength == NO_REVERSE || state->m_Size > MAX_REVERSE_LENGTH || !RecordingOn())
            return;
        // Only Update gives a state a text; a state fed nothing has none.
        if (state->m_ReverseText == 0)
            return;
        WY_MUTEX_SCOPED_LOCK(g_wyHashInitializer.m_Mutex);
        if (table.Get(value))
            return;
        wyReverseHashEntry entry;
        // The pointer is shared with the state table, not copied, which is why the destructor has
        // to gather distinct addresses before freeing.
        entry.m_Text = (char*)state->m_ReverseText;
        entry.m_Length = state->m_ReverseLength;
        Insert(table, value, entry);
    }

    template <typename TABLE, typename KEY>
    const char* Reverse(TABLE& table, KEY value, uint32* length_out)
    {
        if (!RecordingOn())
            return 0;
        const char* text;
        uint32 length;
        {
            WY_MUTEX_SCOPED_LOCK(g_wyHashInitializer.m_Mutex);
            wyReverseHashEntry* entry = table.Get(value);
            if (!entry)
                return 0;
            // Copied out under the lock, because another thread may grow the table once it is
            // released. The text itself outlives the lock, as entries are never removed before
            // exit.
            text = entry->m_Text;
            length = entry->m_Length;
        }
        // Written only on success; after a null return the caller's length is unchanged.
        if (length_out)
            *length_out = length;
        return text;
    }
}

// Gives the same value as wyHashBuffer32 but touches no table, lock or flag.
uint32 wyHashBufferNoReverse32(const void* buffer, uint32 length)
{
    return Hash32(buffer, length);
}

uint64 wyHashBufferNoReverse64(const void* buffer, uint32 length)
{
    return Hash64(buffer, length);
}

uint32 wyHashBuffer32(const void* buffer, uint32 length)
{
    uint32 h = Hash32(buffer, length);
    RecordValue(g_wyHashInitializer.m_Table32, h, buffer, length);
    return h;
}

// The terminating NUL is not hashed, so the result equals wyHashBuffer32 over the characters
// alone.
uint32 wyHashString32(const char* text)
{
    return wyHashBuffer32(text, (uint32)strlen(text));
}

uint64 wyHashBuffer64(const void* buffer, uint32 length)
{
    uint64 h = Hash64(buffer, length);
    RecordValue(g_wyHashInitializer.m_Table64, h, buffer, length);
    return h;
}

uint64 wyHashString64(const char* text)
{
    return wyHashBuffer64(text, (uint32)strlen(text));
}

// Must run before the first Update and before a state is reused. With reverse_hash set, the state
// starts with a null text of length 0, which Update then extends.
void wyHashInit32(HashState32* state, bool reverse_hash)
{
    memset(state, 0, sizeof(*state));
    if (!reverse_hash)
        state->m_ReverseLength = NO_REVERSE;
}

void wyHashUpdateBuffer32(HashState32* state, const void* buffer, uint32 length)
{
    const uint8* p = (const uint8*)buffer;
    uint32 n = length;
    state->m_Size += length;
    while (n > 0)
    {
        // Whole blocks are read directly only when no partial block is pending; otherwise bytes
        // first fill m_Tail. Feeding 6 bytes and then 2 mixes one block, holds two bytes, then
        // completes the second block, leaving the same state as 8 bytes at once.
        if (state->m_Count == 0 && n >= 4)
        {
            while (n >= 4)
            {
                Mix32(state->m_Hash, wyByteOrder::ReadU32LE(p));
                p += 4;
                n -= 4;
            }
            continue;
        }
        state->m_Tail |= (uint32)*p++ << (8 * state->m_Count);
        --n;
        if (++state->m_Count == 4)
        {
            Mix32(state->m_Hash, state->m_Tail);
            state->m_Tail = 0;
            state->m_Count = 0;
        }
    }
    wyHashIncrementalStateKey32 key = {state->m_Hash, state->m_Tail};
    RecordUpdate(state, g_wyHashInitializer.m_StateTable32, key, buffer, length);
}

// Overwrites m_Hash with the finished value, so a second Final or a further Update would not
// continue the original hash; call Init first.
uint32 wyHashFinal32(HashState32* state)
{
    Mix32(state->m_Hash, state->m_Tail);
    Mix32(state->m_Hash, state->m_Size);
    state->m_Hash = Final32(state->m_Hash);
    RecordFinal(state, g_wyHashInitializer.m_Table32, state->m_Hash);
    return state->m_Hash;
}

void wyHashInit64(HashState64* state, bool reverse_hash)
{
    memset(state, 0, sizeof(*state));
    if (!reverse_hash)
        state->m_ReverseLength = NO_REVERSE;
}

// Works as the 32-bit version does, with m_Tail collecting up to 8 bytes before it is mixed.
void wyHashUpdateBuffer64(HashState64* state, const void* buffer, uint32 length)
{
    const uint8* p = (const uint8*)buffer;
    uint32 n = length;
    state->m_Size += length;
    while (n > 0)
    {
        if (state->m_Count == 0 && n >= 8)
        {
            while (n >= 8)
            {
                Mix64(state->m_Hash, wyByteOrder::ReadU64LE(p));
                p += 8;
                n -= 8;
            }
            continue;
        }
        state->m_Tail |= (uint64)*p++ << (8 * state->m_Count);
        --n;
        if (++state->m_Count == 8)
        {
            Mix64(state->m_Hash, state->m_Tail);
            state->m_Tail = 0;
            state->m_Count = 0;
        }
    }
    wyHashIncrementalStateKey64 key = {state->m_Hash, state->m_Tail};
    RecordUpdate(state, g_wyHashInitializer.m_StateTable64, key, buffer, length);
}

uint64 wyHashFinal64(HashState64* state)
{
    Mix64(state->m_Hash, state->m_Tail);
    Mix64(state->m_Hash, (uint64)state->m_Size);
    state->m_Hash = Final64(state->m_Hash);
    RecordFinal(state, g_wyHashInitializer.m_Table64, state->m_Hash);
    return state->m_Hash;
}

// Returns null for an unknown value. The text belongs to the table and must not be freed; use the
// length, since hashed bytes may contain NULs.
const char* wyHashReverse32(uint32 hash, uint32* length_out)
{
    return Reverse(g_wyHashInitializer.m_Table32, hash, length_out);
}

const char* wyHashReverse64(uint64 hash, uint32* length_out)
{
    return Reverse(g_wyHashInitializer.m_Table64, hash, length_out);
}

// Switching off keeps existing entries but hides them until switched on again. An incremental
// state updated meanwhile stops recording until its next Init.
void wyHashEnableReverseHash(bool enable)
{
    g_wyHashInitializer.m_Enabled.store(enable);
}

namespace wyHashPrivate
{
    // Takes the lock once for all twelve numbers, so they describe the tables at a single moment.
    void GetTableSizes(TableSizes* sizes)
    {
        WY_MUTEX_SCOPED_LOCK(g_wyHashInitializer.m_Mutex);
        const wyHashInitializer& g = g_wyHashInitializer;
        sizes->m_Buckets[TABLE_32] = g.m_Table32.m_HashTableSize;
        sizes->m_Buckets[TABLE_64] = g.m_Table64.m_HashTableSize;
        sizes->m_Buckets[TABLE_STATE_32] = g.m_StateTable32.m_HashTableSize;
        sizes->m_Buckets[TABLE_STATE_64] = g.m_StateTable64.m_HashTableSize;
        sizes->m_Capacity[TABLE_32] = g.m_Table32.Capacity();
        sizes->m_Capacity[TABLE_64] = g.m_Table64.Capacity();
        sizes->m_Capacity[TABLE_STATE_32] = g.m_StateTable32.Capacity();
        sizes->m_Capacity[TABLE_STATE_64] = g.m_StateTable64.Capacity();
        sizes->m_Count[TABLE_32] = g.m_Table32.Size();
        sizes->m_Count[TABLE_64] = g.m_Table64.Size();
        sizes->m_Count[TABLE_STATE_32] = g.m_StateTable32.Size();
        sizes->m_Count[TABLE_STATE_64] = g.m_StateTable64.Size();
    }
}
