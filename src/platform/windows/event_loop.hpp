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

  // From any thread. Tasks run in the order posted, also while an earlier one runs a modal loop.
  void post(std::function<void()> task);
  // Runs until the thread's quit message; answers its code.
  int run();
  // Ends the loop with this code; from any thread.
  void quit(int code);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void runTasks();
  // With the mutex held: makes sure a wake-up message is on its way.
  void wakeLocked();

  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wakePosted_ = false;  // a wake-up message is posted and not yet handled
};

}  // namespace quolla::platform::windows
