#pragma once

// Automation for a WebDriver: a WebDriver names its inspector server in the environment, and
// nothing else turns automation on.

#include "web_view_window.hpp"

namespace quolla::platform::gtk {

// True while the environment names an inspector server.
[[nodiscard]] bool automationRequested();

// Lets the window's web context be automated; a session's new web view is the window's own.
void allowAutomation(WebViewWindow& owner);

}  // namespace quolla::platform::gtk
