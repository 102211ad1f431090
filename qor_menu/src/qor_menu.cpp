// Showing lists: a pop-up in the key window, or the application's main menu.
#include "qor_menu.h"

#include "assert.h"
#include "menu_gtk.h"

extern "C" {

int qorm_open_menu(qorm_list* list, int x, int y)
{
    QORM_ASSERT(list != 0);
    if (!gdk_display_get_default())
    {
        g_log(QORM_LOG_DOMAIN, G_LOG_LEVEL_WARNING, "no display is open: no pop-up menu");
        return 0;
    }
    GtkWindow* window = qorm__gtk_key_window();
    if (!window)
    {
        g_log(QORM_LOG_DOMAIN, G_LOG_LEVEL_WARNING, "no window is shown: no pop-up menu");
        return 0;
    }
    GtkWidget* menu = qorm__gtk_build_menu(list);
    int tag = qorm__gtk_popup(menu, window, x, y);
    gtk_widget_destroy(menu);
    return tag;
}

void qorm_app_menu(qorm_list* list, qorm_callback callback)
{
    QORM_ASSERT(list != 0);
    GMenu* model = qorm__gtk_build_model(list);
    qorm__gtk_install_app_menu(G_MENU_MODEL(model), callback);
    g_object_unref(model);
}

}
