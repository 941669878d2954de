#pragma once

// Closing and reloading without losing a save, and a page that crashed: a close (the user's, the
// page's, a WebDriver's) or a reload first lets the page finish its saves; a web process that ended
// is loaded again, up to a bound.

#include "web_view_window.hpp"

namespace quolla::platform::gtk {

// Connects the window's close and the view's close, navigation and web-process signals.
void guardPageLifetime(WebViewWindow& owner);

}  // namespace quolla::platform::gtk
