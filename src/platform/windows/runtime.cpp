#include "runtime.hpp"

#include <windows.h>
// windows.h first: the common controls and the shell need its declarations.
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include <quolla/platform/windows.hpp>

namespace quolla::platform {

bool webViewRuntimeInstalled() {
  // The loader is looked for only beside the program, never on the search path.
  std::wstring folder(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, folder.data(), static_cast<DWORD>(folder.size()));
    if (length == 0) return false;
    if (length < folder.size()) {
      folder.resize(length);
      break;
    }
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find_last_of(L"\\/") + 1);
  const HMODULE loader =
      LoadLibraryExW((folder + L"WebView2Loader.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (loader == nullptr) return false;
  using VersionQuery = HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, LPWSTR * version);
  auto query = reinterpret_cast<VersionQuery>(
      reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  bool installed = false;
  if (query != nullptr) {
    LPWSTR version = nullptr;
    // No runtime folder of the program's own: the installed runtime is asked for.
    if (SUCCEEDED(query(nullptr, &version)) && version != nullptr) installed = version[0] != L'\0';
    if (version != nullptr) CoTaskMemFree(version);
  }
  // The loader stays loaded: the web view is created through it later.
  return installed;
}

}  // namespace quolla::platform

namespace quolla::platform::windows {
namespace {

struct DialogState {
  const std::function<void(const std::wstring&)>* openAddress;
};

HRESULT CALLBACK dialogCallback(HWND, UINT notification, WPARAM, LPARAM lParam, LONG_PTR data) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    const auto* state = reinterpret_cast<const DialogState*>(data);
    const auto* address = reinterpret_cast<const wchar_t*>(lParam);
    if (address != nullptr && state->openAddress != nullptr && *state->openAddress) {
      (*state->openAddress)(address);
    }
  }
  // Nothing closes the dialog but its button, Esc or the close box.
  return S_OK;
}

}  // namespace

void openWithDefaultHandler(const std::wstring& address) {
  ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void showMissingRuntimeDialog(const std::function<void(const std::wstring& address)>& openAddress) {
  const std::wstring address = webViewDownloadAddress;
  const std::wstring content =
      L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <A href=\"" +
      address + L"\">" + address +
      L"</A>\n\nYou may have it installed on another user account, but it is not "
      L"available for this one.";
  DialogState state{&openAddress};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = nullptr;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = content.c_str();
  config.pfCallback = dialogCallback;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&state);
  int button = 0;
  TaskDialogIndirect(&config, &button, nullptr, nullptr);
}

}  // namespace quolla::platform::windows
