#include "menu_gtk.h"

#include "assert.h"

#include <gdk/gdkx.h>

#include <string.h>

static const char* const QORM_TAG_KEY = "qorm-tag";
static const char* const QORM_POPUP_KEY = "qorm-popup";

// GTK takes only valid UTF-8; a host's bad bytes become replacement
// characters instead of warnings and a missing title.
static gchar* qorm__title(const char* title)
{
    return g_utf8_make_valid(title ? title : "", -1);
}

bool qorm__gtk_ready(void)
{
    if (gdk_display_get_default())
        return true;
    static bool qorm__started = false;
    if (!qorm__started)
    {
        qorm__started = true;
        // A host that never started GTK keeps its own locale (GTK would
        // switch it to the environment's, changing how the host prints and
        // parses numbers), and X11 comes first so that the host's own X11
        // window can be found.
        gtk_disable_setlocale();
        gdk_set_allowed_backends("x11,*");
    }
    // Retried at each call: a display may come later.
    return gtk_init_check(0, 0) && gdk_display_get_default();
}

static const char* const QORM_OWN_KEY = "qorm-own";

static bool qorm__is_host_toplevel(GtkWindow* window)
{
    return gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL && gtk_widget_get_mapped(GTK_WIDGET(window)) &&
           !g_object_get_data(G_OBJECT(window), QORM_OWN_KEY);
}

// The X11 input-focus window: one of the host's GTK windows, or (when
// foreign is true) any other window, wrapped as a foreign one. Nothing when
// the focus is not on a window.
static bool qorm__x11_focus(qorm__Target* target, bool foreign_too)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display))
        return false;
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(xdisplay, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return false;
    GdkScreen* screen = gdk_display_get_default_screen(display);
    if (focus == gdk_x11_window_get_xid(gdk_screen_get_root_window(screen)))
        return false;
    if (GdkWindow* own = gdk_x11_window_lookup_for_display(display, focus))
    {
        gpointer widget = 0;
        gdk_window_get_user_data(gdk_window_get_toplevel(own), &widget);
        if (widget && GTK_IS_WINDOW(widget) && qorm__is_host_toplevel(GTK_WINDOW(widget)))
        {
            target->m_Window = GTK_WINDOW(widget);
            return true;
        }
        return false;
    }
    if (!foreign_too)
        return false;
    // The window may be gone by now.
    gdk_x11_display_error_trap_push(display);
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, focus);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!foreign)
        return false;
    target->m_Foreign = foreign;
    return true;
}

