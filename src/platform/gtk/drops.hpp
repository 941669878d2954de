#pragma once

// Drops onto a web view are the window's own: files and folders dropped onto it reach the window's
// drop handler as local paths, and nothing dropped (files, links, text) ever reaches the view,
// which would load it in place of the application's page.

#include "web_view_window.hpp"

namespace quolla::platform::gtk {

// Connects the view's drag signals; the view still follows the drag while the pointer moves over
// it, but each drop is taken from it.
void acceptDrops(WebViewWindow& owner);

}  // namespace quolla::platform::gtk
