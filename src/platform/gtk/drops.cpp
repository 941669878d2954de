#include "drops.hpp"

#include <utility>

#include "owned.hpp"

namespace quolla::platform::gtk {
namespace {

// The view asks for the dragged data while the pointer moves and at the drop, so the paths are
// kept with the drag over the view and handed on only once the drop has happened.
std::vector<std::filesystem::path> localPaths(GtkSelectionData* selection) {
  std::vector<std::filesystem::path> paths;
  const auto uris = own<g_strfreev>(gtk_selection_data_get_uris(selection));
  if (uris == nullptr) return paths;
  for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
    if (const auto file = own<g_free>(g_filename_from_uri(*uri, nullptr, nullptr)))
      paths.emplace_back(file.get());
  }
  return paths;
}

// What is kept for `drag`; a drag other than the one kept starts afresh in its place.
OfferedDrag& keptFor(WebViewWindow& owner, GdkDragContext* drag) {
  if (owner.drag.context.get() != drag) {
    owner.drag = {};
    owner.drag.context = own(GDK_DRAG_CONTEXT(g_object_ref(drag)));
  }
  return owner.drag;
}

void handOverDrop(WebViewWindow& owner) {
  OfferedDrag& kept = owner.drag;
  if (!kept.dropped || !kept.paths) return;
  auto paths = std::move(*kept.paths);
  owner.drag = {};
  if (!paths.empty() && owner.options.dropHandler) owner.options.dropHandler(std::move(paths));
}

void onDragDataReceived(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* selection, guint,
                        guint, gpointer data) {
  auto& owner = *static_cast<WebViewWindow*>(data);
  keptFor(owner, drag).paths = localPaths(selection);
  handOverDrop(owner);
}

gboolean onDragDrop(GtkWidget*, GdkDragContext* drag, gint, gint, guint, gpointer data) {
  auto& owner = *static_cast<WebViewWindow*>(data);
  keptFor(owner, drag).dropped = true;
  handOverDrop(owner);
  return FALSE;  // the view goes on with its own handling of the drop
}

}  // namespace

void acceptDrops(WebViewWindow& owner) {
  g_signal_connect(owner.view, "drag-data-received", G_CALLBACK(onDragDataReceived), &owner);
  g_signal_connect(owner.view, "drag-drop", G_CALLBACK(onDragDrop), &owner);
}

}  // namespace quolla::platform::gtk
