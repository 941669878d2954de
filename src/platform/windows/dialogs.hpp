#pragma once

// The native dialogs of the dialog command set: the system's file-open dialog (folders or files)
// and the message and confirm boxes, each owned by the window of the calling web view.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include <quolla/platform/dialog_host.hpp>

namespace quolla::platform::windows {

// `ownerOf` answers the window of a label (null when it is gone); called from worker threads.
std::shared_ptr<DialogHost> makeDialogHost(std::function<HWND(const std::string& label)> ownerOf);

}  // namespace quolla::platform::windows
