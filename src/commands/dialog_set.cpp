// The dialog set: the picker behind `open`, and the message and confirm boxes that its page
// script puts in place of the page's alert and confirm. Every command blocks a worker while
// the platform's dialog is open, never the event loop.
#include <fmt/core.h>

#include <system_error>

#include <quolla/support/utf8_path.hpp>

#include "quolla/commands/command_sets.hpp"
#include "quolla/commands/options.hpp"
#include "quolla/commands/path_argument.hpp"
#include "quolla/support/propagate.hpp"
#include "quolla/text/path_text.hpp"

namespace quolla::commands {
namespace {

// The set's page script routes alert and confirm through the host's invoke to the message and
// confirm commands. An undefined message becomes empty text and anything else becomes a string,
// and confirm returns what invoke returns.
constexpr std::string_view dialogPageScript = R"js(
window.alert = function (message) {
  window.__HOST_INTERNALS__.invoke("plugin:dialog|message", { message: message === undefined ? "" : String(message) });
};
window.confirm = function (message) {
  return window.__HOST_INTERNALS__.invoke("plugin:dialog|confirm", { message: message === undefined ? "" : String(message) });
};
)js";

// The folder the picker opens in: the default path when it is a folder, else its parent
// when that exists; nothing when the system cannot find it.
std::optional<std::filesystem::path> startingFolder(const std::optional<std::string>& defaultPath) {
  if (!defaultPath) return std::nullopt;
  std::error_code error;
  const std::filesystem::path path = pathFromUtf8(*defaultPath);
  // Passing the error code makes a failing check count as false instead of throwing, so an
  // unreadable path falls through to its parent and then to nothing.
  if (std::filesystem::is_directory(path, error)) return path;
  const auto parent = path.parent_path();
  // For example, a default path naming a file that does not exist yet, inside an existing folder,
  // opens the picker in that folder.
  if (!parent.empty() && std::filesystem::is_directory(parent, error)) return parent;
  return std::nullopt;
}

// A chosen path as the page receives it: "\\?\\" removed where the rest is an ordinary path, and
// no trailing separator except at a root (such as "/" or "D:\\").
std::string answeredPath(const std::filesystem::path& chosen) {
  const std::string text = text::withoutVerbatimPrefix(utf8Of(chosen), text::hostPathStyle);
  return std::string(text::withoutTrailingSeparators(text, text::hostPathStyle));
}

bridge::CommandResult open(platform::DialogHost& dialogs, const PickGrants& grants,
                           const bridge::Call& call) {
  // A missing options argument returns the error from requiredArgument directly, and options that
  // do not read as file dialog options are reported as invalid args of this command.
  QUOLLA_TRY(const nlohmann::json* value, bridge::requiredArgument(call, "options"));
  auto options = readFileDialogOptions(*value);
  if (!options) return std::unexpected(bridge::invalidArgs("options", call.commandName, options.error()));

  platform::PickerRequest request;
  request.windowLabel = call.windowLabel;
  request.title = options->title;
  request.defaultPath = startingFolder(options->defaultPath);
  request.directory = options->directory;
  request.multiple = options->multiple;
  // Filters are passed only when picking files, so a folder picker gets none.
  if (!options->directory) {
    for (auto& filter : options->filters) request.filters.push_back({filter.name, filter.extensions});
  }

  const auto chosen = dialogs.pick(request);
  // An empty result answers null, in single and in multiple mode alike.
  if (chosen.empty()) return nlohmann::ordered_json(nullptr);
  nlohmann::ordered_json paths = nlohmann::ordered_json::array();
  for (const auto& path : chosen) {
    // Each chosen path is granted before the answer is built: folders through allowDirectory with
    // the recursive option, and files through allowFile.
    if (options->directory) {
      grants.allowDirectory(path, options->recursive);
    } else {
      grants.allowFile(path);
    }
    paths.push_back(answeredPath(path));
  }
  if (options->multiple) return paths;
  // In single mode only the first chosen path is answered, as a string rather than an array.
  return paths.front();
}

// Builds the request shared by message and confirm. The message must be a string, the title may be
// absent or a string, and the kind may be absent or one of info, warning or error. Each wrong
// argument is reported as invalid args under its own name.
std::expected<platform::MessageRequest, std::string> messageRequest(const bridge::Call& call) {
  QUOLLA_TRY(const nlohmann::json* value, bridge::requiredArgument(call, "message"));
  if (!value->is_string()) {
    return std::unexpected(
        bridge::invalidArgs("message", call.commandName,
                            fmt::format("invalid type: {}, expected a string", describeJsonValue(*value))));
  }
  platform::MessageRequest request;
  request.windowLabel = call.windowLabel;
  request.message = value->get<std::string>();
  QUOLLA_TRY(const nlohmann::json* title, bridge::optionalArgument(call, "title"));
  if (title != nullptr) {
    if (!title->is_string()) {
      return std::unexpected(
          bridge::invalidArgs("title", call.commandName,
                              fmt::format("invalid type: {}, expected a string", describeJsonValue(*title))));
    }
    request.title = title->get<std::string>();
  }
  QUOLLA_TRY(const nlohmann::json* kind, bridge::optionalArgument(call, "kind"));
  if (kind != nullptr) {
    // A non-string kind becomes empty text, so it fails every comparison and reaches the error,
    // which describes the original JSON value.
    const std::string text = kind->is_string() ? kind->get<std::string>() : std::string();
    if (text == "info") {
      request.kind = platform::MessageKind::Info;
    } else if (text == "warning") {
      request.kind = platform::MessageKind::Warning;
    } else if (text == "error") {
      request.kind = platform::MessageKind::Error;
    } else {
      return std::unexpected(
          bridge::invalidArgs("kind", call.commandName,
                              fmt::format("invalid value: {}, expected one of `info`, `warning`, `error`",
                                          describeJsonValue(*kind))));
    }
  }
  return request;
}

}  // namespace

bridge::CommandSet makeDialogCommandSet(std::shared_ptr<platform::DialogHost> dialogs, PickGrants grants) {
  // The grants are moved into one shared const object, so the open handler can be copied while
  // every copy uses the same grants.
  auto sharedGrants = std::make_shared<const PickGrants>(std::move(grants));
  bridge::CommandSet set;
  set.name = "dialog";
  set.pageScript = std::string(dialogPageScript);
  set.commands = {
      {"open", bridge::RunsOn::WorkerPool,
       [dialogs, sharedGrants](const bridge::Call& call) { return open(*dialogs, *sharedGrants, call); }},
      {"message", bridge::RunsOn::WorkerPool,
       [dialogs](const bridge::Call& call) -> bridge::CommandResult {
         QUOLLA_TRY(const platform::MessageRequest request, messageRequest(call));
         dialogs->showMessage(request);
         return nlohmann::ordered_json(nullptr);
       }},
      {"confirm", bridge::RunsOn::WorkerPool,
       [dialogs](const bridge::Call& call) -> bridge::CommandResult {
         QUOLLA_TRY(const platform::MessageRequest request, messageRequest(call));
         // The dialog host's answer goes back as the JSON result, which the page script returns
         // from window.confirm.
         return nlohmann::ordered_json(dialogs->confirm(request));
       }},
  };
  return set;
}

}  // namespace quolla::commands
