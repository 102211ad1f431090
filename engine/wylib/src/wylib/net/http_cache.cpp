/*
 * Keeps HTTP response bodies in a folder, one file per entry, with a table in memory keyed by the
 * URI's hash and an index file that carries the table from one run to the next. A write goes
 * through Begin, Add and then End or Abort: the bytes land in a temporary file, which End renames
 * to a name hashed from URI and tag. A read goes through Get, then Release or Discard with the
 * same URI and tag. Open locks the folder and loads the index; Flush, which Close also runs,
 * rewrites it if something changed. The cache's mutex guards the table.
 */
#include "wylib/http_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "wylib/byte_order.h"
#include "wylib/dstrings.h"
#include "wylib/hash.h"
#include "wylib/hashtable.h"
#include "wylib/net/http_cache_private.h"
#include "wylib/index_pool.h"
#include "wylib/log.h"
#include "wylib/mutex.h"
#include "wylib/stringpool.h"
#include "wylib/time.h"
#include "wylib/wyassert.h"

namespace wyHttpCache
{
    // Also the limit on writes open at the same time: with 16 creators in use, the next Begin
    // returns RESULT_OUT_OF_RESOURCES until an End or Abort gives a slot back.
    static const uint32 MAX_CACHE_CREATORS = 16;
    static const uint32 MAX_URI_LENGTH = RECORD_URI_SIZE - 1;
    static const uint32 PATH_SIZE = 4096;

    // ---- index format ----

    // Copies a text field, cut so that it ends in a NUL inside the field.
    static void CopyField(char* dst, const char* src, uint32 field_size)
    {
        // Reading stops after field_size - 1 characters, so a source field without a NUL is not
        // overrun. With a field_size of 4, "abcdef" becomes "abc" and a NUL. The size must be at
        // least 1, since 0 - 1 wraps to a huge limit. Bytes after the NUL are left as they were.
        uint32 n = 0;
        while (n < field_size - 1 && src[n])
            ++n;
        memcpy(dst, src, n);
        dst[n] = 0;
    }

    // Checks run from cheap to costly: size and magic, then version, then record count, then the
    // checksum over everything after the header. *count is set only on INDEX_STATUS_OK. The size
    // test comes first because the reads after it assume a full header.
    IndexStatus CheckIndex(const void* data, uint64 size, uint32* count)
    {
        const uint8* p = (const uint8*)data;
        if (size < INDEX_HEADER_SIZE || wyByteOrder::ReadU32LE(p) != INDEX_MAGIC)
            return INDEX_STATUS_INVALID;
        if (wyByteOrder::ReadU32LE(p + 4) != INDEX_VERSION)
            return INDEX_STATUS_VERSION;
        // The division rounds down, so a partial record at the end is not counted, though its
        // bytes still enter the checksum.
        uint64 records = (size - INDEX_HEADER_SIZE) / INDEX_RECORD_SIZE;
        // The second limit keeps the cast to a 32-bit length for the hash call below from dropping
        // high bits of the size.
        if (records > 0xffff0000u || size - INDEX_HEADER_SIZE > 0xffffffffu)
            return INDEX_STATUS_INVALID;
        uint64 checksum = wyHashBufferNoReverse64(p + INDEX_HEADER_SIZE, (uint32)(size - INDEX_HEADER_SIZE));
        if (checksum != wyByteOrder::ReadU64LE(p + 8))
            return INDEX_STATUS_CORRUPT;
        *count = (uint32)records;
        return INDEX_STATUS_OK;
    }

    // Does no bounds check: the data must have passed CheckIndex and index must be below the count
    // it returned.
    void DecodeRecord(const void* data, uint32 index, IndexRecord* out)
    {
        // The cast makes the product 64 bits wide before it is added to the pointer.
        const uint8* r = (const uint8*)data + INDEX_HEADER_SIZE + (uint64)index * INDEX_RECORD_SIZE;
        out->m_UriHash = wyByteOrder::ReadU64LE(r);
        CopyField(out->m_ETag, (const char*)r + RECORD_ETAG_OFFSET, RECORD_ETAG_SIZE);
        CopyField(out->m_URI, (const char*)r + RECORD_URI_OFFSET, RECORD_URI_SIZE);
        out->m_IdentifierHash = wyByteOrder::ReadU64LE(r + RECORD_IDENTIFIER_OFFSET);
        out->m_LastAccessed = wyByteOrder::ReadU64LE(r + RECORD_LAST_ACCESSED_OFFSET);
        out->m_Expires = wyByteOrder::ReadU64LE(r + RECORD_EXPIRES_OFFSET);
        out->m_Checksum = wyByteOrder::ReadU64LE(r + RECORD_CHECKSUM_OFFSET);
    }

