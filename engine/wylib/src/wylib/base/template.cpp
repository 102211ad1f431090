/*
 * Expands ${key} markers in a format text into a fixed buffer, asking the caller's callback for
 * each key's text. Format scans once from left to right and sends every output character through
 * Writer, which keeps the bounds; the first error ends the scan through Fail.
 */
#include <string.h>
#include "wylib/log.h"
#include "wylib/template.h"

namespace wyTemplate
{
    static const uint32 MAX_KEY = 63;

    namespace
    {
        struct Writer
        {
            char* m_Out;
            uint32 m_Size;
            uint32 m_Cursor;

            bool Put(char c)
            {
                if (m_Cursor == m_Size)
                    return false;
                m_Out[m_Cursor++] = c;
                return true;
            }

            // A failing expansion leaves a terminated text behind, so a caller
            // that ignores the result never reads past the buffer.
            Result Fail(Result result)
            {
                if (m_Size > 0)
                    m_Out[m_Cursor < m_Size ? m_Cursor : m_Size - 1] = 0;
                return result;
            }
        };
    }

    Result Format(void* user_data, char* out, uint32 out_size, const char* format, ReplaceCallback replace)
    {
        Writer w = {out, out_size, 0};
        const char* p = format;
        while (*p)
        {
            if (p[0] == '$' && p[1] == '{')
            {
                const char* key_start = p + 2;
                // The first closing brace ends the key, so keys cannot nest. A '$' without '{'
                // after it is copied as plain text.
                const char* key_end = strchr(key_start, '}');
                if (key_end == NULL)
                    return w.Fail(RESULT_SYNTAX_ERROR);
                char key[MAX_KEY + 1];
                uint32 key_length = (uint32)(key_end - key_start);
                // Only the key handed to the callback is cut to 63 characters; scanning still
                // resumes after the real closing brace.
                if (key_length > MAX_KEY)
                    key_length = MAX_KEY;
                memcpy(key, key_start, key_length);
                key[key_length] = 0;
                const char* replacement = replace(user_data, key);
                if (replacement == NULL)
                {
                    wyLogInfo("Missing replacement for key '%s'", key);
                    return w.Fail(RESULT_MISSING_REPLACEMENT);
                }
                // The replacement is copied as it is: markers inside it are not expanded again.
                for (const char* r = replacement; *r; ++r)
                    if (!w.Put(*r))
                        return w.Fail(RESULT_BUFFER_TOO_SMALL);
                p = key_end + 1;
                continue;
            }
            if (!w.Put(*p++))
                return w.Fail(RESULT_BUFFER_TOO_SMALL);
        }
        // The terminator needs room too: "a${x}b" with "12" for x takes 5 bytes.
        if (!w.Put(0))
            return w.Fail(RESULT_BUFFER_TOO_SMALL);
        return RESULT_OK;
    }
}
