/*
 * Splits a URI into the fixed-size fields of Parts, and converts text to and from
 * percent-encoding. Parse takes the scheme first, then location and path, then hostname and port
 * out of the stored location; text too long for its field is cut, which RESULT_TOO_LONG reports
 * except for the scheme. It leaves escapes as they are, so decoding is a separate step for the
 * caller.
 */
#include <stdio.h>
#include <string.h>
#include "wylib/uri.h"
#include "wylib/wyassert.h"

namespace wyURI
{
    Parts::Parts()
        : m_Port(-1)
    {
        m_Scheme[0] = 0;
        m_Location[0] = 0;
        m_Hostname[0] = 0;
        m_Path[0] = 0;
    }

    static bool IsAlnum(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    // Copies length bytes of src into dst (size bytes), cut to fit and
    // NUL-terminated; false when it was cut.
    static bool CopyCut(char* dst, uint32 size, const char* src, size_t length)
    {
        // One byte is kept for the NUL: with size 8, seven characters fit and eight are cut to
        // seven.
        bool fits = length < size;
        size_t n = fits ? length : size - 1;
        memcpy(dst, src, n);
        dst[n] = 0;
        return fits;
    }

    bool IsValidScheme(const char* begin, const char* end)
    {
        for (const char* c = begin; c < end; ++c)
            if (!IsAlnum(*c))
                return false;
        return true;
    }

    Result Parse(const char* uri, Parts* parts)
    {
        *parts = Parts();
        bool fits = true;
        size_t total = strlen(uri);

        const char* colon = strchr(uri, ':');
        // A colon inside a plain path starts no scheme: in "/tmp/a:b" the text before it contains
        // '/', so the whole string becomes the path.
        if (!colon || !IsValidScheme(uri, colon))
        {
            CopyCut(parts->m_Scheme, sizeof(parts->m_Scheme), "file", 4);
            fits = CopyCut(parts->m_Path, sizeof(parts->m_Path), uri, total);
            return fits ? RESULT_OK : RESULT_TOO_LONG;
        }

        // A cut scheme cannot name another host: it stays silent.
        CopyCut(parts->m_Scheme, sizeof(parts->m_Scheme), uri, (size_t)(colon - uri));
        if (strcmp(parts->m_Scheme, "http") == 0)
            parts->m_Port = 80;
        else if (strcmp(parts->m_Scheme, "https") == 0)
            parts->m_Port = 443;

        const char* slashes = strstr(uri, "//");
        if (!slashes)
        {
            fits = CopyCut(parts->m_Path, sizeof(parts->m_Path), colon + 1, strlen(colon + 1));
            return fits ? RESULT_OK : RESULT_TOO_LONG;
        }

        const char* authority = slashes + 2;
        const char* slash = strchr(authority, '/');
        size_t location_len = slash ? (size_t)(slash - authority) : strlen(authority);
        fits = CopyCut(parts->m_Location, sizeof(parts->m_Location), authority, location_len);
        // The copy stands before fits so that it runs even when the location was cut.
        if (slash)
            fits = CopyCut(parts->m_Path, sizeof(parts->m_Path), slash, strlen(slash)) && fits;

        const char* port = strchr(parts->m_Location, ':');
        size_t host_len = port ? (size_t)(port - parts->m_Location) : strlen(parts->m_Location);
        fits = CopyCut(parts->m_Hostname, sizeof(parts->m_Hostname), parts->m_Location, host_len) && fits;
        if (port)
        {
            // Leading digits only, 0 when there are none; clamped so that a
            // long run of digits cannot overflow.
            long value = 0;
            for (const char* d = port + 1; *d >= '0' && *d <= '9'; ++d)
            {
                value = value * 10 + (*d - '0');
                if (value > 0x7fffffff)
                    value = 0x7fffffff;
            }
            parts->m_Port = (int)value;
        }
        return fits ? RESULT_OK : RESULT_TOO_LONG;
    }

    // Stops silently at the first character whose whole output does not fit, so an escape is never
    // split. "a b" needs a dst_len of 6; with 5 the result is "a%20".
    void Encode(const char* src, char* dst, uint32 dst_len)
    {
        WY_ASSERT(src != (const char*) dst);
        WY_ASSERT(dst_len > 0);
        uint32 left = dst_len - 1; // bytes free besides the terminating NUL
        char* out = dst;
        for (const unsigned char* c = (const unsigned char*)src; *c; ++c)
        {
            bool plain = IsAlnum((char)*c) || *c == '-' || *c == '.' || *c == '/' || *c == '_' || *c == '~';
            if (plain)
            {
                if (left < 1)
                    break;
                *out++ = (char)*c;
                left -= 1;
            }
            else
            {
                if (left < 3)
                    break;
                // Size 4 covers the escape and snprintf's NUL, for which left always holds one
                // byte back.
                snprintf(out, 4, "%%%02X", (unsigned)*c);
                out += 3;
                left -= 3;
            }
        }
        *out = 0;
    }

    static int HexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // dst needs at most strlen(src) + 1 bytes and may be src itself, because writing never gets
    // ahead of reading. A malformed escape such as "%zz" or a trailing "%4" is copied unchanged.
    void Decode(const char* src, char* dst)
    {
        size_t left = strlen(src);
        while (left > 0)
        {
            // Encode writes a literal '+' as "%2B", so it survives the way back.
            if (*src == '+')
            {
                *dst++ = ' ';
                ++src;
                --left;
            }
            else if (*src == '%' && left >= 3 && HexValue(src[1]) >= 0 && HexValue(src[2]) >= 0)
            {
                *dst++ = (char)(HexValue(src[1]) * 16 + HexValue(src[2]));
                src += 3;
                left -= 3;
            }
            else
            {
                *dst++ = *src++;
                --left;
            }
        }
        *dst = 0;
    }
}
