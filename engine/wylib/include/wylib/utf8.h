// wyUtf8: walking and writing UTF-8 text. Decoding never validates: a
// malformed sequence decodes to whatever the arithmetic gives, but never
// reads past the terminating NUL. ToUtf8 writes 16-bit codes only;
// CodePointToUtf8 writes every code point up to U+10FFFF.
// No allocation, no locks, any thread.
#ifndef WY_UTF8_H
#define WY_UTF8_H

#include "wylib/shared_types.h"

namespace wyUtf8
{
    // The code point at *cursor, moving *cursor past it; 0 at the NUL (cursor kept).
    uint32 NextChar(const char** cursor);
    // Writes code_point as 1 to 3 bytes (no NUL) to out; returns their number.
    uint32 ToUtf8(uint16 code_point, char* out);
    // Writes code_point as 1 to 4 bytes (no NUL) to out; returns their number,
    // 0 (nothing written) for a surrogate (U+D800..U+DFFF) or a value above U+10FFFF.
    uint32 CodePointToUtf8(uint32 code_point, char* out);
    // Number of code points: the bytes that are not continuation bytes.
    uint32 StrLen(const char* text);
}

#endif
