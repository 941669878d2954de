#include "session_end.hpp"

#include <commctrl.h>

#include <quolla/platform/system_boundary.hpp>

#include "message_pump.hpp"
#include "page_lifetime.hpp"

namespace quolla::platform::windows {
namespace {

constexpr UINT_PTR subclassId = 0x51;

// What the session's end says while the page's saves are still being sent.
constexpr const wchar_t* sessionEndReason = L"Saving your trees";

void sendSavesForSessionEnd(WebViewState& state) {
  if (state.sessionSaving) return;
  state.sessionSaving = true;
  ShutdownBlockReasonCreate(state.window, sessionEndReason);
  afterPageFlush(state, [&state] {
    state.sessionSaving = false;
    ShutdownBlockReasonDestroy(state.window);
  });
}

void waitForSavesAtSessionEnd(WebViewState& state) {
  // Edits may have been made since the question; a page with nothing waiting settles at once.
  sendSavesForSessionEnd(state);
  pumpUntil(state.alive, [&] { return !state.sessionSaving; });
}

// Windows asks first (WM_QUERYENDSESSION), which starts the saves and tells the user why the
// program still runs; the end itself (WM_ENDSESSION) waits for them, since the process may go once
// it returns.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR data) {
  return guardBoundary("the web view's window procedure", LRESULT(0), [&]() -> LRESULT {
    auto& state = *reinterpret_cast<WebViewState*>(data);
    switch (message) {
      case WM_QUERYENDSESSION:
        sendSavesForSessionEnd(state);
        return TRUE;
      case WM_ENDSESSION:
        if (wParam != FALSE) waitForSavesAtSessionEnd(state);
        return 0;
      default:
        return DefSubclassProc(window, message, wParam, lParam);
    }
  });
}

}  // namespace

void watchSessionEnd(WebViewState& state) {
  if (!state.subclassed)
    state.subclassed =
        SetWindowSubclass(state.window, windowProcedure, subclassId, reinterpret_cast<DWORD_PTR>(&state)) != FALSE;
}

void stopWatchingSessionEnd(WebViewState& state) {
  if (state.subclassed) RemoveWindowSubclass(state.window, windowProcedure, subclassId);
  state.subclassed = false;
}

}  // namespace quolla::platform::windows
