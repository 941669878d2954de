#pragma once

// The GLib main loop that runs every window, web view and dialog of the desktop platform.

#include <functional>

namespace quolla::platform::gtk {

// Runs the task on the main loop's thread, on one of its next turns; from any thread.
void onLoop(std::function<void()> task);

// True on the thread that runs the main loop.
[[nodiscard]] bool onLoopThread();

}  // namespace quolla::platform::gtk
