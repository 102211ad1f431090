// Read throughput of LZ4 entries from an archive in memory and from a file
// (as mounted): lookup, decipher where flagged, decompress into the load
// buffer. BM_LZ4DecompressSafe decodes the same blocks with LZ4 alone, found
// by table position: the peer of BM_ReadLZ4Entries and BM_ReadLZ4FileEntries
// at each entry size (4 KiB, 64 KiB, 1 MiB; 4 MiB of content in all).
//
// Beside the lz4 tool's in-memory benchmark on the same bytes:
//   WY_BENCH_ARCHIVE_DATA=/tmp/archive_bench.bin build/engine/resource/resource_bench
//   lz4 -b9 -B4 /tmp/archive_bench.bin
// The program writes the entries' content, concatenated, to that file. -b9 is
// the level the writer compresses at and -B4 cuts 64 KiB blocks like the
// entries here; compare lz4's decompression MB/s with bytes_per_second.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <lz4.h>

#include <wytest/files.h>

#include <map>
#include <string>
#include <vector>

#include <archive_writer.h>
#include "resource/resource_archive.h"
#include "resource/resource_archive_private.h"

namespace
{
    // Builds archives of generated text, then times several ways of getting their entries back.
    // Make generates the content, packs it and writes the archive to a file as well; Get keeps one
    // archive for each pair of options and entry size, so benchmarks that ask for the same pair
    // work on the same bytes. Each benchmark does its opening and setup before the timed loop, and
    // one iteration goes through every entry, which stands for TOTAL_SIZE bytes of content. A
    // failed lookup, read or decode aborts the program, so no rate is reported for incomplete
    // work.
    const uint32 TOTAL_SIZE = 4 * 1024 * 1024;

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
            // The arithmetic wraps modulo 2^32, and the picks use the upper bits because the low
            // bits of such a generator repeat with short periods. With seed 0, x starts at 1 and
            // becomes 1015568748: x >> 24 is 60, 60 % 12 picks "sprite", and (x >> 8) % 1000 is
            // 65, so the text begins "sprite 65 ".
            x = x * 1664525u + 1013904223u;
            s += words[(x >> 24) % 12];
            snprintf(number, sizeof(number), " %u ", (x >> 8) % 1000);
            s += number;
        }
        // The last word or number usually overshoots, so the text is cut to exactly size bytes;
        // Make passes entry_size as the length of each entry without asking the string.
        s.resize(size);
        return s;
    }

    struct BenchArchive
    {
        uint32 m_EntrySize;
        uint32 m_EntryCount;
        std::vector<std::string> m_Names;
        std::vector<std::string> m_Content;
        std::vector<uint8> m_Bytes;
        std::string m_Path; // the same archive as a file
    };

    // Returns a heap object that Get stores and never frees. entry_size has to divide TOTAL_SIZE,
    // because the benchmarks count TOTAL_SIZE bytes per iteration: 64 KiB gives 64 entries, 1 MiB
    // gives 4.
    BenchArchive* Make(uint32 options, uint32 entry_size)
    {
        BenchArchive* b = new BenchArchive;
        const uint32 count = TOTAL_SIZE / entry_size;
        b->m_EntrySize = entry_size;
        b->m_EntryCount = count;
        std::vector<wyArchiveWriter::Entry> entries(count);
        b->m_Names.resize(count);
        b->m_Content.resize(count);
        for (uint32 i = 0; i < count; ++i)
        {
            b->m_Names[i] = "/bench/entry" + std::to_string(i) + ".texturec";
            b->m_Content[i] = ContentText(entry_size, i);
        }
        // The entries only borrow pointers into m_Names and m_Content. Both vectors already have
        // their final size and contents here, so the pointers hold until Write has returned.
        for (uint32 i = 0; i < count; ++i)
        {
            entries[i].m_Name = b->m_Names[i].c_str();
            entries[i].m_Data = b->m_Content[i].data();
            entries[i].m_Size = entry_size;
            entries[i].m_Options = options;
        }
        uint32 key_length;
        // The writer gets the key that the archive library itself supplies, since the benchmarks
        // later call Read on enciphered entries without passing any key.
        const uint8* key = wyResourceArchive::GetKey(&key_length);
        if (wyArchiveWriter::Write(entries.data(), count, key, key_length, &b->m_Bytes, 0) != wyArchiveWriter::RESULT_OK)
            abort();
        std::string dir = wytest::MakeTempDir("bench_archive");
        if (dir.empty())
            abort();
        // The folder has to outlast this call: the file benchmarks open m_Path later, possibly
        // many times, so it is removed only when the program exits.
        wytest::RemoveAtExit(dir);
        b->m_Path = dir + "/bench.arci";
        if (!wytest::WriteFile(b->m_Path, std::string((const char*)b->m_Bytes.data(), b->m_Bytes.size())))
            abort();
        return b;
    }

    void DumpContent(const BenchArchive& b)
    {
        const char* path = getenv("WY_BENCH_ARCHIVE_DATA");
        // An unset or empty variable turns the dump off, and only the 64 KiB archives are written.
        // Content depends on entry size and index but not on options, so a later dump for other
        // options writes the same bytes again.
        if (!path || !*path || b.m_EntrySize != 64 * 1024)
            return;
        FILE* f = fopen(path, "wb");
        if (!f)
            return;
        for (const std::string& c : b.m_Content)
            fwrite(c.data(), 1, c.size(), f);
        fclose(f);
    }

    // Built once per kind and size and kept for the program's life.
    const BenchArchive& Get(uint32 options, uint32 entry_size)
    {
        static std::map<std::pair<uint32, uint32>, BenchArchive*> made;
        // A new key yields a null pointer, which is what marks the archive as not built yet. The
        // benchmark library may call a function repeatedly while it settles on an iteration count,
        // and those calls find the archive here instead of compressing again.
        BenchArchive*& b = made[std::make_pair(options, entry_size)];
        if (!b)
        {
            b = Make(options, entry_size);
            DumpContent(*b);
        }
        return *b;
    }

    // Shared body of the BM_Read benchmarks: options select which archive is read, from_file
    // whether it is opened from m_Path or wrapped around m_Bytes. Opening, closing and allocating
    // the buffer stay outside the timed loop.
    void ReadEntries(benchmark::State& state, uint32 options, bool from_file)
    {
        const BenchArchive& b = Get(options, (uint32)state.range(0));
        wyResourceArchive::Archive* archive = 0;
        if (from_file)
        {
            if (wyResourceArchive::LoadArchive(b.m_Path.c_str(), &archive) != 0)
                abort();
        }
        else if (wyResourceArchive::WrapArchiveBuffer(b.m_Bytes.data(), (uint32)b.m_Bytes.size(), &archive) != 0)
        {
            abort();
        }
        std::vector<uint8> buffer(b.m_EntrySize);
        for (auto _ : state)
        {
            for (uint32 i = 0; i < b.m_EntryCount; ++i)
            {
                wyResourceArchive::EntryInfo info;
                if (wyResourceArchive::FindEntry(archive, b.m_Names[i].c_str(), &info) != 0 ||
                    wyResourceArchive::Read(archive, &info, buffer.data()) != 0)
                    abort();
                benchmark::DoNotOptimize(buffer.data());
            }
        }
        // The cast makes the product 64 bits wide: 1024 iterations of 4 MiB are already 4294967296
        // bytes, one more than a uint32 holds.
        state.SetBytesProcessed((int64_t)state.iterations() * TOTAL_SIZE);
        // Content size over the size of the whole archive, not just its entry data: an archive of
        // 2 MiB would show 2.0.
        state.counters["ratio"] = (double)TOTAL_SIZE / (double)b.m_Bytes.size();
        wyResourceArchive::Delete(archive);
    }

    void BM_ReadLZ4Entries(benchmark::State& state) { ReadEntries(state, wyArchiveWriter::OPTION_COMPRESS, false); }
    void BM_ReadLZ4FileEntries(benchmark::State& state) { ReadEntries(state, wyArchiveWriter::OPTION_COMPRESS, true); }
    void BM_ReadLZ4EncipheredEntries(benchmark::State& state)
    {
        ReadEntries(state, wyArchiveWriter::OPTION_COMPRESS | wyArchiveWriter::OPTION_ENCRYPT, false);
    }
    void BM_ReadStoredEntries(benchmark::State& state) { ReadEntries(state, 0, false); }

    // The same LZ4 blocks decoded with LZ4 alone: no lookup, no checks.
    void BM_LZ4DecompressSafe(benchmark::State& state)
    {
        const BenchArchive& b = Get(wyArchiveWriter::OPTION_COMPRESS, (uint32)state.range(0));
        wyResourceArchive::Archive* archive = 0;
        if (wyResourceArchive::WrapArchiveBuffer(b.m_Bytes.data(), (uint32)b.m_Bytes.size(), &archive) != 0)
            abort();
        std::vector<const char*> blocks(b.m_EntryCount);
        std::vector<int> sizes(b.m_EntryCount);
        for (uint32 i = 0; i < b.m_EntryCount; ++i)
        {
            wyResourceArchive::EntryInfo info;
            // An entry marked STORED has no LZ4 block to decode, and its m_CompressedSize is that
            // marker, not a length, so it must not get into the sizes below.
            if (wyResourceArchive::FindEntry(archive, b.m_Names[i].c_str(), &info) != 0 ||
                info.m_CompressedSize == wyResourceArchive::STORED)
                abort();
            // m_Offset counts from the start of the archive, so the block can be addressed
            // directly in m_Bytes, which lives on in the cache for the whole run.
            blocks[i] = (const char*)b.m_Bytes.data() + info.m_Offset;
            sizes[i] = (int)info.m_CompressedSize;
        }
        std::vector<char> buffer(b.m_EntrySize);
        for (auto _ : state)
        {
            for (uint32 i = 0; i < b.m_EntryCount; ++i)
            {
                // LZ4 returns the number of bytes decoded, or a negative value for a malformed
                // block, so this one comparison catches both a short result and an error.
                if (LZ4_decompress_safe(blocks[i], buffer.data(), sizes[i], (int)b.m_EntrySize) != (int)b.m_EntrySize)
                    abort();
                benchmark::DoNotOptimize(buffer.data());
            }
        }
        state.SetBytesProcessed((int64_t)state.iterations() * TOTAL_SIZE);
        wyResourceArchive::Delete(archive);
    }
}

