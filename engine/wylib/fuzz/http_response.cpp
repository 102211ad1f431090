// Response heads and bodies from a hostile server. The input is parsed by
// the head parser directly, then played by a loopback server to a real
// client GET, which must end with a result (never crash, overread or hang)
// and deliver no more body bytes than the server sent.
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <wylib/http_client.h>
#include <wylib/net/http_client_private.h>
#include <wylib/log.h>
#include <wylib/socket.h>

namespace
{
    std::mutex g_Mutex;
    std::vector<uint8_t> g_Script;
    wySocket::Socket g_Listener = -1;
    uint16 g_Port = 0;
    size_t g_Sink;

    // Answers each connection's first request head with the current script,
    // then closes.
    void Serve()
    {
        for (;;)
        {
            int fd = accept(g_Listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            char buf[4096];
            std::vector<char> head;
            while (head.size() < 4 || memcmp(head.data() + head.size() - 4, "\r\n\r\n", 4) != 0)
            {
                ssize_t n = recv(fd, buf, 1, 0);
                if (n <= 0)
                    break;
                head.push_back(buf[0]);
            }
            std::vector<uint8_t> script;
            {
                std::lock_guard<std::mutex> lock(g_Mutex);
                script = g_Script;
            }
            if (!script.empty())
                send(fd, script.data(), script.size(), MSG_NOSIGNAL);
            shutdown(fd, SHUT_WR);
            // Drain until the client closes, so that no reset cuts the script.
            while (recv(fd, buf, sizeof(buf), 0) > 0)
            {
            }
            close(fd);
        }
    }

    void OnVersion(void*, int major, int minor, int status, const char* reason)
    {
        g_Sink += (size_t)(major + minor + status) + strlen(reason);
    }

    void OnHeader(void*, const char* key, const char* value)
    {
        g_Sink += strlen(key) + strlen(value);
    }

    void OnContent(void*, int offset)
    {
        g_Sink += (size_t)offset;
    }

    void CountBody(wyHttpClient::Response*, void* user_data, int, const void* data, uint32 size)
    {
        if (size)
            g_Sink += ((const uint8_t*)data)[size - 1];
        *(size_t*)user_data += size;
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    wySocket::Address address = wySocket::AddressFromIPString("127.0.0.1");
    wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &g_Listener);
    wySocket::Bind(g_Listener, address, 0);
    wySocket::Listen(g_Listener, 16);
    wySocket::GetName(g_Listener, &address, &g_Port);
    std::thread(Serve).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 200000)
        return 0;
    std::vector<char> text(data, data + size);
    text.push_back(0);
    int offset = -1;
    struct Capture
    {
        static void Content(void* user_data, int o) { *(int*)user_data = o; OnContent(0, o); }
    };
    (void)OnVersion;
    if (wyHttpClientPrivate::ParseHeader(text.data(), &offset, 0, OnHeader, Capture::Content) ==
            wyHttpClientPrivate::PARSE_RESULT_OK &&
        (offset < 4 || (size_t)offset > size))
        abort();

    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Script.assign(data, data + size);
    }
    size_t body = 0;
    wyHttpClient::NewParams params;
    params.m_Userdata = &body;
    params.m_HttpContent = CountBody;
    wyHttpClient::Client* client = wyHttpClient::New(&params, "127.0.0.1", g_Port);
    // A server that sends less than it announces stalls nothing: it closes.
    wyHttpClient::SetOptionInt(client, wyHttpClient::OPTION_REQUEST_TIMEOUT, 2000000);
    wyHttpClient::Get(client, "/f");
    wyHttpClient::Delete(client);
    if (body > size)
        abort();
    return 0;
}
