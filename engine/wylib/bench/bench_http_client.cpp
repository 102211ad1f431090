/*
 * Measures small GET requests from the client library against a server running in the same
 * process. An accept thread hands each connection to its own worker, which answers from one
 * prebuilt response, while the benchmark thread issues the requests one after another. Both server
 * loops poll with a short timeout so that they notice the stop flag.
 */
#include <benchmark/benchmark.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <wylib/http_client.h>
#include <wylib/socket.h>

namespace
{
    // A loopback server answering every request head with one small
    // length-delimited body, keeping connections alive.
    class SmallBodyServer
    {
    public:
        SmallBodyServer() : m_Stop(false)
        {
            wySocket::Address address = wySocket::AddressFromIPString("127.0.0.1");
            wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &m_Listener);
            wySocket::Bind(m_Listener, address, 0);
            wySocket::Listen(m_Listener, 16);
            // Binding to port 0 lets the system pick a free port, so the chosen one has to be read
            // back here.
            wySocket::GetName(m_Listener, &address, &m_Port);
            m_Response = "HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n" + std::string(64, 'b');
            // Started last, because the threads use the listener and the response without a lock.
            m_Thread = std::thread(&SmallBodyServer::Run, this);
        }

        ~SmallBodyServer()
        {
            m_Stop = true;
            // Run joins its workers before it returns, so after this join no thread uses the
            // listener or the other members.
            m_Thread.join();
            wySocket::Delete(m_Listener);
        }

        uint16 Port() const { return m_Port; }

    private:
        void Run()
        {
            std::vector<std::thread> workers;
            while (!m_Stop)
            {
                struct pollfd p = {m_Listener, POLLIN, 0};
                // The 10 ms limit bounds how long a set m_Stop can go unnoticed when nobody
                // connects.
                if (poll(&p, 1, 10) <= 0)
                    continue;
                int fd = accept(m_Listener, nullptr, nullptr);
                if (fd >= 0)
                    workers.emplace_back(&SmallBodyServer::Serve, this, fd);
            }
            for (std::thread& t : workers)
                t.join();
        }

        void Serve(int fd)
        {
            std::string pending;
            char buf[4096];
            while (!m_Stop)
            {
                struct pollfd p = {fd, POLLIN, 0};
                if (poll(&p, 1, 10) <= 0)
                    continue;
                ssize_t n = recv(fd, buf, sizeof(buf), 0);
                if (n <= 0)
                    break;
                pending.append(buf, (size_t)n);
                size_t end;
                // One recv may bring part of a head or several heads. Each complete one gets a
                // response, and an unfinished tail stays in pending for the next read.
                while ((end = pending.find("\r\n\r\n")) != std::string::npos)
                {
                    pending.erase(0, end + 4);
                    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a
                    // SIGPIPE that would end the process.
                    send(fd, m_Response.data(), m_Response.size(), MSG_NOSIGNAL);
                }
            }
            close(fd);
        }

        wySocket::Socket m_Listener;
        uint16 m_Port;
        std::string m_Response;
        std::atomic<bool> m_Stop;
        std::thread m_Thread;
    };

    void CountBytes(wyHttpClient::Response*, void* user_data, int, const void*, uint32 size)
    {
        *(uint64*)user_data += size;
    }
}

// Keep-alive GETs of a 64-byte body over one pooled connection: items per
// second is requests per second.
static void BM_KeepAliveGet(benchmark::State& state)
{
    SmallBodyServer server;
    uint64 bytes = 0;
    wyHttpClient::NewParams params;
    params.m_Userdata = &bytes;
    params.m_HttpContent = CountBytes;
    wyHttpClient::Client* client = wyHttpClient::New(&params, "127.0.0.1", server.Port());
    for (auto _ : state)
    {
        if (wyHttpClient::Get(client, "/small") != wyHttpClient::RESULT_OK)
        {
            state.SkipWithError("GET failed");
            break;
        }
    }
    wyHttpClient::Statistics stats;
    wyHttpClient::GetStatistics(client, &stats);
    // Shows whether the connection was really kept alive during the run.
    state.counters["reconnections"] = stats.m_Reconnections;
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed((int64_t)bytes);
    wyHttpClient::Delete(client);
}
BENCHMARK(BM_KeepAliveGet);
