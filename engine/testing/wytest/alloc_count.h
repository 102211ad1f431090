// Counts the heap allocations of a test program by interposing the C
// allocator, for tests that a warmed-up frame allocates nothing. Include it in
// exactly one source file of a test program: it defines malloc and friends.
// The sanitizer builds own the allocator; there WYTEST_COUNT_ALLOCATIONS is 0
// and nothing is interposed or counted.
#ifndef WYTEST_ALLOC_COUNT_H
#define WYTEST_ALLOC_COUNT_H

// stdlib.h first: its declarations fix the exception specifiers the
// definitions below take on.
#include <stddef.h>
#include <stdlib.h>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define WYTEST_COUNT_ALLOCATIONS 1
#else
#define WYTEST_COUNT_ALLOCATIONS 0
#endif

#if WYTEST_COUNT_ALLOCATIONS
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);
extern "C" void __libc_free(void* pointer);

namespace wytest
{
    // While true, every malloc, calloc and realloc adds one to g_Allocations.
    bool g_Counting = false;
    unsigned g_Allocations = 0;
}

extern "C" void* malloc(size_t size)
{
    if (wytest::g_Counting)
        ++wytest::g_Allocations;
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size)
{
    if (wytest::g_Counting)
        ++wytest::g_Allocations;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, size_t size)
{
    if (wytest::g_Counting)
        ++wytest::g_Allocations;
    return __libc_realloc(pointer, size);
}
extern "C" void free(void* pointer) { __libc_free(pointer); }
#endif

#endif
