#pragma once

// The application's page stays in the window: its top document never leaves the app-local origin.
// Reloads and the page's own history routing stay within it and go on as they are; child frames
// load what they load.

#include <string_view>

#include "web_view_window.hpp"

namespace quolla::platform::gtk {

// True for an address of the app-local origin (the window's first scheme on appHost).
[[nodiscard]] bool isAppAddress(const WebViewWindow& owner, std::string_view address);

// Connects the view's policy and load-failure signals: a top-level load of any other address is
// refused and leaves the page as it is, and a failed one shows no error page in its place.
void keepAppPage(WebViewWindow& owner);

}  // namespace quolla::platform::gtk
