/*
 * Shows the dialog host's file picker and message boxes, each built on the GTK main loop by a task
 * posted with onLoop while the calling thread blocks on a future, so callers must be on another
 * thread than the loop's. Each dialog keeps its promise as object data; its response handler
 * answers once and empties the holder, and the data's destroy notify answers a still-empty promise
 * with no paths or false. The owner callbacks give the parent window by label and, for boxes, a
 * fallback title.
 */
#include "dialogs.hpp"

#include <future>
#include <utility>
#include <vector>

#include "event_loop.hpp"

namespace quolla::platform::gtk {
namespace {

class DesktopDialogs final : public DialogHost {
 public:
  explicit DesktopDialogs(DialogOwners owners) : owners_(std::move(owners)) {}

  std::vector<std::filesystem::path> pick(const PickerRequest& request) override;
  void showMessage(const MessageRequest& request) override { ask(request, GTK_BUTTONS_OK); }
  bool confirm(const MessageRequest& request) override { return ask(request, GTK_BUTTONS_OK_CANCEL); }

 private:
  // Shared by showMessage and confirm: the buttons pick OK alone or OK and Cancel, and the result
  // is true only for an OK response.
  bool ask(const MessageRequest& request, GtkButtonsType buttons);
  DialogOwners owners_;
};

using PickerAnswer = std::shared_ptr<std::promise<std::vector<std::filesystem::path>>>;
constexpr const char* answerKey = "quolla-answer";

// Gives the waiting worker its answer, once, and lets the picker go; later calls do nothing.
void answerPicker(GtkNativeDialog* chooser, std::vector<std::filesystem::path> chosen) {
  auto* answer = static_cast<PickerAnswer*>(g_object_get_data(G_OBJECT(chooser), answerKey));
  // An empty holder means an answer was already given, for example a response followed by the
  // parent's destroy; returning here keeps set_value from being called twice, which a promise
  // refuses by throwing.
  if (!*answer) return;
  (*answer)->set_value(std::move(chosen));
  // Emptied before the unref, so the destroy notify run when the chooser's last reference goes
  // finds nothing left to answer.
  answer->reset();
  gtk_native_dialog_destroy(chooser);
  g_object_unref(chooser);
}

std::vector<std::filesystem::path> DesktopDialogs::pick(const PickerRequest& request) {
  auto answer = std::make_shared<std::promise<std::vector<std::filesystem::path>>>();
  auto future = answer->get_future();
  onLoop([this, request, answer] {
    const GtkFileChooserAction action =
        request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    // Without a title of the caller's, the picker carries none of the host's own: the system's
    // picker shows its own, in the user's language.
    const char* title = request.title ? request.title->c_str() : nullptr;
    // Null when the window is gone; the picker then opens without a parent and without the destroy
    // hook below.
    GtkWindow* parent = owners_.windowNamed(request.windowLabel);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title, parent, action, request.directory ? "_Select" : "_Open", "_Cancel");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(files, request.multiple ? TRUE : FALSE);
    gtk_file_chooser_set_local_only(files, TRUE);
    if (request.defaultPath) gtk_file_chooser_set_current_folder(files, request.defaultPath->c_str());
    if (!request.directory) {
      for (const auto& filter : request.filters) {
        GtkFileFilter* types = gtk_file_filter_new();
        gtk_file_filter_set_name(types, filter.name.c_str());
        for (const auto& extension : filter.extensions) {
          // Each extension becomes a glob, "png" giving "*.png"; a bare "*" stays as it is and
          // matches every file. The temporary string lives until the call returns.
          gtk_file_filter_add_pattern(types, extension == "*" ? "*" : ("*." + extension).c_str());
        }
        gtk_file_chooser_add_filter(files, types);  // takes the filter
      }
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // A heap copy of the shared pointer keeps the promise alive as long as the chooser; the
    // destroy notify frees it.
    g_object_set_data_full(G_OBJECT(chooser), answerKey, new PickerAnswer(answer), [](gpointer data) {
      // A picker destroyed unanswered counts as cancelled.
      auto* held = static_cast<PickerAnswer*>(data);
      if (*held) (*held)->set_value({});
      delete held;
    });
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer) {
                       std::vector<std::filesystem::path> chosen;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         // Several names when multiple selection is on; the list and its strings
                         // are freed once copied into paths.
                         GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                         for (GSList* name = names; name != nullptr; name = name->next) {
                           chosen.emplace_back(static_cast<char*>(name->data));
                         }
                         g_slist_free_full(names, g_free);
                       }
                       answerPicker(dialog, std::move(chosen));
                     }),
                     nullptr);
    // The picker goes with its window, as the message boxes do: GTK would leave it on the screen,
    // its worker waiting, after the window is gone. Unanswered, it counts as cancelled.
    if (parent != nullptr) {
      // Tied to the chooser with g_signal_connect_object, so the handler is disconnected once the
      // chooser is finalized after its answer.
      g_signal_connect_object(parent, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer chooser) {
                                answerPicker(GTK_NATIVE_DIALOG(chooser), {});
                              }),
                              chooser, GConnectFlags(0));
    }
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
  // Waits until a response, the parent's destroy or the chooser's finalization sets the value.
  return future.get();
}

bool DesktopDialogs::ask(const MessageRequest& request, GtkButtonsType buttons) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  onLoop([this, request, buttons, answer] {
    // Kind wins over buttons: an Error asking to confirm still shows the error icon; only a plain
    // confirm gets the question icon, a plain message the info icon.
    const GtkMessageType type = request.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                                : request.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                : buttons == GTK_BUTTONS_OK_CANCEL     ? GTK_MESSAGE_QUESTION
                                                                       : GTK_MESSAGE_INFO;
    GtkWidget* dialog =
        gtk_message_dialog_new(owners_.windowNamed(request.windowLabel),
                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                               buttons, "%s", request.message.c_str());
    // The request's title wins; otherwise the owner window's title, empty when no window has that
    // label.
    const std::string title = request.title.value_or(owners_.titleOf(request.windowLabel));
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);  // Enter answers OK
    using Answer = std::shared_ptr<std::promise<bool>>;
    // The key's text matches answerKey's, which the response handler below reads back.
    g_object_set_data_full(G_OBJECT(dialog), "quolla-answer", new Answer(answer), [](gpointer data) {
      // A box destroyed with its window, unanswered, counts as cancelled.
      auto* held = static_cast<Answer*>(data);
      if (*held) (*held)->set_value(false);
      delete held;
    });
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* box, gint response, gpointer) {
                       auto* held = static_cast<Answer*>(g_object_get_data(G_OBJECT(box), "quolla-answer"));
                       if (*held) {
                         (*held)->set_value(response == GTK_RESPONSE_OK);
                         // Emptied so the destroy notify, run when the box is finalized after
                         // gtk_widget_destroy, does not answer a second time.
                         held->reset();
                       }
                       gtk_widget_destroy(GTK_WIDGET(box));
                     }),
                     nullptr);
    gtk_widget_show(dialog);
  });
  return future.get();
}

}  // namespace

std::shared_ptr<DialogHost> makeDialogHost(DialogOwners owners) {
  return std::make_shared<DesktopDialogs>(std::move(owners));
}

}  // namespace quolla::platform::gtk
