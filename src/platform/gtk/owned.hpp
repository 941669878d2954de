#pragma once

// Sole ownership of one thing GLib hands out, released with its own free function when the holder
// goes out of scope: `Owned<GBytes, g_bytes_unref>`, `Owned<gchar, g_free>`, and GObjects with the
// default, `Owned<WebKitWebView>`.

#include <glib-object.h>

#include <memory>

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

// Takes over a reference (or an allocation) the caller owns.
template <auto Free = g_object_unref, typename T>
[[nodiscard]] Owned<T, Free> own(T* thing) {
  return Owned<T, Free>(thing);
}

}  // namespace quolla::platform::gtk
