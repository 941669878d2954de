// The lexical rules of path text in both styles; see path_text.hpp.
#include "quolla/text/path_text.hpp"

#include <algorithm>
#include <cstdint>

#include "quolla/text/ascii.hpp"
#include "quolla/text/utf8.hpp"

namespace quolla::text {
namespace {

// A parsed Windows prefix: its kind and how many leading characters it covers; the default means
// no prefix.
struct Prefix {
  PathPrefix kind = PathPrefix::None;
  std::size_t length = 0;
};

[[nodiscard]] bool isVerbatim(PathPrefix kind) {
  return kind == PathPrefix::Verbatim || kind == PathPrefix::VerbatimDisk ||
         kind == PathPrefix::VerbatimShare;
}

// Whether the character separates parts after a prefix of this kind.
[[nodiscard]] bool separates(char character, PathStyle style, PathPrefix kind) {
  // Verbatim paths split only at "\"; a "/" after "\\?\" stays inside its part.
  if (isVerbatim(kind)) return character == '\\';
  return isPathSeparator(character, style);
}

// Length of the component that starts at `start`, up to the next separator.
std::size_t componentLength(std::string_view path, std::size_t start, PathPrefix kind) {
  std::size_t end = start;
  while (end < path.size() && !separates(path[end], PathStyle::Windows, kind)) ++end;
  return end - start;
}

// The verbatim forms need "\\?\" written with backslashes; "\\.\" and a share take either
// separator. A share needs both a server and a share name, else the text has no prefix.
Prefix parseWindowsPrefix(std::string_view path) {
  const auto isSeparator = [](char character) { return isPathSeparator(character, PathStyle::Windows); };
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    // Example: "\\?\UNC\srv\sh\x" gives a VerbatimShare of 14 characters, "\\?\UNC\srv\sh"; the 8
    // is the length of "\\?\UNC\".
    if (path.starts_with("\\\\?\\")) {
      const std::string_view rest = path.substr(4);
      if (rest.starts_with("UNC\\")) {
        std::size_t length = 8 + componentLength(path, 8, PathPrefix::Verbatim);
        if (length < path.size()) {
          const std::size_t share = componentLength(path, length + 1, PathPrefix::Verbatim);
          if (share > 0) length += 1 + share;
        }
        return {PathPrefix::VerbatimShare, length};
      }
      // A drive letter and colon count as a verbatim disk only when the text ends there or a "\"
      // follows: "\\?\C:\a" gives 6 characters, while "\\?\C:a" falls through to a plain verbatim
      // name of 7 characters.
      if (rest.size() >= 2 && isAsciiLetter(rest[0]) && rest[1] == ':' &&
          (rest.size() == 2 || rest[2] == '\\')) {
        return {PathPrefix::VerbatimDisk, 6};
      }
      return {PathPrefix::Verbatim, 4 + componentLength(path, 4, PathPrefix::Verbatim)};
    }
    // "\\.\pipe\x" gives a Device prefix of 8 characters: the "\\.\" and the name after it.
    if (path.size() >= 4 && path[2] == '.' && isSeparator(path[3])) {
      return {PathPrefix::Device, 4 + componentLength(path, 4, PathPrefix::Device)};
    }
    // For "\\srv\sh\x" the server is 3 characters and the share 2, so the prefix is 3 + 3 + 2 = 8
    // characters, "\\srv\sh"; "\\srv" alone has no share and therefore no prefix.
    const std::size_t server = componentLength(path, 2, PathPrefix::Share);
    if (server > 0 && 2 + server < path.size()) {
      const std::size_t share = componentLength(path, 3 + server, PathPrefix::Share);
      if (share > 0) return {PathPrefix::Share, 3 + server + share};
    }
    return {};
  }
  if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') return {PathPrefix::Disk, 2};
  return {};
}

// The length of the prefix and the root.
std::size_t rootEnd(const SplitPath& split) {
  return split.prefix.size() + (split.root ? 1 : 0);
}

// The position of the last separator after the prefix, or npos.
std::size_t lastSeparator(std::string_view text, const SplitPath& split, PathStyle style) {
  // The scan stops at the prefix's end and includes the root separator there, so a separator
  // inside a share prefix is never taken for the last one.
  for (std::size_t index = text.size(); index-- > split.prefix.size();) {
    if (separates(text[index], style, split.prefixKind)) return index;
  }
  return std::string_view::npos;
}

// Counts the UTF-16 units the UTF-8 text would need: one per lead byte and one more for each
// four-byte lead. Example: "aé" (3 bytes) is 2 units, and a single four-byte character is also 2.
std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (const char character : text) {
    const auto byte = static_cast<std::uint8_t>(character);
    if ((byte & 0xC0) != 0x80) ++units;  // a lead byte starts a code point
    if ((byte & 0xF8) == 0xF0) ++units;  // four-byte sequences need a surrogate pair
  }
  return units;
}

