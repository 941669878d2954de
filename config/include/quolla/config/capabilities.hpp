#pragma once
// The resolved capability set and the authority that judges every bridge call against it.
//
// Usage (bridge):
//   auto grants = authority.resolveAccess("plugin:fs|exists", "main", "main", RequestOrigin::local());
//   if (!grants) -> refused: "Command plugin:fs|exists not allowed by ACL"
//   else hand *grants (never empty) to the command with the call.
//   authority.checksAppCommands() says whether keys without "plugin:" are judged at all.
// Usage (file commands):
//   auto global = authority.globalScope("fs");   // FileScopes {allow, deny}, converted once, cached
//   auto own = authority.commandScope(grants);   // entries of the grants' scope ids
//   (judgePath in path_scope.hpp does both for you.)
// Every call takes the authority's one lock for its own duration only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quolla/config/glob_pattern.hpp"
#include "quolla/config/permission_manifest.hpp"

namespace quolla::config {

// Which pages may use a grant: local pages of the application's own origin, or remote pages whose
// URL the pattern accepts.
struct CallerContext {
  enum class Kind : std::uint8_t { Local, Remote };
  Kind kind = Kind::Local;
  std::string urlPattern;  // Remote only

  static CallerContext local() { return {}; }
  friend bool operator==(const CallerContext&, const CallerContext&) = default;
};

struct CommandGrant {
  CallerContext context;
  std::vector<GlobPattern> windowPatterns;
  std::vector<GlobPattern> webviewPatterns;
  std::optional<std::uint64_t> scopeId;
  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

struct ScopeLists {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

struct ResolvedCapabilities {
  bool checksAppCommands = false;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowedCommands;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> deniedCommands;
  std::map<std::uint64_t, ScopeLists> commandScopes;
  std::map<std::string, ScopeLists, std::less<>> globalScopes;
};

// The resolved set compiled in at build time, made into records (window patterns compiled).
// Throws std::runtime_error when a window pattern does not compile (a fatal start-up failure).
ResolvedCapabilities buildResolvedCapabilities();

// Where a request comes from: a local page, or a remote page with its URL.
struct RequestOrigin {
  enum class Kind : std::uint8_t { Local, Remote };
  Kind kind = Kind::Local;
  std::string url;  // Remote only

  static RequestOrigin local() { return {}; }
  static RequestOrigin remote(std::string url) { return {Kind::Remote, std::move(url)}; }
  [[nodiscard]] bool isLocal() const noexcept { return kind == Kind::Local; }
};

// One converted scope value of the file command set: a path text (base-directory variables such
// as "$HOME" not yet resolved), or no path.
struct FileScopeEntry {
  std::optional<std::string> path;
  friend bool operator==(const FileScopeEntry&, const FileScopeEntry&) = default;
};

struct FileScopes {
  std::vector<FileScopeEntry> allow;
  std::vector<FileScopeEntry> deny;
};

// The key under which the application's own commands keep their global scope.
inline constexpr std::string_view kAppCommandScopeKey = "__app-acl__";

class CapabilityAuthority {
 public:
  CapabilityAuthority(ManifestMap manifests, ResolvedCapabilities capabilities);
  CapabilityAuthority(const CapabilityAuthority&) = delete;
  CapabilityAuthority& operator=(const CapabilityAuthority&) = delete;

  // Copies of the grants that match, in stored order; nothing means refused.
  [[nodiscard]] std::optional<std::vector<CommandGrant>> resolveAccess(std::string_view commandKey,
                                                                       std::string_view windowLabel,
                                                                       std::string_view webviewLabel,
                                                                       const RequestOrigin& origin) const;

  [[nodiscard]] bool checksAppCommands() const noexcept { return checksAppCommands_; }

  // The global scope of a command set, converted to file scope entries (cached after the first
  // call). A command set without a global scope yields empty lists. An error text when a value is
  // neither a string nor a map with "path".
  [[nodiscard]] std::expected<FileScopes, std::string> globalScope(std::string_view commandSetName) const;

  // The entries of the command scopes that the grants point to by scopeId (grants without one add
  // nothing), converted the same way and cached per scope id.
  [[nodiscard]] std::expected<FileScopes, std::string> commandScope(
      std::span<const CommandGrant> grants) const;

  [[nodiscard]] const ManifestMap& manifests() const noexcept { return manifests_; }

 private:
  ManifestMap manifests_;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowedCommands_;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> deniedCommands_;
  std::map<std::uint64_t, ScopeLists> commandScopes_;
  std::map<std::string, ScopeLists, std::less<>> globalScopes_;
  bool checksAppCommands_;
  mutable std::mutex lock_;
  mutable std::map<std::uint64_t, FileScopes> commandScopeCache_;
  mutable std::map<std::string, FileScopes, std::less<>> globalScopeCache_;
};

// Converts one scope value: a string is the path, a map with "path" gives it; anything else is an
// error text.
std::expected<FileScopeEntry, std::string> toFileScopeEntry(const ScopeValue& value);

}  // namespace quolla::config
