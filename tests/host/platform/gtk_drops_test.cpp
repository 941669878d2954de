// Files dropped onto the desktop window's web view on a real (virtual) display: the view asks for
// the dragged text/uri-list while the pointer moves and the window asks again at the drop, and the
// window's drop handler must hear of the dropped files once, at the drop, as local paths (files of
// this machine only). Every drop of files or links is the window's own and is finished: the view
// never handles one. Text is the view's, as in any text field.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "drops.hpp"
#include "gtk_display.hpp"
#include "owned.hpp"

namespace quolla::platform::gtk {
namespace {

using namespace std::chrono_literals;
using Paths = std::vector<std::filesystem::path>;

// The selection data a drag source hands out for text/uri-list, made the way GTK makes it for a
// real drag: the test owns a selection of its own and asks for its contents.
Owned<GtkSelectionData, gtk_selection_data_free> uriListOffered(const std::vector<std::string>& uris) {
  std::vector<gchar*> list;
  for (const auto& uri : uris) list.push_back(const_cast<gchar*>(uri.c_str()));
  list.push_back(nullptr);

  GtkClipboard* clipboard = gtk_clipboard_get(gdk_atom_intern_static_string("QUOLLA_TEST_DRAG"));
  static const GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  const bool owned = gtk_clipboard_set_with_data(
      clipboard, &target, 1,
      [](GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
        gtk_selection_data_set_uris(selection, static_cast<gchar**>(data));
      },
      [](GtkClipboard*, gpointer) {}, list.data());
  if (!owned) return nullptr;

  GtkSelectionData* received = nullptr;
  gtk_clipboard_request_contents(
      clipboard, gdk_atom_intern_static_string("text/uri-list"),
      [](GtkClipboard*, GtkSelectionData* selection, gpointer data) {
        *static_cast<GtkSelectionData**>(data) = gtk_selection_data_copy(selection);
      },
      &received);
  const bool answered = loopUntil([&] { return received != nullptr; });
  gtk_clipboard_clear(clipboard);
  if (!answered) return nullptr;
  return own<gtk_selection_data_free>(received);
}

class GtkDrops : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { openTestDisplay(); }

