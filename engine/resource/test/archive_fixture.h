// Test helpers: archives built with the archive writer, byte patching of
// their big-endian fields, temporary files, and one way to open an archive
// through each reader (memory, file-backed, mounted).
#ifndef WY_RESOURCE_TEST_ARCHIVE_FIXTURE_H
#define WY_RESOURCE_TEST_ARCHIVE_FIXTURE_H

#include <gtest/gtest.h>
#include <wytest/files.h>
#include <wylib/byte_order.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <archive_writer.h>
#include "resource/mount/archive_mount.h"
#include "resource/resource_archive.h"
#include "resource/resource_archive_private.h"

namespace wytest
{
    struct ArchiveItem
    {
        std::string m_Name;
        std::string m_Content;
        uint32 m_Options;
    };

    // Text that LZ4 shrinks well, deterministic for a seed.
    inline std::string CompressibleText(uint32 size, uint32 seed)
    {
        static const char* words[] = {"sprite", "collection", "material", "render", "font", "vertex", "go", "\n"};
        std::string s;
        uint32 x = seed * 2654435761u + 1;
        while (s.size() < size)
        {
            x = x * 1664525u + 1013904223u;
            s += words[(x >> 24) % 8];
            s += ' ';
        }
        s.resize(size);
        return s;
    }

    // Bytes LZ4 cannot shrink.
    inline std::string NoiseBytes(uint32 size, uint32 seed)
    {
        std::string s(size, '\0');
        uint32 x = seed | 1;
        for (uint32 i = 0; i < size; ++i)
        {
            x ^= x << 13; x ^= x >> 17; x ^= x << 5;
            s[i] = (char)(x >> 7);
        }
        return s;
    }

    inline std::vector<uint8> BuildArchive(const std::vector<ArchiveItem>& items)
    {
        std::vector<wyArchiveWriter::Entry> entries(items.size());
        for (size_t i = 0; i < items.size(); ++i)
        {
            entries[i].m_Name = items[i].m_Name.c_str();
            entries[i].m_Data = items[i].m_Content.data();
            entries[i].m_Size = (uint32)items[i].m_Content.size();
            entries[i].m_Options = items[i].m_Options;
        }
        uint32 key_length = 0;
        const uint8* key = wyResourceArchive::GetKey(&key_length);
        std::vector<uint8> out;
        EXPECT_EQ(wyArchiveWriter::RESULT_OK,
                  wyArchiveWriter::Write(entries.data(), (uint32)entries.size(), key, key_length, &out, 0));
        return out;
    }

    inline uint32 GetU32(const std::vector<uint8>& a, uint32 offset)
    {
        return wyByteOrder::ReadU32BE(a.data() + offset);
    }

    inline void PutU32(std::vector<uint8>* a, uint32 offset, uint32 v)
    {
        wyByteOrder::WriteU32BE(a->data() + offset, v);
    }

    // Offset of field (0 name, 4 data offset, 8 size, 12 compressed size,
    // 16 flags) of table record index.
    inline uint32 RecordField(const std::vector<uint8>& a, uint32 index, uint32 field)
    {
        return GetU32(a, 28) + index * wyResourceArchive::ENTRY_SIZE + field;
    }

    enum ReaderKind
    {
        READER_MEMORY,
        READER_FILE,
        READER_MOUNT,
    };

    inline const char* ReaderName(ReaderKind kind)
    {
        return kind == READER_MEMORY ? "memory" : kind == READER_FILE ? "file" : "mount";
    }

    // An archive opened by one reader. The memory reader gets an exactly
    // sized heap copy, so that any read past the archive is caught by ASan.
    class OpenArchive
    {
    public:
        OpenArchive(ReaderKind kind, const std::vector<uint8>& bytes)
        : m_Kind(kind), m_Copy(0), m_File(0), m_MountInfo(0), m_Archive(0), m_Result(0)
        {
            if (kind == READER_MEMORY)
            {
                m_Copy = (uint8*)malloc(bytes.size() ? bytes.size() : 1);
                if (!bytes.empty())
                    memcpy(m_Copy, bytes.data(), bytes.size());
                m_Result = wyResourceArchive::WrapArchiveBuffer(m_Copy, (uint32)bytes.size(), &m_Archive);
            }
            else
            {
                m_File = new TempFile(bytes);
                if (kind == READER_FILE)
                    m_Result = wyResourceArchive::LoadArchive(m_File->Path(), &m_Archive);
                else
                    m_Result = wyResource::MountArchiveInternal(m_File->Path(), &m_Archive, &m_MountInfo);
            }
        }
        ~OpenArchive()
        {
            if (m_Kind == READER_MOUNT)
                wyResource::UnmountArchiveInternal(m_Archive, m_MountInfo);
            else
                wyResourceArchive::Delete(m_Archive);
            free(m_Copy);
            delete m_File;
        }
        wyResourceArchive::Archive* Get() const { return m_Archive; }
        // The open result (a wyResourceArchive::Result, or a wyResource::Result when mounted).
        int Result() const { return m_Result; }

    private:
        ReaderKind m_Kind;
        uint8* m_Copy;
        TempFile* m_File;
        void* m_MountInfo;
        wyResourceArchive::Archive* m_Archive;
        int m_Result;
    };

    // Finds and reads name into an exactly sized buffer; *result gets the
    // find result when not found, else the read result.
    inline std::string ReadEntry(wyResourceArchive::Archive* a, const char* name, int* result)
    {
        wyResourceArchive::EntryInfo info;
        *result = wyResourceArchive::FindEntry(a, name, &info);
        if (*result != wyResourceArchive::RESULT_OK)
            return std::string();
        std::vector<uint8> buffer(info.m_Size);
        *result = wyResourceArchive::Read(a, &info, buffer.data());
        return std::string(buffer.begin(), buffer.end());
    }
}

#endif
