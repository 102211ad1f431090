// The built-in content: the archive linked into the program and the
// settings of the built-in "Connect" project.
#include <resource_builtins.h>

#include "engine/engine_private.h"

namespace wyEngine
{
    // 289 bytes; the project's collection, binding and scripts live in the
    // built-in archive.
    const char BUILTIN_PROJECT[] =
        "[project]\n"
        "title = Connect\n"
        "\n"
        "[bootstrap]\n"
        "main_collection = /builtins/connect/connect.collectionc\n"
        "\n"
        "[input]\n"
        "game_binding = /builtins/connect/game.input_bindingc\n"
        "\n"
        "[display]\n"
        "width = 1280\n"
        "height = 720\n"
        "\n"
        "[render]\n"
        "clear_color_red = 1\n"
        "clear_color_green = 1\n"
        "clear_color_blue = 1\n"
        "clear_color_alpha = 0\n";
    const uint32 BUILTIN_PROJECT_SIZE = sizeof(BUILTIN_PROJECT) - 1;

    const void* BuiltinsArchive() { return wyResourceBuiltinsArchive; }
    uint32 BuiltinsArchiveSize() { return wyResourceBuiltinsArchive_SIZE; }
}
