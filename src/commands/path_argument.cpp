// Reading the path argument of a file command and resolving it to the path that is judged and
// touched: URL to path, then against the base folder.
#include <fmt/core.h>

#include "quolla/commands/path_argument.hpp"
#include "quolla/support/propagate.hpp"
#include "quolla/text/path_text.hpp"
#include "quolla/text/percent_encoding.hpp"

namespace quolla::commands {
// Splits on both slash and backslash and checks each component, so "a/../b" and "..\x" match while
// "a..b" and "..." do not. A find_first_of result of npos is clamped to the end so that the last
// component is checked too.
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
  // For a URL, the NUL check also runs on the percent-decoded text, which catches "%00". Parent
  // components are not checked on this branch.
  if (isUrlArgument(text)) {
    if (text::percentDecode(text).find('\0') != std::string::npos)
      return std::unexpected(std::string(nulPathText));
    return PathArgument{PathArgument::Kind::Url, std::string(text)};
  }
  // Parent components are refused on the raw text, before any base folder is applied.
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
    // The error text is matched by value to choose the wording of the expected part of the
    // message.
    const std::string_view expected =
        argument.error() == nulPathText ? std::string_view("a path without a NUL character") : unsafePathText;
    return std::unexpected(fmt::format("invalid value: string {}, expected {}", quoteText(text), expected));
  }
  return argument;
}

std::expected<std::string, std::string> resolvePathArgument(const PathArgument& argument,
                                                            std::optional<int> baseDir,
                                                            std::string_view identifier) {
  std::string path = argument.text;
  if (argument.kind == PathArgument::Kind::Url) {
    QUOLLA_TRY(path, pathOfUrl(argument.text, text::hostPathStyle));
  }
  // An absolute path, or any path when no base folder is given, is returned without consulting the
  // base folder.
  if (!baseDir || text::isAbsolutePath(path, text::hostPathStyle)) return path;
  QUOLLA_TRY(std::string folder, baseDirectoryFolder(*baseDir, identifier));
  // An empty relative path names the base folder itself.
  if (path.empty()) return folder;
  return text::pathInFolder(folder, path, text::hostPathStyle);
}

}  // namespace quolla::commands
