#pragma once

// One GTK window whose client area is a WebKitGTK web view, made from the window's and the web
// view's options: the view's profile in the data folder, its served schemes, page scripts and
// message channel, drops, its context menu, the page kept to its origin, the guards that let the
// page finish its saves before a close or a new document and, when asked for, automation.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "web_view_window.hpp"

namespace quolla::platform::gtk {

// On the loop's thread. `closed` runs once the window is destroyed; `exitWith` ends the program
// with a code. The web view loads the first scheme's first path; the caller shows the window.
[[nodiscard]] std::expected<std::unique_ptr<WebViewWindow>, std::string> openWebViewWindow(
    const WindowOptions& options, WebViewOptions webview, std::function<void()> closed,
    std::function<void(int)> exitWith);

}  // namespace quolla::platform::gtk
