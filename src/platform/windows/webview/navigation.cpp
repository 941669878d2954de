#include "navigation.hpp"

#include <quolla/support/wide_text.hpp>

#include "page_lifetime.hpp"
#include "served_request.hpp"

namespace quolla::platform::windows {
namespace {

// A navigation that the web view itself starts once the page's saves are sent is let through when
// the runtime raises it within this time; one it never raises leaves nothing let through later.
constexpr auto ownNavigationWindow = std::chrono::seconds(2);

// What the runtime says the navigation is (a reload, back or forward, a new document); nothing
// when it is too old to say.
std::optional<COREWEBVIEW2_NAVIGATION_KIND> kindOf(ICoreWebView2NavigationStartingEventArgs* args) {
  ComPtr<ICoreWebView2NavigationStartingEventArgs3> told;
  args->QueryInterface(IID_ICoreWebView2NavigationStartingEventArgs3, reinterpret_cast<void**>(told.put()));
  COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
  if (!told || FAILED(told->get_NavigationKind(&kind))) return std::nullopt;
  return kind;
}

// Whether this navigation is the one the web view made itself: the same address, and the same
// kind where both are known. Any other is judged as the user's, and a pass not yet used stays.
bool ownNavigation(WebViewState& state, std::wstring_view target,
                   std::optional<COREWEBVIEW2_NAVIGATION_KIND> kind) {
  auto& own = state.ownNavigation;
  if (own && std::chrono::steady_clock::now() > own->until) own.reset();
  if (!own || own->address != target || (own->kind && kind && *own->kind != *kind)) return false;
  own.reset();
  return true;
}

// Back or forward made again as the user made it, so that the history's entries stay as they
// were; the runtime says only that it was one of the two. The one that the history allows, or,
// with entries both ways, forward to the page the last re-made back left, else back.
HRESULT goBackOrForward(WebViewState& state, const std::wstring& target, std::wstring_view shown) {
  BOOL back = FALSE, forward = FALSE;
  state.webview->get_CanGoBack(&back);
  state.webview->get_CanGoForward(&forward);
  if (!back && !forward) {
    letNextThrough(state, target, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
    return state.webview->Navigate(target.c_str());
  }
  auto& ahead = state.leftBehind;
  const bool goesForward = forward && (!back || (!ahead.empty() && target == ahead.back()));
  letNextThrough(state, target, COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD);
  if (goesForward) {
    if (!ahead.empty()) ahead.pop_back();
    return state.webview->GoForward();
  }
  ahead.emplace_back(shown);
  return state.webview->GoBack();
}

// The held navigation, made again once the page's saves are sent.
void remakeHeld(WebViewState& state) {
  state.navigationFlushing = false;
  const auto kind = std::exchange(state.heldKind, std::nullopt);
  if (state.closing || !state.webview) return;
  const std::wstring target = std::exchange(state.heldTarget, {});
  TaskString shown;
  state.webview->get_Source(shown.put());
  HRESULT made = S_OK;
  if (kind == COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD) {
    made = goBackOrForward(state, target, shown.view());
  } else if (target == shown.view()) {
    letNextThrough(state, target, COREWEBVIEW2_NAVIGATION_KIND_RELOAD);
    made = state.webview->Reload();
  } else {
    state.leftBehind.clear();  // a new document: the forward entries are gone
    letNextThrough(state, target, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
    made = state.webview->Navigate(target.c_str());
  }
  if (FAILED(made)) forgetOwnNavigation(state);
}

}  // namespace

void letNextThrough(WebViewState& state, std::wstring_view address, COREWEBVIEW2_NAVIGATION_KIND kind) {
  state.ownNavigation = WebViewState::OwnNavigation{std::wstring(address), kind,
                                                    std::chrono::steady_clock::now() + ownNavigationWindow};
}

void forgetOwnNavigation(WebViewState& state) {
  state.ownNavigation.reset();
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
  const auto kind = kindOf(args);
  if (ownNavigation(state, target.view(), kind)) return S_OK;
  // No page of the application yet (the first one, or the first after a rebuild): nothing to send.
  state.webview->get_Source(current.put());
  if (originOf(narrowLossy(current.view())) != state.appOrigin) return S_OK;
  args->put_Cancel(TRUE);
  if (state.closing) return S_OK;
  // The latest navigation asked for while the saves are being sent is the one made.
  state.heldTarget = std::wstring(target.view());
  state.heldKind = kind;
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
