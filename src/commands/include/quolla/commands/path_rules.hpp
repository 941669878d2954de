#pragma once
// Lexical path rules of `join` and of picked paths. The Windows rules are pure functions,
// built and tested on every system; the host uses the rules of the system it runs on
// (`joinHostPaths`, `simplifyHostPath`). Nothing here touches the disk.

#include <span>
#include <string>
#include <string_view>

namespace quolla::commands {

// Windows: every non-empty piece not ending in "/" or "\" gets "\" appended, the whole is
// split into prefix (C:, \\server\share, \\.\device, \\?\C:, \\?\UNC\server\share,
// \\?\name), root and parts, "." and empty parts dropped, ".." applied without climbing
// above the root, rebuilt with "\" between parts; a verbatim disk path that can be written
// as an ordinary path loses its "\\?\"; "." when nothing is left.
std::string joinWindows(std::span<const std::string> pieces);

// Removes "\\?\" from a verbatim disk path whose rest is an ordinary path (a root and legal
// file names, at most 260 UTF-16 units); any other path is returned unchanged.
std::string simplifyVerbatimWindows(std::string_view path);

// Whether `name` may be one part of an ordinary Windows path.
bool isLegalWindowsFileName(std::string_view name);

// POSIX: the same lexical normalisation with "/" as the only separator and no prefixes.
std::string joinPosix(std::span<const std::string> pieces);

// The rules of the system the host runs on.
std::string joinHostPaths(std::span<const std::string> pieces);
std::string simplifyHostPath(std::string_view path);

}  // namespace quolla::commands
