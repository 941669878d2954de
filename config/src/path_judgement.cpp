// The path judgement of every file command: the capability set's file scope, rebuilt for the
// call, together with the standing scope that picks and drops widen.

#include <quolla/support/utf8_path.hpp>

#include <vector>

#include "quolla/config/path_scope.hpp"
#include "quolla/support/propagate.hpp"

namespace quolla::config {

namespace fs = std::filesystem;

// Judges one path by two scopes: a scope for this call, built from the global "fs" scope plus the
// grants' command scope, and the standing scope. A forbid in either scope wins over any allow, and
// an allowed path is returned unchanged.
std::expected<fs::path, std::string> judgePath(const fs::path& path, std::span<const CommandGrant> grants,
                                               const CapabilityAuthority& authority,
                                               const PathPatternScope& standingScope,
                                               LeadingDotSpecial leadingDotSpecial, const PathSystem& system,
                                               const BaseDirectoryResolver& resolver) {
  QUOLLA_TRY(FileScopes global, authority.globalScope("fs"));
  QUOLLA_TRY(const FileScopes own, authority.commandScope(grants));
  // The global lists are moved rather than copied; own is const, so its entries are copied onto
  // the end.
  std::vector<FileScopeEntry> allow = std::move(global.allow);
  allow.insert(allow.end(), own.allow.begin(), own.allow.end());
  std::vector<FileScopeEntry> deny = std::move(global.deny);
  deny.insert(deny.end(), own.deny.begin(), own.deny.end());

  // One entry whose pattern fails to compile fails the whole call, not just that entry.
  auto requestScope = PathPatternScope::fromEntries(allow, deny, leadingDotSpecial, system, resolver);
  if (!requestScope) return std::unexpected("invalid glob pattern: " + requestScope.error());

  const auto forbidden = [&] { return std::unexpected("forbidden path: " + utf8Of(path)); };
  // Both forbid checks run before either allow check, so a deny in one scope overrides an allow in
  // the other.
  if (standingScope.isForbidden(path, leadingDotSpecial)) return forbidden();
  if ((*requestScope)->isForbidden(path, leadingDotSpecial)) return forbidden();
  // isAllowed also checks that scope's own forbidden patterns again, using the scope's stored
  // leading-dot option rather than the argument.
  if (standingScope.isAllowed(path)) return path;
  if ((*requestScope)->isAllowed(path)) return path;
  return forbidden();
}

}  // namespace quolla::config
