#pragma once
// The one thin layer through which the file commands reach the operating system. The base
// class makes the real calls; a test derives from it and overrides one call to make a
// write, a rename or a listing fail without a special build.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quolla/support/propagate.hpp"

namespace quolla::commands {

// An operating-system error number (errno on POSIX, the system error code on Windows).
struct OsError {
  int code = 0;
};

// The system's message followed by " (os error N)", the form every file command error uses.
std::string osErrorText(OsError error);

// The kinds of failure the file operations tell apart, whatever numbers the system gives them.
bool isMissing(OsError error);        // no such file or folder
bool isAlreadyThere(OsError error);   // the name is taken
bool isRefusedAccess(OsError error);  // the system or the folder refuses the access
bool isUnsupported(OsError error);    // the system cannot do this at all
OsError alreadyThereError();
OsError unsupportedError();
OsError inputOutputError();
OsError tooManyLinksError();

template <typename T>
using SystemResult = std::expected<T, OsError>;

enum class FileKind : std::uint8_t { Regular, Directory, SymbolicLink, Other };

struct FileStatus {
  FileKind kind = FileKind::Other;
  unsigned permissions = 0;  // the mode's permission bits, set-id and sticky bits included
  unsigned owner = 0;
  unsigned group = 0;
  std::uint64_t links = 1;  // the number of names the file has (hard links)
};

struct ListedEntry {
  std::string name;
  FileKind kind = FileKind::Other;  // from the listing itself; links are not followed
};

enum class Access : std::uint8_t { Read, Write, Append };
enum class Creation : std::uint8_t { Never, IfMissing, MustBeNew };
enum class Truncation : std::uint8_t { Keep, Truncate };

struct OpenRequest {
  Access access = Access::Read;
  Creation creation = Creation::Never;
  Truncation truncation = Truncation::Keep;
  unsigned mode = 0666;  // for a file that is created, before the process's umask
};

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  virtual SystemResult<FileStatus> status(const std::string& path);      // follows links
  virtual SystemResult<FileStatus> linkStatus(const std::string& path);  // the path itself
  virtual SystemResult<std::string> readLink(const std::string& path);

  virtual SystemResult<int> open(const std::string& path, const OpenRequest& request);
  virtual SystemResult<std::size_t> read(int file, std::span<std::uint8_t> buffer);
  // The size of an open file, a hint for how much to read.
  virtual SystemResult<std::uint64_t> sizeOf(int file);
  virtual SystemResult<std::size_t> write(int file, std::span<const std::uint8_t> bytes);
  virtual SystemResult<void> sync(int file);
  // Sets the size of an open file: cuts it, or extends it with zeros.
  virtual SystemResult<void> resize(int file, std::uint64_t size);
  // Sets aside disk space for the first `size` bytes without changing the file's size or
  // content, so that writing them cannot run out of space half-way. Systems that cannot do this
  // answer EOPNOTSUPP.
  virtual SystemResult<void> reserve(int file, std::uint64_t size);
  // Takes an exclusive lock on an open file, held until it is closed (or the process ends).
  // False when another open file holds it.
  virtual SystemResult<bool> tryLock(int file);
  virtual SystemResult<void> changeMode(int file, unsigned permissions);
  virtual SystemResult<void> changeOwner(int file, unsigned owner, unsigned group);
  virtual void close(int file);

  // A file without a name in the folder, opened for writing: the system removes it when the
  // process ends before `nameFile` gives it one. Systems without such files answer EOPNOTSUPP.
  virtual SystemResult<int> openUnnamed(const std::string& folder, unsigned mode);
  // Gives an unnamed file a name; fails with EEXIST when the name is taken.
  virtual SystemResult<void> nameFile(int file, const std::string& path);

  virtual SystemResult<void> rename(const std::string& from, const std::string& to);
  virtual SystemResult<void> removeFile(const std::string& path);
  virtual SystemResult<void> removeDirectory(const std::string& path);  // only when empty
  // Removes a folder with everything below it, never entering a link; a path that is no
  // folder is removed alone.
  virtual SystemResult<void> removeTree(const std::string& path);
  virtual SystemResult<std::vector<ListedEntry>> listDirectory(const std::string& path);
  virtual SystemResult<void> syncDirectory(const std::string& path);

  // The process-wide real system.
  static SystemCalls& host();
};

// An open file of the layer, closed through it when the holder goes. `close` closes it earlier
// where the moment matters (a lock that must be held until a rename is done).
class OpenFile {
 public:
  OpenFile(SystemCalls& system, int file) noexcept : system_(&system), file_(file) {}
  OpenFile(OpenFile&& other) noexcept : system_(other.system_), file_(std::exchange(other.file_, -1)) {}
  OpenFile& operator=(OpenFile&& other) noexcept {
    if (this != &other) {
      close();
      system_ = other.system_;
      file_ = std::exchange(other.file_, -1);
    }
    return *this;
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { close(); }

  [[nodiscard]] int descriptor() const noexcept { return file_; }
  void close() noexcept {
    if (file_ >= 0) system_->close(std::exchange(file_, -1));
  }

 private:
  SystemCalls* system_;
  int file_;
};

// `SystemCalls::open` and `openUnnamed`, with the file in a holder.
inline SystemResult<OpenFile> openFile(SystemCalls& system, const std::string& path,
                                       const OpenRequest& request) {
  QUOLLA_TRY(const int file, system.open(path, request));
  return OpenFile(system, file);
}
inline SystemResult<OpenFile> openUnnamedFile(SystemCalls& system, const std::string& folder, unsigned mode) {
  QUOLLA_TRY(const int file, system.openUnnamed(folder, mode));
  return OpenFile(system, file);
}

}  // namespace quolla::commands
