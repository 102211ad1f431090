// The window-system layer under the menu library, over GTK 3: the services
// the library needs of a desktop application framework (the key window, a
// pop-up menu at a point of it that waits for the choice, the application's
// main menu with a callback after a choice). Main thread only.
#ifndef QORM_MENU_GTK_H
#define QORM_MENU_GTK_H

#include "qor_menu.h"

#include <gtk/gtk.h>

#define QORM_LOG_DOMAIN "QORMENU"

// The window the user works in: the active normal toplevel, else the first
// one shown; null when none is shown.
GtkWindow* qorm__gtk_key_window(void);

// A menu of GTK menu items built from the list (titles copied); the caller
// owns it and destroys it with gtk_widget_destroy.
GtkWidget* qorm__gtk_build_menu(const qorm_list* list);

// Pops the menu up with its top left at (x, y) from the top left of the
// window's content, runs a nested main loop until it closes and returns the
// chosen label's tag, 0 when dismissed or when it could not be shown.
int qorm__gtk_popup(GtkWidget* menu, GtkWindow* window, int x, int y);

// A menu model for a menubar built from the list: first-level items are the
// menubar's entries, separators start sections, and every label item
// activates "app.qorm-choose" with its tag (disabled ones "app.qorm-disabled").
GMenu* qorm__gtk_build_model(const qorm_list* list);

// Makes the model the default GtkApplication's menubar and routes its choices
// to callback (which may be null). False, with a log line, when the process
// runs no GtkApplication.
bool qorm__gtk_install_app_menu(GMenuModel* model, qorm_callback callback);

#endif
