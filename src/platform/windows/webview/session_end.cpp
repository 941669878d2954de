#include "session_end.hpp"

#include <commctrl.h>

#include <quolla/platform/system_boundary.hpp>

#include "message_pump.hpp"
#include "page_lifetime.hpp"

namespace quolla::platform::windows {
namespace {

constexpr UINT_PTR subclassId = 0x51;

// Windows ends processes from the highest shutdown level down; every process starts at 0x280,
// the runtime's among them. 0x300 is the first level of the range told before that one.
constexpr DWORD shutdownLevel = 0x300;

// What the session's end says while the page's saves are still being sent.
constexpr const wchar_t* sessionEndReason = L"Saving your trees";

// Sends the page's saves and waits for them, the window's messages running meanwhile (the page's
// answers come through them).
void saveForSessionEnd(WebViewState& state) {
  const std::weak_ptr<bool> alive = state.alive;
  state.sessionSaving = true;
  ShutdownBlockReasonCreate(state.window, sessionEndReason);
  auto settled = std::make_shared<bool>(false);
  afterPageFlush(state, [settled] { *settled = true; });
  pumpUntil(alive, [&] { return *settled; });
  if (alive.expired()) return;  // the window was closed on the way, and the web view with it
  state.sessionSaving = false;
  ShutdownBlockReasonDestroy(state.window);
}

// Asked whether the session may end: it may, once the page's saves are sent (or the bound has
// passed), since the runtime's processes may go as soon as this returns. The page stays as it is
// until the end or its cancel.
LRESULT onQueryEndSession(WebViewState& state) {
  if (state.sessionSaving) return TRUE;  // asked again while the page sends its saves
  if (!state.sessionEnding) {
    state.sessionEnding = true;
    state.goneDuringSessionEnd = WebViewState::Gone::Nothing;
    state.sessionRoute = routeOf(state);
  }
  saveForSessionEnd(state);
  return TRUE;
}

// The end itself: the process may go once this returns, and nothing is made again. Or its
// cancel: what of the runtime went meanwhile comes back, on the user's route.
void onEndSession(WebViewState& state, bool ending) {
  if (ending) return;
  state.sessionEnding = false;
  const auto gone = std::exchange(state.goneDuringSessionEnd, WebViewState::Gone::Nothing);
  const std::wstring route = std::exchange(state.sessionRoute, {});
  // Not from inside the window's message: the web view made again pumps messages of its own.
  if (gone == WebViewState::Gone::BrowserProcess)
    state.mailbox->post([&state, route] { state.remake(route); });
  else if (gone == WebViewState::Gone::Renderer)
    state.mailbox->post([&state] {
      if (state.webview) reload(state);
    });
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR data) {
  // A failure on the way lets the session end: the program never holds it up for itself.
  const LRESULT failed = message == WM_QUERYENDSESSION ? TRUE : 0;
  return guardBoundary("the web view's session-end procedure", failed, [&]() -> LRESULT {
    auto& state = *reinterpret_cast<WebViewState*>(data);
    switch (message) {
      case WM_QUERYENDSESSION:
        return onQueryEndSession(state);
      case WM_ENDSESSION:
        onEndSession(state, wParam != FALSE);
        return 0;
      default:
        return DefSubclassProc(window, message, wParam, lParam);
    }
  });
}

}  // namespace

void askToHearTheSessionsEndFirst() {
  SetProcessShutdownParameters(shutdownLevel, 0);
}

void watchSessionEnd(WebViewState& state) {
  if (!state.subclassed)
    state.subclassed = SetWindowSubclass(state.window, windowProcedure, subclassId,
                                         reinterpret_cast<DWORD_PTR>(&state)) != FALSE;
}

void stopWatchingSessionEnd(WebViewState& state) {
  if (state.subclassed) RemoveWindowSubclass(state.window, windowProcedure, subclassId);
  state.subclassed = false;
}

}  // namespace quolla::platform::windows
