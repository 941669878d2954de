// Every dialog blocks the calling worker, never the event loop. The file dialog runs on a thread
// of its own per call, set up as a single-threaded apartment, since the shell's dialog objects
// live in one; several may be open at once, each modal over its window.

#include "dialogs.hpp"

#include <windows.h>
// windows.h first: the shell's headers need its declarations.
#include <shobjidl.h>

#include <map>
#include <mutex>
#include <thread>

#include <quolla/platform/system_boundary.hpp>
#include <quolla/support/wide_text.hpp>

namespace quolla::platform::windows {
namespace {

// Releases a COM interface when it goes out of scope.
template <typename Interface>
class ComPointer {
 public:
  ComPointer() = default;
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  ~ComPointer() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  Interface** put() { return &pointer_; }
  Interface* operator->() const { return pointer_; }
  [[nodiscard]] Interface* get() const { return pointer_; }

 private:
  Interface* pointer_ = nullptr;
};

class ApartmentScope {
 public:
  ApartmentScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ApartmentScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  [[nodiscard]] bool ready() const { return SUCCEEDED(result_); }

 private:
  HRESULT result_;
};

std::optional<std::filesystem::path> pathOf(IShellItem* item) {
  PWSTR name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || name == nullptr) return std::nullopt;
  std::filesystem::path path{std::wstring(name)};
  CoTaskMemFree(name);
  return path;
}

std::vector<std::filesystem::path> runFileDialog(const PickerRequest& request, HWND owner) {
  ApartmentScope apartment;
  if (!apartment.ready()) return {};
  ComPointer<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(dialog.put())))) {
    return {};
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
  if (request.directory) options |= FOS_PICKFOLDERS;
  if (request.multiple) options |= FOS_ALLOWMULTISELECT;
  if (!request.directory) options |= FOS_FILEMUSTEXIST;
  dialog->SetOptions(options);

  if (request.title) {
    if (const auto title = widenStrict(*request.title)) dialog->SetTitle(title->c_str());
  }
  if (request.defaultPath) {
    // A folder the shell cannot find is ignored.
    ComPointer<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(request.defaultPath->c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(folder.put())))) {
      dialog->SetFolder(folder.get());
    }
  }

  // The file types: each filter's name and its extensions as "*.ext" patterns.
  std::vector<std::wstring> names;
  std::vector<std::wstring> patterns;
  for (const auto& filter : request.filters) {
    std::wstring pattern;
    for (const auto& extension : filter.extensions) {
      const auto wide = widenStrict(extension);
      if (!wide) continue;
      if (!pattern.empty()) pattern += L';';
      pattern += L"*." + *wide;
    }
    names.push_back(widenStrict(filter.name).value_or(L""));
    patterns.push_back(pattern.empty() ? L"*" : pattern);
  }
  std::vector<COMDLG_FILTERSPEC> specs;
  for (std::size_t index = 0; index < names.size(); ++index) {
    specs.push_back({names[index].c_str(), patterns[index].c_str()});
  }
  if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());

  if (FAILED(dialog->Show(owner))) return {};  // cancelled, or the dialog could not be shown

  std::vector<std::filesystem::path> chosen;
  ComPointer<IShellItemArray> items;
  if (FAILED(dialog->GetResults(items.put()))) return {};
  DWORD count = 0;
  items->GetCount(&count);
  for (DWORD index = 0; index < count; ++index) {
    ComPointer<IShellItem> item;
    if (FAILED(items->GetItemAt(index, item.put()))) continue;
    if (auto path = pathOf(item.get())) chosen.push_back(std::move(*path));
  }
  return chosen;
}

// Several dialogs may be open over one window at once, each modal over it. A dialog disables its
// window while it is open and enables it again when it closes, so closing the first of two would
// free the window while the second is still open (and one opened over a window that was already
// disabled may leave it disabled when it closes). So the dialogs over each window are counted:
// when one closes, its window is disabled again while another is still open, and enabled once
// none is.
class ModalOwners {
 public:
  void opened(HWND owner) {
    if (owner == nullptr) return;
    std::lock_guard lock(mutex_);
    ++open_[owner];
  }

  void closed(HWND owner) {
    if (owner == nullptr) return;
    std::lock_guard lock(mutex_);
    const int remaining = --open_[owner];
    if (remaining == 0) open_.erase(owner);
    if (IsWindow(owner) != FALSE) EnableWindow(owner, remaining == 0 ? TRUE : FALSE);
  }

 private:
  std::mutex mutex_;
  std::map<HWND, int> open_;
};

// Counts one dialog over `owner` for as long as it lives.
class ModalOver {
 public:
  ModalOver(ModalOwners& owners, HWND owner) : owners_(owners), owner_(owner) { owners_.opened(owner_); }
  ModalOver(const ModalOver&) = delete;
  ModalOver& operator=(const ModalOver&) = delete;
  ~ModalOver() { owners_.closed(owner_); }

 private:
  ModalOwners& owners_;
  HWND owner_;
};

UINT iconOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return MB_ICONWARNING;
    case MessageKind::Error:
      return MB_ICONERROR;
    case MessageKind::Info:
      break;
  }
  return MB_ICONINFORMATION;
}

class WindowsDialogs final : public DialogHost {
 public:
  explicit WindowsDialogs(std::function<HWND(const std::string&)> ownerOf) : ownerOf_(std::move(ownerOf)) {}

  std::vector<std::filesystem::path> pick(const PickerRequest& request) override {
    const HWND owner = ownerOf_(request.windowLabel);
    const ModalOver modal(owners_, owner);
    std::vector<std::filesystem::path> chosen;
    // A thread's entry lets nothing through either (std::terminate would end the program): a
    // dialog that failed so answers as a cancelled one.
    std::thread picker(
        [&] { guardBoundary("the file dialog", [&] { chosen = runFileDialog(request, owner); }); });
    picker.join();
    return chosen;
  }

  void showMessage(const MessageRequest& request) override { box(request, MB_OK); }
  bool confirm(const MessageRequest& request) override { return box(request, MB_OKCANCEL) == IDOK; }

 private:
  int box(const MessageRequest& request, UINT buttons) {
    const HWND owner = ownerOf_(request.windowLabel);
    const std::wstring message = widenStrict(request.message).value_or(L"");
    std::wstring title;
    if (request.title) {
      title = widenStrict(*request.title).value_or(L"");
    } else if (owner != nullptr) {
      // Without a title of its own, the box carries its window's.
      title.resize(static_cast<std::size_t>(GetWindowTextLengthW(owner)) + 1);
      title.resize(
          static_cast<std::size_t>(GetWindowTextW(owner, title.data(), static_cast<int>(title.size()))));
    }
    const ModalOver modal(owners_, owner);
    return MessageBoxW(owner, message.c_str(), title.c_str(), buttons | iconOf(request.kind));
  }

  std::function<HWND(const std::string&)> ownerOf_;
  ModalOwners owners_;
};

}  // namespace

std::shared_ptr<DialogHost> makeDialogHost(std::function<HWND(const std::string& label)> ownerOf) {
  return std::make_shared<WindowsDialogs>(std::move(ownerOf));
}

}  // namespace quolla::platform::windows