bool qorm__gtk_find_target(qorm__Target* target)
{
    target->m_Window = 0;
    target->m_Foreign = 0;
    GList* all = gtk_window_list_toplevels();
    GtkWindow* shown = 0;
    GtkWindow* active = 0;
    for (GList* l = all; l; l = l->next)
    {
        GtkWindow* window = GTK_WINDOW(l->data);
        // Pop-up windows (other menus, tooltips) and the library's own menu
        // bar are never the key window.
        if (!qorm__is_host_toplevel(window))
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
    // Without a window manager GTK marks no window active, and the X11 focus
    // may be on another program's window: a host's own GTK window comes
    // before a foreign one.
    if (active)
        target->m_Window = active;
    else if (!qorm__x11_focus(target, false))
    {
        if (shown)
            target->m_Window = shown;
        else
            qorm__x11_focus(target, true);
    }
    return target->m_Window || target->m_Foreign;
}

void qorm__gtk_release_target(qorm__Target* target)
{
    if (target->m_Foreign)
        g_object_unref(target->m_Foreign);
    target->m_Foreign = 0;
    target->m_Window = 0;
}

struct qorm__Popup
{
    GMainLoop* m_Loop;
    GtkWidget* m_Menu;
    Window m_Foreign; // the foreign window watched for going away, or None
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

void qorm__gtk_fill_shell(GtkMenuShell* root, const qorm_list* list, GCallback on_leaf, gpointer leaf_data)
{
    QORM_ASSERT(list != 0);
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
            g_signal_connect(widget, "activate", on_leaf, leaf_data);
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
}

GtkWidget* qorm__gtk_build_menu(const qorm_list* list)
{
    GtkWidget* root = gtk_menu_new();
    qorm__gtk_fill_shell(GTK_MENU_SHELL(root), list, G_CALLBACK(qorm__on_leaf_activate), root);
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

static GdkFilterReturn qorm__on_foreign_event(GdkXEvent* xevent, GdkEvent* event, gpointer data)
{
    (void)event;
    qorm__Popup* popup = (qorm__Popup*)data;
    XEvent* x = (XEvent*)xevent;
    if ((x->type == UnmapNotify && x->xunmap.window == popup->m_Foreign) ||
        (x->type == DestroyNotify && x->xdestroywindow.window == popup->m_Foreign))
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(popup->m_Menu));
    return GDK_FILTER_CONTINUE;
}

int qorm__gtk_popup(GtkWidget* menu, const qorm__Target* target, int x, int y)
{
    GdkWindow* gdk_window = 0;
    int wx = x;
    int wy = y;
    if (target->m_Window)
    {
        GtkWidget* window_widget = GTK_WIDGET(target->m_Window);
        gdk_window = gtk_widget_get_window(window_widget);
        if (!gdk_window || !gtk_widget_get_mapped(window_widget))
        {
            g_log(QORM_LOG_DOMAIN, G_LOG_LEVEL_WARNING, "the window is not shown: no pop-up menu");
            return 0;
        }
        // The point counts from the content's top left, inside any
        // decorations the window draws itself.
        GtkWidget* content = gtk_bin_get_child(GTK_BIN(target->m_Window));
        if (content && gtk_widget_get_realized(content))
            gtk_widget_translate_coordinates(content, window_widget, x, y, &wx, &wy);
    }
    else
    {
        // X11 counts from the window's top left, as the caller does.
        gdk_window = target->m_Foreign;
    }
    QORM_ASSERT(gdk_window != 0);

    qorm__Popup popup;
    popup.m_Loop = g_main_loop_new(0, FALSE);
    popup.m_Menu = menu;
    popup.m_Foreign = None;
    popup.m_Tag = 0;
    g_object_set_data(G_OBJECT(menu), QORM_POPUP_KEY, &popup);
    gulong closed = g_signal_connect(menu, "deactivate", G_CALLBACK(qorm__on_popup_closed), &popup);
    gulong unmapped = 0;
    GdkEventMask foreign_events = (GdkEventMask)0;
    if (target->m_Window)
    {
        unmapped = g_signal_connect(target->m_Window, "unmap", G_CALLBACK(qorm__on_window_unmap), &popup);
    }
    else
    {
        popup.m_Foreign = gdk_x11_window_get_xid(gdk_window);
        foreign_events = gdk_window_get_events(gdk_window);
        gdk_window_set_events(gdk_window, (GdkEventMask)(foreign_events | GDK_STRUCTURE_MASK));
        gdk_window_add_filter(gdk_window, qorm__on_foreign_event, &popup);
    }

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
    if (target->m_Window)
    {
        g_signal_handler_disconnect(target->m_Window, unmapped);
    }
    else
    {
        gdk_window_remove_filter(gdk_window, qorm__on_foreign_event, &popup);
        gdk_window_set_events(gdk_window, foreign_events);
    }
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

// The main menu's state: the callback of the latest installed menu, the
// two actions a GtkApplication's menubar items activate, the model installed
// there, and the library's own menu bar window for other hosts.
static qorm_callback qorm__appmenu_callback = 0;
static GSimpleAction* qorm__appmenu_choose = 0;
static GSimpleAction* qorm__appmenu_disabled = 0;
static GMenuModel* qorm__appmenu_model = 0;
static GtkWidget* qorm__appmenu_window = 0;
// The bar closed and its report is pending: GTK activates a chosen item
// after the bar closes, so a choice since the menu opened reports itself and
// a close without one reports 0 from an idle callback.
static guint qorm__appmenu_close_idle = 0;
static bool qorm__appmenu_chose = false;
static GtkWidget* qorm__appmenu_closed_bar = 0;

static void qorm__appmenu_report_choice(int tag)
{
    qorm__appmenu_chose = true;
    if (qorm__appmenu_callback)
        qorm__appmenu_callback(tag);
}

static void qorm__on_appmenu_choose(GSimpleAction* action, GVariant* tag, gpointer data)
{
    (void)action;
    (void)data;
    if (tag && g_variant_is_of_type(tag, G_VARIANT_TYPE_INT32))
        qorm__appmenu_report_choice(g_variant_get_int32(tag));
}

static void qorm__on_own_leaf_activate(GtkMenuItem* item, gpointer data)
{
    (void)data;
    qorm__appmenu_report_choice(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), QORM_TAG_KEY)));
}

static gboolean qorm__on_appmenu_close_idle(gpointer data)
{
    (void)data;
    qorm__appmenu_close_idle = 0;
    GtkWidget* bar = qorm__appmenu_closed_bar;
    qorm__appmenu_closed_bar = 0;
    // Moving from one first-level menu to the next closes one and opens
    // another: no close of the menu as a whole.
    bool still_open = bar && gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(bar));
    if (bar)
        g_object_unref(bar);
    if (!qorm__appmenu_chose && !still_open && qorm__appmenu_callback)
        qorm__appmenu_callback(0);
    return G_SOURCE_REMOVE;
}

// The menu bar showing the installed main menu that shell belongs to (it
// or one of its first-level menus), or null.
static GtkWidget* qorm__appmenu_bar_of(GtkWidget* shell)
{
    GtkWidget* bar = 0;
    if (GTK_IS_MENU_BAR(shell))
    {
        bar = shell;
    }
    else if (GTK_IS_MENU(shell))
    {
        GtkWidget* attach = gtk_menu_get_attach_widget(GTK_MENU(shell));
        if (attach && GTK_IS_MENU_ITEM(attach) && GTK_IS_MENU_BAR(gtk_widget_get_parent(attach)))
            bar = gtk_widget_get_parent(attach);
    }
    if (!bar)
        return 0;
    GtkWidget* toplevel = gtk_widget_get_toplevel(bar);
    if (qorm__appmenu_window && toplevel == qorm__appmenu_window)
        return bar;
    if (GTK_IS_APPLICATION_WINDOW(toplevel))
    {
        GtkApplication* app = gtk_window_get_application(GTK_WINDOW(toplevel));
        if (app && qorm__appmenu_model && gtk_application_get_menubar(app) == qorm__appmenu_model)
            return bar;
    }
    return 0;
}

