// Temporary folders and files for tests, benchmarks and fuzz targets: the one
// place they are made, under $TMPDIR (or /tmp). No GoogleTest here.
#ifndef WYTEST_TEMP_H
#define WYTEST_TEMP_H

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace wytest
{
    // A fresh folder under $TMPDIR (or /tmp), "" on failure; remove it with
    // RemoveTree.
    inline std::string MakeTempDir(const char* tag)
    {
        const char* base = getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/wytest_" + tag + "_XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data()))
            return std::string();
        return std::string(buf.data());
    }

    // A fresh file under $TMPDIR (or /tmp) holding data, "" on failure;
    // remove it with unlink.
    inline std::string MakeTempFile(const char* tag, const std::string& data = std::string())
    {
        const char* base = getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/wytest_" + tag + "_XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back(0);
        int fd = mkstemp(buf.data());
        if (fd < 0)
            return std::string();
        bool ok = write(fd, data.data(), data.size()) == (ssize_t)data.size();
        ok = close(fd) == 0 && ok;
        if (!ok)
        {
            unlink(buf.data());
            return std::string();
        }
        return std::string(buf.data());
    }

    // Removes path and everything below it; symbolic links are not followed.
    inline void RemoveTree(const std::string& path)
    {
        DIR* dir = opendir(path.c_str());
        if (dir)
        {
            while (struct dirent* e = readdir(dir))
            {
                if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
                    continue;
                std::string child = path + "/" + e->d_name;
                struct stat st;
                if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    RemoveTree(child);
                else
                    unlink(child.c_str());
            }
            closedir(dir);
        }
        rmdir(path.c_str());
    }

    // Removes path (a folder and what is below it, or a file) when the
    // program exits: for what a benchmark makes once and keeps for the run.
    inline void RemoveAtExit(const std::string& path)
    {
        static std::vector<std::string> paths;
        static bool registered = false;
        if (!registered)
        {
            // Registered after the list is made, so it runs before the
            // list is destroyed.
            atexit([] {
                for (const std::string& p : paths)
                    RemoveTree(p), unlink(p.c_str());
                paths.clear();
            });
            registered = true;
        }
        paths.push_back(path);
    }
}

#endif
