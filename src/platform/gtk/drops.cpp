#include "drops.hpp"

#include <utility>

#include "owned.hpp"

namespace quolla::platform::gtk {
namespace {

// The view asks for the dragged data while the pointer moves and at the drop, so the paths are
// kept per drag and handed on only once the drop has happened.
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

void handOverDrop(WebViewWindow& owner, GdkDragContext* drag) {
  auto found = owner.offered.find(drag);
  if (found == owner.offered.end()) return;
  auto paths = std::move(found->second);
  owner.offered.erase(found);
  owner.dropping.erase(drag);
  if (!paths.empty() && owner.options.dropHandler) owner.options.dropHandler(std::move(paths));
}

void onDragDataReceived(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* selection, guint,
                        guint, gpointer data) {
  auto& owner = *static_cast<WebViewWindow*>(data);
  owner.offered[drag] = localPaths(selection);
  if (owner.dropping[drag]) handOverDrop(owner, drag);
}

gboolean onDragDrop(GtkWidget*, GdkDragContext* drag, gint, gint, guint, gpointer data) {
  auto& owner = *static_cast<WebViewWindow*>(data);
  owner.dropping[drag] = true;
  handOverDrop(owner, drag);
  return FALSE;  // the view goes on with its own handling of the drop
}

}  // namespace

void acceptDrops(WebViewWindow& owner) {
  g_signal_connect(owner.view, "drag-data-received", G_CALLBACK(onDragDataReceived), &owner);
  g_signal_connect(owner.view, "drag-drop", G_CALLBACK(onDragDrop), &owner);
}

}  // namespace quolla::platform::gtk
