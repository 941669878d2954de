#pragma once

// The Windows platform: Win32 windows with the event loop on the main thread, the task dialog
// shown when no web-view runtime is installed, and the native dialogs. The web view inside each
// window comes from a factory handed in (the WebView2 host, or a test's stand-in), so that the
// window, its loop and its dialogs are tested without a web-view runtime.

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <quolla/platform/platform.hpp>

namespace quolla::platform {

// A web view living in a window's client area.
class WindowsWebView {
 public:
  virtual ~WindowsWebView() = default;
  // The client area changed size; the web view fills it.
  virtual void resize(const RECT& bounds) = 0;
  // The user asked to close the window. `done` runs once, on the event-loop thread, when the window
  // may go: at once, or once the page has finished its waiting work or a bound has passed.
  virtual void beforeClose(std::function<void()> done) { done(); }
  // The window was shown, activated or restored: the page takes the keyboard focus.
  virtual void focus() {}
  // The window moved on the screen.
  virtual void parentMoved() {}
};

// Sent to a window by its web view: the window goes at once, without asking the page, and once no
// window is left the event loop ends with the code in wParam (in place of 0).
inline constexpr UINT closeAndExitMessage = WM_APP + 40;

// Creates the web view of a window that already exists, on the event-loop thread. The data
// folder in `options` exists when this is called.
using WindowsWebViewFactory = std::function<std::expected<std::unique_ptr<WindowsWebView>, std::string>(
    HWND window, WebViewOptions options)>;

struct WindowsParts {
  WindowsWebViewFactory makeWebView;
  // Whether a web-view runtime is installed; asked once, when the platform is created, and an
  // error fails the platform. Empty: the loader beside the program is asked for the installed
  // runtime's version.
  std::function<std::expected<bool, std::string>()> findRuntime;
  // Opens an address with the system's default handler (the link of the missing-runtime dialog).
  // Empty: the shell's open action.
  std::function<void(const std::wstring& address)> openAddress;
};

// The address of the vendor's download page that the missing-runtime dialog links to.
inline constexpr const wchar_t* webViewDownloadAddress =
    L"https://developer.microsoft.com/microsoft-edge/webview2/";

// The two functions of the web-view loader that the program calls.
inline constexpr const char* webViewVersionFunction = "GetAvailableCoreWebView2BrowserVersionString";
inline constexpr const char* webViewCreateFunction = "CreateCoreWebView2EnvironmentWithOptions";

// WebView2Loader.dll beside the program (never one on the search path), loaded and kept loaded:
// its module, or an error naming the file when it is missing or is not a loader (it lacks one of
// the two functions above).
std::expected<HMODULE, std::string> webViewLoader();

// Asks that loader for the installed runtime's version: true when it names one, false when it
// finds none, an error when the loader itself is missing or broken.
std::expected<bool, std::string> webViewRuntimeInstalled();

std::expected<std::unique_ptr<Platform>, std::string> makeWindowsPlatform(WindowsParts parts);

// Whether the process has a standard error that can be written to; a program started from
// Explorer, as any GUI program, has none.
bool hasStandardError();

// For a failure that ends the program: when the process has no standard error, on which the
// message also goes, shows it in an error box ("Error", the system's error icon, one OK button)
// and returns once the user has dismissed it; otherwise does nothing.
void showFatalFailureWithoutStandardError(const std::string& message);

}  // namespace quolla::platform
