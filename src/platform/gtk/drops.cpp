#include "drops.hpp"

#include <utility>

#include "owned.hpp"

namespace quolla::platform::gtk {
namespace {

GdkAtom uriListTarget() {
  return gdk_atom_intern_static_string("text/uri-list");
}

// The view asks for the dragged data while the pointer moves, in every form the drag offers; only
// the uri-list names files. The paths are kept with the drag over the view and handed on only
// once the drop has happened.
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

bool offersUriList(GdkDragContext* drag) {
  for (GList* target = gdk_drag_context_list_targets(drag); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uriListTarget()) return true;
  }
  return false;
}

// What is kept for `drag`; a drag other than the one kept starts afresh in its place.
OfferedDrag& keptFor(WebViewWindow& owner, GdkDragContext* drag) {
  if (owner.drag.context.get() != drag) {
    owner.drag = {};
    owner.drag.context = own(GDK_DRAG_CONTEXT(g_object_ref(drag)));
  }
  return owner.drag;
}

// Tells the drag's source how its drop went: taken when it named local files, refused otherwise (a
// source shows a refused drop as such, the dragged icon going back).
void finishDrop(OfferedDrag& kept, bool taken) {
  kept.finished = true;
  gtk_drag_finish(kept.context.get(), taken ? TRUE : FALSE, FALSE, kept.dropTime);
}

void handOverDrop(WebViewWindow& owner) {
  OfferedDrag& kept = owner.drag;
  if (!kept.dropped || !kept.paths || kept.finished) return;
  auto paths = std::move(*kept.paths);
  finishDrop(kept, !paths.empty());
  if (!paths.empty() && owner.options.dropHandler) owner.options.dropHandler(std::move(paths));
}

void onDragDataReceived(GtkWidget* view, GdkDragContext* drag, gint, gint, GtkSelectionData* selection, guint,
                        guint, gpointer data) {
  auto& owner = *static_cast<WebViewWindow*>(data);
  OfferedDrag& kept = keptFor(owner, drag);
  // After the drop the view is no longer in the drag (the drop was not its own), so the answers
  // that come for it then are the window's alone.
  if (kept.dropped) g_signal_stop_emission_by_name(view, "drag-data-received");
  if (kept.finished || gtk_selection_data_get_target(selection) != uriListTarget()) return;
  kept.paths = localPaths(selection);
  handOverDrop(owner);
}

// Every drop is the window's own, never the view's: the view would load a dropped file, link or
// text in place of the application's page. The drop is taken from the view here, before its own
// handling could run.
gboolean onDragDrop(GtkWidget* view, GdkDragContext* drag, gint, gint, guint time, gpointer data) {
  auto& owner = *static_cast<WebViewWindow*>(data);
  OfferedDrag& kept = keptFor(owner, drag);
  if (kept.finished) return TRUE;
  kept.dropped = true;
  kept.dropTime = time;
  if (kept.paths) {
    handOverDrop(owner);
  } else if (offersUriList(drag) && gdk_drag_get_selection(drag) != GDK_NONE) {
    // The view may not have asked for the files yet; the answer goes to onDragDataReceived.
    gtk_drag_get_data(view, drag, uriListTarget(), time);
  } else if (!offersUriList(drag)) {
    finishDrop(kept, false);  // no files among what is dropped: nothing to do
  }
  return TRUE;
}

}  // namespace

void acceptDrops(WebViewWindow& owner) {
  g_signal_connect(owner.view, "drag-data-received", G_CALLBACK(onDragDataReceived), &owner);
  g_signal_connect(owner.view, "drag-drop", G_CALLBACK(onDragDrop), &owner);
}

}  // namespace quolla::platform::gtk
