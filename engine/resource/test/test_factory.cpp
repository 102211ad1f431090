// Factory: type registration, names, sharing and reference counts, limits,
// loops and the buffers that type functions read.
#include <stdlib.h>

#include <string>

#include <wylib/hash.h>
#include "factory_fixture.h"

using namespace wyResource;
using wytest::ContentOf;
using wytest::FactoryTest;
using wytest::LogCapture;

static Result NoCreate(const ResourceCreateParams&) { return RESULT_OK; }
static Result NoDestroy(const ResourceDestroyParams&) { return RESULT_OK; }

TEST(FactoryParams, Defaults)
{
    NewFactoryParams params;
    EXPECT_EQ(1024u, params.m_MaxResources);
    EXPECT_EQ(0u, params.m_Flags);
    EXPECT_EQ(nullptr, params.m_BuiltinsArchive);
    EXPECT_EQ(0u, params.m_BuiltinsArchiveSize);
    EXPECT_EQ(30000000u, params.m_HttpRequestTimeout);
}

TEST_F(FactoryTest, RegisterTypeChecksInOrder)
{
    ASSERT_TRUE(Make(m_Dir.Uri()));
    EXPECT_EQ(RESULT_ALREADY_REGISTERED, RegisterType(m_Factory, "txt", 0, 0, NoCreate, NoDestroy, 0));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, RegisterType(m_Factory, ".png", 0, 0, NoCreate, NoDestroy, 0));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, RegisterType(m_Factory, "png", 0, 0, 0, NoDestroy, 0));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, RegisterType(m_Factory, "png", 0, 0, NoCreate, 0, 0));
    // Two are registered by the fixture; fill up to 128.
    static char names[MAX_RESOURCE_TYPES][8];
    for (uint32 i = 2; i < MAX_RESOURCE_TYPES; ++i)
    {
        snprintf(names[i], sizeof(names[i]), "t%u", i);
        ASSERT_EQ(RESULT_OK, RegisterType(m_Factory, names[i], 0, 0, NoCreate, NoDestroy, 0)) << i;
    }
    // Full is checked before the arguments.
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, RegisterType(m_Factory, ".bad", 0, 0, 0, 0, 0));

    ResourceType type = 0;
    ASSERT_EQ(RESULT_OK, GetTypeFromExtension(m_Factory, "t127", &type));
    const char* extension = 0;
    ASSERT_EQ(RESULT_OK, GetExtensionFromType(m_Factory, type, &extension));
    EXPECT_STREQ("t127", extension);
    EXPECT_EQ(RESULT_UNKNOWN_RESOURCE_TYPE, GetTypeFromExtension(m_Factory, "t1", &type));
    EXPECT_EQ(RESULT_UNKNOWN_RESOURCE_TYPE, GetExtensionFromType(m_Factory, type + 1, &extension));
    EXPECT_EQ(nullptr, extension);
}

TEST_F(FactoryTest, SharedWithReferenceCounts)
{
    m_Dir.Write("/a/x.txt", "hello");
    ASSERT_TRUE(Make(m_Dir.Uri()));
    void* first = 0;
    void* second = 0;
    void* slashed = 0;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/a/x.txt", &first));
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/a/x.txt", &second));
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "//a///x.txt", &slashed));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, slashed);
    EXPECT_EQ("hello", ContentOf(first));
    EXPECT_EQ(1, m_Txt.m_Creates);
    EXPECT_EQ(1, m_Txt.m_Preloads);

    SResourceDescriptor descriptor;
    ASSERT_EQ(RESULT_OK, GetDescriptor(m_Factory, "/a/x.txt", &descriptor));
    EXPECT_EQ(3u, descriptor.m_ReferenceCount);
    std::string canonical = m_Dir.Path() + "/a/x.txt";
    EXPECT_EQ(wyHashString64(canonical.c_str()), descriptor.m_NameHash);
    ResourceType type = 0;
    ASSERT_EQ(RESULT_OK, GetType(m_Factory, first, &type));
    EXPECT_EQ((ResourceType)descriptor.m_ResourceType, type);

    IncRef(m_Factory, first);
    for (int i = 0; i < 3; ++i)
        Release(m_Factory, first);
    EXPECT_EQ(0, m_Txt.m_Destroys);
    Release(m_Factory, first);
    EXPECT_EQ(1, m_Txt.m_Destroys);
    EXPECT_EQ(RESULT_NOT_LOADED, GetDescriptor(m_Factory, "/a/x.txt", &descriptor));
    EXPECT_EQ(RESULT_NOT_LOADED, GetType(m_Factory, first, &type));

    // Loaded again after the last release: a new object.
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/a/x.txt", &first));
    EXPECT_EQ(2, m_Txt.m_Creates);
    Release(m_Factory, first);
}

