// Start-up never returns, so every case runs it in a child process and checks the exit code
// and what reached standard error.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <quolla/config/capabilities.hpp>
#include <quolla/config/permission_manifest.hpp>

#include "run.hpp"
#include "temporary_folder.hpp"

namespace quolla::host {
namespace {

// A platform that reports what the host asked of it on standard error and ends the loop as told.
class FakePlatform final : public platform::Platform {
 public:
  std::string windowFailure;  // non-empty: createWindow fails with it
  // When false, hasWebViewRuntime reports it, and createWindow still prints its window line before
  // it shows the dialog and fails. The missing-runtime case expects that order.
  bool runtime = true;
  // Runs once the ready sequence is done, with what the main window was given.
  std::function<void(platform::WebViewOptions&)> afterReady;

  bool hasWebViewRuntime() const override { return runtime; }
  void showMissingRuntimeDialog() override { fmt::print(stderr, "missing-runtime dialog shown\n"); }
  std::string schemeAddress() const override { return "http://{scheme}.localhost:1/"; }
  std::string appOrigin() const override { return "http://quolla.localhost:1"; }

  // The death tests match the line printed here on standard error. A set windowFailure returns
  // before anything is printed. The web view is kept only on success, so toggleMaximize and
  // afterReady see the last web view created.
  std::expected<void, std::string> createWindow(const platform::WindowOptions& window,
                                                platform::WebViewOptions webview) override {
    if (!windowFailure.empty()) return std::unexpected(windowFailure);
    std::string schemes;
    // Each label gets a trailing space, so schemes quolla and ipc print as "quolla ipc " and run
    // straight into "taking drops", as the first case expects.
    for (const auto& scheme : webview.schemes) schemes += scheme.label + " ";
    fmt::print(stderr, "window {} {} {}x{} web view {} at {} with {} scripts, schemes {}{}\n", window.label,
               window.title, window.width, window.height, webview.label, webview.firstPath,
               webview.pageScripts.size(), schemes, webview.dropHandler ? "taking drops" : "ignoring drops");
    if (!runtime) {
      showMissingRuntimeDialog();
      return std::unexpected(std::string("no web-view runtime is installed"));
    }
    webview_ = std::move(webview);
    return {};
  }
  std::expected<void, std::string> toggleMaximize(std::string_view label) override {
    // Only the label of the kept web view is known, so a call naming any other window gets
    // windowNotFound.
    if (label != webview_.label) return std::unexpected(std::string(platform::windowNotFound));
    fmt::print(stderr, "maximize of {} toggled\n", label);
    return {};
  }
  // The ready sequence runs synchronously, then the marker line is printed, then afterReady gets
  // the kept web view. The 0 returned here is the exit code the passing cases expect.
  int run(std::function<void()> ready) override {
    ready();
    fmt::print(stderr, "ready sequence done\n");
    if (afterReady) afterReady(webview_);
    return 0;
  }
  void exit(int) override {}
  // Tasks run at once on the posting thread, so an answer posted from a worker reaches the scheme
  // callback before post returns.
  void post(std::function<void()> task) override { task(); }
  std::shared_ptr<platform::DialogHost> dialogs() override { return nullptr; }

