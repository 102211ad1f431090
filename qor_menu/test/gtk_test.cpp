// Menus on the display: pop-ups in a window and the application's main menu.
// The main loop is driven by bounded iterations and guard timeouts, so a menu
// that never closes fails a test instead of hanging it.
#include "qor_menu.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Tests done before the clock, so a condition that already holds succeeds even with a timeout of
// 0. Each round dispatches all that is pending without blocking, then sleeps 1 ms. The end is in
// microseconds: 2000 ms becomes 2,000,000.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 2000)
{
    gint64 end = g_get_monotonic_time() + (gint64)timeout_ms * 1000;
    while (!done())
    {
        if (g_get_monotonic_time() > end)
            return false;
        while (g_main_context_iteration(nullptr, FALSE))
        {
        }
        g_usleep(1000);
    }
    return true;
}

// The condition never holds, so this runs the main loop for the whole time given; the false it
// returns is expected and dropped.
void Pump(int ms)
{
    PumpUntil([] { return false; }, ms);
}

// The text shown by an item: its first label.
std::string ShownText(GtkWidget* widget)
{
    if (GTK_IS_LABEL(widget))
        return gtk_label_get_text(GTK_LABEL(widget));
    std::string text;
    if (GTK_IS_CONTAINER(widget))
    {
        // The list nodes belong to the caller and the widgets to the container, so only the nodes
        // are freed. The search goes depth first and stops at the first text that is not empty.
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* l = children; l && text.empty(); l = l->next)
            text = ShownText(GTK_WIDGET(l->data));
        g_list_free(children);
    }
    return text;
}

// Direct children in their order, hidden ones left out, so that the tests compare what a user
// would see. The pointers hold no reference and last only as long as the menu does.
std::vector<GtkWidget*> Items(GtkMenuShell* shell)
{
    std::vector<GtkWidget*> items;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = children; l; l = l->next)
        if (gtk_widget_get_visible(GTK_WIDGET(l->data)))
            items.push_back(GTK_WIDGET(l->data));
    g_list_free(children);
    return items;
}

// "Title" per item, "!" before a disabled one, "-" for a separator and the
// submenu's items in brackets.
std::string Describe(GtkMenuShell* shell)
{
    // A space comes before an item whenever something is already written. Items with empty titles
    // therefore still show up as extra spaces: "A", an empty label and an empty submenu holding
    // "B" give "A  [B]".
    std::string out;
    for (GtkWidget* item : Items(shell))
    {
        if (!out.empty())
            out += " ";
        if (GTK_IS_SEPARATOR_MENU_ITEM(item))
        {
            out += "-";
            continue;
        }
        // This reads the item's own flag, not its parents': a disabled submenu marks its title and
        // leaves its labels unmarked, as in "!X[A]".
        if (!gtk_widget_get_sensitive(item))
            out += "!";
        out += ShownText(item);
        GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
        if (sub)
            out += "[" + Describe(GTK_MENU_SHELL(sub)) + "]";
    }
    return out;
}

// Looks at one level only, so an item inside a submenu must be searched for in that submenu's
// shell. Of equal titles the first wins; null when there is none.
GtkWidget* FindItem(GtkMenuShell* shell, const std::string& text)
{
    for (GtkWidget* item : Items(shell))
        if (ShownText(item) == text)
            return item;
    return nullptr;
}

// The pop-up menu open at the top (not a submenu of another).
GtkMenuShell* OpenRootMenu()
{
    GtkMenuShell* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l && !found; l = l->next)
    {
        GtkWindow* window = GTK_WINDOW(l->data);
        if (gtk_window_get_window_type(window) != GTK_WINDOW_POPUP || !gtk_widget_get_visible(GTK_WIDGET(window)))
            continue;
        // GTK shows each menu inside a pop-up toplevel of its own. A submenu, or a menu hanging
        // from a menu bar, is attached to its menu item, while the library's pop-up is attached to
        // nothing; that tells them apart.
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (child && GTK_IS_MENU(child) && !gtk_menu_get_attach_widget(GTK_MENU(child)))
            found = GTK_MENU_SHELL(child);
    }
    g_list_free(all);
    return found;
}

