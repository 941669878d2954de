#pragma once

// What the tests on a real (virtual) display share: opening GTK on it, turning the main loop for a
// bounded time, and a temporary folder that goes with the test.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "owned.hpp"
#include "temporary_folder.hpp"

namespace quolla::platform::gtk {

// Opens GTK on the display without the accessibility bus (whose connection the leak checker would
// report) and with GTK's own dialogs in place of a portal's windows outside the process.
inline void openTestDisplay() {
  g_setenv("GTK_USE_PORTAL", "0", TRUE);
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display to open (run under xvfb-run)";
}

// Turns the main loop until `done` holds; false once `limit` has passed.
inline bool loopUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The tests' temporary folder, shared by every C++ test.
using quolla::testing::TemporaryFolder;

}  // namespace quolla::platform::gtk
