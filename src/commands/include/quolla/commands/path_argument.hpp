#pragma once
// Reading the path argument of a file command, its option records, and resolving it to the
// path that is judged and touched. Implemented by behaviour: path_argument.cpp (reading and
// resolving), file_url.cpp (URLs and the paths file URLs name), argument_texts.cpp (the texts of
// argument errors) and base_directory.cpp (the base-folder numbers).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quolla/text/path_text.hpp"

namespace quolla::commands {

inline constexpr std::string_view unsafePathText =
    "Unsafe PathBuf: cannot traverse directory, rewrite the path without the use of `../`";
// A NUL would end the path where the system reads it, so the path judged would not be the path
// opened; such a path is refused before anything is resolved.
inline constexpr std::string_view nulPathText = "path holds a NUL character";

struct PathArgument {
  enum class Kind : std::uint8_t { Path, Url };
  Kind kind = Kind::Path;
  std::string text;
};

// A URL when the text parses as an absolute URL whose scheme is longer than one character
// (a one-letter scheme is a drive letter).
bool isUrlArgument(std::string_view text);

// Whether a part between "/" or "\" separators is exactly "..".
bool hasParentPart(std::string_view text);

// The text as a path argument; `unsafePathText` for a path with a ".." part, `nulPathText` for a
// path, or a URL once decoded, that holds a NUL character.
std::expected<PathArgument, std::string> readPathText(std::string_view text);

// The path argument of a JSON body: the error is the argument reader's detail (the caller
// wraps it in the bridge's argument error).
std::expected<PathArgument, std::string> readPathValue(const nlohmann::json& value);

// The local path a file URL names by the rules of `style`; "URL is not a valid path" for any
// other URL. In the Windows style a URL naming another host names a share of that host
// (\\host\share\...), and one without a host must begin with a drive; POSIX has no shares.
std::expected<std::string, std::string> pathOfUrl(std::string_view url, text::PathStyle style);

// A text quoted and escaped the way the argument errors show it: "C:\\T\\..\\x".
std::string quoteText(std::string_view text);

// What a JSON value is, as an argument error names it: "integer `5`", "boolean `true`",
// "null", "sequence", "map", "string \"x\"", "floating point `1.5`".
std::string describeJsonValue(const nlohmann::json& value);

// The well-known folder a `baseDir` number selects on this system, or the resolver's error
// text ("unknown path"). `identifier` names the application's own folders.
std::expected<std::string, std::string> baseDirectoryFolder(int number, std::string_view identifier);

// A `baseDir` number from an option record: the argument reader's detail when it is no
// number from 1 to 23.
std::expected<std::optional<int>, std::string> readBaseDirectory(const nlohmann::json& options);

// URL to path, then against `baseDir` (an absolute path is used unchanged).
std::expected<std::string, std::string> resolvePathArgument(const PathArgument& argument,
                                                            std::optional<int> baseDir,
                                                            std::string_view identifier);

}  // namespace quolla::commands
