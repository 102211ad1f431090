// Bounded string helpers over caller buffers: formatting, copying,
// concatenation, a reentrant tokenizer and case-insensitive comparison.
//
// Nothing here allocates or locks; every function may run on any thread on
// its own buffers. Texts are NUL-terminated; sizes are buffer sizes in bytes,
// NUL included.
#ifndef WY_DSTRINGS_H
#define WY_DSTRINGS_H

#include <stddef.h>

// The length written (no NUL), or -1 when buffer is NULL, size is 0, format is
// NULL or the text did not fit (buffer then holds the cut text, NUL-terminated).
int wySNPrintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

#define WY_SNPRINTF(buffer, size, format, ...) wySNPrintf(buffer, size, format, ##__VA_ARGS__)

// Copies at most size - 1 characters, NUL-terminating when size > 0; returns strlen(src).
size_t wyStrlCpy(char* dst, const char* src, size_t size);

// Appends src within size bytes in all, NUL-terminating when dst's text is
// shorter than size; returns min(strlen(dst), size) + strlen(src).
size_t wyStrlCat(char* dst, const char* src, size_t size);

// strtok_r: the next token of text (NULL: continue from *lasts), or NULL with
// *lasts = NULL when none is left; delim and lasts must not be NULL.
char* wyStrTok(char* text, const char* delim, char** lasts);

// Case-insensitive comparison (ASCII letters), as strcasecmp.
int wyStrCaseCmp(const char* a, const char* b);

#endif
