#pragma once

// Drives windows and dialogs of this process from a thread of the test's own, since input
// injection is unreliable without a window manager: it waits, within a time limit, for a window
// and then sends it the messages a user's actions would.

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace quolla::testing {

// The window's text, asked of the window itself (so also of another process's control).
inline std::wstring textOf(HWND window) {
  const auto length = static_cast<std::size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(length + 1, L'\0');
  const auto copied = static_cast<std::size_t>(SendMessageW(
      window, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data())));
  text.resize(copied);
  return text;
}

inline std::wstring classOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// The first top-level window of the process `process` (this one by default) with this class
// and, unless null, this title; null when there is none. Tests run in parallel, so a window is
// always looked for in its own process.
inline HWND findWindowOf(const std::wstring& className, const wchar_t* title,
                         DWORD process = GetCurrentProcessId()) {
  struct Search {
    const std::wstring* className;
    const wchar_t* title;
    DWORD process;
    HWND found = nullptr;
  } search{&className, title, process};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != search->process || classOf(window) != *search->className) return TRUE;
        if (search->title != nullptr && textOf(window) != search->title) return TRUE;
        search->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// As findWindowOf, waiting up to `limit` for the window to appear.
inline HWND waitForWindow(const std::wstring& className, const wchar_t* title,
                          std::chrono::milliseconds limit = std::chrono::seconds(20),
                          DWORD process = GetCurrentProcessId()) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (const HWND found = findWindowOf(className, title, process)) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

// The first child of `parent` with this class, or null.
inline HWND childOfClass(HWND parent, const std::wstring& className) {
  struct Search {
    const std::wstring* className;
    HWND found = nullptr;
  } search{&className};
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        if (classOf(window) != *search->className) return TRUE;
        search->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace quolla::testing
