// A failure that ends the program, shown to a user who has no standard error to read it on: a GUI
// program started from Explorer gets no standard handles, and would otherwise vanish without a
// word. With standard error attached (a console, a redirection) the message goes there alone.

#include <windows.h>

#include <string>

#include <quolla/platform/windows.hpp>
#include <quolla/support/wide_text.hpp>

namespace quolla::platform {

bool hasStandardError() {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return false;
  // A handle value the process inherited but that names nothing open is as good as none.
  SetLastError(NO_ERROR);
  return GetFileType(error) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

void showFatalFailureWithoutStandardError(const std::string& message) {
  if (hasStandardError()) return;
  // Invalid UTF-8 becomes U+FFFD rather than hiding the whole message.
  const std::wstring text = widenLossy(message);
  MessageBoxW(nullptr, text.c_str(), L"Error", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace quolla::platform
