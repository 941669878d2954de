#pragma once

// The fallback transport: a call posted as JSON text over the web view's message channel, and
// the scripts that answer it by running a callback in the page.

#include <expected>
#include <string>
#include <string_view>

#include "quolla/bridge/host_call.hpp"

namespace quolla::bridge {

// Reads an IpcMessage: {"cmd", "callback", "error", "options": {"headers", ...}, "payload",
// "__INVOKE_KEY__"}. The origin of the call is the address of the page that posted it. The
// error is the reader's message.
[[nodiscard]] std::expected<HostCall, std::string> parseIpcMessage(std::string_view text,
                                                                   std::string_view pageUrl);

// The script that settles a call in the page: runCallback with the resolve id and the value
// (raw bytes as an array of byte values), or with the reject id and the error text.
[[nodiscard]] std::string answerScript(CallbackId resolveId, CallbackId rejectId,
                                       const CommandResult& result);

// The script that reports an unreadable message on the page's console.
[[nodiscard]] std::string consoleErrorScript(std::string_view message);

}  // namespace quolla::bridge
