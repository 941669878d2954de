#pragma once

// The served schemes: every request the runtime hands over for a served scheme's pseudo-host
// becomes a SchemeRequest for the host's handler, whose answer (given at once, or later from any
// thread) becomes the runtime's response on the event-loop thread.

#include "web_view_state.hpp"

namespace quolla::platform::windows {

// The WebResourceRequested handler: the request, from the web view `sender`.
HRESULT serveRequest(WebViewState& state, ICoreWebView2* sender,
                     ICoreWebView2WebResourceRequestedEventArgs* args);

// Answers every request still waiting for its handler with a 500 (the web view goes, or is made
// again): none of them is left to the runtime, which would send it on to the network.
void answerEveryWaitingRequest(WebViewState& state);

}  // namespace quolla::platform::windows
