// join: pieces separated by NUL bytes. The result is never empty, never climbs above the root
// it starts at, and no ".." part survives outside a prefix; a second POSIX join changes nothing.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "quolla/text/path_text.hpp"

using quolla::text::PathStyle;

namespace {

bool hasParentPart(const std::string& path, std::string_view separators) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find_first_of(separators, start), path.size());
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

std::string joinPosix(const std::vector<std::string>& pieces) {
  return quolla::text::joinPaths(pieces, PathStyle::Posix);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> pieces(1);
  for (std::size_t index = 0; index < size; ++index) {
    if (data[index] == 0) {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(static_cast<char>(data[index]));
    }
  }

  const std::string posix = joinPosix(pieces);
  if (posix.empty() || hasParentPart(posix, "/")) std::abort();
  if (posix.size() > 1 && posix.back() == '/') std::abort();
  if (joinPosix(std::vector<std::string>{posix}) != posix) std::abort();
  if (pieces.front().starts_with('/') && !posix.starts_with('/')) std::abort();

  const std::string windows = quolla::text::joinPaths(pieces, PathStyle::Windows);
  if (windows.empty()) std::abort();
  // Prefixes (\\server\share, \\?\..., \\.\device) are kept as written; after them, and in
  // every other path, no ".." part survives.
  const bool prefixed = windows.size() >= 2 && (windows[0] == '/' || windows[0] == '\\') &&
                        (windows[1] == '/' || windows[1] == '\\');
  if (!prefixed && hasParentPart(windows, "/\\")) std::abort();
  // A join that starts at a drive's root stays below that root.
  const std::string& first = pieces.front();
  if (first.size() >= 3 && std::isalpha(static_cast<unsigned char>(first[0])) && first[1] == ':' &&
      (first[2] == '/' || first[2] == '\\') && !windows.starts_with(first.substr(0, 2) + "\\")) {
    std::abort();
  }
  (void)quolla::text::withoutVerbatimPrefix(std::string_view(reinterpret_cast<const char*>(data), size),
                                            PathStyle::Windows);
  return 0;
}
