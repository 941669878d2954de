// The Windows platform: one Win32 window per window record, each holding one web view that fills
// its client area, sized in logical pixels at its display's DPI (dpi.cpp); the loop and the task
// queue of event_loop.cpp; the runtime check and its dialog of runtime.cpp; the native dialogs of
// dialogs.cpp.

#include <windows.h>
// windows.h first: OLE's declarations need it.
#include <ole2.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include <quolla/platform/system_boundary.hpp>
#include <quolla/platform/windows.hpp>
#include <quolla/support/utf8_path.hpp>
#include <quolla/support/wide_text.hpp>

#include "dialogs.hpp"
#include "dpi.hpp"
#include "event_loop.hpp"
#include "runtime.hpp"

namespace quolla::platform {
namespace {

constexpr const wchar_t* windowClassName = L"QuollaWindow";
// The application icon's resource number; every window carries it.
constexpr WORD applicationIcon = 32512;

struct Window {
  std::string label;
  std::unique_ptr<WindowsWebView> webView;
  // A close the user asked for waits until the web view lets the window go.
  enum class Closing { No, Waiting, Done } closing = Closing::No;
  bool minimized = false;
};

DWORD styleOf(const WindowOptions& options) {
  DWORD style = options.decorations ? WS_OVERLAPPEDWINDOW : (WS_POPUP | WS_THICKFRAME | WS_SYSMENU);
  if (!options.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME);
  if (!options.maximizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
  if (!options.minimizable) style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
  return style;
}

std::string systemMessage(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

class WindowsPlatform final : public Platform {
 public:
  explicit WindowsPlatform(WindowsParts parts) : parts_(std::move(parts)) {
    if (!parts_.findRuntime) parts_.findRuntime = webViewRuntimeInstalled;
    if (!parts_.openAddress) parts_.openAddress = windows::openWithDefaultHandler;
    dialogs_ = windows::makeDialogHost([this](const std::string& label) { return windowOf(label); });
  }

  // The web views go first, while their windows still exist (their drop targets come off those
  // windows) and OLE is still entered; then the windows; then OLE.
  ~WindowsPlatform() override {
    for (auto& [window, state] : windows_) state.webView.reset();
    for (auto& [window, state] : windows_) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      DestroyWindow(window);
    }
    windows_.clear();
    if (oleEntered_) OleUninitialize();
  }

  std::expected<void, std::string> start() {
    // The windows' thread is a single-threaded apartment with OLE, entered before anything of the
    // web view is asked for: the runtime refuses a thread without one, and drag and drop needs OLE.
    if (const HRESULT entered = OleInitialize(nullptr); FAILED(entered)) {
      return std::unexpected(fmt::format("failed to enter a single-threaded apartment: {} (0x{:08X})",
                                         systemMessage(static_cast<DWORD>(entered)),
                                         static_cast<std::uint32_t>(entered)));
    }
    oleEntered_ = true;
    // Asked once, when the window runtime is created; a loader that is missing or broken is a
    // failure to start, not a machine without the runtime.
    const auto runtime = parts_.findRuntime();
    if (!runtime) return std::unexpected(runtime.error());
    runtime_ = *runtime;
    if (!loop_.valid())
      return std::unexpected("failed to create the event loop: " + systemMessage(GetLastError()));
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = windowClassName;
    windowClass.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(applicationIcon), IMAGE_ICON,
                                                      0, 0, LR_DEFAULTSIZE | LR_SHARED));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(applicationIcon),
                                                        IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return std::unexpected("failed to register the window class: " + systemMessage(GetLastError()));
    }
    return {};
  }

  bool hasWebViewRuntime() const override { return runtime_; }
  void showMissingRuntimeDialog() override { windows::showMissingRuntimeDialog(parts_.openAddress); }

  std::string schemeAddress() const override { return "http://{scheme}.localhost/"; }
  std::string appOrigin() const override { return "http://quolla.localhost"; }

