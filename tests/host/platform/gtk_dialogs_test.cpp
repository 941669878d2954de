// The desktop platform's native dialogs on a real (virtual) display: the answer given in a dialog
// reaches the worker that waits for it, and a dialog whose window is destroyed before anyone
// answered goes with the window and answers cancelled, so that no worker waits for ever.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "dialogs.hpp"
#include "gtk_display.hpp"
#include "owned.hpp"

namespace quolla::platform::gtk {
namespace {

using namespace std::chrono_literals;

// The shown dialog of a type (a file chooser, a message box), or null.
GtkWidget* shownDialog(GType type) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
      found = GTK_WIDGET(item->data);
  }
  g_list_free(toplevels);
  return found;
}

// How the test answers a dialog once it is on the screen.
enum class Driver { Respond, DestroyWindow };

struct Case {
  const char* name;
  // Makes the call on a worker, as the dialog command set does, and tells its answer as a text.
  std::function<std::string(DialogHost&, const std::filesystem::path& folder)> call;
  GType (*dialogType)();  // gtk_file_chooser_dialog_get_type, gtk_message_dialog_get_type
  Driver driver;
  int response;          // for Driver::Respond
  const char* expected;  // "{folder}" stands for the test's folder
};

void PrintTo(const Case& check, std::ostream* out) {
  *out << check.name << (check.driver == Driver::Respond ? ", answered" : ", its window destroyed");
}

std::string pickedText(const std::vector<std::filesystem::path>& picked) {
  std::string out;
  for (const auto& path : picked) out += (out.empty() ? "" : ";") + path.string();
  return out.empty() ? "cancelled" : out;
}

class GtkDialogs : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() { openTestDisplay(); }

  void SetUp() override {
    ASSERT_FALSE(folder_.empty()) << "no temporary folder";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Owner");
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<GtkDialogs*>(self)->window_ = nullptr;
                     }),
                     this);
    gtk_widget_show(window_);
    host_ = makeDialogHost({
        .windowNamed =
            [this](std::string_view label) {
              return label == "main" && window_ != nullptr ? GTK_WINDOW(window_) : nullptr;
            },
        .titleOf = [](std::string_view) { return std::string("Owner"); },
    });
  }

  void TearDown() override {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  TemporaryFolder temporary_{"quolla-dialogs-"};
  const std::filesystem::path& folder_ = temporary_.path();
  GtkWidget* window_ = nullptr;
  std::shared_ptr<DialogHost> host_;
};

TEST_P(GtkDialogs, AnswerReachesTheWaitingWorker) {
  const Case& check = GetParam();
  // The worker is detached: a call that never returns fails the test below instead of hanging it.
  auto answer = std::make_shared<std::promise<std::string>>();
  auto answered = answer->get_future();
  std::thread([host = host_, call = check.call, folder = folder_, answer] {
    answer->set_value(call(*host, folder));
  }).detach();

  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(loopUntil([&] { return (dialog = shownDialog(check.dialogType())) != nullptr; }))
      << "gave up waiting for the " << check.name << " dialog to be shown";
  if (check.driver == Driver::Respond) {
    if (check.dialogType() == GTK_TYPE_FILE_CHOOSER_DIALOG) {
      // The chooser reads its folder in the background; answer once it is open on the one asked for.
      ASSERT_TRUE(loopUntil([&] {
        const auto shown = own<g_free>(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)));
        return shown != nullptr && folder_ == shown.get();
      })) << "gave up waiting for the picker to open "
          << folder_;
    }
    gtk_dialog_response(GTK_DIALOG(dialog), check.response);
  } else {
    gtk_widget_destroy(window_);
  }

  ASSERT_TRUE(loopUntil([&] { return answered.wait_for(0s) == std::future_status::ready; }))
      << "gave up waiting for the worker's answer from the " << check.name << " dialog";
  std::string expected = check.expected;
  if (const auto at = expected.find("{folder}"); at != std::string::npos)
    expected.replace(at, 8, folder_.string());
  EXPECT_EQ(answered.get(), expected);
  EXPECT_TRUE(loopUntil([&] { return shownDialog(check.dialogType()) == nullptr; }))
      << "the " << check.name << " dialog is still on the screen after its answer";
}

