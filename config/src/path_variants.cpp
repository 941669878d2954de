// The texts the file scope compiles and matches for one path. The path rules themselves (prefix,
// root, parts, rebuilding) are the shared ones of quolla/text/path_text.hpp, in the style of the
// system the host runs on; here they meet the file system's answers.
#include "path_variants.hpp"

#include <quolla/support/utf8_path.hpp>

#include "quolla/text/path_text.hpp"
#include "quolla/text/utf8.hpp"

namespace quolla::config {

namespace fs = std::filesystem;
using text::hostPathStyle;

namespace {

// The canonical form of the deepest leading part of the path that exists, with the remaining
// segments appended. The shortest leading part is the root alone (a drive's "C:\", a share's
// "\\server\share", POSIX's "/"): an existing file on a drive is judged by its verbatim final
// name, which "C:\**" reaches only through the root's own final name "\\?\C:\". A relative
// path and a bare drive (the drive's current folder) have no root.
std::optional<std::string> canonicalLeadingPart(const std::string& path, const PathSystem& system) {
  const text::SplitPath split = text::splitPath(path, hostPathStyle);
  const std::size_t shortest = split.startsAtRoot() ? 0 : 1;
  for (std::size_t keep = split.parts.size() + 1; keep-- > shortest;) {
    const fs::path leading = pathFromUtf8(text::rebuildPath(split, keep, hostPathStyle));
    if (!system.exists(leading)) continue;
    auto canonical = system.canonical(leading);
    if (!canonical) return std::nullopt;
    const std::string canonicalText = utf8Of(*canonical);
    text::SplitPath result = text::splitPath(canonicalText, hostPathStyle);
    result.parts.insert(result.parts.end(), split.parts.begin() + static_cast<std::ptrdiff_t>(keep),
                        split.parts.end());
    return text::rebuildPath(result, result.parts.size(), hostPathStyle);
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> pathVariants(const std::string& path, const PathSystem& system) {
  std::vector<std::string> variants;
  const std::string rebuilt = text::rebuildPath(path, hostPathStyle);
  variants.push_back(rebuilt);
  if (text::startsWithVerbatimDisk(rebuilt)) {
    variants.push_back(rebuilt.substr(4));
  }
  if (auto canonical = canonicalLeadingPart(rebuilt, system)) variants.push_back(std::move(*canonical));
  return variants;
}

std::optional<std::string> resolveEntryText(const std::string& entry, const BaseDirectoryResolver& resolver) {
  std::string resolved = entry;
  if (entry.starts_with("$")) {
    const std::size_t end = entry.find_first_of("/\\");
    const std::string variable = entry.substr(0, end);
    auto folder = resolver(variable);
    if (!folder) return std::nullopt;
    resolved = utf8Of(*folder) + (end == std::string::npos ? "" : entry.substr(end));
  }
  std::string out;
  std::size_t start = 0;
  while (start <= resolved.size()) {
    std::size_t end = resolved.find_first_of("/\\", start);
    if (end == std::string::npos) end = resolved.size();
    const std::string_view segment(resolved.data() + start, end - start);
    if (segment != "..") {
      out.append(segment);
      if (end < resolved.size()) out += resolved[end];
    }
    start = end + 1;
  }
  return out;
}

std::optional<std::string> preparePath(const fs::path& path, const PathSystem& system) {
  fs::path current = path;
  if (system.isSymbolicLink(current)) {
    auto target = system.readSymbolicLink(current);
    if (!target) return std::nullopt;
    current = target->is_absolute() ? *target : current.parent_path() / *target;
  }
  if (system.exists(current)) {
    auto canonical = system.canonical(current);
    if (!canonical) return std::nullopt;
    current = *canonical;
  }
  std::string rebuilt = text::rebuildPath(utf8Of(current), hostPathStyle);
  if (!text::isValidUtf8(rebuilt)) return std::nullopt;
  return rebuilt;
}

}  // namespace quolla::config
