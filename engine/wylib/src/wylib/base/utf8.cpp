#include "wylib/utf8.h"

namespace wyUtf8
{
    // What the lead byte and the continuation bits add up to beyond the code
    // point, by number of continuation bytes (mod 2^32).
    static const uint32 OFFSETS[6] = {0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u};

    uint32 NextChar(const char** cursor)
    {
        const uint8* p = (const uint8*)*cursor;
        uint32 v = *p;
        if (v == 0)
            return 0;
        ++p;
        uint32 n = 0;
        // A NUL is no continuation byte, so this stops at the end of the text.
        while (n < 5 && (*p & 0xC0) == 0x80)
        {
            v = v * 64 + *p++;
            ++n;
        }
        *cursor = (const char*)p;
        return v - OFFSETS[n];
    }

    uint32 ToUtf8(uint16 code_point, char* out)
    {
        uint32 cp = code_point;
        if (cp < 0x80)
        {
            out[0] = (char)cp;
            return 1;
        }
        if (cp < 0x800)
        {
            out[0] = (char)(0xC0 | (cp >> 6));
            out[1] = (char)(0x80 | (cp & 0x3F));
            return 2;
        }
        out[0] = (char)(0xE0 | ((cp >> 12) & 0x0F));
        out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }

    uint32 CodePointToUtf8(uint32 code_point, char* out)
    {
        // Surrogates are halves of UTF-16 pairs, no characters: their bytes
        // would be invalid UTF-8.
        if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
            return 0;
        if (code_point < 0x10000)
            return ToUtf8((uint16)code_point, out);
        out[0] = (char)(0xF0 | (code_point >> 18));
        out[1] = (char)(0x80 | ((code_point >> 12) & 0x3F));
        out[2] = (char)(0x80 | ((code_point >> 6) & 0x3F));
        out[3] = (char)(0x80 | (code_point & 0x3F));
        return 4;
    }

    uint32 StrLen(const char* text)
    {
        uint32 count = 0;
        for (const uint8* p = (const uint8*)text; *p; ++p)
            if ((*p & 0xC0) != 0x80)
                ++count;
        return count;
    }
}
