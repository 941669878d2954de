#pragma once

// Hands work to the thread that made the mailbox (the event-loop thread), from any thread, as a
// message to a message-only window of its own, so that the web view needs nothing of the
// window's event loop. Tasks run in the order posted, also while an earlier one runs a modal loop
// of its own (a message box): that loop dispatches the next wake-up. Once closed, later tasks are
// dropped unrun.

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace quolla::platform::windows {

class Mailbox : public std::enable_shared_from_this<Mailbox> {
 public:
  // On the thread that is to run the tasks; null when the window cannot be made.
  static std::shared_ptr<Mailbox> open();
  ~Mailbox();
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  // From any thread.
  void post(std::function<void()> task);
  // On the mailbox's thread: the task runs once `delay` has passed (unless closed before).
  void postAfter(std::chrono::milliseconds delay, std::function<void()> task);
  // On the mailbox's thread: no task runs after this.
  void close();

 private:
  Mailbox() = default;
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void runTasks();
  // With the mutex held: makes sure a wake-up message is on its way.
  void wakeLocked();
  void runTimed(UINT_PTR timer);

  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::map<UINT_PTR, std::function<void()>> timed_;  // the mailbox's thread only
  UINT_PTR nextTimer_ = 1;
  bool closed_ = false;
  bool wakePosted_ = false;  // a wake-up message is posted and not yet handled
};

}  // namespace quolla::platform::windows
