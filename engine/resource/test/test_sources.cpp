// Content sources without a network: folder, mounted archive and the
// built-in archive searched before either.
#include <stdlib.h>

#include <string>
#include <vector>

#include "archive_fixture.h"
#include "factory_fixture.h"

using namespace wyResource;
using wytest::ArchiveItem;
using wytest::ContentOf;
using wytest::FactoryTest;
using wytest::LogCapture;

namespace
{
    const uint32 COMPRESS = wyArchiveWriter::OPTION_COMPRESS;
    const uint32 ENCRYPT = wyArchiveWriter::OPTION_ENCRYPT;

    // Index of name in the archive's (sorted) entry table.
    uint32 EntryIndex(const std::vector<ArchiveItem>& items, const std::string& name)
    {
        uint32 index = 0;
        for (const ArchiveItem& item : items)
            if (item.m_Name < name)
                ++index;
        return index;
    }
}

TEST_F(FactoryTest, ArchiveRoot)
{
    std::string big = wytest::CompressibleText(3u << 20, 1);
    std::vector<ArchiveItem> items = {
        {"/a/plain.txt", "plain", 0},
        {"/a/packed.txt", big, COMPRESS},
        {"/a/secret.dep", "@/a/plain.txt\n", COMPRESS | ENCRYPT},
        {"/broken.txt", wytest::CompressibleText(4096, 2), COMPRESS},
    };
    std::vector<uint8> bytes = wytest::BuildArchive(items);
    // Damage the LZ4 block of /broken.txt: its first token claims a literal
    // run far past the block.
    uint32 index = EntryIndex(items, "/broken.txt");
    ASSERT_NE(wyResourceArchive::STORED, wytest::GetU32(bytes, wytest::RecordField(bytes, index, 12)));
    uint32 data = wytest::GetU32(bytes, wytest::RecordField(bytes, index, 4));
    bytes[data] = 0xF0;
    bytes[data + 1] = 0xFF;
    bytes[data + 2] = 0xFF;
    wytest::TempFile file(bytes);

    ASSERT_TRUE(Make(std::string("arc:") + file.Path()));
    void* plain = 0;
    void* packed = 0;
    void* secret = 0;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/a/plain.txt", &plain));
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/a/packed.txt", &packed));
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/a/secret.dep", &secret));
    EXPECT_EQ("plain", ContentOf(plain));
    EXPECT_EQ(big, ContentOf(packed));
    EXPECT_EQ("@/a/plain.txt\n", ContentOf(secret));
    EXPECT_EQ(DEFAULT_BUFFER_SIZE, m_Factory->m_Buffer.Capacity());

    void* r = 0;
    EXPECT_EQ(RESULT_IO_ERROR, Get(m_Factory, "/broken.txt", &r));
    {
        // Archives look names up: ".." finds nothing and is no error of its own.
        LogCapture log;
        EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, Get(m_Factory, "/a/../a/plain.txt", &r));
        EXPECT_FALSE(log.Contains("leaves the content root"));
        EXPECT_TRUE(log.Contains("WARNING:RESOURCE: Resource not found: /a/../a/plain.txt"));
    }
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, Get(m_Factory, "/a/missing.txt", &r));

    void* raw = 0;
    uint32 size = 0;
    ASSERT_EQ(RESULT_OK, GetRaw(m_Factory, "/a/plain.txt", &raw, &size));
    EXPECT_EQ("plain", std::string((const char*)raw, size));
    free(raw);

    Release(m_Factory, secret);
    Release(m_Factory, packed);
    Release(m_Factory, plain);
}

TEST_F(FactoryTest, BuiltinArchiveComesFirst)
{
    std::vector<ArchiveItem> items = {
        {"/builtins/shadow.txt", "from the built-in archive", COMPRESS},
        {"/builtins/only.dep", "@/disk.txt\n", 0},
    };
    std::vector<uint8> builtins = wytest::BuildArchive(items);
    m_Dir.Write("/builtins/shadow.txt", "from the disk");
    m_Dir.Write("/disk.txt", "disk only");

    ASSERT_TRUE(Make(m_Dir.Uri(), 0, 1024, builtins.data(), (uint32)builtins.size()));
    void* shadow = 0;
    void* only = 0;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/builtins/shadow.txt", &shadow));
    EXPECT_EQ("from the built-in archive", ContentOf(shadow));
    // A built-in resource can depend on the root's files.
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/builtins/only.dep", &only));
    SResourceDescriptor d;
    EXPECT_EQ(RESULT_OK, GetDescriptor(m_Factory, "/disk.txt", &d));
    Release(m_Factory, only);
    Release(m_Factory, shadow);

    // A damaged built-in archive is refused, and the root still serves.
    DeleteFactory(m_Factory);
    builtins[0] = 3;
    LogCapture log;
    ASSERT_TRUE(Make(m_Dir.Uri(), 0, 1024, builtins.data(), (uint32)builtins.size()));
    EXPECT_TRUE(log.Contains("ERROR:RESOURCE: Unable to use the built-in archive"));
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/builtins/shadow.txt", &shadow));
    EXPECT_EQ("from the disk", ContentOf(shadow));
    Release(m_Factory, shadow);
}

