// wyURI: splitting URIs into fixed-size parts, and percent-encoding.
//
// Small on purpose: no user information, no query or fragment splitting, no
// bracketed IPv6 hosts (the first ':' of the authority splits host and port).
// Whatever follows the host belongs to the path. Parts that do not fit are
// cut; Parse says so with RESULT_TOO_LONG when the location, host name or
// path was cut, and callers that dial or fetch must refuse such a URI (a cut
// host names another machine). A cut scheme is not reported.
// Threads: pure functions, any thread. Allocates nothing.
#ifndef WY_URI_H
#define WY_URI_H

#include "wylib/shared_types.h"

namespace wyURI
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_TOO_LONG = -1, // location, host name or path was cut to fit
    };

    const uint32 MAX_SCHEME_LEN = 8;
    const uint32 MAX_LOCATION_LEN = 64;
    const uint32 MAX_HOSTNAME_LEN = 64;
    const uint32 MAX_PATH_LEN = 512;

    // A URI split into parts; every string is NUL-terminated.
    struct Parts
    {
        Parts();
        char m_Scheme[MAX_SCHEME_LEN];       // at most 7 characters
        char m_Location[MAX_LOCATION_LEN];   // host[:port] as written, at most 63
        char m_Hostname[MAX_HOSTNAME_LEN];   // location without ":port"
        int m_Port;                          // -1: none given and no default
        char m_Path[MAX_PATH_LEN];           // from the first '/' after the authority, at most 511
    };

    // Splits uri into parts (always fully filled); RESULT_TOO_LONG when the
    // location, host name or path did not fit.
    Result Parse(const char* uri, Parts* parts);
    // Percent-encodes src into dst of dst_len bytes (NUL included, > 0);
    // what does not fit is dropped. src and dst must differ.
    void Encode(const char* src, char* dst, uint32 dst_len);
    // Decodes '+' and %XX into dst (strlen(src) + 1 bytes); dst may be src.
    void Decode(const char* src, char* dst);
    // True when every character in [begin, end) is an ASCII letter or digit.
    bool IsValidScheme(const char* begin, const char* end);
}

#endif
