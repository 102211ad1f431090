#ifndef WYTEST_GL_DRIVER_H
#define WYTEST_GL_DRIVER_H

// Mesa unloads its driver when the last display using it closes. One-time
// allocations the driver made at start-up then lose their only references and
// LeakSanitizer reports them from an unknown module, so a GL test program
// could never pass the sanitizer run. Call this once a GL context exists: it
// keeps every loaded GL driver mapped until the process ends, so the driver's
// own globals still reach its allocations. Leaks of our own code are still
// reported.
namespace wyTest
{
    // Pins every loaded Mesa driver module (dri/gallium); returns how many.
    int KeepGLDriverLoaded();
}

#endif
