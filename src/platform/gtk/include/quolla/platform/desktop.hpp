#pragma once

// The desktop platform on Linux: one GTK 3 window per record, its client area a WebKitGTK web
// view. The app-local origin is quolla://localhost; every served scheme is registered with the
// web context and answered by the host; page scripts are user scripts that run at document start
// in the app's own top document only; the message channel is the script message handler "ipc". Automation for
// a WebDriver is allowed only while the environment names an inspector server.

#include <expected>
#include <memory>
#include <string>

#include "quolla/platform/platform.hpp"

namespace quolla::platform {

// Initialises GTK on the calling (main) thread; an error text when no display can be opened.
[[nodiscard]] std::expected<std::unique_ptr<Platform>, std::string> makeDesktopPlatform();

}  // namespace quolla::platform
