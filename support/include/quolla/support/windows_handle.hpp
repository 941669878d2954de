#pragma once

// Owned Win32 handles (Windows only), closed when they go out of scope: a handle of a file or an
// object, and the handle of a directory search. A failed CreateFileW or FindFirstFileExW answers
// INVALID_HANDLE_VALUE and other calls answer null: neither counts as a handle.

#include <windows.h>

#include <utility>

namespace quolla::windows {

// Owns one handle and ends it with `Close` when it goes.
template <typename Close>
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (valid()) Close{}(handle_);
  }
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  [[nodiscard]] HANDLE get() const { return handle_; }
  // Hands the handle to a new owner, which ends it from then on.
  [[nodiscard]] HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

struct CloseObjectHandle {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
struct CloseSearchHandle {
  void operator()(HANDLE search) const { FindClose(search); }
};

// A handle of a file or another object, closed with CloseHandle.
using Handle = OwnedHandle<CloseObjectHandle>;
// A directory search of FindFirstFileExW, ended with FindClose.
using FindHandle = OwnedHandle<CloseSearchHandle>;

}  // namespace quolla::windows
