/* A host program for the menu library that has no GTK of its own: a plain
 * X11 window and, for the main menu, a GLib main loop. It loads
 * libqor_menu.so from its own folder, as a host does, and reports on
 * standard output, one line per event:
 *
 *   qor_menu_host popup <list>   "window 0x<id>", then "result <tag>"
 *   qor_menu_host nofocus        "window 0x<id>", then "result <tag>" (focus PointerRoot)
 *   qor_menu_host appmenu        "window 0x<id>", "installed", then "tag <tag>" per callback;
 *                                ends when its standard input closes
 *   qor_menu_host nodisplay      "result <tag>", then "installed" (no display at all)
 *
 * Lists: "classic" {1, S {2}, 3}; "disabled" {5 (disabled), 3}; "null" {null title,
 * submenu with a null title {2} left unterminated}.
 */
#include "qor_menu.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <glib.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Loads the menu library at run time, builds one of a few fixed lists through its function
   pointers and passes that list to the pop-up or main-menu call. The pointers in lib are shared by
   the whole program, so load_library has to run before build or any menu call. With a display, the
   window is shown and given its focus state before its id is printed, so a driver reading that
   line can act at once. Pop-up modes print the value the call returns, while the main-menu mode
   leaves reporting to on_choice and its end to on_stdin. */
#define HOST_BACKGROUND 0x336699ul

struct Library
{
    qorm_list* (*begin)(void);
    qorm_item* (*item_label)(qorm_list*, int, int, const char*);
    qorm_item* (*item_sub_start)(qorm_list*, const char*);
    qorm_item* (*item_sub_end)(qorm_list*);
    void (*end)(qorm_list*);
    int (*open_menu)(qorm_list*, int, int);
    void (*app_menu)(qorm_list*, qorm_callback);
    void (*release)(qorm_list*);
};

static struct Library lib;

/* A missing symbol ends the program with status 2, so callers store the result unchecked. */
static void* need(void* handle, const char* name)
{
    void* symbol = dlsym(handle, name);
    if (!symbol)
    {
        fprintf(stderr, "host: %s is not exported\n", name);
        exit(2);
    }
    return symbol;
}

static void load_library(void)
{
    char path[PATH_MAX];
    /* readlink writes no terminating zero, so one byte is held back for the one stored at path[n]. */
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
    {
        perror("host: readlink");
        exit(2);
    }
    path[n] = 0;
    char* slash = strrchr(path, '/');
    /* sizeof counts the terminating zero: for /t/host the slash is at offset 2, and 2 + 16 = 18
       bytes must fit. */
    if (!slash || (size_t)(slash - path) + sizeof("/libqor_menu.so") > sizeof(path))
        exit(2);
    strcpy(slash, "/libqor_menu.so");
    /* RTLD_NOW makes an unresolved function fail here instead of in the middle of a menu.
       RTLD_LOCAL keeps the symbols out of the global scope, so they are looked up through the
       handle. */
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        fprintf(stderr, "host: %s\n", dlerror());
        exit(2);
    }
    *(void**)&lib.begin = need(handle, "qorm_begin");
    *(void**)&lib.item_label = need(handle, "qorm_item_label");
    *(void**)&lib.item_sub_start = need(handle, "qorm_item_sub_start");
    *(void**)&lib.item_sub_end = need(handle, "qorm_item_sub_end");
    *(void**)&lib.end = need(handle, "qorm_end");
    *(void**)&lib.open_menu = need(handle, "qorm_open_menu");
    *(void**)&lib.app_menu = need(handle, "qorm_app_menu");
    *(void**)&lib.release = need(handle, "qorm_release");
}

