// The well-known folders on Linux: the XDG base-directory variables (an absolute value only,
// else its usual folder below the home folder, such as ~/.local/share) and the user folders of
// $XDG_CONFIG_HOME/user-dirs.dirs, which the desktop writes in the user's language.

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>

#include "quolla/support/known_folders.hpp"

namespace quolla {
namespace {

namespace fs = std::filesystem;

// Only a value that starts with "/" counts: an unset, empty or relative variable gives nothing, so
// a caller never receives a path that depends on the current folder.
std::optional<fs::path> environmentFolder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> home() {
  return environmentFolder("HOME");
}

std::optional<fs::path> below(const std::optional<fs::path>& folder, std::string_view name) {
  if (!folder) return std::nullopt;
  return *folder / name;
}

// The variable wins when it holds an absolute path; otherwise the folder is `belowHome` under
// $HOME, and with neither the answer is nothing. Example: XDG_CACHE_HOME unset and HOME=/home/a
// give /home/a/.cache.
std::optional<fs::path> baseFolder(const char* variable, std::string_view belowHome) {
  if (auto folder = environmentFolder(variable)) return folder;
  return below(home(), belowHome);
}

// XDG_<NAME>_DIR of user-dirs.dirs: a quoted "$HOME/…" or absolute path; nothing else counts.
std::optional<fs::path> userFolder(std::string_view name) {
  const auto config = baseFolder("XDG_CONFIG_HOME", ".config");
  const auto homeFolder = home();
  if (!config || !homeFolder) return std::nullopt;
  // A missing or unreadable file fails the first getline, so the loop never runs and the result is
  // nothing.
  std::ifstream file(*config / "user-dirs.dirs");
  const std::string key = "XDG_" + std::string(name) + "_DIR=";
  std::optional<fs::path> found;
  std::string line;
  while (std::getline(file, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
      value.pop_back();
    // Unquoted values are skipped; inside the quotes only "$HOME", "$HOME/..." or an absolute path
    // is taken, and any other value leaves an earlier match standing.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    // The last assignment wins, as when the file is read by a shell.
    if (value == "$HOME") {
      found = *homeFolder;
    } else if (value.starts_with("$HOME/")) {
      // substr(6) drops the six characters of "$HOME/": "$HOME/Music" becomes Music below the home
      // folder.
      found = *homeFolder / fs::path(value.substr(6));
    } else if (value.starts_with('/')) {
      found = fs::path(value);
    }
  }
  return found;
}

std::optional<fs::path> programFolder() {
  std::array<char, 4096> buffer{};
  // Only size - 1 bytes may be written and readlink adds no terminator, so the text is built from
  // the returned length; failure (-1) or an empty link gives nothing.
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return std::nullopt;
  return fs::path(std::string(buffer.data(), static_cast<std::size_t>(length))).parent_path();
}

}  // namespace

std::optional<fs::path> knownFolder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::Audio:
      return userFolder("MUSIC");
    case KnownFolder::Cache:
      return baseFolder("XDG_CACHE_HOME", ".cache");
    case KnownFolder::Config:
      return baseFolder("XDG_CONFIG_HOME", ".config");
    case KnownFolder::Data:
    case KnownFolder::LocalData:
      return baseFolder("XDG_DATA_HOME", ".local/share");
    case KnownFolder::Document:
      return userFolder("DOCUMENTS");
    case KnownFolder::Download:
      return userFolder("DOWNLOAD");
    case KnownFolder::Picture:
      return userFolder("PICTURES");
    case KnownFolder::Public:
      return userFolder("PUBLICSHARE");
    case KnownFolder::Video:
      return userFolder("VIDEOS");
    case KnownFolder::Resource:
      return programFolder();
    case KnownFolder::Temp:
      // A relative or unset TMPDIR falls back to /tmp, so this case always yields a folder.
      return environmentFolder("TMPDIR").value_or(fs::path("/tmp"));
    case KnownFolder::Desktop:
      // The user-dirs.dirs entry comes first; without it the folder is Desktop under $HOME.
      if (auto desktop = userFolder("DESKTOP")) return desktop;
      return below(home(), "Desktop");
    case KnownFolder::Executable:
      if (auto bin = environmentFolder("XDG_BIN_HOME")) return bin;
      return below(home(), ".local/bin");
    case KnownFolder::Font:
      // Font follows Data, so an absolute XDG_DATA_HOME of /data gives /data/fonts.
      return below(knownFolder(KnownFolder::Data), "fonts");
    case KnownFolder::Home:
      return home();
    case KnownFolder::Runtime:
      return environmentFolder("XDG_RUNTIME_DIR");
    case KnownFolder::Template:
      return userFolder("TEMPLATES");
  }
  return std::nullopt;
}

std::optional<fs::path> applicationFolder(ApplicationFolder folder, std::string_view identifier) {
  switch (folder) {
    case ApplicationFolder::Config:
      return below(knownFolder(KnownFolder::Config), identifier);
    case ApplicationFolder::Data:
    case ApplicationFolder::LocalData:
      // knownFolder maps both to XDG_DATA_HOME, so LocalData and Data share one folder per
      // identifier.
      return below(knownFolder(KnownFolder::Data), identifier);
    case ApplicationFolder::Cache:
      return below(knownFolder(KnownFolder::Cache), identifier);
    case ApplicationFolder::Log:
      // Logs go two levels below the data home: identifier "app" with data home
      // /home/a/.local/share gives /home/a/.local/share/app/logs.
      return below(below(knownFolder(KnownFolder::Data), identifier), "logs");
  }
  return std::nullopt;
}

}  // namespace quolla
