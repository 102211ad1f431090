// The one translation unit that holds stb_image's code; memory input only.
//
// The packaged stb_image (2.27) sums a JPEG's DC differences and scales them
// in plain int with no range check, so a damaged file can overflow them. The
// build compiles this file alone with -fwrapv: such a file then decodes to
// wrong pixels instead of undefined behaviour. Its JPEG bit reader can also be
// driven to shift its 32-bit buffer by 32 bits or more on damaged progressive
// data; the count only feeds that shift, never an index, and the sanitizers
// are told to leave it to the machine (which masks it): again wrong pixels.
// The inputs it would read out of bounds or from memory never written are
// refused in front of it (image.cpp).
#include "wylib/base/image_private.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS ((int)wyImagePrivate::MAX_DIMENSION)
#include <stb/stb_image.h>
