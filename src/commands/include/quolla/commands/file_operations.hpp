#pragma once
// What each file command does to the file system once its path is read, resolved and judged.
// Every failure is the command's own error text; every call goes through `SystemCalls`.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quolla/commands/system_calls.hpp"

namespace quolla::commands {

using Bytes = std::vector<std::uint8_t>;

struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;
  bool isFile = false;
  bool isSymlink = false;
};

// The write options a caller gave; `std::nullopt` for none.
struct WriteOptions {
  std::optional<int> baseDir;
  bool append = false;
  bool create = true;
  bool createNew = false;
  std::optional<unsigned> mode;  // permissions of a file that is created
};

enum class RemoveRecursively : bool { No = false, Yes = true };

// True when the metadata of what the path names can be read, following links.
bool pathExists(SystemCalls& system, const std::string& path);

std::expected<std::vector<DirectoryEntry>, std::string> readDirectory(SystemCalls& system,
                                                                      const std::string& path);

std::expected<Bytes, std::string> readFileBytes(SystemCalls& system, const std::string& path);

// Without options, or with options that neither append nor demand a new file, an existing
// regular file is replaced atomically: the bytes go to a temporary file in the same folder
// (one without a name where the system has such files, so that a killed writer leaves
// nothing), are flushed, take over the old file's permissions and owner, and the temporary
// file is renamed over the target (a link is written through to its final target). A failure
// at any point removes the temporary file and leaves the old content whole; temporary files
// of the same target left by a writer that was killed are removed by the next write. A file
// with other hard links, or in a folder that refuses a new file or the rename, is rewritten in
// place instead (space set aside first, the old content put back if the writing fails).
// Appending, create-new, and targets that are not regular files are written in place.
std::expected<void, std::string> writeFileBytes(SystemCalls& system, const std::string& path,
                                                std::span<const std::uint8_t> bytes,
                                                const std::optional<WriteOptions>& options);

std::expected<void, std::string> removePath(SystemCalls& system, const std::string& path,
                                            RemoveRecursively recursive);

}  // namespace quolla::commands