TEST_F(FactoryTest, RefusedNames)
{
    m_Dir.Write("/ok.txt", "x");
    m_Dir.Write("/dir.v2/noext", "x");
    ASSERT_TRUE(Make(m_Dir.Uri()));
    struct Case
    {
        const char* m_Name;
        Result m_Result;
        const char* m_Line;
    } cases[] = {
        {"", RESULT_RESOURCE_NOT_FOUND, "ERROR:RESOURCE: Empty resource path"},
        {"ok.txt", RESULT_RESOURCE_NOT_FOUND, "ERROR:RESOURCE: Resource path is not absolute (ok.txt)"},
        {"/noext", RESULT_MISSING_FILE_EXTENSION,
         "WARNING:RESOURCE: Unable to load resource: '/noext'. Missing file extension."},
        {"/dir.v2/noext", RESULT_UNKNOWN_RESOURCE_TYPE, "ERROR:RESOURCE: Unknown resource type: v2/noext"},
        {"/missing.txt", RESULT_RESOURCE_NOT_FOUND, "WARNING:RESOURCE: Resource not found: /missing.txt"},
        {"/sub/../ok.txt", RESULT_RESOURCE_NOT_FOUND,
         "ERROR:RESOURCE: Resource path leaves the content root (/sub/../ok.txt)"},
        {"/../ok.txt", RESULT_RESOURCE_NOT_FOUND,
         "ERROR:RESOURCE: Resource path leaves the content root (/../ok.txt)"},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        void* resource = (void*)1;
        EXPECT_EQ(c.m_Result, Get(m_Factory, c.m_Name, &resource)) << c.m_Name;
        EXPECT_EQ(nullptr, resource);
        EXPECT_TRUE(log.Contains(c.m_Line)) << c.m_Name;
        void* raw = 0;
        uint32 size = 0;
        if (c.m_Result == RESULT_RESOURCE_NOT_FOUND)
        {
            EXPECT_EQ(c.m_Result, GetRaw(m_Factory, c.m_Name, &raw, &size)) << c.m_Name;
        }
    }
    EXPECT_EQ(0, m_Txt.m_Creates);

    // Names that only look like "..".
    m_Dir.Write("/..a/b...txt", "dots");
    void* resource = 0;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/..a/b...txt", &resource));
    Release(m_Factory, resource);
}

// A path naming a source file where content holds its compiled kind: the
// line names the compiled path meant.
TEST_F(FactoryTest, ASourceKindsPathNamesTheCompiledKind)
{
    ASSERT_TRUE(Make(m_Dir.Uri()));
    for (const char* kind : {"scriptc", "texturesetc", "texturec"})
        ASSERT_EQ(RESULT_OK, RegisterType(m_Factory, kind, 0, 0, NoCreate, NoDestroy, 0));
    struct Case
    {
        const char* m_Name;
        const char* m_Line;
    } cases[] = {
        {"/main/player.script",
         "Unknown resource type: script (/main/player.script is a source file: content names the compiled .scriptc, "
         "/main/player.scriptc)"},
        {"/a.texture_set", "Unknown resource type: texture_set (/a.texture_set is a source file: content names the "
                           "compiled .texturesetc, /a.texturesetc)"},
        {"/hero.png", "Unknown resource type: png (/hero.png is a source file: content names the compiled .texturec, "
                      "/hero.texturec)"},
        {"/a.weird", "Unknown resource type: weird"},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        void* resource = (void*)1;
        EXPECT_EQ(RESULT_UNKNOWN_RESOURCE_TYPE, Get(m_Factory, c.m_Name, &resource)) << c.m_Name;
        std::string line;
        for (const std::string& l : log.Lines())
            if (l.find("Unknown resource type") != std::string::npos)
                line = l;
        EXPECT_EQ(std::string("ERROR:RESOURCE: ") + c.m_Line + "\n", line) << c.m_Name;
    }
}

