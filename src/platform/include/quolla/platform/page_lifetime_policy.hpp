#pragma once

// How long a window waits for its page's saves, and how often a page that crashed is loaded again,
// with what the user is told when it keeps crashing: the same on every desktop platform, so read
// by each platform's own page-lifetime code (the GTK window, the Windows web view). The platform
// code does the waiting, the reloading and the showing; this says only how long and how often.

#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

namespace quolla::platform::page_lifetime {

// How long a close, a new document or the session's end waits for the page to finish its saves.
// A save is one read and one whole-file write of a tree: tens of milliseconds, a few hundred for a
// tree of thousands of nodes on a slow disk. Five seconds covers that many times over, while a
// page that hangs or never answers keeps the window only briefly.
inline constexpr std::chrono::milliseconds saveBound{5000};

// The page's process ending (a crash, or memory running out) would leave the window frozen on its
// last frame, so the page is loaded again, on its own address. A page that keeps ending is not
// loaded a fourth time within a minute: instead of a reload loop, the user is told so over the
// window, which then closes and ends the program with 1.
inline constexpr std::size_t reloadsPerMinute = 3;
inline constexpr std::chrono::seconds reloadWindow{60};

// What the user is told then: the headline, and the detail below it.
inline constexpr std::string_view crashHeadline = "The page stopped working again and again.";
inline constexpr std::string_view crashDetail =
    "It ended four times within a minute, so it is not loaded again. Trees saved so far are kept; the "
    "window closes.";

// Counts one more ending of the page at `now` in `endings` (earlier endings, in the platform's own
// clock; those older than `window` are forgotten) and says whether the page may be loaded again.
template <class Instant, class Span>
[[nodiscard]] bool mayReloadAgain(std::vector<Instant>& endings, Instant now, Span window) {
  std::erase_if(endings, [&](const Instant& at) { return now - at > window; });
  endings.push_back(now);
  return endings.size() <= reloadsPerMinute;
}

}  // namespace quolla::platform::page_lifetime
