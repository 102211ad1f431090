// The HTTP server's incremental head reading, shared with its fuzz target.
#ifndef WY_HTTP_SERVER_PRIVATE_H
#define WY_HTTP_SERVER_PRIVATE_H

#include "wylib/http_server.h"

namespace wyHttpServerPrivate
{
    // What a complete head announces, read before any callback runs.
    struct HeadInfo
    {
        uint32 m_HeadSize;        // bytes up to and including the blank line
        uint32 m_ContentLength;   // "Content-Length", 0 without one
        uint32 m_MethodLength;
        uint32 m_ResourceLength;
        int m_Major;
        int m_Minor;
        bool m_Close;             // HTTP/1.0 or "Connection: close"
    };

    // Looks for the end of a head in data[0, size), bytes arriving in any
    // pieces: *scan_pos (0 for a new head) keeps where the search resumes,
    // so each byte is looked at a bounded number of times. Once the blank
    // line is there the head is parsed in scratch (at least size + 1 bytes;
    // data is left untouched) and *info filled. PARSE_RESULT_INCOMPLETE until
    // then, PARSE_RESULT_INVALID for a head that does not parse.
    wyHttpServer::ParseResult ProbeHead(const char* data, uint32 size, uint32* scan_pos, char* scratch, HeadInfo* info);
}

#endif
