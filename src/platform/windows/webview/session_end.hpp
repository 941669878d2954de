#pragma once

// The session's end (the user signs out, the machine shuts down): as for the window's close, the
// page sends its saves first, within the same bound. The runtime ends its own browser processes at
// the session's end, and may end them before the page has sent anything: so the program asks to
// be told before them, and the saves are sent and waited for while Windows asks whether the
// session may end (WM_QUERYENDSESSION), before the answer. While the end is under way a process
// of the runtime that goes is not made again (the system refuses new ones then); an end that is
// cancelled (WM_ENDSESSION with FALSE) brings the page back, on the user's route.

#include "web_view_state.hpp"

namespace quolla::platform::windows {

// Asks Windows to tell this process of the session's end before the runtime's processes, which
// keep the default order. For the whole process; before the runtime's processes are started.
void askToHearTheSessionsEndFirst();

// Hears the session's end in the window's own messages (a subclass of the window).
void watchSessionEnd(WebViewState& state);

// No longer: the web view goes.
void stopWatchingSessionEnd(WebViewState& state);

}  // namespace quolla::platform::windows