// Collects the library's log messages while it is in scope, so that a test can check the exact
// warning. The handler keeps a pointer to this object, hence its removal in the destructor.
struct Log
{
    std::vector<std::string> m_Lines;
    guint m_Handler;
    Log()
    {
        m_Handler = g_log_set_handler("QORMENU", (GLogLevelFlags)(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL), Take, this);
    }
    ~Log() { g_log_remove_handler("QORMENU", m_Handler); }
    static void Take(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer self)
    {
        (void)domain;
        (void)level;
        ((Log*)self)->m_Lines.push_back(message);
    }
};

class Gtk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display (DISPLAY unset?)";
        // No window has the X11 focus (no window manager gives it one): the
        // key window is this process's own.
        Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        // qorm__x11_focus takes PointerRoot for no window at all. Without this, a focused window
        // of another program could become the pop-up's target in the tests that expect none.
        XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
        // Waits until the server has handled the focus change, so the test body cannot run ahead
        // of it.
        XSync(display, False);
    }

    // Destroys every window that ShowWindow recorded, so a test may hide such a window but must
    // not destroy it itself. The short pump handles the events this causes before the next test
    // starts. A menu bar window owned by the library is not in the list and stays.
    void TearDown() override
    {
        for (GtkWidget* window : m_Windows)
            gtk_widget_destroy(window);
        m_Windows.clear();
        Pump(20);
    }

    // A window at (x, y) on the screen whose content is a drawing area.
    GtkWidget* ShowWindow(GtkWidget* window, int x, int y)
    {
        // The window must come without a child, since the drawing area becomes its content. The
        // content is returned because pop-up points count from it; the window itself is then
        // m_Windows.back().
        GtkWidget* content = gtk_drawing_area_new();
        gtk_container_add(GTK_CONTAINER(window), content);
        gtk_window_set_default_size(GTK_WINDOW(window), 320, 240);
        gtk_window_move(GTK_WINDOW(window), x, y);
        gtk_widget_show_all(window);
        m_Windows.push_back(window);
        // Mapping needs the main loop to run. The library refuses a window that is not mapped, so
        // a pop-up asked for earlier would return 0.
        EXPECT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(content) != 0; }));
        Pump(50);
        return content;
    }

    std::vector<GtkWidget*> m_Windows;
};

// Runs the pop-up with act applied to it once it is open; a guard closes it
// after a few seconds so that a menu left open fails instead of hanging.
struct PopupDriver
{
    // qorm_open_menu blocks in a nested main loop, so the test cannot touch the menu after calling
    // it. Both timeouts sit on the default context, which that loop also serves, and so they run
    // while the call is waiting.
    std::function<void(GtkMenuShell*)> m_Act;
    bool m_Acted = false;
    bool m_TimedOut = false;
    guint m_Poll = 0;
    guint m_Guard = 0;

    static gboolean Poll(gpointer data)
    {
        PopupDriver* self = (PopupDriver*)data;
        // Polls every 5 ms until the menu is on screen, then acts exactly once. The id is cleared
        // because returning G_SOURCE_REMOVE ends the source, and Open must not remove it a second
        // time.
        GtkMenuShell* menu = OpenRootMenu();
        if (!menu)
            return G_SOURCE_CONTINUE;
        self->m_Poll = 0;
        self->m_Acted = true;
        self->m_Act(menu);
        return G_SOURCE_REMOVE;
    }

    static gboolean Guard(gpointer data)
    {
        PopupDriver* self = (PopupDriver*)data;
        self->m_Guard = 0;
        // Recorded even when no menu is found, so a call that took too long is told apart from a
        // normal dismissal, which also returns 0.
        self->m_TimedOut = true;
        if (GtkMenuShell* menu = OpenRootMenu())
            gtk_menu_shell_cancel(menu);
        return G_SOURCE_REMOVE;
    }

    int Open(qorm_list* list, int x, int y)
    {
        m_Poll = g_timeout_add(5, Poll, this);
        m_Guard = g_timeout_add(4000, Guard, this);
        int tag = qorm_open_menu(list, x, y);
        // A source still pending here would later run with a pointer to a driver that has left its
        // scope. Poll is still pending when no menu ever opened; Guard is pending whenever the
        // call ended within 4 seconds.
        if (m_Poll)
            g_source_remove(m_Poll);
        if (m_Guard)
            g_source_remove(m_Guard);
        return tag;
    }
};

