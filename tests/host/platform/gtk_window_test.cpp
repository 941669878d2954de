// The desktop platform's window on a real (virtual) display: the double click on a drag region
// maximizes the window, and a second one restores it. The virtual display has no window manager,
// and maximizing is the window manager's work, so the test stands in for one: it keeps each
// window's _NET_WM_STATE as the window asks for it, by the window managers' own protocol.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <string>

#include "gtk_display.hpp"
#include "quolla/platform/desktop.hpp"
#include "window_state_keeper.hpp"

namespace quolla::platform {
namespace {

using namespace std::chrono_literals;
using testing::WindowStateKeeper;

GtkWindow* shownWindowTitled(const char* title) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (gtk_widget_get_mapped(GTK_WIDGET(window)) && g_strcmp0(gtk_window_get_title(window), title) == 0)
      found = window;
  }
  g_list_free(toplevels);
  return found;
}

WebViewOptions blankPage() {
  WebViewOptions webview;
  webview.label = "main";
  webview.schemes.push_back(
      {"quolla", [](SchemeRequest, SchemeResponder respond) {
         const std::string page = "<!doctype html><title>Quolla</title>";
         respond({200, {{"Content-Type", "text/html"}}, Bytes(page.begin(), page.end())});
       }});
  return webview;
}

TEST(GtkWindow, TogglingTheMaximizedStateMaximizesTheWindowAndThenRestoresIt) {
  gtk::openTestDisplay();
  WindowStateKeeper keeper;
  ASSERT_TRUE(keeper.running()) << "no display for the stand-in window manager";
  auto platform = makeDesktopPlatform();
  ASSERT_TRUE(platform) << platform.error();

  WindowOptions options;
  options.label = "main";
  options.title = "Quolla";
  auto created = (*platform)->createWindow(options, blankPage());
  ASSERT_TRUE(created) << created.error();
  GtkWindow* window = nullptr;
  // Asked of a window that is not yet on the screen, GTK would record the state itself, with no
  // window manager involved.
  ASSERT_TRUE(gtk::loopUntil([&] {
    window = shownWindowTitled("Quolla");
    return window != nullptr && (gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(window))) &
                                 GDK_WINDOW_STATE_WITHDRAWN) == 0;
  })) << "gave up waiting for the window to be on the screen";
  ASSERT_FALSE(gtk_window_is_maximized(window)) << "the window opened maximized";

  for (const bool maximized : {true, false, true}) {
    const auto toggled = (*platform)->toggleMaximize("main");
    ASSERT_TRUE(toggled) << toggled.error();
    EXPECT_TRUE(gtk::loopUntil([&] { return bool(gtk_window_is_maximized(window)) == maximized; }, 5s))
        << "gave up waiting for the window to be " << (maximized ? "maximized" : "restored");
  }

  const auto elsewhere = (*platform)->toggleMaximize("other");
  ASSERT_FALSE(elsewhere) << "a window that does not exist was toggled";
  EXPECT_EQ(elsewhere.error(), windowNotFound);

  gtk_widget_destroy(GTK_WIDGET(window));  // the loop is not turned again: it would end the program
  const auto gone = (*platform)->toggleMaximize("main");
  ASSERT_FALSE(gone) << "a closed window was toggled";
  EXPECT_EQ(gone.error(), windowNotFound);
}

}  // namespace
}  // namespace quolla::platform