TEST_F(FactoryTest, ResourceLimit)
{
    m_Dir.Write("/1.txt", "1");
    m_Dir.Write("/2.txt", "2");
    m_Dir.Write("/3.txt", "3");
    ASSERT_TRUE(Make(m_Dir.Uri(), 0, 2));
    void* a = 0;
    void* b = 0;
    void* c = 0;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/1.txt", &a));
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/2.txt", &b));
    LogCapture log;
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, Get(m_Factory, "/3.txt", &c));
    EXPECT_TRUE(log.Contains("ERROR:RESOURCE: The max number of resources (2) has been passed, tweak "
                             "\"resource.max_resources\" in the config file."));
    // A loaded one is still shared when the tables are full.
    void* again = 0;
    EXPECT_EQ(RESULT_OK, Get(m_Factory, "/1.txt", &again));
    EXPECT_EQ(a, again);
    Release(m_Factory, a);
    Release(m_Factory, again);
    Release(m_Factory, b);
    EXPECT_EQ(RESULT_OK, Get(m_Factory, "/3.txt", &c));
    Release(m_Factory, c);
}

// The tables fill while create runs (its own dependencies take the last
// place): the new object is destroyed and nothing is recorded.
TEST_F(FactoryTest, FullAfterCreateDestroysTheNewObject)
{
    m_Dir.Write("/p.dep", "@/c.txt\n");
    m_Dir.Write("/c.txt", "child");
    ASSERT_TRUE(Make(m_Dir.Uri(), 0, 1));
    void* p = 0;
    LogCapture log;
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, Get(m_Factory, "/p.dep", &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(1, m_Dep.m_Creates);
    EXPECT_EQ(1, m_Dep.m_Destroys);
    // Its destroy released the child.
    EXPECT_EQ(1, m_Txt.m_Destroys);
    SResourceDescriptor d;
    EXPECT_EQ(RESULT_NOT_LOADED, GetDescriptor(m_Factory, "/c.txt", &d));
    EXPECT_TRUE(log.Contains("has been passed"));
}

TEST_F(FactoryTest, CreateFailureLeavesNothing)
{
    m_Dir.Write("/bad.txt", "bad content");
    ASSERT_TRUE(Make(m_Dir.Uri()));
    void* r = 0;
    LogCapture log;
    EXPECT_EQ(RESULT_FORMAT_ERROR, Get(m_Factory, "/bad.txt", &r));
    std::string line = "WARNING:RESOURCE: Unable to create resource: " + m_Dir.Path() + "/bad.txt";
    EXPECT_TRUE(log.Contains(line));
    SResourceDescriptor d;
    EXPECT_EQ(RESULT_NOT_LOADED, GetDescriptor(m_Factory, "/bad.txt", &d));
}

TEST_F(FactoryTest, DependenciesAndLoops)
{
    m_Dir.Write("/a.dep", "@/b.dep\n");
    m_Dir.Write("/b.dep", "@/c.txt\n@/a.dep\n");
    m_Dir.Write("/c.txt", "leaf");
    m_Dir.Write("/self.dep", "@//self.dep\n");
    ASSERT_TRUE(Make(m_Dir.Uri()));

    LogCapture log;
    void* a = 0;
    EXPECT_EQ(RESULT_RESOURCE_LOOP, Get(m_Factory, "/a.dep", &a));
    EXPECT_EQ(nullptr, a);
    std::vector<std::string> expected = {
        "ERROR:RESOURCE: Self referring resource detected\n",
        "ERROR:RESOURCE: Reference chain:\n",
        "ERROR:RESOURCE: 0: /a.dep\n",
        "ERROR:RESOURCE: 1: /b.dep\n",
        "ERROR:RESOURCE: 2: /a.dep\n",
    };
    std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(expected, std::vector<std::string>(lines.begin(), lines.begin() + expected.size()));
    // The leaf got by b before the loop was released again when b failed.
    EXPECT_EQ(1, m_Txt.m_Creates);
    EXPECT_EQ(1, m_Txt.m_Destroys);
    SResourceDescriptor d;
    EXPECT_EQ(RESULT_NOT_LOADED, GetDescriptor(m_Factory, "/c.txt", &d));

    // The loop check compares names as given: "//self.dep" is not "/self.dep",
    // but the canonical hash is the same, so the inner Get would share the
    // object being created. It is not loaded yet, so it is fetched again and
    // the chain repeats until the spelling recurs.
    void* self = 0;
    EXPECT_EQ(RESULT_RESOURCE_LOOP, Get(m_Factory, "/self.dep", &self));

    // A chain without a loop loads; the shared leaf is created once.
    m_Dir.Write("/tree.dep", "@/c.txt\n@/left.dep\n");
    m_Dir.Write("/left.dep", "@/c.txt\n");
    void* tree = 0;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/tree.dep", &tree));
    EXPECT_EQ(2, m_Txt.m_Creates);
    ASSERT_EQ(RESULT_OK, GetDescriptor(m_Factory, "/c.txt", &d));
    EXPECT_EQ(2u, d.m_ReferenceCount);
    Release(m_Factory, tree);
    EXPECT_EQ(RESULT_NOT_LOADED, GetDescriptor(m_Factory, "/c.txt", &d));
    EXPECT_EQ(RESULT_NOT_LOADED, GetDescriptor(m_Factory, "/left.dep", &d));
}

// A create function gets a dependency and then reads its own buffer: the
// nested fetch must not have refilled or moved it, whatever the sizes.
TEST_F(FactoryTest, CreateBufferSurvivesNestedFetches)
{
    struct Case
    {
        uint32 m_ParentSize;
        uint32 m_ChildSize;
    } cases[] = {
        {64, 64},
        {64, 3u << 20},            // the child alone needs more than 1 MiB
        {(3u << 20) + 5, 100},     // the parent is over 1 MiB
        {(2u << 20) + 1, 3u << 20},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_ParentSize << " " << c.m_ChildSize);
        std::string parent = "@/child.txt\n@/child.dep\n";
        parent.resize(c.m_ParentSize, 'p');
        m_Dir.Write("/parent.dep", parent);
        m_Dir.Write("/child.txt", std::string(c.m_ChildSize, 'c'));
        // A dependency with dependencies of its own nests one level deeper.
        std::string child = "@/grandchild.txt\n";
        child.resize(c.m_ChildSize, 'd');
        m_Dir.Write("/child.dep", child);
        m_Dir.Write("/grandchild.txt", std::string(c.m_ChildSize + 7, 'g'));
        ASSERT_TRUE(Make(m_Dir.Uri()));
        m_Dep.Reset();

        void* p = 0;
        ASSERT_EQ(RESULT_OK, Get(m_Factory, "/parent.dep", &p));
        EXPECT_TRUE(m_Dep.m_BufferIntact);
        EXPECT_EQ(parent, ContentOf(p));
        // GetRaw from outside any type function, then the shared buffer is
        // back at 1 MiB and empty.
        void* raw = 0;
        uint32 size = 0;
        ASSERT_EQ(RESULT_OK, GetRaw(m_Factory, "/grandchild.txt", &raw, &size));
        EXPECT_EQ(c.m_ChildSize + 7, size);
        free(raw);
        EXPECT_EQ(DEFAULT_BUFFER_SIZE, m_Factory->m_Buffer.Capacity());
        EXPECT_EQ(0u, m_Factory->m_Buffer.Size());
        Release(m_Factory, p);
        DeleteFactory(m_Factory);
        m_Factory = 0;
    }
}

