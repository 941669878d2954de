#pragma once

// The main thread's message loop and the queue through which any thread hands it work: a task
// window (task_window.hpp), whose tasks modal loops dispatch too.

#include <windows.h>

#include <functional>
#include <memory>

#include <quolla/platform/task_window.hpp>

namespace quolla::platform::windows {

class EventLoop {
 public:
  EventLoop() : tasks_(TaskWindow::open("a task of the event loop")) {}
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  [[nodiscard]] bool valid() const { return tasks_ != nullptr; }

  // From any thread. Tasks run in the order posted, also while an earlier one runs a modal loop.
  void post(std::function<void()> task) { tasks_->post(std::move(task)); }
  // Runs until the thread's quit message; answers its code.
  int run();
  // Ends the loop with this code; from any thread.
  void quit(int code);

 private:
  std::shared_ptr<TaskWindow> tasks_;
};

}  // namespace quolla::platform::windows
