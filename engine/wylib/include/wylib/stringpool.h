// wyStringPool: interns long-lived texts so that equal texts share one copy
// whose address can be kept and compared until the pool is deleted.
//
// Texts are identified by their 64-bit hash alone: a second text with the
// same hash gets the first one's copy. Texts are packed into 4096-byte pages
// (a text of 4096 characters or more is a contract violation); nothing is
// freed before Delete. No locks: the owner serialises access.
#ifndef WY_STRINGPOOL_H
#define WY_STRINGPOOL_H

namespace wyStringPool
{
    struct Pool;

    // An empty pool with one empty page.
    Pool* New();
    // Frees the pool; every pooled text becomes invalid.
    void Delete(Pool* pool);
    // The pooled copy of text (NUL included); the empty text gives a shared
    // static empty text. strlen(text) must be below 4096.
    const char* Add(Pool* pool, const char* text);
}

#endif