TEST_F(FactoryTest, LargeFileAndGetRaw)
{
    std::string big(3u << 20, 0);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (char)(i * 7 + (i >> 12));
    m_Dir.Write("/big.txt", big);
    m_Dir.Write("/empty.txt", "");
    ASSERT_TRUE(Make(m_Dir.Uri()));
    void* r = 0;
    ASSERT_EQ(RESULT_OK, Get(m_Factory, "/big.txt", &r));
    EXPECT_EQ(big, ContentOf(r));
    EXPECT_EQ(DEFAULT_BUFFER_SIZE, m_Factory->m_Buffer.Capacity());
    Release(m_Factory, r);

    void* raw = 0;
    uint32 size = 1;
    ASSERT_EQ(RESULT_OK, GetRaw(m_Factory, "/empty.txt", &raw, &size));
    EXPECT_EQ(0u, size);
    EXPECT_NE(nullptr, raw);
    free(raw);
    // GetRaw needs no type and shares nothing.
    m_Dir.Write("/notes.unknown", "raw bytes");
    ASSERT_EQ(RESULT_OK, GetRaw(m_Factory, "/notes.unknown", &raw, &size));
    EXPECT_EQ("raw bytes", std::string((const char*)raw, size));
    free(raw);
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, GetRaw(m_Factory, "/nothing.txt", &raw, &size));
    EXPECT_EQ(nullptr, raw);

    // The bare fetch into the shared buffer, by canonical path and name.
    void* data = 0;
    std::string canonical = m_Dir.Path() + "/big.txt";
    ASSERT_EQ(RESULT_OK, LoadResource(m_Factory, canonical.c_str(), "/big.txt", &data, &size));
    EXPECT_EQ(big.size(), size);
    EXPECT_EQ(data, m_Factory->m_Buffer.Begin());
    EXPECT_EQ(0, memcmp(data, big.data(), size));
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, LoadResource(m_Factory, "/none", "/none", &data, &size));
    EXPECT_EQ(nullptr, data);
}