// The list of the classic case: a label, a submenu holding a label, a label.
qorm_list* ClassicList()
{
    // The caller releases the list. Tags 1, 2 and 3 differ from each other and from 0, so a result
    // names one label or none.
    qorm_list* list = qorm_begin();
    qorm_item_label(list, 1, 1, "One");
    qorm_item_sub_start(list, "More");
    qorm_item_label(list, 2, 1, "Two");
    qorm_item_sub_end(list);
    qorm_item_label(list, 3, 1, "Three");
    qorm_end(list);
    return list;
}

// A failed assertion leaves only this helper: the menu then stays open until Guard closes it, and
// the test sees m_TimedOut.
void ChooseTopLevel(GtkMenuShell* menu, const char* text)
{
    GtkWidget* item = FindItem(menu, text);
    ASSERT_NE(item, nullptr) << text;
    // TRUE closes the menu along with the activation. The nested loop cannot return before this
    // callback does, so the tag is stored by the time qorm__gtk_popup reads it, whichever of the
    // two happens first.
    gtk_menu_shell_activate_item(menu, item, TRUE);
}

// As a keyboard user does: select the submenu's item, open it (its first
// item is selected) and activate the selection.
void ChooseFirstInSubmenu(GtkMenuShell* menu, const char* submenu_text)
{
    GtkWidget* item = FindItem(menu, submenu_text);
    ASSERT_NE(item, nullptr) << submenu_text;
    gtk_menu_shell_select_item(menu, item);
    g_signal_emit_by_name(menu, "move-current", GTK_MENU_DIR_CHILD);
    GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(gtk_widget_get_visible(sub)) << "the submenu did not open";
    // Nothing names the item here: the submenu's own selection, set when it opened, is what gets
    // activated. The choice thus comes from a nested shell and must still close the root menu,
    // which the leaf handler is given as its data.
    g_signal_emit_by_name(sub, "activate-current", TRUE);
}

