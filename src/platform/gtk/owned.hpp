#pragma once

// Sole ownership of one thing GLib hands out, released with its own free function when the holder
// goes out of scope: `Owned<GBytes, g_bytes_unref>`, `Owned<gchar, g_free>`, and GObjects with the
// default, `Owned<WebKitWebView>`; and a main-loop source, `HeldSource`.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace quolla::platform::gtk {

template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* thing) const {
    Free(thing);
  }
};

template <typename T, auto Free = g_object_unref>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

// A main-loop source of one's own (a timeout, a signal watch), removed when its holder goes. A source that
// has ended by itself is let go of with `ended` first.
class HeldSource {
 public:
  HeldSource() = default;
  explicit HeldSource(guint id) : id_(id) {}
  HeldSource(HeldSource&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  HeldSource& operator=(HeldSource&& other) noexcept {
    if (this != &other) {
      remove();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~HeldSource() { remove(); }

  void ended() { id_ = 0; }

 private:
  void remove() {
    if (id_ != 0) g_source_remove(std::exchange(id_, 0));
  }
  guint id_ = 0;
};

// Takes over a reference (or an allocation) the caller owns.
template <auto Free = g_object_unref, typename T>
[[nodiscard]] Owned<T, Free> own(T* thing) {
  return Owned<T, Free>(thing);
}

}  // namespace quolla::platform::gtk
