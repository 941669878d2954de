// Which addresses are the application's own, as the window judges every navigation by it, and
// which items of the web view's context menu the window keeps.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "context_menu.hpp"
#include "gtk_display.hpp"
#include "navigation.hpp"

namespace quolla::platform::gtk {
namespace {

TEST(GtkNavigation, AnAddressIsTheApplicationsOnlyOnItsOwnOriginAsWebKitReadsIt) {
  WebViewWindow owner;
  // Only the scheme names take part in these cases, so each handler is left empty.
  owner.options.schemes.push_back({"quolla", {}});
  owner.options.schemes.push_back({"ipc", {}});
  // One address, and whether the window should count it as its own.
  struct Case {
    const char* address;
    bool app;
  };
  for (const Case& test : {
           Case{"quolla://localhost/", true},
           Case{"quolla://localhost", true},
           Case{"quolla://localhost/tree/a%20b?x=1#y", true},
           Case{"QUOLLA://localhost/settings", true},  // the scheme is read without case
           Case{"quolla://local%68ost/", false},       // decodes to the host, but is another origin
           Case{"quolla://localhost%2F/", false},
           Case{"quolla://LOCALHOST/", true},  // and so is the host: it is the same origin
           Case{"quolla://localhost:80/", false},
           Case{"quolla://localhost.example/", false},
           Case{"quolla://example.com/", false},
           Case{"quolla:/localhost/", false},
           Case{"quolla:localhost", false},
           Case{"ipc://localhost/plugin%3Apath%7Cjoin", false},
           Case{"http://localhost/", false},
           Case{"http://127.0.0.1:8080/", false},
           Case{"file:///etc/passwd", false},
           Case{"about:blank", false},
           Case{"data:text/html,<p>x</p>", false},
           Case{"blob:quolla://localhost/0f0e", false},
           Case{"javascript:alert(1)", false},
           Case{"", false},
           Case{"not an address", false},
       }) {
    // The address goes into the failure message, so a failing case names itself.
    EXPECT_EQ(isAppAddress(owner, test.address), test.app) << test.address;
  }
  // A window with no schemes in its options has no address of its own, not even the one accepted
  // above.
  WebViewWindow unserved;
  EXPECT_FALSE(isAppAddress(unserved, "quolla://localhost/")) << "a window that serves no scheme";
}

// By these cases, editing, spelling, copying and input items are kept, while navigation, opening,
// downloading, media and inspection items are dropped. A separator survives only between two kept
// items: a leading one is dropped, and a run of separators left between kept items shrinks to one,
// as in the fourth case.
TEST(GtkContextMenu, OnlyEditingItemsAndTheirSeparatorsAreKept) {
  // Opened before any WebKit object is made in this test.
  openTestDisplay();
  using Action = WebKitContextMenuAction;
  constexpr Action separator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
  struct Case {
    const char* what;
    std::vector<Action> offered;
    std::vector<Action> kept;
  };
  // The expected lists are compared whole, so order and the exact place of each separator matter.
  const std::vector<Case> cases = {
      {"a page's own menu",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, separator,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {}},
      {"a link's menu",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
        separator, WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, separator,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD}},
      {"a text field's menu",
       {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, separator, WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, WEBKIT_CONTEXT_MENU_ACTION_DELETE, separator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, separator, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
        WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, WEBKIT_CONTEXT_MENU_ACTION_UNICODE},
       {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, separator, WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, WEBKIT_CONTEXT_MENU_ACTION_DELETE, separator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, separator, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
        WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, WEBKIT_CONTEXT_MENU_ACTION_UNICODE}},
      {"a selection over a link, with navigation between",
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, separator, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, separator,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, separator,
        WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
      {"navigation, then a separator, then an editing item: no separator at the top",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, separator,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE},
       {WEBKIT_CONTEXT_MENU_ACTION_PASTE}},
  };
  for (const Case& test : cases) {
    // Each case gets a new menu, so nothing kept in one case can reach the next.
    const auto menu = own(webkit_context_menu_new());
    for (const Action action : test.offered) {
      webkit_context_menu_append(menu.get(), action == separator
                                                 ? webkit_context_menu_item_new_separator()
                                                 : webkit_context_menu_item_new_from_stock_action(action));
    }
    // The filter changes the menu in place, and what it left is read back from the same menu.
    keepEditingItems(menu.get());
    std::vector<Action> kept;
    // Walks the items in menu order and maps each back to its action, or to the separator mark, so
    // the result can be compared as a sequence.
    for (GList* entry = webkit_context_menu_get_items(menu.get()); entry != nullptr; entry = entry->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
      kept.push_back(webkit_context_menu_item_is_separator(item)
                         ? separator
                         : webkit_context_menu_item_get_stock_action(item));
    }
    // Vector equality checks the count, the order and the separators together.
    EXPECT_EQ(kept, test.kept) << test.what;
  }
}

// The view's own menu reaches the window's filter through the view's signal: a menu with editing
// items left is shown with those, and one with none left is not shown at all.
TEST(GtkContextMenu, TheViewShowsOnlyTheKeptItemsAndNoMenuWhenNoneIsLeft) {
  // Opened before the web view is made.
  openTestDisplay();
  WebViewWindow owner;
  // g_object_ref_sink takes the new view's floating reference, so the test owns it until the unref
  // at the end.
  owner.view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
  // The view is set on the window before this call, because the window is what the call is given.
  limitContextMenu(owner);
  // A hit-test result describing a link, built directly: the signal carries it alongside the menu
  // and the event.
  const auto hit = own(WEBKIT_HIT_TEST_RESULT(
      g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context", guint(WEBKIT_HIT_TEST_RESULT_CONTEXT_LINK),
                   "link-uri", "quolla://localhost/tree/a", nullptr)));
  // A bare button press fills the signal's event argument; it is freed after the loop.
  GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
  struct Case {
    std::vector<WebKitContextMenuAction> offered;
    bool shown;
    std::size_t kept;
  };
  // The first case offers no editing item, so the menu must be refused and left empty. The second
  // keeps only the copy-link item.
  for (const Case& test : {
           Case{{WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                 WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
                false,
                0},
           Case{{WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
                true,
                1},
       }) {
    const auto menu = own(webkit_context_menu_new());
    for (const auto action : test.offered)
      webkit_context_menu_append(menu.get(), webkit_context_menu_item_new_from_stock_action(action));
    gboolean handled = FALSE;
    // Emits the signal the way the view would. handled receives the handlers' return, and TRUE
    // stops the menu from being shown.
    g_signal_emit_by_name(owner.view, "context-menu", menu.get(), press, hit.get(), &handled);
    EXPECT_EQ(handled == FALSE, test.shown) << test.offered.size() << " items offered";
    // The items are counted even when the menu is not shown, so the first case also proves that
    // the filter emptied the menu.
    EXPECT_EQ(webkit_context_menu_get_n_items(menu.get()), test.kept);
  }
  gdk_event_free(press);
  g_object_unref(owner.view);
}

}  // namespace
}  // namespace quolla::platform::gtk