// The picker's title is the caller's, or none of the host's own, so that the system's picker shows
// its own (the front end gives none).
TEST_F(GtkDialogs, APickerCarriesTheCallersTitleOrNoneOfItsOwn) {
  struct Case {
    const char* name;
    bool directory;
    std::optional<std::string> title;
    const char* shown;  // null: no title
  };
  for (const Case& check : {Case{"folder picker without a title", true, std::nullopt, nullptr},
                            Case{"file picker without a title", false, std::nullopt, nullptr},
                            Case{"folder picker with a title", true, "Pick box", "Pick box"}}) {
    PickerRequest request;
    request.windowLabel = "main";
    request.directory = check.directory;
    request.title = check.title;
    auto answer = std::make_shared<std::promise<std::vector<std::filesystem::path>>>();
    auto answered = answer->get_future();
    std::thread([host = host_, request, answer] { answer->set_value(host->pick(request)); }).detach();

    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(loopUntil([&] { return (dialog = shownDialog(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; }))
        << "gave up waiting for the " << check.name;
    const gchar* title = gtk_window_get_title(GTK_WINDOW(dialog));
    if (check.shown == nullptr) {
      EXPECT_TRUE(title == nullptr || *title == '\0') << check.name << " titled \"" << title << "\"";
    } else {
      EXPECT_STREQ(title, check.shown) << check.name;
    }
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(loopUntil([&] { return answered.wait_for(0s) == std::future_status::ready; }))
        << "gave up waiting for the worker's answer from the " << check.name;
    EXPECT_TRUE(answered.get().empty()) << check.name;
    EXPECT_TRUE(loopUntil([&] { return shownDialog(GTK_TYPE_FILE_CHOOSER_DIALOG) == nullptr; }))
        << "the " << check.name << " is still on the screen after its answer";
  }
}

PickerRequest folderPicker(const std::filesystem::path& folder) {
  PickerRequest request;
  request.windowLabel = "main";
  request.title = "Pick box";
  request.directory = true;
  request.defaultPath = folder;
  return request;
}

MessageRequest box() {
  MessageRequest request;
  request.windowLabel = "main";
  request.message = "Delete the tree?";
  return request;
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, GtkDialogs,
    ::testing::Values(Case{"picker",
                           [](DialogHost& host, const std::filesystem::path& folder) {
                             return pickedText(host.pick(folderPicker(folder)));
                           },
                           gtk_file_chooser_dialog_get_type, Driver::Respond, GTK_RESPONSE_ACCEPT,
                           "{folder}"},
                      Case{"picker",
                           [](DialogHost& host, const std::filesystem::path& folder) {
                             return pickedText(host.pick(folderPicker(folder)));
                           },
                           gtk_file_chooser_dialog_get_type, Driver::DestroyWindow, 0, "cancelled"},
                      Case{"confirm",
                           [](DialogHost& host, const std::filesystem::path&) {
                             return std::string(host.confirm(box()) ? "ok" : "cancelled");
                           },
                           gtk_message_dialog_get_type, Driver::Respond, GTK_RESPONSE_OK, "ok"},
                      Case{"confirm",
                           [](DialogHost& host, const std::filesystem::path&) {
                             return std::string(host.confirm(box()) ? "ok" : "cancelled");
                           },
                           gtk_message_dialog_get_type, Driver::DestroyWindow, 0, "cancelled"},
                      Case{"message",
                           [](DialogHost& host, const std::filesystem::path&) {
                             host.showMessage(box());
                             return std::string("closed");
                           },
                           gtk_message_dialog_get_type, Driver::DestroyWindow, 0, "closed"}),
    [](const ::testing::TestParamInfo<Case>& info) {
      return std::string(info.param.name) +
             (info.param.driver == Driver::Respond ? "_Answered" : "_WindowDestroyed");
    });

}  // namespace
}  // namespace quolla::platform::gtk
