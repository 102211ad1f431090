// Per-frame and per-line costs of the development services: a log line
// posted to the log server, and an idle Update of the web server and of
// SSDP (both on loopback, nothing arriving).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <wylib/log.h>
#include <wylib/log_server.h>
#include <wylib/ssdp.h>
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
    wyLogFinalize();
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
