#include "page_lifetime.hpp"

#include <cstdio>
#include <string>

#include <fmt/core.h>

#include <quolla/platform/page_lifetime_policy.hpp>
#include <quolla/platform/windows.hpp>
#include <quolla/support/wide_text.hpp>

#include "message_channel.hpp"
#include "navigation.hpp"
#include "served_request.hpp"

namespace quolla::platform::windows {
namespace {

// Whether the page answers: `answered` runs once it has run a script.
void probePage(WebViewState& state, std::function<void()> answered) {
  if (!state.webview) return;
  state.webview->ExecuteScript(
      L"0", makeCallback<ICoreWebView2ExecuteScriptCompletedHandler>([answered = std::move(answered)](
                                                                         HRESULT result, LPCWSTR) -> HRESULT {
              if (SUCCEEDED(result)) answered();
              return S_OK;
            }).get());
}

// The user chose to reload a page that did not answer. One that has answered again since sends
// its saves first, as for any reload; one that still does not cannot.
void reloadAfterHang(WebViewState& state, bool pageAnswered) {
  if (!state.webview || state.closing) return;
  if (pageAnswered) {
    state.webview->Reload();  // held by holdForSaves until the saves are sent
    return;
  }
  TaskString current;
  state.webview->get_Source(current.put());
  letNextThrough(state, current.view(), COREWEBVIEW2_NAVIGATION_KIND_RELOAD);
  if (FAILED(state.webview->Reload())) forgetOwnNavigation(state);
}

void giveUp(WebViewState& state) {
  // The window may be closed while the box is shown, and this web view with it: nothing of it is
  // used once the box returns.
  const HWND window = state.window;
  const std::wstring title = titleOf(window);
  const std::wstring text = widenLossy(std::string(page_lifetime::crashHeadline) + "\n\n" +
                                       std::string(page_lifetime::crashDetail));
  MessageBoxW(window, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
  // Posted: closing the window destroys this web view.
  if (IsWindow(window)) PostMessageW(window, closeAndExitMessage, 1, 0);
}

// Whether a failed process may be recovered from now; once the limit is passed, never again, and
// the user is told so.
bool mayRecover(WebViewState& state, const char* what) {
  if (state.gaveUp) return false;
  if (page_lifetime::mayReloadAgain(state.failures, std::chrono::steady_clock::now(),
                                    page_lifetime::reloadWindow))
    return true;
  state.gaveUp = true;
  std::fprintf(stderr, "the web view's %s failed %zu times within a minute; the page is not loaded again\n",
               what, page_lifetime::reloadsPerMinute + 1);
  // Not from inside the runtime's event: the message box runs a loop of its own.
  state.mailbox->post([&state] { giveUp(state); });
  return false;
}

}  // namespace

void reload(WebViewState& state) {
  TaskString current;
  state.webview->get_Source(current.put());
  // The renderer is gone: there is no page left to send its saves.
  const bool own = originOf(narrowLossy(current.view())) == state.appOrigin;
  letNextThrough(state, own ? current.view() : std::wstring_view(state.firstAddress),
                 own ? COREWEBVIEW2_NAVIGATION_KIND_RELOAD : COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
  const HRESULT made = own ? state.webview->Reload() : state.webview->Navigate(state.firstAddress.c_str());
  if (FAILED(made)) forgetOwnNavigation(state);
}

std::wstring routeOf(WebViewState& state) {
  TaskString current;
  if (state.webview) state.webview->get_Source(current.put());
  if (originOf(narrowLossy(current.view())) != state.appOrigin) return {};
  return std::wstring(current.view());
}

void afterPageFlush(WebViewState& state, std::function<void()> next) {
  if (!state.webview || !state.mailbox) {
    next();
    return;
  }
  const std::uint64_t id = state.nextFlush++;
  state.flushes.emplace(id, std::move(next));
  // The runtime's script completion does not wait for a promise, so the page says on its message
  // channel once the flush has settled.
  const std::wstring script =
      widenLossy(fmt::format("(() => {{ const flush = window.__QUOLLA_FLUSH_SAVES__;"
                             " const channel = window.chrome && window.chrome.webview;"
                             " if (typeof flush !== 'function' || !channel) return false;"
                             " const done = () => channel.postMessage('{}{}');"
                             " Promise.resolve().then(flush).then(done, done); return true; }})()",
                             flushedMessage, id));
  auto started = makeCallback<ICoreWebView2ExecuteScriptCompletedHandler>(
      [mailbox = state.mailbox, &state, id](HRESULT result, LPCWSTR value) -> HRESULT {
        // Anything but "true": the page will not say more, so the wait is over.
        if (FAILED(result) || value == nullptr || std::wstring_view(value) != L"true")
          mailbox->post([&state, id] { settleFlush(state, id); });
        return S_OK;
      });
  state.mailbox->postAfter(page_lifetime::saveBound, [&state, id] { settleFlush(state, id); });
  if (FAILED(state.webview->ExecuteScript(script.c_str(), started.get()))) settleFlush(state, id);
}

void settleFlush(WebViewState& state, std::uint64_t id) {
  const auto found = state.flushes.find(id);
  if (found == state.flushes.end()) return;
  auto next = std::move(found->second);
  state.flushes.erase(found);
  next();
}

void settleEveryFlush(WebViewState& state) {
  auto waiting = std::exchange(state.flushes, {});
  for (auto& [id, next] : waiting) next();
}

void watchForHangs(WebViewState& state) {
  state.hang = std::make_unique<HangPrompt>(HangPrompt::Parts{
      .window = state.window,
      .mailbox = state.mailbox,
      .probe = [&state](std::function<void()> answered) { probePage(state, std::move(answered)); },
      .reload = [&state](bool pageAnswered) { reloadAfterHang(state, pageAnswered); },
      // No prompt while the window closes or the session ends: the page is let go of then.
      .closing = [&state] { return state.closing || state.sessionEnding; },
  });
}

HRESULT recoverFromFailure(WebViewState& state, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  args->get_ProcessFailedKind(&kind);
  // At the session's end the runtime ends its own processes, and the system makes nothing new
  // meanwhile: what went is made again only if the end is cancelled (session_end).
  if (state.sessionEnding) {
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
      state.goneDuringSessionEnd = WebViewState::Gone::BrowserProcess;
    else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
             state.goneDuringSessionEnd == WebViewState::Gone::Nothing)
      state.goneDuringSessionEnd = WebViewState::Gone::Renderer;
    return S_OK;
  }
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      if (state.hang) state.hang->forget();
      if (mayRecover(state, "renderer")) reload(state);
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // Busy, not gone: the page may answer again, with its saves, so it is waited for.
      if (state.hang && !state.closing) state.hang->reported();
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The whole web view is gone; it is made again once this event has returned.
      if (mayRecover(state, "browser process"))
        state.mailbox->post([&state, route = routeOf(state)] { state.remake(route); });
      break;
    default:
      break;  // a frame's renderer or a helper process: the runtime replaces it, the page lives on
  }
  return S_OK;
}

}  // namespace quolla::platform::windows
