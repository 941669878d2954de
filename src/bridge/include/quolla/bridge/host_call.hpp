#pragma once

// A call as both transports hand it to the dispatcher, and the answers the scheme transport
// writes. Plain data; no platform, no command set.

#include <cstdint>
#include <string>
#include <string_view>

#include "quolla/bridge/command_set.hpp"

namespace quolla::bridge {

using CallbackId = std::uint32_t;

struct HostCall {
  std::string commandKey;
  CallbackId resolveId = 0;
  CallbackId rejectId = 0;
  std::string origin;  // the calling page's origin (scheme) or address (message channel)
  Body body;
  Headers headers;
  std::string key;  // the bridge key the call carried
};

// Where a call came from, as the platform knows it.
struct CallSource {
  std::string windowLabel;
  std::string webviewLabel;
};

// A request of the ipc scheme, as the platform delivers it.
struct IpcRequest {
  std::string method;
  std::string path;  // as requested, percent-encoded, without query or fragment
  Headers headers;
  Bytes body;
};

struct IpcResponse {
  int status = 200;
  Headers headers;
  Bytes body;
};

// Whether a header value is visible ASCII (tab and the characters 32 to 126).
[[nodiscard]] bool isVisibleAscii(std::string_view value) noexcept;

}  // namespace quolla::bridge
