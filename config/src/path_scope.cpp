// File scope: the path patterns granted and forbidden, and the answers of one scope for one path.
// The texts of a path come from path_variants.cpp; the judgement that combines the capability
// set's scope with the standing scope is path_judgement.cpp.

#include "quolla/config/path_scope.hpp"

#include <quolla/support/utf8_path.hpp>

#include <vector>

#include "path_variants.hpp"
#include "quolla/support/propagate.hpp"
#include "quolla/text/path_text.hpp"

namespace quolla::config {

namespace fs = std::filesystem;

// Fills a pattern set from scope entries. Each entry adds one compiled pattern per text variant of
// its resolved path.
struct PathPatternScopeBuilder {
  static std::expected<void, std::string> addEntries(std::set<GlobPattern>& patterns,
                                                     std::span<const FileScopeEntry> entries,
                                                     const PathSystem& system,
                                                     const BaseDirectoryResolver& resolver) {
    for (const FileScopeEntry& entry : entries) {
      // An entry without a path adds nothing and is not an error.
      if (!entry.path) continue;
      const auto text = resolveEntryText(*entry.path, resolver);
      // An entry whose base-directory variable cannot be resolved is skipped silently.
      if (!text) continue;
      for (const std::string& variant : pathVariants(*text, system)) {
        // A variant that fails to compile ends the whole build with that error. Patterns already
        // inserted stay in the set.
        QUOLLA_TRY(GlobPattern pattern, GlobPattern::compile(variant));
        patterns.insert(std::move(pattern));
      }
    }
    return {};
  }
};

PathPatternScope::PathPatternScope(LeadingDotSpecial leadingDotSpecial, const PathSystem& system)
    : system_(system), leadingDotSpecial_(leadingDotSpecial) {}

// Allowed entries are compiled before denied ones. An error in either returns no scope at all.
std::expected<std::unique_ptr<PathPatternScope>, std::string> PathPatternScope::fromEntries(
    std::span<const FileScopeEntry> allow, std::span<const FileScopeEntry> deny,
    LeadingDotSpecial leadingDotSpecial, const PathSystem& system, const BaseDirectoryResolver& resolver) {
  auto scope = std::make_unique<PathPatternScope>(leadingDotSpecial, system);
  QUOLLA_TRY_VOID(PathPatternScopeBuilder::addEntries(scope->allowedPatterns_, allow, system, resolver));
  QUOLLA_TRY_VOID(PathPatternScopeBuilder::addEntries(scope->forbiddenPatterns_, deny, system, resolver));
  return scope;
}

// Matching always ignores ASCII case, and wildcards never cross a path separator. Whether a
// leading dot is special is chosen per call.
MatchOptions PathPatternScope::options(LeadingDotSpecial leadingDotSpecial) const {
  return {.caseSensitive = false,
          .literalSeparator = true,
          .leadingDotSpecial = leadingDotSpecial == LeadingDotSpecial::Yes};
}

namespace {

bool anyMatches(const std::set<GlobPattern>& patterns, std::string_view text, MatchOptions options) {
  for (const GlobPattern& pattern : patterns)
    if (pattern.matches(text, options)) return true;
  return false;
}

}  // namespace

// A path that cannot be prepared (an unreadable link, a failed canonical form, or invalid UTF-8)
// is never forbidden. The caller's leading-dot option is used here.
bool PathPatternScope::isForbidden(const fs::path& path, LeadingDotSpecial leadingDotSpecial) const {
  const auto text = preparePath(path, system_);
  if (!text) return false;
  const std::lock_guard guard(forbiddenLock_);
  return anyMatches(forbiddenPatterns_, *text, options(leadingDotSpecial));
}

// The forbidden check runs first. Each lock is held on its own, never both at once, so the two
// locks have no fixed order.
bool PathPatternScope::isAllowed(const fs::path& path) const {
  const auto text = preparePath(path, system_);
  if (!text) return false;
  {
    const std::lock_guard guard(forbiddenLock_);
    if (anyMatches(forbiddenPatterns_, *text, options(leadingDotSpecial_))) return false;
  }
  const std::lock_guard guard(allowedLock_);
  return anyMatches(allowedPatterns_, *text, options(leadingDotSpecial_));
}

void PathPatternScope::allowDirectory(const fs::path& folder, Recursive recursive) {
  {
    const std::lock_guard guard(allowedLock_);
    for (const std::string& variant : pathVariants(utf8Of(folder), system_)) {
      const std::string escaped = GlobPattern::escape(variant);
      // Escaped texts always compile.
      if (auto pattern = GlobPattern::compile(escaped)) allowedPatterns_.insert(std::move(*pattern));
      std::string entries = escaped;
      if (!entries.ends_with('/') && !entries.ends_with('\\'))
        entries += text::pathSeparator(text::hostPathStyle);
      entries += recursive == Recursive::Yes ? "**" : "*";
      if (auto pattern = GlobPattern::compile(entries)) allowedPatterns_.insert(std::move(*pattern));
    }
  }
  // Listeners are notified after the lock is released, so they may call back into this scope.
  notify({folder, PathAllowedEvent::Kind::Directory, recursive});
}

void PathPatternScope::allowFile(const fs::path& file) {
  {
    const std::lock_guard guard(allowedLock_);
    for (const std::string& variant : pathVariants(utf8Of(file), system_)) {
      if (auto pattern = GlobPattern::compile(GlobPattern::escape(variant)))
        allowedPatterns_.insert(std::move(*pattern));
    }
  }
  notify({file, PathAllowedEvent::Kind::File, Recursive::No});
}

// Ids come from a counter that only increases.
PathPatternScope::ListenerId PathPatternScope::listen(Listener listener) {
  const std::lock_guard guard(listenersLock_);
  const ListenerId id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void PathPatternScope::unlisten(ListenerId id) {
  const std::lock_guard guard(listenersLock_);
  listeners_.erase(id);
}

// The listeners are copied under the lock and then called without it. A listener may therefore
// listen or unlisten during a notification, and one removed meanwhile may still get this event.
void PathPatternScope::notify(const PathAllowedEvent& event) const {
  std::vector<Listener> listeners;
  {
    const std::lock_guard guard(listenersLock_);
    for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  for (const Listener& listener : listeners) listener(event);
}

// These are the patterns' source texts. Duplicates collapse in the set.
std::set<std::string> PathPatternScope::allowedPatternTexts() const {
  const std::lock_guard guard(allowedLock_);
  std::set<std::string> texts;
  for (const auto& pattern : allowedPatterns_) texts.insert(pattern.text());
  return texts;
}

std::set<std::string> PathPatternScope::forbiddenPatternTexts() const {
  const std::lock_guard guard(forbiddenLock_);
  std::set<std::string> texts;
  for (const auto& pattern : forbiddenPatterns_) texts.insert(pattern.text());
  return texts;
}

}  // namespace quolla::config
