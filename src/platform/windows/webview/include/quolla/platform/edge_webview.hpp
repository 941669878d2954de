#pragma once

// The web view of a Windows window: Microsoft Edge WebView2, reached through WebView2Loader.dll
// beside the program (loaded at run time, never from the search path). The served schemes are
// intercepted requests to http://{label}.localhost; page scripts are added before the first
// navigation; the message channel is the runtime's web message; a renderer that fails is loaded
// again, a bounded number of times.

#include <windows.h>

#include <expected>
#include <memory>
#include <string>

#include <quolla/platform/windows.hpp>

namespace quolla::platform {

// On the event-loop thread, for a window that exists. Returns once the web view has been created
// and its first navigation has started, or with the error that kept it from being created.
[[nodiscard]] std::expected<std::unique_ptr<WindowsWebView>, std::string> makeEdgeWebView(
    HWND window, WebViewOptions options);

}  // namespace quolla::platform