 private:
  platform::WebViewOptions webview_;
};

// Every call of makePlatform builds a fresh FakePlatform and applies the copied adjust to it
// before handing it over. The data folder is always an empty path.
RunParts partsWith(std::function<void(FakePlatform&)> adjust = {}) {
  RunParts parts;
  parts.makePlatform = [adjust]() -> std::expected<std::unique_ptr<platform::Platform>, std::string> {
    auto platform = std::make_unique<FakePlatform>();
    if (adjust) adjust(*platform);
    return platform;
  };
  parts.dataFolder = [](const std::string&) { return std::filesystem::path(); };
  return parts;
}

TEST(RunDeathTest, CreatesTheMainWindowOnTheFirstTurnAndExitsWithTheLoopsCode) {
  // bootstrap, transport, metadata, main, then dialog's, path's, event's and window's scripts
  EXPECT_EXIT(
      run(partsWith()), ::testing::ExitedWithCode(0),
      "window main Quolla 800x600 web view main at / with 8 scripts, schemes quolla ipc taking drops\nready "
      "sequence done");
}

// The stack of the thread that runs buildContext is printed together with that thread's name.
// 8388608 is 8 × 1024 × 1024. The ^ anchor makes this the first line on standard error, so the
// context is built before any window.
TEST(RunDeathTest, BuildsTheContextOnAThreadOfItsOwnWithAn8MiBStack) {
  auto parts = partsWith();
  parts.buildContext = [](config::AssetTableData assets) {
#ifdef _WIN32
    // On Windows the stack size is the span between the limits of the current thread.
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    const std::size_t stack = high - low;
    std::string name = "(unnamed)";
    using Describe = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // GetThreadDescription is looked up at run time. If it is absent or fails, the name stays
    // "(unnamed)" and the expected output does not match.
    if (auto describe = reinterpret_cast<Describe>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")))) {
      PWSTR description = nullptr;
      if (SUCCEEDED(describe(GetCurrentThread(), &description)) && description != nullptr) {
        name.assign(description, description + wcslen(description));  // the name is ASCII
        LocalFree(description);
      }
    }
#else
    // pthread names fit 16 bytes including the terminator. "gen-app-context" is 15 characters, so
    // it fits whole.
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    std::size_t stack = 0;
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
#endif
    fmt::print(stderr, "context built with a stack of {} bytes on {}\n", stack, name);
    return config::buildApplicationContext(assets);
  };
  EXPECT_EXIT(run(std::move(parts)), ::testing::ExitedWithCode(0),
              "^context built with a stack of 8388608 bytes on gen-app-context\nwindow main");
}

// An exception thrown from buildContext yields exactly two lines and exit code 101. The $ anchor
// rules out any window line after them.
TEST(RunDeathTest, APanicWhileBuildingTheContextEndsWith101BeforeAnyWindow) {
  auto parts = partsWith();
  parts.buildContext = [](config::AssetTableData) -> config::ApplicationContext {
    throw std::runtime_error("boom");
  };
  EXPECT_EXIT(run(std::move(parts)), ::testing::ExitedWithCode(101),
              "^thread 'gen-app-context' panicked: boom\nthe generated application context panicked during "
              "creation\n$");
}

// A platform factory that returns an error is reported with its message and exit code 101.
TEST(RunDeathTest, AFailureToBuildTheApplicationEndsWith101) {
  RunParts parts = partsWith();
  parts.makePlatform = []() -> std::expected<std::unique_ptr<platform::Platform>, std::string> {
    return std::unexpected(std::string("no display"));
  };
  EXPECT_EXIT(run(std::move(parts)), ::testing::ExitedWithCode(101),
              "^error while running the application: no display\n$");
}

// With windowFailure set, only the setup failure is printed. With no runtime, the window line and
// the dialog come first.
TEST(RunDeathTest, AWindowThatCannotBeCreatedFailsTheSetup) {
  EXPECT_EXIT(run(partsWith([](FakePlatform& p) { p.windowFailure = "the web view refused"; })),
              ::testing::ExitedWithCode(101), "^Failed to setup app: the web view refused\n$");
  EXPECT_EXIT(run(partsWith([](FakePlatform& p) { p.runtime = false; })), ::testing::ExitedWithCode(101),
              "^window main Quolla 800x600 .*\nmissing-runtime dialog shown\nFailed to setup app: no "
              "web-view runtime is installed\n$");
}

// reportEscapedFailure is tried directly, and then failures thrown from makePlatform inside
// runReportingFailures.
TEST(RunDeathTest, AFailureEscapingRunIsReportedWith101) {
  EXPECT_EXIT(reportEscapedFailure("lost"), ::testing::ExitedWithCode(101),
              "^thread 'main' panicked: lost\n$");
  // Any kind of failure, not only a standard exception.
  const auto throwing = [](auto failure) {
    RunParts parts = partsWith();
    parts.makePlatform = [failure]() -> std::expected<std::unique_ptr<platform::Platform>, std::string> {
      throw failure;
    };
    return parts;
  };
  EXPECT_EXIT(runReportingFailures(throwing(std::runtime_error("gone"))), ::testing::ExitedWithCode(101),
              "^thread 'main' panicked: gone\n$");
  // An int carries no message, so only the prefix is matched.
  EXPECT_EXIT(runReportingFailures(throwing(7)), ::testing::ExitedWithCode(101), "^thread 'main' panicked: ");
}

// A command's answer, asked through the main window's ipc scheme as the page asks; a call the host
// never answers shows as such.
std::string schemeAnswer(platform::WebViewOptions& webview, const std::string& command,
                         const nlohmann::json& arguments, const std::string& key) {
  // Callers pass the command already percent-encoded, for example "plugin%3Afs%7Cexists" for
  // plugin:fs|exists. The Origin header matches appOrigin, and the callback and error ids are
  // fixed.
  const std::string path = "/" + command;
  platform::SchemeRequest request{"POST",
                                  "ipc://localhost" + path,
                                  path,
                                  {{"Content-Type", "application/json"},
                                   {"Ipc-Invoke-Key", key},
                                   {"Origin", "http://quolla.localhost:1"},
                                   {"Ipc-Callback", "1"},
                                   {"Ipc-Error", "2"}},
                                  {},
                                  "main"};
  const std::string body = arguments.dump();
  request.body.assign(body.begin(), body.end());
  // The promise is shared into the response callback. If no scheme is labelled ipc, or the handler
  // never answers, the wait ends after 10 seconds with the gave-up text instead of hanging the
  // child.
  auto answer = std::make_shared<std::promise<std::string>>();
  auto answered = answer->get_future();
  for (auto& scheme : webview.schemes) {
    if (scheme.label != "ipc") continue;
    scheme.handler(std::move(request), [answer](platform::SchemeResponse response) {
      // An answer reads as the status, a space and the body, for example "200 true".
      answer->set_value(
          fmt::format("{} {}", response.status, std::string(response.body.begin(), response.body.end())));
    });
  }
  if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return "gave up waiting for the answer to " + command;
  return answered.get();
}

// A file command's answer about a path.
std::string existsAnswer(platform::WebViewOptions& webview, const std::filesystem::path& path,
                         const std::string& key) {
  // The path goes as a string in an arguments object under "path".
  return schemeAnswer(webview, "plugin%3Afs%7Cexists", {{"path", path.string()}}, key);
}

// With the capability set's own file scope taken away, only the standing scope lets a path
// through: a folder dropped onto the main window opens it and what is below it, not its sibling.
TEST(RunDeathTest, AFolderDroppedOnTheWindowOpensItToTheFileCommands) {
  const quolla::testing::TemporaryFolder folder("quolla-run-drop-");
  const auto& root = folder.path();
  // The two folders are siblings under the temporary root, and each holds a tree.json containing
  // "{}".
  std::filesystem::create_directories(root / "dropped" / "sub");
  std::filesystem::create_directories(root / "sibling");
  std::ofstream(root / "dropped" / "sub" / "tree.json") << "{}";
  std::ofstream(root / "sibling" / "tree.json") << "{}";

  // The same key is given to the host through bridgeKey and sent in every request, so the calls
  // pass the key check.
  const std::string key = "0123456789abcdefghij";
  auto parts = partsWith([&](FakePlatform& platform) {
    platform.afterReady = [&](platform::WebViewOptions& webview) {
      fmt::print(stderr, "before: {}\n", existsAnswer(webview, root / "dropped" / "sub" / "tree.json", key));
      // The drop names only the dropped folder. The file checked lies two levels below it, and the
      // sibling's file lies outside it.
      webview.dropHandler({root / "dropped"});
      fmt::print(stderr, "inside: {}\n", existsAnswer(webview, root / "dropped" / "sub" / "tree.json", key));
      fmt::print(stderr, "sibling: {}\n", existsAnswer(webview, root / "sibling" / "tree.json", key));
      // The child of the death test ends without unwinding, so it removes what it may have made.
      std::filesystem::remove_all(root);
    };
  });
  parts.bridgeKey = key;
  // The context is rebuilt with a capability authority whose global scopes lack "fs", so only the
  // scope opened by the drop can let a path through.
  parts.buildContext = [](config::AssetTableData assets) {
    auto context = config::buildApplicationContext(assets);
    auto resolved = config::buildResolvedCapabilities();
    resolved.globalScopes.erase("fs");
    context.capabilities = std::make_unique<config::CapabilityAuthority>(config::buildPermissionManifests(),
                                                                         std::move(resolved));
    return context;
  };
  // A refused path still answers with status 200, and the body carries the "forbidden path"
  // message. The file below the dropped folder answers true.
  EXPECT_EXIT(run(std::move(parts)), ::testing::ExitedWithCode(0),
              "ready sequence done\nbefore: 200 \"forbidden path: .*\ninside: 200 true\n"
              "sibling: 200 \"forbidden path: ");
}

// The window set's page script asks for "internal_toggle_maximize" on a double click on a drag
// region; the capability set grants it, and it reaches the platform for the calling window. The
// set's other commands are neither offered nor granted.
TEST(RunDeathTest, TheDoubleClickOfADragRegionTogglesTheCallingWindowsMaximizedState) {
  // The same key goes to bridgeKey so that both requests reach the access check.
  const std::string key = "0123456789abcdefghij";
  auto parts = partsWith([&](FakePlatform& platform) {
    platform.afterReady = [&](platform::WebViewOptions& webview) {
      // The first command is granted and the second is not, so one call reaches the platform and
      // the other is refused.
      for (const char* command :
           {"plugin%3Awindow%7Cinternal_toggle_maximize", "plugin%3Awindow%7Cmaximize"}) {
        fmt::print(stderr, "{}: {}\n", command,
                   schemeAnswer(webview, command, nlohmann::json::object(), key));
      }
    };
  });
  parts.bridgeKey = key;
  // "maximize of main toggled" comes before the first answer line because the platform prints
  // during the call, before schemeAnswer returns. The $ anchor rules out any further output.
  EXPECT_EXIT(run(std::move(parts)), ::testing::ExitedWithCode(0),
              "ready sequence done\nmaximize of main toggled\n"
              "plugin%3Awindow%7Cinternal_toggle_maximize: 200 null\n"
              "plugin%3Awindow%7Cmaximize: 200 \"Command plugin:window\\|maximize not allowed by ACL\"\n$");
}

}  // namespace
}  // namespace quolla::host
