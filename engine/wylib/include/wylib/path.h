// wyPath: path texts over caller buffers. Runs of '/' and '\' become one '/',
// a trailing '/' is dropped (a lone "/" stays). ".." and "." are kept as they
// are: these helpers do not resolve or confine paths. No allocation, no
// locks, any thread. Output is cut to the buffer, always NUL-terminated.
#ifndef WY_PATH_H
#define WY_PATH_H

#include "wylib/shared_types.h"

namespace wyPath
{
    // Normalizes path into out; out_size must be > 0.
    void Normalize(const char* path, char* out, uint32 out_size);
    // The folder part of path ("a/b/c.txt" -> "a/b", "file" -> "", "." -> ".",
    // "/" and "/file" -> "/"), normalized; at most 1023 characters are read.
    void Dirname(const char* path, char* out, uint32 out_size);
    // a + "/" + b (no '/' when a is empty), normalized into out; together cut
    // to 1023 characters first; out_size must be > 0.
    void Concat(const char* a, const char* b, char* out, uint32 out_size);
}

#endif
