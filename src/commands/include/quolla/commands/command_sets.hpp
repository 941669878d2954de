#pragma once
// The path, file and dialog command sets, with the parts a test replaces: the system calls,
// the path judgement and the grants of picked paths. The host's start-up uses the factories
// declared with the bridge's command-set interface, which wire in the real ones.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quolla/bridge/command_set.hpp"
#include "quolla/commands/system_calls.hpp"

namespace quolla::commands {

// The identifier under which the application's own well-known folders live.
inline constexpr std::string_view defaultApplicationIdentifier = "com.brasko.quolla";

// Judges a resolved path for a call: the path when it may be used, else the refusal text.
using PathJudge =
    std::function<std::expected<std::string, std::string>(const std::string& path, const bridge::Call& call)>;

struct FileSystemSetParts {
  SystemCalls* system = &SystemCalls::host();
  PathJudge judge;
  std::string identifier = std::string(defaultApplicationIdentifier);
};

bridge::CommandSet makeFileSystemCommandSet(FileSystemSetParts parts);

// The judgement of the capability set's file scope together with the standing file scope.
PathJudge scopeJudge(std::shared_ptr<config::PathPatternScope> standingScope);

struct PickGrants {
  std::function<void(const std::filesystem::path& folder, bool recursive)> allowDirectory;
  std::function<void(const std::filesystem::path& file)> allowFile;
};

bridge::CommandSet makeDialogCommandSet(std::shared_ptr<bridge::DialogHost> dialogs, PickGrants grants);

}  // namespace quolla::commands
