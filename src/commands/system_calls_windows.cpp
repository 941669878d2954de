// The system-call layer on Win32. Paths arrive as UTF-8 and cross to the system as UTF-16; a
// path with a NUL in it is refused, since the system would read only the text before it. Open
// files are numbered for the layer's callers, as on POSIX; the numbers map to handles here.
// Links are the reparse points whose tag marks a name surrogate (symbolic links and junctions).

#include "quolla/commands/system_calls.hpp"

#include <windows.h>

#include <fmt/core.h>
#include <cstring>
#include <cwchar>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <quolla/support/wide_text.hpp>
#include <quolla/support/windows_handle.hpp>
#include <quolla/support/windows_links.hpp>

#include "quolla/support/propagate.hpp"

namespace quolla::commands {
namespace {

std::unexpected<OsError> lastError() {
  return std::unexpected(OsError{static_cast<int>(GetLastError())});
}

std::unexpected<OsError> errorOf(DWORD code) {
  return std::unexpected(OsError{static_cast<int>(code)});
}

// The system's form of a path: UTF-16, without a NUL inside.
SystemResult<std::wstring> systemPath(const std::string& path) {
  if (path.find('\0') != std::string::npos) return errorOf(ERROR_INVALID_NAME);
  auto wide = widenStrict(path);
  if (!wide) return errorOf(ERROR_NO_UNICODE_TRANSLATION);
  return *wide;
}

// The open files of the process, by the number the callers hold, with the path each was opened
// by (a rename of an open file goes through its handle).
class OpenFiles {
 public:
  int add(HANDLE handle, std::wstring path) {
    std::lock_guard lock(mutex_);
    const int number = next_++;
    files_[number] = {handle, std::move(path)};
    return number;
  }
  HANDLE find(int number) {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(number);
    return found == files_.end() ? INVALID_HANDLE_VALUE : found->second.handle;
  }
  // An open handle on `path` that may rename it, or none.
  HANDLE findByPath(const std::wstring& path) {
    std::lock_guard lock(mutex_);
    for (const auto& [number, file] : files_) {
      if (file.canRename &&
          CompareStringOrdinal(file.path.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL) {
        return file.handle;
      }
    }
    return INVALID_HANDLE_VALUE;
  }
  void allowRename(int number) {
    std::lock_guard lock(mutex_);
    if (const auto found = files_.find(number); found != files_.end()) found->second.canRename = true;
  }
  HANDLE take(int number) {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(number);
    if (found == files_.end()) return INVALID_HANDLE_VALUE;
    const HANDLE handle = found->second.handle;
    files_.erase(found);
    return handle;
  }

 private:
  struct File {
    HANDLE handle;
    std::wstring path;
    bool canRename = false;
  };
  std::mutex mutex_;
  std::unordered_map<int, File> files_;
  int next_ = 3;
};

OpenFiles& openFiles() {
  static OpenFiles files;
  return files;
}

using quolla::windows::FindHandle;
using quolla::windows::Handle;

bool isNameSurrogate(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

FileKind kindOf(DWORD attributes, DWORD tag) {
  if (isNameSurrogate(attributes, tag)) return FileKind::SymbolicLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::Directory;
  return FileKind::Regular;
}

FileStatus statusOf(DWORD attributes, DWORD tag, DWORD links) {
  FileStatus status;
  status.kind = kindOf(attributes, tag);
  // The read-only attribute is the one permission the system keeps in the file's attributes.
  status.permissions = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  status.links = links;
  return status;
}

// Whether a status describes what a link points to or the link itself.
enum class Links : bool { Follow, DoNotFollow };

SystemResult<FileStatus> statusOfPath(const std::string& path, Links links) {
  QUOLLA_TRY(const std::wstring wide, systemPath(path));
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (links == Links::Follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  Handle file(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          flags, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION) return errorOf(error);
    // A file opened without sharing: its folder's listing still tells what it is.
    WIN32_FIND_DATAW found{};
    const FindHandle search(
        FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
    if (!search.valid()) return errorOf(error);
    if (links == Links::Follow && isNameSurrogate(found.dwFileAttributes, found.dwReserved0))
      return errorOf(error);
    return statusOf(found.dwFileAttributes, found.dwReserved0, 1);
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.get(), &information)) return lastError();
  DWORD tag = 0;
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tagInformation{};
    if (GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tagInformation,
                                     sizeof tagInformation)) {
      tag = tagInformation.ReparseTag;
    }
  }
  return statusOf(information.dwFileAttributes, tag, information.nNumberOfLinks);
}

int removeTreeOf(const std::wstring& folder);

// Removes one entry without entering it: a link with the folder attribute and an empty folder
// as folders, anything else as a file.
DWORD removeEntry(const std::wstring& path, DWORD attributes, DWORD tag) {
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder && !isNameSurrogate(attributes, tag)) return static_cast<DWORD>(removeTreeOf(path));
  const BOOL removed = folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  return removed ? ERROR_SUCCESS : GetLastError();
}

int removeTreeOf(const std::wstring& folder) {
  DWORD failure = ERROR_SUCCESS;
  {
    WIN32_FIND_DATAW found{};
    const FindHandle search(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0));
    if (!search.valid()) return static_cast<int>(GetLastError());
    do {
      if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) continue;
      failure = removeEntry(folder + L"\\" + found.cFileName, found.dwFileAttributes, found.dwReserved0);
    } while (failure == ERROR_SUCCESS && FindNextFileW(search.get(), &found));
  }
  if (failure != ERROR_SUCCESS) return static_cast<int>(failure);
  return RemoveDirectoryW(folder.c_str()) ? 0 : static_cast<int>(GetLastError());
}

}  // namespace