    void EncodeRecord(const IndexRecord* record, uint8* out)
    {
        // CopyField writes nothing past the NUL, so the record is zeroed first. Otherwise
        // leftovers of the previous record in a reused buffer would reach the file and its
        // checksum.
        memset(out, 0, INDEX_RECORD_SIZE);
        wyByteOrder::WriteU64LE(out, record->m_UriHash);
        CopyField((char*)out + RECORD_ETAG_OFFSET, record->m_ETag, RECORD_ETAG_SIZE);
        CopyField((char*)out + RECORD_URI_OFFSET, record->m_URI, RECORD_URI_SIZE);
        wyByteOrder::WriteU64LE(out + RECORD_IDENTIFIER_OFFSET, record->m_IdentifierHash);
        wyByteOrder::WriteU64LE(out + RECORD_LAST_ACCESSED_OFFSET, record->m_LastAccessed);
        wyByteOrder::WriteU64LE(out + RECORD_EXPIRES_OFFSET, record->m_Expires);
        wyByteOrder::WriteU64LE(out + RECORD_CHECKSUM_OFFSET, record->m_Checksum);
    }

    // The checksum covers the records and not the header, so a header can be written before its
    // final value is known and then overwritten in place.
    void EncodeHeader(uint64 checksum, uint8* out)
    {
        wyByteOrder::WriteU32LE(out, INDEX_MAGIC);
        wyByteOrder::WriteU32LE(out + 4, INDEX_VERSION);
        wyByteOrder::WriteU64LE(out + 8, checksum);
    }

    // ---- the cache ----

    struct Entry
    {
        EntryInfo m_Info;
        // Files handed out by Get and not yet returned through Release or Discard. Begin refuses
        // to replace an entry while this is above zero.
        uint32 m_ReadLockCount;
        // Set from Begin until End. Meanwhile Get answers RESULT_LOCKED and FlushEntry leaves the
        // entry out of the index, because its content file is not in place yet.
        uint8 m_WriteLock : 1;
    };

    // State of one unfinished write. It refers to its entry by hash rather than by pointer, since
    // other calls may change the table between Begin and End.
    struct CacheCreator
    {
        char* m_Filename;
        FILE* m_File;
        HashState64 m_ChecksumState;
        uint64 m_IdentifierHash;
        uint64 m_UriHash;
        // Slot number in m_CacheCreators, which is also the number in the temporary file's name.
        // It goes back to the pool when the write ends.
        uint16 m_Index;
        // Stays set after the first failed write, so that End discards the file instead of
        // publishing a truncated body.
        uint8 m_Error : 1;
    };

    // Owns the path string, the mutex, the string pool and the lock file's descriptor; Close
    // releases them.
    struct Cache
    {
        char* m_Path;
        // In the units of wyTime::GetTime, a million times the value in NewParams; all bits set
        // stands for no age limit.
        uint64 m_MaxCacheEntryAge;
        wyHashTable64<Entry> m_CacheTable;
        wyMutex::Mutex m_Mutex;
        wyIndexPool16 m_CacheCreatorsPool;
        CacheCreator m_CacheCreators[MAX_CACHE_CREATORS];
        ConsistencyPolicy m_ConsistencyPolicy;
        wyStringPool::Pool* m_StringPool;
        int m_LockFile;
        // True when the table holds something the index file lacks; Flush does nothing while it is
        // false.
        bool m_Changed;
    };

    NewParams::NewParams()
    {
        SetDefaultParams(this);
    }

    void SetDefaultParams(NewParams* params)
    {
        params->m_Path = 0;
        // Five days in seconds, 432000. m_Path has no default and must be set before Open, which
        // asserts on it.
        params->m_MaxCacheEntryAge = 60 * 60 * 24 * 5;
    }

    static bool IndexPath(Cache* cache, char* out)
    {
        return wySNPrintf(out, PATH_SIZE, "%s/%s", cache->m_Path, "index") >= 0;
    }

    // Spreads content files over subfolders named by the first two hex digits. Identifier
    // 0x0123456789abcdef gives "<path>/01/23456789abcdef": the shift starts at 60 for the top
    // digit and falls by 4 to 0 for the last. Returns false if the path does not fit in PATH_SIZE,
    // which is the size out must have.
    static bool ContentPath(Cache* cache, uint64 identifier, char* out)
    {
        static const char digits[] = "0123456789abcdef";
        char hex[17];
        for (int i = 0; i < 16; ++i)
            hex[i] = digits[(identifier >> (60 - 4 * i)) & 0xf];
        hex[16] = 0;
        return wySNPrintf(out, PATH_SIZE, "%s/%c%c/%s", cache->m_Path, hex[0], hex[1], hex + 2) >= 0;
    }

    // Names the content by URI and tag together, so a new tag for the same URI gets a new file.
    // With an empty tag only the URI counts, and a rewrite then reuses the same name; Begin and
    // End both handle that case.
    static uint64 IdentifierHash(const char* uri, const char* etag)
    {
        HashState64 state;
        wyHashInit64(&state, false);
        wyHashUpdateBuffer64(&state, uri, (uint32)strlen(uri));
        wyHashUpdateBuffer64(&state, etag, (uint32)strlen(etag));
        return wyHashFinal64(&state);
    }

    // Table key. The tag is left out, so a URI has one entry at a time and a new version replaces
    // the old one.
    static uint64 UriHash(const char* uri)
    {
        return wyHashBufferNoReverse64(uri, (uint32)strlen(uri));
    }

    // Removes a content file; a file that is not there is no failure.
    static bool RemoveContent(Cache* cache, uint64 identifier, bool log_failure)
    {
        char path[PATH_SIZE];
        if (!ContentPath(cache, identifier, path))
            return false;
        if (unlink(path) == 0 || errno == ENOENT || errno == ENOTDIR)
            return true;
        if (log_failure)
            wyLogWarning("Unable to remove %s", path);
        return false;
    }

