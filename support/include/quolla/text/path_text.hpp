#pragma once
// The lexical rules of path text, in both styles: POSIX ("/" the only separator, no prefixes) and
// Windows ("\" and "/" separate; a drive, share, device or verbatim prefix may come first). Every
// function is pure and takes the style, so both styles are built and tested on every system; a
// caller that works on the system it runs on passes `hostPathStyle`. Nothing here touches the disk.
//
// What lives here: splitting a text into prefix, root and parts; whether it is absolute; the
// folder and the name of a path; a name inside a folder; the `join` of the path command set; the
// rebuilt text the file scope matches; the verbatim prefix of a picked path. What does not: any
// question to the file system (canonical forms, links), URLs (file_url.cpp), base folders.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quolla::text {

enum class PathStyle : std::uint8_t { Posix, Windows };

// The style of the system this program is built for.
inline constexpr PathStyle hostPathStyle =
#ifdef _WIN32
    PathStyle::Windows;
#else
    PathStyle::Posix;
#endif

// The separator the style writes between parts ("/" or "\").
[[nodiscard]] constexpr char pathSeparator(PathStyle style) noexcept {
  return style == PathStyle::Windows ? '\\' : '/';
}

// The delimiter between paths in a list such as PATH (":" or ";").
[[nodiscard]] constexpr char pathListDelimiter(PathStyle style) noexcept {
  return style == PathStyle::Windows ? ';' : ':';
}

// Whether the character separates parts in an ordinary (not verbatim) path of the style.
[[nodiscard]] constexpr bool isPathSeparator(char character, PathStyle style) noexcept {
  return character == '/' || (style == PathStyle::Windows && character == '\\');
}

// The prefixes of Windows paths: a drive (C:), a share (\\server\share), a device (\\.\name) and
// the verbatim forms (\\?\C:, \\?\UNC\server\share, \\?\name). POSIX paths have none.
enum class PathPrefix : std::uint8_t { None, Disk, Share, Device, Verbatim, VerbatimDisk, VerbatimShare };

struct SplitPath {
  PathPrefix prefixKind = PathPrefix::None;
  std::string_view prefix;  // as written
  bool root = false;        // a separator right after the prefix (or at the start)
  // The parts between separators, as written, without empty and "." parts; ".." parts stay.
  std::vector<std::string_view> parts;
  // No ".", ".." or empty part was met (a single trailing separator makes no empty part).
  bool onlyOrdinaryParts = true;

  // A drive without a root names the drive's current folder: its first part follows directly.
  [[nodiscard]] bool isBareDisk() const noexcept {
    return (prefixKind == PathPrefix::Disk || prefixKind == PathPrefix::VerbatimDisk) && !root;
  }
  // The prefix and the root name a folder by themselves: a root, or a prefix that is a root of
  // its own (a share, a device, a verbatim name).
  [[nodiscard]] bool startsAtRoot() const noexcept {
    return root || (prefixKind != PathPrefix::None && prefixKind != PathPrefix::Disk &&
                    prefixKind != PathPrefix::VerbatimDisk);
  }
};

// The text taken apart by the style's rules. After a verbatim prefix only "\" separates.
[[nodiscard]] SplitPath splitPath(std::string_view text, PathStyle style);

// Absolute: POSIX, a root; Windows, a prefix followed by a root, or a share, device or verbatim
// prefix (a root of its own). A drive without a root ("C:x") and a root without a drive ("\x")
// are relative to the current drive and folder.
[[nodiscard]] bool isAbsolutePath(std::string_view text, PathStyle style);

// The text after the last separator: empty when the text ends in one or is only a prefix and root.
[[nodiscard]] std::string_view nameOfPath(std::string_view text, PathStyle style);

// The text before the last separator, never shorter than the prefix and root: "/" for "/x",
// "C:\" for "C:\x", "C:" for "C:x", "\\server\share" for "\\server\share\x"; "." for a bare name.
[[nodiscard]] std::string folderOfPath(std::string_view text, PathStyle style);

// `name` inside `folder`, with the style's separator unless the folder already ends in one or is a
// bare drive ("C:" and "x" make "C:x").
[[nodiscard]] std::string pathInFolder(std::string_view folder, std::string_view name, PathStyle style);

// The text without separators at its end, down to its root at the least: a drive's root (D:\) and
// the POSIX root (/) keep theirs; a share keeps its prefix (\\server\share).
[[nodiscard]] std::string_view withoutTrailingSeparators(std::string_view text, PathStyle style);

// The path rebuilt from its components, as the file scope matches it: repeated separators
// collapsed, "." parts and a trailing separator dropped, the style's separator between the parts
// and inside the prefix; ".." parts stay as they are. `count` keeps only the first parts.
[[nodiscard]] std::string rebuildPath(const SplitPath& split, std::size_t count, PathStyle style);
[[nodiscard]] std::string rebuildPath(std::string_view text, PathStyle style);

// The path command set's `join`: every non-empty piece not ending in a separator gets one, the
// whole is split, "." and empty parts dropped, ".." applied without climbing above the root,
// rebuilt with the style's separator between parts (the prefix keeps its own text); on Windows a
// verbatim disk path that can be written as an ordinary path loses its "\\?\". "." when nothing
// is left.
[[nodiscard]] std::string joinPaths(std::span<const std::string> pieces, PathStyle style);

// Removes "\\?\" from a Windows verbatim disk path whose rest is an ordinary path (a root and
// legal file names, at most 260 UTF-16 units); any other path, and every POSIX path, is returned
// unchanged.
[[nodiscard]] std::string withoutVerbatimPrefix(std::string_view text, PathStyle style);

// Whether the text begins with "\\?\" and a drive letter with its colon. A pure text test, the
// same in both styles: the file scope also grants the plain form of such a text where a Windows
// path reaches a POSIX host.
[[nodiscard]] bool startsWithVerbatimDisk(std::string_view text) noexcept;

// Whether `name` may be one part of an ordinary Windows path.
[[nodiscard]] bool isLegalWindowsFileName(std::string_view name);

}  // namespace quolla::text
