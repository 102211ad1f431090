// Test helper: a scripted HTTP server on localhost (port 0), plain or TLS
// (the test CA's "localhost" certificate). Each request it reads (head, plus
// a body of its Content-Length) goes to a handler that returns the bytes to
// play back and what to do afterwards. Everything received is recorded.
#ifndef WYTEST_HTTP_TEST_SERVER_H
#define WYTEST_HTTP_TEST_SERVER_H

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wylib/socket.h>

namespace wytest
{
    struct SeenRequest
    {
        int m_Connection;  // 0 for the first accepted connection
        int m_Index;       // 0 for the first request on its connection
        std::string m_Head;  // up to and including the blank line
        std::string m_Body;
        // The request line's path.
        std::string Path() const;
        // The value of a header (first match, case ignored), "" when absent.
        std::string Header(const char* name) const;
    };

    struct ScriptReply
    {
        enum Then
        {
            THEN_KEEP,   // read the next request on the connection
            THEN_CLOSE,  // close the connection
            THEN_STALL,  // keep it open, send nothing more, until the client closes
        };
        ScriptReply() : m_Then(THEN_KEEP) {}
        ScriptReply(const std::string& bytes, Then then = THEN_KEEP) : m_Pieces(1, bytes), m_Then(then) {}
        // Sent in order, 30 ms apart, so that the client sees them in
        // separate reads.
        std::vector<std::string> m_Pieces;
        Then m_Then;
    };

    typedef std::function<ScriptReply(const SeenRequest&)> ScriptHandler;

    class ScriptServer
    {
    public:
        ScriptServer(bool tls, ScriptHandler handler);
        ~ScriptServer();
        bool Ok() const { return m_Ok; }
        uint16 Port() const { return m_Port; }
        int Connections() const { return m_Accepted.load(); }
        std::vector<SeenRequest> Requests();
        // Every byte received on every connection, in arrival order per connection.
        std::string Received();

    private:
        struct Conn;
        void Run();
        void Serve(int fd, int index);

        bool m_Tls;
        ScriptHandler m_Handler;
        bool m_Ok;
        uint16 m_Port;
        wySocket::Socket m_Listener;
        std::atomic<bool> m_Stop;
        std::atomic<int> m_Accepted;
        std::mutex m_Mutex;
        std::vector<SeenRequest> m_Requests;
        std::string m_Received;
        std::thread m_Thread;
    };

    // A response with a Content-Length: "HTTP/1.1 <status>\r\n<headers>Content-Length: n\r\n\r\n<body>".
    std::string HttpResponse(const char* status, const std::string& body, const std::string& headers = "");
}

#endif
