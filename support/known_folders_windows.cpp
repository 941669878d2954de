// The well-known folders on Windows: the Known Folders of the shell, the temporary folder and
// the program's own folder. The system has no user folder of programs, of fonts or of run-time
// files of the user's own, so those answer nothing.

#include <windows.h>
// windows.h first: the shell's headers need its declarations.
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "quolla/support/known_folders.hpp"

namespace quolla {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> shellFolder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
  std::optional<fs::path> folder;
  if (SUCCEEDED(result) && path != nullptr && path[0] != L'\0') folder = fs::path(std::wstring(path));
  CoTaskMemFree(path);
  return folder;
}

std::optional<fs::path> programFolder() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      return fs::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

std::optional<fs::path> temporaryFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, path);
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  std::wstring text(path, length);
  // The system's answer ends with a separator; a folder here never does, except a drive's root.
  if (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  return fs::path(text);
}

std::optional<fs::path> below(const std::optional<fs::path>& folder, std::string_view name) {
  if (!folder) return std::nullopt;
  return *folder / fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

}  // namespace

std::optional<fs::path> knownFolder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::Audio:
      return shellFolder(FOLDERID_Music);
    case KnownFolder::Cache:
    case KnownFolder::LocalData:
      return shellFolder(FOLDERID_LocalAppData);
    case KnownFolder::Config:
    case KnownFolder::Data:
      return shellFolder(FOLDERID_RoamingAppData);
    case KnownFolder::Document:
      return shellFolder(FOLDERID_Documents);
    case KnownFolder::Download:
      return shellFolder(FOLDERID_Downloads);
    case KnownFolder::Picture:
      return shellFolder(FOLDERID_Pictures);
    case KnownFolder::Public:
      return shellFolder(FOLDERID_Public);
    case KnownFolder::Video:
      return shellFolder(FOLDERID_Videos);
    case KnownFolder::Resource:
      return programFolder();
    case KnownFolder::Temp:
      return temporaryFolder();
    case KnownFolder::Desktop:
      return shellFolder(FOLDERID_Desktop);
    case KnownFolder::Home:
      return shellFolder(FOLDERID_Profile);
    case KnownFolder::Template:
      return shellFolder(FOLDERID_Templates);
    case KnownFolder::Executable:
    case KnownFolder::Font:
    case KnownFolder::Runtime:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<fs::path> applicationFolder(ApplicationFolder folder, std::string_view identifier) {
  switch (folder) {
    case ApplicationFolder::Config:
    case ApplicationFolder::Data:
      return below(knownFolder(KnownFolder::Data), identifier);
    case ApplicationFolder::LocalData:
    case ApplicationFolder::Cache:
      return below(knownFolder(KnownFolder::LocalData), identifier);
    case ApplicationFolder::Log:
      return below(below(knownFolder(KnownFolder::LocalData), identifier), "logs");
  }
  return std::nullopt;
}

}  // namespace quolla
