#pragma once

// The window's own drop handling on the runtime's windows. Files dropped onto the window go to
// the host; a link (or a text that is an address) is refused, so that nothing dropped takes the
// page elsewhere; any other text is handed on to the runtime's own target, which puts it into the
// page's field under the pointer as in any text field (and moves selected text within the page).
// A refused drag shows the refused cursor.

#include <windows.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "com.hpp"

namespace quolla::platform::windows {

using DropHandler = std::function<void(std::vector<std::filesystem::path>)>;

// Our targets on the runtime's windows inside one window of ours.
class DropTargets {
 public:
  explicit DropTargets(DropHandler handler) : handler_(std::move(handler)) {}
  ~DropTargets() { revoke(); }
  DropTargets(const DropTargets&) = delete;
  DropTargets& operator=(const DropTargets&) = delete;

  // Puts our target on every window under `parent` that this process made and that does not carry
  // it yet: the runtime makes its windows when it likes, so this is asked again whenever it may
  // have made new ones. Windows of other processes (the runtime's browser process) are left alone:
  // their drops are that process's to take.
  void cover(HWND parent);
  // Takes our targets off again, while their windows still exist.
  void revoke();

 private:
  struct Covered {
    HWND window;
    ComPtr<IDropTarget> ours;
  };
  DropHandler handler_;
  std::vector<Covered> covered_;
};

}  // namespace quolla::platform::windows