// An extension after a dot that is not the first character is dropped, then trailing dots and
// spaces: "con.txt" and "Nul. " both match, as does "com1", but "com0" and ".con" do not.
bool isReservedDeviceName(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  const std::string upper = toUpperAscii(name);
  if (upper == "AUX" || upper == "NUL" || upper == "PRN" || upper == "CON") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

// A verbatim disk path made only of a root and ordinary, legal parts, at most 260 units long,
// without its "\\?\"; otherwise the path as it is.
std::string simplified(std::string_view path, const SplitPath& split,
                       std::span<const std::string_view> parts) {
  // Only a verbatim disk path with a root and no ".", ".." or doubled separators can lose its
  // prefix; "\\?\C:x" and "\\?\C:\a\..\b" come back unchanged.
  if (split.prefixKind != PathPrefix::VerbatimDisk || !split.root || !split.onlyOrdinaryParts) {
    return std::string(path);
  }
  // substr(4) removes "\\?\": "\\?\C:\a\b" becomes "C:\a\b", and the 260-unit limit is measured on
  // that shorter text.
  const std::string_view rest = path.substr(4);
  if (utf16Length(rest) > 260) return std::string(path);
  for (const std::string_view part : parts) {
    if (!isLegalWindowsFileName(part) || isReservedDeviceName(part)) return std::string(path);
  }
  return std::string(rest);
}

}  // namespace

SplitPath splitPath(std::string_view text, PathStyle style) {
  SplitPath split;
  Prefix prefix;
  // Only the Windows style has prefixes; a POSIX text starting with "//" or "C:" is all root and
  // parts.
  if (style == PathStyle::Windows) prefix = parseWindowsPrefix(text);
  split.prefixKind = prefix.kind;
  split.prefix = text.substr(0, prefix.length);
  std::string_view rest = text.substr(prefix.length);
  const auto isSeparator = [&](char character) { return separates(character, style, prefix.kind); };
  if (!rest.empty() && isSeparator(rest.front())) {
    split.root = true;
    rest.remove_prefix(1);
  }
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    const std::string_view part = rest.substr(start, end - start);
    // Empty parts from doubled separators and "." parts are dropped but clear onlyOrdinaryParts;
    // ".." parts are kept for callers such as joinPaths to apply.
    if (part.empty() || part == ".") {
      // A trailing separator leaves one empty part that is no doubling.
      if (!(part.empty() && end == rest.size())) split.onlyOrdinaryParts = false;
    } else {
      if (part == "..") split.onlyOrdinaryParts = false;
      split.parts.push_back(part);
    }
    start = end + 1;
  }
  return split;
}

bool isAbsolutePath(std::string_view text, PathStyle style) {
  const SplitPath split = splitPath(text, style);
  // On Windows a root alone is not enough: "\x" has no prefix and "C:x" no root, so both are
  // relative, while "C:\x" and "\\srv\sh" are absolute.
  if (style == PathStyle::Posix) return split.root;
  return split.prefixKind != PathPrefix::None && split.startsAtRoot();
}

std::string_view nameOfPath(std::string_view text, PathStyle style) {
  const SplitPath split = splitPath(text, style);
  const std::size_t last = lastSeparator(text, split, style);
  // Without a separator the name is the text after the prefix: "C:x" gives "x", and "\\srv\sh"
  // gives the empty name.
  return last == std::string_view::npos ? text.substr(split.prefix.size()) : text.substr(last + 1);
}

std::string folderOfPath(std::string_view text, PathStyle style) {
  const SplitPath split = splitPath(text, style);
  const std::size_t last = lastSeparator(text, split, style);
  if (last == std::string_view::npos) return split.prefix.empty() ? "." : std::string(split.prefix);
  // Only the root separator can sit before rootEnd, so this branch is a path with a single part
  // after its root.
  if (last < rootEnd(split)) {
    // The root itself: a drive's or POSIX's root stays; a share, device or verbatim name is a root
    // of its own.
    const bool ownRoot = split.prefixKind != PathPrefix::None && split.prefixKind != PathPrefix::Disk &&
                         split.prefixKind != PathPrefix::VerbatimDisk;
    return std::string(ownRoot ? split.prefix : text.substr(0, rootEnd(split)));
  }
  return std::string(text.substr(0, last));
}

std::string pathInFolder(std::string_view folder, std::string_view name, PathStyle style) {
  std::string path(folder);
  const SplitPath split = splitPath(folder, style);
  // A bare drive takes the name directly, but "C:a" still gets a separator because it already has
  // a part: "C:a" and "x" make "C:a\x".
  const bool bareDisk = split.isBareDisk() && split.parts.empty();
  if (!bareDisk && (folder.empty() || !isPathSeparator(folder.back(), style))) path += pathSeparator(style);
  path += name;
  return path;
}

