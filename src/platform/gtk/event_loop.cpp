#include "event_loop.hpp"

#include <glib.h>

namespace quolla::platform::gtk {

// g_idle_add is safe from any thread; the task is freed with its source, run or not.
void onLoop(std::function<void()> task) {
  auto* held = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool onLoopThread() {
  return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

}  // namespace quolla::platform::gtk
