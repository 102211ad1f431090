// Internals shared by the device's sources: the global context, the device
// in use and the verify check.
#ifndef WY_GRAPHICS_PRIVATE_H
#define WY_GRAPHICS_PRIVATE_H

#include <wylib/wyassert.h>

#include "graphics/graphics.h"
#include "graphics/graphics_device.h"

namespace wyGraphics
{
    extern Context* g_Context;
    extern const Device* g_Device;

    // Verify mode: reads the error state after a device call; an error is
    // logged and stops the program naming the caller's file and line.
    void CheckError(const char* file, unsigned line, const char* function);
    // Reads and drops the error state in verify mode (a look-up miss is no error).
    void DiscardError();

    // Whether name occurs in the space-separated list as a whole token.
    bool IsExtensionInList(const char* name, const char* extensions);
}

#define WY_GRAPHICS_CHECK() wyGraphics::CheckError(__FILE__, __LINE__, WY_ASSERT_FUNCTION)

#endif