  // The data folder, then the window, then the web view in it; with no runtime installed the
  // user is told so before the web view would be made, and the window fails.
  std::expected<void, std::string> createWindow(const WindowOptions& options,
                                                WebViewOptions webview) override {
    if (!webview.dataFolder.empty()) {
      std::error_code error;
      std::filesystem::create_directories(webview.dataFolder, error);
      if (error) {
        return std::unexpected(fmt::format("failed to create the data folder {}: {}",
                                           utf8Of(webview.dataFolder), error.message()));
      }
    }

    const auto title = widenStrict(options.title);
    if (!title) return std::unexpected(std::string("the window title is not valid UTF-8"));
    const DWORD style = styleOf(options);
    // Which display the system places the window on is known once it exists: it is made at the
    // system's DPI, then given its size at its own before it is shown.
    const SIZE guessed = windows::frameSizeFor(options.width, options.height, style, windows::dpiOf(nullptr));
    const HWND window =
        CreateWindowExW(0, windowClassName, title->c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, guessed.cx,
                        guessed.cy, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (window == nullptr)
      return std::unexpected("failed to create the window: " + systemMessage(GetLastError()));
    if (const SIZE frame =
            windows::frameSizeFor(options.width, options.height, style, windows::dpiOf(window));
        frame.cx != guessed.cx || frame.cy != guessed.cy) {
      SetWindowPos(window, nullptr, 0, 0, frame.cx, frame.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    windows_[window].label = options.label;
    {
      std::lock_guard lock(labelsMutex_);
      labels_[options.label] = window;
    }
    if (!options.closable) EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    if (options.visible) {
      ShowWindow(window, options.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
      if (options.focus) SetForegroundWindow(window);
      UpdateWindow(window);
    }

    if (!runtime_) {
      showMissingRuntimeDialog();
      return std::unexpected(std::string("no web-view runtime is installed"));
    }
    if (!parts_.makeWebView) return std::unexpected(std::string("this program carries no web view"));
    auto made = parts_.makeWebView(window, std::move(webview));
    // Closed by the user while its web view was being made: that is the program's normal end (the
    // loop's quit is already on its way), not a failure to set it up.
    const auto state = windows_.find(window);
    if (state == windows_.end()) return {};
    if (!made) return std::unexpected(made.error());
    state->second.webView = std::move(*made);
    RECT client{};
    GetClientRect(window, &client);
    state->second.webView->resize(client);
    if (options.visible && options.focus) state->second.webView->focus();
    return {};
  }

  std::expected<void, std::string> toggleMaximize(std::string_view label) override {
    const HWND window = windowOf(std::string(label));
    if (window == nullptr) return std::unexpected(std::string(windowNotFound));
    ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE);
    return {};
  }

  int run(std::function<void()> ready) override {
    loop_.post(std::move(ready));
    return loop_.run();
  }
  void exit(int code) override { loop_.quit(code); }
  void post(std::function<void()> task) override { loop_.post(std::move(task)); }

  std::shared_ptr<DialogHost> dialogs() override { return dialogs_; }

 private:
  HWND windowOf(const std::string& label) {
    std::lock_guard lock(labelsMutex_);
    const auto found = labels_.find(label);
    return found == labels_.end() ? nullptr : found->second;
  }

  WindowsWebView* webViewOf(HWND window) {
    const auto found = windows_.find(window);
    return found != windows_.end() ? found->second.webView.get() : nullptr;
  }

  LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_SIZE: {
        const auto found = windows_.find(window);
        if (found == windows_.end()) return 0;
        const bool wasMinimized = std::exchange(found->second.minimized, wParam == SIZE_MINIMIZED);
        if (WindowsWebView* view = found->second.webView.get()) {
          RECT client{};
          GetClientRect(window, &client);
          view->resize(client);
          // Restored: the keys go to the page again.
          if (wasMinimized && wParam != SIZE_MINIMIZED && GetActiveWindow() == window) view->focus();
        }
        return 0;
      }
      case WM_ACTIVATE: {
        // The system gives the focus to the window itself; the page's own window is to have it.
        const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
        if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) {
          if (WindowsWebView* view = webViewOf(window)) view->focus();
        }
        return result;
      }
      case WM_SETFOCUS: {
        if (WindowsWebView* view = webViewOf(window)) view->focus();
        return 0;
      }
      case WM_DPICHANGED: {
        // Moved to a display of another scale, or the scale changed: the system suggests the
        // rectangle that keeps the window's logical size there, and the web view fills the new
        // client area (WM_SIZE does not come when the size in pixels stays the same).
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        if (suggested != nullptr) {
          SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (WindowsWebView* view = webViewOf(window)) {
          RECT client{};
          GetClientRect(window, &client);
          view->resize(client);
        }
        return 0;
      }
      case WM_MOVE:
      case WM_MOVING: {
        if (WindowsWebView* view = webViewOf(window)) view->parentMoved();
        break;
      }
      case WM_CLOSE: {
        // The web view may first let its page finish (its waiting saves); a window without one, or
        // one whose web view has let it go, is destroyed as usual.
        const auto found = windows_.find(window);
        if (found == windows_.end() || !found->second.webView ||
            found->second.closing == Window::Closing::Done)
          break;
        if (found->second.closing == Window::Closing::Waiting) return 0;
        found->second.closing = Window::Closing::Waiting;
        found->second.webView->beforeClose([this, window] {
          // Never from inside the web view's own call: destroying the window destroys the web view.
          loop_.post([this, window] {
            const auto still = windows_.find(window);
            if (still == windows_.end()) return;
            still->second.closing = Window::Closing::Done;
            DestroyWindow(window);
          });
        });
        return 0;
      }
      case closeAndExitMessage: {
        const auto found = windows_.find(window);
        if (found == windows_.end()) break;
        exitCode_ = static_cast<int>(wParam);
        found->second.closing = Window::Closing::Done;
        DestroyWindow(window);
        return 0;
      }
      case WM_DESTROY: {
        const auto found = windows_.find(window);
        if (found == windows_.end()) break;
        {
          std::lock_guard lock(labelsMutex_);
          labels_.erase(found->second.label);
        }
        windows_.erase(found);
        // The last window gone ends the loop with code 0 (or the code a web view asked for).
        if (windows_.empty()) PostQuitMessage(exitCode_);
        return 0;
      }
      default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  // A throw answers 0 (for WM_NCCREATE: the window is not made).
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return windows::guardBoundary("the window's procedure", LRESULT{0}, [&]() -> LRESULT {
      if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
      }
      auto* platform = reinterpret_cast<WindowsPlatform*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (platform == nullptr) return DefWindowProcW(window, message, wParam, lParam);
      return platform->handle(window, message, wParam, lParam);
    });
  }

  WindowsParts parts_;
  bool oleEntered_ = false;
  bool runtime_ = false;
  int exitCode_ = 0;
  windows::EventLoop loop_;
  std::map<HWND, Window> windows_;  // event-loop thread only
  std::mutex labelsMutex_;
  std::map<std::string, HWND> labels_;  // read by dialog workers
  std::shared_ptr<DialogHost> dialogs_;
};

}  // namespace

std::expected<std::unique_ptr<Platform>, std::string> makeWindowsPlatform(WindowsParts parts) {
  // Before the platform's first window (its event loop's): the awareness is the process's, and
  // a window made before it would keep the old one. Not being aware is no reason to stop.
  windows::becomePerMonitorDpiAware();
  auto platform = std::make_unique<WindowsPlatform>(std::move(parts));
  if (auto started = platform->start(); !started) return std::unexpected(started.error());
  return platform;
}

}  // namespace quolla::platform
