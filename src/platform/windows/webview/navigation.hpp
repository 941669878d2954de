#pragma once

// The window only ever shows the application: its top document never leaves the app-local origin,
// no second window opens and nothing is downloaded. A new document of the application in place of
// the page (a reload, a link, back or forward, a script's location) waits for the page's saves
// (page_lifetime): the navigation is stopped, the page sends them, and then it is made again.

#include <string_view>

#include "web_view_state.hpp"

namespace quolla::platform::windows {

// The NavigationStarting handler.
HRESULT holdForSaves(WebViewState& state, ICoreWebView2NavigationStartingEventArgs* args);

// The NewWindowRequested handler: no window opens; a target of the application's own goes through
// this window's navigation rules instead.
HRESULT keepInWindow(WebViewState& state, ICoreWebView2NewWindowRequestedEventArgs* args);

// The DownloadStarting handler: nothing the page links to is saved behind the application's back.
HRESULT refuseDownload(ICoreWebView2DownloadStartingEventArgs* args);

// The web view is about to make a navigation itself, after the saves were sent or when there is no
// page left to send them: when the runtime raises it (to `address`, of `kind`) it goes on without
// waiting. Any other navigation meanwhile waits for the saves as ever.
void letNextThrough(WebViewState& state, std::wstring_view address, COREWEBVIEW2_NAVIGATION_KIND kind);

// The navigation made itself did not start: nothing is let through later in its place.
void forgetOwnNavigation(WebViewState& state);

}  // namespace quolla::platform::windows
