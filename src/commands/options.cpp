/*
 * Turns the JSON that file and dialog commands receive into typed option values. Write options
 * arrive as a header string that is screened for printable ASCII, parsed with duplicate top-level
 * keys refused, and then read field by field with defaults. Any fault in that path yields no
 * options at all. The other readers return the text of the first error, worded as "invalid type:
 * …, expected …". Missing or null fields take their defaults.
 */
#include "quolla/commands/options.hpp"

#include <fmt/core.h>
#include <set>

#include "quolla/commands/path_argument.hpp"
#include "quolla/support/propagate.hpp"

namespace quolla::commands {
namespace {

// Accepts only tab and the bytes 32 to 126, so a header with any other control character or any
// non-ASCII byte, such as UTF-8 text, is refused before parsing.
bool isVisibleAscii(std::string_view text) {
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte != '\t' && (byte < 32 || byte > 126)) return false;
  }
  return true;
}

// Parses an object while refusing a key that appears twice at its top level.
std::optional<nlohmann::json> parseObjectWithoutDuplicates(std::string_view text) {
  std::set<std::string> topLevelKeys;
  bool duplicated = false;
  // nlohmann's parser reports each object key with its nesting depth, and depth 1 is the outermost
  // object, so a key repeated inside a nested object is still allowed. Returning true keeps every
  // value, so the callback only watches.
  const auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1 &&
        !topLevelKeys.insert(parsed.get<std::string>()).second) {
      duplicated = true;
    }
    return true;
  };
  // With exceptions turned off, malformed text comes back as a discarded value instead of
  // throwing.
  nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end(), callback, false);
  // Well-formed JSON that is an array, string or number is refused here as well.
  if (parsed.is_discarded() || duplicated || !parsed.is_object()) return std::nullopt;
  return parsed;
}

// A field that is missing or null takes its default, as an absent optional field does.
std::expected<bool, std::string> readBoolean(const nlohmann::json& record, std::string_view key,
                                             bool fallback) {
  const auto found = record.find(key);
  if (found == record.end() || found->is_null()) return fallback;
  if (!found->is_boolean()) {
    return std::unexpected(fmt::format("invalid type: {}, expected a boolean", describeJsonValue(*found)));
  }
  return found->get<bool>();
}

std::expected<std::optional<std::string>, std::string> readOptionalString(const nlohmann::json& record,
                                                                          std::string_view key) {
  const auto found = record.find(key);
  if (found == record.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) {
    return std::unexpected(fmt::format("invalid type: {}, expected a string", describeJsonValue(*found)));
  }
  return std::optional<std::string>(found->get<std::string>());
}

// An options record must be an object; a null record that reaches here was required.
std::expected<nlohmann::json, std::string> asRecord(const nlohmann::json& options) {
  if (!options.is_object()) {
    return std::unexpected(fmt::format("invalid type: {}, expected a map", describeJsonValue(options)));
  }
  return options;
}

}  // namespace

std::optional<WriteOptions> writeOptionsFromHeader(std::optional<std::string_view> header) {
  // An absent header and one that fails any check below both give nullopt, so the two cases look
  // the same to the caller.
  if (!header || !isVisibleAscii(*header)) return std::nullopt;
  const auto record = parseObjectWithoutDuplicates(*header);
  if (!record) return std::nullopt;
  WriteOptions options;
  auto baseDir = readBaseDirectory(*record);
  auto append = readBoolean(*record, "append", false);
  // create defaults to true, while append and createNew default to false.
  auto create = readBoolean(*record, "create", true);
  auto createNew = readBoolean(*record, "createNew", false);
  // Every field is read before any is checked, and one bad field drops the whole options record.
  if (!baseDir || !append || !create || !createNew) return std::nullopt;
  options.baseDir = *baseDir;
  options.append = *append;
  options.create = *create;
  options.createNew = *createNew;
  if (const auto mode = record->find("mode"); mode != record->end() && !mode->is_null()) {
    // Only an unsigned JSON integer up to 0xFFFFFFFF is taken: 420 gives mode 420, while -1, 4.5
    // or 4294967296 make the whole header invalid.
    if (!mode->is_number_unsigned() || mode->get<std::uint64_t>() > 0xFFFFFFFFu) return std::nullopt;
    options.mode = static_cast<unsigned>(mode->get<std::uint64_t>());
  }
  return options;
}

