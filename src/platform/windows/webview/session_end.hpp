#pragma once

// The session's end (the user signs out, the machine shuts down): as for the window's close, the
// page sends its saves first, within the same bound.

#include "web_view_state.hpp"

namespace quolla::platform::windows {

// Hears the session's end in the window's own messages (a subclass of the window).
void watchSessionEnd(WebViewState& state);

// No longer: the web view goes.
void stopWatchingSessionEnd(WebViewState& state);

}  // namespace quolla::platform::windows
