#pragma once

// Closing and replacing the page without losing a save, and a page whose process failed or stopped
// answering. The page is asked for its waiting saves before the window closes, before a new
// document replaces it and at the session's end; a renderer that failed is loaded again, a browser
// process that failed is made again (both within page_lifetime_policy.hpp's limit); a renderer
// that stops answering is waited for, with the hang prompt (hang_prompt) after a while.

#include <cstdint>
#include <functional>
#include <string>

#include "web_view_state.hpp"

namespace quolla::platform::windows {

// Asks the page to send its waiting saves (the front end's `__QUOLLA_FLUSH_SAVES__` settles once
// every save it asked for is written or has failed), then runs `next` once, on the event-loop
// thread: when the page says the flush has settled, at once when the page has no flush (another
// page, no page, a script that cannot run), or when the bound has passed.
void afterPageFlush(WebViewState& state, std::function<void()> next);

// The page said that flush `id` has settled (message_channel).
void settleFlush(WebViewState& state, std::uint64_t id);

// The address the page is on when it is the application's, else empty.
[[nodiscard]] std::wstring routeOf(WebViewState& state);

// Reloads a page whose renderer went, where it was when it was the application's, else on the
// first page.
void reload(WebViewState& state);

// Every flush still waiting ends now (its page is gone).
void settleEveryFlush(WebViewState& state);

// The hang prompt of this web view, for a web view that exists.
void watchForHangs(WebViewState& state);

// The ProcessFailed handler.
HRESULT recoverFromFailure(WebViewState& state, ICoreWebView2ProcessFailedEventArgs* args);

}  // namespace quolla::platform::windows
