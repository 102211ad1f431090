#include "menu_gtk.h"

#include "assert.h"

#include <string.h>

static const char* const QORM_TAG_KEY = "qorm-tag";
static const char* const QORM_POPUP_KEY = "qorm-popup";

// GTK takes only valid UTF-8; a host's bad bytes become replacement
// characters instead of warnings and a missing title.
static gchar* qorm__title(const char* title)
{
    return g_utf8_make_valid(title ? title : "", -1);
}

GtkWindow* qorm__gtk_key_window(void)
{
    GList* all = gtk_window_list_toplevels();
    GtkWindow* shown = 0;
    GtkWindow* active = 0;
    for (GList* l = all; l; l = l->next)
    {
        GtkWindow* window = GTK_WINDOW(l->data);
        // Pop-up windows (other menus, tooltips) are never the key window.
        if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL || !gtk_widget_get_mapped(GTK_WIDGET(window)))
            continue;
        if (!shown)
            shown = window;
        if (gtk_window_is_active(window))
        {
            active = window;
            break;
        }
    }
    g_list_free(all);
    return active ? active : shown;
}

struct qorm__Popup
{
    GMainLoop* m_Loop;
    GtkWidget* m_Menu;
    int m_Tag;
};

// A leaf was chosen: keep its tag and close the whole menu, even when the
// choice came from a submenu whose parent chain is not open.
static void qorm__on_leaf_activate(GtkMenuItem* item, gpointer root)
{
    qorm__Popup* popup = (qorm__Popup*)g_object_get_data(G_OBJECT(root), QORM_POPUP_KEY);
    if (!popup)
        return;
    popup->m_Tag = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), QORM_TAG_KEY));
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(root));
}

GtkWidget* qorm__gtk_build_menu(const qorm_list* list)
{
    QORM_ASSERT(list != 0);
    GtkWidget* root = gtk_menu_new();
    GPtrArray* stack = g_ptr_array_new();
    g_ptr_array_add(stack, root);
    for (const qorm_item* item = list->first; item; item = item->next)
    {
        GtkMenuShell* top = GTK_MENU_SHELL(g_ptr_array_index(stack, stack->len - 1));
        GtkWidget* widget = 0;
        switch (item->kind)
        {
        case QORM_ITEM_LABEL:
        {
            gchar* title = qorm__title(item->title);
            widget = gtk_menu_item_new_with_label(title);
            g_free(title);
            g_object_set_data(G_OBJECT(widget), QORM_TAG_KEY, GINT_TO_POINTER(item->tag));
            g_signal_connect(widget, "activate", G_CALLBACK(qorm__on_leaf_activate), root);
            break;
        }
        case QORM_ITEM_SEPARATOR:
            widget = gtk_separator_menu_item_new();
            break;
        case QORM_ITEM_SUB_START:
        {
            gchar* title = qorm__title(item->title);
            widget = gtk_menu_item_new_with_label(title);
            g_free(title);
            g_object_set_data(G_OBJECT(widget), QORM_TAG_KEY, GINT_TO_POINTER(-1));
            GtkWidget* sub = gtk_menu_new();
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
            g_ptr_array_add(stack, sub);
            break;
        }
        case QORM_ITEM_SUB_END:
            // The first menu stays: an end without a start is ignored.
            if (stack->len > 1)
                g_ptr_array_remove_index(stack, stack->len - 1);
            break;
        default:
            break;
        }
        if (widget)
        {
            gtk_widget_set_sensitive(widget, item->enabled != 0);
            gtk_menu_shell_append(top, widget);
            gtk_widget_show(widget);
        }
    }
    g_ptr_array_free(stack, TRUE);
    return root;
}

static void qorm__on_popup_closed(GtkMenuShell* menu, gpointer data)
{
    (void)menu;
    g_main_loop_quit(((qorm__Popup*)data)->m_Loop);
}

// The window going away takes the menu down instead of leaving the nested
// loop waiting.
static void qorm__on_window_unmap(GtkWidget* window, gpointer data)
{
    (void)window;
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(((qorm__Popup*)data)->m_Menu));
}

int qorm__gtk_popup(GtkWidget* menu, GtkWindow* window, int x, int y)
{
    GtkWidget* window_widget = GTK_WIDGET(window);
    GdkWindow* gdk_window = gtk_widget_get_window(window_widget);
    if (!gdk_window || !gtk_widget_get_mapped(window_widget))
    {
        g_log(QORM_LOG_DOMAIN, G_LOG_LEVEL_WARNING, "the window is not shown: no pop-up menu");
        return 0;
    }
    // The point counts from the content's top left, inside any decorations
    // the window draws itself.
    int wx = x;
    int wy = y;
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
    if (content && gtk_widget_get_realized(content))
        gtk_widget_translate_coordinates(content, window_widget, x, y, &wx, &wy);

    qorm__Popup popup;
    popup.m_Loop = g_main_loop_new(0, FALSE);
    popup.m_Menu = menu;
    popup.m_Tag = 0;
    g_object_set_data(G_OBJECT(menu), QORM_POPUP_KEY, &popup);
    gulong closed = g_signal_connect(menu, "deactivate", G_CALLBACK(qorm__on_popup_closed), &popup);
    gulong unmapped = g_signal_connect(window, "unmap", G_CALLBACK(qorm__on_window_unmap), &popup);

    // The event being handled (the click that asked for the menu) lets GTK
    // treat its button release right; a call outside any event gets a
    // neutral one on the pointer.
    GdkEvent* trigger = gtk_get_current_event();
    if (!trigger)
    {
        trigger = gdk_event_new(GDK_NOTHING);
        gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk_window))));
    }
    GdkRectangle rect = {wx, wy, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk_window, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    // GTK gives up silently when it cannot grab the pointer and keyboard;
    // waiting then would never end.
    if (gtk_widget_get_visible(menu))
        g_main_loop_run(popup.m_Loop);
    else
        g_log(QORM_LOG_DOMAIN, G_LOG_LEVEL_WARNING, "the pop-up menu could not take the pointer: not shown");

    gtk_menu_popdown(GTK_MENU(menu));
    g_signal_handler_disconnect(window, unmapped);
    g_signal_handler_disconnect(menu, closed);
    g_object_set_data(G_OBJECT(menu), QORM_POPUP_KEY, 0);
    g_main_loop_unref(popup.m_Loop);
    return popup.m_Tag;
}

