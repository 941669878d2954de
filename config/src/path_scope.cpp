// File scope: path patterns granted and forbidden, and the judgement of one path against the
// capability set's scope and the standing scope. Paths follow the rules of the system the host
// runs on (POSIX here: "/" between segments); the patterns treat "\" and "/" alike.

#include "quolla/config/path_scope.hpp"

#include <quolla/support/known_folders.hpp>
#include <quolla/support/utf8_path.hpp>
#ifdef _WIN32
#include <windows.h>

#include <quolla/support/windows_links.hpp>
#endif

#include <cstdlib>
#include <vector>

#include "quolla/text/utf8.hpp"

namespace quolla::config {

namespace fs = std::filesystem;

// ---- the real file system -------------------------------------------------------------------

#ifdef _WIN32
// Links are reparse points that are name surrogates; the canonical form is the system's final
// name, in its verbatim form ("\\\\?\\C:\\...").
bool PathSystem::isSymbolicLink(const fs::path& path) const {
  return windows::isLink(path.native());
}

std::expected<fs::path, std::error_code> PathSystem::readSymbolicLink(const fs::path& path) const {
  auto target = windows::readLink(path.native());
  if (!target)
    return std::unexpected(std::error_code(static_cast<int>(target.error()), std::system_category()));
  return fs::path(*target);
}
#else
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
#endif

bool PathSystem::exists(const fs::path& path) const {
#ifdef _WIN32
  // Through the system itself, which reads verbatim paths too.
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#endif
  std::error_code error;
  return fs::exists(path, error);
}

std::expected<fs::path, std::error_code> PathSystem::canonical(const fs::path& path) const {
#ifdef _WIN32
  auto final = windows::finalPath(path.native());
  if (!final)
    return std::unexpected(std::error_code(static_cast<int>(final.error()), std::system_category()));
  return fs::path(*final);
#endif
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

}  // namespace

std::optional<fs::path> resolveBaseDirectory(std::string_view variable) {
  static constexpr std::pair<std::string_view, KnownFolder> known[] = {
      {"$HOME", KnownFolder::Home},         {"$TEMP", KnownFolder::Temp},
      {"$DATA", KnownFolder::Data},         {"$LOCALDATA", KnownFolder::LocalData},
      {"$CONFIG", KnownFolder::Config},     {"$CACHE", KnownFolder::Cache},
      {"$DESKTOP", KnownFolder::Desktop},   {"$DOCUMENT", KnownFolder::Document},
      {"$DOWNLOAD", KnownFolder::Download}, {"$PICTURE", KnownFolder::Picture},
      {"$VIDEO", KnownFolder::Video},       {"$AUDIO", KnownFolder::Audio},
      {"$PUBLIC", KnownFolder::Public},     {"$TEMPLATE", KnownFolder::Template},
      {"$FONT", KnownFolder::Font},         {"$RUNTIME", KnownFolder::Runtime},
      {"$EXE", KnownFolder::Executable},    {"$RESOURCE", KnownFolder::Resource},
  };
  static constexpr std::pair<std::string_view, ApplicationFolder> application[] = {
      {"$APPDATA", ApplicationFolder::Data},     {"$APPLOCALDATA", ApplicationFolder::LocalData},
      {"$APPCONFIG", ApplicationFolder::Config}, {"$APPCACHE", ApplicationFolder::Cache},
      {"$APPLOG", ApplicationFolder::Log},
  };
  for (const auto& [name, folder] : known) {
    if (variable == name) return knownFolder(folder);
  }
  for (const auto& [name, folder] : application) {
    if (variable == name) return applicationFolder(folder, kIdentifier);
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

// A path text taken apart by the rules of the system the host runs on: its prefix (on Windows a
// drive "C:", a share "\\\\server\\share", a device "\\\\.\\name" or a verbatim prefix "\\\\?\\C:",
// "\\\\?\\UNC\\server\\share", "\\\\?\\name"), whether a root follows it, and its parts (empty and "."
// parts dropped). After a verbatim prefix only "\\" separates.
struct PathText {
  std::string prefix;
  bool rooted = false;
  std::vector<std::string> parts;
};

#ifdef _WIN32
constexpr char separator = '\\';

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

PathText splitPath(std::string_view text) {
  PathText split;
  bool verbatim = false;
  std::size_t index = 0;
  const auto isSeparator = [&](char c) { return c == '\\' || (!verbatim && c == '/'); };
  // The end of the next part from `from`.
  const auto partEnd = [&](std::size_t from) {
    while (from < text.size() && !isSeparator(text[from])) ++from;
    return from;
  };
  if (text.starts_with("\\\\?\\")) {
    verbatim = true;
    index = 4;
    if (text.size() >= 8 && (text.substr(4, 4) == "UNC\\" || text.substr(4, 4) == "unc\\")) {
      index = partEnd(8);
      if (index < text.size()) index = partEnd(index + 1);
    } else if (text.size() >= 6 && isAsciiLetter(text[4]) && text[5] == ':') {
      index = 6;
    } else {
      index = partEnd(4);
    }
  } else if (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1])) {
    if (text.size() >= 4 && (text[2] == '.' || text[2] == '?') && isSeparator(text[3])) {
      index = partEnd(4);  // a device
    } else {
      index = partEnd(2);  // a share: server, then share
      if (index < text.size()) index = partEnd(index + 1);
    }
  } else if (text.size() >= 2 && isAsciiLetter(text[0]) && text[1] == ':') {
    index = 2;
  }
  split.prefix = std::string(text.substr(0, index));
  for (char& c : split.prefix) {
    if (c == '/') c = '\\';
  }
  if (index < text.size() && isSeparator(text[index])) {
    split.rooted = true;
    ++index;
  }
  while (index < text.size()) {
    const std::size_t end = partEnd(index);
    const std::string_view part = text.substr(index, end - index);
    if (!part.empty() && part != ".") split.parts.emplace_back(part);
    index = end + 1;
  }
  return split;
}
#else
constexpr char separator = '/';

PathText splitPath(std::string_view text) {
  PathText split;
  split.rooted = text.starts_with('/');
  std::size_t index = 0;
  while (index <= text.size()) {
    std::size_t end = text.find('/', index);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(index, end - index);
    if (!part.empty() && part != ".") split.parts.emplace_back(part);
    index = end + 1;
  }
  return split;
}
#endif

#ifdef _WIN32
// A drive's prefix, plain ("C:") or verbatim ("\\\\?\\C:"): without a root it names the drive's
// current folder, so a part follows it directly.
bool isDiskPrefix(std::string_view prefix) {
  if (prefix.starts_with("\\\\?\\")) prefix.remove_prefix(4);
  return prefix.size() == 2 && isAsciiLetter(prefix[0]) && prefix[1] == ':';
}

// Whether the prefix and the root by themselves name a folder: a root after the prefix (or
// without one), or a prefix that is a root of its own (a share, a device, a verbatim name).
bool startsAtRoot(const PathText& split) {
  return split.rooted || (!split.prefix.empty() && !isDiskPrefix(split.prefix));
}
#else
bool isDiskPrefix(std::string_view) {
  return false;
}

bool startsAtRoot(const PathText& split) {
  return split.rooted;
}
#endif

// The prefix, the root and the first `count` parts, with the system's separator between them. A
// share's prefix is a root of its own, so a separator follows it even when the text had none.
std::string joinPath(const PathText& split, std::size_t count) {
  std::string out = split.prefix;
  if (split.rooted) out += separator;
  for (std::size_t index = 0; index < count && index < split.parts.size(); ++index) {
    if (!out.empty() && out.back() != separator && !(index == 0 && isDiskPrefix(out))) out += separator;
    out += split.parts[index];
  }
  return out;
}

// The path rebuilt from its components: repeated separators collapsed, "." segments and a trailing
// separator dropped, the system's separator between the parts.
std::string rebuildText(std::string_view text) {
  const PathText split = splitPath(text);
  return joinPath(split, split.parts.size());
}

std::string rebuild(const fs::path& path) {
  return rebuildText(utf8Of(path));
}

bool hasVerbatimDiskPrefix(std::string_view text) {
  return text.size() >= 6 && text.starts_with("\\\\?\\") &&
         ((text[4] >= 'A' && text[4] <= 'Z') || (text[4] >= 'a' && text[4] <= 'z')) && text[5] == ':';
}

// The canonical form of the deepest leading part of the path that exists, with the remaining
// segments appended. The shortest leading part is the root alone (a drive's "C:\\", a share's
// "\\\\server\\share", POSIX's "/"): an existing file on a drive is judged by its verbatim final
// name, which "C:\\**" reaches only through the root's own final name "\\\\?\\C:\\". A relative
// path and a bare drive (the drive's current folder) have no root.
std::optional<std::string> canonicalLeadingPart(const std::string& text, const PathSystem& system) {
  const PathText split = splitPath(text);
  const std::size_t shortest = startsAtRoot(split) ? 0 : 1;
  for (std::size_t keep = split.parts.size() + 1; keep-- > shortest;) {
    const fs::path leading = pathFromUtf8(joinPath(split, keep));
    if (!system.exists(leading)) continue;
    auto canonical = system.canonical(leading);
    if (!canonical) return std::nullopt;
    PathText result = splitPath(utf8Of(*canonical));
    result.parts.insert(result.parts.end(), split.parts.begin() + static_cast<std::ptrdiff_t>(keep),
                        split.parts.end());
    return joinPath(result, result.parts.size());
  }
  return std::nullopt;
}

// Up to three texts for one path: rebuilt, without a verbatim disk prefix, and with its deepest
// existing leading part canonicalised.
std::vector<std::string> pathVariants(const std::string& text, const PathSystem& system) {
  std::vector<std::string> variants;
  const std::string rebuilt = rebuildText(text);
  variants.push_back(rebuilt);
  if (hasVerbatimDiskPrefix(rebuilt)) {
    std::string plain = rebuilt.substr(4);
    if (plain != rebuilt) variants.push_back(std::move(plain));
  }
  if (auto canonical = canonicalLeadingPart(rebuilt, system)) variants.push_back(std::move(*canonical));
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
    resolved = utf8Of(*folder) + (end == std::string::npos ? "" : text.substr(end));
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
    for (const std::string& variant : pathVariants(utf8Of(folder), system_)) {
      const std::string escaped = GlobPattern::escape(variant);
      // Escaped texts always compile.
      if (auto pattern = GlobPattern::compile(escaped)) allowedPatterns_.insert(std::move(*pattern));
      std::string entries = escaped;
      if (!entries.ends_with('/') && !entries.ends_with('\\')) entries += separator;
      entries += recursive == Recursive::Yes ? "**" : "*";
      if (auto pattern = GlobPattern::compile(entries)) allowedPatterns_.insert(std::move(*pattern));
    }
  }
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

  const auto forbidden = [&] { return std::unexpected("forbidden path: " + utf8Of(path)); };
  if (standingScope.isForbidden(path, leadingDotSpecial)) return forbidden();
  if ((*requestScope)->isForbidden(path, leadingDotSpecial)) return forbidden();
  if (standingScope.isAllowed(path)) return path;
  if ((*requestScope)->isAllowed(path)) return path;
  return forbidden();
}

}  // namespace quolla::config
