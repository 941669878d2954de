#pragma once

// The prompt over a window whose page has stopped answering. The runtime reports such a page again
// and again "every few seconds" while it stays so, at a period of its own; so the prompt is timed by
// how long the page has not answered, which the web view learns by asking it to run a script:
// once the page has not answered for `askAfter` since the first report of a hang, the user is
// asked, once a hang, whether to wait for the page or to reload it. The prompt closes by itself
// a moment after the page answers again.

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "mailbox.hpp"

namespace quolla::platform::windows {

// A window's title, which the boxes shown over it (this prompt, the web view's others) carry.
[[nodiscard]] std::wstring titleOf(HWND window);

class HangPrompt {
 public:
  struct Parts {
    HWND window = nullptr;
    std::shared_ptr<Mailbox> mailbox;
    // Asks the page to run a trivial script; `answered` runs on this thread once it has, never if
    // the page does not answer.
    std::function<void(std::function<void()> answered)> probe;
    // The user chose Reload: `pageAnswered` says whether the page has answered again since the
    // prompt was shown (its saves can then be sent first).
    std::function<void(bool pageAnswered)> reload;
    // Whether the window is closing (no prompt is shown then).
    std::function<bool()> closing;
  };

  static constexpr auto askAfter = std::chrono::seconds(10);

  explicit HangPrompt(Parts parts);
  ~HangPrompt();
  HangPrompt(const HangPrompt&) = delete;
  HangPrompt& operator=(const HangPrompt&) = delete;

  // A report of the runtime that the page does not answer.
  void reported();
  // The page is gone (reloaded, or its renderer failed): a hang in progress is over.
  void forget();

 private:
  struct State;
  static void ask(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace quolla::platform::windows
