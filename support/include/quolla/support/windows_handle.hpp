#pragma once

// Owned Win32 handles (Windows only), closed when they go out of scope: a handle of a file or an
// object, and the handle of a directory search. A failed CreateFileW or FindFirstFileExW answers
// INVALID_HANDLE_VALUE and other calls answer null: neither counts as a handle.

#include <windows.h>

#include <utility>

namespace quolla::windows {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  [[nodiscard]] HANDLE get() const { return handle_; }
  // Hands the handle to a new owner, which closes it from then on.
  [[nodiscard]] HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

// A directory search of FindFirstFileExW, ended with FindClose.
class FindHandle {
 public:
  explicit FindHandle(HANDLE search) : search_(search) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() {
    if (valid()) FindClose(search_);
  }
  [[nodiscard]] bool valid() const { return search_ != INVALID_HANDLE_VALUE && search_ != nullptr; }
  [[nodiscard]] HANDLE get() const { return search_; }

 private:
  HANDLE search_;
};

}  // namespace quolla::windows
