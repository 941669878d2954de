#include "drops.hpp"

#include <utility>

#include "owned.hpp"

namespace quolla::platform::gtk {
namespace {

GdkAtom uriListTarget() {
  return gdk_atom_intern_static_string("text/uri-list");
}

bool offers(GdkDragContext* drag, GdkAtom wanted) {
  for (GList* target = gdk_drag_context_list_targets(drag); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == wanted) return true;
  }
  return false;
}

// Files and links come as a uri-list, and links also in the forms browsers offer; a drag that
// offers any of these is the window's. Everything else (text, markup) is the view's.
bool isWindowsDrag(GdkDragContext* drag) {
  return offers(drag, uriListTarget()) || offers(drag, gdk_atom_intern_static_string("_NETSCAPE_URL")) ||
         offers(drag, gdk_atom_intern_static_string("text/x-moz-url"));
}

// A file address names a file of this machine when it names no host, "localhost" or this
// machine's own name; any other host's file is not the local path its path reads as.
bool onThisMachine(const gchar* host) {
  return host == nullptr || *host == '\0' || g_ascii_strcasecmp(host, "localhost") == 0 ||
         g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

// The dropped files of a uri-list, as local paths; links and other machines' files are left out.
std::vector<std::filesystem::path> localPaths(GtkSelectionData* selection) {
  std::vector<std::filesystem::path> paths;
  const auto uris = own<g_strfreev>(gtk_selection_data_get_uris(selection));
  if (uris == nullptr) return paths;
  for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
    gchar* host = nullptr;
    const auto file = own<g_free>(g_filename_from_uri(*uri, &host, nullptr));
    const auto hostName = own<g_free>(host);
    if (file != nullptr && onThisMachine(hostName.get())) paths.emplace_back(file.get());
  }
  return paths;
}

// The action the pointer shows over the window: a copy once local files are known to be among
// what is dragged (as the source allows it), and refused otherwise, so that the source does not
// drop what would be turned down.
GdkDragAction offeredAction(const OfferedDrag& kept) {
  if (!kept.paths || kept.paths->empty()) return GdkDragAction(0);
  const GdkDragAction allowed = gdk_drag_context_get_actions(kept.context.get());
  if ((allowed & GDK_ACTION_COPY) != 0) return GDK_ACTION_COPY;
  if ((allowed & GDK_ACTION_LINK) != 0) return GDK_ACTION_LINK;
  return GdkDragAction(0);
}

// Tells the drag's source how its drop went: taken when it named local files, refused otherwise (a
// source shows a refused drop as such, the dragged icon going back).
void finishDrop(OfferedDrag& kept, bool taken) {
  kept.finished = true;
  gtk_drag_finish(kept.context.get(), taken ? TRUE : FALSE, FALSE, kept.dropTime);
}

// What is kept for `drag`; a drag other than the one kept starts afresh in its place (a drop of
// the one before that is still waiting for its files is refused first).
OfferedDrag& keptFor(WebViewWindow& owner, GdkDragContext* drag) {
  if (owner.drag.context.get() != drag) {
    if (owner.drag.dropped && !owner.drag.finished) finishDrop(owner.drag, false);
    owner.drag = {};
    owner.drag.context = own(GDK_DRAG_CONTEXT(g_object_ref(drag)));
  }
  return owner.drag;
}

// How long a drop waits for its files when they had not come before it: a source answers in
// milliseconds; one that has nothing to send (no selection to ask) or never answers has its drop
// refused then, so that no drop is left unfinished.
constexpr guint filesBoundMs = 1000;

void refuseIfStillWaiting(WebViewWindow& owner) {
  owner.drag.waitForFiles = HeldSource(g_timeout_add(
      filesBoundMs,
      [](gpointer data) -> gboolean {
        // The source goes with the kept drag, so this runs only while that drag is kept.
        OfferedDrag& kept = static_cast<WebViewWindow*>(data)->drag;
        kept.waitForFiles.ended();
        if (!kept.finished) finishDrop(kept, false);
        return G_SOURCE_REMOVE;
      },
      &owner));
}

void handOverDrop(WebViewWindow& owner) {
  OfferedDrag& kept = owner.drag;
  if (!kept.dropped || !kept.paths || kept.finished) return;
  auto paths = std::move(*kept.paths);
  finishDrop(kept, !paths.empty());
  if (!paths.empty() && owner.options.dropHandler) owner.options.dropHandler(std::move(paths));
}

// Asks the source for the files, once per drag; the answer goes to onDragDataReceived.
void askForFiles(GtkWidget* view, OfferedDrag& kept, guint time) {
  if (kept.asked || !offers(kept.context.get(), uriListTarget())) return;
  kept.asked = true;
  gtk_drag_get_data(view, kept.context.get(), uriListTarget(), time);
}

// The window's drags never reach the view: it would follow them, and load what is dropped.
gboolean onDragMotion(GtkWidget* view, GdkDragContext* drag, gint, gint, guint time, gpointer data) {
  if (!isWindowsDrag(drag)) return FALSE;
  auto& owner = *static_cast<WebViewWindow*>(data);
  OfferedDrag& kept = keptFor(owner, drag);
  kept.motionTime = time;
  askForFiles(view, kept, time);
  gdk_drag_status(drag, offeredAction(kept), time);
  return TRUE;
}

void onDragLeave(GtkWidget* view, GdkDragContext* drag, guint, gpointer) {
  if (isWindowsDrag(drag)) g_signal_stop_emission_by_name(view, "drag-leave");
}

void onDragDataReceived(GtkWidget* view, GdkDragContext* drag, gint, gint, GtkSelectionData* selection, guint,
                        guint, gpointer data) {
  if (!isWindowsDrag(drag)) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  auto& owner = *static_cast<WebViewWindow*>(data);
  OfferedDrag& kept = keptFor(owner, drag);
  if (kept.finished || gtk_selection_data_get_target(selection) != uriListTarget()) return;
  kept.paths = localPaths(selection);
  if (!kept.dropped) {
    gdk_drag_status(drag, offeredAction(kept), kept.motionTime);
    return;
  }
  handOverDrop(owner);
}

// A drop of the window's is taken from the view here, before its own handling could run, and is
// always finished: handed on with its files, or refused.
gboolean onDragDrop(GtkWidget* view, GdkDragContext* drag, gint, gint, guint time, gpointer data) {
  if (!isWindowsDrag(drag)) return FALSE;
  auto& owner = *static_cast<WebViewWindow*>(data);
  OfferedDrag& kept = keptFor(owner, drag);
  if (kept.finished) return TRUE;
  kept.dropped = true;
  kept.dropTime = time;
  if (kept.paths) {
    handOverDrop(owner);
    return TRUE;
  }
  askForFiles(view, kept, time);
  if (kept.asked)
    refuseIfStillWaiting(owner);
  else
    finishDrop(kept, false);  // no files can come: a link in another form than a uri-list
  return TRUE;
}

}  // namespace

void acceptDrops(WebViewWindow& owner) {
  g_signal_connect(owner.view, "drag-motion", G_CALLBACK(onDragMotion), &owner);
  g_signal_connect(owner.view, "drag-leave", G_CALLBACK(onDragLeave), &owner);
  g_signal_connect(owner.view, "drag-data-received", G_CALLBACK(onDragDataReceived), &owner);
  g_signal_connect(owner.view, "drag-drop", G_CALLBACK(onDragDrop), &owner);
}

}  // namespace quolla::platform::gtk
