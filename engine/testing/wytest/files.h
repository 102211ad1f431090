// Test helpers for files and temporary folders (the folders and files
// themselves come from temp.h, which benchmarks use without GoogleTest).
#ifndef WYTEST_FILES_H
#define WYTEST_FILES_H

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <wytest/temp.h>

namespace wytest
{
    // The whole file, or "" when it cannot be read.
    inline std::string ReadFile(const std::string& path)
    {
        std::string out;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f)
            return out;
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            out.append(buf, n);
        fclose(f);
        return out;
    }

    // Writes data to path, replacing it; false on any failure.
    inline bool WriteFile(const std::string& path, const std::string& data)
    {
        FILE* f = fopen(path.c_str(), "wb");
        if (!f)
            return false;
        bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
        return fclose(f) == 0 && ok;
    }

    // Runs program with args (args[0] is its name), standard input read
    // from input_path and standard output written to output_path; true when
    // it exits with 0.
    inline bool RunWithFiles(const char* program, const std::vector<std::string>& args,
                             const std::string& input_path, const std::string& output_path)
    {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input_path.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid;
        int spawned = posix_spawn(&pid, program, &actions, 0, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return false;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid)
            return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // A temporary folder for the life of the object, removed with
    // everything in it.
    class TempDir
    {
    public:
        explicit TempDir(const char* tag = "dir") : m_Path(MakeTempDir(tag)) { EXPECT_FALSE(m_Path.empty()); }
        ~TempDir()
        {
            if (!m_Path.empty())
                RemoveTree(m_Path);
        }
        const std::string& Path() const { return m_Path; }

        // Writes content to name (absolute under the folder: "/a/b.txt"),
        // making the folders on the way.
        void Write(const std::string& name, const std::string& content)
        {
            std::string path = m_Path + name;
            for (size_t i = m_Path.size() + 1; i < path.size(); ++i)
                if (path[i] == '/')
                    mkdir(path.substr(0, i).c_str(), 0700);
            EXPECT_TRUE(WriteFile(path, content)) << path;
        }
        // Removes the file name (absolute under the folder).
        void Remove(const std::string& name) { unlink((m_Path + name).c_str()); }

    private:
        TempDir(const TempDir&);
        TempDir& operator=(const TempDir&);
        std::string m_Path;
    };

    // A temporary file holding bytes for the life of the object.
    class TempFile
    {
    public:
        explicit TempFile(const std::string& data, const char* tag = "file") : m_Path(MakeTempFile(tag, data))
        {
            EXPECT_FALSE(m_Path.empty());
        }
        explicit TempFile(const std::vector<unsigned char>& bytes, const char* tag = "file")
            : m_Path(MakeTempFile(tag, std::string(bytes.begin(), bytes.end())))
        {
            EXPECT_FALSE(m_Path.empty());
        }
        ~TempFile()
        {
            if (!m_Path.empty())
                unlink(m_Path.c_str());
        }
        const char* Path() const { return m_Path.c_str(); }

    private:
        TempFile(const TempFile&);
        TempFile& operator=(const TempFile&);
        std::string m_Path;
    };

}

#endif
