#pragma once
// The permission manifests of the command sets, as records built from compiled-in constants.
// Nothing reads them at run time; the capability set was resolved from them at build time.
//
// Usage: ManifestMap manifests = buildPermissionManifests();
//        manifests.at("fs").entries.at("allow-write-file").allowedCommands;

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quolla::config {

// A JSON-like scope value; maps keep their keys sorted.
using ScopeValue = nlohmann::json;

struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> allowedCommands;
  std::vector<std::string> deniedCommands;
  std::optional<std::string> description;
  std::optional<std::vector<ScopeValue>> allowedScope;
  std::optional<std::vector<ScopeValue>> deniedScope;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;
};

struct NamedPermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<NamedPermissionSet> defaultSet;
  std::map<std::string, PermissionEntry, std::less<>> entries;
  std::map<std::string, NamedPermissionSet, std::less<>> sets;
  std::optional<nlohmann::json> globalScopeSchema;
};

using ManifestMap = std::map<std::string, PermissionManifest, std::less<>>;

// The thirteen manifests, built one after the other in map order.
ManifestMap buildPermissionManifests();

}  // namespace quolla::config
