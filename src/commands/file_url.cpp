// File URLs as path arguments: whether a text is a URL at all, and the local path a file URL
// names by the path rules of a style (the host passes the style of the system it runs on).
#include <optional>
#include <string>
#include <vector>

#include "quolla/commands/path_argument.hpp"
#include "quolla/text/ascii.hpp"
#include "quolla/text/percent_encoding.hpp"
#include "quolla/text/url_scheme.hpp"

namespace quolla::commands {
namespace {

// The scheme of an absolute URL in lower case, or nothing.
std::optional<std::string> schemeOf(std::string_view url) {
  const auto scheme = text::urlSchemeOf(url);
  if (!scheme) return std::nullopt;
  return text::toLowerAscii(*scheme);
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

bool isDriveSegment(std::string_view segment) {
  return segment.size() == 2 && text::isAsciiLetter(segment[0]) && (segment[1] == ':' || segment[1] == '|');
}

// A decoded segment holding a separator of the style or a NUL would change the path's parts.
bool changesParts(std::string_view decoded, text::PathStyle style) {
  for (const char character : decoded) {
    if (character == '\0' || text::isPathSeparator(character, style)) return true;
  }
  return false;
}

// A file URL's segments as a Windows path: "C:\a\b" after a drive segment, "\\host\share\a"
// on another host; without either the URL names no local path.
std::expected<std::string, std::string> windowsPathOf(const std::optional<std::string>& host,
                                                      const std::vector<std::string>& segments) {
  std::string path;
  std::size_t first = 0;
  if (host) {
    if (segments.empty() || segments.front().empty())
      return std::unexpected(std::string("URL is not a valid path"));
    path = "\\\\" + *host;
  } else {
    if (segments.empty() || !isDriveSegment(segments.front())) {
      return std::unexpected(std::string("URL is not a valid path"));
    }
    path = std::string(1, segments.front()[0]) + ":";
    first = 1;
  }
  for (std::size_t index = first; index < segments.size(); ++index) path += "\\" + segments[index];
  if (!host && segments.size() == 1) path += "\\";
  return path;
}

// A file URL's segments as a POSIX path; a URL naming another host would be a share of that
// host, which POSIX has not.
std::expected<std::string, std::string> posixPathOf(const std::optional<std::string>& host,
                                                    const std::vector<std::string>& segments) {
  if (host) return std::unexpected(std::string("URL is not a valid path"));
  std::string path;
  for (const auto& segment : segments) path += "/" + segment;
  if (path.empty()) path = "/";
  return path;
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

std::expected<std::string, std::string> pathOfUrl(std::string_view url, text::PathStyle style) {
  const std::unexpected<std::string> notAPath(std::string("URL is not a valid path"));
  const auto scheme = schemeOf(url);
  if (!scheme || *scheme != "file") return notAPath;
  std::string_view rest = url.substr(5);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const auto isSeparator = [](char character) { return character == '/' || character == '\\'; };
  // Another host's file is a file of its share (\\host\share\...).
  std::optional<std::string> otherHost;
  if (rest.size() >= 2 && isSeparator(rest[0]) && isSeparator(rest[1])) {
    rest.remove_prefix(2);
    const auto hostEnd = std::min(rest.find_first_of("/\\"), rest.size());
    const std::string host = text::toLowerAscii(rest.substr(0, hostEnd));
    if (!host.empty() && host != "localhost") otherHost = std::string(rest.substr(0, hostEnd));
    rest.remove_prefix(hostEnd);
  }
  // A share's server named "." or ".." would read as a dot part of the path it makes
  // ("\\..\c"), which no path argument may hold.
  if (otherHost && (isDotSegment(*otherHost) || isDoubleDotSegment(*otherHost))) return notAPath;
  if (otherHost && style == text::PathStyle::Posix) return notAPath;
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
      if (changesParts(decoded, style)) return notAPath;
      segments.push_back(std::move(decoded));
    }
    start = end + 1;
  }
  return style == text::PathStyle::Windows ? windowsPathOf(otherHost, segments)
                                           : posixPathOf(otherHost, segments);
}

}  // namespace quolla::commands
