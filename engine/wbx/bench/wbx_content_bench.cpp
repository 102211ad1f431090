// Encoding and decoding of a shared content file (one wyBenchContent
// Collection, read at run time) beside libprotobuf on the same bytes:
//
//   WBXContentSave         SaveMessageToArray into a reused array
//   PBContentSerialize     SerializeToArray into a reused array
//   WBXContentLoad         LoadMessage into one block, then FreeMessage
//   PBContentParseFresh    ParseFromArray into a new message
//   PBContentParseReused   ParseFromArray into one message kept across runs
//
// The file is WY_BENCH_CONTENT, else ../shared/bench/content.bin from the
// working directory; without it these benchmarks are skipped.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "content_pb.pb.h"
#include "wbx/wbx_codec.h"
#include "wbx_bench/content.wbx.h"

namespace
{
    // Empty when the file cannot be read.
    const std::string& ContentBytes()
    {
        // The flag is separate from the bytes so that a failed open is remembered as well. The
        // benchmarks share one copy, and the file is opened at most once per process.
        static bool read = false;
        static std::string bytes;
        if (read)
            return bytes;
        read = true;
        const char* path = getenv("WY_BENCH_CONTENT");
        // A variable that is set but empty counts as unset.
        if (!path || !*path)
            path = "../shared/bench/content.bin";
        FILE* f = fopen(path, "rb");
        if (!f)
            return bytes;
        char chunk[4096];
        size_t n;
        // Only the n bytes actually read are appended, since the last chunk is usually short:
        // 10000 bytes arrive as 4096, 4096 and 1808.
        while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
            bytes.append(chunk, n);
        fclose(f);
        return bytes;
    }

    bool HaveContent(benchmark::State& state)
    {
        // An empty file is treated like a missing one. SkipWithError does not leave the calling
        // function, so a caller must return when this gives false.
        if (!ContentBytes().empty())
            return true;
        state.SkipWithError("content file absent (set WY_BENCH_CONTENT)");
        return false;
    }

    // Loading, saving and freeing have to agree on the message layout, so they share this one
    // descriptor.
    const wyWBX::Descriptor* Collection() { return wyBenchContent::Collection::m_WBXDescriptor; }

    void Finish(benchmark::State& state, size_t bytes)
    {
        // The argument is the size of one message, and multiplying by the iteration count gives
        // the total behind the reported throughput. One item is one message.
        state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
        state.SetItemsProcessed((int64_t)state.iterations());
    }

    void WBXContentSave(benchmark::State& state)
    {
        if (!HaveContent(state))
            return;
        const std::string& bytes = ContentBytes();
        // Encoding needs a decoded message, so one is loaded before timing starts and serves all
        // iterations.
        void* message = 0;
        if (wyWBX::LoadMessage(bytes.data(), (uint32)bytes.size(), Collection(), &message) != wyWBX::RESULT_OK)
        {
            state.SkipWithError("decode failed");
            return;
        }
        wyArray<uint8> out;
        // Room for twice the input is set aside before the loop, to keep array growth out of the
        // timing.
        out.SetCapacity((uint32)bytes.size() * 2);
        for (auto _ : state)
        {
            if (wyWBX::SaveMessageToArray(message, Collection(), out) != wyWBX::RESULT_OK)
            {
                state.SkipWithError("encode failed");
                // Leaving the loop instead of returning lets the message still be freed below.
                break;
            }
            benchmark::DoNotOptimize(out.Begin());
        }
        // The throughput is based on the encoded size, which need not equal the size of the file.
        Finish(state, out.Size());
        wyWBX::FreeMessage(message);
    }
    BENCHMARK(WBXContentSave);

    void PBContentSerialize(benchmark::State& state)
    {
        if (!HaveContent(state))
            return;
        const std::string& bytes = ContentBytes();
        wyBenchContentPB::Collection c;
        if (!c.ParseFromArray(bytes.data(), (int)bytes.size()))
        {
            state.SkipWithError("parse failed");
            return;
        }
        // The vector is given a real size and not just capacity, because the serialiser writes
        // straight into its memory and fails if the size passed is too small.
        std::vector<char> out(bytes.size() * 2);
        size_t size = 0;
        for (auto _ : state)
        {
            // The encoded size has to be asked for, since the buffer stays at twice the input. The
            // call is part of the timed work.
            size = c.ByteSizeLong();
            if (!c.SerializeToArray(out.data(), (int)out.size()))
            {
                state.SkipWithError("serialise failed");
                break;
            }
            benchmark::DoNotOptimize(out.data());
        }
        Finish(state, size);
    }
    BENCHMARK(PBContentSerialize);

    void WBXContentLoad(benchmark::State& state)
    {
        if (!HaveContent(state))
            return;
        const std::string& bytes = ContentBytes();
        for (auto _ : state)
        {
            void* message = 0;
            if (wyWBX::LoadMessage(bytes.data(), (uint32)bytes.size(), Collection(), &message) != wyWBX::RESULT_OK)
            {
                state.SkipWithError("decode failed");
                break;
            }
            benchmark::DoNotOptimize(message);
            // Freeing inside the loop keeps memory from piling up over many iterations and counts
            // the release as part of the cost, as the destructor is in the fresh parse below.
            wyWBX::FreeMessage(message);
        }
        Finish(state, bytes.size());
    }
    BENCHMARK(WBXContentLoad);

    void PBContentParseFresh(benchmark::State& state)
    {
        if (!HaveContent(state))
            return;
        const std::string& bytes = ContentBytes();
        for (auto _ : state)
        {
            // Declared inside the loop, so building and destroying the message are timed with the
            // parse.
            wyBenchContentPB::Collection c;
            if (!c.ParseFromArray(bytes.data(), (int)bytes.size()))
            {
                state.SkipWithError("parse failed");
                break;
            }
            benchmark::DoNotOptimize(c);
        }
        Finish(state, bytes.size());
    }
    BENCHMARK(PBContentParseFresh);

    void PBContentParseReused(benchmark::State& state)
    {
        if (!HaveContent(state))
            return;
        const std::string& bytes = ContentBytes();
        // Declared outside the loop: parsing clears the message first, but memory from earlier
        // runs can be used again. The difference from the fresh variant shows what allocation
        // costs.
        wyBenchContentPB::Collection c;
        for (auto _ : state)
        {
            if (!c.ParseFromArray(bytes.data(), (int)bytes.size()))
            {
                state.SkipWithError("parse failed");
                break;
            }
            benchmark::DoNotOptimize(c);
        }
        Finish(state, bytes.size());
    }
    BENCHMARK(PBContentParseReused);
}
