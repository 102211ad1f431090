// The built-in content: the archive linked into the program and the
// settings of the built-in "Connect" project.
#include <resource_builtins.h>

#include "engine/builtin_project.h"
#include "engine/engine_private.h"

namespace wyEngine
{
    // The text of content/builtins/connect/connect.project (289 bytes); its
    // collection, binding and script live in the built-in archive.
    const char BUILTIN_PROJECT[] = {WY_BUILTIN_PROJECT_BYTES};
    const uint32 BUILTIN_PROJECT_SIZE = sizeof(BUILTIN_PROJECT) - 1;

    const void* BuiltinsArchive() { return wyResourceBuiltinsArchive; }
    uint32 BuiltinsArchiveSize() { return wyResourceBuiltinsArchive_SIZE; }
}
