// Read throughput of LZ4 entries from an archive in memory (as mounted):
// lookup, decipher where flagged, decompress into the load buffer.
//
// Beside the lz4 tool's in-memory benchmark on the same bytes:
//   WY_BENCH_ARCHIVE_DATA=/tmp/archive_bench.bin build/engine/resource/resource_bench
//   lz4 -b9 -B4 /tmp/archive_bench.bin
// The program writes the entries' content, concatenated, to that file. -b9 is
// the level the writer compresses at and -B4 cuts 64 KiB blocks like the
// entries here; compare lz4's decompression MB/s with bytes_per_second.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <archive_writer.h>
#include "resource/resource_archive.h"
#include "resource/resource_archive_private.h"

namespace
{
    const uint32 ENTRY_COUNT = 64;
    const uint32 ENTRY_SIZE = 64 * 1024;

    // Text shaped like compiled content listings: words from a small
    // vocabulary with numbers, deterministic.
    std::string ContentText(uint32 size, uint32 seed)
    {
        static const char* words[] = {"sprite", "collection", "material", "render", "font", "vertex",
                                      "go", "tile_map", "particlefx", "/builtins/", "\n", "position"};
        std::string s;
        uint32 x = seed * 2654435761u + 1;
        char number[16];
        while (s.size() < size)
        {
            x = x * 1664525u + 1013904223u;
            s += words[(x >> 24) % 12];
            snprintf(number, sizeof(number), " %u ", (x >> 8) % 1000);
            s += number;
        }
        s.resize(size);
        return s;
    }

    struct BenchArchive
    {
        std::vector<std::string> m_Names;
        std::vector<std::string> m_Content;
        std::vector<uint8> m_Bytes;
    };

    BenchArchive* Make(uint32 options)
    {
        BenchArchive* b = new BenchArchive;
        std::vector<wyArchiveWriter::Entry> entries(ENTRY_COUNT);
        b->m_Names.resize(ENTRY_COUNT);
        b->m_Content.resize(ENTRY_COUNT);
        for (uint32 i = 0; i < ENTRY_COUNT; ++i)
        {
            b->m_Names[i] = "/bench/entry" + std::to_string(i) + ".texturec";
            b->m_Content[i] = ContentText(ENTRY_SIZE, i);
        }
        for (uint32 i = 0; i < ENTRY_COUNT; ++i)
        {
            entries[i].m_Name = b->m_Names[i].c_str();
            entries[i].m_Data = b->m_Content[i].data();
            entries[i].m_Size = ENTRY_SIZE;
            entries[i].m_Options = options;
        }
        uint32 key_length;
        const uint8* key = wyResourceArchive::GetKey(&key_length);
        if (wyArchiveWriter::Write(entries.data(), ENTRY_COUNT, key, key_length, &b->m_Bytes, 0) != wyArchiveWriter::RESULT_OK)
            abort();
        return b;
    }

    void DumpContent(const BenchArchive& b)
    {
        const char* path = getenv("WY_BENCH_ARCHIVE_DATA");
        if (!path || !*path)
            return;
        FILE* f = fopen(path, "wb");
        if (!f)
            return;
        for (const std::string& c : b.m_Content)
            fwrite(c.data(), 1, c.size(), f);
        fclose(f);
    }

    void ReadEntries(benchmark::State& state, uint32 options)
    {
        // Built once per kind and kept for the program's life.
        static BenchArchive* made[4] = {0, 0, 0, 0};
        BenchArchive*& b = made[options & 3];
        if (!b)
        {
            b = Make(options);
            DumpContent(*b);
        }
        wyResourceArchive::Archive* archive = 0;
        if (wyResourceArchive::WrapArchiveBuffer(b->m_Bytes.data(), (uint32)b->m_Bytes.size(), &archive) != 0)
            abort();
        std::vector<uint8> buffer(ENTRY_SIZE);
        for (auto _ : state)
        {
            for (uint32 i = 0; i < ENTRY_COUNT; ++i)
            {
                wyResourceArchive::EntryInfo info;
                if (wyResourceArchive::FindEntry(archive, b->m_Names[i].c_str(), &info) != 0 ||
                    wyResourceArchive::Read(archive, &info, buffer.data()) != 0)
                    abort();
                benchmark::DoNotOptimize(buffer.data());
            }
        }
        state.SetBytesProcessed((int64_t)state.iterations() * ENTRY_COUNT * ENTRY_SIZE);
        state.counters["ratio"] = (double)(ENTRY_COUNT * ENTRY_SIZE) / (double)b->m_Bytes.size();
        wyResourceArchive::Delete(archive);
    }

    void BM_ReadLZ4Entries(benchmark::State& state) { ReadEntries(state, wyArchiveWriter::OPTION_COMPRESS); }
    void BM_ReadLZ4EncipheredEntries(benchmark::State& state)
    {
        ReadEntries(state, wyArchiveWriter::OPTION_COMPRESS | wyArchiveWriter::OPTION_ENCRYPT);
    }
    void BM_ReadStoredEntries(benchmark::State& state) { ReadEntries(state, 0); }
}

BENCHMARK(BM_ReadLZ4Entries);
BENCHMARK(BM_ReadLZ4EncipheredEntries);
BENCHMARK(BM_ReadStoredEntries);
