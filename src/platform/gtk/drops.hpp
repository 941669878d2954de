#pragma once

// Drags of files and links onto a web view are the window's own: files and folders dropped onto
// it reach the window's drop handler as local paths, a link is refused, and neither ever reaches
// the view, which would load it in place of the application's page. Text is the view's, as in any
// text field: selected text dragged within the page's fields, or text dropped into one.

#include "web_view_window.hpp"

namespace quolla::platform::gtk {

// Connects the view's drag signals.
void acceptDrops(WebViewWindow& owner);

}  // namespace quolla::platform::gtk
