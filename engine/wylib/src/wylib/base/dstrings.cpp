/*
 * Bounded string helpers that report a cut through their return value, plus a tokenizer that keeps
 * its position in the caller's lasts and a comparison that ignores case.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include "wylib/dstrings.h"
#include "wylib/wyassert.h"

int wySNPrintf(char* buffer, size_t size, const char* format, ...)
{
    if (buffer == NULL || size == 0 || format == NULL)
        return -1;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    // n leaves out the NUL, so n == size is already a cut: "abcd" into 4 bytes stores "abc" and
    // returns -1.
    if (n < 0 || (size_t)n >= size)
        return -1;
    return n;
}

size_t wyStrlCpy(char* dst, const char* src, size_t size)
{
    size_t length = strlen(src);
    if (size > 0)
    {
        size_t n = length < size - 1 ? length : size - 1;
        memcpy(dst, src, n);
        dst[n] = 0;
    }
    return length;
}

size_t wyStrlCat(char* dst, const char* src, size_t size)
{
    size_t dst_length = strnlen(dst, size);
    size_t src_length = strlen(src);
    // Without a NUL inside size bytes dst stays untouched; going on would underflow room.
    if (dst_length == size)
        return size + src_length;
    size_t room = size - dst_length - 1;
    size_t n = src_length < room ? src_length : room;
    memcpy(dst + dst_length, src, n);
    dst[dst_length + n] = 0;
    // The length wanted, not stored: "hello" plus "world" in 8 bytes stores "hellowo" and returns
    // 10.
    return dst_length + src_length;
}

char* wyStrTok(char* text, const char* delim, char** lasts)
{
    WY_ASSERT(delim != NULL);
    WY_ASSERT(lasts != NULL);
    if (text == NULL)
    {
        text = *lasts;
        if (text == NULL)
            return NULL;
    }
    // Skipping leading delimiters means empty tokens are never returned: ",,a,b" split at ","
    // gives "a", then "b".
    text += strspn(text, delim);
    if (*text == 0)
    {
        *lasts = NULL;
        return NULL;
    }
    char* end = text + strcspn(text, delim);
    if (*end == 0)
    {
        *lasts = NULL;
    }
    else
    {
        *end = 0;
        *lasts = end + 1;
    }
    return text;
}

int wyStrCaseCmp(const char* a, const char* b)
{
    return strcasecmp(a, b);
}
