#include "navigation.hpp"

#include <quolla/support/wide_text.hpp>

#include "page_lifetime.hpp"
#include "served_request.hpp"

namespace quolla::platform::windows {
namespace {

// A navigation that the web view itself starts once the page's saves are sent is let through when
// the runtime raises it within this time; one it never raises leaves nothing let through later.
constexpr auto ownNavigationWindow = std::chrono::seconds(2);

bool ownNavigation(WebViewState& state) {
  const auto until = std::exchange(state.ownNavigationUntil, std::nullopt);
  return until && std::chrono::steady_clock::now() <= *until;
}

// The held navigation, made again once the page's saves are sent.
void remakeHeld(WebViewState& state) {
  state.navigationFlushing = false;
  if (state.closing || !state.webview) return;
  const std::wstring target = std::exchange(state.heldTarget, {});
  TaskString shown;
  state.webview->get_Source(shown.put());
  letNextThrough(state);
  const HRESULT made = target == shown.view() ? state.webview->Reload() : state.webview->Navigate(target.c_str());
  if (FAILED(made)) forgetOwnNavigation(state);
}

}  // namespace

void letNextThrough(WebViewState& state) {
  state.ownNavigationUntil = std::chrono::steady_clock::now() + ownNavigationWindow;
}

void forgetOwnNavigation(WebViewState& state) {
  state.ownNavigationUntil.reset();
}

HRESULT holdForSaves(WebViewState& state, ICoreWebView2NavigationStartingEventArgs* args) {
  TaskString target, current;
  args->get_Uri(target.put());
  // Its top document never leaves the app-local origin (a dragged link, a script, a stray
  // address), and leaving it would drop the page's saves.
  if (originOf(narrowLossy(target.view())) != state.appOrigin) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  if (ownNavigation(state)) return S_OK;
  // No page of the application yet (the first one, or the first after a rebuild): nothing to send.
  state.webview->get_Source(current.put());
  if (originOf(narrowLossy(current.view())) != state.appOrigin) return S_OK;
  args->put_Cancel(TRUE);
  if (state.closing) return S_OK;
  // The latest address asked for while the saves are being sent is the one gone to.
  state.heldTarget = std::wstring(target.view());
  if (state.navigationFlushing) return S_OK;
  state.navigationFlushing = true;
  afterPageFlush(state, [&state] { remakeHeld(state); });
  return S_OK;
}

HRESULT keepInWindow(WebViewState& state, ICoreWebView2NewWindowRequestedEventArgs* args) {
  args->put_Handled(TRUE);  // and no new window is given: none opens
  TaskString target;
  args->get_Uri(target.put());
  if (originOf(narrowLossy(target.view())) != state.appOrigin) return S_OK;
  // Not from inside the runtime's event.
  state.mailbox->post([&state, target = std::wstring(target.view())] {
    if (state.webview && !state.closing) state.webview->Navigate(target.c_str());
  });
  return S_OK;
}

HRESULT refuseDownload(ICoreWebView2DownloadStartingEventArgs* args) {
  args->put_Cancel(TRUE);
  args->put_Handled(TRUE);
  return S_OK;
}

}  // namespace quolla::platform::windows