  void SetUp() override {
    ASSERT_FALSE(folder_.empty()) << "no temporary folder";
    owner_.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    owner_.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(owner_.window), GTK_WIDGET(owner_.view));
    gtk_widget_show_all(owner_.window);
    owner_.options.dropHandler = [this](Paths paths) { handed_.push_back(std::move(paths)); };
    acceptDrops(owner_);
    g_signal_connect(
        owner_.view, "drag-drop",
        G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self) -> gboolean {
          static_cast<GtkDrops*>(self)->reachedView_ = true;
          return TRUE;  // the view itself is left out: these drags come from no source
        }),
        this);

    const auto base = own<g_free>(g_filename_to_uri(folder_.c_str(), nullptr, nullptr));
    ASSERT_NE(base, nullptr) << "no file URI for " << folder_;
    const std::string folderUri = base.get();
    const auto named =
        own<g_free>(g_filename_to_uri((folder_ / "named.json").c_str(), g_get_host_name(), nullptr));
    ASSERT_NE(named, nullptr) << "no file URI with this machine's name " << g_get_host_name();
    selection_ = uriListOffered({
        folderUri + "/plain.json",
        folderUri + "/with%20space%20%C3%A9t%C3%A9",  // "with space été"
        "https://example.com/remote.json",            // not a local file: left out
        "file://localhost" + folder_.string() + "/on-localhost.json", named.get(),
        "file://another-machine.example" + folder_.string() + "/elsewhere.json",  // another's: left out
        "file://localhost.example" + folder_.string() + "/not-localhost.json",    // so is this one
    });
    ASSERT_NE(selection_, nullptr) << "gave up waiting for the test's own text/uri-list selection";
    expected_ = {folder_ / "plain.json", folder_ / "with space \u00e9t\u00e9", folder_ / "on-localhost.json",
                 folder_ / "named.json"};
    laterSelection_ = uriListOffered({folderUri + "/later.json"});
    ASSERT_NE(laterSelection_, nullptr) << "gave up waiting for the test's second text/uri-list selection";
    laterExpected_ = {folder_ / "later.json"};
  }

  void TearDown() override {
    if (owner_.window != nullptr) gtk_widget_destroy(owner_.window);
  }

  // A drag of the display's own kind, begun on the window, as the view meets them. Its source
  // allows a copy, a move and a link, as a file manager's does; a motion towards no window only
  // records them.
  Owned<GdkDragContext> newDrag(const char* offered = "text/uri-list") {
    GList* targets = g_list_append(nullptr, GDK_ATOM_TO_POINTER(gdk_atom_intern(offered, FALSE)));
    GdkDragContext* made = gdk_drag_begin(gtk_widget_get_window(owner_.window), targets);
    g_list_free(targets);
    gdk_drag_motion(made, nullptr, GDK_DRAG_PROTO_NONE, 0, 0, GDK_ACTION_COPY,
                    GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK), 0);
    return own(made);
  }

  // The pointer moving over the view with the drag.
  void movesOver(GdkDragContext* drag) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(owner_.view, "drag-motion", drag, 10, 10, 0u, &handled);
  }

  void dataArrives(GdkDragContext* drag, GtkSelectionData* selection = nullptr) {
    if (selection == nullptr) selection = selection_.get();
    g_signal_emit_by_name(owner_.view, "drag-data-received", drag, 10, 10, selection, 0u, 0u);
  }
  // True when the drop went on to the view's own handling, which runs after every handler connected
  // before it (the test's probe, connected last, stands for it).
  bool dropped(GdkDragContext* drag) {
    reachedView_ = false;
    gboolean handled = FALSE;
    g_signal_emit_by_name(owner_.view, "drag-drop", drag, 10, 10, 0u, &handled);
    return reachedView_;
  }

  TemporaryFolder temporary_{"quolla-drops-XXXXXX"};
  const std::filesystem::path& folder_ = temporary_.path();
  WebViewWindow owner_;
  Owned<GtkSelectionData, gtk_selection_data_free> selection_;
  Paths expected_;
  Owned<GtkSelectionData, gtk_selection_data_free> laterSelection_;  // offers other paths
  Paths laterExpected_;
  std::vector<Paths> handed_;
  bool reachedView_ = false;
};

TEST_F(GtkDrops, DroppedFilesReachTheHandlerOnceAtTheDrop) {
  const auto drag = newDrag();
  dataArrives(drag.get());  // asked for while the pointer moves over the view
  dataArrives(drag.get());
  EXPECT_TRUE(handed_.empty()) << "paths were handed on before anything was dropped";
  dropped(drag.get());
  dataArrives(drag.get());  // asked once more for the drop itself
  ASSERT_EQ(handed_.size(), 1u) << "the drop was not handed on exactly once";
  EXPECT_EQ(handed_[0], expected_);
}

// A drop made before the view's first request has been answered is handed on when the data comes.
TEST_F(GtkDrops, ADropBeforeTheDataIsHandedOnWhenItArrives) {
  const auto drag = newDrag();
  dropped(drag.get());
  EXPECT_TRUE(handed_.empty()) << "something was handed on before any data arrived";
  dataArrives(drag.get());
  dataArrives(drag.get());
  ASSERT_EQ(handed_.size(), 1u) << "the drop was not handed on exactly once";
  EXPECT_EQ(handed_[0], expected_);
}

// A drop whose files never come (a source with nothing to send, or one that does not answer) is
// still finished, refused, within a bound; files that come after that are not handed on.
TEST_F(GtkDrops, ADropWhoseFilesNeverComeIsRefusedWithinTheBound) {
  const auto drag = newDrag();
  dropped(drag.get());
  EXPECT_FALSE(owner_.drag.finished) << "the drop did not wait for its files";
  EXPECT_TRUE(loopUntil([&] { return owner_.drag.finished; }, 5s))
      << "gave up waiting for the drop without files to be finished";
  dataArrives(drag.get());
  EXPECT_TRUE(handed_.empty()) << "files that came after the drop was refused were handed on";
}

