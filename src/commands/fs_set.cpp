// The file set: each command reads its arguments, resolves and judges its path, and only
// then touches the file system.
#include <fmt/core.h>

#include <functional>

#include "quolla/commands/command_sets.hpp"
#include "quolla/commands/file_operations.hpp"
#include "quolla/commands/options.hpp"
#include "quolla/commands/path_argument.hpp"
#include "quolla/text/percent_encoding.hpp"
#include "quolla/text/utf8.hpp"

namespace quolla::commands {
namespace {

struct Target {
  std::string path;
  const nlohmann::json* options = nullptr;
};

// Reads a command's own fields of its options record (beyond `baseDir`).
using OptionsReader = std::function<std::expected<void, std::string>(const nlohmann::json& options)>;

// The `path` and `options` arguments of a JSON body, resolved and judged. Every argument is
// read, `readOptions` included, before the path is resolved, so a mistyped option is reported
// as such even for a path that would be refused.
std::expected<Target, std::string> judgedTarget(const FileSystemSetParts& parts, const bridge::Call& call,
                                                const OptionsReader& readOptions = {}) {
  auto value = bridge::requiredArgument(call, "path");
  if (!value) return std::unexpected(value.error());
  auto argument = readPathValue(**value);
  if (!argument) return std::unexpected(bridge::invalidArgs("path", call.commandName, argument.error()));
  auto options = bridge::optionalArgument(call, "options");
  if (!options) return std::unexpected(options.error());
  std::optional<int> baseDir;
  if (*options != nullptr) {
    auto number = readBaseDirectory(**options);
    if (!number) return std::unexpected(bridge::invalidArgs("options", call.commandName, number.error()));
    baseDir = *number;
    if (readOptions) {
      if (auto read = readOptions(**options); !read) return std::unexpected(read.error());
    }
  }
  auto resolved = resolvePathArgument(*argument, baseDir, parts.identifier);
  if (!resolved) return std::unexpected(resolved.error());
  auto judged = parts.judge(*resolved, call);
  if (!judged) return std::unexpected(judged.error());
  return Target{std::move(*judged), *options};
}

bridge::CommandResult exists(const FileSystemSetParts& parts, const bridge::Call& call) {
  auto target = judgedTarget(parts, call);
  if (!target) return std::unexpected(target.error());
  return nlohmann::ordered_json(pathExists(*parts.system, target->path));
}

bridge::CommandResult readDir(const FileSystemSetParts& parts, const bridge::Call& call) {
  auto target = judgedTarget(parts, call);
  if (!target) return std::unexpected(target.error());
  auto entries = readDirectory(*parts.system, target->path);
  if (!entries) return std::unexpected(entries.error());
  nlohmann::ordered_json answer = nlohmann::ordered_json::array();
  for (const auto& entry : *entries) {
    answer.push_back({{"name", entry.name},
                      {"isDirectory", entry.isDirectory},
                      {"isFile", entry.isFile},
                      {"isSymlink", entry.isSymlink}});
  }
  return answer;
}

bridge::CommandResult readTextFile(const FileSystemSetParts& parts, const bridge::Call& call) {
  auto target = judgedTarget(parts, call);
  if (!target) return std::unexpected(target.error());
  auto content = readFileBytes(*parts.system, target->path);
  if (!content) return std::unexpected(content.error());
  return bridge::Reply(std::move(*content));
}

bridge::CommandResult writeTextFile(const FileSystemSetParts& parts, const bridge::Call& call) {
  const auto header = call.header("path");
  if (!header) return std::unexpected(std::string("missing file path"));
  const std::string decoded = text::percentDecode(*header);
  if (!text::isValidUtf8(decoded)) return std::unexpected(std::string("path is not a valid UTF-8"));
  auto argument = readPathText(decoded);
  if (!argument) return std::unexpected(argument.error());
  const auto options = writeOptionsFromHeader(call.header("options"));

  // The body is checked before anything is resolved or opened, so a refused body leaves
  // the file untouched.
  const auto* json = std::get_if<nlohmann::json>(&call.body);
  const auto* bytes = std::get_if<bridge::Bytes>(&call.body);
  auto content =
      writeBody(json, bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>());
  if (!content) return std::unexpected(content.error());

  auto resolved = resolvePathArgument(*argument, options ? options->baseDir : std::nullopt, parts.identifier);
  if (!resolved) return std::unexpected(resolved.error());
  auto judged = parts.judge(*resolved, call);
  if (!judged) return std::unexpected(judged.error());
  auto written = writeFileBytes(*parts.system, *judged, *content, options);
  if (!written) return std::unexpected(written.error());
  return nlohmann::ordered_json(nullptr);
}

bridge::CommandResult remove(const FileSystemSetParts& parts, const bridge::Call& call) {
  RemoveRecursively recursive = RemoveRecursively::No;
  auto target =
      judgedTarget(parts, call, [&](const nlohmann::json& options) -> std::expected<void, std::string> {
        auto read = readRemovalRecursive(options);
        if (!read) return std::unexpected(bridge::invalidArgs("options", call.commandName, read.error()));
        recursive = *read;
        return {};
      });
  if (!target) return std::unexpected(target.error());
  auto removed = removePath(*parts.system, target->path, recursive);
  if (!removed) return std::unexpected(removed.error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

bridge::CommandSet makeFileSystemCommandSet(FileSystemSetParts parts) {
  auto shared = std::make_shared<const FileSystemSetParts>(std::move(parts));
  const auto bind =
      [shared](bridge::CommandResult (*command)(const FileSystemSetParts&, const bridge::Call&)) {
        return [shared, command](const bridge::Call& call) { return command(*shared, call); };
      };
  bridge::CommandSet set;
  set.name = "fs";
  set.commands = {
      {"exists", bridge::RunsOn::ReceivingThread, bind(exists)},
      {"read_dir", bridge::RunsOn::WorkerPool, bind(readDir)},
      {"read_text_file", bridge::RunsOn::WorkerPool, bind(readTextFile)},
      {"write_text_file", bridge::RunsOn::WorkerPool, bind(writeTextFile)},
      {"remove", bridge::RunsOn::ReceivingThread, bind(remove)},
  };
  return set;
}

}  // namespace quolla::commands
