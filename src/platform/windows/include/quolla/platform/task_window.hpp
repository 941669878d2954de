#pragma once

// The hidden message-only window through which any thread hands work to the thread that made it:
// the event loop's queue and the web view's mailbox are each one of these. Tasks travel as a
// message to the window, not as thread messages, so that modal loops (dialogs, message boxes,
// window moves) dispatch them too; they run in the order posted, also while an earlier one runs
// such a loop of its own, which then dispatches the next wake-up. A task is code the system calls
// (from the message loop): one that throws is reported on standard error, and the tasks behind it
// still run. Once closed, later tasks are dropped unrun.

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quolla::platform::windows {

class TaskWindow : public std::enable_shared_from_this<TaskWindow> {
 public:
  // On the thread that is to run the tasks; null when the window cannot be made (GetLastError
  // says why). `taskName` names a task in the report of one that failed ("a task of the event loop").
  static std::shared_ptr<TaskWindow> open(std::string taskName);
  virtual ~TaskWindow();
  TaskWindow(const TaskWindow&) = delete;
  TaskWindow& operator=(const TaskWindow&) = delete;

  // From any thread.
  void post(std::function<void()> task);
  // On the window's thread: the task runs once `delay` has passed (unless closed before).
  void postAfter(std::chrono::milliseconds delay, std::function<void()> task);
  // On the window's thread: no task runs after this, and the window goes.
  void close();

 protected:
  explicit TaskWindow(std::string taskName) : taskName_(std::move(taskName)) {}
  // Makes the window; false when it cannot be made.
  bool create();

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void runTasks();
  void runTimed(UINT_PTR timer);
  void runGuarded(const std::function<void()>& task);
  // With the mutex held: makes sure a wake-up message is on its way.
  void wakeLocked();

  std::string taskName_;
  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::map<UINT_PTR, std::function<void()>> timed_;  // the window's thread only
  UINT_PTR nextTimer_ = 1;
  bool closed_ = false;
  bool wakePosted_ = false;  // a wake-up message is posted and not yet handled
};

}  // namespace quolla::platform::windows
