// The program tests' view of the test display: finding the window the
// program under test opened, reading its pixels back and closing the
// window as a window manager would. (No stb here: a test that builds
// stb_image_write's implementation includes this header too.)
#ifndef WY_ENGINE_TEST_X11_WINDOW_H
#define WY_ENGINE_TEST_X11_WINDOW_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <gtest/gtest.h>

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

    // A window's pixels: rows from the top, R G B 255 each.
    struct Frame
    {
        int m_Width = 0, m_Height = 0;
        std::vector<uint8_t> m_Rgba;

        const uint8_t* At(int x, int y) const { return &m_Rgba[((size_t)y * m_Width + x) * 4]; }
    };

    // Reads the window's pixels into *frame when it is width x height (of
    // any size when both are 0); false without the window, at another size
    // or when the image cannot be read.
    inline bool GrabFrame(Display* dpy, Window window, int width, int height, Frame* frame)
    {
        XWindowAttributes attributes = {};
        if (!window || !XGetWindowAttributes(dpy, window, &attributes))
            return false;
        if ((width || height) && (attributes.width != width || attributes.height != height))
            return false;
        XImage* image = XGetImage(dpy, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height,
                                  AllPlanes, ZPixmap);
        if (!image)
            return false;
        frame->m_Width = attributes.width;
        frame->m_Height = attributes.height;
        frame->m_Rgba.resize((size_t)attributes.width * attributes.height * 4);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                const unsigned long p = XGetPixel(image, x, y);
                uint8_t* out = &frame->m_Rgba[((size_t)y * attributes.width + x) * 4];
                out[0] = (uint8_t)((p >> 16) & 0xff), out[1] = (uint8_t)((p >> 8) & 0xff), out[2] = (uint8_t)(p & 0xff);
                out[3] = 255;
            }
        XDestroyImage(image);
        return true;
    }

    // Calls visit(x, y, rgba) for each pixel of the frame, row by row from the top.
    template <typename F>
    inline void ForEachPixel(const Frame& frame, F visit)
    {
        for (int y = 0; y < frame.m_Height; ++y)
            for (int x = 0; x < frame.m_Width; ++x)
                visit(x, y, frame.At(x, y));
    }

    // Asks the window to close (WM_DELETE_WINDOW, as a window manager sends it).
    inline void CloseWindow(Display* dpy, Window window)
    {
        XEvent ev = {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, window, False, NoEventMask, &ev);
        XSync(dpy, False);
    }

    // A test that drives the test display through XTest; skipped outside
    // the X display of scripts/test.
    class XTestDisplayTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (!getenv("DISPLAY"))
                GTEST_SKIP() << "needs the X display of scripts/test";
            m_Display = XOpenDisplay(0);
            ASSERT_NE(nullptr, m_Display);
            int ev, err, major, minor;
            ASSERT_TRUE(XTestQueryExtension(m_Display, &ev, &err, &major, &minor));
        }
        void TearDown() override
        {
            if (m_Display)
                XCloseDisplay(m_Display);
        }
        Display* m_Display = nullptr;
    };
}

#endif