std::expected<Bytes, std::string> writeBody(const nlohmann::json* json, std::span<const std::uint8_t> bytes) {
  // Without a JSON body, the raw bytes are copied as they are.
  if (json == nullptr) return Bytes(bytes.begin(), bytes.end());
  if (!json->is_array()) return std::unexpected(std::string("unexpected invoke body"));
  Bytes content;
  content.reserve(json->size());
  // Each numeric element becomes one byte modulo 256, so 300 gives 44. Negative numbers, fractions
  // and non-numbers are skipped without an error, leaving the result shorter than the array.
  for (const auto& element : *json) {
    if (element.is_number_unsigned()) {
      content.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>() % 256));
    } else if (element.is_number_integer() && element.get<std::int64_t>() >= 0) {
      content.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>() % 256));
    }
  }
  return content;
}

std::expected<RemoveRecursively, std::string> readRemovalRecursive(const nlohmann::json& options) {
  // A null or non-object options value is an error, and the flag defaults to No.
  QUOLLA_TRY(const auto record, asRecord(options));
  QUOLLA_TRY(const bool recursive, readBoolean(record, "recursive", false));
  return recursive ? RemoveRecursively::Yes : RemoveRecursively::No;
}

std::expected<FileDialogOptions, std::string> readFileDialogOptions(const nlohmann::json& options) {
  QUOLLA_TRY(const auto record, asRecord(options));
  FileDialogOptions read;
  auto title = readOptionalString(record, "title");
  auto defaultPath = readOptionalString(record, "defaultPath");
  auto multiple = readBoolean(record, "multiple", false);
  auto directory = readBoolean(record, "directory", false);
  auto recursive = readBoolean(record, "recursive", false);
  // Errors are reported in a fixed order, strings before flags. When several fields are bad, the
  // first in the order title, defaultPath, multiple, directory, recursive is the one reported.
  for (const auto* failed : {&title, &defaultPath}) {
    if (!*failed) return std::unexpected(failed->error());
  }
  for (const auto* failed : {&multiple, &directory, &recursive}) {
    if (!*failed) return std::unexpected(failed->error());
  }
  read.title = *title;
  read.defaultPath = *defaultPath;
  read.multiple = *multiple;
  read.directory = *directory;
  read.recursive = *recursive ? GrantRecursively::Yes : GrantRecursively::No;
  // Filters are optional. Each must be an object with a string name and an array of strings as
  // extensions, and the first bad filter or extension fails the whole read.
  if (const auto filters = record.find("filters"); filters != record.end() && !filters->is_null()) {
    if (!filters->is_array()) {
      return std::unexpected(
          fmt::format("invalid type: {}, expected a sequence", describeJsonValue(*filters)));
    }
    for (const auto& filter : *filters) {
      if (!filter.is_object() || !filter.contains("name") || !filter["name"].is_string() ||
          !filter.contains("extensions") || !filter["extensions"].is_array()) {
        return std::unexpected(
            std::string("invalid type: expected a file type filter with name and extensions"));
      }
      // An empty extensions array is accepted and gives a filter with no extensions.
      FileTypeFilterOption option{filter["name"].get<std::string>(), {}};
      for (const auto& extension : filter["extensions"]) {
        if (!extension.is_string()) {
          return std::unexpected(
              fmt::format("invalid type: {}, expected a string", describeJsonValue(extension)));
        }
        option.extensions.push_back(extension.get<std::string>());
      }
      read.filters.push_back(std::move(option));
    }
  }
  return read;
}

}  // namespace quolla::commands
