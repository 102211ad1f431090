// wyTemplate: expands ${KEY} placeholders of a text into a caller buffer.
//
// Keys are not nested and replacements are not scanned again; a key is cut to
// its first 63 characters. A '$' not followed by '{' is copied as it is. No
// allocation, no locks; the callback runs on the calling thread.
#ifndef WY_TEMPLATE_H
#define WY_TEMPLATE_H

#include "wylib/shared_types.h"

namespace wyTemplate
{
    typedef int Result;
    const Result RESULT_OK = 0;
    const Result RESULT_SYNTAX_ERROR = -1;        // "${" without a closing '}'
    const Result RESULT_MISSING_REPLACEMENT = -2; // the callback answered NULL
    const Result RESULT_BUFFER_TOO_SMALL = -3;    // out holds the cut text

    // The replacement text of key, or NULL when there is none.
    typedef const char* (*ReplaceCallback)(void* user_data, const char* key);

    // Expands format into out (out_size bytes); on any failure out still
    // holds a NUL-terminated text when out_size > 0. Logs INFO for a missing key.
    Result Format(void* user_data, char* out, uint32 out_size, const char* format, ReplaceCallback replace);
}

#endif
