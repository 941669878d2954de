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
// until the deferral completes.
struct PendingRequest {
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
  ComPtr<ICoreWebView2Deferral> deferral;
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
  std::string appOrigin;      // "http://{first scheme}.localhost"
  std::wstring firstAddress;  // the first page under it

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

  // Navigations held while the page sends its saves, and the one the web view makes itself.
  bool navigationFlushing = false;
  std::wstring heldTarget;  // where a held navigation goes once the saves are sent
  std::optional<std::chrono::steady_clock::time_point> ownNavigationUntil;

  // The session's end.
  bool subclassed = false;
  bool sessionSaving = false;  // the page's saves at the session's end are being sent

  // Makes the whole web view again in the same window (edge_webview), after its browser process
  // went.
  std::function<void()> remake;
};

}  // namespace quolla::platform::windows
