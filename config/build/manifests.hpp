#pragma once
// Permission manifests as the build step reads them, and the resolution of a capability.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quolla::config::build {

struct Entry {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
  std::optional<std::vector<nlohmann::json>> allowedScope;
  std::optional<std::vector<nlohmann::json>> deniedScope;
};

struct Manifest {
  std::string name;
  std::vector<std::string> defaultSet;
  std::map<std::string, Entry> entries;
  std::map<std::string, std::vector<std::string>> sets;
};

struct Grant {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::uint64_t> scopeId;
};

struct Lists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct Resolved {
  std::map<std::string, std::vector<Grant>> allowed;
  std::map<std::string, std::vector<Grant>> denied;
  std::map<std::uint64_t, Lists> commandScopes;
  std::map<std::string, Lists> globalScopes;
};

// Reads every manifest file of the folder and applies the naming rules. Throws on bad data.
std::map<std::string, Manifest> readManifests(const std::filesystem::path& folder);

// Resolves one capability document against the manifests. Throws on an unknown reference.
Resolved resolveCapability(const nlohmann::json& capability,
                           const std::map<std::string, Manifest>& manifests);

}  // namespace quolla::config::build
