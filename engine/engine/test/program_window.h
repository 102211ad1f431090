// The program under test with a window on the test display: started with
// its standard error in a folder of the run's own, its window found once
// the log says it has drawn, and closed as a window manager would at the end.
#ifndef WY_ENGINE_TEST_PROGRAM_WINDOW_H
#define WY_ENGINE_TEST_PROGRAM_WINDOW_H

#include <gtest/gtest.h>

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

    // Waits bound_ms at most (or until the program ends) for text in its
    // standard error, then looks for its window titled title; the window,
    // 0 when the text or the window is not there. *seen: whether the text came.
    inline Window WindowAfter(WindowRun* run, const char* text, const char* title, int bound_ms, bool* seen)
    {
        *seen = WaitForText(&run->m_Program, text, bound_ms);
        return *seen ? FindWindow(run->m_Display, title) : 0;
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
