#pragma once

// The page scripts and the message channel of a web view: the scripts run at document start in
// the app's own top document only, and the page's `ipc.postMessage` texts reach the window's
// message handler through the script message handler "ipc".

#include <expected>
#include <string>

#include "owned.hpp"
#include "web_view_window.hpp"

namespace quolla::platform::gtk {

// A new content manager with the channel script and the window's page scripts, its "ipc" handler
// calling the window's message handler; an error text when the handler cannot be registered.
[[nodiscard]] std::expected<Owned<WebKitUserContentManager>, std::string> makePageContent(
    WebViewWindow& owner);

}  // namespace quolla::platform::gtk
