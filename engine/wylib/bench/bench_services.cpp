// Per-frame and per-line costs of the development services: a log line
// posted to the log server, an idle Update of the web server and of SSDP
// (both on loopback, nothing arriving), and requests served per second by
// the HTTP server on loopback, alone and with 50 slow clients attached.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include <wylib/http_server.h>
#include <wylib/log.h>
#include <wylib/log_server.h>
#include <wylib/ssdp.h>
#include <wylib/time.h>
#include <wylib/web_server.h>

static void BM_LogLineWithServer(benchmark::State& state)
{
    // Lines still go to standard error: send it to /dev/null meanwhile.
    int saved = dup(2);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 2);
    wyLogInitialize(0);
    for (auto _ : state)
        wyLogInternal(WY_LOG_SEVERITY_INFO, "BENCH", "frame %d took %d us", 42, 16667);
    // Finalized before standard error is restored, so anything written during shutdown also goes
    // to /dev/null.
    wyLogFinalize();
    // Puts the original standard error back on descriptor 2. The two spare descriptors are then no
    // longer needed.
    dup2(saved, 2);
    close(saved);
    close(null_fd);
}
BENCHMARK(BM_LogLineWithServer);

static void BM_WebServerUpdateIdle(benchmark::State& state)
{
    wyWebServer::NewParams params;
    wyWebServer::HServer server = 0;
    if (wyWebServer::New(&params, &server) != wyWebServer::RESULT_OK)
    {
        state.SkipWithError("no web server");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(wyWebServer::Update(server));
    wyWebServer::Delete(server);
}
BENCHMARK(BM_WebServerUpdateIdle);

static void BM_SSDPUpdateIdle(benchmark::State& state)
{
    wySSDP::NewParams params;
    wySSDP::SSDP* ssdp = 0;
    if (wySSDP::New(&params, &ssdp) != wySSDP::RESULT_OK)
    {
        state.SkipWithError("no ssdp");
        return;
    }
    for (auto _ : state)
        wySSDP::Update(ssdp, false);
    wySSDP::Delete(ssdp);
}
BENCHMARK(BM_SSDPUpdateIdle);

namespace
{
    void Answer(void*, const wyHttpServer::Request* request)
    {
        wyHttpServer::Send(request, "ok", 2);
    }

    // Returns a connected socket that the caller must delete, or INVALID_SOCKET_HANDLE if creation
    // or connection fails. A socket that could not connect is deleted here, so a failure leaks
    // nothing.
    wySocket::Socket ConnectLoopback(const wySocket::Address& address, uint16 port)
    {
        wySocket::Socket s = wySocket::INVALID_SOCKET_HANDLE;
        if (wySocket::New(address.m_family, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &s) != wySocket::RESULT_OK)
            return wySocket::INVALID_SOCKET_HANDLE;
        if (wySocket::Connect(s, address, port) != wySocket::RESULT_OK)
        {
            wySocket::Delete(s);
            return wySocket::INVALID_SOCKET_HANDLE;
        }
        return s;
    }
}

// One keep-alive client's requests, each driven through Update until its
// answer is read; state.range(0) slow clients meanwhile trickle a never
// ending head, a byte each every 100 ms.
static void BM_HttpServerRequests(benchmark::State& state)
{
    const int slow_count = (int)state.range(0);
    wyHttpServer::NewParams params;
    params.m_HttpResponse = Answer;
    // Leaves room for the largest run: 50 slow clients plus the measured one need 51 connections.
    params.m_MaxConnections = 64;
    params.m_RequestTimeout = 0; // the slow clients stay for the whole run
    wyHttpServer::HServer server = 0;
    if (wyHttpServer::New(&params, 0, &server) != wyHttpServer::RESULT_OK)
    {
        state.SkipWithError("no http server");
        return;
    }
    wySocket::Address address;
    uint16 port = 0;
    // The clients need the address and port the server actually listens on, so they are asked for
    // rather than assumed.
    wyHttpServer::GetName(server, &address, &port);

    std::vector<wySocket::Socket> slow;
    for (int i = 0; i < slow_count; ++i)
    {
        // The head stops inside a header value and has no blank line, so each trickled "a" only
        // lengthens X-Slow and the request never completes.
        static const char SLOW_HEAD[] = "GET /slow HTTP/1.1\r\nX-Slow: ";
        wySocket::Socket s = ConnectLoopback(address, port);
        if (s == wySocket::INVALID_SOCKET_HANDLE)
            continue;
        slow.push_back(s);
        int sent = 0;
        wySocket::Send(s, SLOW_HEAD, sizeof(SLOW_HEAD) - 1, &sent);
        // Accepts one connection per call.
        wyHttpServer::Update(server);
    }
    std::atomic<bool> run(true);
    // The thread only reads the slow list, which is complete before it starts and unchanged until
    // it is joined, so no lock is needed. With 50 clients it sends about 500 bytes per second in
    // total.
    std::thread trickle([&]() {
        while (run)
        {
            for (wySocket::Socket s : slow)
            {
                int sent = 0;
                wySocket::Send(s, "a", 1, &sent);
            }
            wyTime::Sleep(100000);
        }
    });

    wySocket::Socket client = ConnectLoopback(address, port);
    // This thread also runs the server. A blocking Receive would wait for an answer that only a
    // later Update can produce, and the loop would hang.
    wySocket::SetBlocking(client, false);
    static const char REQUEST[] = "GET /fast HTTP/1.1\r\n\r\n";
    // A chunked body ends with a zero-length chunk, so these five bytes at the end of the reply
    // mark it as complete.
    static const char END[] = "0\r\n\r\n";
    std::string reply;
    for (auto _ : state)
    {
        int sent = 0;
        wySocket::Send(client, REQUEST, sizeof(REQUEST) - 1, &sent);
        reply.clear();
        // The size test must come first: with fewer than five bytes, size() - 5 would wrap around
        // and compare would throw.
        while (reply.size() < 5 || reply.compare(reply.size() - 5, 5, END) != 0)
        {
            wyHttpServer::Update(server);
            char buf[1024];
            int n = 0;
            if (wySocket::Receive(client, buf, sizeof(buf), &n) == wySocket::RESULT_OK && n > 0)
                reply.append(buf, (size_t)n);
        }
    }
    state.SetItemsProcessed(state.iterations());

    run = false;
    // The trickle thread sends on the slow sockets, so it must have finished before they are
    // deleted.
    trickle.join();
    wySocket::Delete(client);
    for (wySocket::Socket s : slow)
        wySocket::Delete(s);
    wyHttpServer::Delete(server);
}
// The run with 0 slow clients is the baseline for the run with 50.
BENCHMARK(BM_HttpServerRequests)->Arg(0)->Arg(50)->UseRealTime();

// As above with the server's defaults (16 slots, 5 s a request): each of
// state.range(0) slow clients trickles a byte every 0.5 s and reconnects as
// soon as it is closed, so the table stays under pressure for the whole run.
static void BM_HttpServerRequestsBesideReconnectingSlowClients(benchmark::State& state)
{
    const int slow_count = (int)state.range(0);
    wyHttpServer::NewParams params;
    params.m_HttpResponse = Answer;
    wyHttpServer::HServer server = 0;
    if (wyHttpServer::New(&params, 0, &server) != wyHttpServer::RESULT_OK)
    {
        state.SkipWithError("no http server");
        return;
    }
    wySocket::Address address;
    uint16 port = 0;
    wyHttpServer::GetName(server, &address, &port);

    std::atomic<bool> run(true);
    std::thread trickle([&]() {
        // The list belongs to this thread alone, since it replaces sockets while running. All
        // entries start invalid, so the first pass opens every connection.
        std::vector<wySocket::Socket> slow(slow_count, wySocket::INVALID_SOCKET_HANDLE);
        while (run)
        {
            for (wySocket::Socket& s : slow)
            {
                if (s != wySocket::INVALID_SOCKET_HANDLE)
                {
                    char b[64];
                    int n = 0;
                    wySocket::Result r = wySocket::Receive(s, b, sizeof(b), &n);
                    int sent = 0;
                    // Receive serves to detect a close: OK with zero bytes means the peer closed,
                    // would-block means the connection is open but quiet, and other errors mean it
                    // is lost. Send is tried only when Receive found the connection usable. The
                    // repeated "G" never forms a complete head.
                    if ((r == wySocket::RESULT_OK && n == 0) || (r != wySocket::RESULT_OK && r != wySocket::RESULT_WOULDBLOCK) ||
                        wySocket::Send(s, "G", 1, &sent) != wySocket::RESULT_OK)
                    {
                        wySocket::Delete(s);
                        s = wySocket::INVALID_SOCKET_HANDLE;
                    }
                }
                if (s == wySocket::INVALID_SOCKET_HANDLE)
                {
                    // Replaces a closed connection in the same pass. If connecting fails, the
                    // entry stays invalid and is tried again on the next pass, half a second
                    // later.
                    s = ConnectLoopback(address, port);
                    if (s != wySocket::INVALID_SOCKET_HANDLE)
                        wySocket::SetBlocking(s, false);
                }
            }
            wyTime::Sleep(500000);
        }
        for (wySocket::Socket s : slow)
            if (s != wySocket::INVALID_SOCKET_HANDLE)
                wySocket::Delete(s);
    });
    // Let them take the table before measuring.
    for (int i = 0; i < 1000; ++i)
    {
        // Connections are taken only inside Update, so it must keep running while the slow clients
        // arrive. A thousand sleeps of 1 ms last at least a second, enough for about two trickle
        // passes.
        wyHttpServer::Update(server);
        wyTime::Sleep(1000);
    }

    static const char REQUEST[] = "GET /fast HTTP/1.1\r\n\r\n";
    static const char END[] = "0\r\n\r\n";
    wySocket::Socket client = wySocket::INVALID_SOCKET_HANDLE;
    std::string reply;
    for (auto _ : state)
    {
        // Connection: a new one whenever the server closed the last.
        if (client == wySocket::INVALID_SOCKET_HANDLE)
        {
            client = ConnectLoopback(address, port);
            wySocket::SetBlocking(client, false);
        }
        int sent = 0;
        wySocket::Send(client, REQUEST, sizeof(REQUEST) - 1, &sent);
        reply.clear();
        while (reply.size() < 5 || reply.compare(reply.size() - 5, 5, END) != 0)
        {
            wyHttpServer::Update(server);
            char buf[1024];
            int n = 0;
            wySocket::Result r = wySocket::Receive(client, buf, sizeof(buf), &n);
            if (r == wySocket::RESULT_OK && n > 0)
                reply.append(buf, (size_t)n);
            else if (r != wySocket::RESULT_WOULDBLOCK)
            {
                // Reached on errors and also on OK with zero bytes, the server's close. The
                // partial reply is dropped and the request sent again on a new connection, so an
                // iteration still ends with one complete answer, and the time lost to reconnecting
                // counts in the result.
                wySocket::Delete(client);
                client = ConnectLoopback(address, port);
                wySocket::SetBlocking(client, false);
                wySocket::Send(client, REQUEST, sizeof(REQUEST) - 1, &sent);
                reply.clear();
            }
        }
    }
    state.SetItemsProcessed(state.iterations());

    run = false;
    // The thread deletes its own sockets before it ends. The join can take about half a second,
    // because the flag is checked only between sleeps.
    trickle.join();
    if (client != wySocket::INVALID_SOCKET_HANDLE)
        wySocket::Delete(client);
    wyHttpServer::Delete(server);
}
// Fifty slow clients compete for 16 slots, about three for each, while the run with none gives the
// undisturbed rate.
BENCHMARK(BM_HttpServerRequestsBesideReconnectingSlowClients)->Arg(0)->Arg(50)->UseRealTime();
