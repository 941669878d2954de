#pragma once

// An owned Win32 handle (Windows only), closed when it goes out of scope. A failed CreateFileW
// answers INVALID_HANDLE_VALUE and other calls answer null: neither counts as a handle.

#include <windows.h>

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

 private:
  HANDLE handle_;
};

}  // namespace quolla::windows
