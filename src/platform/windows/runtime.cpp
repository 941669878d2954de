#include "runtime.hpp"

#include <windows.h>
// windows.h first: the common controls and the shell need its declarations.
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <system_error>

#include <fmt/core.h>

#include <quolla/platform/system_boundary.hpp>
#include <quolla/platform/windows.hpp>
#include <quolla/support/known_folders.hpp>
#include <quolla/support/wide_text.hpp>

namespace quolla::platform {

namespace {

std::string osError(DWORD code) {
  return fmt::format("{} (os error {})", std::system_category().message(static_cast<int>(code)), code);
}

}  // namespace

std::expected<HMODULE, std::string> webViewLoader() {
  const auto folder = knownFolder(KnownFolder::Resource);
  if (!folder)
    return std::unexpected(std::string("the web-view loader was not found: the program's folder is unknown"));
  const std::wstring path = (*folder / L"WebView2Loader.dll").wstring();
  const std::string shown = narrowStrict(path).value_or("WebView2Loader.dll");
  // Looked for only beside the program, never on the search path; it stays loaded, since the web
  // view is created through it later. Loading it again only counts another reference.
  const HMODULE loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (loader == nullptr) {
    return std::unexpected(
        fmt::format("the web-view loader {} could not be loaded: {}", shown, osError(GetLastError())));
  }
  for (const char* function : {webViewVersionFunction, webViewCreateFunction}) {
    if (GetProcAddress(loader, function) == nullptr) {
      FreeLibrary(loader);
      return std::unexpected(
          fmt::format("the web-view loader {} is not a WebView2 loader: it has no {}", shown, function));
    }
  }
  return loader;
}

std::expected<bool, std::string> webViewRuntimeInstalled() {
  const auto loader = webViewLoader();
  if (!loader) return std::unexpected(loader.error());
  using VersionQuery = HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, LPWSTR * version);
  const auto query = reinterpret_cast<VersionQuery>(
      reinterpret_cast<void*>(GetProcAddress(*loader, webViewVersionFunction)));
  LPWSTR version = nullptr;
  // No runtime folder of the program's own: the loader looks for the installed runtime. Any
  // failure of the query (no runtime found, or one it cannot use) means none is installed.
  const bool installed = SUCCEEDED(query(nullptr, &version)) && version != nullptr && version[0] != L'\0';
  if (version != nullptr) CoTaskMemFree(version);
  return installed;
}

}  // namespace quolla::platform

namespace quolla::platform::windows {
namespace {

struct DialogState {
  const std::function<void(const std::wstring&)>* openAddress;
};

// Nothing closes the dialog but its button, Esc or the close box: a link that could not be opened
// (a throw included) leaves it open as any other activation does.
HRESULT CALLBACK dialogCallback(HWND, UINT notification, WPARAM, LPARAM lParam, LONG_PTR data) {
  return guardBoundary("the missing-runtime dialog", S_OK, [&] {
    if (notification == TDN_HYPERLINK_CLICKED) {
      const auto* state = reinterpret_cast<const DialogState*>(data);
      const auto* address = reinterpret_cast<const wchar_t*>(lParam);
      if (address != nullptr && state->openAddress != nullptr && *state->openAddress) {
        (*state->openAddress)(address);
      }
    }
    return S_OK;
  });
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