TEST_F(Gtk, PopupReturnsTheChosenTag)
{
    ShowWindow(gtk_window_new(GTK_WINDOW_TOPLEVEL), 100, 80);
    struct Case
    {
        const char* m_Name;
        std::function<void(GtkMenuShell*)> m_Act;
        int m_Tag;
    } cases[] = {
        {"first label", [](GtkMenuShell* m) { ChooseTopLevel(m, "One"); }, 1},
        {"label in the submenu", [](GtkMenuShell* m) { ChooseFirstInSubmenu(m, "More"); }, 2},
        {"last label", [](GtkMenuShell* m) { ChooseTopLevel(m, "Three"); }, 3},
        {"dismissed", [](GtkMenuShell* m) { gtk_menu_shell_cancel(m); }, 0},
        {"submenu title is no choice", [](GtkMenuShell* m) {
             // The title item carries the tag -1 but has no leaf handler connected, so activating
             // it stores nothing and the result stays 0.
             gtk_menu_shell_activate_item(m, FindItem(m, "More"), TRUE);
             gtk_menu_shell_cancel(m);
         }, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        qorm_list* list = ClassicList();
        PopupDriver driver;
        driver.m_Act = c.m_Act;
        EXPECT_EQ(driver.Open(list, 10, 10), c.m_Tag);
        EXPECT_TRUE(driver.m_Acted);
        EXPECT_FALSE(driver.m_TimedOut);
        // qorm_open_menu destroys its menu before it returns, so no root menu may be left for the
        // next case to find by mistake.
        EXPECT_EQ(OpenRootMenu(), nullptr) << "the menu stayed open";
        qorm_release(list);
    }
}

TEST_F(Gtk, PopupShowsTheListsItems)
{
    ShowWindow(gtk_window_new(GTK_WINDOW_TOPLEVEL), 0, 0);
    struct Case
    {
        const char* m_Name;
        std::function<void(qorm_list*)> m_Build;
        const char* m_Shown;
    } cases[] = {
        {"label, submenu, label", [](qorm_list* l) {
             qorm_item_label(l, 1, 1, "One");
             qorm_item_sub_start(l, "More");
             qorm_item_label(l, 2, 1, "Two");
             qorm_item_sub_end(l);
             qorm_item_label(l, 3, 1, "Three");
         }, "One More[Two] Three"},
        {"end without a start is ignored", [](qorm_list* l) {
             // With only the first menu on the stack, the end removes nothing, and "B" lands
             // beside "A" instead of nowhere.
             qorm_item_label(l, 1, 1, "A");
             qorm_item_sub_end(l);
             qorm_item_label(l, 2, 1, "B");
         }, "A B"},
        {"nested submenus", [](qorm_list* l) {
             qorm_item_sub_start(l, "X");
             qorm_item_sub_start(l, "Y");
             qorm_item_label(l, 1, 1, "Z");
             qorm_item_sub_end(l);
             qorm_item_label(l, 2, 1, "V");
             qorm_item_sub_end(l);
             qorm_item_label(l, 3, 1, "W");
         }, "X[Y[Z] V] W"},
        {"unclosed submenu holds the rest", [](qorm_list* l) {
             // The stack is simply dropped at the end of the list. "A" was already appended to X
             // when it was read, so a missing end loses no items.
             qorm_item_sub_start(l, "X");
             qorm_item_label(l, 1, 1, "A");
         }, "X[A]"},
        {"disabled submenu", [](qorm_list* l) {
             // The returned item still belongs to the list; its enabled field may be changed until
             // the menu is built from it.
             qorm_item_sub_start(l, "X")->enabled = 0;
             qorm_item_label(l, 1, 1, "A");
         }, "!X[A]"},
        {"disabled label and separator", [](qorm_list* l) {
             qorm_item_label(l, 1, 0, "A");
             qorm_item_separator(l);
             qorm_item_label(l, 2, 1, "B");
         }, "!A - B"},
        // Hosts in other languages pass null for an empty string.
        {"null titles are empty", [](qorm_list* l) {
             qorm_item_label(l, 1, 1, "A");
             qorm_item_label(l, 2, 1, nullptr);
             qorm_item_sub_start(l, nullptr);
             qorm_item_label(l, 3, 1, "B");
         }, "A  [B]"},
        {"titles shown as written, bad UTF-8 replaced", [](qorm_list* l) {
             // Pop-up labels are made without mnemonics, so the underscore needs no doubling here,
             // unlike in the menu model.
             qorm_item_label(l, 1, 1, "a_b");
             qorm_item_label(l, 2, 1, "caf\xc3\xa9");
             // The byte 0xff occurs nowhere in valid UTF-8 and turns into U+FFFD, written ef bf
             // bd; the valid two-byte character in the label before it passes through unchanged.
             qorm_item_label(l, 3, 1, "bad\xff");
         }, "a_b caf\xc3\xa9 bad\xef\xbf\xbd"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        qorm_list* list = qorm_begin();
        c.m_Build(list);
        std::string shown;
        PopupDriver driver;
        // The description has to be taken while the menu is open, as its widgets are gone once
        // Open returns. If no menu opens, shown stays empty and the comparison fails.
        driver.m_Act = [&](GtkMenuShell* m) {
            shown = Describe(m);
            gtk_menu_shell_cancel(m);
        };
        EXPECT_EQ(driver.Open(list, 5, 5), 0);
        EXPECT_EQ(shown, c.m_Shown);
        qorm_release(list);
    }
}

TEST_F(Gtk, PopupOpensAtThePointFromTheContentsTopLeft)
{
    GtkWidget* content = ShowWindow(gtk_window_new(GTK_WINDOW_TOPLEVEL), 100, 80);
    int cx = 0, cy = 0;
    // Root coordinates of the drawing area's own window, so decorations are already accounted for.
    // With the content at (100, 80), the point (30, 40) must put the menu at (130, 120).
    gdk_window_get_origin(gtk_widget_get_window(content), &cx, &cy);
    qorm_list* list = ClassicList();
    int mx = -1, my = -1;
    PopupDriver driver;
    driver.m_Act = [&](GtkMenuShell* m) {
        // Asks for the pop-up window that carries the menu, whose corner is what the library
        // places.
        gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(m))), &mx, &my);
        gtk_menu_shell_cancel(m);
    };
    driver.Open(list, 30, 40);
    EXPECT_EQ(mx, cx + 30);
    EXPECT_EQ(my, cy + 40);
    qorm_release(list);
}

