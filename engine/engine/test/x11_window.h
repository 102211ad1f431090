// The program tests' view of the test display: finding the window the
// program under test opened.
#ifndef WY_ENGINE_TEST_X11_WINDOW_H
#define WY_ENGINE_TEST_X11_WINDOW_H

#include <string.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace wyEngineTest
{
    // The top-level window with this title, 0 when there is none.
    inline Window FindWindow(Display* dpy, const char* title)
    {
        Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(dpy, root, &root, &parent, &children, &count))
        {
            for (unsigned i = 0; i < count && !found; ++i)
            {
                char* name = nullptr;
                if (XFetchName(dpy, children[i], &name) && name)
                {
                    if (strcmp(name, title) == 0)
                        found = children[i];
                    XFree(name);
                }
            }
            XFree(children);
        }
        return found;
    }
}

#endif
