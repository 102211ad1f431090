/*
 * Exercises mounting resource archives from disk and wrapping one linked into the program,
 * checking both the bytes read back and the way failures are reported. The disk tests build
 * archives in memory, put them in temporary files, and then mount, read and unmount them. Refused
 * files must clear the output pointers, and a file changed under a live mount must give I/O errors
 * instead of foreign bytes. The last test compares entries of the linked archive with the source
 * files they were packed from.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <resource_test_archive.h>
#include <wytest/log_capture.h>
#include "archive_fixture.h"

using namespace wytest;
namespace ra = wyResourceArchive;

namespace
{
    // The access check does not stop the test; it records the path, so a missing source shows up
    // by name and not just as a content mismatch.
    std::string ReadSourceFile(const std::string& path)
    {
        EXPECT_EQ(0, access(path.c_str(), R_OK)) << path;
        return wytest::ReadFile(path);
    }
}

TEST(wyResourceMount, MountsAndUnmountsAnArchiveFile)
{
    std::string text = CompressibleText(20000, 7);
    TempFile file(BuildArchive({{"/x/a.goc", text, wyArchiveWriter::OPTION_COMPRESS},
                                {"/x/b.luac", "return 1", wyArchiveWriter::OPTION_ENCRYPT}}));
    ra::Archive* archive = 0;
    void* info = 0;
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::MountArchiveInternal(file.Path(), &archive, &info));
    ASSERT_NE(nullptr, archive);
    // read with pread: nothing kept beside the archive
    EXPECT_EQ(nullptr, info);
    int r;
    EXPECT_EQ(text, ReadEntry(archive, "/x/a.goc", &r));
    EXPECT_EQ("return 1", ReadEntry(archive, "/x/b.luac", &r));
    wyResource::UnmountArchiveInternal(archive, info);
}

TEST(wyResourceMount, RefusedFilesLeaveNothingMounted)
{
    std::vector<uint8> version3 = BuildArchive({{"/a", "abc", 0}});
    // Overwrites the first four bytes of an otherwise well-formed archive, so the version is the
    // only reason left to refuse it.
    PutU32(&version3, 0, 3);
    TempFile wrong_version(version3);
    TempFile empty(std::vector<uint8>{});
    // Four bytes pass the 1 byte minimum but cannot hold a header, so this case gets past the size
    // check that stops the empty file.
    TempFile short_file(std::vector<uint8>{0, 0, 0, 4});
    std::string folder = std::string(empty.Path()) + ".d";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));

    struct Case { const char* m_What; const char* m_Path; wyResource::Result m_Result; const char* m_Line; };
    const Case cases[] = {
        // A missing file is reported by its result alone: the factory logs it.
        {"missing", "/nonexistent/game.darc", wyResource::RESULT_RESOURCE_NOT_FOUND, 0},
        {"version 3", wrong_version.Path(), wyResource::RESULT_IO_ERROR, "Archive version 3 is not supported"},
        {"empty file", empty.Path(), wyResource::RESULT_IO_ERROR, "not a regular file of 1 byte to 4 GiB"},
        {"folder", folder.c_str(), wyResource::RESULT_IO_ERROR, "not a regular file of 1 byte to 4 GiB"},
        {"shorter than a header", short_file.Path(), wyResource::RESULT_IO_ERROR, "too small for its header"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        LogCapture log;
        // Both outputs start as non-null junk, so the null checks below pass only if the failing
        // mount itself clears them.
        ra::Archive* archive = (ra::Archive*)1;
        void* info = (void*)1;
        EXPECT_EQ(c.m_Result, wyResource::MountArchiveInternal(c.m_Path, &archive, &info));
        EXPECT_EQ(nullptr, archive);
        EXPECT_EQ(nullptr, info);
        if (c.m_Line)
            EXPECT_TRUE(log.Contains(c.m_Line));
        else
            EXPECT_TRUE(log.Lines().empty());
    }
    rmdir(folder.c_str());
    // Nothing mounted: unmounting nothing is allowed.
    wyResource::UnmountArchiveInternal(0, 0);
}

namespace
{
    // Rewrites the file at path in place (truncate, then write in pieces), as
    // "cp new.darc game.darc" does.
    bool RewriteInPlace(const char* path, const std::vector<uint8>& bytes)
    {
        // Without O_CREAT or a rename the path keeps its inode, so a descriptor the mount already
        // holds sees the new content.
        int fd = open(path, O_WRONLY | O_TRUNC);
        if (fd < 0)
            return false;
        bool ok = true;
        for (size_t done = 0; ok && done < bytes.size();)
        {
            // Writes at most 1000 bytes at a time, so 2500 bytes go out as 1000, 1000 and 500 and
            // a concurrent reader can meet a partly written file. A short write counts as failure
            // and ends the loop through ok.
            size_t n = bytes.size() - done < 1000 ? bytes.size() - done : 1000;
            ok = write(fd, bytes.data() + done, n) == (ssize_t)n;
            done += n;
        }
        // close comes first in the condition so that the descriptor is released even after a
        // failed write.
        return close(fd) == 0 && ok;
    }
}

// A mounted archive that another process truncates or rewrites in place:
// every read gives the mounted version's bytes or fails with an I/O error
// and a log line; no signal, no bytes of one version under the other's table.
TEST(wyResourceMount, ArchiveChangedOnDiskFailsReadsInsteadOfCrashing)
{
    // The two versions differ in length and seed, so content from b can't pass for content from a.
    const std::string a_text = CompressibleText(20000, 3);
    const std::string b_text = CompressibleText(30000, 5);
    const std::vector<uint8> a = BuildArchive({{"/s", a_text, 0}, {"/z", a_text, wyArchiveWriter::OPTION_COMPRESS},
                                               {"/c", "cipher a", wyArchiveWriter::OPTION_ENCRYPT}});
    const std::vector<uint8> b = BuildArchive({{"/s", b_text, 0}, {"/z", b_text, wyArchiveWriter::OPTION_COMPRESS},
                                               {"/c", "cipher b!", wyArchiveWriter::OPTION_ENCRYPT}});
    const std::vector<uint8> half(a.begin(), a.begin() + a.size() / 2);
    struct Case { const char* m_What; const std::vector<uint8>* m_Bytes; };
    const Case cases[] = {{"truncated", &half}, {"emptied", nullptr}, {"rewritten", &b}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        TempFile file(a);
        ra::Archive* archive = 0;
        void* info = 0;
        ASSERT_EQ(wyResource::RESULT_OK, wyResource::MountArchiveInternal(file.Path(), &archive, &info));
        int r;
        // A good read before the change shows that the failures below come from the rewrite and
        // not from a bad mount.
        EXPECT_EQ(a_text, ReadEntry(archive, "/z", &r));
        ASSERT_TRUE(RewriteInPlace(file.Path(), c.m_Bytes ? *c.m_Bytes : std::vector<uint8>{}));
        for (const char* name : {"/s", "/z", "/c"})
        {
            LogCapture log;
            ra::EntryInfo entry;
            // The lookup must still succeed after the change, with the mounted version's entry;
            // only reading the data may fail.
            ASSERT_EQ(ra::RESULT_OK, ra::FindEntry(archive, name, &entry));
            std::vector<uint8> buffer(entry.m_Size);
            EXPECT_EQ(ra::RESULT_IO_ERROR, ra::Read(archive, &entry, buffer.data())) << name;
            EXPECT_TRUE(log.Contains("the archive changed on disk")) << name;
        }
        wyResource::UnmountArchiveInternal(archive, info);
    }

    // Another process rewriting it over and over while entries are read.
    TempFile file(a);
    ra::Archive* archive = 0;
    void* info = 0;
    ASSERT_EQ(wyResource::RESULT_OK, wyResource::MountArchiveInternal(file.Path(), &archive, &info));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        for (int i = 0; i < 200; ++i)
        {
            // Each round ends with a's bytes back in place, so 200 rounds make 600 rewrites and
            // the file finishes as it was mounted.
            if (!RewriteInPlace(file.Path(), b) || !RewriteInPlace(file.Path(), half) || !RewriteInPlace(file.Path(), a))
                _exit(1);
        }
        // _exit skips destructors and exit handlers, so the child does not run cleanup for the
        // TempFile and archive it shares with the parent.
        _exit(0);
    }
    LogCapture log;
    uint32 right = 0, failed = 0, wrong = 0;
    int status = 0;
    for (;;)
    {
        // Sampled before the reads and tested after them, so one full pass over the entries still
        // runs once the child is gone.
        const bool done = waitpid(child, &status, WNOHANG) == child;
        for (const char* name : {"/s", "/z", "/c"})
        {
            int r = 0;
            std::string got = ReadEntry(archive, name, &r);
            // The conditional yields a temporary string, which the const reference keeps alive to
            // the end of this iteration.
            const std::string& want = name[1] == 'c' ? std::string("cipher a") : a_text;
            if (r == ra::RESULT_OK && got == want)
                ++right;
            else if (r == ra::RESULT_IO_ERROR)
                ++failed;
            else
                ++wrong;
        }
        if (done)
            break;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(0u, wrong) << right << " right, " << failed << " failed";
    // At least one failed read proves that the reads really overlapped the rewriting; without it
    // the zero above could mean nothing was tested.
    EXPECT_GT(failed, 0u);
    wyResource::UnmountArchiveInternal(archive, info);
}

// An archive the build packs and links into a program wraps in place, and
// its entries read back as their source files.
TEST(wyResourceLinkedArchive, ReadsBackItsSources)
{
    ra::Archive* archive = 0;
    ASSERT_EQ(ra::RESULT_OK, ra::WrapArchiveBuffer(wyResourceTestArchive, wyResourceTestArchive_SIZE, &archive));
    struct Case { const char* m_Name; const char* m_Source; bool m_Enciphered; bool m_Stored; };
    const Case cases[] = {
        {"/builtins/connect/connect.projectc", "connect/connect.projectc", false, false},
        {"/builtins/connect/connect.scriptc", "connect/connect.scriptc", true, false},
        {"/builtins/connect/game.input_bindingc", "connect/game.input_bindingc", false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        ra::EntryInfo info;
        ASSERT_EQ(ra::RESULT_OK, ra::FindEntry(archive, c.m_Name, &info));
        EXPECT_EQ(c.m_Enciphered, (info.m_Flags & ra::ENTRY_FLAG_ENCRYPTED) != 0);
        // For an entry kept uncompressed, the compressed size field holds the STORED marker
        // instead of a length.
        EXPECT_EQ(c.m_Stored, info.m_CompressedSize == ra::STORED);
        int r;
        EXPECT_EQ(ReadSourceFile(std::string(WY_TEST_ARCHIVE_SOURCE_DIR) + "/" + c.m_Source),
                  ReadEntry(archive, c.m_Name, &r));
        EXPECT_EQ(ra::RESULT_OK, r);
    }
    ra::EntryInfo info;
    // The absent names probe the edges of the lookup: empty, sorting before the three names above,
    // between connect.projectc and connect.scriptc, and after them all.
    for (const char* absent : {"", "/builtins/a", "/builtins/connect/connect.q", "/builtins/connect/z"})
        EXPECT_EQ(ra::RESULT_NOT_FOUND, ra::FindEntry(archive, absent, &info)) << absent;
    ra::Delete(archive);
}
