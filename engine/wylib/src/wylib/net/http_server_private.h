// The HTTP server's incremental head reading, shared with its fuzz target.
#ifndef WY_HTTP_SERVER_PRIVATE_H
#define WY_HTTP_SERVER_PRIVATE_H

#include "wylib/http_server.h"

namespace wyHttpServerPrivate
{
    // Where a header's value lies in the head (offset from its first byte);
    // m_Count is how often the header came.
    struct HeaderSpan
    {
        uint32 m_Offset;
        uint32 m_Length;
        uint32 m_Count;
    };

    enum TransferCoding
    {
        TRANSFER_CODING_NONE = 0,
        TRANSFER_CODING_CHUNKED = 1, // "chunked" among the codings
        TRANSFER_CODING_OTHER = 2,
    };

    // What a complete head announces, read before any callback runs.
    struct HeadInfo
    {
        uint32 m_HeadSize;        // bytes up to and including the blank line
        uint32 m_ContentLength;   // "Content-Length", 0 without one
        uint32 m_MethodLength;
        uint32 m_ResourceLength;
        uint32 m_HeaderLines;     // header lines after the request line
        int m_Major;
        int m_Minor;
        bool m_Close;             // HTTP/1.0 or "Connection: close"
        bool m_KnownMethod;       // GET, POST, HEAD or OPTIONS
        bool m_HeadMethod;        // HEAD: the answer carries no body
        TransferCoding m_TransferCoding;
        HeaderSpan m_Host;
        HeaderSpan m_Origin;
        HeaderSpan m_FetchSite;   // "Sec-Fetch-Site", which browsers send
    };

    // Looks for the end of a head in data[0, size), bytes arriving in any
    // pieces: *scan_pos (0 for a new head) keeps where the search resumes,
    // so each byte is looked at a bounded number of times. Once the blank
    // line is there the head is parsed in scratch (at least size + 1 bytes;
    // data is left untouched) and *info filled. PARSE_RESULT_INCOMPLETE until
    // then, PARSE_RESULT_INVALID for a head that does not parse.
    wyHttpServer::ParseResult ProbeHead(const char* data, uint32 size, uint32* scan_pos, char* scratch, HeadInfo* info);

    // Whether host (length bytes, "name[:port]" or "[v6]:port", as in a Host
    // header) names a loopback host on port: "localhost" or a loopback
    // address; without a port, port 80 is meant.
    bool IsLoopbackHost(const char* host, uint32 length, uint16 port);
}

#endif
