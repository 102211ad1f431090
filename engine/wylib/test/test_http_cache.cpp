/*
 * Tests the HTTP cache against real files in a temporary folder, checking return codes, log lines,
 * index bytes and content files. The fixture HttpCacheTest keeps one cache in m_Cache: OpenCache
 * fills it, Put stores a body through Begin, Add and End, Fetch reads one back through Get and
 * Release, and TearDown closes it. ParseIndexBytes and BuildIndexBytes let tests inspect the index
 * the cache wrote or plant one before opening. A test that closes the cache itself must reset
 * m_Cache, or TearDown would close it twice.
 */
#include <gtest/gtest.h>
#include <wytest/files.h>
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <wylib/hash.h>
#include <wylib/http_cache.h>
#include <wylib/time.h>
#include <wytest/log_capture.h>

#include <wytest_net/tls_test_util.h>

using namespace wyHttpCache;

namespace
{
    const uint64 DAY_US = 24ull * 3600 * 1000000;

    std::string ReadAll(FILE* f)
    {
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            out.append(buf, n);
        return out;
    }

    void WriteFile(const std::string& path, const std::string& bytes)
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }

    bool Exists(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    // Pads with zeros to 16 digits, so 0xab gives 00000000000000ab and ContentPath can split at a
    // fixed place.
    std::string Hex16(uint64 v)
    {
        char buf[17];
        snprintf(buf, sizeof(buf), "%016llx", (unsigned long long)v);
        return buf;
    }

    // Hashes URI and ETag joined without a separator. Entries stored by max-age have an empty
    // ETag, so their identifier depends on the URI alone.
    uint64 Identifier(const std::string& uri, const std::string& etag)
    {
        std::string s = uri + etag;
        return wyHashBuffer64(s.data(), (uint32)s.size());
    }

    // Every regular file below the folder, as paths relative to it.
    void ListFiles(const std::string& root, const std::string& rel, std::vector<std::string>* out)
    {
        // A folder that cannot be opened adds nothing. rel is empty at the top and starts with a
        // slash below it, so substr(1) turns child into a path relative to root.
        DIR* d = opendir((root + rel).c_str());
        if (!d)
            return;
        while (struct dirent* e = readdir(d))
        {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
                continue;
            std::string child = rel + "/" + e->d_name;
            struct stat st;
            stat((root + child).c_str(), &st);
            if (S_ISDIR(st.st_mode))
                ListFiles(root, child, out);
            else
                out->push_back(child.substr(1));
        }
        closedir(d);
    }

    // The index as this test reads it, independent of the cache's own code.
    struct Record
    {
        uint64 uri_hash;
        std::string etag;
        std::string uri;
        uint64 identifier;
        uint64 last_accessed;
        uint64 expires;
        uint64 checksum;
    };

    // Reads n bytes stored lowest first: 06 00 00 00 gives 6. The uint8 cast stops bytes from 0x80
    // up from being sign-extended into the result.
    uint64 LE(const std::string& b, size_t off, int n)
    {
        uint64 v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | (uint8)b[off + i];
        return v;
    }

    void PutLE(std::string* b, uint64 v, int n)
    {
        for (int i = 0; i < n; ++i)
            b->push_back((char)(v >> (8 * i)));
    }

    // Checks the 16-byte header (magic, version 6, hash of the rest), then cuts the rest into
    // records of 2152 bytes: an 8-byte URI hash, 64 for the ETag, 2048 for the URI and four 8-byte
    // numbers. ASSERT needs a function returning void, so EXPECT is used and a failed check does
    // not stop the parsing.
    std::vector<Record> ParseIndexBytes(const std::string& b)
    {
        std::vector<Record> out;
        EXPECT_GE(b.size(), 16u);
        EXPECT_EQ(0xCAAAAAACull, LE(b, 0, 4));
        EXPECT_EQ(6u, LE(b, 4, 4));
        EXPECT_EQ(wyHashBuffer64(b.data() + 16, (uint32)(b.size() - 16)), LE(b, 8, 8));
        EXPECT_EQ(0u, (b.size() - 16) % 2152);
        for (size_t off = 16; off + 2152 <= b.size(); off += 2152)
        {
            Record r;
            r.uri_hash = LE(b, off, 8);
            r.etag = std::string(b.data() + off + 8, strnlen(b.data() + off + 8, 64));
            r.uri = std::string(b.data() + off + 72, strnlen(b.data() + off + 72, 2048));
            r.identifier = LE(b, off + 2120, 8);
            r.last_accessed = LE(b, off + 2128, 8);
            r.expires = LE(b, off + 2136, 8);
            r.checksum = LE(b, off + 2144, 8);
            out.push_back(r);
        }
        return out;
    }

    // Writes records at the offsets ParseIndexBytes reads. The hash is taken after trailing has
    // been appended, so a file with another version or with extra bytes still carries a matching
    // hash and only that one property is under test.
    std::string BuildIndexBytes(const std::vector<Record>& records, uint32 version = 6, const std::string& trailing = "")
    {
        std::string body;
        for (const Record& r : records)
        {
            std::string rec(2152, '\0');
            std::string tmp;
            PutLE(&tmp, r.uri_hash, 8);
            rec.replace(0, 8, tmp);
            // Each replace swaps equal lengths, so rec stays 2152 bytes and the unused part of a
            // field stays zero. An ETag above 64 bytes or a URI above 2048 would spill into the
            // next field.
            rec.replace(8, r.etag.size(), r.etag);
            rec.replace(72, r.uri.size(), r.uri);
            tmp.clear(); PutLE(&tmp, r.identifier, 8); rec.replace(2120, 8, tmp);
            tmp.clear(); PutLE(&tmp, r.last_accessed, 8); rec.replace(2128, 8, tmp);
            tmp.clear(); PutLE(&tmp, r.expires, 8); rec.replace(2136, 8, tmp);
            tmp.clear(); PutLE(&tmp, r.checksum, 8); rec.replace(2144, 8, tmp);
            body += rec;
        }
        body += trailing;
        std::string out;
        PutLE(&out, 0xCAAAAAAC, 4);
        PutLE(&out, version, 4);
        PutLE(&out, wyHashBuffer64(body.data(), (uint32)body.size()), 8);
        return out + body;
    }

    // Describes an ETag entry, hence expires 0. The checksum covers body, so a test must write the
    // same bytes to ContentPath or Fetch reports a mismatch.
    Record MakeRecord(const std::string& uri, const std::string& etag, uint64 last_accessed, const std::string& body)
    {
        Record r;
        r.uri_hash = wyHashBuffer64(uri.data(), (uint32)uri.size());
        r.etag = etag;
        r.uri = uri;
        r.identifier = Identifier(uri, etag);
        r.last_accessed = last_accessed;
        r.expires = 0;
        r.checksum = wyHashBuffer64(body.data(), (uint32)body.size());
        return r;
    }

    class HttpCacheTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Dir = wytest::MakeTempDir("cache");
            ASSERT_FALSE(m_Dir.empty());
            // The cache folder lies one level below the temporary one and does not exist yet, so
            // Open has to create it and tests can put other files beside it.
            m_Path = m_Dir + "/cache";
        }
        void TearDown() override
        {
            if (m_Cache)
                Close(m_Cache);
            wytest::RemoveTree(m_Dir);
        }

        Result OpenCache()
        {
            NewParams params;
            params.m_Path = m_Path.c_str();
            return Open(&params, &m_Cache);
        }

        // Close must come first, since the folder refuses a second opener. What the new cache
        // knows then comes from disk. A failed ASSERT here leaves only this helper, not the
        // calling test.
        void Reopen()
        {
            ASSERT_EQ(RESULT_OK, Close(m_Cache));
            m_Cache = nullptr;
            ASSERT_EQ(RESULT_OK, OpenCache());
        }

        // An empty etag selects the max-age form of Begin, in seconds. The body goes in as two
        // pieces to exercise repeated Add calls; 3 bytes are split into 1 and 2. Returns the
        // failure of Begin, or else the result of End.
        Result Put(const std::string& uri, const std::string& etag, const std::string& body, uint32 max_age = 0)
        {
            CacheCreator* c = nullptr;
            Result r = etag.empty() ? Begin(m_Cache, uri.c_str(), max_age, &c)
                                    : Begin(m_Cache, uri.c_str(), etag.c_str(), &c);
            if (r != RESULT_OK)
            {
                EXPECT_EQ(nullptr, c);
                return r;
            }
            EXPECT_EQ(RESULT_OK, Add(m_Cache, c, body.data(), (uint32)body.size() / 2));
            EXPECT_EQ(RESULT_OK, Add(m_Cache, c, body.data() + body.size() / 2, (uint32)(body.size() - body.size() / 2)));
            return End(m_Cache, c);
        }

        // The content of the entry, or "<result>" when Get fails.
        std::string Fetch(const std::string& uri, const std::string& etag)
        {
            FILE* f = nullptr;
            uint64 checksum = 0;
            Result r = Get(m_Cache, uri.c_str(), etag.c_str(), &f, &checksum);
            // The number makes a failure comparable as text: "<2>" means no entry and "<3>" a
            // locked one.
            if (r != RESULT_OK)
                return "<" + std::to_string(r) + ">";
            std::string body = ReadAll(f);
            EXPECT_EQ(wyHashBuffer64(body.data(), (uint32)body.size()), checksum);
            // Get leaves the entry locked for reading until this call; in the meantime Begin for
            // the same URI with a new ETag returns RESULT_LOCKED.
            Release(m_Cache, uri.c_str(), etag.c_str(), f);
            return body;
        }

        // The first two hex digits name a sub-folder and the other 14 the file: 0123456789abcdef
        // becomes 01/23456789abcdef.
        std::string ContentPath(const std::string& uri, const std::string& etag)
        {
            std::string hex = Hex16(Identifier(uri, etag));
            return m_Path + "/" + hex.substr(0, 2) + "/" + hex.substr(2);
        }

        std::vector<std::string> Files()
        {
            std::vector<std::string> files;
            ListFiles(m_Path, "", &files);
            return files;
        }

        std::string m_Dir;
        std::string m_Path;
        Cache* m_Cache = nullptr;
    };
}

