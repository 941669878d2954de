/*
 * Wraps POSIX and Linux file calls so that each returns either its value or an OsError holding
 * errno. Every call that takes a path first refuses one holding a NUL byte with EINVAL, before the
 * system sees it. Descriptor and DirectoryStream close what they own when they go out of scope,
 * and removeTreeAt uses them to delete a tree relative to open folder descriptors without
 * following links. Some failures are mapped to EOPNOTSUPP so that isUnsupported can recognise
 * them, and host() returns one static instance.
 */
#include "quolla/commands/system_calls.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>
#include <cerrno>
#include <cstring>
#include <utility>

namespace quolla::commands {
namespace {

// An open descriptor, closed when the holder goes.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) noexcept : descriptor_(descriptor) {}
  // A moved-from holder keeps -1, so only the new holder closes the descriptor.
  Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  [[nodiscard]] bool valid() const noexcept { return descriptor_ >= 0; }
  [[nodiscard]] int get() const noexcept { return descriptor_; }
  // Hands the descriptor to a new owner (a directory stream), which closes it from then on.
  [[nodiscard]] int release() noexcept { return std::exchange(descriptor_, -1); }

 private:
  int descriptor_;
};

// An open directory stream, closed (with its descriptor) when the holder goes.
class DirectoryStream {
 public:
  explicit DirectoryStream(DIR* stream) noexcept : stream_(stream) {}
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  // closedir also closes the descriptor the stream was opened on, so a descriptor handed over by
  // release must not be closed again.
  ~DirectoryStream() {
    if (stream_ != nullptr) ::closedir(stream_);
  }
  [[nodiscard]] bool valid() const noexcept { return stream_ != nullptr; }
  [[nodiscard]] DIR* get() const noexcept { return stream_; }
  [[nodiscard]] int descriptor() const noexcept { return ::dirfd(stream_); }

 private:
  DIR* stream_;
};

std::unexpected<OsError> lastError() {
  // errno is read here, so this must be called straight after the failing call, before anything
  // else can change errno.
  return std::unexpected(OsError{errno});
}

FileKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::SymbolicLink;
  return FileKind::Other;
}

FileStatus statusOf(const struct stat& info) {
  // Masking with 07777 keeps the permission bits together with setuid, setgid and sticky, and
  // drops the file-type bits.
  return {kindOfMode(info.st_mode), static_cast<unsigned>(info.st_mode & 07777), info.st_uid, info.st_gid,
          static_cast<std::uint64_t>(info.st_nlink)};
}

// The system reads a path up to its first NUL; a path holding one would name another file than
// the one the caller meant, so it names none.
bool holdsNul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

std::unexpected<OsError> invalidPath() {
  return std::unexpected(OsError{EINVAL});
}

FileKind kindOfEntry(int folder, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return FileKind::Regular;
    case DT_DIR:
      return FileKind::Directory;
    case DT_LNK:
      return FileKind::SymbolicLink;
    case DT_UNKNOWN:
      break;
    default:
      return FileKind::Other;
  }
  // Some file systems leave the kind out of the listing.
  struct stat info {};
  // The lookup is made relative to the listed folder without following links, so a link is
  // reported as a link. If even this lookup fails, the entry counts as Other.
  if (fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return FileKind::Other;
  return kindOfMode(info.st_mode);
}

