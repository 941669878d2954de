/*
 * Dispatches the thread's messages until a condition holds, stopping early on quit, a failed read,
 * or an expired liveness token.
 */
#include "message_pump.hpp"

#include <windows.h>

namespace quolla::platform::windows {

bool pumpUntil(const std::weak_ptr<bool>& alive, const std::function<bool()>& done) {
  MSG message{};
  while (!alive.expired() && !done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // GetMessageW consumed the quit; post it again for the outer loop.
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    if (got < 0) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return !alive.expired();
}

}  // namespace quolla::platform::windows
