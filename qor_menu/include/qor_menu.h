/* qor_menu: native menus for a host program on the desktop.
 *
 * A host builds a list of menu items (labels, separators and nested
 * submenus) and either pops it up at a point of its key window, waiting for
 * the user's choice, or installs it as the application's main menu, whose
 * choices reach a callback. On Linux the menus are GTK 3 menus on X11. The
 * host need not use GTK: the library starts GTK itself on the first call that
 * shows something (leaving the host's locale alone), and a host with a plain
 * X11 window gets the pop-up over the window that has the X11 input focus.
 * The main menu is the menubar of a GtkApplication when the host runs one,
 * and otherwise a menu bar in a small window of the library's own. The main
 * menu answers only while the host runs a GLib main loop on the default
 * context (a GTK host does).
 *
 * It does not run the host's event loop (a pop-up runs a nested loop only
 * while it is open), draw anything itself, or keep a list alive: the menus
 * shown hold their own copies of the titles, so a list may be released right
 * after it is shown.
 *
 * Threads: every call on the host's main (user interface) thread.
 * Limits: none beyond memory; nesting of submenus is unbounded. Titles are
 * UTF-8; invalid sequences are shown as replacement characters.
 */
#ifndef QOR_MENU_H
#define QOR_MENU_H

#include <stdint.h>

#if defined(QORM_BUILDING)
#define QORM_API __attribute__((visibility("default")))
#else
#define QORM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum qorm_item_kind
{
    QORM_ITEM_LABEL = 0,
    QORM_ITEM_SEPARATOR = 1,
    QORM_ITEM_SUB_START = 2, /* items up to the matching end form a submenu */
    QORM_ITEM_SUB_END = 3,
} qorm_item_kind;

typedef struct qorm_item
{
    int32_t kind;           /* a qorm_item_kind */
    char* title;            /* the library's own NUL-terminated copy; null for separators and ends */
    int32_t tag;            /* what a choice of this item reports */
    int32_t enabled;        /* 0 or 1 */
    struct qorm_item* next; /* the next item added, or null */
} qorm_item;

typedef struct qorm_list
{
    qorm_item* first; /* items in the order they were added */
    qorm_item* last;
} qorm_list;

/* Called with the chosen item's tag after the main menu closes on a choice, and with 0 when a
 * first-level menu closes without one. */
typedef void (*qorm_callback)(int tag);

/* A new empty list, or null when out of memory. */
QORM_API qorm_list* qorm_begin(void);
/* Appends a label with a copy of title (null is taken as ""); enabled is taken as 0 or 1. Null when out of memory. */
QORM_API qorm_item* qorm_item_label(qorm_list* list, int tag, int enabled, const char* title);
/* Appends a separator (enabled, tag 0). Null when out of memory. */
QORM_API qorm_item* qorm_item_separator(qorm_list* list);
/* Appends the start of a submenu with a copy of title (null is taken as ""; enabled, tag 0). Null when out of memory. */
QORM_API qorm_item* qorm_item_sub_start(qorm_list* list, const char* title);
/* Appends the end of the innermost open submenu; an end with no open submenu is ignored when shown. */
QORM_API qorm_item* qorm_item_sub_end(qorm_list* list);
/* Marks the end of building; does nothing. */
QORM_API void qorm_end(qorm_list* list);
/* Pops the list up with its top left at (x, y) from the top left of the key window's content
 * (the host's focused GTK window, else a shown one, else the window with the X11 input focus),
 * waits until it closes and returns the chosen label's tag: 0 when dismissed, when the window
 * goes away, or when there is no window (focus None or PointerRoot) or display to show it on. */
QORM_API int qorm_open_menu(qorm_list* list, int x, int y);
/* Installs the list as the application's main menu, replacing the earlier one; callback (may be
 * null) replaces the earlier one too and is called from the host's GLib main loop: with the chosen
 * tag after the menu closes on a choice, with 0 when it closes without one. Does nothing
 * when no display can be opened. */
QORM_API void qorm_app_menu(qorm_list* list, qorm_callback callback);
/* Frees every item, their titles and the list; null is allowed. */
QORM_API void qorm_release(qorm_list* list);

#ifdef __cplusplus
}
#endif

#endif