std::string osErrorText(OsError error) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error.code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (length > 0 && message != nullptr) text = narrowStrict(std::wstring_view(message, length)).value_or("");
  if (message != nullptr) LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "Unknown error";
  return fmt::format("{} (os error {})", text, error.code);
}

bool isMissing(OsError error) {
  return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND;
}
bool isAlreadyThere(OsError error) {
  return error.code == ERROR_FILE_EXISTS || error.code == ERROR_ALREADY_EXISTS;
}
bool isRefusedAccess(OsError error) {
  return error.code == ERROR_ACCESS_DENIED || error.code == ERROR_PRIVILEGE_NOT_HELD;
}
bool isUnsupported(OsError error) {
  return error.code == ERROR_NOT_SUPPORTED || error.code == ERROR_INVALID_FUNCTION ||
         error.code == ERROR_CALL_NOT_IMPLEMENTED;
}
OsError alreadyThereError() {
  return OsError{ERROR_FILE_EXISTS};
}
OsError unsupportedError() {
  return OsError{ERROR_NOT_SUPPORTED};
}
OsError inputOutputError() {
  return OsError{ERROR_WRITE_FAULT};
}
OsError tooManyLinksError() {
  return OsError{ERROR_CANT_RESOLVE_FILENAME};
}

SystemResult<FileStatus> SystemCalls::status(const std::string& path) {
  return statusOfPath(path, Links::Follow);
}

SystemResult<FileStatus> SystemCalls::linkStatus(const std::string& path) {
  return statusOfPath(path, Links::DoNotFollow);
}

SystemResult<std::string> SystemCalls::readLink(const std::string& path) {
  QUOLLA_TRY(const std::wstring wide, systemPath(path));
  auto target = windows::readLink(wide);
  if (!target) return errorOf(target.error());
  auto text = narrowStrict(*target);
  if (!text) return errorOf(ERROR_NO_UNICODE_TRANSLATION);
  return *text;
}

