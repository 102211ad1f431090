// wyHttpCacheVerify: asks a content server in one request which cached
// responses are still current, and marks those verified in the cache.
//
// The cached URIs and ETags are POSTed to "/__verify_etags__" of the server
// the content root names, over TLS (with the usual certificate checks) when
// its scheme is "https"; the server answers 200 with the still-valid URIs,
// one per line, or 404 when it does not offer verification. Not done here:
// dropping the entries the server did not list, or choosing the policy.
//
// Threads: any thread; the cache is locked while the request body is
// written. Limits: listed URIs of at most 512 characters (longer lines are
// dropped with an ERROR line).
#ifndef WY_HTTP_CACHE_VERIFY_H
#define WY_HTTP_CACHE_VERIFY_H

#include "wylib/shared_types.h"
#include "wylib/uri.h"

namespace wyHttpCache
{
    struct Cache;
}

namespace wyHttpCacheVerify
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_NETWORK_ERROR = -1,        // the request failed
        RESULT_CLIENT_ERROR = -2,         // no client for the host (does not resolve, bad port)
        RESULT_VERIFY_NOT_SUPPORTED = -3, // the server answered 404
        RESULT_UNKNOWN = -1000,           // another status
    };

    // Sends the entries used within the last max_age seconds to the server of
    // uri and marks the ones it lists verified; RESULT_OK for a 200 answer.
    Result VerifyCache(wyHttpCache::Cache* cache, wyURI::Parts* uri, uint64 max_age);
}

#endif
