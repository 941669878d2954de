// The stand-in window manager of window_state_keeper.hpp in a process of its own, for the desktop
// tests of the program's window on a virtual display. It prints "ready" once it answers, and ends
// when its standard input closes, or after 300 seconds.
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "window_state_keeper.hpp"

int main() {
  quolla::platform::testing::WindowStateKeeper keeper;
  if (!keeper.running()) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  pollfd input{STDIN_FILENO, POLLIN, 0};
  char ignored[64];
  while (poll(&input, 1, 300'000) > 0 && read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
  }
  return 0;
}
