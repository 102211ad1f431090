// Internals of the HTTP request service, shared with its tests.
#ifndef WY_HTTP_SERVICE_PRIVATE_H
#define WY_HTTP_SERVICE_PRIVATE_H

#include <wylib/array.h>
#include <wylib/http_cache.h>
#include <wylib/http_client.h>
#include <wylib/thread.h>
#include <wylib/uri.h>

#include "script/http_service.h"

namespace wyHttpService
{
    // Starting capacities of a worker's buffers, and their growth steps.
    const uint32 RESPONSE_CAPACITY = 65536;
    const uint32 RESPONSE_GROWTH = 131072;
    const uint32 HEADERS_CAPACITY = 16384;
    const uint32 HEADERS_GROWTH = 8192;
    // The most body bytes a response carries (its length field is a uint32
    // and the buffer's capacity must not wrap).
    const uint32 MAX_RESPONSE_SIZE = 0x7fffffff;
    // Microseconds between cache flushes by worker 0.
    const uint64 CACHE_FLUSH_INTERVAL = 5000000;

    struct Worker
    {
        wyThread::Thread m_Thread;
        wyMessage::HSocket m_Socket;               // "@__http_worker_<m_Index>"
        wyHttpClient::Client* m_Client;            // of the last request; 0 when none
        wyURI::Parts m_ClientURI;                  // what m_Client was made for
        const wyHttpWBX::HttpRequest* m_Request;   // the request being run
        int m_Status;                              // the last status seen
        wyArray<char> m_Response;                  // the body collected
        wyArray<char> m_Headers;                   // the header block collected
        HttpService* m_Service;
        uint32 m_Index;
        bool m_CacheFlusher;                       // worker 0 flushes the cache
        bool m_Run;                                // written by the worker's thread only after start
        bool m_ResponseCut;                        // the body reached MAX_RESPONSE_SIZE
    };

    struct HttpService
    {
        wyArray<Worker*> m_Workers;
        wyThread::Thread m_Balancer;
        wyMessage::HSocket m_Socket;               // "@http"
        wyHttpCache::Cache* m_HttpCache;           // 0 when it did not open
        bool m_Run;                                // written by the dispatcher only after start
        uint32 m_LoadBalanceCount;                 // requests handed out so far
    };
}

#endif
