#pragma once

// The state of one window with its web view, shared by the parts that serve it: the scheme
// requests, the message channel, drops, closing and reloading, and automation. It lives until the
// platform ends, so late answers and signals may still name it; its window and view are null once
// the window is destroyed.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "owned.hpp"
#include "quolla/platform/platform.hpp"

namespace quolla::platform::gtk {

// The app-local origin: quolla://localhost.
inline constexpr std::string_view appScheme = "quolla";
inline constexpr std::string_view appHost = "localhost";

struct WebViewWindow;

// One served scheme of a window, the data of its request callback.
struct SchemeEntry {
  std::string label;
  SchemeHandler handler;
  WebViewWindow* owner;
};

// The one drag of files or links over the view and what it has offered so far. The drag is
// referenced while it is kept, so that a later drag cannot be given its address and mistaken for
// it; a different drag takes its place, and it is let go then or when the window is destroyed.
// Once its drop has been handed on (or refused) it is finished, and whatever still comes for it is
// ignored.
struct OfferedDrag {
  Owned<GdkDragContext> context;
  std::optional<std::vector<std::filesystem::path>> paths;  // none until its files have arrived
  bool asked = false;                                       // its files have been asked for
  guint32 motionTime = 0;
  bool dropped = false;
  guint32 dropTime = 0;
  bool finished = false;
  HeldSource waitForFiles;  // the bound on a dropped drag's wait for its files
};

struct WebViewWindow {
  WebViewOptions options;
  std::string windowLabel;
  std::string title;
  GtkWidget* window = nullptr;  // both null once the window is destroyed
  WebKitWebView* view = nullptr;
  Owned<WebKitWebContext> context;
  std::vector<std::unique_ptr<SchemeEntry>> schemes;
  OfferedDrag drag;
  std::function<void()> closed;       // tells the platform once the window is gone
  std::function<void(int)> exitWith;  // ends the program with a code, once the window is gone
  std::string firstAddress;
  // A close or a new document waits until the page has finished its saves (or the bound has
  // passed); the navigations that wait are held here.
  enum class Closing : std::uint8_t { No, Flushing, Done } closing = Closing::No;
  std::vector<Owned<WebKitPolicyDecision>> heldNavigations;
  bool navigationFlushing = false;
  bool pageShown = false;            // a page of the app's is committed in a live web process
  std::vector<gint64> terminations;  // when the web process ended, for the crash-loop bound
};

}  // namespace quolla::platform::gtk
