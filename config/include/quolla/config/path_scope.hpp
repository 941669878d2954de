#pragma once
// File scope: sets of allowed and forbidden path patterns, and the judgement of one path.
//
// Usage (file command set):
//   PathPatternScope standing;                                  // lives for the whole process
//   auto judged = judgePath(path, grants, authority, standing); // path, or "forbidden path: ..."
//                                                               // or "invalid glob pattern: ..."
// Usage (folder picker / dropped paths):
//   standing.allowDirectory(folder, Recursive::No);  // the folder and its direct entries
//   standing.allowFile(file);
//   auto id = standing.listen([](const PathAllowedEvent& e) { ... });  standing.unlisten(id);
// Each scope has one lock for its allowed and one for its forbidden patterns, never held together.
// Paths are judged by the path rules of the system the host runs on (quolla/text/path_text.hpp:
// "/" between segments on POSIX, "\" and the Windows prefixes on Windows); the patterns treat "\"
// and "/" alike. The scope lives in path_scope.cpp, the judgement in path_judgement.cpp, the texts
// of one path in path_variants.cpp, the file-system questions in path_system_*.cpp and the
// base-directory variables in base_directories.cpp.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "quolla/config/base_directories.hpp"
#include "quolla/config/capabilities.hpp"
#include "quolla/config/glob_pattern.hpp"
#include "quolla/config/path_system.hpp"

namespace quolla::config {

enum class Recursive : bool { No = false, Yes = true };
enum class LeadingDotSpecial : bool { No = false, Yes = true };

struct PathAllowedEvent {
  std::filesystem::path path;
  enum class Kind : std::uint8_t { Directory, File } kind = Kind::Directory;
  Recursive recursive = Recursive::No;
};

class PathPatternScope {
 public:
  using Listener = std::function<void(const PathAllowedEvent&)>;
  using ListenerId = std::uint32_t;

  // An empty scope: case-insensitive, literal separator, and the given leading-dot setting.
  explicit PathPatternScope(LeadingDotSpecial leadingDotSpecial = LeadingDotSpecial::No,
                            const PathSystem& system = PathSystem::real());

  // A scope built from scope entries (written patterns, not escaped; base-directory variables
  // resolved by the resolver; an entry whose variable cannot be resolved adds nothing). An error
  // text (the pattern compiler's) when an entry does not compile.
  static std::expected<std::unique_ptr<PathPatternScope>, std::string> fromEntries(
      std::span<const FileScopeEntry> allow, std::span<const FileScopeEntry> deny,
      LeadingDotSpecial leadingDotSpecial = LeadingDotSpecial::No,
      const PathSystem& system = PathSystem::real(),
      const BaseDirectoryResolver& resolver = resolveBaseDirectory);

  PathPatternScope(const PathPatternScope&) = delete;
  PathPatternScope& operator=(const PathPatternScope&) = delete;

  [[nodiscard]] bool isForbidden(const std::filesystem::path& path,
                                 LeadingDotSpecial leadingDotSpecial) const;
  [[nodiscard]] bool isAllowed(const std::filesystem::path& path) const;

  void allowDirectory(const std::filesystem::path& folder, Recursive recursive);
  void allowFile(const std::filesystem::path& file);

  ListenerId listen(Listener listener);
  void unlisten(ListenerId id);

  // The texts of the compiled patterns, for diagnostics and tests.
  [[nodiscard]] std::set<std::string> allowedPatternTexts() const;
  [[nodiscard]] std::set<std::string> forbiddenPatternTexts() const;

 private:
  void notify(const PathAllowedEvent& event) const;
  [[nodiscard]] MatchOptions options(LeadingDotSpecial leadingDotSpecial) const;

  const PathSystem& system_;
  LeadingDotSpecial leadingDotSpecial_;
  mutable std::mutex allowedLock_;
  std::set<GlobPattern> allowedPatterns_;
  mutable std::mutex forbiddenLock_;
  std::set<GlobPattern> forbiddenPatterns_;
  mutable std::mutex listenersLock_;
  ListenerId nextListener_ = 0;
  std::map<ListenerId, Listener> listeners_;

  friend struct PathPatternScopeBuilder;
};

// The path judgement of every file command: the path unchanged when it may be used, else
// "forbidden path: {path}"; "invalid glob pattern: {detail}" when a scope entry of the capability
// set does not compile; the authority's text when a scope value does not convert.
std::expected<std::filesystem::path, std::string> judgePath(
    const std::filesystem::path& path, std::span<const CommandGrant> grants,
    const CapabilityAuthority& authority, const PathPatternScope& standingScope,
    LeadingDotSpecial leadingDotSpecial = LeadingDotSpecial::No,
    const PathSystem& system = PathSystem::real(),
    const BaseDirectoryResolver& resolver = resolveBaseDirectory);

}  // namespace quolla::config
