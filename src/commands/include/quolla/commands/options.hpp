#pragma once
// The option records of the file and dialog commands, and the body of a write.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quolla/commands/file_operations.hpp"

namespace quolla::commands {

// The `options` header of a write: the options when it is visible ASCII and the JSON text of
// a write-options object (no duplicated key, every known field of its type); nothing in
// every other case, "undefined" included.
std::optional<WriteOptions> writeOptionsFromHeader(std::optional<std::string_view> header);

// The content of a write: raw bytes as they are; a JSON array gives one byte per element
// that is a non-negative integer (modulo 256), skipping the others; anything else is
// "unexpected invoke body".
std::expected<Bytes, std::string> writeBody(const nlohmann::json* json, std::span<const std::uint8_t> bytes);

// `recursive` of a removal-options record; the argument reader's detail when mistyped.
std::expected<RemoveRecursively, std::string> readRemovalRecursive(const nlohmann::json& options);

struct FileTypeFilterOption {
  std::string name;
  std::vector<std::string> extensions;
};

// Whether a picked folder is granted with everything below it, or with its direct entries only.
enum class GrantRecursively : bool { No = false, Yes = true };

struct FileDialogOptions {
  std::optional<std::string> title;
  std::vector<FileTypeFilterOption> filters;
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> defaultPath;
  GrantRecursively recursive = GrantRecursively::No;
};

// The dialog's options record; the argument reader's detail when a known field is mistyped.
std::expected<FileDialogOptions, std::string> readFileDialogOptions(const nlohmann::json& options);

}  // namespace quolla::commands