TEST_F(Gtk, PopupClosesWhenItsWindowGoes)
{
    ShowWindow(gtk_window_new(GTK_WINDOW_TOPLEVEL), 0, 0);
    GtkWidget* window = m_Windows.back();
    qorm_list* list = ClassicList();
    PopupDriver driver;
    // Hiding unmaps the window, which makes qorm__on_window_unmap deactivate the menu and so end
    // the nested loop with the tag still 0. The window is hidden, not destroyed, because TearDown
    // destroys it.
    driver.m_Act = [&](GtkMenuShell*) { gtk_widget_hide(window); };
    EXPECT_EQ(driver.Open(list, 10, 10), 0);
    EXPECT_TRUE(driver.m_Acted);
    EXPECT_FALSE(driver.m_TimedOut);
    EXPECT_EQ(OpenRootMenu(), nullptr);
    qorm_release(list);
}

// Another client holding the pointer (another program's open menu): GTK
// cannot show the pop-up, and the call must not wait for a close that never
// comes.
TEST_F(Gtk, PopupThatCannotGrabReturnsZero)
{
    ShowWindow(gtk_window_new(GTK_WINDOW_TOPLEVEL), 0, 0);
    // Grabs belong to a client connection. A second connection counts as another client even
    // within this process, so GTK's own grab is refused while this one holds.
    Display* other = XOpenDisplay(gdk_display_get_name(gdk_display_get_default()));
    ASSERT_NE(other, nullptr);
    Window root = DefaultRootWindow(other);
    ASSERT_EQ(XGrabPointer(other, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
              GrabSuccess);
    ASSERT_EQ(XGrabKeyboard(other, root, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(other, False);

    Log log;
    qorm_list* list = ClassicList();
    PopupDriver driver;
    driver.m_Act = [](GtkMenuShell* m) { gtk_menu_shell_cancel(m); };
    EXPECT_EQ(driver.Open(list, 10, 10), 0);
    // The library finds the menu not visible and skips its nested loop, so Poll never gets an open
    // menu to act on.
    EXPECT_FALSE(driver.m_Acted);
    EXPECT_FALSE(driver.m_TimedOut);
    ASSERT_EQ(log.m_Lines.size(), 1u);
    EXPECT_EQ(log.m_Lines[0], "the pop-up menu could not take the pointer: not shown");
    qorm_release(list);
    // Closing the connection also ends its grabs; pop-ups in later tests need the pointer and
    // keyboard free.
    XCloseDisplay(other);
}

TEST_F(Gtk, PopupWithoutAWindowReturnsZero)
{
    Log log;
    qorm_list* list = ClassicList();
    // No driver is needed: without a target the call returns before it builds a menu or starts a
    // loop.
    EXPECT_EQ(qorm_open_menu(list, 10, 10), 0);
    ASSERT_EQ(log.m_Lines.size(), 1u);
    EXPECT_EQ(log.m_Lines[0], "no window is shown: no pop-up menu");
    qorm_release(list);
}

// The library's callback is a plain function that receives nothing but the tag, so the results
// have to go into globals. AppMenu::SetUp clears the two lists and the watched menu before each of
// its tests.
std::vector<int> g_Chosen;
std::vector<int> g_ChosenOther;
bool g_MenuOpenAtCallback = false;
GtkWidget* g_WatchedMenu = nullptr;

void OnChosen(int tag)
{
    g_Chosen.push_back(tag);
    // Sampled inside the callback, since looking at the menu afterwards could not show whether it
    // was still open when the choice was reported. Each call overwrites the value of the one
    // before.
    g_MenuOpenAtCallback = g_WatchedMenu && gtk_widget_get_visible(g_WatchedMenu);
}

void OnChosenOther(int tag)
{
    g_ChosenOther.push_back(tag);
}

class AppMenu : public Gtk
{
protected:
    void SetUp() override
    {
        Gtk::SetUp();
        g_Chosen.clear();
        g_ChosenOther.clear();
        g_WatchedMenu = nullptr;
        // A non-unique application does not claim its id on the session bus, so a second running
        // copy of the tests cannot take its place.
        m_App = gtk_application_new("org.wyengine.qormtest", G_APPLICATION_NON_UNIQUE);
        // Registering runs the application's startup without entering its main loop; GTK accepts a
        // menubar only after that.
        ASSERT_TRUE(g_application_register(G_APPLICATION(m_App), nullptr, nullptr));
        // An earlier test's application may linger until its windows are finalised.
        g_application_set_default(G_APPLICATION(m_App));
    }

    void TearDown() override
    {
        // The application's windows go first, while the test's reference still keeps the
        // application alive.
        Gtk::TearDown();
        g_object_unref(m_App);
    }

    // The menubar an application window shows.
    GtkMenuShell* ShowMenubar()
    {
        ShowWindow(gtk_application_window_new(m_App), 0, 0);
        GtkMenuShell* bar = nullptr;
        // An application window holds its menu bar beside the content, not as its one GtkBin
        // child, so all children are searched. Null means that the window shows no bar. The bar
        // lives until TearDown destroys the window.
        GList* children = gtk_container_get_children(GTK_CONTAINER(m_Windows.back()));
        for (GList* l = children; l; l = l->next)
            if (GTK_IS_MENU_BAR(l->data))
                bar = GTK_MENU_SHELL(l->data);
        g_list_free(children);
        return bar;
    }

    GtkApplication* m_App = nullptr;
};

qorm_list* AppList()
{
    qorm_list* list = qorm_begin();
    qorm_item_sub_start(list, "File");
    qorm_item_label(list, 1, 1, "Open");
    qorm_item_sub_start(list, "Recent");
    // The underscore checks both ways of building: the model doubles it to "a__b" because its
    // labels are read with mnemonics, while the own window uses plain labels. Both must show
    // "a_b".
    qorm_item_label(list, 2, 1, "a_b");
    qorm_item_sub_end(list);
    qorm_item_separator(list);
    qorm_item_label(list, 3, 0, "Quit");
    qorm_item_sub_end(list);
    qorm_item_sub_start(list, "Help");
    qorm_item_label(list, 4, 1, "About");
    qorm_item_sub_end(list);
    return list;
}

// The menu bar in the window the library owns for a host that runs no
// GtkApplication; null while there is none.
GtkMenuShell* OwnMenubar()
{
    GtkMenuShell* bar = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l && !bar; l = l->next)
    {
        GtkWindow* window = GTK_WINDOW(l->data);
        if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL || !gtk_widget_get_visible(GTK_WIDGET(window)))
            continue;
        // In the library's own window the bar is the only child, so the GtkBin child finds it and
        // an application window is passed over.
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (child && GTK_IS_MENU_BAR(child))
            bar = GTK_MENU_SHELL(child);
    }
    g_list_free(all);
    return bar;
}

TEST_F(Gtk, AppMenuWithoutAnApplicationIsAWindowOfItsOwn)
{
    qorm_list* list = AppList();
    // This fixture creates no GtkApplication, so the install goes to the library's own window.
    qorm_app_menu(list, OnChosen);
    qorm_release(list);
    GtkMenuShell* bar = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (bar = OwnMenubar()) && gtk_widget_get_mapped(GTK_WIDGET(bar)); }, 10000));
    EXPECT_EQ(Describe(bar), "File[Open Recent[a_b] - !Quit] Help[About]");

    // Rebuilt at the next install, in the same window.
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(bar));
    qorm_list* second = qorm_begin();
    qorm_item_sub_start(second, "Game");
    qorm_item_label(second, 9, 1, "Restart");
    qorm_item_sub_end(second);
    qorm_app_menu(second, OnChosen);
    qorm_release(second);
    bar = OwnMenubar();
    ASSERT_NE(bar, nullptr);
    // Only the bar inside is destroyed and built anew; the window pointer has to stay the same, or
    // the menu would jump to a new window at each install.
    EXPECT_EQ(gtk_widget_get_toplevel(GTK_WIDGET(bar)), window);
    EXPECT_EQ(Describe(bar), "Game[Restart]");

    // The library's own window is no key window for a pop-up.
    Log log;
    qorm_list* popup = ClassicList();
    PopupDriver driver;
    driver.m_Act = [](GtkMenuShell* m) { gtk_menu_shell_cancel(m); };
    // The menu bar window is a mapped toplevel like a host's, and only the mark the library sets
    // on it keeps it from being chosen as the target.
    EXPECT_EQ(driver.Open(popup, 10, 10), 0);
    EXPECT_FALSE(driver.m_Acted) << "a menu opened";
    ASSERT_EQ(log.m_Lines.size(), 1u);
    EXPECT_EQ(log.m_Lines[0], "no window is shown: no pop-up menu");
    qorm_release(popup);
}

