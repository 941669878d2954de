// What each file command does once its path is read, resolved and judged: whether a path exists,
// a folder's listing, a file's bytes, which way a write takes (atomic_replacement.cpp does the
// writing), and a removal.
#include "quolla/commands/file_operations.hpp"

#include <fmt/core.h>
#include <algorithm>

#include "atomic_replacement.hpp"
#include "file_error_texts.hpp"
#include "quolla/text/utf8.hpp"

namespace quolla::commands {

// True only when the status call succeeds, so any error, not only a missing path, reads as false.
bool pathExists(SystemCalls& system, const std::string& path) {
  return system.status(path).has_value();
}

std::expected<std::vector<DirectoryEntry>, std::string> readDirectory(SystemCalls& system,
                                                                      const std::string& path) {
  auto listed = system.listDirectory(path);
  if (!listed) {
    return std::unexpected(fmt::format("failed to read directory at path: {} with error: {}", path,
                                       osErrorText(listed.error())));
  }
  std::vector<DirectoryEntry> entries;
  entries.reserve(listed->size());
  for (auto& entry : *listed) {
    // Entries whose names are not valid UTF-8 are left out of the listing rather than failing it.
    if (!text::isValidUtf8(entry.name)) continue;
    // Each entry carries three flags: directory, file and symlink. Anything that is neither a
    // directory nor a link counts as a file.
    entries.push_back({std::move(entry.name), entry.kind == FileKind::Directory,
                       entry.kind != FileKind::Directory && entry.kind != FileKind::SymbolicLink,
                       entry.kind == FileKind::SymbolicLink});
  }
  return entries;
}

std::expected<Bytes, std::string> readFileBytes(SystemCalls& system, const std::string& path) {
  auto file = openFile(system, path, {Access::Read, Creation::Never, Truncation::Keep});
  if (!file) return std::unexpected(openError(path, file.error()));
  // One more byte than the file's size, so that the end is seen without growing the buffer.
  Bytes content(static_cast<std::size_t>(system.sizeOf(file->descriptor()).value_or(0)) + 1);
  std::size_t filled = 0;
  while (true) {
    // When the buffer fills, it doubles to at least 64 KiB, so a file that grew, or whose size
    // read as 0, is still read whole. For example, a size of 10 gives an 11-byte buffer, and
    // filling all 11 bytes grows it to 65536.
    if (filled == content.size()) content.resize(std::max<std::size_t>(content.size() * 2, 65536));
    auto count = system.read(file->descriptor(), std::span(content).subspan(filled));
    if (!count) {
      return std::unexpected(fmt::format("failed to read file as text at path: {} with error: {}", path,
                                         osErrorText(count.error())));
    }
    if (*count == 0) break;
    filled += *count;
  }
  content.resize(filled);
  return content;
}

std::expected<void, std::string> writeFileBytes(SystemCalls& system, const std::string& path,
                                                std::span<const std::uint8_t> bytes,
                                                const std::optional<WriteOptions>& options) {
  // Without options, a write creates the file if it is missing, uses mode 0666, and replaces the
  // file atomically.
  if (!options) return replaceAtomically(system, path, bytes, Creation::IfMissing, 0666);
  // Only the permission bits and the setuid, setgid and sticky bits of the given mode are kept.
  const unsigned mode = options->mode.value_or(0666) & 07777;
  // createNew takes precedence over create, and with neither set a missing file is an error.
  const Creation creation = options->createNew ? Creation::MustBeNew
                            : options->create  ? Creation::IfMissing
                                               : Creation::Never;
  // Appending and exclusive creation both go through one open in place, since appending must keep
  // the old content and a new file has nothing to replace; every other write is atomic.
  if (!options->append && !options->createNew) return replaceAtomically(system, path, bytes, creation, mode);
  return writeInPlace(system, path, bytes,
                      {options->append ? Access::Append : Access::Write, creation,
                       options->append ? Truncation::Keep : Truncation::Truncate, mode});
}

std::expected<void, std::string> removePath(SystemCalls& system, const std::string& path,
                                            RemoveRecursively recursive) {
  auto status = system.linkStatus(path);
  if (!status) {
    return std::unexpected(
        fmt::format("failed to get metadata of path: {} with error: {}", path, osErrorText(status.error())));
  }
  SystemResult<void> removed;
  const bool folderOrLink = status->kind == FileKind::Directory || status->kind == FileKind::SymbolicLink;
  // With recursion, folders and links both go to removeTree. Without it, a folder goes to
  // removeDirectory and anything else, a link included, to removeFile.
  if (folderOrLink && recursive == RemoveRecursively::Yes) {
    removed = system.removeTree(path);
  } else if (status->kind == FileKind::Directory) {
    removed = system.removeDirectory(path);
  } else {
    removed = system.removeFile(path);  // a file, or a link alone, never its target
  }
  if (!removed) {
    return std::unexpected(
        fmt::format("failed to remove path: {} with error: {}", path, osErrorText(removed.error())));
  }
  return {};
}

}  // namespace quolla::commands
