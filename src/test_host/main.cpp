// quolla-test-host: the host's start-up on the loopback platform, for browser-driven tests.
//
// It serves on 127.0.0.1 (port from QUOLLA_TEST_PORT, else an ephemeral one), accepts only the
// Host names quolla.localhost:PORT and ipc.localhost:PORT, prints one line
// "http://quolla.localhost:PORT/" once the page can be loaded, answers the folder picker with the
// folder named by QUOLLA_TEST_PICK (cancelled when unset), and exits 0 on SIGTERM or when its
// standard input closes. QUOLLA_TEST_BRIDGE_KEY, when set, is the bridge key (20 characters of
// Z85) instead of a random one, so that tests can try keys holding "%", "+", "&" and the like;
// only this program reads it.

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <quolla/platform/loopback.hpp>

#include "run.hpp"

namespace {

// Ends the loop (exit code 0) on SIGTERM or SIGINT, and when standard input reaches its end.
void watchForTheEnd(quolla::platform::Platform& platform) {
  std::thread([&platform] {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    int received = 0;
    sigwait(&signals, &received);
    platform.exit(0);
  }).detach();
  std::thread([&platform] {
    char buffer[256];
    while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
    }
    platform.exit(0);
  }).detach();
}

}  // namespace

int main() {
  // Every thread inherits this mask, so only the watcher receives the signals.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  quolla::host::RunParts parts;
  parts.makePlatform = []() -> std::expected<std::unique_ptr<quolla::platform::Platform>, std::string> {
    quolla::platform::LoopbackOptions options;
    if (const char* port = std::getenv("QUOLLA_TEST_PORT"); port != nullptr && *port != '\0') {
      char* end = nullptr;
      const long value = std::strtol(port, &end, 10);
      if (*end != '\0' || value < 1 || value > 65535) {
        return std::unexpected(std::string("QUOLLA_TEST_PORT is not a port number: ") + port);
      }
      options.port = static_cast<std::uint16_t>(value);
    }
    if (const char* pick = std::getenv("QUOLLA_TEST_PICK"); pick != nullptr && *pick != '\0') {
      options.pickedFolder = pick;
    }
    options.announce = &std::cout;
    auto platform = quolla::platform::makeLoopbackPlatform(std::move(options));
    if (platform) watchForTheEnd(**platform);
    return platform;
  };
  if (const char* key = std::getenv("QUOLLA_TEST_BRIDGE_KEY"); key != nullptr && *key != '\0') {
    parts.bridgeKey = key;
  }
  // The browser keeps the page's storage in its own profile.
  parts.dataFolder = [](const std::string&) { return std::filesystem::path(); };
  quolla::host::runReportingFailures(std::move(parts));
}
