// File scope: path patterns granted and forbidden, and the judgement of one path against the
// capability set's scope and the standing scope. Paths follow the rules of the system the host
// runs on (POSIX here: "/" between segments); the patterns treat "\" and "/" alike.

#include "quolla/config/path_scope.hpp"

#include <cstdlib>
#include <vector>

#include "quolla/text/utf8.hpp"

namespace quolla::config {

namespace fs = std::filesystem;

// ---- the real file system -------------------------------------------------------------------

bool PathSystem::isSymbolicLink(const fs::path& path) const {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(path, error));
}

std::expected<fs::path, std::error_code> PathSystem::readSymbolicLink(const fs::path& path) const {
  std::error_code error;
  fs::path target = fs::read_symlink(path, error);
  if (error) return std::unexpected(error);
  return target;
}

bool PathSystem::exists(const fs::path& path) const {
  std::error_code error;
  return fs::exists(path, error);
}

std::expected<fs::path, std::error_code> PathSystem::canonical(const fs::path& path) const {
  std::error_code error;
  fs::path result = fs::canonical(path, error);
  if (error) return std::unexpected(error);
  return result;
}

const PathSystem& PathSystem::real() {
  static const PathSystem system;
  return system;
}

// ---- base directories -------------------------------------------------------------------------

namespace {

constexpr std::string_view kIdentifier = "com.brasko.quolla";

std::optional<fs::path> environmentFolder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<fs::path> home() {
  return environmentFolder("HOME");
}

std::optional<fs::path> xdg(const char* name, const char* fallback) {
  if (auto folder = environmentFolder(name)) return folder;
  if (auto base = home()) return *base / fallback;
  return std::nullopt;
}

std::optional<fs::path> underHome(const char* name) {
  if (auto base = home()) return *base / name;
  return std::nullopt;
}

std::optional<fs::path> appFolder(std::optional<fs::path> base) {
  if (base) return *base / kIdentifier;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> resolveBaseDirectory(std::string_view variable) {
  if (variable == "$HOME") return home();
  if (variable == "$TEMP") return environmentFolder("TMPDIR").value_or(fs::path("/tmp"));
  if (variable == "$DATA" || variable == "$LOCALDATA") return xdg("XDG_DATA_HOME", ".local/share");
  if (variable == "$CONFIG") return xdg("XDG_CONFIG_HOME", ".config");
  if (variable == "$CACHE") return xdg("XDG_CACHE_HOME", ".cache");
  if (variable == "$APPDATA" || variable == "$APPLOCALDATA")
    return appFolder(xdg("XDG_DATA_HOME", ".local/share"));
  if (variable == "$APPCONFIG") return appFolder(xdg("XDG_CONFIG_HOME", ".config"));
  if (variable == "$APPCACHE") return appFolder(xdg("XDG_CACHE_HOME", ".cache"));
  if (variable == "$APPLOG") {
    if (auto folder = appFolder(xdg("XDG_DATA_HOME", ".local/share"))) return *folder / "logs";
    return std::nullopt;
  }
  if (variable == "$DESKTOP") return underHome("Desktop");
  if (variable == "$DOCUMENT") return underHome("Documents");
  if (variable == "$DOWNLOAD") return underHome("Downloads");
  if (variable == "$PICTURE") return underHome("Pictures");
  if (variable == "$VIDEO") return underHome("Videos");
  if (variable == "$AUDIO") return underHome("Music");
  if (variable == "$PUBLIC") return underHome("Public");
  if (variable == "$TEMPLATE") return underHome("Templates");
  if (variable == "$FONT") {
    if (auto data = xdg("XDG_DATA_HOME", ".local/share")) return *data / "fonts";
    return std::nullopt;
  }
  if (variable == "$RUNTIME") return environmentFolder("XDG_RUNTIME_DIR");
  if (variable == "$EXE") return underHome(".local/bin");
  if (variable == "$RESOURCE") {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return self.parent_path();
  }
  // $LOG has no folder on this system.
  return std::nullopt;
}

// ---- path texts -------------------------------------------------------------------------------

namespace {

constexpr MatchOptions scopeOptions(LeadingDotSpecial leadingDotSpecial) {
  return {.caseSensitive = false,
          .literalSeparator = true,
          .leadingDotSpecial = leadingDotSpecial == LeadingDotSpecial::Yes};
}

// The path rebuilt from its components: repeated separators collapsed, "." segments and a trailing
// separator dropped.
std::string rebuild(const fs::path& path) {
  std::string out;
  bool rooted = false;
  for (const fs::path& part : path) {
    const std::string text = part.string();
    if (text == "/") {
      rooted = true;
      out.assign(1, '/');
      continue;
    }
    if (text.empty() || text == ".") continue;
    if (!out.empty() && out.back() != '/') out += '/';
    out += text;
  }
  if (out.empty() && rooted) out.assign(1, '/');
  return out;
}

bool hasVerbatimDiskPrefix(std::string_view text) {
  return text.size() >= 6 && text.starts_with("\\\\?\\") &&
         ((text[4] >= 'A' && text[4] <= 'Z') || (text[4] >= 'a' && text[4] <= 'z')) && text[5] == ':';
}

// The canonical form of the deepest leading part of the path that exists, with the remaining
// segments appended.
std::optional<std::string> canonicalLeadingPart(const fs::path& path, const PathSystem& system) {
  std::vector<fs::path> parts(path.begin(), path.end());
  for (std::size_t keep = parts.size(); keep > 0; --keep) {
    fs::path leading;
    for (std::size_t i = 0; i < keep; ++i) leading /= parts[i];
    if (leading.empty() || !system.exists(leading)) continue;
    auto canonical = system.canonical(leading);
    if (!canonical) return std::nullopt;
    fs::path result = *canonical;
    for (std::size_t i = keep; i < parts.size(); ++i) result /= parts[i];
    return rebuild(result);
  }
  return std::nullopt;
}

// Up to three texts for one path: rebuilt, without a verbatim disk prefix, and with its deepest
// existing leading part canonicalised.
std::vector<std::string> pathVariants(const std::string& text, const PathSystem& system) {
  std::vector<std::string> variants;
  const std::string rebuilt = rebuild(fs::path(text));
  variants.push_back(rebuilt);
  if (hasVerbatimDiskPrefix(rebuilt)) {
    std::string plain = rebuilt.substr(4);
    if (plain != rebuilt) variants.push_back(std::move(plain));
  }
  if (auto canonical = canonicalLeadingPart(fs::path(rebuilt), system))
    variants.push_back(std::move(*canonical));
  return variants;
}

// Replaces a leading base-directory variable and drops ".." segments; nothing when the variable
// names a folder that cannot be determined.
std::optional<std::string> resolveEntryText(const std::string& text, const BaseDirectoryResolver& resolver) {
  std::string resolved = text;
  if (text.starts_with("$")) {
    const std::size_t end = text.find_first_of("/\\");
    const std::string variable = text.substr(0, end);
    auto folder = resolver(variable);
    if (!folder) return std::nullopt;
    resolved = folder->string() + (end == std::string::npos ? "" : text.substr(end));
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

}  // namespace

// ---- the scope --------------------------------------------------------------------------------

struct PathPatternScopeBuilder {
  static std::expected<void, std::string> addEntries(std::set<GlobPattern>& patterns,
                                                     std::span<const FileScopeEntry> entries,
                                                     const PathSystem& system,
                                                     const BaseDirectoryResolver& resolver) {
    for (const FileScopeEntry& entry : entries) {
      if (!entry.path) continue;
      const auto text = resolveEntryText(*entry.path, resolver);
      if (!text) continue;
      for (const std::string& variant : pathVariants(*text, system)) {
        auto pattern = GlobPattern::compile(variant);
        if (!pattern) return std::unexpected(pattern.error());
        patterns.insert(std::move(*pattern));
      }
    }
    return {};
  }
};

PathPatternScope::PathPatternScope(LeadingDotSpecial leadingDotSpecial, const PathSystem& system)
    : system_(system), leadingDotSpecial_(leadingDotSpecial) {}

std::expected<std::unique_ptr<PathPatternScope>, std::string> PathPatternScope::fromEntries(
    std::span<const FileScopeEntry> allow, std::span<const FileScopeEntry> deny,
    LeadingDotSpecial leadingDotSpecial, const PathSystem& system, const BaseDirectoryResolver& resolver) {
  auto scope = std::make_unique<PathPatternScope>(leadingDotSpecial, system);
  if (auto added = PathPatternScopeBuilder::addEntries(scope->allowedPatterns_, allow, system, resolver);
      !added)
    return std::unexpected(added.error());
  if (auto added = PathPatternScopeBuilder::addEntries(scope->forbiddenPatterns_, deny, system, resolver);
      !added)
    return std::unexpected(added.error());
  return scope;
}

MatchOptions PathPatternScope::options(LeadingDotSpecial leadingDotSpecial) const {
  return scopeOptions(leadingDotSpecial);
}

namespace {

// Steps 1 to 3 of a judgement: one level of link, the canonical form of an existing path, the
// rebuilt text. Nothing when the link cannot be read or the canonical form cannot be made, or when
// the text is not valid Unicode (it then matches no pattern).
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
  std::string text = rebuild(current);
  if (!text::isValidUtf8(text)) return std::nullopt;
  return text;
}

bool anyMatches(const std::set<GlobPattern>& patterns, std::string_view text, MatchOptions options) {
  for (const GlobPattern& pattern : patterns)
    if (pattern.matches(text, options)) return true;
  return false;
}

}  // namespace

bool PathPatternScope::isForbidden(const fs::path& path, LeadingDotSpecial leadingDotSpecial) const {
  const auto text = preparePath(path, system_);
  if (!text) return false;
  const std::lock_guard guard(forbiddenLock_);
  return anyMatches(forbiddenPatterns_, *text, options(leadingDotSpecial));
}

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
    for (const std::string& variant : pathVariants(folder.string(), system_)) {
      const std::string escaped = GlobPattern::escape(variant);
      // Escaped texts always compile.
      if (auto pattern = GlobPattern::compile(escaped)) allowedPatterns_.insert(std::move(*pattern));
      std::string entries = escaped;
      if (!entries.ends_with('/') && !entries.ends_with('\\')) entries += '/';
      entries += recursive == Recursive::Yes ? "**" : "*";
      if (auto pattern = GlobPattern::compile(entries)) allowedPatterns_.insert(std::move(*pattern));
    }
  }
  notify({folder, PathAllowedEvent::Kind::Directory, recursive});
}

void PathPatternScope::allowFile(const fs::path& file) {
  {
    const std::lock_guard guard(allowedLock_);
    for (const std::string& variant : pathVariants(file.string(), system_)) {
      if (auto pattern = GlobPattern::compile(GlobPattern::escape(variant)))
        allowedPatterns_.insert(std::move(*pattern));
    }
  }
  notify({file, PathAllowedEvent::Kind::File, Recursive::No});
}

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

void PathPatternScope::notify(const PathAllowedEvent& event) const {
  std::vector<Listener> listeners;
  {
    const std::lock_guard guard(listenersLock_);
    for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  for (const Listener& listener : listeners) listener(event);
}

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

// ---- the judgement ----------------------------------------------------------------------------

std::expected<fs::path, std::string> judgePath(const fs::path& path, std::span<const CommandGrant> grants,
                                               const CapabilityAuthority& authority,
                                               const PathPatternScope& standingScope,
                                               LeadingDotSpecial leadingDotSpecial, const PathSystem& system,
                                               const BaseDirectoryResolver& resolver) {
  auto global = authority.globalScope("fs");
  if (!global) return std::unexpected(global.error());
  auto own = authority.commandScope(grants);
  if (!own) return std::unexpected(own.error());
  std::vector<FileScopeEntry> allow = std::move(global->allow);
  allow.insert(allow.end(), own->allow.begin(), own->allow.end());
  std::vector<FileScopeEntry> deny = std::move(global->deny);
  deny.insert(deny.end(), own->deny.begin(), own->deny.end());

  auto requestScope = PathPatternScope::fromEntries(allow, deny, leadingDotSpecial, system, resolver);
  if (!requestScope) return std::unexpected("invalid glob pattern: " + requestScope.error());

  const auto forbidden = [&] { return std::unexpected("forbidden path: " + path.string()); };
  if (standingScope.isForbidden(path, leadingDotSpecial)) return forbidden();
  if ((*requestScope)->isForbidden(path, leadingDotSpecial)) return forbidden();
  if (standingScope.isAllowed(path)) return path;
  if ((*requestScope)->isAllowed(path)) return path;
  return forbidden();
}

}  // namespace quolla::config
