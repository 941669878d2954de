#pragma once

// The web-view runtime as the program sees it before any web view exists: whether one is
// installed, and the task dialog that tells the user when none is.

#include <functional>
#include <string>

namespace quolla::platform::windows {

// Shows the missing-runtime dialog, modal on the calling thread and without an owner, and
// returns once the user has dismissed it. An activated link is handed to `openAddress`; the
// dialog stays open.
void showMissingRuntimeDialog(const std::function<void(const std::wstring& address)>& openAddress);

// The shell's default open action for an address.
void openWithDefaultHandler(const std::wstring& address);

}  // namespace quolla::platform::windows
