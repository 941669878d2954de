#pragma once

// The state of one window's web view, shared by the parts that serve it: creation (edge_webview),
// the scheme requests, the message channel, navigation, the context menu, the page's lifetime and
// the session's end. It lives as long as the web view; everything in it is read and written on
// the event-loop thread only, except where a field says otherwise.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <quolla/platform/platform.hpp>

#include "com.hpp"
#include "drop_target.hpp"
#include "hang_prompt.hpp"
#include "mailbox.hpp"
#include "webview2_sdk.hpp"

namespace quolla::platform::windows {

// A scheme request that waits for its answer, which a worker gives later: the runtime holds it
// until the deferral completes. It is answered through the environment it came from, which may
// be gone from the state by then (the web view is closed or made again).
struct PendingRequest {
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
  ComPtr<ICoreWebView2Deferral> deferral;
  ComPtr<ICoreWebView2Environment> environment;
};

struct WebViewState {
  HWND window = nullptr;
  WebViewOptions options;
  std::shared_ptr<Mailbox> mailbox;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webview;
  RECT bounds{};
  std::unique_ptr<DropTargets> drops;  // with a drop handler only
  std::unique_ptr<HangPrompt> hang;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // expires when the web view goes
  std::string appOrigin;                                       // "http://{first scheme}.localhost"
  std::wstring firstAddress;                                   // the first page under it

  // Scheme requests answered later, by number.
  std::map<std::uint64_t, PendingRequest> pendingRequests;
  std::uint64_t nextRequest = 1;

  // The page's saves: the flushes that wait for the page, by number, and what runs after each.
  std::map<std::uint64_t, std::function<void()>> flushes;
  std::uint64_t nextFlush = 1;
  bool closing = false;  // the window is closing: nothing new is loaded

  // Renderers and browser processes that failed, for the reload limit.
  std::vector<std::chrono::steady_clock::time_point> failures;
  bool gaveUp = false;

  // Navigations held while the page sends its saves, and the one the web view makes itself: let
  // through once, when the runtime raises it for that address, of that kind, in a short while.
  struct OwnNavigation {
    std::wstring address;
    std::optional<COREWEBVIEW2_NAVIGATION_KIND> kind;  // none: the runtime does not say kinds
    std::chrono::steady_clock::time_point until;
  };
  bool navigationFlushing = false;
  std::wstring heldTarget;  // where a held navigation goes once the saves are sent
  std::optional<COREWEBVIEW2_NAVIGATION_KIND> heldKind;
  std::optional<OwnNavigation> ownNavigation;
  // The pages that re-made backs went back from, the latest last: the entries ahead in the history.
  std::vector<std::wstring> leftBehind;

  // The session's end: from the question (WM_QUERYENDSESSION) until the end or its cancel
  // (WM_ENDSESSION), the runtime's processes may go, and nothing is re-made meanwhile.
  enum class Gone : std::uint8_t { Nothing, Renderer, BrowserProcess };
  bool subclassed = false;
  bool sessionSaving = false;  // the page's saves at the session's end are being sent
  bool sessionEnding = false;
  Gone goneDuringSessionEnd = Gone::Nothing;
  std::wstring sessionRoute;  // the page the user was on when the session's end was asked

  // Makes the whole web view again in the same window (edge_webview), after its browser process
  // went, showing `address` (the first page when it is not the application's).
  std::function<void(std::wstring address)> remake;
};

}  // namespace quolla::platform::windows