TEST_F(FactoryTest, NewFactoryRefusesBadRoots)
{
    struct Case
    {
        std::string m_Uri;
        const char* m_Line;
    } cases[] = {
        {"ftp://host/content", "ERROR:RESOURCE: Invalid URI: ftp://host/content"},
        {"arc:" + m_Dir.Path() + "/none.darc", "ERROR:RESOURCE: Unable to load archive: "},
        {"file:/" + std::string(600, 'x'), "ERROR:RESOURCE: Unable to parse uri: file:/xxx"},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        EXPECT_EQ(nullptr, Make(c.m_Uri)) << c.m_Uri;
        EXPECT_TRUE(log.Contains(c.m_Line)) << c.m_Uri;
        // One ERROR line per refusal, not one per layer.
        size_t errors = 0;
        for (const std::string& line : log.Lines())
            errors += line.compare(0, 6, "ERROR:") == 0;
        EXPECT_EQ(1u, errors) << c.m_Uri;
        // The socket was given back: a good factory can be made.
        ASSERT_TRUE(Make(m_Dir.Uri()));
        DeleteFactory(m_Factory);
        m_Factory = 0;
    }
    // One factory at a time holds "@resource".
    ASSERT_TRUE(Make(m_Dir.Uri()));
    LogCapture log;
    NewFactoryParams params;
    EXPECT_EQ(nullptr, NewFactory(&params, m_Dir.Uri().c_str()));
    EXPECT_TRUE(log.Contains("FATAL:RESOURCE: Unable to create resource socket: @resource"));
}
