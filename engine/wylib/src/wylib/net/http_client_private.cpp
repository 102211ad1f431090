#include <string.h>
#include "wylib/net/http_client_private.h"
#include "wylib/wyassert.h"

namespace wyHttpClientPrivate
{
    // Reads 1 to 9 decimal digits at *p; false when there are none or more.
    static bool ReadNumber(const char** p, int* out)
    {
        const char* s = *p;
        int value = 0;
        int digits = 0;
        while (*s >= '0' && *s <= '9')
        {
            if (++digits > 9)
                return false;
            value = value * 10 + (*s - '0');
            ++s;
        }
        if (digits == 0)
            return false;
        *p = s;
        *out = value;
        return true;
    }

    ParseResult ParseHeader(char* header_str, void* user_data, HttpVersionCallback version_callback,
                            HttpHeaderCallback header_callback, HttpContentCallback content_callback)
    {
        WY_ASSERT(header_str != 0);
        char* end = strstr(header_str, "\r\n\r\n");
        if (!end)
            return PARSE_RESULT_NEED_MORE_DATA;
        char* body = end + 4;

        // The status line ends at the first line break, which is at the
        // latest the start of the blank line.
        char* status_end = strstr(header_str, "\r\n");
        *status_end = 0;

        const char* s = header_str;
        int major, minor, status;
        if (strncmp(s, "HTTP/", 5) != 0)
            return PARSE_RESULT_SYNTAX_ERROR;
        s += 5;
        if (!ReadNumber(&s, &major) || *s++ != '.' || !ReadNumber(&s, &minor) || *s != ' ')
            return PARSE_RESULT_SYNTAX_ERROR;
        while (*s == ' ')
            ++s;
        if (!ReadNumber(&s, &status) || *s != ' ')
            return PARSE_RESULT_SYNTAX_ERROR;
        while (*s == ' ')
            ++s;
        if (*s == 0)
            return PARSE_RESULT_SYNTAX_ERROR;
        char* reason = (char*)s;
        char* reason_end = strchr(reason, ' ');
        if (reason_end)
            *reason_end = 0;
        if (version_callback)
            version_callback(user_data, major, minor, status, reason);

        // Header lines run from after the status line's break up to the end
        // of the blank line; every run of CR and LF separates two lines.
        char* p = status_end + 2;
        while (p < body)
        {
            while (p < body && (*p == '\r' || *p == '\n'))
                *p++ = 0;
            if (p >= body)
                break;
            char* line = p;
            while (p < body && *p != '\r' && *p != '\n')
                ++p;
            while (p < body && (*p == '\r' || *p == '\n'))
                *p++ = 0;
            char* colon = strchr(line, ':');
            if (!colon)
                return PARSE_RESULT_SYNTAX_ERROR;
            char* value = colon + 1;
            while (*value == ' ')
                ++value;
            *colon = 0;
            if (header_callback)
                header_callback(user_data, line, value);
            *colon = ':';
        }

        if (content_callback)
            content_callback(user_data, (int)(body - header_str));
        return PARSE_RESULT_OK;
    }
}
