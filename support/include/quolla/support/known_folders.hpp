#pragma once

// The user's well-known folders on the system the program runs on, in one place: the base-folder
// numbers of the file commands, the "$" variables of the file scope and the web view's data
// folder all ask here. Linux answers from the XDG base-directory variables and the user's
// user-dirs.dirs (so a localised Documents folder is found where the desktop put it); Windows
// answers from its Known Folders.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quolla {

enum class KnownFolder : std::uint8_t {
  Audio,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,  // the folder of the running program
  Temp,
  Desktop,
  Executable,  // the user's folder of programs
  Font,
  Home,
  Runtime,
  Template,
};

// The application's own folders, named after its identifier.
enum class ApplicationFolder : std::uint8_t { Config, Data, LocalData, Cache, Log };

// Nothing when the system has no such folder or it cannot be determined.
std::optional<std::filesystem::path> knownFolder(KnownFolder folder);
std::optional<std::filesystem::path> applicationFolder(ApplicationFolder folder, std::string_view identifier);

}  // namespace quolla
