// Test helpers for files and temporary folders.
#ifndef WYTEST_FILES_H
#define WYTEST_FILES_H

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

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

    // A fresh folder under $TMPDIR (or /tmp), "" on failure; remove it with
    // RemoveTree.
    inline std::string MakeTempDir(const char* tag)
    {
        const char* base = getenv("TMPDIR");
        std::string templ = std::string(base ? base : "/tmp") + "/wytest_" + tag + "_XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data()))
            return std::string();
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
}

#endif
