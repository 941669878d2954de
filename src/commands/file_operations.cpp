#include "quolla/commands/file_operations.hpp"

#include <fmt/core.h>
#include <algorithm>
#include <random>

#include "quolla/text/utf8.hpp"

namespace quolla::commands {
namespace {

std::string openError(const std::string& path, OsError error) {
  return fmt::format("failed to open file at path: {} with error: {}", path, osErrorText(error));
}

std::string writeError(const std::string& path, OsError error) {
  return fmt::format("failed to write bytes to file at path: {} with error: {}", path, osErrorText(error));
}

// Paths by the rules of the system the host runs on: on Windows a backslash and "/" both separate,
// and a path is absolute with a drive and a root or as a share or device (two separators first).
#ifdef _WIN32
constexpr std::string_view separators = "\\/";
constexpr char separator = '\\';

bool isAbsolute(std::string_view path) {
  if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/'))
    return true;
  return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// The length of the root a folder keeps: a drive with its root, or the root alone.
std::size_t rootLength(std::string_view path, std::size_t lastSeparator) {
  if (lastSeparator == 2 && path[1] == ':') return 3;
  return lastSeparator == 0 ? 1 : 0;
}
#else
constexpr std::string_view separators = "/";
constexpr char separator = '/';

bool isAbsolute(std::string_view path) {
  return path.starts_with('/');
}

std::size_t rootLength(std::string_view, std::size_t lastSeparator) {
  return lastSeparator == 0 ? 1 : 0;
}
#endif

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of(separators);
  if (slash == std::string::npos) return ".";
  if (const auto root = rootLength(path, slash); root > 0) return path.substr(0, root);
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const auto slash = path.find_last_of(separators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `name` inside `folder`.
std::string inFolder(const std::string& folder, std::string_view name) {
  if (!folder.empty() && separators.find(folder.back()) != std::string_view::npos)
    return folder + std::string(name);
  return folder + separator + std::string(name);
}

SystemResult<void> writeAll(SystemCalls& system, int file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    auto written = system.write(file, bytes);
    if (!written) return std::unexpected(written.error());
    if (*written == 0) return std::unexpected(inputOutputError());
    bytes = bytes.subspan(*written);
  }
  return {};
}

// The file a write lands in: the path itself, or the final target of a chain of links.
SystemResult<std::string> followLinks(SystemCalls& system, std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    auto status = system.linkStatus(path);
    if (!status) {
      if (isMissing(status.error())) return path;
      return std::unexpected(status.error());
    }
    if (status->kind != FileKind::SymbolicLink) return path;
    auto target = system.readLink(path);
    if (!target) return std::unexpected(target.error());
    path = isAbsolute(*target) ? *target : inFolder(folderOf(path), *target);
  }
  return std::unexpected(tooManyLinksError());
}

// Temporary files of a target are named ".{name}.{16 hex digits}.tmp" beside it.
std::string temporaryPrefix(const std::string& target) {
  // Stay well inside the 255-byte limit of one name.
  return "." + nameOf(target).substr(0, 200) + ".";
}

std::string temporaryName(const std::string& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return inFolder(folderOf(target), fmt::format("{}{:016x}.tmp", temporaryPrefix(target), random()));
}

bool isTemporaryOf(std::string_view entry, std::string_view prefix) {
  if (!entry.starts_with(prefix)) return false;
  const auto rest = entry.substr(prefix.size());
  if (rest.size() != 16 + 4 || !rest.ends_with(".tmp")) return false;
  return std::ranges::all_of(rest.substr(0, 16),
                             [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A writer holds the lock on its temporary file from its creation until it is renamed into
// place; a temporary file of the same target whose lock can be taken was left by a writer that
// ended half-way (killed, or a machine that went down) and is removed.
void removeStaleTemporaries(SystemCalls& system, const std::string& target) {
  const std::string folder = folderOf(target);
  auto listed = system.listDirectory(folder);
  if (!listed) return;
  const std::string prefix = temporaryPrefix(target);
  for (const auto& entry : *listed) {
    if (entry.kind != FileKind::Regular || !isTemporaryOf(entry.name, prefix)) continue;
    const std::string path = inFolder(folder, entry.name);
    auto file = openFile(system, path, {Access::Read, Creation::Never, Truncation::Keep});
    if (!file) continue;
    if (auto locked = system.tryLock(file->descriptor()); locked && *locked) (void)system.removeFile(path);
  }
}

std::expected<void, std::string> writeInPlace(SystemCalls& system, const std::string& path,
                                              std::span<const std::uint8_t> bytes,
                                              const OpenRequest& request) {
  auto file = openFile(system, path, request);
  if (!file) return std::unexpected(openError(path, file.error()));
  auto written = writeAll(system, file->descriptor(), bytes);
  file->close();
  if (!written) return std::unexpected(writeError(path, written.error()));
  return {};
}

SystemResult<void> overwrite(SystemCalls& system, int file, std::span<const std::uint8_t> bytes) {
  if (auto written = writeAll(system, file, bytes); !written) return written;
  if (auto cut = system.resize(file, bytes.size()); !cut) return cut;
  return system.sync(file);
}

// Rewrites an existing file's content in the file itself, for a file that must keep its identity
// (other hard links see the new content too) or whose folder takes no new file. The space is set
// aside first, so a full disk refuses the write before a byte changes; should the writing still
// fail half-way, the old content is put back.
std::expected<void, std::string> overwriteInPlace(SystemCalls& system, const std::string& path,
                                                  const std::string& target,
                                                  std::span<const std::uint8_t> bytes, unsigned mode) {
  auto old = readFileBytes(system, target);
  auto file = openFile(system, target, {Access::Write, Creation::Never, Truncation::Keep, mode});
  if (!file) return std::unexpected(openError(path, file.error()));
  if (auto reserved = system.reserve(file->descriptor(), bytes.size());
      !reserved && !isUnsupported(reserved.error())) {
    return std::unexpected(writeError(path, reserved.error()));
  }
  auto written = overwrite(system, file->descriptor(), bytes);
  file->close();
  if (written) return {};
  if (old) {
    if (auto again = openFile(system, target, {Access::Write, Creation::Never, Truncation::Keep, mode})) {
      (void)overwrite(system, again->descriptor(), *old);
    }
  }
  return std::unexpected(writeError(path, written.error()));
}

bool folderRefuses(OsError error) {
  return isRefusedAccess(error);
}

// An open temporary file for a target; `name` is empty while it has none.
struct Temporary {
  OpenFile file;
  std::string name;
};

// Preferably a file without a name, which no kill can leave behind; else a named one beside the
// target, locked at once so that no other writer takes it for a stale one.
SystemResult<Temporary> createTemporary(SystemCalls& system, const std::string& target, unsigned mode) {
  auto unnamed = openUnnamedFile(system, folderOf(target), mode);
  if (unnamed) {
    (void)system.tryLock(unnamed->descriptor());
    return Temporary{std::move(*unnamed), {}};
  }
  if (!isUnsupported(unnamed.error())) return std::unexpected(unnamed.error());
  OsError last = alreadyThereError();
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string name = temporaryName(target);
    auto file = openFile(system, name, {Access::Write, Creation::MustBeNew, Truncation::Keep, mode});
    if (!file) {
      last = file.error();
      if (isAlreadyThere(last)) continue;
      return std::unexpected(last);
    }
    // Taken for a stale file in the instant before the lock: closed, and another name tried.
    if (auto locked = system.tryLock(file->descriptor()); locked && !*locked) continue;
    return Temporary{std::move(*file), name};
  }
  return std::unexpected(last);
}

// Names an unnamed temporary file beside its target, just before it is renamed over it.
SystemResult<std::string> nameTemporary(SystemCalls& system, int file, const std::string& target) {
  OsError last = alreadyThereError();
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string name = temporaryName(target);
    auto named = system.nameFile(file, name);
    if (named) return name;
    last = named.error();
    if (!isAlreadyThere(last)) break;
  }
  return std::unexpected(last);
}

std::expected<void, std::string> replaceAtomically(SystemCalls& system, const std::string& path,
                                                   std::span<const std::uint8_t> bytes, Creation creation,
                                                   unsigned mode) {
  auto target = followLinks(system, path);
  if (!target) return std::unexpected(openError(path, target.error()));
  if (nameOf(*target).empty()) {
    // No file name to place a temporary file beside; the open reports why.
    return writeInPlace(system, path, bytes, {Access::Write, creation, Truncation::Truncate, mode});
  }

  std::optional<FileStatus> existing;
  if (auto status = system.status(*target)) {
    existing = *status;
  } else if (!isMissing(status.error()) || creation == Creation::Never) {
    return std::unexpected(openError(path, status.error()));
  }
  if (existing && existing->kind != FileKind::Regular) {
    return writeInPlace(system, path, bytes, {Access::Write, creation, Truncation::Truncate, mode});
  }
  if (existing) {
    // The replacement must be refused exactly where writing into the file would be.
    if (auto probe = openFile(system, *target, {Access::Write, Creation::Never, Truncation::Keep, mode});
        !probe)
      return std::unexpected(openError(path, probe.error()));
    // A replacement would leave the other names of the file with the old content.
    if (existing->links > 1) return overwriteInPlace(system, path, *target, bytes, mode);
  }
  removeStaleTemporaries(system, *target);

  // Over an existing file the temporary one starts private and takes the old permissions
  // below, so no reader ever sees it with wider ones.
  auto temporary = createTemporary(system, *target, existing ? 0600u : mode);
  if (!temporary) {
    if (existing && folderRefuses(temporary.error()))
      return overwriteInPlace(system, path, *target, bytes, mode);
    return std::unexpected(openError(path, temporary.error()));
  }
  const int file = temporary->file.descriptor();
  auto fail = [&](OsError error) {
    temporary->file.close();
    if (!temporary->name.empty()) (void)system.removeFile(temporary->name);
    return std::unexpected(writeError(path, error));
  };
  if (auto written = writeAll(system, file, bytes); !written) return fail(written.error());
  if (existing) {
    if (auto kept = system.changeMode(file, existing->permissions); !kept) return fail(kept.error());
    // Keeping the owner is only possible for a privileged process; others keep their own.
    (void)system.changeOwner(file, existing->owner, existing->group);
  }
  if (auto synced = system.sync(file); !synced) return fail(synced.error());
  if (temporary->name.empty()) {
    auto named = nameTemporary(system, file, *target);
    if (!named) return fail(named.error());
    temporary->name = std::move(*named);
  }
  auto renamed = system.rename(temporary->name, *target);
  // The lock goes with the descriptor, only once the name is gone or taken over.
  if (!renamed) {
    (void)system.removeFile(temporary->name);
    temporary->file.close();
    // A folder that lets a file be made but not replaced (sticky, another owner's file).
    if (existing && folderRefuses(renamed.error()))
      return overwriteInPlace(system, path, *target, bytes, mode);
    return std::unexpected(writeError(path, renamed.error()));
  }
  temporary->file.close();
  // The new name is durable once its folder is flushed; the content already is.
  (void)system.syncDirectory(folderOf(*target));
  return {};
}

}  // namespace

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
    if (!text::isValidUtf8(entry.name)) continue;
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
  if (!options) return replaceAtomically(system, path, bytes, Creation::IfMissing, 0666);
  const unsigned mode = options->mode.value_or(0666) & 07777;
  const Creation creation = options->createNew ? Creation::MustBeNew
                            : options->create  ? Creation::IfMissing
                                               : Creation::Never;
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
