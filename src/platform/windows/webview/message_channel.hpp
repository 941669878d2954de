#pragma once

// The page's scripts and its message channel: the channel script and the host's page scripts run
// in every document before the page's own, the page's texts arrive as the runtime's web messages,
// and the host's answers run in the page that asked as scripts.

#include <expected>
#include <string>
#include <string_view>

#include "web_view_state.hpp"

namespace quolla::platform::windows {

// What the page posts on its message channel once a flush of its saves has settled, followed by
// the flush's number (page_lifetime).
inline constexpr std::string_view flushedMessage = "quolla:saves-flushed:";

// Adds the message channel's script, then the host's scripts in their order, and waits until the
// runtime has them all: they are in place before the first navigation.
[[nodiscard]] std::expected<void, std::string> addPageScripts(WebViewState& state);

// The WebMessageReceived handler: a text of the page's, judged by the address of the document
// that posted it.
HRESULT receiveMessage(WebViewState& state, ICoreWebView2* sender,
                       ICoreWebView2WebMessageReceivedEventArgs* args);

}  // namespace quolla::platform::windows
