/*
 * Trims WebKit's context menu to editing, spelling, font and copy actions. On each context-menu
 * signal, keepEditingItems walks the items once, collecting those to drop, and removes them after
 * the walk; the handler then suppresses the menu if nothing is left. keptInContextMenu holds the
 * stock actions that are kept.
 */
#include "context_menu.hpp"

#include <vector>

namespace quolla::platform::gtk {

bool keptInContextMenu(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
      return true;
    default:
      return false;
  }
}

void keepEditingItems(WebKitContextMenu* menu) {
  // Removal waits until the walk ends, as the loop runs over the menu's own item list.
  std::vector<WebKitContextMenuItem*> dropped;
  bool lastKeptIsSeparator = true;  // a separator at the top is dropped too
  WebKitContextMenuItem* trailingSeparator = nullptr;
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    // A separator at the top or after another kept separator is dropped; one after a kept item is
    // kept for now as trailingSeparator. Example: Copy, separator, Reload, separator, Paste:
    // Reload is dropped, the second separator follows a kept one and is dropped, leaving Copy,
    // separator, Paste.
    if (webkit_context_menu_item_is_separator(item)) {
      if (lastKeptIsSeparator) {
        dropped.push_back(item);
      } else {
        lastKeptIsSeparator = true;
        trailingSeparator = item;
      }
      continue;
    }
    if (!keptInContextMenu(webkit_context_menu_item_get_stock_action(item))) {
      dropped.push_back(item);
      continue;
    }
    lastKeptIsSeparator = false;
    trailingSeparator = nullptr;
  }
  // A kept separator with no kept item after it would end the menu, so it goes too.
  if (trailingSeparator != nullptr) dropped.push_back(trailingSeparator);
  for (WebKitContextMenuItem* item : dropped) webkit_context_menu_remove(menu, item);
}

void limitContextMenu(WebViewWindow& owner) {
  g_signal_connect(owner.view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean {
                     keepEditingItems(menu);
                     // Returning TRUE stops the menu from showing once every item was dropped.
                     return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
                   }),
                   &owner);
}

}  // namespace quolla::platform::gtk
