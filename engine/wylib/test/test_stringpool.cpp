/*
 * Checks the string pool and the paged allocator through their public calls and, by way of the
 * private headers, their pages and hash table. A text added to a pool is copied to a page and
 * found again by content, so equal texts share one pointer. m_Head is the page being filled, and
 * m_Prev leads back to the older ones. Each test makes its own pools and deletes them at the end.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <wylib/hash.h>
#include <wylib/poolallocator.h>
#include <wylib/base/poolallocator_private.h>
#include <wylib/stringpool.h>
#include <wylib/base/stringpool_private.h>

TEST(wyStringPool, InternsByHashAndSkipsTheEmptyText)
{
    wyStringPool::Pool* pool = wyStringPool::New();
    std::string a = "sample/name";
    const char* first = wyStringPool::Add(pool, a.c_str());
    EXPECT_NE(a.c_str(), first);
    EXPECT_STREQ("sample/name", first);
    // The temporary has a different address from a, so the match must come from the content.
    EXPECT_EQ(first, wyStringPool::Add(pool, std::string("sample/name").c_str()));
    EXPECT_NE(first, wyStringPool::Add(pool, "other"));

    const char* empty = wyStringPool::Add(pool, "");
    EXPECT_STREQ("", empty);
    wyStringPool::Pool* other = wyStringPool::New();
    EXPECT_EQ(empty, wyStringPool::Add(other, ""));
    // Only the two real texts take a table entry; the empty one has a pointer that both pools
    // share.
    EXPECT_EQ(2u, pool->m_Table.Size());
    EXPECT_EQ(0u, other->m_Table.Size());
    wyStringPool::Delete(other);

    // Interning goes through the remembering hash.
    EXPECT_STREQ("sample/name", wyHashReverse64(wyHashString64("sample/name"), nullptr));
    wyStringPool::Delete(pool);
}

TEST(wyStringPool, PagesHold4096BytesOfTexts)
{
    wyStringPool::Pool* pool = wyStringPool::New();
    wyStringPool::Page* first = pool->m_Head;
    // 4095 characters and the terminator make 4096 bytes, so the page ends up exactly full.
    std::string full(4095, 'f');
    const char* copy = wyStringPool::Add(pool, full.c_str());
    EXPECT_EQ(first->m_Data, copy); // a fresh page takes it whole
    EXPECT_EQ(4096u, first->m_Used);
    EXPECT_EQ(full, copy);

    // Texts that do not fit the rest of a page start a new one.
    const char* next = wyStringPool::Add(pool, "x");
    ASSERT_NE(first, pool->m_Head);
    EXPECT_EQ(pool->m_Head->m_Data, next);
    EXPECT_EQ(first, pool->m_Head->m_Prev);
    EXPECT_EQ(copy, wyStringPool::Add(pool, full.c_str())); // older pages stay valid
    wyStringPool::Delete(pool);
}

TEST(wyStringPool, TableGrowthSteps)
{
    for (int round = 0; round < 2; ++round) // a new pool starts over after Delete
    {
        wyStringPool::Pool* pool = wyStringPool::New();
        EXPECT_EQ(0u, pool->m_Table.m_HashTableSize);
        // Capacity grows by 512 entries once the table is full, with two thirds as many buckets,
        // rounded down: 512 * 2 / 3 = 341, 1024 * 2 / 3 = 682, 1536 * 2 / 3 = 1024.
        struct { uint32 m_Texts; uint32 m_Buckets; uint32 m_Capacity; } steps[] = {
            {1, 341, 512}, {512, 341, 512}, {513, 682, 1024}, {1024, 682, 1024}, {1025, 1024, 1536},
        };
        uint32 added = 0;
        for (auto& s : steps)
        {
            for (; added < s.m_Texts; ++added)
                wyStringPool::Add(pool, ("text-" + std::to_string(added)).c_str());
            EXPECT_EQ(s.m_Texts, pool->m_Table.Size());
            EXPECT_EQ(s.m_Buckets, pool->m_Table.m_HashTableSize) << s.m_Texts;
            EXPECT_EQ(s.m_Capacity, pool->m_Table.Capacity()) << s.m_Texts;
        }
        EXPECT_STREQ("text-0", wyStringPool::Add(pool, "text-0"));
        wyStringPool::Delete(pool);
    }
}

TEST(wyStringPoolDeathTest, TextLongerThanAPage)
{
    wyStringPool::Pool* pool = wyStringPool::New();
    // With the terminator this takes 4097 bytes, one more than a page holds.
    std::string too_long(4096, 'l');
    EXPECT_DEATH(wyStringPool::Add(pool, too_long.c_str()), "wylib/base/stringpool.*n <= PAGE_SIZE");
    wyStringPool::Delete(pool);
}

TEST(wyPoolAllocator, PacksBytesAndStartsPagesWhenFull)
{
    wyPoolAllocator::Pool* pool = wyPoolAllocator::New(16);
    char* a = (char*)wyPoolAllocator::Alloc(pool, 3);
    char* b = (char*)wyPoolAllocator::Alloc(pool, 3);
    EXPECT_EQ(a + 3, b); // no alignment padding
    wyPoolAllocator::Page* first = pool->m_Head;

    // 6 of the 16 bytes are used, so 16 more do not fit and a second page starts.
    char* whole = (char*)wyPoolAllocator::Alloc(pool, 16); // page size on a used page
    ASSERT_NE(first, pool->m_Head);
    EXPECT_EQ(first, pool->m_Head->m_Prev);
    EXPECT_EQ(pool->m_Head->Data(), whole);
    memset(whole, 'w', 16);

    // 15 characters and the terminator fill a third page exactly.
    char* dup = wyPoolAllocator::Duplicate(pool, "fifteen chars!!");
    EXPECT_STREQ("fifteen chars!!", dup);
    EXPECT_EQ(16u, pool->m_Head->m_Used);
    EXPECT_EQ(0, memcmp(whole, "wwwwwwwwwwwwwwww", 16));

    // Zero bytes fit even a full page: the pointer is one past the data, so nothing may be written
    // through it.
    char* zero = (char*)wyPoolAllocator::Alloc(pool, 0);
    EXPECT_EQ(pool->m_Head->Data() + 16, zero);
    wyPoolAllocator::Delete(pool);
}

TEST(wyPoolAllocatorDeathTest, LargerThanAPage)
{
    wyPoolAllocator::Pool* pool = wyPoolAllocator::New(8);
    EXPECT_DEATH(wyPoolAllocator::Alloc(pool, 9), "wylib/base/poolallocator.*size <= pool->m_PageSize");
    // 8 characters need 9 bytes with the terminator.
    EXPECT_DEATH(wyPoolAllocator::Duplicate(pool, "eight ch"), "wylib/base/poolallocator.*size <= pool->m_PageSize");
    wyPoolAllocator::Delete(pool);
}
