#include "mailbox.hpp"

#include <utility>

namespace quolla::platform::windows {
namespace {

constexpr UINT runTasksMessage = WM_APP + 7;
constexpr const wchar_t* className = L"QuollaWebViewMailbox";

}  // namespace

std::shared_ptr<Mailbox> Mailbox::open() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = className;
  RegisterClassExW(&windowClass);  // fails harmlessly when already registered
  std::shared_ptr<Mailbox> mailbox(new Mailbox());
  mailbox->window_ =
      CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (mailbox->window_ == nullptr) return nullptr;
  SetWindowLongPtrW(mailbox->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(mailbox.get()));
  return mailbox;
}

Mailbox::~Mailbox() {
  close();
}

void Mailbox::close() {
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

void Mailbox::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  tasks_.push_back(std::move(task));
  // One message wakes the loop for everything queued until it runs.
  wakeLocked();
}

void Mailbox::wakeLocked() {
  if (!wakePosted_) wakePosted_ = PostMessageW(window_, runTasksMessage, 0, 0) != 0;
}

void Mailbox::postAfter(std::chrono::milliseconds delay, std::function<void()> task) {
  if (closed_ || window_ == nullptr) return;
  const UINT_PTR timer = nextTimer_++;
  if (SetTimer(window_, timer, static_cast<UINT>(delay.count()), nullptr) == 0) return;
  timed_.emplace(timer, std::move(task));
}

void Mailbox::runTimed(UINT_PTR timer) {
  KillTimer(window_, timer);
  const auto found = timed_.find(timer);
  if (found == timed_.end() || closed_) return;
  auto task = std::move(found->second);
  timed_.erase(found);
  task();
}

void Mailbox::runTasks() {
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
      // A task may run a modal loop (a message box) that returns only when the user answers it;
      // the tasks behind it, and those posted meanwhile, run inside that loop, woken by a message
      // that is already waiting for it.
      if (!tasks_.empty()) wakeLocked();
    }
    task();
  }
}

LRESULT CALLBACK Mailbox::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == runTasksMessage) {
    if (auto* mailbox = reinterpret_cast<Mailbox*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      // A task may drop the last other owner of the mailbox.
      const auto keep = mailbox->shared_from_this();
      keep->runTasks();
    }
    return 0;
  }
  if (message == WM_TIMER) {
    if (auto* mailbox = reinterpret_cast<Mailbox*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      const auto keep = mailbox->shared_from_this();
      keep->runTimed(static_cast<UINT_PTR>(wParam));
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace quolla::platform::windows