std::string_view withoutTrailingSeparators(std::string_view text, PathStyle style) {
  const SplitPath split = splitPath(text, style);
  const bool ownRoot = split.prefixKind != PathPrefix::None && split.prefixKind != PathPrefix::Disk &&
                       split.prefixKind != PathPrefix::VerbatimDisk;
  // The floor keeps at least one character, so POSIX "//" shrinks to "/" and "a//" to "a"; a share
  // or device stops at its prefix, a drive just after its root.
  const std::size_t floor = std::max<std::size_t>(ownRoot ? split.prefix.size() : rootEnd(split), 1);
  while (text.size() > floor && separates(text.back(), style, split.prefixKind)) text.remove_suffix(1);
  return text;
}

std::string rebuildPath(const SplitPath& split, std::size_t count, PathStyle style) {
  const char separator = pathSeparator(style);
  std::string out(split.prefix);
  if (style == PathStyle::Windows) std::replace(out.begin(), out.end(), '/', '\\');
  if (split.root) out += separator;
  for (std::size_t index = 0; index < count && index < split.parts.size(); ++index) {
    // No separator goes between a bare drive and its first part, nor after a separator already
    // written: "C:x" stays "C:x" and "/a" does not become "//a".
    if (!out.empty() && out.back() != separator && !(index == 0 && split.isBareDisk())) out += separator;
    out += split.parts[index];
  }
  return out;
}

std::string rebuildPath(std::string_view text, PathStyle style) {
  const SplitPath split = splitPath(text, style);
  return rebuildPath(split, split.parts.size(), style);
}

std::string joinPaths(std::span<const std::string> pieces, PathStyle style) {
  const char separator = pathSeparator(style);
  std::string joined;
  for (const std::string& piece : pieces) {
    joined += piece;
    // A piece that does not end in a separator gets one, so "a" and "b" join as "a/b/" before the
    // split; empty pieces add nothing.
    if (!piece.empty() && !isPathSeparator(piece.back(), style)) joined += separator;
  }
  const SplitPath split = splitPath(joined, style);
  // The result: prefix text as written, root, then the parts with parent steps applied; a parent
  // step never climbs above the root, a bare prefix or an empty result.
  std::string result(split.prefix);
  std::size_t floor = result.size();
  if (split.root) {
    result += separator;
    floor = result.size();
  }
  std::vector<std::size_t> partStarts;
  std::vector<std::string_view> kept;
  for (const std::string_view part : split.parts) {
    if (part == "..") {
      if (!partStarts.empty()) {
        // partStarts holds the size before each part's separator, so the resize removes both, and
        // the floor keeps the root: "/a/.." gives "/". A ".." with no kept part is dropped, so
        // "..", "x" gives "x".
        result.resize(std::max(partStarts.back(), floor));
        partStarts.pop_back();
        kept.pop_back();
      }
      continue;
    }
    partStarts.push_back(result.size());
    if (!result.empty() && !isPathSeparator(result.back(), style)) result += separator;
    result += part;
    kept.push_back(part);
  }
  if (style == PathStyle::Windows) {
    SplitPath built = split;
    built.onlyOrdinaryParts = true;  // the built result holds only a root and ordinary parts
    // kept holds only the surviving parts, which simplified checks against the file-name rules
    // before removing "\\?\".
    result = simplified(result, built, kept);
  }
  return result.empty() ? "." : result;
}

std::string withoutVerbatimPrefix(std::string_view text, PathStyle style) {
  if (style == PathStyle::Posix) return std::string(text);
  const SplitPath split = splitPath(text, style);
  std::vector<std::string_view> parts;
  for (const std::string_view part : split.parts) parts.push_back(part);
  return simplified(text, split, parts);
}

bool startsWithVerbatimDisk(std::string_view text) noexcept {
  // Six characters are the four of "\\?\" plus a drive letter and its colon; nothing is required
  // after the colon.
  return text.size() >= 6 && text.starts_with("\\\\?\\") && isAsciiLetter(text[4]) && text[5] == ':';
}

bool isLegalWindowsFileName(std::string_view name) {
  // The 255-unit limit is counted in UTF-16 by utf16Length, and invalid UTF-8 is refused before
  // any character test.
  if (name.empty() || utf16Length(name) > 255 || !isValidUtf8(name)) return false;
  for (const char character : name) {
    // Control bytes below 32 and the characters of the set below are refused; every byte of a
    // multibyte UTF-8 sequence is 128 or more and passes.
    if (static_cast<std::uint8_t>(character) < 32) return false;
    if (std::string_view("\"*/:<>?\\|").find(character) != std::string_view::npos) return false;
  }
  return name.back() != ' ' && name.back() != '.';
}

}  // namespace quolla::text
