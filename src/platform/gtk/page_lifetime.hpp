#pragma once

// Closing and replacing the page without losing a save, and a page that crashed: a close (the
// user's, the page's, a WebDriver's, the session's end) or a new document in place of the page (a
// reload, a link, history, a script's location) first lets the page finish its saves; a web
// process that ended is loaded again, up to a bound.

#include "web_view_window.hpp"

namespace quolla::platform::gtk {

// Connects the window's close and the view's close, load and web-process signals.
void guardPageLifetime(WebViewWindow& owner);

// For a navigation to a new top document: true when it is held (or refused, in a closing window)
// and goes on once the page has sent its saves or the bound has passed; false when no page of the
// app's is shown whose saves could wait, and the navigation goes on now.
[[nodiscard]] bool holdUntilSaved(WebViewWindow& owner, WebKitPolicyDecision* decision);

// Closes the window as the window manager's close does: once the page has sent its saves.
void closeAfterSaves(WebViewWindow& owner);

}  // namespace quolla::platform::gtk
