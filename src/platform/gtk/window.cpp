/*
 * Builds one window with its web view from the window's and web view's options and returns the
 * state that every other part of the window works on. The web context is made first, with its
 * profile, its served schemes and automation, then the view on that context with the page content,
 * then the GTK window around it. All guards and signal handlers are connected before the first
 * address is loaded, so the first navigation and commit already pass through them. The window's
 * destroy signal nulls the window and view, lets go of the drag and tells the platform.
 */
#include "window.hpp"

#include <cstddef>
#include <system_error>

#include <fmt/core.h>

#include "automation.hpp"
#include "context_menu.hpp"
#include "drops.hpp"
#include "message_channel.hpp"
#include "navigation.hpp"
#include "owned.hpp"
#include "page_lifetime.hpp"
#include "scheme_requests.hpp"

namespace quolla::platform::gtk {
namespace {

// The profile: everything the web view keeps on disk lives in the data folder; none without one.
Owned<WebKitWebContext> makeContext(const std::filesystem::path& dataFolder) {
  Owned<WebKitWebsiteDataManager> data;
  // An empty folder gives an ephemeral profile: nothing is kept on disk.
  if (dataFolder.empty()) {
    data = own(webkit_website_data_manager_new_ephemeral());
  } else {
    const auto folder = dataFolder.string();
    const auto cache = (dataFolder / "cache").string();
    data = own(webkit_website_data_manager_new("base-data-directory", folder.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr));
  }
  return own(webkit_web_context_new_with_website_data_manager(data.get()));
}

void setIcon(GtkWindow* window, const WindowIconImage& image) {
  // Needs at least four bytes (RGBA, 8 bits each) per pixel: a 16 by 16 icon needs 1024 bytes, and
  // a shorter buffer leaves the window without an icon.
  if (image.rgba.empty() || image.rgba.size() < std::size_t(image.width) * image.height * 4) return;
  const auto pixels = own<g_bytes_unref>(g_bytes_new_static(image.rgba.data(), image.rgba.size()));
  const auto icon = own(gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                                  int(image.height), int(image.width * 4)));
  gtk_window_set_icon(window, icon.get());
}

}  // namespace

std::expected<std::unique_ptr<WebViewWindow>, std::string> openWebViewWindow(
    const WindowOptions& options, WebViewOptions webview, std::function<void()> closed,
    std::function<void(int)> exitWith) {
  // The first scheme gives the first address, so a view without schemes has nothing to load.
  if (webview.schemes.empty()) return std::unexpected(std::string("the web view serves no scheme"));
  if (!webview.dataFolder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(webview.dataFolder, error);
    if (error) {
      return std::unexpected(fmt::format("failed to create the web view's data folder {}: {}",
                                         webview.dataFolder.string(), error.message()));
    }
  }
  auto owner = std::make_unique<WebViewWindow>();
  owner->windowLabel = options.label;
  owner->title = options.title;
  owner->options = std::move(webview);
  // A raw pointer to the heap state: it stays the same after `owner` is returned and moved, so the
  // signal handlers can keep it as their data.
  WebViewWindow* state = owner.get();

  state->context = makeContext(state->options.dataFolder);
  // The schemes and automation are set on the context before the view is made on it and before
  // anything is loaded.
  serveSchemes(*state);
  const bool automation = automationRequested();
  if (automation) allowAutomation(*state);

  auto content = makePageContent(*state);
  // On failure the state and its context are released as `owner` goes out of scope; no view or
  // window exists yet.
  if (!content) return std::unexpected(std::move(content.error()));
  state->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state->context.get(), "user-content-manager",
                   content->get(), "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(state->view);
  // The inspector is on only under automation.
  webkit_settings_set_enable_developer_extras(settings, automation ? TRUE : FALSE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  state->window = window;
  gtk_widget_set_name(window, options.label.c_str());
  gtk_window_set_role(GTK_WINDOW(window), options.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), int(options.width), int(options.height));
  gtk_window_set_resizable(GTK_WINDOW(window), options.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(GTK_WINDOW(window), options.decorations ? TRUE : FALSE);
  gtk_window_set_deletable(GTK_WINDOW(window), options.closable ? TRUE : FALSE);
  gtk_window_set_accept_focus(GTK_WINDOW(window), options.focus ? TRUE : FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), options.focus ? TRUE : FALSE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(state->view));
  setIcon(GTK_WINDOW(window), options.icon);

  guardPageLifetime(*state);
  keepAppPage(*state);
  acceptDrops(*state);
  limitContextMenu(*state);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* owner = static_cast<WebViewWindow*>(data);
                     owner->window = nullptr;
                     owner->view = nullptr;
                     // Resetting the drag lets go of its referenced drag context along with the
                     // window.
                     owner->drag = {};
                     owner->closed();
                   }),
                   state);
  // `closed` and `exitWith` are in place before any destroy or crash signal can run, since nothing
  // is loaded before the first address below.
  state->closed = std::move(closed);
  state->exitWith = std::move(exitWith);

  const auto& firstPath = state->options.firstPath;
  state->firstAddress = fmt::format("{}://{}{}", state->options.schemes.front().label, appHost,
                                    firstPath.starts_with('/') ? firstPath : "/" + firstPath);
  // Loaded last, so the first load is already kept to the app's origin and its commit sets
  // pageShown.
  webkit_web_view_load_uri(state->view, state->firstAddress.c_str());
  return owner;
}

}  // namespace quolla::platform::gtk
