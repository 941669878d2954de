// The base-directory variables of file scope entries, asked of the known-folders unit.
#include "quolla/config/base_directories.hpp"

#include <quolla/support/known_folders.hpp>

#include <utility>

#include "quolla/config/application_context.hpp"

namespace quolla::config {

// A variable is matched by exact, case-sensitive text, and general folders are searched before
// application folders. Any name in neither table, "$LOG" among them, resolves to nothing. Per the
// scope rules, an entry using it then adds no pattern.
std::optional<std::filesystem::path> resolveBaseDirectory(std::string_view variable) {
  static constexpr std::pair<std::string_view, KnownFolder> known[] = {
      {"$HOME", KnownFolder::Home},         {"$TEMP", KnownFolder::Temp},
      {"$DATA", KnownFolder::Data},         {"$LOCALDATA", KnownFolder::LocalData},
      {"$CONFIG", KnownFolder::Config},     {"$CACHE", KnownFolder::Cache},
      {"$DESKTOP", KnownFolder::Desktop},   {"$DOCUMENT", KnownFolder::Document},
      {"$DOWNLOAD", KnownFolder::Download}, {"$PICTURE", KnownFolder::Picture},
      {"$VIDEO", KnownFolder::Video},       {"$AUDIO", KnownFolder::Audio},
      {"$PUBLIC", KnownFolder::Public},     {"$TEMPLATE", KnownFolder::Template},
      {"$FONT", KnownFolder::Font},         {"$RUNTIME", KnownFolder::Runtime},
      {"$EXE", KnownFolder::Executable},    {"$RESOURCE", KnownFolder::Resource},
  };
  static constexpr std::pair<std::string_view, ApplicationFolder> application[] = {
      {"$APPDATA", ApplicationFolder::Data},     {"$APPLOCALDATA", ApplicationFolder::LocalData},
      {"$APPCONFIG", ApplicationFolder::Config}, {"$APPCACHE", ApplicationFolder::Cache},
      {"$APPLOG", ApplicationFolder::Log},
  };
  for (const auto& [name, folder] : known) {
    if (variable == name) return knownFolder(folder);
  }
  for (const auto& [name, folder] : application) {
    // Application folders are located by the application identifier from the generated constants,
    // so they depend on that identifier.
    if (variable == name) return applicationFolder(folder, applicationIdentifier());
  }
  // $LOG has no folder on this system.
  return std::nullopt;
}

}  // namespace quolla::config