TEST_F(AppMenu, InstallsAsTheApplicationsMenubar)
{
    qorm_list* list = AppList();
    qorm_app_menu(list, OnChosen);
    // The installed menu keeps its own titles.
    qorm_release(list);
    EXPECT_NE(gtk_application_get_menubar(m_App), nullptr);
    GtkMenuShell* bar = ShowMenubar();
    ASSERT_NE(bar, nullptr);
    // The same text as for the own window, though reached through a model: the separator comes
    // from a section, and "Quit" is insensitive because its action is disabled.
    EXPECT_EQ(Describe(bar), "File[Open Recent[a_b] - !Quit] Help[About]");
}

TEST_F(AppMenu, CallbackGetsTheTagAfterTheMenuCloses)
{
    qorm_list* list = AppList();
    qorm_app_menu(list, OnChosen);
    qorm_release(list);
    GtkMenuShell* bar = ShowMenubar();
    ASSERT_NE(bar, nullptr);

    GtkWidget* file = FindItem(bar, "File");
    ASSERT_NE(file, nullptr);
    GtkMenuShell* sub = GTK_MENU_SHELL(gtk_menu_item_get_submenu(GTK_MENU_ITEM(file)));
    gtk_menu_shell_select_item(bar, file);
    // Selecting the entry asks GTK to open its menu, which may take a few loop rounds. The library
    // notes the opening from the menu's "map" signal.
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_visible(GTK_WIDGET(sub)) != 0; }));
    g_WatchedMenu = GTK_WIDGET(sub);
    gtk_menu_shell_activate_item(sub, FindItem(sub, "Open"), TRUE);
    // Gives a pending idle report time to run. If the close were also reported as one without a
    // choice, g_Chosen would be {1, 0}.
    Pump(20);
    EXPECT_EQ(g_Chosen, std::vector<int>{1});
    EXPECT_FALSE(g_MenuOpenAtCallback);

    // A disabled item cannot be chosen.
    gtk_menu_shell_activate_item(sub, FindItem(sub, "Quit"), TRUE);
    Pump(20);
    EXPECT_EQ(g_Chosen, std::vector<int>{1});
}

