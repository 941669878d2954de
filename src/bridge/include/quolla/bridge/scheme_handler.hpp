#pragma once

// The ipc scheme: reading one request into a host-side call, with every refusal the scheme gives
// before a call exists, and writing a command's answer as the response.

#include <variant>

#include "quolla/bridge/host_call.hpp"

namespace quolla::bridge {

enum class WebviewPresence { Present, Gone };

// The refusal to answer at once, or the call to dispatch. Checks run in this order: method,
// web view, command key, Content-Type, Ipc-Invoke-Key, Origin, Ipc-Callback, Ipc-Error, body.
[[nodiscard]] std::variant<IpcResponse, HostCall> readSchemeRequest(const IpcRequest& request,
                                                                    WebviewPresence webview);

// The response for a command's answer: 200, Ipc-Response "ok" or "error", the value as JSON or
// the raw bytes.
[[nodiscard]] IpcResponse schemeAnswer(const CommandResult& result);

// A refusal of the scheme itself: plain text, no Ipc-Response.
[[nodiscard]] IpcResponse schemeRefusal(int status, std::string_view text);

}  // namespace quolla::bridge
