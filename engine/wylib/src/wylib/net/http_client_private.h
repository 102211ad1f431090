// wyHttpClientPrivate: the HTTP response-head parser shared by the HTTP
// client and SSDP discovery (HTTP-formatted datagrams).
//
// ParseHeader works in place on a NUL-terminated text: it finds the blank
// line, checks the status line "HTTP/<major>.<minor> <status> <reason...>",
// and hands the version, every header line and the offset of the body to
// callbacks. Separators in the status line and header area become NULs; the
// bytes after the blank line are left alone. Not done here: requests (method
// lines), folded header lines, trailers, decoding of any header value.
//
// Threads: none; any thread. Limits: the version and status numbers have at
// most 9 digits each, so they always fit an int.
#ifndef WY_HTTP_CLIENT_PRIVATE_H
#define WY_HTTP_CLIENT_PRIVATE_H

#include "wylib/shared_types.h"

namespace wyHttpClientPrivate
{
    enum ParseResult
    {
        PARSE_RESULT_OK = 0,              // head complete, callbacks called
        PARSE_RESULT_NEED_MORE_DATA = 1,  // no blank line yet, nothing changed
        PARSE_RESULT_SYNTAX_ERROR = -1,   // malformed status or header line
    };

    // The status line: version, status and the first word of the reason phrase.
    typedef void (*HttpVersionCallback)(void* user_data, int major, int minor, int status, const char* status_str);
    // One header line; key and value are NUL-terminated for the call only.
    typedef void (*HttpHeaderCallback)(void* user_data, const char* key, const char* value);
    // The offset in the buffer of the first byte after the blank line.
    typedef void (*HttpContentCallback)(void* user_data, int offset);

    // Parses the head at the start of header_str (NUL-terminated); the
    // callbacks run in order (version, headers as received, content) only
    // for PARSE_RESULT_OK, or up to the malformed line for a syntax error.
    ParseResult ParseHeader(char* header_str, void* user_data, HttpVersionCallback version_callback,
                            HttpHeaderCallback header_callback, HttpContentCallback content_callback);
}

#endif