SystemResult<int> SystemCalls::open(const std::string& path, const OpenRequest& request) {
  QUOLLA_TRY(const std::wstring wide, systemPath(path));
  DWORD access = GENERIC_READ;
  // A file opened for writing may also be renamed while it is open (a replacement names its
  // temporary file over the target before closing it).
  if (request.access == Access::Write) access = GENERIC_WRITE | DELETE;
  // Appending: every write goes to the end, since the handle may not write elsewhere.
  if (request.access == Access::Append) access = FILE_GENERIC_WRITE & ~static_cast<DWORD>(FILE_WRITE_DATA);
  DWORD disposition = OPEN_EXISTING;
  if (request.creation == Creation::IfMissing) disposition = OPEN_ALWAYS;
  if (request.creation == Creation::MustBeNew) disposition = CREATE_NEW;
  Handle handle(CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return lastError();
  if (request.truncation == Truncation::Truncate && request.access != Access::Read) {
    // Emptied through the open handle rather than by the creation mode, which would also reset
    // the attributes of a hidden or system file (and refuse to open it).
    FILE_END_OF_FILE_INFO end{};
    if (!SetFileInformationByHandle(handle.get(), FileEndOfFileInfo, &end, sizeof end)) return lastError();
  }
  const int number = openFiles().add(handle.release(), wide);
  if (request.access == Access::Write) openFiles().allowRename(number);
  return number;
}

SystemResult<std::size_t> SystemCalls::read(int file, std::span<std::uint8_t> buffer) {
  const HANDLE handle = openFiles().find(file);
  if (handle == INVALID_HANDLE_VALUE) return errorOf(ERROR_INVALID_HANDLE);
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  DWORD count = 0;
  if (!ReadFile(handle, buffer.data(), chunk, &count, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
    return lastError();
  }
  return static_cast<std::size_t>(count);
}

SystemResult<std::uint64_t> SystemCalls::sizeOf(int file) {
  const HANDLE handle = openFiles().find(file);
  if (handle == INVALID_HANDLE_VALUE) return errorOf(ERROR_INVALID_HANDLE);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) return lastError();
  return static_cast<std::uint64_t>(size.QuadPart);
}

SystemResult<std::size_t> SystemCalls::write(int file, std::span<const std::uint8_t> bytes) {
  const HANDLE handle = openFiles().find(file);
  if (handle == INVALID_HANDLE_VALUE) return errorOf(ERROR_INVALID_HANDLE);
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
  DWORD count = 0;
  if (!WriteFile(handle, bytes.data(), chunk, &count, nullptr)) return lastError();
  return static_cast<std::size_t>(count);
}

SystemResult<void> SystemCalls::sync(int file) {
  const HANDLE handle = openFiles().find(file);
  if (handle == INVALID_HANDLE_VALUE) return errorOf(ERROR_INVALID_HANDLE);
  if (!FlushFileBuffers(handle)) return lastError();
  return {};
}

// The file's permissions and owner stay those of the file a replacement takes the place of:
// the replacement keeps its attributes and security (see rename), so nothing is copied here.
SystemResult<void> SystemCalls::changeMode(int, unsigned) {
  return {};
}

SystemResult<void> SystemCalls::changeOwner(int, unsigned, unsigned) {
  return {};
}

SystemResult<void> SystemCalls::resize(int file, std::uint64_t size) {
  const HANDLE handle = openFiles().find(file);
  if (handle == INVALID_HANDLE_VALUE) return errorOf(ERROR_INVALID_HANDLE);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) return lastError();
  return {};
}

// The allocation size sets the space aside without changing the file's size.
SystemResult<void> SystemCalls::reserve(int file, std::uint64_t size) {
  if (size == 0) return {};
  const HANDLE handle = openFiles().find(file);
  if (handle == INVALID_HANDLE_VALUE) return errorOf(ERROR_INVALID_HANDLE);
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation)) {
    if (isUnsupported(OsError{static_cast<int>(GetLastError())})) return std::unexpected(unsupportedError());
    return lastError();
  }
  return {};
}

SystemResult<bool> SystemCalls::tryLock(int file) {
  const HANDLE handle = openFiles().find(file);
  if (handle == INVALID_HANDLE_VALUE) return errorOf(ERROR_INVALID_HANDLE);
  OVERLAPPED start{};
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                 &start)) {
    return true;
  }
  if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING) return false;
  return lastError();
}

