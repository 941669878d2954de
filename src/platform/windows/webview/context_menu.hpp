#pragma once

// The runtime's context menu keeps the items that edit the page's fields (undo, redo, cut, copy,
// paste, paste as plain text, select all, spelling); the others (back, forward, reload, links,
// images, saving, printing, sharing, inspecting) would act on the window's document, not its
// text.

#include "webview2_sdk.hpp"

namespace quolla::platform::windows {

// The ContextMenuRequested handler: only the editing items stay; separators stay only between two
// of them. A menu left with nothing is not shown.
HRESULT keepEditingItems(ICoreWebView2ContextMenuRequestedEventArgs* args);

}  // namespace quolla::platform::windows
