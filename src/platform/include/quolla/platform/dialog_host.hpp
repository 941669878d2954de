#pragma once

// The native dialogs a platform offers: the file and folder picker and the message and confirm
// boxes. The platform implements this interface (the desktop's native dialogs, the test platform's
// scripted answers); the dialog command set calls it.
//
// Every function is called from a worker thread, never from the event-loop thread, and blocks that
// worker until the user has answered.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quolla::platform {

struct FileTypeFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct PickerRequest {
  std::string windowLabel;  // owner window of the picker
  std::optional<std::string> title;
  std::optional<std::filesystem::path> defaultPath;  // folder to open in, already reduced to a folder
  std::vector<FileTypeFilter> filters;               // file mode only
  bool directory = false;                            // pick folders instead of files
  bool multiple = false;
};

enum class MessageKind { Info, Warning, Error };

struct MessageRequest {
  std::string windowLabel;
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::Info;
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // The chosen paths (absolute), or an empty list when the user cancelled.
  virtual std::vector<std::filesystem::path> pick(const PickerRequest& request) = 0;
  // A message box with one OK button; returns once it is closed.
  virtual void showMessage(const MessageRequest& request) = 0;
  // A box with OK and Cancel; true for OK.
  virtual bool confirm(const MessageRequest& request) = 0;
};

}  // namespace quolla::platform