// A first-level menu of the main menu opened and the bar has not closed
// since.
static bool qorm__appmenu_opened = false;

// Sees every menu open in the process: the menu bars a GtkApplication builds
// from the model are not the library's to connect to.
static gboolean qorm__on_widget_map(GSignalInvocationHint* hint, guint n_values, const GValue* values, gpointer data)
{
    (void)hint;
    (void)data;
    GObject* instance = n_values >= 1 ? (GObject*)g_value_get_object(&values[0]) : 0;
    if (instance && GTK_IS_MENU(instance) && qorm__appmenu_bar_of(GTK_WIDGET(instance)))
    {
        if (!qorm__appmenu_opened)
            qorm__appmenu_chose = false;
        qorm__appmenu_opened = true;
    }
    return TRUE;
}

// The bar closes (a choice, Escape, a click elsewhere) after its menus have
// gone; GTK then activates a chosen item, and the close is reported later.
static gboolean qorm__on_shell_deactivate(GSignalInvocationHint* hint, guint n_values, const GValue* values, gpointer data)
{
    (void)hint;
    (void)data;
    GObject* instance = n_values >= 1 ? (GObject*)g_value_get_object(&values[0]) : 0;
    if (!instance || !GTK_IS_MENU_BAR(instance) || !qorm__appmenu_opened)
        return TRUE;
    GtkWidget* bar = qorm__appmenu_bar_of(GTK_WIDGET(instance));
    if (bar && !qorm__appmenu_close_idle)
    {
        qorm__appmenu_opened = false;
        qorm__appmenu_closed_bar = GTK_WIDGET(g_object_ref(bar));
        qorm__appmenu_close_idle = g_idle_add(qorm__on_appmenu_close_idle, 0);
    }
    return TRUE;
}

static void qorm__appmenu_watch_closes(void)
{
    static bool watching = false;
    if (watching)
        return;
    watching = true;
    gpointer shell_class = g_type_class_ref(GTK_TYPE_MENU_SHELL);
    g_signal_add_emission_hook(g_signal_lookup("deactivate", GTK_TYPE_MENU_SHELL), 0, qorm__on_shell_deactivate, 0, 0);
    g_type_class_unref(shell_class);
    gpointer widget_class = g_type_class_ref(GTK_TYPE_WIDGET);
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, qorm__on_widget_map, 0, 0);
    g_type_class_unref(widget_class);
}

static void qorm__on_own_window_destroy(GtkWidget* window, gpointer data)
{
    (void)data;
    if (qorm__appmenu_window == window)
        qorm__appmenu_window = 0;
}

static void qorm__install_in_application(GtkApplication* app, const qorm_list* list)
{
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
    GMenu* model = qorm__gtk_build_model(list);
    if (qorm__appmenu_model)
        g_object_unref(qorm__appmenu_model);
    qorm__appmenu_model = G_MENU_MODEL(model);
    gtk_application_set_menubar(app, qorm__appmenu_model);
}

// A host that is not a GtkApplication gets the menu bar in a small window of
// the library's own, its bar rebuilt at each install.
static void qorm__install_in_own_window(const qorm_list* list)
{
    if (!qorm__appmenu_window)
    {
        qorm__appmenu_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_set_data(G_OBJECT(qorm__appmenu_window), QORM_OWN_KEY, GINT_TO_POINTER(1));
        const gchar* name = g_get_application_name();
        gtk_window_set_title(GTK_WINDOW(qorm__appmenu_window), name ? name : "Menu");
        gtk_window_set_resizable(GTK_WINDOW(qorm__appmenu_window), FALSE);
        g_signal_connect(qorm__appmenu_window, "destroy", G_CALLBACK(qorm__on_own_window_destroy), 0);
    }
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(qorm__appmenu_window)))
        gtk_widget_destroy(old);
    GtkWidget* bar = gtk_menu_bar_new();
    qorm__gtk_fill_shell(GTK_MENU_SHELL(bar), list, G_CALLBACK(qorm__on_own_leaf_activate), 0);
    gtk_container_add(GTK_CONTAINER(qorm__appmenu_window), bar);
    gtk_widget_show_all(qorm__appmenu_window);
}

void qorm__gtk_install_app_menu(const qorm_list* list, qorm_callback callback)
{
    qorm__appmenu_watch_closes();
    qorm__appmenu_callback = callback;
    GApplication* app = g_application_get_default();
    if (app && GTK_IS_APPLICATION(app))
    {
        if (qorm__appmenu_window)
            gtk_widget_destroy(qorm__appmenu_window);
        qorm__install_in_application(GTK_APPLICATION(app), list);
    }
    else
    {
        qorm__install_in_own_window(list);
    }
}
