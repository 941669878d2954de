#pragma once

// The schemes a web view serves: each request becomes a SchemeRequest for the host's handler,
// whose answer (from any thread) finishes the request on the loop's thread.

#include "web_view_window.hpp"

namespace quolla::platform::gtk {

// Registers every scheme of the window's options with its web context.
void serveSchemes(WebViewWindow& owner);

}  // namespace quolla::platform::gtk
