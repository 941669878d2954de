#include "run.hpp"

#include "application.hpp"

#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <variant>

#include <fmt/core.h>

#include <quolla/bridge/bridge_key.hpp>
#include <quolla/bridge/dispatcher.hpp>
#include <quolla/bridge/message_channel.hpp>
#include <quolla/bridge/page_scripts.hpp>
#include <quolla/bridge/scheme_handler.hpp>
#include <quolla/bridge/url.hpp>
#include <quolla/commands/command_sets.hpp>
#include <quolla/config/path_scope.hpp>
#include <quolla/serve/asset_answer.hpp>
#include <quolla/support/known_folders.hpp>

#include "authority_access.hpp"
#include "context_thread.hpp"

namespace quolla::host {
namespace {

constexpr std::size_t contextThreadStack = 8'388'608;
constexpr const char* contextThreadName = "gen-app-context";  // at most 15 characters on Linux
constexpr int fatalExitCode = 101;

[[noreturn]] void endProcess(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// One line on standard error. A write that fails (no standard error: a program started from
// Explorer) is no failure of its own; fmt::print would throw for it.
void writeErrorLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

// The program's way of showing a fatal failure beside standard error (RunParts::showFatal).
std::function<void(const std::string&)> showFatal;

// Whether the user has already been shown why the process ends.
enum class UserTold { No, Already };

[[noreturn]] void fail(std::string_view message, UserTold told = UserTold::No) {
  writeErrorLine(message);
  if (told == UserTold::No && showFatal) showFatal(std::string(message));
  endProcess(fatalExitCode);
}

// The dialog set is made before the window runtime exists; its dialogs reach the platform's
// once it does.
class DeferredDialogs final : public platform::DialogHost {
 public:
  void attach(std::shared_ptr<platform::DialogHost> target) { target_ = std::move(target); }
  std::vector<std::filesystem::path> pick(const platform::PickerRequest& request) override {
    return target_ ? target_->pick(request) : std::vector<std::filesystem::path>{};
  }
  void showMessage(const platform::MessageRequest& request) override {
    if (target_) target_->showMessage(request);
  }
  bool confirm(const platform::MessageRequest& request) override {
    return target_ && target_->confirm(request);
  }

 private:
  std::shared_ptr<platform::DialogHost> target_;
};

// A fresh key, unless the program (the test program alone) gives one.
bridge::BridgeKey bridgeKeyFor(const RunParts& parts) {
  if (parts.bridgeKey.empty()) return bridge::BridgeKey::generate();
  auto key = bridge::BridgeKey::fromText(parts.bridgeKey);
  if (!key) fail(fmt::format("error while running the application: {}", key.error()));
  return std::move(*key);
}

// The application builder as run leaves it before the build.
struct Builder {
  bridge::BridgeKey key;
  std::vector<bridge::CommandSet> sets;
  std::function<std::expected<void, std::string>()> setupHook;

  // A set registered under a name the list holds replaces the earlier entry, at the end.
  void registerSet(bridge::CommandSet set) {
    std::erase_if(sets, [&](const bridge::CommandSet& existing) { return existing.name == set.name; });
    sets.push_back(std::move(set));
  }
};

struct ContextSlot {
  std::function<config::ApplicationContext(config::AssetTableData)>* build = nullptr;
  config::AssetTableData assets;
  std::optional<config::ApplicationContext> context;
  bool panicked = false;
};

void buildContextOnThread(ContextSlot& slot) {
  try {
    slot.context.emplace((*slot.build)(std::move(slot.assets)));
  } catch (const std::exception& error) {
    writeErrorLine(fmt::format("thread '{}' panicked: {}", contextThreadName, error.what()));
    slot.panicked = true;
  } catch (...) {
    writeErrorLine(fmt::format("thread '{}' panicked", contextThreadName));
    slot.panicked = true;
  }
}

config::ApplicationContext buildContextOnItsThread(RunParts& parts, config::AssetTableData assets) {
  ContextSlot slot{&parts.buildContext, std::move(assets), std::nullopt, false};
  auto ran =
      runOnThreadWithStack(contextThreadStack, contextThreadName, [&slot] { buildContextOnThread(slot); });
  if (!ran) fail(fmt::format("unable to create thread with 8MiB stack: {}", ran.error()));
  if (slot.panicked || !slot.context) fail("the generated application context panicked during creation");
  return std::move(*slot.context);
}

platform::WindowOptions windowOptions(const config::WindowRecord& record, const config::WindowIcon& icon) {
  platform::WindowOptions options;
  options.icon = {icon.rgba, icon.width, icon.height};
  options.label = record.label;
  options.title = record.title;
  options.width = record.width;
  options.height = record.height;
  options.resizable = record.resizable;
  options.maximizable = record.maximizable;
  options.minimizable = record.minimizable;
  options.closable = record.closable;
  options.decorations = record.decorations;
  options.visible = record.visible;
  options.focus = record.focus;
  return options;
}

// The first address: a path inside the front end joins the origin, except "index.html", which
// loads the root itself.
std::string firstPath(const config::WindowUrl& url) {
  if (url.kind != config::WindowUrl::Kind::App || url.value.empty() || url.value == "index.html" ||
      url.value == "/index.html") {
    return "/";
  }
  return url.value.starts_with('/') ? url.value : "/" + url.value;
}

std::expected<void, std::string> createWindows(Application& app) {
  auto& platform = *app.platform;
  for (const auto& record : app.context.config.windows) {
    if (!record.create) continue;
    platform::WebViewOptions webview;
    webview.label = record.label;
    webview.firstPath = firstPath(record.url);
    webview.pageScripts = app.pageScripts;
    webview.dataFolder =
        app.dataFolder ? app.dataFolder(app.context.config.identifier) : std::filesystem::path{};

    const std::string origin = platform.appOrigin();
    const config::Assets* assets = app.context.assets.get();
    webview.schemes.push_back(
        {std::string(serve::assetSchemeLabel),
         [assets, origin](platform::SchemeRequest request, platform::SchemeResponder respond) {
           const auto answer = serve::answerAssetRequest(
               request.address, [assets](std::string_view key) { return assets->get(key); }, origin);
           respond(platform::SchemeResponse{answer.status, answer.headers, answer.body});
         }});

    const bridge::Dispatcher* dispatcher = app.dispatcher.get();
    const std::string windowLabel = record.label;
    webview.schemes.push_back(
        {"ipc",
         [dispatcher, windowLabel](platform::SchemeRequest request, platform::SchemeResponder respond) {
           bridge::IpcRequest ipc{std::move(request.method), std::move(request.path),
                                  std::move(request.headers), std::move(request.body)};
           const auto presence = request.webviewLabel.empty() ? bridge::WebviewPresence::Gone
                                                              : bridge::WebviewPresence::Present;
           auto read = bridge::readSchemeRequest(ipc, presence);
           if (auto* refusal = std::get_if<bridge::IpcResponse>(&read)) {
             respond(platform::SchemeResponse{refusal->status, std::move(refusal->headers),
                                              std::move(refusal->body)});
             return;
           }
           dispatcher->dispatch(std::move(std::get<bridge::HostCall>(read)),
                                {windowLabel, request.webviewLabel},
                                [respond = std::move(respond)](bridge::CommandResult result) {
                                  auto answer = bridge::schemeAnswer(result);
                                  respond(platform::SchemeResponse{answer.status, std::move(answer.headers),
                                                                   std::move(answer.body)});
                                });
         }});

    webview.messageHandler = [dispatcher, windowLabel](platform::ChannelMessage message) {
      auto call = bridge::parseIpcMessage(message.text, message.pageUrl);
      if (!call) {
        message.evaluate(bridge::consoleErrorScript(call.error()));
        return;
      }
      const auto resolveId = call->resolveId, rejectId = call->rejectId;
      dispatcher->dispatch(std::move(*call), {windowLabel, message.webviewLabel},
                           [evaluate = message.evaluate, resolveId, rejectId](bridge::CommandResult result) {
                             evaluate(bridge::answerScript(resolveId, rejectId, result));
                           });
    };

    webview.dropHandler = [scope = app.standingScope](std::vector<std::filesystem::path> paths) {
      commands::grantDroppedPaths(*scope, paths);
    };

    if (auto created =
            platform.createWindow(windowOptions(record, app.context.defaultWindowIcon), std::move(webview));
        !created) {
      return std::unexpected(created.error());
    }
  }
  return {};
}

}  // namespace

std::filesystem::path RunParts::defaultDataFolder(const std::string& identifier) {
  return applicationFolder(ApplicationFolder::LocalData, identifier).value_or(std::filesystem::path());
}

void reportEscapedFailure(const char* message) noexcept {
  std::fprintf(stderr, "thread 'main' panicked: %s\n", message);
  try {
    if (showFatal) showFatal(std::string("thread 'main' panicked: ") + message);
  } catch (...) {
    // Standard error has it; the process ends all the same.
  }
  endProcess(fatalExitCode);
}

void runReportingFailures(RunParts parts) noexcept {
  try {
    showFatal = parts.showFatal;
    run(std::move(parts));
  } catch (const std::exception& error) {
    reportEscapedFailure(error.what());
  } catch (...) {
    reportEscapedFailure("a failure that carries no message");
  }
}

void run(RunParts parts) {
  showFatal = parts.showFatal;
#ifdef _WIN32
  // The messages end in "\n" alone, as everywhere, not in the C runtime's "\r\n". A program
  // started with no standard error (from Explorer) has no descriptor for it, and the C runtime
  // may end the process when asked to change the mode of one that is not open.
  if (const int descriptor = _fileno(stderr); descriptor >= 0) _setmode(descriptor, _O_BINARY);
#endif
  // 1. The builder with its bridge key.
  Builder builder{bridgeKeyFor(parts), {}, {}};
  auto standingScope = std::make_shared<config::PathPatternScope>();
  auto dialogs = std::make_shared<DeferredDialogs>();

  // 2, 3. "fs", then "dialog".
  builder.registerSet(commands::makeFileSystemCommandSet(standingScope));
  builder.registerSet(commands::makeDialogCommandSet(dialogs, standingScope));
  // 4. A setup hook that does nothing and succeeds.
  builder.setupHook = [] { return std::expected<void, std::string>{}; };
  // 5, 6, 7. The asset table record, moved to the context thread, and the context back.
  Application app{.context = buildContextOnItsThread(parts, config::embeddedAssetTable()),
                  .dataFolder = parts.dataFolder,
                  .standingScope = standingScope};

  // 8. The build.
  auto buildFailure = [](std::string_view error) {
    fail(fmt::format("error while running the application: {}", error));
  };
  auto platform = parts.makePlatform();
  if (!platform) buildFailure(platform.error());
  app.platform = std::move(*platform);
  dialogs->attach(app.platform->dialogs());

  // The core sets, each set up as it is added, then the bridge's channel-data set.
  static const nlohmann::json noSettings = nlohmann::json::object();
  auto settingsOf = [&](const std::string& name) -> const nlohmann::json& {
    const auto& settings = app.context.config.pluginSettings;
    const auto found = settings.find(name);
    return found == settings.end() ? noSettings : found->second;
  };
  std::set<std::string> setUp;  // names of the sets whose setup has run
  auto setupSet = [&](const bridge::CommandSet& set) {
    if (!setUp.insert(set.name).second || !set.setup) return;
    if (auto done = set.setup(bridge::SetupContext{settingsOf(set.name)}); !done) buildFailure(done.error());
  };
  std::vector<bridge::CommandSet> core;
  core.push_back(commands::makePathCommandSet());
  core.push_back({"event", std::string(bridge::scripts::event), {}, {}});
  core.push_back(commands::makeWindowCommandSet(
      std::string(bridge::scripts::window),
      [platform = app.platform.get()](std::string_view label) { return platform->toggleMaximize(label); }));
  for (const char* name : {"webview", "app", "resources", "image", "menu", "__channel__"}) {
    core.push_back({name, "", {}, {}});
  }
  for (auto& set : core) {
    setupSet(set);
    builder.registerSet(std::move(set));
  }
  // One pass in list order ("fs", "dialog", then the core sets, already set up when added).
  for (const auto& set : builder.sets) setupSet(set);

  bridge::PageScriptOptions scriptOptions;
  scriptOptions.schemeAddress = app.platform->schemeAddress();
  scriptOptions.appOrigin = app.platform->appOrigin();
  for (const auto& set : builder.sets) scriptOptions.commandSetScripts.push_back(set.pageScript);
  app.pageScripts = bridge::pageScripts(builder.key, scriptOptions);

  const auto appOrigin = bridge::parseAbsoluteUrl(app.platform->appOrigin());
  bridge::LocalOrigins origins{appOrigin ? appOrigin->scheme : "",
                               appOrigin ? appOrigin->host : "",
                               app.platform->appOrigin(),
                               {std::string(serve::assetSchemeLabel), "ipc"}};
  // Four workers at first; more start while tasks block (pickers, slow reads), up to 64.
  app.pool = std::make_unique<bridge::WorkerPool>(4, 64);
  app.dispatcher = std::make_unique<bridge::Dispatcher>(
      builder.key, std::move(builder.sets), std::make_shared<AuthorityAccess>(*app.context.capabilities),
      std::move(origins), *app.pool);

  // 9. The event loop; the ready sequence on its first turn.
  const int code = app.platform->run([&app, &builder] {
    if (auto created = createWindows(app); !created) {
      // Without a runtime the user has just dismissed the dialog that says so.
      fail("Failed to setup app: " + created.error(),
           app.platform->hasWebViewRuntime() ? UserTold::No : UserTold::Already);
    }
    app.context.assets->setup();
    if (auto hooked = builder.setupHook(); !hooked) fail("Failed to setup app: " + hooked.error());
  });
  endProcess(code);
}

}  // namespace quolla::host
