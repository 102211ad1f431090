// The window-system layer under the menu library, over GTK 3: the services
// the library needs of a desktop application framework (the key window, a
// pop-up menu at a point of it that waits for the choice, the application's
// main menu with a callback after a choice). Main thread only.
#ifndef QORM_MENU_GTK_H
#define QORM_MENU_GTK_H

#include "qor_menu.h"

#include <gtk/gtk.h>

#define QORM_LOG_DOMAIN "QORMENU"

// True when GTK runs on a display: started here on the first call when the
// host has not started it (the host's locale is left alone); retried at each
// call while no display opens.
bool qorm__gtk_ready(void);

// Where a pop-up goes: one of the host's GTK windows, or a foreign window
// (a plain X11 window of the host) that the target holds a reference on.
struct qorm__Target
{
    GtkWindow* m_Window;
    GdkWindow* m_Foreign;
};

// The key window, in this order: the active GTK toplevel; the host's GTK
// window that holds the X11 input focus; the first GTK toplevel shown; the
// X11 input-focus window as a foreign window (a host with no GTK window of
// its own). False when none of these exists (the focus is None, PointerRoot
// or the root window and the host shows no GTK window). The library's own
// menu bar window never counts.
bool qorm__gtk_find_target(qorm__Target* target);
void qorm__gtk_release_target(qorm__Target* target);

// Appends GTK menu items built from the list (titles copied) to root, with
// submenus for the list's submenus; on_leaf (a GtkMenuItem "activate"
// handler) gets leaf_data for every label.
void qorm__gtk_fill_shell(GtkMenuShell* root, const qorm_list* list, GCallback on_leaf, gpointer leaf_data);

// A pop-up menu built from the list; the caller owns it and destroys it with
// gtk_widget_destroy.
GtkWidget* qorm__gtk_build_menu(const qorm_list* list);

// Pops the menu up with its top left at (x, y) from the top left of the
// target's content, runs a nested main loop until it closes (a choice, a
// dismissal, or the target window going away) and returns the chosen label's
// tag, 0 when dismissed or when it could not be shown.
int qorm__gtk_popup(GtkWidget* menu, const qorm__Target* target, int x, int y);

// A menu model for a GtkApplication's menubar built from the list:
// first-level items are the menubar's entries, separators start sections,
// and every label item activates "app.qorm-choose" with its tag (disabled
// ones "app.qorm-disabled").
GMenu* qorm__gtk_build_model(const qorm_list* list);

// Installs the list as the main menu: the default GtkApplication's menubar
// when the process runs one, else the menu bar of a small window the library
// owns (rebuilt at each call). A choice reaches callback (may be null) with
// its tag after the menu closes, a first-level menu closing without a choice
// with 0; both from the host's loop on the default GLib main context.
void qorm__gtk_install_app_menu(const qorm_list* list, qorm_callback callback);

#endif
