#include <quolla/platform/system_boundary.hpp>
#include <quolla/platform/task_window.hpp>

#include <utility>

namespace quolla::platform::windows {
namespace {

constexpr UINT runTasksMessage = WM_APP + 1;
constexpr const wchar_t* className = L"QuollaTaskWindow";

}  // namespace

std::shared_ptr<TaskWindow> TaskWindow::open(std::string taskName) {
  std::shared_ptr<TaskWindow> tasks(new TaskWindow(std::move(taskName)));
  if (!tasks->create()) return nullptr;
  return tasks;
}

bool TaskWindow::create() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = className;
  RegisterClassExW(&windowClass);  // fails harmlessly when already registered
  window_ = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (window_ == nullptr) return false;
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return true;
}

TaskWindow::~TaskWindow() {
  close();
}

void TaskWindow::close() {
  HWND window = nullptr;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    window = std::exchange(window_, nullptr);
    dropped.swap(tasks_);
  }
  timed_.clear();
  if (window != nullptr) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
}

void TaskWindow::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  tasks_.push_back(std::move(task));
  // One message wakes the loop for everything queued until it runs.
  wakeLocked();
}

void TaskWindow::wakeLocked() {
  if (!wakePosted_) wakePosted_ = PostMessageW(window_, runTasksMessage, 0, 0) != 0;
}

void TaskWindow::postAfter(std::chrono::milliseconds delay, std::function<void()> task) {
  if (closed_ || window_ == nullptr) return;
  const UINT_PTR timer = nextTimer_++;
  if (SetTimer(window_, timer, static_cast<UINT>(delay.count()), nullptr) == 0) return;
  timed_.emplace(timer, std::move(task));
}

void TaskWindow::runGuarded(const std::function<void()>& task) {
  guardBoundary(taskName_, [&] { task(); });
}

void TaskWindow::runTimed(UINT_PTR timer) {
  KillTimer(window_, timer);
  const auto found = timed_.find(timer);
  if (found == timed_.end() || closed_) return;
  auto task = std::move(found->second);
  timed_.erase(found);
  runGuarded(task);
}

void TaskWindow::runTasks() {
  {
    std::lock_guard lock(mutex_);
    wakePosted_ = false;
  }
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      // A task may run a modal loop (a dialog, a message box, the web view's creation) that
      // returns only much later; the tasks behind it, and those posted meanwhile, run inside that
      // loop, woken by a message that is already waiting for it.
      if (!tasks_.empty()) wakeLocked();
    }
    runGuarded(task);
  }
}

LRESULT CALLBACK TaskWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != runTasksMessage && message != WM_TIMER)
    return DefWindowProcW(window, message, wParam, lParam);
  return guardBoundary("the task window", LRESULT{0}, [&]() -> LRESULT {
    auto* tasks = reinterpret_cast<TaskWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (tasks == nullptr) return 0;
    // A task may drop the last other owner of the window.
    const auto keep = tasks->shared_from_this();
    if (message == runTasksMessage) {
      keep->runTasks();
    } else {
      keep->runTimed(static_cast<UINT_PTR>(wParam));
    }
    return 0;
  });
}

}  // namespace quolla::platform::windows
