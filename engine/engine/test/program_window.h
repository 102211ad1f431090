// The program under test with a window on the test display: started with
// its standard error in a folder of the run's own, its window read back
// once the log says it has drawn (and kept as a PNG), and closed as a
// window manager would at the end.
#ifndef WY_ENGINE_TEST_PROGRAM_WINDOW_H
#define WY_ENGINE_TEST_PROGRAM_WINDOW_H

#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <wytest/files.h>

#include "program_run.h"
#include "x11_window.h"

namespace wyEngineTest
{
    // One run: the display connection, the folder of the program's
    // standard error and the program. Going out of scope kills a program
    // still running (members go in reverse order), then closes the display.
    struct WindowRun
    {
        WindowRun() = default;
        WindowRun(const WindowRun&) = delete;
        WindowRun& operator=(const WindowRun&) = delete;
        ~WindowRun()
        {
            if (m_Display)
                XCloseDisplay(m_Display);
        }

        Display* m_Display = nullptr;
        wytest::TempDir m_Dir{"engine"};
        Program m_Program;
        // What GrabAfter found: whether the text came, the window and its pixels.
        bool m_Seen = false;
        Window m_Window = 0;
        Frame m_Frame;
    };

    // Opens the test display and starts the program as params say, its
    // standard error in the run's folder; false, with the failure
    // recorded, when either cannot be had.
    inline bool StartWindowRun(ProgramParams params, WindowRun* run)
    {
        run->m_Display = XOpenDisplay(0);
        if (!run->m_Display)
        {
            ADD_FAILURE() << "no X display";
            return false;
        }
        params.m_ErrPath = run->m_Dir.Path() + "/stderr.txt";
        if (StartProgram(params, &run->m_Program) != 0)
        {
            ADD_FAILURE() << "could not start " << WY_ENGINE_PROGRAM;
            return false;
        }
        return true;
    }

    // Writes the frame as the PNG name in the test's build folder; whether it could.
    inline bool KeepFrame(const Frame& frame, const char* name)
    {
        const std::string path = std::string(WY_TEST_BUILD_DIR) + "/" + name;
        return stbi_write_png(path.c_str(), frame.m_Width, frame.m_Height, 4, frame.m_Rgba.data(),
                              frame.m_Width * 4) != 0;
    }

    // Waits bound_ms at most (or until the program ends) for text in its
    // standard error, then reads its window titled title back when it is
    // width x height, into the run; whether the frame was read.
    inline bool GrabAfter(WindowRun* run, const char* text, const char* title, int width, int height, int bound_ms)
    {
        run->m_Seen = WaitForText(&run->m_Program, text, bound_ms);
        run->m_Window = run->m_Seen ? FindWindow(run->m_Display, title) : 0;
        return GrabFrame(run->m_Display, run->m_Window, width, height, &run->m_Frame);
    }

    // Waits bound_ms at most (or until the program ends) for its window
    // titled title; 0 when none came.
    inline Window WaitForWindow(WindowRun* run, const char* title, int bound_ms)
    {
        Window window = FindWindow(run->m_Display, title);
        for (int waited = 0; !window && waited < bound_ms && !HasExited(&run->m_Program);
             waited += PROGRAM_POLL_MS)
        {
            usleep(PROGRAM_POLL_MS * 1000);
            window = FindWindow(run->m_Display, title);
        }
        return window;
    }

    // Asks the window (when there is one and the program still runs) to
    // close, then ends the program as EndProgram does; whether it ended
    // by itself within bound_ms.
    inline bool CloseAndEnd(WindowRun* run, Window window, int bound_ms)
    {
        // A window of a program that has ended is gone: a message to it
        // would be an X error.
        if (window && !HasExited(&run->m_Program))
            CloseWindow(run->m_Display, window);
        return EndProgram(&run->m_Program, bound_ms);
    }
}

#endif