    // Drops an entry with its content file, so that the folder holds files
    // of table entries only.
    static void RemoveEntry(Cache* cache, uint64 uri_hash)
    {
        Entry* entry = cache->m_CacheTable.Get(uri_hash);
        if (!entry)
            return;
        // The identifier is read from the entry before Erase, after which the pointer must not be
        // used. Callers that hold an Entry pointer for this hash must drop it too.
        RemoveContent(cache, entry->m_Info.m_IdentifierHash, true);
        cache->m_CacheTable.Erase(uri_hash);
        cache->m_Changed = true;
    }

    static void RemoveIndexFile(const char* path)
    {
        unlink(path);
    }

    // Fills the table from the index file. A missing file just means an empty cache. Takes no
    // mutex, because Open has not handed the cache out yet.
    static void LoadIndex(Cache* cache)
    {
        char path[PATH_SIZE];
        if (!IndexPath(cache, path))
            return;
        FILE* f = fopen(path, "rbe");
        if (!f)
            return;
        uint8* data = 0;
        long size = -1;
        if (fseek(f, 0, SEEK_END) == 0)
            size = ftell(f);
        if (size >= 0 && fseek(f, 0, SEEK_SET) == 0)
        {
            // An empty file still gets a one-byte buffer, so data is not null. With size 0 the
            // read is skipped, CheckIndex answers INDEX_STATUS_INVALID and the file is removed,
            // whereas a read error returns below and leaves the file in place.
            data = (uint8*)malloc(size > 0 ? (size_t)size : 1);
            if (data && size > 0 && fread(data, 1, (size_t)size, f) != (size_t)size)
            {
                free(data);
                data = 0;
            }
        }
        fclose(f);
        if (!data)
        {
            wyLogError("Unable to read cache index file '%s'", path);
            return;
        }

        uint32 count = 0;
        IndexStatus status = CheckIndex(data, (uint64)size, &count);
        // An index of another version is removed without a log message, and the cache starts
        // empty.
        if (status != INDEX_STATUS_OK)
        {
            if (status == INDEX_STATUS_INVALID)
                wyLogError("Invalid cache index file '%s'. Removing file.", path);
            else if (status == INDEX_STATUS_CORRUPT)
                wyLogError("Corrupt cache index file '%s'. Removing file.", path);
            RemoveIndexFile(path);
            free(data);
            return;
        }

        // Room for the loaded records plus 128 more, with two buckets for every three entries: 10
        // records give (20 + 256) / 3 = 92 buckets and room for 138.
        cache->m_CacheTable.SetCapacity((2 * count + 256) / 3, count + 128);
        uint64 now = wyTime::GetTime();
        IndexRecord* record = (IndexRecord*)malloc(sizeof(IndexRecord));
        WY_ASSERT(record);
        for (uint32 i = 0; i < count; ++i)
        {
            DecodeRecord(data, i, record);
            // An entry lives for the allowed age after its last use. Last used at 1000000 with the
            // default age of 432000000000, it is kept while now is at most 432001000000. If the
            // sum wraps, it is raised to the largest value, so a huge age means no expiry.
            uint64 last_use = record->m_LastAccessed + cache->m_MaxCacheEntryAge;
            if (last_use < record->m_LastAccessed)
                last_use = ~(uint64)0;
            if (last_use < now)
            {
                if (!RemoveContent(cache, record->m_IdentifierHash, true))
                    cache->m_Changed = true;
                continue;
            }
            Entry entry;
            // Clears the lock count, the write lock and the verified flag, none of which is stored
            // in the index: loaded entries start unlocked and unverified.
            memset((void*)&entry, 0, sizeof(entry));
            // Copies the whole field of the entry, so the record's m_ETag must not be the smaller
            // of the two.
            memcpy(entry.m_Info.m_ETag, record->m_ETag, sizeof(entry.m_Info.m_ETag));
            entry.m_Info.m_URI = wyStringPool::Add(cache->m_StringPool, record->m_URI);
            entry.m_Info.m_IdentifierHash = record->m_IdentifierHash;
            entry.m_Info.m_LastAccessed = record->m_LastAccessed;
            entry.m_Info.m_Expires = record->m_Expires;
            entry.m_Info.m_Checksum = record->m_Checksum;
            // The table holds count + 128 entries, and duplicates only overwrite.
            cache->m_CacheTable.Put(record->m_UriHash, entry);
        }
        free(record);
        free(data);
    }