// Model labels are read with mnemonics; doubling underscores shows the
// title as the host wrote it.
static gchar* qorm__model_label(const char* title)
{
    gchar* valid = qorm__title(title);
    GString* label = g_string_sized_new(strlen(valid) + 8);
    for (const char* c = valid; *c; ++c)
    {
        if (*c == '_')
            g_string_append_c(label, '_');
        g_string_append_c(label, *c);
    }
    g_free(valid);
    return g_string_free(label, FALSE);
}

struct qorm__Level
{
    GMenu* m_Menu;
    GMenu* m_Section; // where items go: the menu, or its latest section
    bool m_Enabled;   // false inside a disabled submenu
};

GMenu* qorm__gtk_build_model(const qorm_list* list)
{
    QORM_ASSERT(list != 0);
    GMenu* root = g_menu_new();
    GArray* stack = g_array_new(FALSE, FALSE, sizeof(qorm__Level));
    qorm__Level first = {root, root, true};
    g_array_append_val(stack, first);
    for (const qorm_item* item = list->first; item; item = item->next)
    {
        qorm__Level* top = &g_array_index(stack, qorm__Level, stack->len - 1);
        switch (item->kind)
        {
        case QORM_ITEM_LABEL:
        {
            gchar* label = qorm__model_label(item->title);
            GMenuItem* entry = g_menu_item_new(label, 0);
            g_free(label);
            const char* action = (top->m_Enabled && item->enabled) ? "app.qorm-choose" : "app.qorm-disabled";
            g_menu_item_set_action_and_target_value(entry, action, g_variant_new_int32(item->tag));
            g_menu_append_item(top->m_Section, entry);
            g_object_unref(entry);
            break;
        }
        case QORM_ITEM_SEPARATOR:
        {
            // Sections are how a menu model draws separators.
            GMenu* section = g_menu_new();
            g_menu_append_section(top->m_Menu, 0, G_MENU_MODEL(section));
            g_object_unref(section);
            top->m_Section = section;
            break;
        }
        case QORM_ITEM_SUB_START:
        {
            gchar* label = qorm__model_label(item->title);
            GMenu* sub = g_menu_new();
            g_menu_append_submenu(top->m_Section, label, G_MENU_MODEL(sub));
            g_object_unref(sub);
            g_free(label);
            qorm__Level level = {sub, sub, top->m_Enabled && item->enabled};
            g_array_append_val(stack, level);
            break;
        }
        case QORM_ITEM_SUB_END:
            if (stack->len > 1)
                g_array_remove_index(stack, stack->len - 1);
            break;
        default:
            break;
        }
    }
    g_array_free(stack, TRUE);
    return root;
}

// The main menu's state: the callback of the latest installed menu, and the
// two actions its items activate.
static qorm_callback qorm__appmenu_callback = 0;
static GSimpleAction* qorm__appmenu_choose = 0;
static GSimpleAction* qorm__appmenu_disabled = 0;

// GTK closes the menu before it activates the chosen item's action, so the
// callback runs after the close.
static void qorm__on_appmenu_choose(GSimpleAction* action, GVariant* tag, gpointer data)
{
    (void)action;
    (void)data;
    if (qorm__appmenu_callback && tag && g_variant_is_of_type(tag, G_VARIANT_TYPE_INT32))
        qorm__appmenu_callback(g_variant_get_int32(tag));
}

bool qorm__gtk_install_app_menu(GMenuModel* model, qorm_callback callback)
{
    GApplication* app = g_application_get_default();
    if (!app || !GTK_IS_APPLICATION(app))
    {
        g_log(QORM_LOG_DOMAIN, G_LOG_LEVEL_WARNING, "no GtkApplication runs: the main menu is not installed");
        return false;
    }
    if (!qorm__appmenu_choose)
    {
        qorm__appmenu_choose = g_simple_action_new("qorm-choose", G_VARIANT_TYPE_INT32);
        g_signal_connect(qorm__appmenu_choose, "activate", G_CALLBACK(qorm__on_appmenu_choose), 0);
        qorm__appmenu_disabled = g_simple_action_new("qorm-disabled", G_VARIANT_TYPE_INT32);
        g_simple_action_set_enabled(qorm__appmenu_disabled, FALSE);
    }
    // Adding again is harmless and covers a new default application.
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(qorm__appmenu_choose));
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(qorm__appmenu_disabled));
    qorm__appmenu_callback = callback;
    gtk_application_set_menubar(GTK_APPLICATION(app), model);
    return true;
}