TEST_F(AppMenu, NextInstallReplacesMenuAndCallback)
{
    qorm_list* first = AppList();
    qorm_app_menu(first, OnChosen);
    qorm_release(first);

    qorm_list* second = qorm_begin();
    qorm_item_sub_start(second, "Game");
    qorm_item_label(second, 9, 1, "Restart");
    qorm_item_sub_end(second);
    qorm_app_menu(second, OnChosenOther);
    qorm_release(second);

    GtkMenuShell* bar = ShowMenubar();
    ASSERT_NE(bar, nullptr);
    // Nothing of "File" or "Help" may remain: an install replaces the whole menu and does not add
    // to it.
    EXPECT_EQ(Describe(bar), "Game[Restart]");
    GtkMenuShell* sub = GTK_MENU_SHELL(gtk_menu_item_get_submenu(GTK_MENU_ITEM(FindItem(bar, "Game"))));
    // The menu was never opened here; the tag travels through the application's action, which
    // calls whichever callback was installed last. So 9 must reach OnChosenOther, and OnChosen
    // must get nothing.
    gtk_menu_shell_activate_item(sub, FindItem(sub, "Restart"), TRUE);
    Pump(20);
    EXPECT_EQ(g_ChosenOther, std::vector<int>{9});
    EXPECT_TRUE(g_Chosen.empty());
}

} // namespace
