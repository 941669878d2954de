#pragma once

// The one small interface between the host and the system it runs on: a window with a web view,
// the event loop, and the native dialogs. Above this line nothing knows which platform runs it;
// below it nothing knows commands, capabilities or assets.
//
// Each platform lives in its own folder (loopback/ for browser-driven tests) and offers one
// factory returning a Platform or the error that kept it from starting. The desktop program
// expects `quolla::platform::makeDesktopPlatform()` of that form, declared in
// <quolla/platform/desktop.hpp> by a library `quolla_platform_desktop`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quolla/platform/dialog_host.hpp>

namespace quolla::platform {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A request to one of the schemes the host serves. `address` is rewritten so that its scheme is
// the scheme's label and its host the rest of the requested host: "quolla://localhost/settings".
struct SchemeRequest {
  std::string method;
  std::string address;
  std::string path;  // the address's path, still percent-encoded, without query or fragment
  Headers headers;
  Bytes body;
  std::string webviewLabel;  // the web view that sent it; empty when it is gone
};

struct SchemeResponse {
  int status = 200;
  Headers headers;
  Bytes body;
};

// Called once per request, on the event-loop thread or later from any thread.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// A text posted on a page's message channel. `evaluate` runs a script in that same page.
struct ChannelMessage {
  std::string webviewLabel;
  std::string pageUrl;
  std::string text;
  std::function<void(std::string script)> evaluate;
};
using MessageHandler = std::function<void(ChannelMessage)>;

struct Scheme {
  std::string label;  // "quolla", "ipc"
  SchemeHandler handler;
};

// A window's icon: rows top to bottom, 4 bytes per pixel (RGBA); no icon when empty. The pixels
// are not copied: they must outlive the window (compiled-in images do).
struct WindowIconImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WindowOptions {
  std::string label;
  std::string title;
  double width = 800;  // inner size, logical pixels
  double height = 600;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  WindowIconImage icon;
};

struct WebViewOptions {
  std::string label;
  std::string firstPath = "/";           // under the first scheme's origin
  std::vector<std::string> pageScripts;  // in injection order, before the page's own
  std::vector<Scheme> schemes;           // the first is the app-local origin
  MessageHandler messageHandler;
  std::filesystem::path dataFolder;  // the web view's profile; created when missing
  // Files and folders dropped onto the window, on the event-loop thread.
  std::function<void(std::vector<std::filesystem::path> paths)> dropHandler;
};

// What a window operation answers for a label with no open window.
inline constexpr std::string_view windowNotFound = "window not found";

class Platform {
 public:
  virtual ~Platform() = default;

  // Whether a web-view runtime is installed, and the dialog shown when none is.
  [[nodiscard]] virtual bool hasWebViewRuntime() const = 0;
  virtual void showMissingRuntimeDialog() = 0;

  // The address under which pages reach a served scheme: "{scheme}" stands for the label, the
  // text ends with "/" (before the percent-encoded path).
  [[nodiscard]] virtual std::string schemeAddress() const = 0;
  // The URL of the app-local origin as pages see it, for the origin checks.
  [[nodiscard]] virtual std::string appOrigin() const = 0;

  // On the event-loop thread only. The data folder first, then the window, then its web view;
  // without a web-view runtime the missing-runtime dialog is shown in place of the web view and
  // the window fails with "no web-view runtime is installed".
  virtual std::expected<void, std::string> createWindow(const WindowOptions& window,
                                                        WebViewOptions webview) = 0;

  // Maximizes the window of the label, or restores it when it is maximized: the double click on a
  // drag region. On the event-loop thread; an error text when no such window is open.
  virtual std::expected<void, std::string> toggleMaximize(std::string_view windowLabel) = 0;

  // Runs the event loop on the calling (main) thread; `ready` runs on its first turn. Returns
  // the exit code once the loop ends (the last window closed: 0).
  virtual int run(std::function<void()> ready) = 0;
  // Ends the loop with this code; from any thread.
  virtual void exit(int code) = 0;
  // Runs the task on the event-loop thread; from any thread.
  virtual void post(std::function<void()> task) = 0;

  // The folder picker and message boxes, for the dialog command set.
  [[nodiscard]] virtual std::shared_ptr<DialogHost> dialogs() = 0;
};

}  // namespace quolla::platform
