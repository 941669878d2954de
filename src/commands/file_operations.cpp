#include "quolla/commands/file_operations.hpp"

#include <fmt/core.h>
#include <cerrno>
#include <random>

#include "quolla/serve/percent_decoding.hpp"

namespace quolla::commands {
namespace {

std::string openError(const std::string& path, OsError error) {
  return fmt::format("failed to open file at path: {} with error: {}", path, osErrorText(error));
}

std::string writeError(const std::string& path, OsError error) {
  return fmt::format("failed to write bytes to file at path: {} with error: {}", path, osErrorText(error));
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

SystemResult<void> writeAll(SystemCalls& system, int file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    auto written = system.write(file, bytes);
    if (!written) return std::unexpected(written.error());
    if (*written == 0) return std::unexpected(OsError{EIO});
    bytes = bytes.subspan(*written);
  }
  return {};
}

// The file a write lands in: the path itself, or the final target of a chain of links.
SystemResult<std::string> followLinks(SystemCalls& system, std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    auto status = system.linkStatus(path);
    if (!status) {
      if (status.error().code == ENOENT) return path;
      return std::unexpected(status.error());
    }
    if (status->kind != FileKind::SymbolicLink) return path;
    auto target = system.readLink(path);
    if (!target) return std::unexpected(target.error());
    path = target->starts_with('/') ? *target : folderOf(path) + "/" + *target;
  }
  return std::unexpected(OsError{ELOOP});
}

std::string temporaryName(const std::string& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  // Stay well inside the 255-byte limit of one name.
  const std::string name = nameOf(target).substr(0, 200);
  return fmt::format("{}/.{}.{:016x}.tmp", folderOf(target), name, random());
}

std::expected<void, std::string> writeInPlace(SystemCalls& system, const std::string& path,
                                              std::span<const std::uint8_t> bytes,
                                              const OpenRequest& request) {
  auto file = system.open(path, request);
  if (!file) return std::unexpected(openError(path, file.error()));
  auto written = writeAll(system, *file, bytes);
  system.close(*file);
  if (!written) return std::unexpected(writeError(path, written.error()));
  return {};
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
  } else if (status.error().code != ENOENT || creation == Creation::Never) {
    return std::unexpected(openError(path, status.error()));
  }
  if (existing && existing->kind != FileKind::Regular) {
    return writeInPlace(system, path, bytes, {Access::Write, creation, Truncation::Truncate, mode});
  }
  if (existing) {
    // The replacement must be refused exactly where writing into the file would be.
    auto probe = system.open(*target, {Access::Write, Creation::Never, Truncation::Keep, mode});
    if (!probe) return std::unexpected(openError(path, probe.error()));
    system.close(*probe);
  }

  std::string temporary;
  SystemResult<int> file = std::unexpected(OsError{EEXIST});
  for (int attempt = 0; attempt < 8 && !file && file.error().code == EEXIST; ++attempt) {
    temporary = temporaryName(*target);
    // Over an existing file the temporary one starts private and takes the old permissions
    // below, so no reader ever sees it with wider ones.
    file = system.open(temporary,
                       {Access::Write, Creation::MustBeNew, Truncation::Keep, existing ? 0600u : mode});
  }
  if (!file) return std::unexpected(openError(path, file.error()));

  auto fail = [&](OsError error) {
    system.close(*file);
    (void)system.removeFile(temporary);
    return std::unexpected(writeError(path, error));
  };
  if (auto written = writeAll(system, *file, bytes); !written) return fail(written.error());
  if (existing) {
    if (auto kept = system.changeMode(*file, existing->permissions); !kept) return fail(kept.error());
    // Keeping the owner is only possible for a privileged process; others keep their own.
    (void)system.changeOwner(*file, existing->owner, existing->group);
  }
  if (auto synced = system.sync(*file); !synced) return fail(synced.error());
  system.close(*file);
  if (auto renamed = system.rename(temporary, *target); !renamed) {
    (void)system.removeFile(temporary);
    return std::unexpected(writeError(path, renamed.error()));
  }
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
    if (!serve::isValidUtf8(entry.name)) continue;
    entries.push_back({std::move(entry.name), entry.kind == FileKind::Directory,
                       entry.kind != FileKind::Directory && entry.kind != FileKind::SymbolicLink,
                       entry.kind == FileKind::SymbolicLink});
  }
  return entries;
}

std::expected<Bytes, std::string> readFileBytes(SystemCalls& system, const std::string& path) {
  auto file = system.open(path, {Access::Read, Creation::Never, Truncation::Keep});
  if (!file) return std::unexpected(openError(path, file.error()));
  // One more byte than the file's size, so that the end is seen without growing the buffer.
  Bytes content(static_cast<std::size_t>(system.sizeOf(*file).value_or(0)) + 1);
  std::size_t filled = 0;
  while (true) {
    if (filled == content.size()) content.resize(std::max<std::size_t>(content.size() * 2, 65536));
    auto count = system.read(*file, std::span(content).subspan(filled));
    if (!count) {
      system.close(*file);
      return std::unexpected(fmt::format("failed to read file as text at path: {} with error: {}", path,
                                         osErrorText(count.error())));
    }
    if (*count == 0) break;
    filled += *count;
  }
  system.close(*file);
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
