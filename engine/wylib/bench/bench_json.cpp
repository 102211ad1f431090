// JSON decoding throughput beside rapidjson's Document::Parse on the same
// texts (rapidjson is a header-only benchmark dependency; the runtime never
// uses it): an object of 100,000 members (about 1.5 MB), an array of
// 1,000,000 numbers, and (ours only) a nesting refused by a depth bound.
#include <benchmark/benchmark.h>
#include <string>

#include <rapidjson/document.h>
#include <wylib/json.h>
#include <wylib/log.h>

namespace
{
    const std::string& ObjectText()
    {
        static std::string text;
        if (text.empty())
        {
            text = "{";
            for (int i = 0; i < 100000; ++i)
                text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
            text += "}";
        }
        return text;
    }

    const std::string& ArrayText()
    {
        static std::string text;
        if (text.empty())
        {
            text = "[";
            for (int i = 0; i < 1000000; ++i)
                text += i ? ",1" : "1";
            text += "]";
        }
        return text;
    }

    const std::string& DeepText()
    {
        static const std::string text = std::string(100000, '[') + std::string(100000, ']');
        return text;
    }

    const std::string& Text(int which)
    {
        return which == 0 ? ObjectText() : which == 1 ? ArrayText() : DeepText();
    }

    const char* const NAMES[] = {"object of 100000 members", "array of 1000000 numbers", "100000-deep nesting"};
}

static void BM_JsonParse(benchmark::State& state)
{
    wyLogSetlevel(WY_LOG_SEVERITY_FATAL);
    const std::string& text = Text((int)state.range(0));
    for (auto _ : state)
    {
        wyJson::Document doc;
        wyJson::Result r = wyJson::Parse(text.c_str(), &doc, 512);
        benchmark::DoNotOptimize(r);
        wyJson::Free(&doc);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
    state.SetLabel(NAMES[state.range(0)]);
}
BENCHMARK(BM_JsonParse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

static void BM_RapidJsonParse(benchmark::State& state)
{
    const std::string& text = Text((int)state.range(0));
    for (auto _ : state)
    {
        rapidjson::Document doc;
        doc.Parse(text.c_str());
        benchmark::DoNotOptimize(doc.HasParseError());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
    state.SetLabel(NAMES[state.range(0)]);
}
// Not on the deep nesting: rapidjson's default parser recurses per level.
BENCHMARK(BM_RapidJsonParse)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
