// The resolved capability set as records, and the authority that judges command keys and hands
// out converted scopes. One lock guards the judgement and the conversion caches; it is released
// before the caller runs any command.

#include "quolla/config/capabilities.hpp"

#include "generated.hpp"
#include "quolla/config/constant_failure.hpp"
#include "quolla/support/propagate.hpp"

namespace quolla::config {

namespace {

// Patterns keep the order of their texts; a text that does not compile goes to unwrapConstant.
std::vector<GlobPattern> compilePatterns(generated::Texts texts) {
  std::vector<GlobPattern> patterns;
  for (const std::string_view text : texts) {
    patterns.push_back(unwrapConstant(GlobPattern::compile(text)));
  }
  return patterns;
}

// Every grant gets the local caller context, so remote grants are never built here. A later
// command with the same key replaces the earlier one's grants through insert_or_assign.
std::map<std::string, std::vector<CommandGrant>, std::less<>> buildCommands(
    std::span<const generated::CommandConstant> commands) {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> out;
  for (const auto& command : commands) {
    std::vector<CommandGrant> grants;
    for (const auto& grant : command.grants) {
      CommandGrant record;
      record.context = CallerContext::local();
      record.windowPatterns = compilePatterns(grant.windows);
      record.webviewPatterns = compilePatterns(grant.webviews);
      if (grant.hasScopeId) record.scopeId = grant.scopeId;
      grants.push_back(std::move(record));
    }
    out.insert_or_assign(std::string(command.key), std::move(grants));
  }
  return out;
}

// ScopeValue is nlohmann::json, whose parse throws on malformed text instead of returning an
// error.
ScopeLists buildLists(generated::Texts allow, generated::Texts deny) {
  ScopeLists lists;
  for (const auto text : allow) lists.allow.push_back(ScopeValue::parse(text));
  for (const auto text : deny) lists.deny.push_back(ScopeValue::parse(text));
  return lists;
}

// Remote contexts carry a URL pattern; this build step compiles none, so a remote grant matches
// only the exact URL it names.
bool contextMatches(const CallerContext& context, const RequestOrigin& origin) {
  if (context.kind == CallerContext::Kind::Local) return origin.isLocal();
  return !origin.isLocal() && context.urlPattern == origin.url;
}

// Labels match case-sensitively and "*" may cross "/", so "main-*" matches both "main-2" and
// "main-a/b".
constexpr MatchOptions kLabelMatch{
    .caseSensitive = true, .literalSeparator = false, .leadingDotSpecial = false};

// Any one matching pattern, webview or window, admits the grant; a grant with no patterns admits
// nothing.
bool labelMatches(const CommandGrant& grant, std::string_view windowLabel, std::string_view webviewLabel) {
  for (const auto& pattern : grant.webviewPatterns)
    if (pattern.matches(webviewLabel, kLabelMatch)) return true;
  for (const auto& pattern : grant.windowPatterns)
    if (pattern.matches(windowLabel, kLabelMatch)) return true;
  return false;
}

// Values converted before a failing one stay appended to out, but convert then returns only the
// error.
std::expected<void, std::string> convertInto(const std::vector<ScopeValue>& values,
                                             std::vector<FileScopeEntry>& out) {
  for (const auto& value : values) {
    QUOLLA_TRY(FileScopeEntry entry, toFileScopeEntry(value));
    out.push_back(std::move(entry));
  }
  return {};
}

// The deny list is converted only when the whole allow list converted.
std::expected<FileScopes, std::string> convert(const ScopeLists& lists) {
  FileScopes scopes;
  QUOLLA_TRY_VOID(convertInto(lists.allow, scopes.allow));
  QUOLLA_TRY_VOID(convertInto(lists.deny, scopes.deny));
  return scopes;
}

}  // namespace

// Duplicate scope ids or global names keep the last entry.
ResolvedCapabilities buildResolvedCapabilities() {
  const generated::CapabilityConstants& constants = generated::capabilities();
  ResolvedCapabilities resolved;
  resolved.allowedCommands = buildCommands(constants.allowed);
  resolved.deniedCommands = buildCommands(constants.denied);
  for (const auto& scope : constants.commandScopes)
    resolved.commandScopes.insert_or_assign(scope.id, buildLists(scope.allow, scope.deny));
  for (const auto& scope : constants.globalScopes)
    resolved.globalScopes.insert_or_assign(std::string(scope.name), buildLists(scope.allow, scope.deny));
  resolved.checksAppCommands = constants.checksAppCommands;
  return resolved;
}

// A bare string, or an object whose "path" is a string, gives a path entry, and "path": null gives
// an entry with no path. Anything else, such as {"path": 5} or 7, is refused with its JSON text.
std::expected<FileScopeEntry, std::string> toFileScopeEntry(const ScopeValue& value) {
  if (value.is_string()) return FileScopeEntry{value.get<std::string>()};
  if (value.is_object()) {
    const auto path = value.find("path");
    if (path != value.end()) {
      if (path->is_string()) return FileScopeEntry{path->get<std::string>()};
      if (path->is_null()) return FileScopeEntry{std::nullopt};
    }
  }
  return std::unexpected("invalid file scope value: " + value.dump() +
                         ", expected a path or an object with a \"path\" string");
}

CapabilityAuthority::CapabilityAuthority(ManifestMap manifests, ResolvedCapabilities capabilities)
    : manifests_(std::move(manifests)),
      allowedCommands_(std::move(capabilities.allowedCommands)),
      deniedCommands_(std::move(capabilities.deniedCommands)),
      commandScopes_(std::move(capabilities.commandScopes)),
      globalScopes_(std::move(capabilities.globalScopes)),
      checksAppCommands_(capabilities.checksAppCommands) {}

std::optional<std::vector<CommandGrant>> CapabilityAuthority::resolveAccess(
    std::string_view commandKey, std::string_view windowLabel, std::string_view webviewLabel,
    const RequestOrigin& origin) const {
  const std::lock_guard guard(lock_);
  // Denial ignores labels: one denied grant whose context matches the origin refuses the command,
  // whatever the allowed grants say.
  if (const auto denied = deniedCommands_.find(commandKey); denied != deniedCommands_.end()) {
    for (const auto& grant : denied->second)
      if (contextMatches(grant.context, origin)) return std::nullopt;
  }
  const auto allowed = allowedCommands_.find(commandKey);
  if (allowed == allowedCommands_.end()) return std::nullopt;
  std::vector<CommandGrant> kept;
  // Copies of matching grants are returned, so callers hold no reference into the authority after
  // the lock is released.
  for (const auto& grant : allowed->second)
    if (contextMatches(grant.context, origin) && labelMatches(grant, windowLabel, webviewLabel))
      kept.push_back(grant);
  if (kept.empty()) return std::nullopt;
  return kept;
}

// A name with no global scope caches and returns an empty scope. A conversion error is not cached,
// so each call converts again and fails again.
std::expected<FileScopes, std::string> CapabilityAuthority::globalScope(
    std::string_view commandSetName) const {
  const std::lock_guard guard(lock_);
  if (const auto cached = globalScopeCache_.find(commandSetName); cached != globalScopeCache_.end())
    return cached->second;
  FileScopes converted;
  if (const auto lists = globalScopes_.find(commandSetName); lists != globalScopes_.end()) {
    QUOLLA_TRY(converted, convert(lists->second));
  }
  globalScopeCache_.emplace(std::string(commandSetName), converted);
  return converted;
}

// Grants without a scope id, or naming one not present, add nothing. A scope id shared by two
// grants is appended twice. The first failing conversion makes the whole call fail, and the lock
// is held for the entire combination.
std::expected<FileScopes, std::string> CapabilityAuthority::commandScope(
    std::span<const CommandGrant> grants) const {
  const std::lock_guard guard(lock_);
  FileScopes combined;
  for (const auto& grant : grants) {
    if (!grant.scopeId) continue;
    auto cached = commandScopeCache_.find(*grant.scopeId);
    if (cached == commandScopeCache_.end()) {
      const auto lists = commandScopes_.find(*grant.scopeId);
      if (lists == commandScopes_.end()) continue;
      QUOLLA_TRY(FileScopes converted, convert(lists->second));
      cached = commandScopeCache_.emplace(*grant.scopeId, std::move(converted)).first;
    }
    combined.allow.insert(combined.allow.end(), cached->second.allow.begin(), cached->second.allow.end());
    combined.deny.insert(combined.deny.end(), cached->second.deny.begin(), cached->second.deny.end());
  }
  return combined;
}

}  // namespace quolla::config
