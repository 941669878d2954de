#include "quolla/platform/desktop.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/core.h>

#include "dialogs.hpp"
#include "event_loop.hpp"
#include "owned.hpp"
#include "page_lifetime.hpp"
#include "web_view_window.hpp"
#include "window.hpp"

namespace quolla::platform {
namespace {

using gtk::WebViewWindow;

class DesktopPlatform final : public Platform {
 public:
  DesktopPlatform()
      : dialogs_(gtk::makeDialogHost({
            .windowNamed = [this](std::string_view label) { return windowNamed(label); },
            .titleOf = [this](std::string_view label) { return titleOf(label); },
        })) {}

  bool hasWebViewRuntime() const override {
    // The runtime is linked in; its web process must be a version this program was built for, one
    // that has every call the program makes (2.40's).
    return webkit_get_major_version() == WEBKIT_MAJOR_VERSION && webkit_get_minor_version() >= 40;
  }

  void showMissingRuntimeDialog() override {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                               "%s", "Could not find the WebKitGTK runtime.");
    gtk_window_set_title(GTK_WINDOW(dialog), "Error");
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s",
        "Make sure WebKitGTK 4.1 (libwebkit2gtk-4.1) is installed with your system's package manager.");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }

  std::string schemeAddress() const override { return fmt::format("{{scheme}}://{}/", gtk::appHost); }
  std::string appOrigin() const override { return fmt::format("{}://{}", gtk::appScheme, gtk::appHost); }

  std::expected<void, std::string> createWindow(const WindowOptions& options,
                                                WebViewOptions webview) override {
    if (!hasWebViewRuntime()) {
      showMissingRuntimeDialog();
      return std::unexpected(std::string("no web-view runtime is installed"));
    }
    auto owner = gtk::openWebViewWindow(
        options, std::move(webview), [this] { windowClosed(); }, [this](int code) { exit(code); });
    if (!owner) return std::unexpected(std::move(owner.error()));
    GtkWidget* window = (*owner)->window;
    ++openWindows_;
    windows_.push_back(std::move(*owner));
    if (options.visible) {
      gtk_widget_show_all(window);
      if (options.focus) gtk_window_present(GTK_WINDOW(window));
    }
    return {};
  }

  std::expected<void, std::string> toggleMaximize(std::string_view label) override {
    GtkWindow* window = windowNamed(label);
    if (window == nullptr) return std::unexpected(std::string(windowNotFound));
    // The window manager maximizes and restores; the window's state is what it last reported.
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
    return {};
  }

  int run(std::function<void()> ready) override {
    // The session's end (SIGTERM, SIGHUP) and an interrupt from the terminal close the windows as
    // the window manager's close does, after the page's saves, and the program ends with 0. GLib
    // takes the signal and hands it to the loop, where the close can safely run.
    std::vector<gtk::HeldSource> signalSources;
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
      signalSources.emplace_back(g_unix_signal_add(
          number,
          [](gpointer data) -> gboolean {
            static_cast<DesktopPlatform*>(data)->closeAll();
            return G_SOURCE_CONTINUE;
          },
          this));
    }
    post(std::move(ready));
    gtk_main();
    std::lock_guard guard(exitLock_);
    return exitCode_.value_or(0);
  }

  void exit(int code) override {
    {
      std::lock_guard guard(exitLock_);
      if (exitCode_) return;
      exitCode_ = code;
    }
    gtk::onLoop([] { gtk_main_quit(); });
  }

  void post(std::function<void()> task) override { gtk::onLoop(std::move(task)); }

  std::shared_ptr<DialogHost> dialogs() override { return dialogs_; }

 private:
  // On the loop's thread: the owner window of a dialog, when it is still open.
  GtkWindow* windowNamed(std::string_view label) {
    for (const auto& owner : windows_) {
      if (owner->windowLabel == label && owner->window != nullptr) return GTK_WINDOW(owner->window);
    }
    return nullptr;
  }
  std::string titleOf(std::string_view label) {
    for (const auto& owner : windows_) {
      if (owner->windowLabel == label) return owner->title;
    }
    return {};
  }

  // On the loop's thread: every open window closes once its page has sent its saves; with none
  // open (not yet made), the program ends at once.
  void closeAll() {
    if (openWindows_ == 0) {
      exit(0);
      return;
    }
    for (const auto& owner : windows_) {
      if (owner->window != nullptr) gtk::closeAfterSaves(*owner);
    }
  }

  void windowClosed() {
    if (--openWindows_ == 0) exit(0);
  }

  std::shared_ptr<DialogHost> dialogs_;
  std::vector<std::unique_ptr<WebViewWindow>> windows_;  // kept to the end: late answers may name them
  int openWindows_ = 0;
  std::mutex exitLock_;
  std::optional<int> exitCode_;
};

}  // namespace

std::expected<std::unique_ptr<Platform>, std::string> makeDesktopPlatform() {
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("failed to initialise GTK: cannot open the display"));
  }
  return std::make_unique<DesktopPlatform>();
}

}  // namespace quolla::platform
