// The file set: each command reads its arguments, resolves and judges its path, and only
// then touches the file system.
#include <fmt/core.h>

#include <functional>

#include "quolla/commands/command_sets.hpp"
#include "quolla/commands/file_operations.hpp"
#include "quolla/commands/options.hpp"
#include "quolla/commands/path_argument.hpp"
#include "quolla/support/propagate.hpp"
#include "quolla/text/percent_encoding.hpp"
#include "quolla/text/utf8.hpp"

namespace quolla::commands {
namespace {

// The judged path, and the call's options record, which is null when the call gave none.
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
  // A missing `path` fails through `requiredArgument` as is; a present but unreadable one is
  // wrapped as an invalid-argument error naming the command.
  QUOLLA_TRY(const nlohmann::json* value, bridge::requiredArgument(call, "path"));
  auto argument = readPathValue(*value);
  if (!argument) return std::unexpected(bridge::invalidArgs("path", call.commandName, argument.error()));
  QUOLLA_TRY(const nlohmann::json* options, bridge::optionalArgument(call, "options"));
  // This stays empty without an options record, so the path is resolved with no base folder; a
  // record without a `baseDir` also yields none through `readBaseDirectory`.
  std::optional<int> baseDir;
  if (options != nullptr) {
    auto number = readBaseDirectory(*options);
    if (!number) return std::unexpected(bridge::invalidArgs("options", call.commandName, number.error()));
    baseDir = *number;
    // This runs only when an options record was given, and its error is returned unchanged, so the
    // reader must wrap its own detail (as `remove` does); the default empty reader adds no fields.
    if (readOptions) QUOLLA_TRY_VOID(readOptions(*options));
  }
  // The judge sees the resolved path, so a URL or a relative path is judged as the path it names,
  // and the command uses the judged text rather than the resolved one.
  QUOLLA_TRY(std::string resolved, resolvePathArgument(*argument, baseDir, parts.identifier));
  QUOLLA_TRY(std::string judged, parts.judge(resolved, call));
  return Target{std::move(judged), options};
}

bridge::CommandResult exists(const FileSystemSetParts& parts, const bridge::Call& call) {
  QUOLLA_TRY(const Target target, judgedTarget(parts, call));
  return nlohmann::ordered_json(pathExists(*parts.system, target.path));
}

bridge::CommandResult readDir(const FileSystemSetParts& parts, const bridge::Call& call) {
  QUOLLA_TRY(const Target target, judgedTarget(parts, call));
  QUOLLA_TRY(const std::vector<DirectoryEntry> entries, readDirectory(*parts.system, target.path));
  nlohmann::ordered_json answer = nlohmann::ordered_json::array();
  for (const auto& entry : entries) {
    // `ordered_json` keeps the keys in this order for each entry.
    answer.push_back({{"name", entry.name},
                      {"isDirectory", entry.isDirectory},
                      {"isFile", entry.isFile},
                      {"isSymlink", entry.isSymlink}});
  }
  return answer;
}

bridge::CommandResult readTextFile(const FileSystemSetParts& parts, const bridge::Call& call) {
  QUOLLA_TRY(const Target target, judgedTarget(parts, call));
  // The bytes are returned as a raw reply and are not checked as UTF-8 here.
  QUOLLA_TRY(Bytes content, readFileBytes(*parts.system, target.path));
  return bridge::Reply(std::move(content));
}

// Path and options come from headers because the body holds the content; the path header is
// percent-decoded and must be valid UTF-8 before it is read as a path, where ".." parts and NULs
// are refused.
bridge::CommandResult writeTextFile(const FileSystemSetParts& parts, const bridge::Call& call) {
  const auto header = call.header("path");
  if (!header) return std::unexpected(std::string("missing file path"));
  const std::string decoded = text::percentDecode(*header);
  if (!text::isValidUtf8(decoded)) return std::unexpected(std::string("path is not a valid UTF-8"));
  QUOLLA_TRY(const PathArgument argument, readPathText(decoded));
  // A malformed options header gives no options rather than an error, so the write falls back to
  // the default atomic replacement with no base folder.
  const auto options = writeOptionsFromHeader(call.header("options"));

  // The body is checked before anything is resolved or opened, so a refused body leaves
  // the file untouched.
  const auto* json = std::get_if<nlohmann::json>(&call.body);
  // A body that is neither bytes nor JSON passes both a null `json` and an empty span, and
  // `writeBody` decides whether that is refused.
  const auto* bytes = std::get_if<bridge::Bytes>(&call.body);
  QUOLLA_TRY(const Bytes content, writeBody(json, bytes ? std::span<const std::uint8_t>(*bytes)
                                                        : std::span<const std::uint8_t>()));

  QUOLLA_TRY(const std::string resolved,
             resolvePathArgument(argument, options ? options->baseDir : std::nullopt, parts.identifier));
  QUOLLA_TRY(const std::string judged, parts.judge(resolved, call));
  QUOLLA_TRY_VOID(writeFileBytes(*parts.system, judged, content, options));
  return nlohmann::ordered_json(nullptr);
}

bridge::CommandResult remove(const FileSystemSetParts& parts, const bridge::Call& call) {
  // This stays `No` when the call has no options record, because the reader below runs only when
  // one is present.
  RemoveRecursively recursive = RemoveRecursively::No;
  // Capturing by reference is sound here because `judgedTarget` calls the reader before this
  // function returns.
  const OptionsReader readRecursive = [&](const nlohmann::json& options) -> std::expected<void, std::string> {
    auto read = readRemovalRecursive(options);
    if (!read) return std::unexpected(bridge::invalidArgs("options", call.commandName, read.error()));
    recursive = *read;
    return {};
  };
  QUOLLA_TRY(const Target target, judgedTarget(parts, call, readRecursive));
  QUOLLA_TRY_VOID(removePath(*parts.system, target.path, recursive));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

bridge::CommandSet makeFileSystemCommandSet(FileSystemSetParts parts) {
  // All bound commands share this single immutable copy of the parts, which lives as long as any
  // of them.
  auto shared = std::make_shared<const FileSystemSetParts>(std::move(parts));
  const auto bind =
      [shared](bridge::CommandResult (*command)(const FileSystemSetParts&, const bridge::Call&)) {
        return [shared, command](const bridge::Call& call) { return command(*shared, call); };
      };
  bridge::CommandSet set;
  set.name = "fs";
  // `exists` and `remove` run on the receiving thread; listing, reading and writing go to the
  // worker pool.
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
