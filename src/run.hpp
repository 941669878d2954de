#pragma once

// Start-up and run, shared by every program of the host: the command sets and their order, the
// context built on a thread of its own, the build of the application, the ready sequence and
// the exit. Each program differs only in the platform it runs on (and tests replace the context
// builder to reach the fatal paths).

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <quolla/config/application_context.hpp>
#include <quolla/platform/platform.hpp>

namespace quolla::host {

using PlatformFactory = std::function<std::expected<std::unique_ptr<platform::Platform>, std::string>()>;

struct RunParts {
  // Creates the window runtime; called on the main thread while the application is built.
  PlatformFactory makePlatform;
  // Builds the context on the context thread; an exception is a panic of that thread.
  std::function<config::ApplicationContext(config::AssetTableData)> buildContext =
      config::buildApplicationContext;
  // The web view's data folder for the configuration's identifier; empty for none.
  std::function<std::filesystem::path(const std::string& identifier)> dataFolder = defaultDataFolder;
  // Shows the message of a failure that ends the process to a user who cannot read standard
  // error (a Windows program started from Explorer has none); empty: standard error alone.
  std::function<void(const std::string& message)> showFatal;
  // The bridge key as text (20 characters of Z85), for the test program only; empty: a fresh
  // random key, as the user's program always has.
  std::string bridgeKey;

  // The user's local application-data folder joined with the identifier ($XDG_DATA_HOME or
  // ~/.local/share on Linux, the Known Folder of local application data on Windows); empty when
  // it cannot be determined.
  static std::filesystem::path defaultDataFolder(const std::string& identifier);
};

// Never returns: the process ends with the event loop's exit code (0 once the last window has
// closed), or with 101 after a failure on the way up, its message on standard error.
[[noreturn]] void run(RunParts parts);

// What main does with a failure that escapes run: the thread and the message on standard error,
// then exit code 101.
[[noreturn]] void reportEscapedFailure(const char* message) noexcept;

// What every program's main calls: run, with a failure of any kind that escapes it reported as
// above.
[[noreturn]] void runReportingFailures(RunParts parts) noexcept;

}  // namespace quolla::host
