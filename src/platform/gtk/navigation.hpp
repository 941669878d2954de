#pragma once

// The application's page stays in the window, and the window shows nothing else: no document of
// another address is asked for, in the top document or in any frame; no second window opens; no
// download is made. A navigation to a new document of the app-local origin goes on once the page
// has sent its saves (page_lifetime); the page's own history routing goes on as it is.

#include <string_view>

#include "web_view_window.hpp"

namespace quolla::platform::gtk {

// True for an address of the app-local origin: the window's first scheme, on appHost with no
// port, as WebKit itself reads the origin of the address (so a percent-encoded host is not
// appHost, whatever it decodes to).
[[nodiscard]] bool isAppAddress(const WebViewWindow& owner, std::string_view address);

// Connects the view's policy, new-window and load-failure signals and the context's downloads:
// a load of any other address is refused when it is asked for and leaves the page as it is (a
// response of another address is refused too, should one come); a failed load shows no error
// page in its place; a new window loads an address of the app-local origin in this window and
// opens nothing; a download is cancelled. Each refusal is told on standard error.
void keepAppPage(WebViewWindow& owner);

}  // namespace quolla::platform::gtk
