// Test helper: a loopback HTTP content server on its own thread, answering
// each request from a table of canned responses by path (404 for the rest),
// one request per connection ("Connection: close"). It records what it was
// asked, answers 304 when If-None-Match names the response's ETag, and can
// cut a body short and stop listening, as a server that goes away does, or
// stay silent or trickle its answer, as a stuck one does.
#ifndef WY_RESOURCE_TEST_CONTENT_SERVER_H
#define WY_RESOURCE_TEST_CONTENT_SERVER_H

#include <stdint.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wytest
{
    class ContentServer
    {
    public:
        struct Response
        {
            int m_Status = 200;
            std::string m_Body;
            std::string m_ETag;             // sent when not empty
            long long m_ContentLength = -1; // -1: the body's size; -2: no header
            std::string m_RawContentLength; // sent as written when not empty
            bool m_Chunked = false;         // the body in chunks of 1000 bytes
            size_t m_CutAfter = SIZE_MAX;   // body bytes sent before the connection drops
            bool m_StopAfterCut = false;    // and the server stops listening
            bool m_EchoUris = false;        // the body: each request line up to its first space
            int m_SilentMs = 0;             // answers nothing for this long, then drops the connection
            int m_TrickleMs = 0;            // sends the answer one byte per this many milliseconds
        };

        struct Request
        {
            std::string m_Method;
            std::string m_Path;
            std::string m_IfNoneMatch;
            std::string m_Body;
        };

        ContentServer();
        ~ContentServer();

        // Listens on 127.0.0.1:port (0: the system picks); false when it cannot.
        bool Start(uint16_t port = 0);
        // Stops listening and joins the thread.
        void Stop();
        uint16_t Port() const { return m_Port; }
        // "http://127.0.0.1:<port>"
        std::string Uri() const;

        void Set(const std::string& path, const Response& response);
        void SetBody(const std::string& path, const std::string& body, const std::string& etag = "");
        std::vector<Request> Requests();
        size_t CountRequests(const std::string& path);
        void ClearRequests();

    private:
        void Run();
        void Serve(int fd);
        bool Stopping();

        int m_Listen;
        uint16_t m_Port;
        bool m_Stop;
        std::thread m_Thread;
        std::mutex m_Mutex;
        std::map<std::string, Response> m_Responses;
        std::vector<Request> m_Requests;
    };
}

#endif