    // A second opener of the folder (another process, or another cache in
    // this one) would write the same temporary files and overwrite the
    // index: the lock file admits one. The lock ends with the process.
    static int LockFolder(const char* folder)
    {
        char path[PATH_SIZE];
        if (wySNPrintf(path, sizeof(path), "%s/%s", folder, "lock") < 0)
            return -1;
        // O_CLOEXEC keeps a program started by this process from inheriting the descriptor and
        // holding the lock after the cache is closed.
        int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
        {
            wyLogError("Unable to open lock file '%s' (%d)", path, errno);
            return -1;
        }
        // LOCK_NB makes a second opener fail at once instead of waiting for the first to finish.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            wyLogError("Unable to use '%s' as http cache directory. It is in use by another process.", folder);
            close(fd);
            return -1;
        }
        return fd;
    }

    // On success the caller owns *out and must pass it to Close; on failure *out is null. An index
    // that cannot be used does not fail the call, it only leaves the table empty.
    Result Open(NewParams* params, Cache** out)
    {
        WY_ASSERT(params && out);
        WY_ASSERT(params->m_Path);
        *out = 0;
        const char* path = params->m_Path;
        // Paths inside the folder must fit the path buffers.
        if (strlen(path) > PATH_SIZE - 32)
        {
            wyLogError("Unable to use '%s' as http cache directory. Path is too long.", path);
            return RESULT_INVALID_PATH;
        }
        struct stat st;
        if (stat(path, &st) != 0)
        {
            // Creates only the last folder of the path; its parents must exist.
            if (mkdir(path, 0755) != 0)
            {
                wyLogError("Unable to create directory '%s' (%d)", path, errno);
                return RESULT_IO_ERROR;
            }
        }
        else if (!S_ISDIR(st.st_mode))
        {
            wyLogError("Unable to use '%s' as http cache directory. Path exists and is not a directory.", path);
            return RESULT_INVALID_PATH;
        }
        // The lock is taken before the index is read and before anything is allocated, so a
        // refused opener has touched neither the index nor the content, and has nothing to free.
        int lock = LockFolder(path);
        if (lock < 0)
            return RESULT_IO_ERROR;

        Cache* cache = new Cache;
        cache->m_Path = strdup(path);
        WY_ASSERT(cache->m_Path);
        uint64 age = params->m_MaxCacheEntryAge;
        // Seconds to microseconds. An age too large to multiply becomes the largest value instead
        // of wrapping to a short one.
        cache->m_MaxCacheEntryAge = age > ~(uint64)0 / 1000000 ? ~(uint64)0 : age * 1000000;
        cache->m_CacheTable.SetCapacity(11, 32);
        cache->m_Mutex = wyMutex::New();
        cache->m_CacheCreatorsPool.SetCapacity(MAX_CACHE_CREATORS);
        memset((void*)cache->m_CacheCreators, 0, sizeof(cache->m_CacheCreators));
        cache->m_ConsistencyPolicy = CONSISTENCY_POLICY_VERIFY;
        cache->m_StringPool = wyStringPool::New();
        cache->m_LockFile = lock;
        cache->m_Changed = false;

        LoadIndex(cache);
        *out = cache;
        return RESULT_OK;
    }

    // Needs m_File already closed. The index is read before the memset clears it, and the zeroed
    // slot then gives Close no file to close and no name to free.
    static void FreeCreator(Cache* cache, CacheCreator* creator)
    {
        free(creator->m_Filename);
        uint16 index = creator->m_Index;
        memset((void*)creator, 0, sizeof(*creator));
        cache->m_CacheCreatorsPool.Push(index);
    }

    // Frees the cache even when the flush fails; the result only tells whether the index was
    // written. No other thread may be using the cache, and creators still open become invalid.
    Result Close(Cache* cache)
    {
        WY_ASSERT(cache);
        for (uint32 i = 0; i < MAX_CACHE_CREATORS; ++i)
        {
            CacheCreator* c = &cache->m_CacheCreators[i];
            if (c->m_File)
                fclose(c->m_File);
            free(c->m_Filename);
        }
        // The flush comes before the folder lock is closed, so another process cannot open the
        // folder while the index is being written. Flush has let go of the mutex by the time it is
        // deleted below.
        Result r = Flush(cache);
        wyStringPool::Delete(cache->m_StringPool);
        wyMutex::Delete(cache->m_Mutex);
        close(cache->m_LockFile);
        free(cache->m_Path);
        delete cache;
        return r;
    }

    namespace
    {
        struct FlushContext
        {
            Cache* m_Cache;
            FILE* m_File;
            HashState64 m_State;
            IndexRecord* m_Record;
            uint8 m_Bytes[INDEX_RECORD_SIZE];
            bool m_Error;
        };
    }

    // Writes one record and adds the same bytes to the running checksum. After a write error the
    // remaining entries are still visited but skipped.
    static void FlushEntry(FlushContext* ctx, const uint64* key, Entry* entry)
    {
        if (ctx->m_Error)
            return;
        // A write that has not reached End has no content file under its final name, so a record
        // for it would point at nothing.
        if (entry->m_WriteLock)
        {
            wyLogWarning("Invalid http cache state. Not yet flushed cache entry (etag: %s).", entry->m_Info.m_ETag);
            return;
        }
        IndexRecord* r = ctx->m_Record;
        r->m_UriHash = *key;
        CopyField(r->m_ETag, entry->m_Info.m_ETag, sizeof(r->m_ETag));
        CopyField(r->m_URI, entry->m_Info.m_URI, sizeof(r->m_URI));
        r->m_IdentifierHash = entry->m_Info.m_IdentifierHash;
        r->m_LastAccessed = entry->m_Info.m_LastAccessed;
        r->m_Expires = entry->m_Info.m_Expires;
        r->m_Checksum = entry->m_Info.m_Checksum;
        EncodeRecord(r, ctx->m_Bytes);
        wyHashUpdateBuffer64(&ctx->m_State, ctx->m_Bytes, INDEX_RECORD_SIZE);
        if (fwrite(ctx->m_Bytes, 1, INDEX_RECORD_SIZE, ctx->m_File) != INDEX_RECORD_SIZE)
            ctx->m_Error = true;
    }

    Result Flush(Cache* cache)
    {
        WY_ASSERT(cache);
        WY_MUTEX_SCOPED_LOCK(cache->m_Mutex);
        if (!cache->m_Changed)
            return RESULT_OK;
        // Cleared before the write; the error paths set it again.
        cache->m_Changed = false;
        wyLogInfo("Flushing http cache to disk");

        char path[PATH_SIZE];
        IndexPath(cache, path);
        FILE* f = fopen(path, "wbe");
        if (!f)
        {
            wyLogError("Unable to open index file '%s'", path);
            // Still to be written: a later flush tries again.
            cache->m_Changed = true;
            return RESULT_IO_ERROR;
        }
        FlushContext* ctx = (FlushContext*)malloc(sizeof(FlushContext));
        WY_ASSERT(ctx);
        ctx->m_Cache = cache;
        ctx->m_File = f;
        ctx->m_Record = (IndexRecord*)malloc(sizeof(IndexRecord));
        WY_ASSERT(ctx->m_Record);
        ctx->m_Error = false;
        wyHashInit64(&ctx->m_State, false);

        uint8 header[INDEX_HEADER_SIZE];
        // Header with a zero checksum, to hold the place until the records are hashed. If the
        // process stops before the real one is written, CheckIndex finds a mismatch on the next
        // load and the index is discarded.
        EncodeHeader(0, header);
        if (fwrite(header, 1, sizeof(header), f) != sizeof(header))
            ctx->m_Error = true;
        // The records are hashed piece by piece in file order, which must give the same value as
        // the single hash over the whole block in CheckIndex.
        cache->m_CacheTable.Iterate(FlushEntry, ctx);
        if (!ctx->m_Error)
        {
            EncodeHeader(wyHashFinal64(&ctx->m_State), header);
            if (fseek(f, 0, SEEK_SET) != 0 || fwrite(header, 1, sizeof(header), f) != sizeof(header))
                ctx->m_Error = true;
        }
        bool error = ctx->m_Error;
        free(ctx->m_Record);
        free(ctx);
        // Buffered bytes reach the file at fclose, which can fail too.
        if (fclose(f) != 0)
            error = true;
        if (error)
        {
            wyLogError("Error writing to index file '%s'", path);
            // A half-written index is deleted rather than left for the next run; the table in
            // memory is still complete, so a later Flush can write it again.
            RemoveIndexFile(path);
            cache->m_Changed = true;
            return RESULT_IO_ERROR;
        }
        return RESULT_OK;
    }

    // Reserves the entry for writing and opens its temporary file. The caller must finish the
    // creator with End or Abort, or the entry stays write-locked. The checks that return early
    // leave an existing entry unchanged; once the entry has been filled in below, a failure
    // removes it.
    static Result BeginInternal(Cache* cache, const char* uri, const char* etag, uint32 max_age, CacheCreator** out)
    {
        WY_ASSERT(cache && uri && etag && out);
        *out = 0;
        WY_MUTEX_SCOPED_LOCK(cache->m_Mutex);
        // Without a tag or a lifetime there would be nothing to revalidate with and no time during
        // which the entry counts as valid.
        if (etag[0] == 0 && max_age == 0)
        {
            wyLogError("Trying to cache an entry with no tag and max-age set to 0");
            return RESULT_INVAL;
        }
        // The index keeps URIs of at most 2047 characters.
        if (strlen(uri) > MAX_URI_LENGTH)
        {
            wyLogError("Unable to cache uri longer than %u characters", MAX_URI_LENGTH);
            return RESULT_INVAL;
        }
        uint64 uri_hash = UriHash(uri);
        uint64 identifier = IdentifierHash(uri, etag);

        Entry* entry = cache->m_CacheTable.Get(uri_hash);
        if (entry)
        {
            // The same URI and tag mean the same content, so there is nothing to write. Without a
            // tag the identifier is equal for every version of the URI, so an untagged entry may
            // be replaced under its own name.
            if (entry->m_Info.m_IdentifierHash == identifier && etag[0] != 0)
            {
                wyLogWarning("Trying to update existing cache entry for uri: '%s' with etag: '%s'.", uri, etag);
                return RESULT_ALREADY_CACHED;
            }
            // A reader still has to pass the old tag to Release, which asserts that the entry's
            // identifier matches.
            if (entry->m_ReadLockCount > 0)
            {
                wyLogWarning("Cache entry for uri: '%s' with etag: '%s' is locked. Cannot update.", uri, etag);
                return RESULT_LOCKED;
            }
            if (entry->m_WriteLock)
            {
                wyLogWarning("Cache entry for uri: '%s' with etag: '%s' is already locked for update.", uri, etag);
                return RESULT_LOCKED;
            }
            // The old content is replaced under another name: remove it now
            // rather than leave it in the folder for good.
            if (entry->m_Info.m_IdentifierHash != identifier)
                RemoveContent(cache, entry->m_Info.m_IdentifierHash, true);
        }
        else
        {
            // Grows by the same rule as LoadIndex: a full table of 32 gets (64 + 256) / 3 = 106
            // buckets and room for 160 entries.
            if (cache->m_CacheTable.Full())
            {
                uint32 n = cache->m_CacheTable.Size();
                uint32 buckets = (2 * n + 256) / 3;
                cache->m_CacheTable.SetCapacity(buckets ? buckets : 1, n + 128);
            }
            Entry fresh;
            memset((void*)&fresh, 0, sizeof(fresh));
            cache->m_CacheTable.Put(uri_hash, fresh);
            // Fetches the table's own entry, since the fields below must be set there and not in
            // the local variable.
            entry = cache->m_CacheTable.Get(uri_hash);
        }

        uint64 now = wyTime::GetTime();
        CopyField(entry->m_Info.m_ETag, etag, sizeof(entry->m_Info.m_ETag));
        entry->m_Info.m_URI = wyStringPool::Add(cache->m_StringPool, uri);
        entry->m_Info.m_IdentifierHash = identifier;
        entry->m_Info.m_LastAccessed = now;
        // The cast comes before the multiplication because a max_age of 4295 already exceeds 32
        // bits once scaled. A max_age of 60 gives now + 60000000. Tagged entries store 0, which
        // FillInfo reports as not valid.
        entry->m_Info.m_Expires = max_age != 0 ? now + (uint64)max_age * 1000000 : 0;
        entry->m_WriteLock = 1;

        if (cache->m_CacheCreatorsPool.Remaining() == 0)
        {
            // The entry has been overwritten and write-locked by now. Left in the table without a
            // creator, it would have no End to unlock it.
            RemoveEntry(cache, uri_hash);
            return RESULT_OUT_OF_RESOURCES;
        }
        uint16 index = cache->m_CacheCreatorsPool.Pop();
        char path[PATH_SIZE];
        // Slot 3 gives "temp0003". Writers open at the same time hold different slots, and the
        // folder lock keeps other caches out, so two of them do not share a name.
        wySNPrintf(path, sizeof(path), "%s/temp%04d", cache->m_Path, (int)index);
        FILE* f = fopen(path, "wbe");
        if (!f)
        {
            wyLogError("Unable to open temporary file: '%s'", path);
            // The slot has not been filled in yet, so only its index goes back, without
            // FreeCreator.
            cache->m_CacheCreatorsPool.Push(index);
            RemoveEntry(cache, uri_hash);
            return RESULT_IO_ERROR;
        }
        CacheCreator* creator = &cache->m_CacheCreators[index];
        creator->m_Filename = strdup(path);
        WY_ASSERT(creator->m_Filename);
        creator->m_File = f;
        wyHashInit64(&creator->m_ChecksumState, false);
        creator->m_IdentifierHash = identifier;
        creator->m_UriHash = uri_hash;
        creator->m_Index = index;
        creator->m_Error = 0;
        *out = creator;
        return RESULT_OK;
    }

    Result Begin(Cache* cache, const char* uri, const char* etag, CacheCreator** out)
    {
        return BeginInternal(cache, uri, etag ? etag : "", 0, out);
    }

    Result Begin(Cache* cache, const char* uri, uint32 max_age, CacheCreator** out)
    {
        return BeginInternal(cache, uri, "", max_age, out);
    }

    // May be called any number of times between Begin and End. Takes no mutex because it touches
    // only the creator, so one creator must not be used from two threads at once. After one
    // failure, later calls fail too.
    Result Add(Cache* cache, CacheCreator* cache_creator, const void* data, uint32 length)
    {
        WY_ASSERT(cache && cache_creator);
        WY_ASSERT(cache_creator->m_File && cache_creator->m_Filename);
        wyHashUpdateBuffer64(&cache_creator->m_ChecksumState, data, length);
        if (cache_creator->m_Error)
            return RESULT_IO_ERROR;
        if (length > 0 && fwrite(data, 1, length, cache_creator->m_File) != length)
        {
            wyLogError("Error writing to cache file: '%s'", cache_creator->m_Filename);
            cache_creator->m_Error = 1;
            return RESULT_IO_ERROR;
        }
        return RESULT_OK;
    }

    // Publishes the written file under its final name and unlocks the entry, or removes both. The
    // creator is freed either way and must not be used again.
    Result End(Cache* cache, CacheCreator* cache_creator)
    {
        WY_ASSERT(cache && cache_creator);
        WY_ASSERT(cache_creator->m_File && cache_creator->m_Filename);
        WY_MUTEX_SCOPED_LOCK(cache->m_Mutex);
        // Buffered bytes are written here; losing them is a write error.
        if (fclose(cache_creator->m_File) != 0 && !cache_creator->m_Error)
        {
            wyLogError("Error writing to cache file: '%s'", cache_creator->m_Filename);
            cache_creator->m_Error = 1;
        }
        cache_creator->m_File = 0;
        uint64 uri_hash = cache_creator->m_UriHash;
        uint64 identifier_hash = cache_creator->m_IdentifierHash;
        // The entry must still be there: Begin and Get turn away a write-locked entry, so nothing
        // else removes it in the meantime.
        Entry* entry = cache->m_CacheTable.Get(uri_hash);
        WY_ASSERT(entry);

        bool ok = !cache_creator->m_Error;
        char path[PATH_SIZE];
        if (ok)
            ok = ContentPath(cache, identifier_hash, path);
        if (ok)
        {
            struct stat st;
            if (stat(path, &st) != 0)
            {
                char dir[PATH_SIZE];
                wySNPrintf(dir, sizeof(dir), "%s", path);
                char* slash = strrchr(dir, '/');
                *slash = 0;
                // The subfolder may exist already, made for another entry whose identifier starts
                // with the same two digits; EEXIST is therefore no error.
                if (mkdir(dir, 0755) != 0 && errno != EEXIST)
                {
                    wyLogError("Unable to create directory '%s'", dir);
                    ok = false;
                }
            }
            else if (unlink(path) != 0)
            {
                wyLogError("Unable to remove cache file: %s", path);
                ok = false;
            }
        }
        if (ok)
        {
            WY_ASSERT(entry->m_WriteLock);
            WY_ASSERT(entry->m_Info.m_IdentifierHash == identifier_hash);
            entry->m_WriteLock = 0;
            entry->m_Info.m_Checksum = wyHashFinal64(&cache_creator->m_ChecksumState);
            if (rename(cache_creator->m_Filename, path) != 0)
            {
                int e = errno;
                wyLogError("Unable to rename temporary cache file from '%s' to '%s'. %s (%d)",
                           cache_creator->m_Filename, path, strerror(e), e);
                ok = false;
            }
        }
        if (ok)
        {
            FreeCreator(cache, cache_creator);
            cache->m_Changed = true;
            return RESULT_OK;
        }
        // The name must be used before FreeCreator releases it; uri_hash was copied out earlier
        // because FreeCreator clears the creator as well.
        unlink(cache_creator->m_Filename);
        FreeCreator(cache, cache_creator);
        RemoveEntry(cache, uri_hash);
        return RESULT_IO_ERROR;
    }

    Result Abort(Cache* cache, CacheCreator* cache_creator)
    {
        WY_ASSERT(cache && cache_creator);
        // End with the error bit set removes the entry and its temporary file.
        cache_creator->m_Error = 1;
        // With the error bit set End returns RESULT_IO_ERROR, which is the expected outcome here
        // and is not passed on. Aborting a replacement does not bring the previous version back:
        // the URI has no entry afterwards.
        End(cache, cache_creator);
        return RESULT_OK;
    }

    static void FillInfo(const Entry* entry, EntryInfo* info, uint64 now)
    {
        *info = entry->m_Info;
        // Validity is worked out at the time of the question and not stored. An entry without a
        // lifetime has m_Expires 0, so it is reported as not valid and depends on its tag.
        info->m_Valid = now < entry->m_Info.m_Expires;
    }

    // Gives the caller the tag for a conditional request. Entries cached by max-age have none and
    // answer RESULT_NO_ETAG. A tag longer than the buffer is cut to size.
    Result GetETag(Cache* cache, const char* uri, char* etag, uint32 size)
    {
        WY_ASSERT(cache && uri && etag);
        WY_MUTEX_SCOPED_LOCK(cache->m_Mutex);
        Entry* entry = cache->m_CacheTable.Get(UriHash(uri));
        if (!entry)
            return RESULT_NO_ENTRY;
        if (entry->m_Info.m_ETag[0] == 0)
            return RESULT_NO_ETAG;
        wyStrlCpy(etag, entry->m_Info.m_ETag, size);
        return RESULT_OK;
    }

    // The copied m_URI points into the cache's string pool, which Close deletes, so it must not be
    // used after that.
    Result GetInfo(Cache* cache, const char* uri, EntryInfo* info)
    {
        WY_ASSERT(cache && uri && info);
        WY_MUTEX_SCOPED_LOCK(cache->m_Mutex);
        Entry* entry = cache->m_CacheTable.Get(UriHash(uri));
        if (!entry)
            return RESULT_NO_ENTRY;
        FillInfo(entry, info, wyTime::GetTime());
        return RESULT_OK;
    }

    // Opens the content for reading and takes a read lock. The file must go back through Release
    // or Discard with the same uri and etag, which close it. Expiry is not checked here; GetInfo
    // reports it. The checksum recorded by End is handed out for the caller to compare, as the
    // content is not verified.
    Result Get(Cache* cache, const char* uri, const char* etag, FILE** file, uint64* checksum)
    {
        WY_ASSERT(cache && uri && file && checksum);
        *file = 0;
        if (!etag)
            etag = "";
        WY_MUTEX_SCOPED_LOCK(cache->m_Mutex);
        uint64 uri_hash = UriHash(uri);
        Entry* entry = cache->m_CacheTable.Get(uri_hash);
        // Comparing identifiers makes a request with another tag a miss, even though the URI has
        // an entry.
        if (!entry || entry->m_Info.m_IdentifierHash != IdentifierHash(uri, etag))
            return RESULT_NO_ENTRY;
        if (entry->m_WriteLock)
        {
            wyLogWarning("Cache entry locked.");
            return RESULT_LOCKED;
        }
        entry->m_Info.m_LastAccessed = wyTime::GetTime();
        // The renewed access time must reach the index, or entries used every
        // run but never rewritten would still expire.
        cache->m_Changed = true;
        char path[PATH_SIZE];
        ContentPath(cache, entry->m_Info.m_IdentifierHash, path);
        FILE* f = fopen(path, "rbe");
        if (!f)
        {
            wyLogError("Unable to open %s", path);
            // The index may list content that is no longer in the folder. Dropping the entry lets
            // the next Begin store the URI again.
            cache->m_CacheTable.Erase(uri_hash);
            return RESULT_NO_ENTRY;
        }
        ++entry->m_ReadLockCount;
        *file = f;
        *checksum = entry->m_Info.m_Checksum;
        return RESULT_OK;
    }

    void Release(Cache* cache, const char* uri, const char* etag, FILE* file)
    {
        WY_ASSERT(cache && uri && file);
        if (!etag)
            etag = "";
        WY_MUTEX_SCOPED_LOCK(cache->m_Mutex);
        uint64 identifier_hash = IdentifierHash(uri, etag);
        Entry* entry = cache->m_CacheTable.Get(UriHash(uri));
        WY_ASSERT(entry);
        WY_ASSERT(entry->m_Info.m_IdentifierHash == identifier_hash);
        // Unlike the hash comparison above, this compares the URI text itself.
        WY_ASSERT(strcmp(uri, entry->m_Info.m_URI) == 0);
        WY_ASSERT(entry->m_ReadLockCount > 0);
        --entry->m_ReadLockCount;
        fclose(file);
    }

    // Ends a read like Release, but also gives up the content, for a caller that found it
    // unusable. The URI has to be fetched and stored again.
    void Discard(Cache* cache, const char* uri, const char* etag, FILE* file)
    {
        WY_ASSERT(cache && uri && file);
        if (!etag)
            etag = "";
        WY_MUTEX_SCOPED_LOCK(cache->m_Mutex);
        const uint64 uri_hash = UriHash(uri);
        Entry* entry = cache->m_CacheTable.Get(uri_hash);
        WY_ASSERT(entry);
        WY_ASSERT(entry->m_Info.m_IdentifierHash == IdentifierHash(uri, etag));
        WY_ASSERT(entry->m_ReadLockCount > 0);
        --entry->m_ReadLockCount;
        fclose(file);
        // Other readers keep the entry until they release it; without its
        // content file the next Get drops it.
        if (entry->m_ReadLockCount == 0)
            RemoveEntry(cache, uri_hash);
        else
            RemoveContent(cache, entry->m_Info.m_IdentifierHash, true);
    }

    // The flag lives in memory only, so the index does not need rewriting and m_Changed is left
    // alone.
    Result SetVerified(Cache* cache, const char* uri, bool verified)
    {
        WY_ASSERT(cache && uri);
        WY_MUTEX_SCOPED_LOCK(cache->m_Mutex);
        Entry* entry = cache->m_CacheTable.Get(UriHash(uri));
        if (!entry)
            return RESULT_NO_ENTRY;
        entry->m_Info.m_Verified = verified ? 1 : 0;
        return RESULT_OK;
    }

    // Counts entries still being written as well, since Begin puts them in the table.
    uint32 GetEntryCount(Cache* cache)
    {
        WY_ASSERT(cache);
        WY_MUTEX_SCOPED_LOCK(cache->m_Mutex);
        return cache->m_CacheTable.Size();
    }

    // The policy is only kept here for callers to read back; Get hands out content the same way
    // under either setting.
    void SetConsistencyPolicy(Cache* cache, ConsistencyPolicy policy)
    {
        WY_ASSERT(cache);
        WY_MUTEX_SCOPED_LOCK(cache->m_Mutex);
        cache->m_ConsistencyPolicy = policy;
    }

    ConsistencyPolicy GetConsistencyPolicy(Cache* cache)
    {
        WY_ASSERT(cache);
        WY_MUTEX_SCOPED_LOCK(cache->m_Mutex);
        return cache->m_ConsistencyPolicy;
    }

    namespace
    {
        struct IterateContext
        {
            void* m_Context;
            void (*m_Callback)(void* context, const EntryInfo* entry_info);
            // Taken once before the walk, so that entries are judged against the same moment.
            uint64 m_Now;
        };
    }

    static void IterateEntry(IterateContext* ctx, const uint64*, Entry* entry)
    {
        // A copy on the stack: the callback must not keep the pointer after it returns, nor can it
        // change the entry through it.
        EntryInfo info;
        FillInfo(entry, &info, ctx->m_Now);
        ctx->m_Callback(ctx->m_Context, &info);
    }

    // The callback runs with the cache's mutex held, so it should be short and should not call
    // back into functions that take the same mutex.
    void Iterate(Cache* cache, void* context, void (*callback)(void* context, const EntryInfo* entry_info))
    {
        WY_ASSERT(cache && callback);
        WY_MUTEX_SCOPED_LOCK(cache->m_Mutex);
        IterateContext ctx = {context, callback, wyTime::GetTime()};
        cache->m_CacheTable.Iterate(IterateEntry, &ctx);
    }
}
