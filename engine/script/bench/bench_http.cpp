// Costs around the "http" module: starting and stopping the request service
// (paid by the first context that opens the module and the last that
// closes it), and turning an http_response into the callback's table.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include <benchmark/benchmark.h>
#include <wytest/files.h>
#include <script/http_service.h>
#include <script/script.h>

namespace
{
    std::string g_Folder;

    void RemoveFolder()
    {
        wytest::RemoveTree(g_Folder);
    }

    // The service's cache goes to a folder of the benchmark's own, removed at exit.
    void UseTemporaryDataHome()
    {
        static bool done = false;
        if (!done && !(g_Folder = wytest::MakeTempDir("bench_http")).empty())
        {
            setenv("XDG_DATA_HOME", g_Folder.c_str(), 1);
            atexit(RemoveFolder);
        }
        done = true;
    }

    void BM_HttpServiceNewDelete(benchmark::State& state)
    {
        UseTemporaryDataHome();
        for (auto _ : state)
        {
            wyHttpService::HttpService* service = wyHttpService::New();
            wyHttpService::Delete(service);
        }
    }
    BENCHMARK(BM_HttpServiceNewDelete)->Unit(benchmark::kMicrosecond);

    // A response with a 1 KiB body and state.range(0) header lines.
    void BM_DecodeHttpResponse(benchmark::State& state)
    {
        UseTemporaryDataHome();
        wyScript::Context* context = wyScript::NewContext(0, 0);
        wyScript::Initialize(context);
        lua_State* L = wyScript::GetLuaState(context);
        std::string headers;
        for (int i = 0; i < state.range(0); ++i)
            headers += "X-Header-" + std::to_string(i) + ": value " + std::to_string(i) + "\n";
        std::string body(1024, 'b');
        wyHttpWBX::HttpResponse response;
        memset(&response, 0, sizeof(response));
        response.m_Status = 200;
        response.m_Headers = (uint64)(uintptr)headers.data();
        response.m_HeadersLength = (uint32)headers.size();
        response.m_Response = (uint64)(uintptr)body.data();
        response.m_ResponseLength = (uint32)body.size();
        for (auto _ : state)
        {
            wyScript::PushWBX(L, wyHttpWBX::HttpResponse::m_WBXDescriptor, (const char*)&response, true);
            lua_pop(L, 1);
        }
        wyScript::Finalize(context);
        wyScript::DeleteContext(context);
    }
    BENCHMARK(BM_DecodeHttpResponse)->Arg(4)->Arg(32);
}
