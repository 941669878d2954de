#include "quolla/commands/path_argument.hpp"

#include <unistd.h>

#include <fmt/core.h>
#include <array>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "quolla/text/ascii.hpp"
#include "quolla/text/percent_encoding.hpp"

namespace quolla::commands {
namespace {

bool isSchemeCharacter(char character) {
  return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
         (character >= '0' && character <= '9') || character == '+' || character == '-' || character == '.';
}

bool isAsciiLetter(char character) {
  return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

// The scheme of an absolute URL, or nothing.
std::optional<std::string> schemeOf(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAsciiLetter(text[0])) return std::nullopt;
  for (std::size_t index = 1; index < colon; ++index) {
    if (!isSchemeCharacter(text[index])) return std::nullopt;
  }
  return text::toLowerAscii(text.substr(0, colon));
}

bool isSpecialScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

bool isDotSegment(std::string_view segment) {
  const std::string lower = text::toLowerAscii(segment);
  return lower == "." || lower == "%2e";
}

bool isDoubleDotSegment(std::string_view segment) {
  const std::string lower = text::toLowerAscii(segment);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> homeFolder() {
  return environment("HOME");
}

std::optional<std::string> xdgFolder(const char* variable, std::string_view fallbackBelowHome) {
  if (auto value = environment(variable)) return value;
  auto home = homeFolder();
  if (!home) return std::nullopt;
  return *home + "/" + std::string(fallbackBelowHome);
}

// A folder named in the user's user-dirs.dirs ("XDG_MUSIC_DIR="$HOME/Music"").
std::optional<std::string> userFolder(std::string_view name) {
  auto config = xdgFolder("XDG_CONFIG_HOME", ".config");
  auto home = homeFolder();
  if (!config || !home) return std::nullopt;
  std::ifstream file(*config + "/user-dirs.dirs");
  const std::string key = fmt::format("XDG_{}_DIR=", name);
  std::string line;
  while (std::getline(file, line)) {
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME")) value = *home + value.substr(5);
    if (value.starts_with('/')) return value;
  }
  return std::nullopt;
}

std::optional<std::string> executableFolder() {
  std::array<char, 4096> buffer{};
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return std::nullopt;
  std::string path(buffer.data(), static_cast<std::size_t>(length));
  return path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
}

std::optional<std::string> below(std::optional<std::string> folder, std::string_view name) {
  if (!folder) return std::nullopt;
  return *folder + "/" + std::string(name);
}

std::optional<std::string> folderForNumber(int number, std::string_view identifier) {
  const auto data = [] { return xdgFolder("XDG_DATA_HOME", ".local/share"); };
  const auto config = [] { return xdgFolder("XDG_CONFIG_HOME", ".config"); };
  const auto cache = [] { return xdgFolder("XDG_CACHE_HOME", ".cache"); };
  switch (number) {
    case 1:
      return userFolder("MUSIC");
    case 2:
      return cache();
    case 3:
      return config();
    case 4:
      return data();
    case 5:
      return data();
    case 6:
      return userFolder("DOCUMENTS");
    case 7:
      return userFolder("DOWNLOAD");
    case 8:
      return userFolder("PICTURES");
    case 9:
      return userFolder("PUBLICSHARE");
    case 10:
      return userFolder("VIDEOS");
    case 11:
      return executableFolder();
    case 12:
      return std::optional<std::string>(environment("TMPDIR").value_or("/tmp"));
    case 13:
      return below(config(), identifier);
    case 14:
      return below(data(), identifier);
    case 15:
      return below(data(), identifier);
    case 16:
      return below(cache(), identifier);
    case 17:
      return below(below(data(), identifier), "logs");
    case 18: {
      if (auto desktop = userFolder("DESKTOP")) return desktop;
      return below(homeFolder(), "Desktop");
    }
    case 19: {
      if (auto bin = environment("XDG_BIN_HOME")) return bin;
      return below(homeFolder(), ".local/bin");
    }
    case 20:
      return below(data(), "fonts");
    case 21:
      return homeFolder();
    case 22:
      return environment("XDG_RUNTIME_DIR");
    case 23:
      return userFolder("TEMPLATES");
    default:
      return std::nullopt;
  }
}

}  // namespace

bool isUrlArgument(std::string_view text) {
  const auto scheme = schemeOf(text);
  if (!scheme || scheme->size() < 2) return false;
  if (isSpecialScheme(*scheme)) {
    // These schemes need a host; without one the text does not parse.
    std::string_view rest = text.substr(scheme->size() + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    const auto hostEnd = rest.find_first_of("/\\?#");
    if (rest.substr(0, hostEnd).empty()) return false;
  }
  return true;
}

bool hasParentPart(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = std::min(text.find_first_of("/\\", start), text.size());
    if (text.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::expected<PathArgument, std::string> readPathText(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::unexpected(std::string(nulPathText));
  if (isUrlArgument(text)) {
    if (text::percentDecode(text).find('\0') != std::string::npos)
      return std::unexpected(std::string(nulPathText));
    return PathArgument{PathArgument::Kind::Url, std::string(text)};
  }
  if (hasParentPart(text)) return std::unexpected(std::string(unsafePathText));
  return PathArgument{PathArgument::Kind::Path, std::string(text)};
}

std::expected<PathArgument, std::string> readPathValue(const nlohmann::json& value) {
  if (!value.is_string()) {
    return std::unexpected(fmt::format(
        "invalid type: {}, expected a string representing an file URL or a path", describeJsonValue(value)));
  }
  const auto& text = value.get_ref<const std::string&>();
  auto argument = readPathText(text);
  if (!argument) {
    const std::string_view expected =
        argument.error() == nulPathText ? std::string_view("a path without a NUL character") : unsafePathText;
    return std::unexpected(fmt::format("invalid value: string {}, expected {}", quoteText(text), expected));
  }
  return argument;
}

std::expected<std::string, std::string> pathOfUrl(std::string_view url) {
  const std::unexpected<std::string> notAPath(std::string("URL is not a valid path"));
  const auto scheme = schemeOf(url);
  if (!scheme || *scheme != "file") return notAPath;
  std::string_view rest = url.substr(5);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const auto isSeparator = [](char character) { return character == '/' || character == '\\'; };
  if (rest.size() >= 2 && isSeparator(rest[0]) && isSeparator(rest[1])) {
    rest.remove_prefix(2);
    const auto hostEnd = std::min(rest.find_first_of("/\\"), rest.size());
    const std::string host = text::toLowerAscii(rest.substr(0, hostEnd));
    // A file URL naming another host would be a share of that host, which this system has not.
    if (!host.empty() && host != "localhost") return notAPath;
    rest.remove_prefix(hostEnd);
  }
  // Dot segments are applied on the URL, as URL parsing does, before any byte is decoded;
  // a decoded segment that holds a separator would change the path's parts, so it names no path.
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    const std::string_view segment = rest.substr(start, end - start);
    if (isDoubleDotSegment(segment)) {
      if (!segments.empty()) segments.pop_back();
    } else if (!isDotSegment(segment)) {
      std::string decoded = text::percentDecode(segment);
      if (decoded.find_first_of(std::string_view("/\0", 2)) != std::string::npos) return notAPath;
      segments.push_back(std::move(decoded));
    }
    start = end + 1;
  }
  std::string path;
  for (const auto& segment : segments) path += "/" + segment;
  if (path.empty()) path = "/";
  return path;
}

std::string quoteText(std::string_view text) {
  std::string quoted = "\"";
  for (std::size_t index = 0; index < text.size(); ++index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    switch (byte) {
      case '"':
        quoted += "\\\"";
        continue;
      case '\\':
        quoted += "\\\\";
        continue;
      case '\n':
        quoted += "\\n";
        continue;
      case '\r':
        quoted += "\\r";
        continue;
      case '\t':
        quoted += "\\t";
        continue;
      case '\0':
        quoted += "\\0";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      quoted += fmt::format("\\u{{{:x}}}", byte);
    } else if (byte == 0xC2 && index + 1 < text.size() &&
               static_cast<unsigned char>(text[index + 1]) < 0xA0) {
      quoted += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[index + 1]));  // C1 controls
      ++index;
    } else {
      quoted += static_cast<char>(byte);
    }
  }
  return quoted + "\"";
}

std::string describeJsonValue(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: {
      const double number = value.get<double>();
      std::string text = fmt::format("{}", number);
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return fmt::format("floating point `{}`", text);
    }
    case nlohmann::json::value_t::string:
      return fmt::format("string {}", quoteText(value.get<std::string>()));
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "byte array";
  }
}

std::expected<std::string, std::string> baseDirectoryFolder(int number, std::string_view identifier) {
  auto folder = folderForNumber(number, identifier);
  if (!folder) return std::unexpected(std::string("unknown path"));
  return *folder;
}

std::expected<std::optional<int>, std::string> readBaseDirectory(const nlohmann::json& options) {
  if (!options.is_object()) {
    return std::unexpected(fmt::format("invalid type: {}, expected a map", describeJsonValue(options)));
  }
  const auto found = options.find("baseDir");
  if (found == options.end() || found->is_null()) return std::optional<int>();
  if (found->is_number_integer()) {
    const auto number = found->get<std::int64_t>();
    if (number >= 1 && number <= 23) return std::optional<int>(static_cast<int>(number));
    return std::unexpected(
        fmt::format("invalid value: integer `{}`, expected a base directory number from 1 to 23", number));
  }
  return std::unexpected(fmt::format("invalid type: {}, expected a base directory number from 1 to 23",
                                     describeJsonValue(*found)));
}

std::expected<std::string, std::string> resolvePathArgument(const PathArgument& argument,
                                                            std::optional<int> baseDir,
                                                            std::string_view identifier) {
  std::string path = argument.text;
  if (argument.kind == PathArgument::Kind::Url) {
    auto local = pathOfUrl(argument.text);
    if (!local) return local;
    path = std::move(*local);
  }
  if (!baseDir || path.starts_with('/')) return path;
  auto folder = baseDirectoryFolder(*baseDir, identifier);
  if (!folder) return folder;
  if (path.empty()) return *folder;
  return *folder + (folder->ends_with('/') ? "" : "/") + path;
}

}  // namespace quolla::commands