TEST(HttpCacheParams, Defaults)
{
    NewParams params;
    EXPECT_EQ(nullptr, params.m_Path);
    EXPECT_EQ(432000u, params.m_MaxCacheEntryAge);
    params.m_MaxCacheEntryAge = 1;
    SetDefaultParams(&params);
    EXPECT_EQ(432000u, params.m_MaxCacheEntryAge);
}

TEST_F(HttpCacheTest, OpenCreatesTheFolderButRefusesARegularFile)
{
    ASSERT_EQ(RESULT_OK, OpenCache());
    EXPECT_EQ(0u, GetEntryCount(m_Cache));
    struct stat st;
    ASSERT_EQ(0, stat(m_Path.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    std::string file = m_Dir + "/plain";
    WriteFile(file, "x");
    wytest::LogCapture log;
    NewParams params;
    params.m_Path = file.c_str();
    Cache* other = nullptr;
    EXPECT_EQ(RESULT_INVALID_PATH, Open(&params, &other));
    EXPECT_EQ(nullptr, other);
    EXPECT_TRUE(log.Contains("ERROR:WYLIB: Unable to use '" + file +
                             "' as http cache directory. Path exists and is not a directory."));
}

TEST_F(HttpCacheTest, PutGetAndInfoSurviveReopen)
{
    ASSERT_EQ(RESULT_OK, OpenCache());
    const std::string uri = "http://localhost:8000/a/b.bin";
    const std::string body(10000, 'q');
    ASSERT_EQ(RESULT_OK, Put(uri, "\"tag-1\"", body));
    ASSERT_EQ(RESULT_OK, Put("http://localhost/fresh", "", "fresh body", 60));

    // The first pass sees entries as just stored, the second as loaded from the index after
    // Reopen. The m_Verified check on the second pass thus shows that the flag set in the first
    // was dropped.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        EXPECT_EQ(2u, GetEntryCount(m_Cache));
        EXPECT_EQ(body, Fetch(uri, "\"tag-1\""));
        EXPECT_EQ("<2>", Fetch(uri, "\"tag-2\"")); // another ETag: no entry
        EXPECT_EQ("fresh body", Fetch("http://localhost/fresh", ""));

        char etag[64];
        ASSERT_EQ(RESULT_OK, GetETag(m_Cache, uri.c_str(), etag, sizeof(etag)));
        EXPECT_STREQ("\"tag-1\"", etag);
        ASSERT_EQ(RESULT_OK, GetETag(m_Cache, uri.c_str(), etag, 4));
        EXPECT_STREQ("\"ta", etag);
        EXPECT_EQ(RESULT_NO_ETAG, GetETag(m_Cache, "http://localhost/fresh", etag, sizeof(etag)));
        EXPECT_EQ(RESULT_NO_ENTRY, GetETag(m_Cache, "http://localhost/none", etag, sizeof(etag)));

        EntryInfo info;
        ASSERT_EQ(RESULT_OK, GetInfo(m_Cache, uri.c_str(), &info));
        EXPECT_STREQ(uri.c_str(), info.m_URI);
        EXPECT_EQ(Identifier(uri, "\"tag-1\""), info.m_IdentifierHash);
        EXPECT_EQ(wyHashBuffer64(body.data(), (uint32)body.size()), info.m_Checksum);
        EXPECT_EQ(0u, info.m_Expires);
        EXPECT_FALSE(info.m_Valid); // ETag entries are never fresh
        EXPECT_FALSE(info.m_Verified);
        ASSERT_EQ(RESULT_OK, GetInfo(m_Cache, "http://localhost/fresh", &info));
        EXPECT_TRUE(info.m_Valid);
        // max-age 60 puts the expiry 60,000,000 microseconds after the Put; asking for more than
        // 50,000,000 leaves ten seconds for a slow run.
        EXPECT_GT(info.m_Expires, wyTime::GetTime() + 50000000);
        EXPECT_EQ(RESULT_NO_ENTRY, GetInfo(m_Cache, "http://localhost/none", &info));

        EXPECT_EQ(RESULT_OK, SetVerified(m_Cache, uri.c_str(), true));
        ASSERT_EQ(RESULT_OK, GetInfo(m_Cache, uri.c_str(), &info));
        EXPECT_TRUE(info.m_Verified);
        EXPECT_EQ(RESULT_NO_ENTRY, SetVerified(m_Cache, "http://localhost/none", true));
        Reopen(); // verification is per run and not kept
    }

    SetConsistencyPolicy(m_Cache, CONSISTENCY_POLICY_TRUST_CACHE);
    EXPECT_EQ(CONSISTENCY_POLICY_TRUST_CACHE, GetConsistencyPolicy(m_Cache));
    int seen = 0;
    Iterate(m_Cache, &seen, [](void* ctx, const EntryInfo*) { ++*(int*)ctx; });
    EXPECT_EQ(2, seen);
}

TEST_F(HttpCacheTest, BeginOutcomes)
{
    ASSERT_EQ(RESULT_OK, OpenCache());
    const char* uri = "http://localhost/x";
    ASSERT_EQ(RESULT_OK, Put(uri, "\"1\"", "one"));
    wytest::LogCapture log;
    CacheCreator* c = nullptr;

    // The cast picks the max-age overload; a bare 0 would fit the const char* one equally well and
    // not compile.
    EXPECT_EQ(RESULT_INVAL, Begin(m_Cache, "http://localhost/y", (uint32)0, &c));
    EXPECT_TRUE(log.Contains("ERROR:WYLIB: Trying to cache an entry with no tag and max-age set to 0"));
    EXPECT_EQ(RESULT_ALREADY_CACHED, Begin(m_Cache, uri, "\"1\"", &c));
    EXPECT_TRUE(log.Contains("WARNING:WYLIB: Trying to update existing cache entry for uri: 'http://localhost/x' with etag: '\"1\"'."));

    FILE* f = nullptr;
    uint64 checksum;
    ASSERT_EQ(RESULT_OK, Get(m_Cache, uri, "\"1\"", &f, &checksum));
    // A reader of the old ETag blocks the new one too, because the lock belongs to the entry for
    // the URI. Release has to come before the next Begin can succeed.
    EXPECT_EQ(RESULT_LOCKED, Begin(m_Cache, uri, "\"2\"", &c));
    EXPECT_TRUE(log.Contains("WARNING:WYLIB: Cache entry for uri: 'http://localhost/x' with etag: '\"2\"' is locked. Cannot update."));
    Release(m_Cache, uri, "\"1\"", f);

    // From here until End, c holds the entry for writing, and both a second writer and a reader
    // are turned away.
    ASSERT_EQ(RESULT_OK, Begin(m_Cache, uri, "\"2\"", &c));
    CacheCreator* second = nullptr;
    EXPECT_EQ(RESULT_LOCKED, Begin(m_Cache, uri, "\"3\"", &second));
    EXPECT_EQ(nullptr, second);
    EXPECT_TRUE(log.Contains("is already locked for update."));
    EXPECT_EQ("<3>", Fetch(uri, "\"2\""));
    EXPECT_TRUE(log.Contains("WARNING:WYLIB: Cache entry locked."));
    ASSERT_EQ(RESULT_OK, Add(m_Cache, c, "two", 3));
    ASSERT_EQ(RESULT_OK, End(m_Cache, c));
    EXPECT_EQ("two", Fetch(uri, "\"2\""));
    EXPECT_EQ("<2>", Fetch(uri, "\"1\""));

    // 17 + 2040 = 2057 characters, more than the 2048-byte URI field of the index can hold. The
    // count of 1 afterwards shows that the refused calls left no entries.
    std::string long_uri = "http://localhost/" + std::string(2040, 'u');
    EXPECT_EQ(RESULT_INVAL, Begin(m_Cache, long_uri.c_str(), "\"1\"", &c));
    EXPECT_EQ(1u, GetEntryCount(m_Cache));
}

TEST_F(HttpCacheTest, SeventeenWritersAtOnce)
{
    ASSERT_EQ(RESULT_OK, OpenCache());
    std::vector<CacheCreator*> writers;
    // Sixteen unfinished creators use up the writers the cache allows at once. The next Begin must
    // fail and must not leave a half-made entry for its URI.
    for (int i = 0; i < 16; ++i)
    {
        CacheCreator* c = nullptr;
        std::string uri = "http://localhost/" + std::to_string(i);
        ASSERT_EQ(RESULT_OK, Begin(m_Cache, uri.c_str(), "\"e\"", &c));
        writers.push_back(c);
    }
    CacheCreator* c = nullptr;
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, Begin(m_Cache, "http://localhost/16", "\"e\"", &c));
    EXPECT_EQ(nullptr, c);
    EntryInfo info;
    EXPECT_EQ(RESULT_NO_ENTRY, GetInfo(m_Cache, "http://localhost/16", &info));

    // Writers on several threads at once; each slot is free again after End.
    std::vector<std::thread> threads;
    // Each thread works on its own creator. i is captured by value because the loop changes it;
    // writers is not modified, and the joins come before it goes away.
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([this, &writers, i] {
            std::string body(1000 + i, (char)('a' + i));
            EXPECT_EQ(RESULT_OK, Add(m_Cache, writers[i], body.data(), (uint32)body.size()));
            EXPECT_EQ(RESULT_OK, End(m_Cache, writers[i]));
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(std::string(1005, 'f'), Fetch("http://localhost/5", "\"e\""));
    EXPECT_EQ(RESULT_OK, Put("http://localhost/16", "\"e\"", "last"));
    EXPECT_EQ(17u, GetEntryCount(m_Cache));
}

TEST_F(HttpCacheTest, DamagedIndexStartsEmptyAndKeepsWorking)
{
    // damage selects the case in the switch below. line is the start of the expected log message,
    // or null when the index must be dropped without one.
    struct Case { const char* name; int damage; const char* line; };
    const Case cases[] = {
        {"short", 0, "ERROR:WYLIB: Invalid cache index file '"},
        {"magic", 1, "ERROR:WYLIB: Invalid cache index file '"},
        {"version 5", 2, nullptr},
        {"checksum", 3, "ERROR:WYLIB: Corrupt cache index file '"},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(RESULT_OK, OpenCache());
        ASSERT_EQ(RESULT_OK, Put("http://localhost/a", "\"1\"", "aaa"));
        ASSERT_EQ(RESULT_OK, Close(m_Cache));
        m_Cache = nullptr;
        std::string index = m_Path + "/index";
        std::string bytes = wytest::ReadFile(index);
        ASSERT_EQ(16u + 2152u, bytes.size());
        // Each case breaks one check. 15 bytes is one short of the header; byte 0 belongs to the
        // magic; the version 5 file gets a matching hash, so only its version is wrong; byte 100
        // lies in the URI of the record (100 - 16 - 72 = 12), so only the hash is wrong.
        switch (k.damage)
        {
        case 0: bytes.resize(15); break;
        case 1: bytes[0] ^= 1; break;
        case 2: bytes = BuildIndexBytes(ParseIndexBytes(bytes), 5); break;
        case 3: bytes[100] ^= 1; break;
        }
        WriteFile(index, bytes);

        wytest::LogCapture log;
        ASSERT_EQ(RESULT_OK, OpenCache());
        EXPECT_EQ(0u, GetEntryCount(m_Cache));
        EXPECT_FALSE(Exists(index));
        if (k.line)
            EXPECT_TRUE(log.Contains(k.line + index + "'")) << log.Lines().size();
        else
            EXPECT_TRUE(log.Lines().empty());
        ASSERT_EQ(RESULT_OK, Put("http://localhost/b", "\"1\"", "bbb"));
        Reopen();
        EXPECT_EQ("bbb", Fetch("http://localhost/b", "\"1\""));
        ASSERT_EQ(RESULT_OK, Close(m_Cache));
        m_Cache = nullptr;
        // The next round needs an empty folder: the entry for /b would add a second record and
        // break the check on the index size.
        wytest::RemoveTree(m_Path);
    }
}

TEST_F(HttpCacheTest, IndexBytesRoundTrip)
{
    ASSERT_EQ(RESULT_OK, OpenCache());
    uint64 before = wyTime::GetTime();
    ASSERT_EQ(RESULT_OK, Put("http://localhost/one", "\"etag-one\"", "first body"));
    ASSERT_EQ(RESULT_OK, Put("http://localhost/two", "", "second", 30));
    uint64 after = wyTime::GetTime();
    ASSERT_EQ(RESULT_OK, Flush(m_Cache));

    std::vector<Record> records = ParseIndexBytes(wytest::ReadFile(m_Path + "/index"));
    ASSERT_EQ(2u, records.size());
    for (const Record& r : records)
    {
        SCOPED_TRACE(r.uri);
        EXPECT_EQ(wyHashBuffer64(r.uri.data(), (uint32)r.uri.size()), r.uri_hash);
        EXPECT_EQ(Identifier(r.uri, r.etag), r.identifier);
        EXPECT_GE(r.last_accessed, before);
        EXPECT_LE(r.last_accessed, after);
        std::string body = r.uri == "http://localhost/one" ? "first body" : "second";
        EXPECT_EQ(wyHashBuffer64(body.data(), (uint32)body.size()), r.checksum);
        EXPECT_EQ(body, wytest::ReadFile(ContentPath(r.uri, r.etag)));
        if (r.uri == "http://localhost/one")
        {
            EXPECT_EQ("\"etag-one\"", r.etag);
            EXPECT_EQ(0u, r.expires);
        }
        else
        {
            EXPECT_EQ("", r.etag);
            // Access time and expiry come from one clock reading, so the difference is exactly 30
            // seconds in microseconds.
            EXPECT_EQ(r.last_accessed + 30000000, r.expires);
        }
    }

    // An index written here, with trailing bytes after the last record, is
    // read back field by field.
    ASSERT_EQ(RESULT_OK, Close(m_Cache));
    m_Cache = nullptr;
    // 63 characters are the longest ETag that leaves a zero byte in the 64-byte field. The
    // identifier depends on it, so the content is written again under a new path. records[0] has
    // to be the /one record, whose checksum matches "first body".
    records[0].etag = std::string(63, 'e');
    records[0].identifier = Identifier(records[0].uri, records[0].etag);
    records[0].expires = after + 1000;
    std::string content = ContentPath(records[0].uri, records[0].etag);
    mkdir(content.substr(0, content.rfind('/')).c_str(), 0755);
    WriteFile(content, "first body");
    // The four trailing bytes are too few for a record, so the count stays 2.
    WriteFile(m_Path + "/index", BuildIndexBytes(records, 6, "tail"));
    ASSERT_EQ(RESULT_OK, OpenCache());
    EXPECT_EQ(2u, GetEntryCount(m_Cache));
    EntryInfo info;
    ASSERT_EQ(RESULT_OK, GetInfo(m_Cache, records[0].uri.c_str(), &info));
    EXPECT_EQ(records[0].etag, info.m_ETag);
    EXPECT_EQ(records[0].identifier, info.m_IdentifierHash);
    EXPECT_EQ(records[0].last_accessed, info.m_LastAccessed);
    EXPECT_EQ(records[0].expires, info.m_Expires);
    EXPECT_EQ(records[0].checksum, info.m_Checksum);
    EXPECT_EQ("first body", Fetch(records[0].uri, records[0].etag));
}

TEST_F(HttpCacheTest, OldEntriesAreDroppedAtOpenWithTheirFiles)
{
    ASSERT_EQ(0, mkdir(m_Path.c_str(), 0755));
    uint64 now = wyTime::GetTime();
    // The default limit of 432000 seconds is five days, so an entry unused for six days is too old
    // and one unused for four is not.
    Record old_one = MakeRecord("http://localhost/old", "\"o\"", now - 6 * DAY_US, "old");
    Record recent = MakeRecord("http://localhost/recent", "\"r\"", now - 4 * DAY_US, "recent");
    for (const Record* r : {&old_one, &recent})
    {
        std::string path = ContentPath(r->uri, r->etag);
        mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
        WriteFile(path, r == &old_one ? "old" : "recent");
    }
    WriteFile(m_Path + "/index", BuildIndexBytes({old_one, recent}));

    ASSERT_EQ(RESULT_OK, OpenCache());
    EXPECT_EQ(1u, GetEntryCount(m_Cache));
    EXPECT_FALSE(Exists(ContentPath(old_one.uri, old_one.etag)));
    EXPECT_EQ("recent", Fetch(recent.uri, recent.etag));
}

TEST_F(HttpCacheTest, AccessTimesRenewedByGetReachTheIndex)
{
    ASSERT_EQ(0, mkdir(m_Path.c_str(), 0755));
    uint64 now = wyTime::GetTime();
    // Four days is inside the age limit, so Open keeps the entry, yet its access time lies well
    // before now.
    Record r = MakeRecord("http://localhost/used", "\"u\"", now - 4 * DAY_US, "used");
    std::string path = ContentPath(r.uri, r.etag);
    mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
    WriteFile(path, "used");
    WriteFile(m_Path + "/index", BuildIndexBytes({r}));

    ASSERT_EQ(RESULT_OK, OpenCache());
    EXPECT_EQ("used", Fetch(r.uri, r.etag));
    // Closing has to write the index although no entry was added or replaced: the Get alone
    // changed it.
    Reopen();
    std::vector<Record> records = ParseIndexBytes(wytest::ReadFile(m_Path + "/index"));
    ASSERT_EQ(1u, records.size());
    EXPECT_GE(records[0].last_accessed, now);
}

TEST_F(HttpCacheTest, FlushWritesOnlyWhenChanged)
{
    ASSERT_EQ(RESULT_OK, OpenCache());
    std::string index = m_Path + "/index";
    wytest::LogCapture log;
    EXPECT_EQ(RESULT_OK, Flush(m_Cache));
    EXPECT_FALSE(Exists(index));
    ASSERT_EQ(RESULT_OK, Put("http://localhost/a", "\"1\"", "a"));
    EXPECT_EQ(RESULT_OK, Flush(m_Cache));
    EXPECT_TRUE(log.Contains("INFO:WYLIB: Flushing http cache to disk"));
    ASSERT_TRUE(Exists(index));
    // With the index deleted, the next Flush would bring it back if it wrote anything, so its
    // absence shows that nothing was written.
    unlink(index.c_str());
    EXPECT_EQ(RESULT_OK, Flush(m_Cache));
    EXPECT_FALSE(Exists(index));
    ASSERT_EQ(RESULT_OK, Put("http://localhost/b", "\"1\"", "b"));
    EXPECT_EQ(RESULT_OK, Flush(m_Cache));
    EXPECT_EQ(2u, ParseIndexBytes(wytest::ReadFile(index)).size());
}

TEST_F(HttpCacheTest, ReplacedContentLeavesNoOrphanFiles)
{
    ASSERT_EQ(RESULT_OK, OpenCache());
    const std::string uri = "http://localhost/changing";
    // Each version has its own identifier and content file, which must disappear when the next one
    // replaces it. The two max-age Puts share the empty ETag and so the path; the second is
    // accepted, not reported as already cached.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(RESULT_OK, Put(uri, "\"v" + std::to_string(i) + "\"", "version " + std::to_string(i)));
    ASSERT_EQ(RESULT_OK, Put(uri, "", "by max-age", 10));
    ASSERT_EQ(RESULT_OK, Put(uri, "", "by max-age again", 10));
    ASSERT_EQ(RESULT_OK, Flush(m_Cache));
    std::vector<std::string> files = Files();
    // Leaves the index, the lock file and the one current content file. The listing order of a
    // folder is not fixed, so both lists are sorted.
    std::vector<std::string> want = {"index", "lock", ContentPath(uri, "").substr(m_Path.size() + 1)};
    std::sort(files.begin(), files.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, files);
    EXPECT_EQ("by max-age again", Fetch(uri, ""));
}

TEST_F(HttpCacheTest, SecondOpenerOfTheFolderIsRefused)
{
    ASSERT_EQ(RESULT_OK, OpenCache());
    wytest::LogCapture log;
    NewParams params;
    params.m_Path = m_Path.c_str();
    Cache* second = nullptr;
    // The lock refuses even an opener in the same process, and the folder can be opened again once
    // the first cache is closed.
    EXPECT_EQ(RESULT_IO_ERROR, Open(&params, &second));
    EXPECT_EQ(nullptr, second);
    EXPECT_TRUE(log.Contains("ERROR:WYLIB: Unable to use '" + m_Path +
                             "' as http cache directory. It is in use by another process."));
    ASSERT_EQ(RESULT_OK, Close(m_Cache));
    m_Cache = nullptr;
    ASSERT_EQ(RESULT_OK, Open(&params, &second));
    m_Cache = second;
}

TEST_F(HttpCacheTest, FailuresRemoveTheEntry)
{
    ASSERT_EQ(RESULT_OK, OpenCache());
    wytest::LogCapture log;

    // Content file gone behind the cache's back.
    ASSERT_EQ(RESULT_OK, Put("http://localhost/gone", "\"1\"", "x"));
    unlink(ContentPath("http://localhost/gone", "\"1\"").c_str());
    EXPECT_EQ("<2>", Fetch("http://localhost/gone", "\"1\""));
    EXPECT_TRUE(log.Contains("ERROR:WYLIB: Unable to open " + ContentPath("http://localhost/gone", "\"1\"")));
    EntryInfo info;
    EXPECT_EQ(RESULT_NO_ENTRY, GetInfo(m_Cache, "http://localhost/gone", &info));

    // A file where the content's sub-folder must go makes End fail.
    std::string content = ContentPath("http://localhost/blocked", "\"1\"");
    std::string sub = content.substr(0, content.rfind('/'));
    // The sub-folder may exist from an earlier entry, and WriteFile cannot open a path that is a
    // folder.
    wytest::RemoveTree(sub);
    WriteFile(sub, "not a folder");
    // Begin and both Adds still succeed because the body first goes to temp0000; only the rename
    // in End meets the plain file. The entry and the temporary file must both be gone afterwards.
    EXPECT_EQ(RESULT_IO_ERROR, Put("http://localhost/blocked", "\"1\"", "y"));
    EXPECT_TRUE(log.Contains("ERROR:WYLIB: Unable to rename temporary cache file from '" + m_Path + "/temp0000' to '" +
                             content + "'."));
    EXPECT_EQ(RESULT_NO_ENTRY, GetInfo(m_Cache, "http://localhost/blocked", &info));
    EXPECT_FALSE(Exists(m_Path + "/temp0000"));
}

TEST_F(HttpCacheTest, ReleaseOfWhatWasNotHandedOutStopsTheProgram)
{
    ASSERT_EQ(RESULT_OK, OpenCache());
    ASSERT_EQ(RESULT_OK, Put("http://localhost/a", "\"1\"", "a"));
    FILE* f = nullptr;
    uint64 checksum;
    ASSERT_EQ(RESULT_OK, Get(m_Cache, "http://localhost/a", "\"1\"", &f, &checksum));
    // The call runs in a child process, so the read lock in this process is still held for the
    // next check and for the real Release.
    EXPECT_DEATH(Release(m_Cache, "http://localhost/b", "\"1\"", f), "entry");
    EXPECT_DEATH(Release(m_Cache, "http://localhost/a", "\"2\"", f),
                 "entry->m_Info.m_IdentifierHash == identifier_hash");
    Release(m_Cache, "http://localhost/a", "\"1\"", f);
    // f has been given back, so another open stream is passed. The lock count is 0 by now, and the
    // call must stop on that.
    FILE* g = fopen("/dev/null", "rb");
    EXPECT_DEATH(Release(m_Cache, "http://localhost/a", "\"1\"", g), "entry->m_ReadLockCount > 0");
    fclose(g);
}