// The system has no files without a name; the caller falls back to a named, locked temporary file.
SystemResult<int> SystemCalls::openUnnamed(const std::string&, unsigned) {
  return std::unexpected(unsupportedError());
}

SystemResult<void> SystemCalls::nameFile(int, const std::string&) {
  return std::unexpected(unsupportedError());
}

void SystemCalls::close(int file) {
  const HANDLE handle = openFiles().take(file);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

SystemResult<void> SystemCalls::rename(const std::string& from, const std::string& to) {
  QUOLLA_TRY(const std::wstring source, systemPath(from));
  QUOLLA_TRY(const std::wstring target, systemPath(to));
  // A file this process holds open (and locked) is renamed through its handle, replacing the
  // target in one step; the target's attributes (hidden, read-only, …) pass to the new content.
  if (const HANDLE open = openFiles().findByPath(source); open != INVALID_HANDLE_VALUE) {
    const DWORD oldAttributes = GetFileAttributesW(target.c_str());
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, target.data(), rename->FileNameLength);
    if (!SetFileInformationByHandle(open, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) {
      return lastError();
    }
    if (oldAttributes != INVALID_FILE_ATTRIBUTES) {
      const DWORD kept = oldAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                          FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
      SetFileAttributesW(target.c_str(), kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept);
    }
    FlushFileBuffers(open);
    return {};
  }
  // Over an existing file the system's replacement keeps that file's attributes, security and
  // creation time; onto a free name the move is written through before it answers.
  if (ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                   nullptr)) {
    return {};
  }
  // ReplaceFileW answers ERROR_FILE_NOT_FOUND when there is no file to replace.
  if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND) return errorOf(error);
  if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return lastError();
  }
  return {};
}

SystemResult<void> SystemCalls::removeFile(const std::string& path) {
  QUOLLA_TRY(const std::wstring wide, systemPath(path));
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // A link that carries the folder attribute is removed as a folder; only the link goes.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if (!RemoveDirectoryW(wide.c_str())) return lastError();
    return {};
  }
  if (!DeleteFileW(wide.c_str())) return lastError();
  return {};
}

SystemResult<void> SystemCalls::removeDirectory(const std::string& path) {
  QUOLLA_TRY(const std::wstring wide, systemPath(path));
  if (!RemoveDirectoryW(wide.c_str())) return lastError();
  return {};
}

SystemResult<void> SystemCalls::removeTree(const std::string& path) {
  QUOLLA_TRY(const std::wstring wide, systemPath(path));
  QUOLLA_TRY(const FileStatus status, linkStatus(path));
  if (status.kind != FileKind::Directory) return removeFile(path);
  if (const int error = removeTreeOf(wide); error != 0) return errorOf(static_cast<DWORD>(error));
  return {};
}

SystemResult<std::vector<ListedEntry>> SystemCalls::listDirectory(const std::string& path) {
  QUOLLA_TRY(const std::wstring wide, systemPath(path));
  // A folder that cannot be opened is an error even where a search would answer "nothing found".
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastError();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return errorOf(ERROR_DIRECTORY);
  std::wstring pattern = wide;
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  const FindHandle search(
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
  if (!search.valid()) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<ListedEntry>{};
    return lastError();
  }
  std::vector<ListedEntry> entries;
  do {
    if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) continue;
    // A name that is not valid Unicode has no UTF-8 form and is left out.
    auto name = narrowStrict(found.cFileName);
    if (!name) continue;
    entries.push_back({std::move(*name), kindOf(found.dwFileAttributes, found.dwReserved0)});
  } while (FindNextFileW(search.get(), &found));
  return entries;
}

// Renames are written through (see rename), so there is nothing left to flush in a folder.
SystemResult<void> SystemCalls::syncDirectory(const std::string&) {
  return {};
}

SystemCalls& SystemCalls::host() {
  static SystemCalls system;
  return system;
}

}  // namespace quolla::commands
