#include "quolla/commands/path_rules.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "quolla/text/utf8.hpp"

namespace quolla::commands {
namespace {

bool isWindowsSeparator(char character) {
  return character == '/' || character == '\\';
}

bool isAsciiLetter(char character) {
  return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

enum class PrefixKind { None, Disk, Share, Device, Verbatim, VerbatimDisk, VerbatimShare };

// length counts the bytes of the path that the prefix covers, and it does not include the root
// separator that follows.
struct Prefix {
  PrefixKind kind = PrefixKind::None;
  std::size_t length = 0;

  [[nodiscard]] bool verbatim() const {
    return kind == PrefixKind::Verbatim || kind == PrefixKind::VerbatimDisk ||
           kind == PrefixKind::VerbatimShare;
  }
};

// Length of the component that starts at `start`, up to the next separator.
std::size_t componentLength(std::string_view path, std::size_t start, bool verbatim) {
  // In a verbatim path only a backslash separates, so a slash stays inside the component.
  std::size_t end = start;
  while (end < path.size() && !(verbatim ? path[end] == '\\' : isWindowsSeparator(path[end]))) ++end;
  return end - start;
}

// For example, \\?\UNC\srv\sh\x gives VerbatimShare 14, \\?\C:\x gives VerbatimDisk 6, \\.\COM1\x
// gives Device 8, \\srv\sh\x gives Share 8 and C:x gives Disk 2. A doubled separator with no share
// after the server gives no prefix.
Prefix parsePrefix(std::string_view path) {
  if (path.size() >= 2 && isWindowsSeparator(path[0]) && isWindowsSeparator(path[1])) {
    // The verbatim form is only recognised with backslashes, although the doubled-separator test
    // above also accepts slashes.
    if (path.starts_with("\\\\?\\")) {
      const std::string_view rest = path.substr(4);
      if (rest.starts_with("UNC\\")) {
        // 8 is the length of \\?\UNC\. The server follows, then the share if any text follows the
        // server's separator.
        std::size_t length = 8 + componentLength(path, 8, true);
        if (length < path.size()) {
          const std::size_t share = componentLength(path, length + 1, true);
          if (share > 0) length += 1 + share;
        }
        return {PrefixKind::VerbatimShare, length};
      }
      if (rest.size() >= 2 && isAsciiLetter(rest[0]) && rest[1] == ':' &&
          (rest.size() == 2 || rest[2] == '\\')) {
        return {PrefixKind::VerbatimDisk, 6};
      }
      return {PrefixKind::Verbatim, 4 + componentLength(path, 4, true)};
    }
    if (path.size() >= 4 && path[2] == '.' && isWindowsSeparator(path[3])) {
      return {PrefixKind::Device, 4 + componentLength(path, 4, false)};
    }
    const std::size_t server = componentLength(path, 2, false);
    if (server > 0 && 2 + server < path.size()) {
      const std::size_t share = componentLength(path, 3 + server, false);
      if (share > 0) return {PrefixKind::Share, 3 + server + share};
    }
    return {};
  }
  if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') return {PrefixKind::Disk, 2};
  return {};
}

enum class ItemKind { Parent, Part };

struct Item {
  ItemKind kind;
  std::string_view text;
};

struct Split {
  Prefix prefix;
  bool root = false;
  std::vector<Item> items;
  bool onlyOrdinaryParts = true;  // no ".", "..", or empty part was met
};

template <typename IsSeparator>
void splitParts(std::string_view rest, IsSeparator isSeparator, Split& split) {
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    const std::string_view part = rest.substr(start, end - start);
    // Empty and "." parts are dropped, so "a//./b" yields a and b. Their only effect is to clear
    // onlyOrdinaryParts, which makes a later simplification refuse the path.
    if (part.empty() || part == ".") {
      // A trailing separator leaves one empty part that is no doubling.
      if (!(part.empty() && end == rest.size())) split.onlyOrdinaryParts = false;
    } else if (part == "..") {
      split.items.push_back({ItemKind::Parent, part});
      split.onlyOrdinaryParts = false;
    } else {
      split.items.push_back({ItemKind::Part, part});
    }
    start = end + 1;
  }
}

Split splitWindows(std::string_view path) {
  Split split;
  split.prefix = parsePrefix(path);
  std::string_view rest = path.substr(split.prefix.length);
  const bool verbatim = split.prefix.verbatim();
  const auto isSeparator = [verbatim](char character) {
    return verbatim ? character == '\\' : isWindowsSeparator(character);
  };
  // A root separator directly after the prefix is recorded once and is not counted as an empty
  // part.
  if (!rest.empty() && isSeparator(rest.front())) {
    split.root = true;
    rest.remove_prefix(1);
  }
  splitParts(rest, isSeparator, split);
  return split;
}

// Builds the result: prefix text, root, then the parts with parent steps applied.
std::string build(std::string_view prefixText, bool root, const std::vector<Item>& items, char separator,
                  bool (*endsInSeparator)(const std::string&), std::vector<std::string_view>* keptParts) {
  std::string result(prefixText);
  // floor marks the length that parent steps may not cut into, so the prefix and the root
  // separator survive any number of "..".
  std::size_t floor = result.size();
  if (root) {
    result += separator;
    floor = result.size();
  }
  std::vector<std::size_t> partStarts;
  for (const Item& item : items) {
    if (item.kind == ItemKind::Parent) {
      // A ".." with nothing left to cut is dropped, so \a\..\..\b builds to \b and a relative ../a
      // builds to a.
      if (!partStarts.empty()) {
        // Each recorded start is the length before the part's own separator was added, so cutting
        // back removes that separator too. For example, C:\a\b followed by ".." returns to C:\a.
        result.resize(std::max(partStarts.back(), floor));
        partStarts.pop_back();
        if (keptParts) keptParts->pop_back();
      }
      continue;
    }
    partStarts.push_back(result.size());
    // No separator is placed before the first part of a result that is still empty, nor after a
    // prefix or root that already ends in one.
    if (!result.empty() && !endsInSeparator(result)) result += separator;
    result += item.text;
    if (keptParts) keptParts->push_back(item.text);
  }
  return result;
}

bool endsInWindowsSeparator(const std::string& text) {
  return !text.empty() && isWindowsSeparator(text.back());
}
bool endsInSlash(const std::string& text) {
  return !text.empty() && text.back() == '/';
}

std::size_t utf16Length(std::string_view text) {
  // Counts UTF-16 code units from UTF-8. Each non-continuation byte starts one code point, and a
  // four-byte lead adds a second unit for the surrogate pair, so é counts 1 and an emoji counts 2.
  std::size_t units = 0;
  for (const char character : text) {
    const auto byte = static_cast<std::uint8_t>(character);
    if ((byte & 0xC0) != 0x80) ++units;  // a lead byte starts a code point
    if ((byte & 0xF8) == 0xF0) ++units;  // four-byte sequences need a surrogate pair
  }
  return units;
}

bool isReservedDeviceName(std::string_view name) {
  const auto dot = name.rfind('.');
  // The last extension is cut off unless the dot leads the name, and then trailing dots and spaces
  // are removed. So "com3.txt" and "Nul ." match, while ".nul" does not.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  std::string upper(name);
  for (char& character : upper) {
    if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
  }
  if (upper == "AUX" || upper == "NUL" || upper == "PRN" || upper == "CON") return true;
  // COM and LPT match only with a single digit from 1 to 9, so COM0 and COM10 are ordinary names.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

std::string simplifySplit(std::string_view path, const Split& split,
                          const std::vector<std::string_view>& parts) {
  // Only a rooted verbatim drive path made of ordinary parts is shortened, and everything else is
  // returned unchanged.
  if (split.prefix.kind != PrefixKind::VerbatimDisk || !split.root || !split.onlyOrdinaryParts) {
    return std::string(path);
  }
  const std::string_view rest = path.substr(4);
  if (utf16Length(rest) > 260) return std::string(path);
  for (const std::string_view part : parts) {
    if (!isLegalWindowsFileName(part) || isReservedDeviceName(part)) return std::string(path);
  }
  return std::string(rest);
}

std::string withSeparators(std::span<const std::string> pieces, char separator,
                           bool (*endsInSeparator)(const std::string&)) {
  std::string joined;
  // Each non-empty piece is followed by a separator unless it already ends in one. Empty pieces
  // therefore add nothing, and the joined text ends in a separator that splitting reads as a
  // trailing empty part.
  for (const std::string& piece : pieces) {
    joined += piece;
    if (!piece.empty() && !endsInSeparator(piece)) joined += separator;
  }
  return joined;
}

}  // namespace

bool isLegalWindowsFileName(std::string_view name) {
  if (name.empty() || utf16Length(name) > 255 || !text::isValidUtf8(name)) return false;
  for (const char character : name) {
    if (static_cast<std::uint8_t>(character) < 32) return false;
    if (std::string_view("\"*/:<>?\\|").find(character) != std::string_view::npos) return false;
  }
  return name.back() != ' ' && name.back() != '.';
}

std::string simplifyVerbatimWindows(std::string_view path) {
  const Split split = splitWindows(path);
  std::vector<std::string_view> parts;
  for (const Item& item : split.items) parts.push_back(item.text);
  return simplifySplit(path, split, parts);
}

std::string joinWindows(std::span<const std::string> pieces) {
  const std::string joined = withSeparators(pieces, '\\', endsInWindowsSeparator);
  Split split = splitWindows(joined);
  std::vector<std::string_view> kept;
  std::string result = build(std::string_view(joined).substr(0, split.prefix.length), split.root, split.items,
                             '\\', endsInWindowsSeparator, &kept);
  // The split's prefix and root are reused, since build keeps them as they were.
  Split built = split;
  built.onlyOrdinaryParts = true;  // the built result holds only a root and ordinary parts
  result = simplifySplit(result, built, kept);
  // An empty result, such as from joining "a" and "..", becomes ".".
  return result.empty() ? "." : result;
}

std::string joinPosix(std::span<const std::string> pieces) {
  const std::string joined = withSeparators(pieces, '/', endsInSlash);
  Split split;
  std::string_view rest = joined;
  if (rest.starts_with('/')) {
    split.root = true;
    rest.remove_prefix(1);
  }
  splitParts(
      rest, [](char character) { return character == '/'; }, split);
  const std::string result = build("", split.root, split.items, '/', endsInSlash, nullptr);
  return result.empty() ? "." : result;
}

std::string joinHostPaths(std::span<const std::string> pieces) {
#ifdef _WIN32
  return joinWindows(pieces);
#else
  return joinPosix(pieces);
#endif
}

std::string simplifyHostPath(std::string_view path) {
#ifdef _WIN32
  return simplifyVerbatimWindows(path);
#else
  // Other hosts have no verbatim form, so the path is returned as given.
  return std::string(path);
#endif
}

}  // namespace quolla::commands