namespace
{
    // The parts of a file-backed read alone, to split its fixed cost: the
    // lookup by name, and the two stamps and one pread around each read.
    void BM_FindEntryOnly(benchmark::State& state)
    {
        const BenchArchive& b = Get(wyArchiveWriter::OPTION_COMPRESS, (uint32)state.range(0));
        wyResourceArchive::Archive* archive = 0;
        if (wyResourceArchive::LoadArchive(b.m_Path.c_str(), &archive) != 0)
            abort();
        for (auto _ : state)
        {
            for (uint32 i = 0; i < b.m_EntryCount; ++i)
            {
                wyResourceArchive::EntryInfo info;
                if (wyResourceArchive::FindEntry(archive, b.m_Names[i].c_str(), &info) != 0)
                    abort();
                benchmark::DoNotOptimize(info.m_Offset);
            }
        }
        // No content is read in this loop. Counting TOTAL_SIZE anyway puts the result on the scale
        // of the full reads, where the times per iteration can be compared directly.
        state.SetBytesProcessed((int64_t)state.iterations() * TOTAL_SIZE);
        wyResourceArchive::Delete(archive);
    }

    // Does the system calls of a read without the archive code: offsets and lengths are collected
    // beforehand, so the loop has no lookup and no decompression.
    void BM_StampReadStamp(benchmark::State& state)
    {
        const BenchArchive& b = Get(wyArchiveWriter::OPTION_COMPRESS, (uint32)state.range(0));
        wyResourceArchive::Archive* archive = 0;
        if (wyResourceArchive::WrapArchiveBuffer(b.m_Bytes.data(), (uint32)b.m_Bytes.size(), &archive) != 0)
            abort();
        std::vector<std::pair<uint32, uint32>> blocks(b.m_EntryCount);
        for (uint32 i = 0; i < b.m_EntryCount; ++i)
        {
            wyResourceArchive::EntryInfo info;
            if (wyResourceArchive::FindEntry(archive, b.m_Names[i].c_str(), &info) != 0)
                abort();
            blocks[i] = std::make_pair(info.m_Offset, info.m_CompressedSize);
        }
        // The positions came from the archive in memory but serve for the file too, because Make
        // wrote the same bytes to m_Path. They are copied into blocks, so the archive can go
        // before timing starts.
        wyResourceArchive::Delete(archive);
        int fd = open(b.m_Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            abort();
        std::vector<char> buffer(b.m_EntrySize);
        struct stat st;
        for (auto _ : state)
        {
            for (uint32 i = 0; i < b.m_EntryCount; ++i)
            {
                // pread takes its offset as an argument, so no seek is needed between entries. A
                // short read counts as a failure like an error does.
                if (fstat(fd, &st) != 0 ||
                    pread(fd, buffer.data(), blocks[i].second, (off_t)blocks[i].first) != (ssize_t)blocks[i].second ||
                    fstat(fd, &st) != 0)
                    abort();
                benchmark::DoNotOptimize(buffer.data());
            }
        }
        state.SetBytesProcessed((int64_t)state.iterations() * TOTAL_SIZE);
        close(fd);
    }
}

// Each value reaches the benchmarks as state.range(0) and from there Make as entry_size, so a size
// added here must divide TOTAL_SIZE.
static void EntrySizes(benchmark::internal::Benchmark* b)
{
    b->Arg(4 * 1024)->Arg(64 * 1024)->Arg(1024 * 1024);
}
BENCHMARK(BM_LZ4DecompressSafe)->Apply(EntrySizes);
BENCHMARK(BM_ReadLZ4Entries)->Apply(EntrySizes);
BENCHMARK(BM_ReadLZ4FileEntries)->Apply(EntrySizes);
BENCHMARK(BM_FindEntryOnly)->Apply(EntrySizes);
BENCHMARK(BM_StampReadStamp)->Apply(EntrySizes);
BENCHMARK(BM_ReadLZ4EncipheredEntries)->Apply(EntrySizes);
BENCHMARK(BM_ReadStoredEntries)->Apply(EntrySizes);
