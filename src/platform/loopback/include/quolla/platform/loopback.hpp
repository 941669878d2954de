#pragma once

// The test platform for browser-driven tests. One HTTP/1.1 server on 127.0.0.1 answers both
// served schemes, at http://quolla.localhost:PORT/ and http://ipc.localhost:PORT/, and refuses
// every other Host name with 403 before anything runs. The page scripts are injected at the top
// of every HTML answer's head; the message channel travels as a POST from the page and an event
// stream back to it; the folder picker answers with a folder the test names. Requests reach the
// handlers and answers reach the page byte for byte, as a web view would carry them. Built only
// into the test program, never into the user's program.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>

#include "quolla/platform/platform.hpp"

namespace quolla::platform {

struct LoopbackOptions {
  std::uint16_t port = 0;  // 0: an ephemeral port
  // What the folder picker answers; nothing: the user cancelled.
  std::optional<std::filesystem::path> pickedFolder;
  // Where the one line with the app-local address goes once the window's page can be loaded.
  std::ostream* announce = nullptr;
  // How long one request, or an idle kept-alive connection, may take to arrive.
  std::chrono::milliseconds readTimeout{10000};
};

// Binds the server at once; an error text when the port cannot be bound.
[[nodiscard]] std::expected<std::unique_ptr<Platform>, std::string> makeLoopbackPlatform(
    LoopbackOptions options);

}  // namespace quolla::platform
