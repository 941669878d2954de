// A drag source in a process of its own, for the desktop tests' real drags: a small window whose
// whole area can be dragged with the left button, offering what a file manager or a browser
// offers for its kind of drag. The test presses, moves and releases the pointer itself.
//
//   quolla-drag-source <x> <y> files <uri>...   text/uri-list and text/plain
//   quolla-drag-source <x> <y> link <uri>       _NETSCAPE_URL, text/uri-list and text/plain
//   quolla-drag-source <x> <y> text <text>      text/plain and its kin
//
// It prints "ready" once its window is on the screen, at x, y (the window's size: 200 by 200),
// then how the drag ended, and ends: "taken" (the target took the drop), "refused" (the target
// was given the drop and turned it down), or "failed" with GTK's reason (no drop was made). With no drop
// within 60 seconds it prints "no drop" and ends with 1.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Offer {
  std::string kind;
  std::vector<std::string> items;
  bool failed = false;
};

enum Target : guint { UriList, NetscapeUrl, Text };

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void onDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint target, guint, gpointer data) {
  const auto& offer = *static_cast<const Offer*>(data);
  switch (target) {
    case UriList: {
      std::vector<gchar*> uris;
      for (const auto& item : offer.items) uris.push_back(const_cast<gchar*>(item.c_str()));
      uris.push_back(nullptr);
      gtk_selection_data_set_uris(selection, uris.data());
      break;
    }
    case NetscapeUrl: {
      const std::string value = offer.items.front() + "\n" + offer.items.front();
      gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                             reinterpret_cast<const guchar*>(value.data()), gint(value.size()));
      break;
    }
    default: {
      std::string text;
      for (const auto& item : offer.items) text += (text.empty() ? "" : "\n") + item;
      gtk_selection_data_set_text(selection, text.c_str(), -1);
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <x> <y> files|link|text <item>...\n", argv[0]);
    return 2;
  }
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  Offer offer{argv[3], {argv + 4, argv + argc}};

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  if (offer.kind == "link")
    gtk_target_list_add(targets, gdk_atom_intern_static_string("_NETSCAPE_URL"), 0, NetscapeUrl);
  if (offer.kind == "files" || offer.kind == "link") gtk_target_list_add_uri_targets(targets, UriList);
  gtk_target_list_add_text_targets(targets, Text);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, nullptr, 0, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK));
  gtk_drag_source_set_target_list(area, targets);
  gtk_target_list_unref(targets);

  g_signal_connect(area, "drag-data-get", G_CALLBACK(onDataGet), &offer);
  g_signal_connect(
      area, "drag-failed",
      G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer data) -> gboolean {
        static_cast<Offer*>(data)->failed = true;
        const std::string line = "failed " + std::to_string(int(result));
        say(line.c_str());
        return TRUE;  // no animation of the icon going back: the test ends sooner
      }),
      &offer);
  g_signal_connect(area, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext* drag, gpointer data) {
                     if (!static_cast<Offer*>(data)->failed)
                       say(gdk_drag_drop_succeeded(drag) ? "taken" : "refused");
                     gtk_main_quit();
                   }),
                   &offer);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     say("ready");
                     return FALSE;
                   }),
                   nullptr);
  g_timeout_add_seconds(
      60,
      [](gpointer) -> gboolean {
        say("no drop");
        std::exit(1);
      },
      nullptr);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