// A drag that leaves without a drop hands nothing on, and a later drop hands on its own paths only.
TEST_F(GtkDrops, ADragWithoutADropHandsNothingOn) {
  const auto passing = newDrag();
  dataArrives(passing.get());
  const auto other = newDrag();
  dropped(other.get());
  EXPECT_TRUE(handed_.empty()) << "a drop handed on the paths of another drag";
}

// A drag that left without a drop may be freed and its address given to a later drag. Met again
// after another drag, the first drag's context stands for such a later drag at the same address:
// dropped before its data has come it hands on nothing, and then only the paths that came for it.
TEST_F(GtkDrops, ADragAtAnAddressSeenBeforeHandsOnOnlyItsOwnPaths) {
  const auto first = newDrag();
  dataArrives(first.get());  // it leaves without a drop
  const auto between = newDrag();
  dataArrives(between.get());
  dropped(first.get());
  EXPECT_TRUE(handed_.empty()) << "the drop handed on paths offered by an earlier drag";
  dataArrives(first.get(), laterSelection_.get());
  ASSERT_EQ(handed_.size(), 1u) << "the drop was not handed on exactly once";
  EXPECT_EQ(handed_[0], laterExpected_);
}

// A drop of files or links is taken from the view, which would load a dropped file or link in
// place of the page, and is finished at once or when its files arrive; only local files reach the
// handler. While the pointer is over the window it shows a copy for local files and a refusal for
// anything else, so that a source never drops what would be turned down. Text goes on to the view,
// to be dropped into a field.
TEST_F(GtkDrops, FilesAndLinksAreTakenFromTheViewAndFinishedTextIsTheViews) {
  const auto onlyRemote = uriListOffered({"https://example.com/a-link", "file://another-machine.example/a"});
  ASSERT_NE(onlyRemote, nullptr) << "gave up waiting for the test's link selection";
  struct Case {
    const char* name;
    const char* offered;
    GtkSelectionData* selection;  // what arrives for the drag; none when nothing is asked for
    bool toView;
    Paths handed;
    GdkDragAction shown;  // what the pointer shows over the window, for the window's drags
  };
  for (const Case& drop : {
           Case{"local files", "text/uri-list", selection_.get(), false, expected_, GDK_ACTION_COPY},
           Case{"a link", "text/uri-list", onlyRemote.get(), false, {}, GdkDragAction(0)},
           Case{"a link in a browser's own form", "_NETSCAPE_URL", nullptr, false, {}, GdkDragAction(0)},
           Case{"a link in another browser's form", "text/x-moz-url", nullptr, false, {}, GdkDragAction(0)},
           Case{"text", "text/plain", nullptr, true, {}, GdkDragAction(0)},
           Case{"text in another form", "UTF8_STRING", nullptr, true, {}, GdkDragAction(0)},
       }) {
    handed_.clear();
    const auto drag = newDrag(drop.offered);
    if (!drop.toView) movesOver(drag.get());
    if (drop.selection != nullptr) dataArrives(drag.get(), drop.selection);
    if (!drop.toView) {
      movesOver(drag.get());
      EXPECT_EQ(gdk_drag_context_get_selected_action(drag.get()), drop.shown)
          << "the action shown over the window for " << drop.name;
    }
    EXPECT_EQ(dropped(drag.get()), drop.toView) << "the drop of " << drop.name;
    if (!drop.toView) {
      EXPECT_TRUE(owner_.drag.context.get() == drag.get() && owner_.drag.finished)
          << "the drop of " << drop.name << " was never finished";
    }
    if (drop.handed.empty()) {
      EXPECT_TRUE(handed_.empty()) << "a drop of " << drop.name << " was handed on";
    } else {
      ASSERT_EQ(handed_.size(), 1u) << "the drop of " << drop.name << " was not handed on once";
      EXPECT_EQ(handed_[0], drop.handed);
    }
  }
}

}  // namespace
}  // namespace quolla::platform::gtk
