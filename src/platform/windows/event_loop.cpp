#include "event_loop.hpp"

namespace quolla::platform::windows {
namespace {

constexpr UINT runTasksMessage = WM_APP + 1;
constexpr const wchar_t* className = L"QuollaEventLoop";

}  // namespace

EventLoop::EventLoop() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = className;
  RegisterClassExW(&windowClass);  // fails harmlessly when already registered
  window_ = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (window_ != nullptr) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

EventLoop::~EventLoop() {
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void EventLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  // One message wakes the loop for everything queued until it runs.
  wakeLocked();
}

void EventLoop::wakeLocked() {
  if (!wakePosted_) wakePosted_ = PostMessageW(window_, runTasksMessage, 0, 0) != 0;
}

void EventLoop::quit(int code) {
  post([code] { PostQuitMessage(code); });
}

int EventLoop::run() {
  MSG message{};
  while (true) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got < 0) return 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void EventLoop::runTasks() {
  {
    std::lock_guard lock(mutex_);
    wakePosted_ = false;
  }
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      // A task may run a modal loop (a dialog, the web view's creation) that returns only much
      // later; the tasks behind it, and those posted meanwhile, run inside that loop, woken by a
      // message that is already waiting for it.
      if (!tasks_.empty()) wakeLocked();
    }
    task();
  }
}

LRESULT CALLBACK EventLoop::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == runTasksMessage) {
    if (auto* loop = reinterpret_cast<EventLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA))) loop->runTasks();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace quolla::platform::windows
