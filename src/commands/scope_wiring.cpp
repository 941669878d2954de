// The factories the host's start-up calls: the file set judges every path against the
// capability set's file scope and the standing file scope, and the dialog set widens the
// standing scope with every picked folder or file.
#include <fmt/core.h>

#include <quolla/support/utf8_path.hpp>

#include "quolla/support/propagate.hpp"

#include "quolla/commands/command_sets.hpp"
#include "quolla/config/application_context.hpp"
#include "quolla/config/path_scope.hpp"

namespace quolla::commands {

PathJudge scopeJudge(std::shared_ptr<config::PathPatternScope> standingScope) {
  return [standingScope](const std::string& path,
                         const bridge::Call& call) -> std::expected<std::string, std::string> {
    // Without the capability set there is nothing that could allow the path.
    if (call.authority == nullptr) return std::unexpected(fmt::format("forbidden path: {}", path));
    QUOLLA_TRY(const std::filesystem::path judged,
               config::judgePath(pathFromUtf8(path), call.grants, *call.authority, *standingScope));
    return utf8Of(judged);
  };
}

bridge::CommandSet makeFileSystemCommandSet(std::shared_ptr<config::PathPatternScope> standingScope) {
  return makeFileSystemCommandSet(FileSystemSetParts{&SystemCalls::host(),
                                                     scopeJudge(std::move(standingScope)),
                                                     std::string(config::applicationIdentifier())});
}

bridge::CommandSet makeDialogCommandSet(std::shared_ptr<platform::DialogHost> dialogs,
                                        std::shared_ptr<config::PathPatternScope> standingScope) {
  PickGrants grants{
      [standingScope](const std::filesystem::path& folder, GrantRecursively recursive) {
        standingScope->allowDirectory(
            folder, recursive == GrantRecursively::Yes ? config::Recursive::Yes : config::Recursive::No);
      },
      [standingScope](const std::filesystem::path& file) { standingScope->allowFile(file); },
  };
  return makeDialogCommandSet(std::move(dialogs), std::move(grants));
}

void grantDroppedPaths(config::PathPatternScope& standingScope,
                       std::span<const std::filesystem::path> paths) {
  for (const auto& path : paths) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
      standingScope.allowFile(path);
    } else {
      standingScope.allowDirectory(path, config::Recursive::Yes);
    }
  }
}

}  // namespace quolla::commands
