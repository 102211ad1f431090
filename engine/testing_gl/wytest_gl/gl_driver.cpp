/*
 * Walks the modules mapped in the process and pins those whose path looks like a Mesa driver,
 * counting each one pinned.
 */
#include "wytest_gl/gl_driver.h"

#include <dlfcn.h>
#include <link.h>
#include <string.h>

namespace
{
    bool IsGLDriver(const char* path)
    {
        const char* base = strrchr(path, '/');
        base = base ? base + 1 : path;
        return strstr(base, "_dri.so") != 0 || strncmp(base, "libgallium", 10) == 0 ||
               strstr(path, "/dri/") != 0;
    }

    int PinModule(struct dl_phdr_info* info, size_t, void* data)
    {
        const char* path = info->dlpi_name;
        // The main program is normally listed with an empty name, so it is skipped here.
        if (!path || !*path || !IsGLDriver(path))
            return 0;
        // NOLOAD finds the module already mapped; NODELETE keeps it mapped
        // after the driver's own dlclose.
        void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        if (handle)
        {
            ++*static_cast<int*>(data);
            // Drops only the reference taken above; the NODELETE mark stays on the module.
            dlclose(handle);
        }
        // A nonzero value would end the walk before later modules were seen.
        return 0;
    }
}

namespace wyTest
{
    int KeepGLDriverLoaded()
    {
        int pinned = 0;
        dl_iterate_phdr(PinModule, &pinned);
        return pinned;
    }
}
