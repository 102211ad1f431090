// Showing lists: a pop-up in the key window, or the application's main menu.
#include "qor_menu.h"

#include "assert.h"
#include "menu_gtk.h"

extern "C" {

// The list is only read and stays the caller's to release. A label whose own tag is 0 gives the
// same result as a dismissal or a menu that could not open.
int qorm_open_menu(qorm_list* list, int x, int y)
{
    QORM_ASSERT(list != 0);
    if (!qorm__gtk_ready())
    {
        g_log(QORM_LOG_DOMAIN, G_LOG_LEVEL_WARNING, "no display is open: no pop-up menu");
        return 0;
    }
    qorm__Target target;
    if (!qorm__gtk_find_target(&target))
    {
        g_log(QORM_LOG_DOMAIN, G_LOG_LEVEL_WARNING, "no window is shown: no pop-up menu");
        return 0;
    }
    GtkWidget* menu = qorm__gtk_build_menu(list);
    int tag = qorm__gtk_popup(menu, &target, x, y);
    // The menu goes first, while the target still holds its reference on a foreign window; by now
    // qorm__gtk_popup has taken its own handlers off both.
    gtk_widget_destroy(menu);
    qorm__gtk_release_target(&target);
    return tag;
}

void qorm_app_menu(qorm_list* list, qorm_callback callback)
{
    QORM_ASSERT(list != 0);
    if (!qorm__gtk_ready())
    {
        g_log(QORM_LOG_DOMAIN, G_LOG_LEVEL_WARNING, "no display is open: the main menu is not installed");
        return;
    }
    qorm__gtk_install_app_menu(list, callback);
}

}
