#pragma once

// Hands work to the thread that made the mailbox (the event-loop thread), from any thread, through
// a task window of its own (task_window.hpp), so that the web view needs nothing of the window's
// event loop, and closing the mailbox drops only the web view's own answers still due.

#include <memory>

#include <quolla/platform/task_window.hpp>

namespace quolla::platform::windows {

class Mailbox final : public TaskWindow {
 public:
  // On the thread that is to run the tasks; null when the window cannot be made.
  static std::shared_ptr<Mailbox> open();

 private:
  Mailbox() : TaskWindow("a task of the web view") {}
};

}  // namespace quolla::platform::windows