// An empty file (a game object without components compiles to one) is an
// empty message from every source, fetched alone or by a resource that
// depends on it: its type functions get a buffer, never a null pointer.
TEST_F(FactoryTest, EmptyEntriesFromEverySource)
{
    const std::vector<ArchiveItem> items = {
        {"/empty.txt", "", 0},
        {"/empty_packed.txt", "", COMPRESS | ENCRYPT},
        {"/outer.dep", "@/empty.txt\n@/empty_packed.txt\n", 0},
    };
    std::vector<uint8> archive = wytest::BuildArchive(items);
    wytest::TempFile file(archive);
    for (const ArchiveItem& item : items)
        m_Dir.Write(item.m_Name.c_str(), item.m_Content);
    wytest::ContentDir other;

    struct Case
    {
        const char* m_Name;
        std::string m_Uri;
        const std::vector<uint8>* m_Builtins;
    } cases[] = {
        {"folder", m_Dir.Uri(), nullptr},
        {"archive", std::string("arc:") + file.Path(), nullptr},
        {"built-in archive", other.Uri(), &archive},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        m_Txt.Reset();
        m_Dep.Reset();
        ASSERT_TRUE(Make(c.m_Uri, RESOURCE_FACTORY_FLAGS_RELOAD_SUPPORT, 1024,
                         c.m_Builtins ? c.m_Builtins->data() : nullptr,
                         c.m_Builtins ? (uint32)c.m_Builtins->size() : 0));
        void* outer = 0;
        ASSERT_EQ(RESULT_OK, Get(m_Factory, "/outer.dep", &outer));
        void* alone = 0;
        ASSERT_EQ(RESULT_OK, Get(m_Factory, "/empty_packed.txt", &alone));
        EXPECT_EQ("", ContentOf(alone));
        EXPECT_EQ(2, m_Txt.m_Creates);
        EXPECT_EQ(RESULT_OK, ReloadResource(m_Factory, "/empty.txt", 0));
        EXPECT_EQ(1, m_Txt.m_Recreates);
        EXPECT_EQ(0, m_Txt.m_NullBuffers);
        void* raw = 0;
        uint32 size = 1;
        ASSERT_EQ(RESULT_OK, GetRaw(m_Factory, "/empty.txt", &raw, &size));
        EXPECT_NE(nullptr, raw);
        EXPECT_EQ(0u, size);
        free(raw);
        Release(m_Factory, alone);
        Release(m_Factory, outer);
        DeleteFactory(m_Factory);
        m_Factory = 0;
    }
}

TEST_F(FactoryTest, FolderRoot)
{
    m_Dir.Write("/folder.txt/inner.txt", "x");
    m_Dir.Write("/unreadable.txt", "secret");
    ASSERT_TRUE(Make(m_Dir.Uri()));
    void* r = 0;
    // A folder is no file.
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, Get(m_Factory, "/folder.txt", &r));
    // A file that cannot be read (when the tests do not run as root).
    std::string path = m_Dir.Path() + "/unreadable.txt";
    chmod(path.c_str(), 0);
    if (geteuid() != 0)
    {
        EXPECT_EQ(RESULT_IO_ERROR, Get(m_Factory, "/unreadable.txt", &r));
    }

    // A root given as a relative folder works from the current folder.
    DeleteFactory(m_Factory);
    char cwd[1024];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)) != 0);
    ASSERT_EQ(0, chdir(m_Dir.Path().c_str()));
    m_Dir.Write("/sub/rel.txt", "relative");
    Make("file:sub");
    EXPECT_EQ(RESULT_OK, Get(m_Factory, "/rel.txt", &r));
    EXPECT_EQ("relative", r ? ContentOf(r) : "");
    if (r)
        Release(m_Factory, r);
    ASSERT_EQ(0, chdir(cwd));
}
