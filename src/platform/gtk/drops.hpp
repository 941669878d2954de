#pragma once

// Files and folders dropped onto a web view reach the window's drop handler as local paths.

#include "web_view_window.hpp"

namespace quolla::platform::gtk {

// Connects the view's drag signals; the view goes on with its own handling of each drop.
void acceptDrops(WebViewWindow& owner);

}  // namespace quolla::platform::gtk
