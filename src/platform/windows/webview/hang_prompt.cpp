#include "hang_prompt.hpp"

#include <commctrl.h>

#include <string>

#include <quolla/platform/system_boundary.hpp>

namespace quolla::platform::windows {
namespace {

constexpr int waitButton = 1001;
constexpr int reloadButton = 1002;
// While the prompt is shown, the page is asked again this often whether it answers.
constexpr UINT probeEvery = 500;
// The prompt goes this long after the page answered again: a click the user made meanwhile
// still counts.
constexpr auto closeAfterAnswer = std::chrono::seconds(1);

}  // namespace

std::wstring titleOf(HWND window) {
  std::wstring title(256, L'\0');
  title.resize(
      static_cast<std::size_t>(GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
  return title;
}

// Shared with the probes and the prompt's callback, which may outlive the web view for a moment.
struct HangPrompt::State {
  Parts parts;
  bool hanging = false;   // a hang is in progress: reported, and not answered since
  bool asked = false;     // the user was asked in this hang
  bool answered = false;  // the page answered a probe since the hang (or the prompt) began
  std::chrono::steady_clock::time_point answeredAt;
  bool probing = false;    // a probe is out and has not been answered
  std::uint64_t hang = 0;  // the number of the current hang
  HWND prompt = nullptr;   // the prompt, while shown
  bool gone = false;       // the web view is gone

  void probe() {
    if (probing || gone) return;
    probing = true;
    const std::weak_ptr<State> weak = self;
    parts.probe([weak] {
      const auto state = weak.lock();
      if (!state) return;
      state->probing = false;
      if (!state->answered) state->answeredAt = std::chrono::steady_clock::now();
      state->answered = true;
      state->hanging = false;
    });
  }

  std::weak_ptr<State> self;
};

HangPrompt::HangPrompt(Parts parts) : state_(std::make_shared<State>()) {
  state_->parts = std::move(parts);
  state_->self = state_;
}

HangPrompt::~HangPrompt() {
  state_->gone = true;
}

void HangPrompt::reported() {
  auto& state = *state_;
  if (state.hanging || state.prompt != nullptr) {
    state.probe();
    return;
  }
  state.hanging = true;
  state.asked = false;
  state.answered = false;
  const std::uint64_t hang = ++state.hang;
  state.probe();
  // Not from inside the runtime's event: the prompt runs a loop of its own.
  const std::weak_ptr<State> weak = state_;
  state.parts.mailbox->postAfter(std::chrono::duration_cast<std::chrono::milliseconds>(askAfter), [weak,
                                                                                                   hang] {
    const auto held = weak.lock();
    if (!held || held->gone || held->hang != hang || !held->hanging || held->asked || held->parts.closing())
      return;
    ask(held);
  });
}

void HangPrompt::forget() {
  state_->hanging = false;
  state_->probing = false;
  ++state_->hang;
}

void HangPrompt::ask(const std::shared_ptr<State>& held) {
  const auto state = held;  // kept while the prompt is shown
  state->asked = true;
  state->answered = false;
  const HWND window = state->parts.window;
  const std::wstring title = titleOf(window);
  const TASKDIALOG_BUTTON buttons[] = {{waitButton, L"Wait"}, {reloadButton, L"Reload"}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = window;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_CALLBACK_TIMER;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszMainInstruction = L"The page is not responding";
  config.pszContent =
      L"Trees saved so far are kept. You can wait for the page to respond again, or reload it; a "
      L"reload loses the changes of the last moments that the page has not saved yet.";
  config.cButtons = static_cast<UINT>(std::size(buttons));
  config.pButtons = buttons;
  config.nDefaultButton = waitButton;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(state.get());
  config.pfCallback = [](HWND dialog, UINT notification, WPARAM wParam, LPARAM, LONG_PTR data) -> HRESULT {
    // A probe that fails leaves the prompt up, as if the page had not answered.
    return guardBoundary("the prompt for a page that does not answer", HRESULT{S_OK}, [&]() -> HRESULT {
      auto* held = reinterpret_cast<State*>(data);
      switch (notification) {
        case TDN_CREATED:
          held->prompt = dialog;
          break;
        case TDN_TIMER:
          if (held->answered && std::chrono::steady_clock::now() - held->answeredAt >= closeAfterAnswer) {
            PostMessageW(dialog, TDM_CLICK_BUTTON, waitButton, 0);
            break;
          }
          // The page is asked again each period; S_FALSE starts the count again.
          if (static_cast<UINT>(wParam) < probeEvery) break;
          held->probe();
          return S_FALSE;
        case TDN_DESTROYED:
          held->prompt = nullptr;
          break;
        default:
          break;
      }
      return S_OK;
    });
  };
  int chosen = 0;
  TaskDialogIndirect(&config, &chosen, nullptr, nullptr);
  state->prompt = nullptr;
  // The window may have been closed while the prompt was shown, and the web view with it.
  if (state->gone || chosen != reloadButton || state->parts.closing()) return;
  const bool pageAnswered = state->answered;
  state->hanging = false;
  state->probing = false;
  ++state->hang;
  state->parts.reload(pageAnswered);
}

}  // namespace quolla::platform::windows
