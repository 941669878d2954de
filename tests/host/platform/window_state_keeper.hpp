#pragma once

// A stand-in for the window manager that a virtual display lacks, for the tests of maximizing and
// restoring: it keeps each window's _NET_WM_STATE as the window asks for it, by the window
// managers' own protocol, from an X connection and a thread of its own. It moves and sizes
// nothing.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace quolla::platform::testing {

// Answers the _NET_WM_STATE requests of every window on the display, as a window manager does: it
// adds, removes or toggles the named states in the window's _NET_WM_STATE property. It announces
// itself as a window manager that supports those states.
class WindowStateKeeper {
 public:
  WindowStateKeeper() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    root_ = DefaultRootWindow(display_);
    wmState_ = XInternAtom(display_, "_NET_WM_STATE", False);
    const Atom supported[] = {wmState_, XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                              XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    // Announced as a window manager is: a check window named on the root and on itself.
    check_ = XCreateSimpleWindow(display_, root_, -1, -1, 1, 1, 0, 0, 0);
    const Atom checkAtom = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    for (Window window : {root_, check_}) {
      XChangeProperty(display_, window, checkAtom, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&check_), 1);
    }
    XChangeProperty(display_, root_, XInternAtom(display_, "_NET_SUPPORTED", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(supported), 3);
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XSync(display_, False);
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        while (XPending(display_) > 0) {
          XEvent event;
          XNextEvent(display_, &event);
          if (event.type == ClientMessage && event.xclient.message_type == wmState_) apply(event.xclient);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }

  ~WindowStateKeeper() {
    if (display_ == nullptr) return;
    thread_.request_stop();
    thread_.join();
    XDeleteProperty(display_, root_, XInternAtom(display_, "_NET_SUPPORTED", False));
    XDeleteProperty(display_, root_, XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False));
    XDestroyWindow(display_, check_);
    XCloseDisplay(display_);
  }

  WindowStateKeeper(const WindowStateKeeper&) = delete;
  WindowStateKeeper& operator=(const WindowStateKeeper&) = delete;

  [[nodiscard]] bool running() const { return display_ != nullptr; }

 private:
  void apply(const XClientMessageEvent& request) {
    std::set<Atom> states;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, request.window, wmState_, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      states.insert(atoms, atoms + count);
      XFree(data);
    }
    enum : long { Remove = 0, Add = 1, Toggle = 2 };
    const long action = request.data.l[0];
    for (const long named : {request.data.l[1], request.data.l[2]}) {
      const auto state = static_cast<Atom>(named);
      if (state == None) continue;
      if (action == Add || (action == Toggle && !states.contains(state))) {
        states.insert(state);
      } else if (action == Remove || action == Toggle) {
        states.erase(state);
      }
    }
    const std::vector<Atom> kept(states.begin(), states.end());
    XChangeProperty(display_, request.window, wmState_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kept.data()), int(kept.size()));
    XFlush(display_);
  }

  Display* display_;
  Window root_ = None;
  Window check_ = None;
  Atom wmState_ = None;
  std::jthread thread_;
};

}  // namespace quolla::platform::testing
