#pragma once

// Waiting on the event-loop thread without stopping it: the thread's messages are run meanwhile,
// so that the runtime's completions, the mailbox's tasks and the window's own messages arrive.

#include <functional>
#include <memory>

namespace quolla::platform::windows {

// Runs the thread's messages until `done` holds. False when the quit message came first (it is
// posted again so that the event loop ends as asked), or when `alive` expired on the way: the
// window was closed, and the web view that waits is gone.
bool pumpUntil(const std::weak_ptr<bool>& alive, const std::function<bool()>& done);

}  // namespace quolla::platform::windows