bool isDotEntry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Removes `name` inside the folder `parent`: a folder with its content, anything else alone.
// The folder is opened without following a link, so a link is never entered.
int removeTreeAt(int parent, const char* name) {
  Descriptor folder(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    // ENOTDIR means the name is not a folder, and ELOOP means it is a symbolic link refused by
    // O_NOFOLLOW. In either case the entry itself is unlinked and a link's target is left
    // untouched.
    if (errno != ENOTDIR && errno != ELOOP) return errno;
    return unlinkat(parent, name, 0) == 0 ? 0 : errno;
  }
  {
    const DirectoryStream listing(fdopendir(folder.get()));
    // If fdopendir fails, folder still owns the descriptor and closes it on return.
    if (!listing.valid()) return errno;
    (void)folder.release();  // the stream closes it now
    while (dirent* entry = readdir(listing.get())) {
      if (isDotEntry(entry->d_name)) continue;
      // Entries listed as folders, or of unknown kind, are handled by recursion, which unlinks a
      // non-folder through its ENOTDIR branch. Removal stops at the first error, and whatever was
      // already deleted stays deleted.
      const int error = entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN
                            ? removeTreeAt(listing.descriptor(), entry->d_name)
                            : (unlinkat(listing.descriptor(), entry->d_name, 0) == 0 ? 0 : errno);
      if (error != 0) return error;
    }
  }
  // The stream has been closed at the end of the block above, so only the now empty folder remains
  // to be removed.
  return unlinkat(parent, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace

std::string osErrorText(OsError error) {
  const char* message = strerrordesc_np(error.code);
  // strerrordesc_np returns null for codes it does not know. The text reads like "No such file or
  // directory (os error 2)".
  return fmt::format("{} (os error {})", message ? message : "Unknown error", error.code);
}

bool isMissing(OsError error) {
  return error.code == ENOENT;
}
bool isAlreadyThere(OsError error) {
  return error.code == EEXIST;
}
bool isRefusedAccess(OsError error) {
  // Both codes count as refused access, since a permission failure can come back as either one.
  return error.code == EACCES || error.code == EPERM;
}
bool isUnsupported(OsError error) {
  return error.code == EOPNOTSUPP;
}
OsError alreadyThereError() {
  return OsError{EEXIST};
}
OsError unsupportedError() {
  return OsError{EOPNOTSUPP};
}
OsError inputOutputError() {
  return OsError{EIO};
}
OsError tooManyLinksError() {
  return OsError{ELOOP};
}

SystemResult<FileStatus> SystemCalls::status(const std::string& path) {
  if (holdsNul(path)) return invalidPath();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return lastError();
  return statusOf(info);
}

SystemResult<FileStatus> SystemCalls::linkStatus(const std::string& path) {
  if (holdsNul(path)) return invalidPath();
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return lastError();
  return statusOf(info);
}

SystemResult<std::string> SystemCalls::readLink(const std::string& path) {
  if (holdsNul(path)) return invalidPath();
  // readlink neither NUL-terminates nor reports truncation, so a result that fills the buffer may
  // have been cut short. A 300-byte target fills 256 bytes, the buffer grows to 512, and the
  // second read returns 300.
  std::string target(256, '\0');
  while (true) {
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return lastError();
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

SystemResult<int> SystemCalls::open(const std::string& path, const OpenRequest& request) {
  if (holdsNul(path)) return invalidPath();
  int flags = O_CLOEXEC;
  switch (request.access) {
    case Access::Read:
      flags |= O_RDONLY;
      break;
    case Access::Write:
      flags |= O_WRONLY;
      break;
    case Access::Append:
      flags |= O_WRONLY | O_APPEND;
      break;
  }
  // IfMissing creates the file when it is absent, and MustBeNew adds O_EXCL so that an existing
  // file fails with EEXIST. Any other creation value adds no flag, so the file must already exist.
  if (request.creation == Creation::IfMissing) flags |= O_CREAT;
  if (request.creation == Creation::MustBeNew) flags |= O_CREAT | O_EXCL;
  if (request.truncation == Truncation::Truncate) flags |= O_TRUNC;
  // The mode only takes effect when a file is created, and the process umask still applies to it.
  const int file = ::open(path.c_str(), flags, static_cast<mode_t>(request.mode));
  if (file < 0) return lastError();
  return file;
}

SystemResult<std::size_t> SystemCalls::read(int file, std::span<std::uint8_t> buffer) {
  while (true) {
    // A signal that interrupts the call causes a retry. A count shorter than the buffer is
    // returned as is, and 0 means end of file.
    const ssize_t count = ::read(file, buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return lastError();
  }
}

SystemResult<std::uint64_t> SystemCalls::sizeOf(int file) {
  struct stat info {};
  if (::fstat(file, &info) != 0) return lastError();
  return static_cast<std::uint64_t>(info.st_size);
}

SystemResult<std::size_t> SystemCalls::write(int file, std::span<const std::uint8_t> bytes) {
  while (true) {
    // As with read, only EINTR is retried, and a partial write is returned so the caller can
    // continue.
    const ssize_t count = ::write(file, bytes.data(), bytes.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return lastError();
  }
}

SystemResult<void> SystemCalls::sync(int file) {
  if (::fsync(file) != 0) return lastError();
  return {};
}

SystemResult<void> SystemCalls::changeMode(int file, unsigned permissions) {
  if (::fchmod(file, static_cast<mode_t>(permissions)) != 0) return lastError();
  return {};
}

SystemResult<void> SystemCalls::changeOwner(int file, unsigned owner, unsigned group) {
  if (::fchown(file, owner, group) != 0) return lastError();
  return {};
}

SystemResult<void> SystemCalls::resize(int file, std::uint64_t size) {
  if (::ftruncate(file, static_cast<off_t>(size)) != 0) return lastError();
  return {};
}

SystemResult<void> SystemCalls::reserve(int file, std::uint64_t size) {
  // fallocate refuses a zero length, so an empty reservation succeeds without making the call.
  if (size == 0) return {};
  // FALLOC_FL_KEEP_SIZE allocates blocks without changing the size that fstat reports.
  if (::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    // Both ENOSYS and EINVAL are reported as EOPNOTSUPP, which isUnsupported recognises.
    if (errno == ENOSYS || errno == EINVAL) return std::unexpected(OsError{EOPNOTSUPP});
    return lastError();
  }
  return {};
}

SystemResult<bool> SystemCalls::tryLock(int file) {
  // Takes an exclusive, non-blocking lock. A lock held elsewhere gives false instead of waiting,
  // and an interrupted call is retried.
  while (::flock(file, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return lastError();
  }
  return true;
}

// Any error from close is ignored.
void SystemCalls::close(int file) {
  ::close(file);
}

SystemResult<int> SystemCalls::openUnnamed(const std::string& folder, unsigned mode) {
  if (holdsNul(folder)) return invalidPath();
  // O_TMPFILE creates a file in the folder with no name, and it stays invisible until nameFile
  // links it in. If it is closed first, it is discarded.
  const int file = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
  if (file >= 0) return file;
  // Kernels and file systems without unnamed files refuse the flag in one of these ways.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::unexpected(OsError{EOPNOTSUPP});
  return lastError();
}

SystemResult<void> SystemCalls::nameFile(int file, const std::string& path) {
  if (holdsNul(path)) return invalidPath();
  // Naming an open file by its descriptor needs a privilege; its entry under /proc does not.
  const std::string self = fmt::format("/proc/self/fd/{}", file);
  // AT_SYMLINK_FOLLOW makes linkat follow the /proc link to the open file. Like any link, it fails
  // with EEXIST when path already exists instead of replacing it.
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return lastError();
  return {};
}

SystemResult<void> SystemCalls::rename(const std::string& from, const std::string& to) {
  if (holdsNul(from) || holdsNul(to)) return invalidPath();
  // rename replaces an existing target in one step.
  if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
  return {};
}

SystemResult<void> SystemCalls::removeFile(const std::string& path) {
  if (holdsNul(path)) return invalidPath();
  if (::unlink(path.c_str()) != 0) return lastError();
  return {};
}

SystemResult<void> SystemCalls::removeDirectory(const std::string& path) {
  if (holdsNul(path)) return invalidPath();
  if (::rmdir(path.c_str()) != 0) return lastError();
  return {};
}

SystemResult<void> SystemCalls::removeTree(const std::string& path) {
  if (holdsNul(path)) return invalidPath();
  // The path itself may name a file or link, in which case it is simply unlinked.
  if (const int error = removeTreeAt(AT_FDCWD, path.c_str()); error != 0)
    return std::unexpected(OsError{error});
  return {};
}

SystemResult<std::vector<ListedEntry>> SystemCalls::listDirectory(const std::string& path) {
  if (holdsNul(path)) return invalidPath();
  const DirectoryStream listing(::opendir(path.c_str()));
  if (!listing.valid()) return lastError();
  std::vector<ListedEntry> entries;
  // An entry the system fails to deliver ends the listing without an error.
  while (dirent* entry = ::readdir(listing.get())) {
    if (isDotEntry(entry->d_name)) continue;
    // Entries come in the order the system returns them, without "." and "..".
    entries.push_back({entry->d_name, kindOfEntry(listing.descriptor(), *entry)});
  }
  return entries;
}

SystemResult<void> SystemCalls::syncDirectory(const std::string& path) {
  if (holdsNul(path)) return invalidPath();
  const Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return lastError();
  // Syncing the folder makes entries created, renamed or removed in it durable.
  if (::fsync(folder.get()) != 0) return lastError();
  return {};
}

SystemCalls& SystemCalls::host() {
  // The instance is created on the first call, and the language makes that first creation
  // thread-safe.
  static SystemCalls system;
  return system;
}

}  // namespace quolla::commands
