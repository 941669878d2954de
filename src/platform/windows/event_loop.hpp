#pragma once

// The main thread's message loop and the queue through which any thread hands it work. Tasks
// travel as a message to a message-only window, not as thread messages, so that modal loops
// (dialogs, window moves) dispatch them too.

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace quolla::platform::windows {

class EventLoop {
 public:
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  [[nodiscard]] bool valid() const { return window_ != nullptr; }

  // From any thread. Tasks run in the order posted.
  void post(std::function<void()> task);
  // Runs until the thread's quit message; answers its code.
  int run();
  // Ends the loop with this code; from any thread.
  void quit(int code);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void runTasks();

  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace quolla::platform::windows