/* The caller owns the returned list and releases it; an unknown name exits with status 2. */
static qorm_list* build(const char* name)
{
    qorm_list* list = lib.begin();
    if (strcmp(name, "classic") == 0)
    {
        lib.item_label(list, 1, 1, "1");
        lib.item_sub_start(list, "S");
        lib.item_label(list, 2, 1, "2");
        lib.item_sub_end(list);
        lib.item_label(list, 3, 1, "3");
    }
    else if (strcmp(name, "disabled") == 0)
    {
        lib.item_label(list, 5, 0, "5");
        lib.item_label(list, 3, 1, "3");
    }
    else if (strcmp(name, "null") == 0)
    {
        lib.item_label(list, 1, 1, NULL);
        lib.item_sub_start(list, NULL);
        /* No item_sub_end follows, so end receives the list with this submenu still open. */
        lib.item_label(list, 2, 1, "2");
    }
    else if (strcmp(name, "app") == 0)
    {
        lib.item_sub_start(list, "File");
        lib.item_label(list, 1, 1, "Open");
        lib.item_label(list, 2, 1, "Save");
        lib.item_sub_end(list);
        lib.item_sub_start(list, "Help");
        lib.item_label(list, 4, 1, "About");
        lib.item_sub_end(list);
    }
    else
    {
        fprintf(stderr, "host: no list %s\n", name);
        exit(2);
    }
    lib.end(list);
    return list;
}

/* A plain window at (100, 80), shown, in a colour the test looks for. */
static Window open_window(Display* display)
{
    int screen = DefaultScreen(display);
    XSetWindowAttributes attributes;
    /* A raw pixel value, equal to kHostBackground in input_test.cpp, which compares screenshot
       pixels with it. */
    attributes.background_pixel = HOST_BACKGROUND;
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    Window window = XCreateWindow(display, RootWindow(display, screen), 100, 80, 400, 300, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XStoreName(display, window, "qor_menu host");
    XMapWindow(display, window);
    /* Setting the focus to a window that is not viewable is an X error, so this waits for the
       first Expose; other events are dropped. */
    for (;;)
    {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose)
            break;
    }
    return window;
}

static void on_choice(int tag)
{
    printf("tag %d\n", tag);
    /* Standard output to a pipe is fully buffered, so without the flush a waiting reader would not
       see the tag. */
    fflush(stdout);
}

static gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer loop)
{
    char buffer[64];
    /* Input is read only to be discarded: 100 bytes take two calls, 64 then 36, and both keep the
       watch. End of file, a read error or a hang-up without data gives n <= 0 and quits the loop. */
    ssize_t n = (condition & G_IO_IN) ? read(g_io_channel_unix_get_fd(channel), buffer, sizeof(buffer)) : 0;
    if (n > 0)
        return G_SOURCE_CONTINUE;
    g_main_loop_quit((GMainLoop*)loop);
    return G_SOURCE_REMOVE;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const char* mode = argv[1];
    load_library();

    /* Handled before XOpenDisplay, so the library is called while the host has no connection of
       its own. */
    if (strcmp(mode, "nodisplay") == 0)
    {
        qorm_list* list = build("classic");
        printf("result %d\n", lib.open_menu(list, 10, 10));
        lib.app_menu(list, on_choice);
        printf("installed\n");
        lib.release(list);
        return 0;
    }

    Display* display = XOpenDisplay(NULL);
    if (!display)
    {
        fprintf(stderr, "host: no display\n");
        return 2;
    }
    Window window = open_window(display);
    if (strcmp(mode, "nofocus") == 0)
        XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    else
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    /* Waits for the server to process the focus request, so it is in effect before the id is
       printed and the menu opens. */
    XSync(display, False);
    printf("window 0x%lx\n", (unsigned long)window);
    fflush(stdout);

    if (strcmp(mode, "popup") == 0 || strcmp(mode, "nofocus") == 0)
    {
        qorm_list* list = build(argc > 2 ? argv[2] : "classic");
        /* With the window at (100, 80), the test expects the menu's corner at (120, 110). */
        int tag = lib.open_menu(list, 20, 30);
        lib.release(list);
        printf("result %d\n", tag);
    }
    else if (strcmp(mode, "appmenu") == 0)
    {
        qorm_list* list = build("app");
        lib.app_menu(list, on_choice);
        /* Released before the loop starts, so later choices have to work without the host's list. */
        lib.release(list);
        printf("installed\n");
        fflush(stdout);
        GMainLoop* loop = g_main_loop_new(NULL, FALSE);
        GIOChannel* in = g_io_channel_unix_new(0);
        /* A closed pipe can report a hang-up without G_IO_IN, so both conditions are watched. */
        g_io_add_watch(in, (GIOCondition)(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, loop);
        g_main_loop_run(loop);
        g_io_channel_unref(in);
        g_main_loop_unref(loop);
    }
    else
    {
        fprintf(stderr, "host: no mode %s\n", mode);
        return 2;
    }
    fflush(stdout);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
