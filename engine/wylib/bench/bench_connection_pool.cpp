#include <benchmark/benchmark.h>
#include <wylib/connection_pool.h>
#include <wylib/socket.h>

// Dial of a server with an idle connection, then Return: the path every
// kept-alive HTTP request takes. range(0): slots in use by other servers
// before the reused one (the walk it costs).
static void BM_DialReuse(benchmark::State& state)
{
    wySocket::Address address = wySocket::AddressFromIPString("127.0.0.1");
    wySocket::Socket listener;
    uint16 port = 0;
    wySocket::New(wySocket::DOMAIN_IPV4, wySocket::TYPE_STREAM, wySocket::PROTOCOL_TCP, &listener);
    wySocket::Bind(listener, address, 0);
    wySocket::Listen(listener, 128);
    wySocket::GetName(listener, &address, &port);

    wyConnectionPool::Params params;
    params.m_SystemCAFile = 0;
    params.m_MaxKeepAlive = 3600;
    wyConnectionPool::ConnectionPool* pool;
    wyConnectionPool::New(&params, &pool);
    wySocket::Result sr;
    wyConnectionPool::HConnection h;
    // Connections held in use sit in the first slots, which the reuse walk
    // passes over.
    int others = (int)state.range(0);
    wyConnectionPool::HConnection held[64];
    for (int i = 0; i < others; ++i)
        wyConnectionPool::Dial(pool, "127.0.0.1", port, false, 0, &held[i], &sr);
    wyConnectionPool::HConnection reused;
    wyConnectionPool::Dial(pool, "127.0.0.1", port, false, 0, &reused, &sr);
    wyConnectionPool::Return(pool, reused);
    for (auto _ : state)
    {
        wyConnectionPool::Dial(pool, "127.0.0.1", port, false, 0, &h, &sr);
        wyConnectionPool::Return(pool, h);
    }
    for (int i = 0; i < others; ++i)
        wyConnectionPool::Close(pool, held[i]);
    wyConnectionPool::Delete(pool);
    wySocket::Delete(listener);
}
BENCHMARK(BM_DialReuse)->Arg(0)->Arg(31);
