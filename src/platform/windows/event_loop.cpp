/*
 * Runs the main thread's message loop until a quit message and answers that message's code.
 */
#include "event_loop.hpp"

namespace quolla::platform::windows {

void EventLoop::quit(int code) {
  // PostQuitMessage only reaches the calling thread's queue, so it is posted as a task to run on
  // the loop's thread.
  post([code] { PostQuitMessage(code); });
}

int EventLoop::run() {
  MSG message{};
  while (true) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    // GetMessageW answers -1 when it fails, and the loop then ends with code 1.
    if (got < 0) return 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace quolla::platform::windows
