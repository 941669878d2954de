// The replacement of a whole file without options: the bytes go to a temporary file beside the
// target, are flushed and renamed over it, so that a crash or a full disk never leaves half a
// file; a file that must keep its identity is rewritten in place instead. The file paths are
// taken apart by the path rules of the system the host runs on.
#include "atomic_replacement.hpp"

#include <fmt/core.h>
#include <algorithm>
#include <optional>
#include <random>

#include "file_error_texts.hpp"
#include "quolla/commands/file_operations.hpp"
#include "quolla/support/propagate.hpp"
#include "quolla/text/path_text.hpp"

namespace quolla::commands {
namespace {

constexpr text::PathStyle style = text::hostPathStyle;

SystemResult<void> writeAll(SystemCalls& system, int file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    QUOLLA_TRY(const std::size_t written, system.write(file, bytes));
    if (written == 0) return std::unexpected(inputOutputError());
    bytes = bytes.subspan(written);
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
    QUOLLA_TRY(const std::string target, system.readLink(path));
    path = text::isAbsolutePath(target, style)
               ? target
               : text::pathInFolder(text::folderOfPath(path, style), target, style);
  }
  return std::unexpected(tooManyLinksError());
}

// Temporary files of a target are named ".{name}.{16 hex digits}.tmp" beside it.
std::string temporaryPrefix(const std::string& target) {
  // Stay well inside the 255-byte limit of one name.
  return "." + std::string(text::nameOfPath(target, style).substr(0, 200)) + ".";
}

std::string temporaryName(const std::string& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return text::pathInFolder(text::folderOfPath(target, style),
                            fmt::format("{}{:016x}.tmp", temporaryPrefix(target), random()), style);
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
  const std::string folder = text::folderOfPath(target, style);
  auto listed = system.listDirectory(folder);
  if (!listed) return;
  const std::string prefix = temporaryPrefix(target);
  for (const auto& entry : *listed) {
    if (entry.kind != FileKind::Regular || !isTemporaryOf(entry.name, prefix)) continue;
    const std::string path = text::pathInFolder(folder, entry.name, style);
    auto file = openFile(system, path, {Access::Read, Creation::Never, Truncation::Keep});
    if (!file) continue;
    if (auto locked = system.tryLock(file->descriptor()); locked && *locked) (void)system.removeFile(path);
  }
}

SystemResult<void> overwrite(SystemCalls& system, int file, std::span<const std::uint8_t> bytes) {
  QUOLLA_TRY_VOID(writeAll(system, file, bytes));
  QUOLLA_TRY_VOID(system.resize(file, bytes.size()));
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
  auto unnamed = openUnnamedFile(system, text::folderOfPath(target, style), mode);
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

}  // namespace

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

std::expected<void, std::string> replaceAtomically(SystemCalls& system, const std::string& path,
                                                   std::span<const std::uint8_t> bytes, Creation creation,
                                                   unsigned mode) {
  auto target = followLinks(system, path);
  if (!target) return std::unexpected(openError(path, target.error()));
  if (text::nameOfPath(*target, style).empty()) {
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
  (void)system.syncDirectory(text::folderOfPath(*target, style));
  return {};
}

}  // namespace quolla::commands
