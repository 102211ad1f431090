/*
 * Runs a small loopback HTTP server for tests: Start binds the socket and launches one thread,
 * whose Run loop polls for connections and hands each to Serve until told to stop. Serve reads one
 * request, records it, copies the matching canned response and writes it back with whatever
 * misbehaviour that response asks for. The test thread and the server thread share the response
 * table, the request log and the stop flag under one mutex, which is not held during socket I/O.
 * Connections are served one at a time, so a slow answer delays the next.
 */
#include "content_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wytest
{
    ContentServer::ContentServer() : m_Listen(-1), m_Port(0), m_Stop(false) {}

    ContentServer::~ContentServer() { Stop(); }

    bool ContentServer::Start(uint16_t port)
    {
        // Ends an earlier run first, because assigning to a std::thread that is still joinable
        // terminates the process. The response table and the request log survive a restart.
        Stop();
        m_Listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_Listen < 0)
            return false;
        int one = 1;
        // Lets a restarted server bind the same port while old connections still linger in
        // TIME_WAIT.
        setsockopt(m_Listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in address;
        memset(&address, 0, sizeof(address));
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        socklen_t length = sizeof(address);
        // With port 0 the system picks the port during bind, so getsockname is what supplies the
        // number that Uri reports.
        if (bind(m_Listen, (sockaddr*)&address, sizeof(address)) != 0 || listen(m_Listen, 16) != 0 ||
            getsockname(m_Listen, (sockaddr*)&address, &length) != 0)
        {
            close(m_Listen);
            m_Listen = -1;
            return false;
        }
        m_Port = ntohs(address.sin_port);
        m_Stop = false;
        m_Thread = std::thread(&ContentServer::Run, this);
        return true;
    }

    // Can be called repeatedly, or without a successful Start. The lock is released before the
    // join because Run needs it to see the flag, and the socket is closed only after the join, so
    // the thread cannot poll a descriptor that has been closed and reused.
    void ContentServer::Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stop = true;
        }
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Listen >= 0)
            close(m_Listen);
        m_Listen = -1;
    }

    std::string ContentServer::Uri() const { return "http://127.0.0.1:" + std::to_string(m_Port); }

    void ContentServer::Set(const std::string& path, const Response& response)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Responses[path] = response;
    }

    void ContentServer::SetBody(const std::string& path, const std::string& body, const std::string& etag)
    {
        Response r;
        r.m_Body = body;
        r.m_ETag = etag;
        Set(path, r);
    }

    std::vector<ContentServer::Request> ContentServer::Requests()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }

    size_t ContentServer::CountRequests(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        size_t n = 0;
        for (const Request& r : m_Requests)
            n += r.m_Path == path;
        return n;
    }

    void ContentServer::ClearRequests()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Requests.clear();
    }

    // Takes the mutex, which is not recursive, so a caller must not already hold it.
    bool ContentServer::Stopping()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Stop;
    }

    void ContentServer::Run()
    {
        for (;;)
        {
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                if (m_Stop)
                    return;
            }
            pollfd p = {m_Listen, POLLIN, 0};
            // The 20 ms timeout bounds how long an idle server takes to notice the stop flag.
            if (poll(&p, 1, 20) <= 0)
                continue;
            int fd = accept4(m_Listen, 0, 0, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // A client that stalls for two seconds makes recv or send fail, so it cannot hold the
            // only server thread forever.
            timeval tv = {2, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
            Serve(fd);
        }
    }

    static bool SendAll(int fd, const std::string& data)
    {
        size_t sent = 0;
        while (sent < data.size())
        {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error return instead of a SIGPIPE that would kill the test process.
            ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += (size_t)n;
        }
        return true;
    }

    // Matches names without regard to case and returns an empty string when the header is absent.
    // The search starts after the first line break, which skips the request line, and relies on
    // head ending in "\r\n" so that the last header also has an end.
    static std::string HeaderValue(const std::string& head, const char* name)
    {
        size_t at = 0;
        size_t name_length = strlen(name);
        while ((at = head.find("\r\n", at)) != std::string::npos)
        {
            at += 2;
            if (head.size() - at > name_length && strncasecmp(head.c_str() + at, name, name_length) == 0 &&
                head[at + name_length] == ':')
            {
                size_t begin = head.find_first_not_of(' ', at + name_length + 1);
                size_t end = head.find("\r\n", at);
                return head.substr(begin, end - begin);
            }
        }
        return std::string();
    }

    void ContentServer::Serve(int fd)
    {
        std::string data;
        char chunk[4096];
        size_t head_end;
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
        {
            ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
            if (n <= 0)
            {
                close(fd);
                return;
            }
            data.append(chunk, (size_t)n);
        }
        // Keeps the last header's line break, which HeaderValue needs, and drops the blank line.
        std::string head = data.substr(0, head_end + 2);
        Request request;
        size_t space = head.find(' ');
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from 4,
        // "/a".
        size_t space2 = head.find(' ', space + 1);
        request.m_Method = head.substr(0, space);
        request.m_Path = head.substr(space + 1, space2 - space - 1);
        request.m_IfNoneMatch = HeaderValue(head, "If-None-Match");
        std::string length_text = HeaderValue(head, "Content-Length");
        size_t body_length = length_text.empty() ? 0 : (size_t)atol(length_text.c_str());
        // The reads above may already have picked up part of the body; the loop fetches the rest
        // and settles for what it has if the client stops early.
        request.m_Body = data.substr(head_end + 4);
        while (request.m_Body.size() < body_length)
        {
            ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
            if (n <= 0)
                break;
            request.m_Body.append(chunk, (size_t)n);
        }

        Response response;
        response.m_Status = 404;
        {
            // The request is logged before anything is sent, so a client holding its answer will
            // find it in Requests. Copying the response lets a slow send run without blocking Set.
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Requests.push_back(request);
            std::map<std::string, Response>::iterator it = m_Responses.find(request.m_Path);
            if (it != m_Responses.end())
                response = it->second;
        }

        if (response.m_EchoUris)
        {
            // Cache verification: confirm every URI the request lists.
            response.m_Body.clear();
            size_t at = 0;
            while (at < request.m_Body.size())
            {
                size_t end = request.m_Body.find('\n', at);
                if (end == std::string::npos)
                    end = request.m_Body.size();
                std::string line = request.m_Body.substr(at, end - at);
                // A line "/a 12" yields "/a"; a line without a space is echoed whole.
                response.m_Body += line.substr(0, line.find(' ')) + "\n";
                at = end + 1;
            }
        }

        if (response.m_SilentMs > 0)
        {
            // Sleeps in 10 ms steps so that Stop need not wait out the full silence.
            for (int waited = 0; waited < response.m_SilentMs && !Stopping(); waited += 10)
                usleep(10000);
            close(fd);
            return;
        }

        std::string out;
        if (!response.m_ETag.empty() && request.m_IfNoneMatch == response.m_ETag)
        {
            out = "HTTP/1.1 304 Not Modified\r\nETag: " + response.m_ETag + "\r\nConnection: close\r\n\r\n";
            SendAll(fd, out);
            close(fd);
            return;
        }
        out = "HTTP/1.1 " + std::to_string(response.m_Status) + " Status\r\nConnection: close\r\n";
        if (!response.m_ETag.empty())
            out += "ETag: " + response.m_ETag + "\r\n";
        // The raw text wins over the number, even for a chunked body. The computed size is taken
        // before the cut below, so a 100-byte body cut after 40 still announces 100 and the client
        // sees a short transfer.
        if (!response.m_RawContentLength.empty())
            out += "Content-Length: " + response.m_RawContentLength + "\r\n";
        else if (response.m_ContentLength == -1 && !response.m_Chunked)
            out += "Content-Length: " + std::to_string(response.m_Body.size()) + "\r\n";
        else if (response.m_ContentLength >= 0)
            out += "Content-Length: " + std::to_string(response.m_ContentLength) + "\r\n";
        if (response.m_Chunked)
            out += "Transfer-Encoding: chunked\r\n";
        out += "\r\n";

        std::string body = response.m_Body;
        bool cut = response.m_CutAfter < body.size();
        if (cut)
            body.resize(response.m_CutAfter);
        if (response.m_Chunked)
        {
            std::string chunked;
            // A 2500-byte body becomes chunks of 3e8, 3e8 and 1f4 bytes. The cut was applied
            // first, so it counts body bytes and not framing.
            for (size_t at = 0; at < body.size(); at += 1000)
            {
                std::string piece = body.substr(at, 1000);
                char size_line[32];
                snprintf(size_line, sizeof(size_line), "%zx\r\n", piece.size());
                chunked += size_line + piece + "\r\n";
            }
            // Without the final empty chunk the client can tell that the body is incomplete.
            if (!cut)
                chunked += "0\r\n\r\n";
            body = chunked;
        }
        if (response.m_TrickleMs > 0)
        {
            const std::string all = out + body;
            for (size_t i = 0; i < all.size() && !Stopping(); ++i)
            {
                if (!SendAll(fd, all.substr(i, 1)))
                    break;
                usleep((useconds_t)response.m_TrickleMs * 1000);
            }
        }
        else
        {
            SendAll(fd, out + body);
        }
        close(fd);
        if (cut && response.m_StopAfterCut)
        {
            // This runs on the server thread, so it cannot call Stop, which would join itself.
            // Setting the descriptor to -1 keeps a later Stop from closing it twice, and the flag
            // makes Run return at its next check.
            std::lock_guard<std::mutex> lock(m_Mutex);
            close(m_Listen);
            m_Listen = -1;
            m_Stop = true;
        }
    }
}
