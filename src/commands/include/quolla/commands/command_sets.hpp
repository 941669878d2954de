#pragma once
// The path, file, dialog and window command sets: the factories the host's start-up calls, which
// wire in the real system calls and the configuration's file scope, and beside them the factories
// with the parts a test replaces (the system calls, the path judgement and the grants of picked
// paths).
//
// The standing file scope is created empty by the host and shared: the fs set judges paths against
// it, the dialog set widens it with each picked folder or file, and dropped paths widen it too.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "quolla/bridge/command_set.hpp"
#include "quolla/commands/options.hpp"
#include "quolla/commands/system_calls.hpp"
#include "quolla/platform/dialog_host.hpp"

namespace quolla::config {
class PathPatternScope;
}

namespace quolla::commands {

// ---- As the host registers them -------------------------------------------------------------

[[nodiscard]] bridge::CommandSet makePathCommandSet();
[[nodiscard]] bridge::CommandSet makeFileSystemCommandSet(
    std::shared_ptr<config::PathPatternScope> standingScope);
[[nodiscard]] bridge::CommandSet makeDialogCommandSet(
    std::shared_ptr<platform::DialogHost> dialogs, std::shared_ptr<config::PathPatternScope> standingScope);
// The window set: the page script of drag regions, and the one command it asks for, which
// maximizes the calling window or restores it (the double click on a drag region).
using ToggleMaximize = std::function<std::expected<void, std::string>(std::string_view windowLabel)>;
[[nodiscard]] bridge::CommandSet makeWindowCommandSet(std::string pageScript, ToggleMaximize toggleMaximize);
// Paths dropped onto the window widen the standing scope: a regular file alone, anything else
// as a folder with everything below it.
void grantDroppedPaths(config::PathPatternScope& standingScope, std::span<const std::filesystem::path> paths);

// ---- With their parts injected --------------------------------------------------------------

// Judges a resolved path for a call: the path when it may be used, else the refusal text.
using PathJudge =
    std::function<std::expected<std::string, std::string>(const std::string& path, const bridge::Call& call)>;

struct FileSystemSetParts {
  SystemCalls* system = &SystemCalls::host();
  PathJudge judge;
  // The identifier under which the application's own well-known folders live: the compiled
  // configuration's (config::applicationIdentifier) in the host.
  std::string identifier;
};

[[nodiscard]] bridge::CommandSet makeFileSystemCommandSet(FileSystemSetParts parts);

// The judgement of the capability set's file scope together with the standing file scope.
[[nodiscard]] PathJudge scopeJudge(std::shared_ptr<config::PathPatternScope> standingScope);

struct PickGrants {
  std::function<void(const std::filesystem::path& folder, GrantRecursively recursive)> allowDirectory;
  std::function<void(const std::filesystem::path& file)> allowFile;
};

[[nodiscard]] bridge::CommandSet makeDialogCommandSet(std::shared_ptr<platform::DialogHost> dialogs,
                                                      PickGrants grants);

}  // namespace quolla::commands
