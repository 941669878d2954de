#pragma once

// The view's context menu keeps what any text field offers: cutting, copying and pasting,
// selecting, spelling, input methods and Unicode characters, emoji, and copying a link or an
// image. What would replace the page or open something outside the window goes: back and forward,
// stop and reload, opening a link, an image, a frame or a media file (here or in a new window),
// downloads, the media controls and the inspector.

#include <webkit2/webkit2.h>

#include "web_view_window.hpp"

namespace quolla::platform::gtk {

// True for an item of the view's own that the menu keeps.
[[nodiscard]] bool keptInContextMenu(WebKitContextMenuAction action);

// Removes every item the menu does not keep, and the separators left at either end or beside
// another; a submenu that is kept (input methods, Unicode, fonts) is kept whole.
void keepEditingItems(WebKitContextMenu* menu);

// Connects the view's context-menu signal: the menu shows its kept items, or none is shown when
// none is left.
void limitContextMenu(WebViewWindow& owner);

}  // namespace quolla::platform::gtk
