// The base-folder numbers of the file commands (`baseDir`): each number selects a well-known
// folder of the user or of the application, asked of the known-folders unit.
#include <fmt/core.h>

#include <quolla/support/known_folders.hpp>
#include <quolla/support/utf8_path.hpp>

#include "quolla/commands/path_argument.hpp"

namespace quolla::commands {
namespace {

// Maps each base-directory number from 1 to 23 to a folder. Numbers 13 to 17 are folders of the
// application named by identifier, and the rest are known folders of the user or the system. Any
// other number gives nothing.
std::optional<std::filesystem::path> folderForNumber(int number, std::string_view identifier) {
  switch (number) {
    case 1:
      return knownFolder(KnownFolder::Audio);
    case 2:
      return knownFolder(KnownFolder::Cache);
    case 3:
      return knownFolder(KnownFolder::Config);
    case 4:
      return knownFolder(KnownFolder::Data);
    case 5:
      return knownFolder(KnownFolder::LocalData);
    case 6:
      return knownFolder(KnownFolder::Document);
    case 7:
      return knownFolder(KnownFolder::Download);
    case 8:
      return knownFolder(KnownFolder::Picture);
    case 9:
      return knownFolder(KnownFolder::Public);
    case 10:
      return knownFolder(KnownFolder::Video);
    case 11:
      return knownFolder(KnownFolder::Resource);
    case 12:
      return knownFolder(KnownFolder::Temp);
    case 13:
      return applicationFolder(ApplicationFolder::Config, identifier);
    case 14:
      return applicationFolder(ApplicationFolder::Data, identifier);
    case 15:
      return applicationFolder(ApplicationFolder::LocalData, identifier);
    case 16:
      return applicationFolder(ApplicationFolder::Cache, identifier);
    case 17:
      return applicationFolder(ApplicationFolder::Log, identifier);
    case 18:
      return knownFolder(KnownFolder::Desktop);
    case 19:
      return knownFolder(KnownFolder::Executable);
    case 20:
      return knownFolder(KnownFolder::Font);
    case 21:
      return knownFolder(KnownFolder::Home);
    case 22:
      return knownFolder(KnownFolder::Runtime);
    case 23:
      return knownFolder(KnownFolder::Template);
    default:
      return std::nullopt;
  }
}

}  // namespace

// Returns the folder as UTF-8 text, or the error text "unknown path" whenever the lookup yields no
// folder.
std::expected<std::string, std::string> baseDirectoryFolder(int number, std::string_view identifier) {
  auto folder = folderForNumber(number, identifier);
  if (!folder) return std::unexpected(std::string("unknown path"));
  return utf8Of(*folder);
}

// Reads the optional baseDir field. A non-object options value is a type error, an absent or null
// field gives an empty optional, and an integer from 1 to 23 gives that number.
std::expected<std::optional<int>, std::string> readBaseDirectory(const nlohmann::json& options) {
  if (!options.is_object()) {
    return std::unexpected(fmt::format("invalid type: {}, expected a map", describeJsonValue(options)));
  }
  const auto found = options.find("baseDir");
  if (found == options.end() || found->is_null()) return std::optional<int>();
  // Floats such as 3.0 are not integers here and fall through to the type error below.
  if (found->is_number_integer()) {
    const auto number = found->get<std::int64_t>();
    // For example, 0 or 24 is reported as a wrong value together with the number itself, while "3"
    // is a string and gets the type error.
    if (number >= 1 && number <= 23) return std::optional<int>(static_cast<int>(number));
    return std::unexpected(
        fmt::format("invalid value: integer `{}`, expected a base directory number from 1 to 23", number));
  }
  return std::unexpected(fmt::format("invalid type: {}, expected a base directory number from 1 to 23",
                                     describeJsonValue(*found)));
}

}  // namespace quolla::commands
