#pragma once

// The native dialogs of the dialog command set: the GTK file and folder chooser and the message
// and confirm boxes, each modal to the window of the calling web view. Every dialog is made and
// answered on the main loop while the calling worker waits; a dialog destroyed unanswered (its
// window gone) counts as cancelled, so no worker waits for ever.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <quolla/platform/dialog_host.hpp>

namespace quolla::platform::gtk {

// What the dialogs ask of the platform's windows, on the loop's thread: the window of a label,
// null when it is gone, and its title.
struct DialogOwners {
  std::function<GtkWindow*(std::string_view label)> windowNamed;
  std::function<std::string(std::string_view label)> titleOf;
};

[[nodiscard]] std::shared_ptr<DialogHost> makeDialogHost(DialogOwners owners);

}  // namespace quolla::platform::gtk
