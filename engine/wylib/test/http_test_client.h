// Test helper: a raw HTTP exchange with a polled server. The client runs on
// its own thread (blocking sockets with a receive limit) while the test's
// thread keeps calling the server's Update, so server calls stay on one
// thread as they must.
#ifndef WYLIB_TEST_HTTP_TEST_CLIENT_H
#define WYLIB_TEST_HTTP_TEST_CLIENT_H

#include <arpa/inet.h>
#include <stdlib.h>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <wylib/socket.h>
#include <wylib/time.h>

namespace wytest
{
    struct HttpReply
    {
        std::string m_Raw;
        std::string m_StatusLine;  // without "\r\n"
        std::string m_Head;
        std::string m_Body;        // decoded from chunked coding
        bool m_Complete = false;
    };

    // The end of a chunked body that starts at pos (0 while incomplete);
    // appends the decoded bytes to *body when given.
    inline size_t ChunkedEnd(const std::string& data, size_t pos, std::string* body)
    {
        for (;;)
        {
            size_t eol = data.find("\r\n", pos);
            if (eol == std::string::npos)
                return 0;
            unsigned long size = strtoul(data.substr(pos, eol - pos).c_str(), 0, 16);
            if (size == 0)
                return data.size() >= eol + 4 ? eol + 4 : 0;
            if (eol + 2 + size + 2 > data.size())
                return 0;
            if (body)
                body->append(data, eol + 2, size);
            pos = eol + 2 + size + 2;
        }
    }

    // Sends each request on one connection and reads one chunked reply for
    // each (a closed connection ends the exchange).
    inline std::vector<HttpReply> HttpExchange(wySocket::Address address, uint16 port, const std::vector<std::string>& requests)
    {
        std::vector<HttpReply> replies;
        wySocket::Socket s = wySocket::INVALID_SOCKET_HANDLE;
        if (wySocket::New(address.m_family, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &s) != wySocket::RESULT_OK)
            return replies;
        wySocket::SetReceiveTimeout(s, 5000000);
        if (wySocket::Connect(s, address, port) != wySocket::RESULT_OK)
        {
            wySocket::Delete(s);
            return replies;
        }
        std::string data;
        for (const std::string& request : requests)
        {
            int sent = 0;
            size_t off = 0;
            while (off < request.size() &&
                   wySocket::Send(s, request.data() + off, (int)(request.size() - off), &sent) == wySocket::RESULT_OK)
                off += (size_t)sent;
            HttpReply reply;
            for (;;)
            {
                size_t head_end = data.find("\r\n\r\n");
                size_t end = head_end != std::string::npos ? ChunkedEnd(data, head_end + 4, 0) : 0;
                if (end)
                {
                    reply.m_Complete = true;
                    reply.m_Head = data.substr(0, head_end + 4);
                    ChunkedEnd(data, head_end + 4, &reply.m_Body);
                    reply.m_Raw = data.substr(0, end);
                    data.erase(0, end);
                    break;
                }
                char buf[4096];
                int n = 0;
                if (wySocket::Receive(s, buf, sizeof(buf), &n) != wySocket::RESULT_OK || n == 0)
                {
                    reply.m_Raw = data;
                    reply.m_Head = data;
                    break;
                }
                data.append(buf, (size_t)n);
            }
            reply.m_StatusLine = reply.m_Head.substr(0, reply.m_Head.find("\r\n"));
            replies.push_back(reply);
            if (!reply.m_Complete)
                break;
        }
        wySocket::Delete(s);
        return replies;
    }

    // Runs HttpExchange on a thread while update() polls the server on this
    // one; gives up after timeout_us.
    inline std::vector<HttpReply> HttpExchangeWhile(std::function<void()> update, wySocket::Address address, uint16 port,
                                                    const std::vector<std::string>& requests, uint64 timeout_us = 5000000)
    {
        std::vector<HttpReply> replies;
        std::atomic<bool> done(false);
        std::thread client([&]() {
            replies = HttpExchange(address, port, requests);
            done = true;
        });
        uint64 start = wyTime::GetTime();
        while (!done && wyTime::GetTime() - start < timeout_us)
        {
            update();
            wyTime::Sleep(200);
        }
        client.join();
        return replies;
    }

    inline wySocket::Address LoopbackAddress()
    {
        wySocket::Address a;
        a.m_family = wySocket::DOMAIN_IPV4;
        a.m_address[3] = htonl(INADDR_LOOPBACK);
        return a;
    }
}

#endif
