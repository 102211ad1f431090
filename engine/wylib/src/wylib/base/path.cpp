/*
 * Cleans up, splits and joins path strings without touching the file system. Dirname and Concat
 * work in a local buffer of WORK_SIZE bytes, so out may be one of their inputs.
 */
#include <string.h>
#include "wylib/dstrings.h"
#include "wylib/path.h"
#include "wylib/wyassert.h"

namespace wyPath
{
    static const uint32 WORK_SIZE = 1024;

    void Normalize(const char* path, char* out, uint32 out_size)
    {
        WY_ASSERT(out_size > 0);
        uint32 written = 0;
        const char* p = path;
        while (*p && written < out_size)
        {
            char c = *p++;
            if (c == '/' || c == '\\')
            {
                while (*p == '/' || *p == '\\')
                    ++p;
                c = '/';
            }
            out[written++] = c;
        }
        // Drops a trailing slash but keeps a lone one: 'a//b/' becomes 'a/b', '/' stays.
        if (written > 1 && out[written - 1] == '/')
            --written;
        // Cuts what does not fit: 'abcdef' with out_size 4 gives 'abc'.
        out[written < out_size - 1 ? written : out_size - 1] = 0;
    }

    void Dirname(const char* path, char* out, uint32 out_size)
    {
        char work[WORK_SIZE];
        Normalize(path, work, sizeof(work));
        // '.' stays as it is; otherwise 'a/b' gives 'a' and 'a' gives an empty string.
        if (strcmp(work, ".") != 0)
        {
            char* last = strrchr(work, '/');
            if (last == NULL)
                work[0] = 0;
            else if (last != work)
                *last = 0;
            else
                work[1] = 0; // the only '/' leads: the folder is the root
        }
        wyStrlCpy(out, work, out_size);
    }

    void Concat(const char* a, const char* b, char* out, uint32 out_size)
    {
        WY_ASSERT(out_size > 0);
        char work[WORK_SIZE];
        wyStrlCpy(work, a, sizeof(work));
        // An empty a adds no slash, which would turn 'b' into '/b'.
        if (a[0] != 0)
            wyStrlCat(work, "/", sizeof(work));
        wyStrlCat(work, b, sizeof(work));
        Normalize(work, out, out_size);
    }
}
