// The naming rules that produce every identifier of a manifest from its data, and the resolution
// of the application's capability into grants and scopes.

#include "manifests.hpp"

#include <fstream>
#include <stdexcept>

namespace quolla::config::build {

namespace {

// Turns underscores into dashes, so the command read_text_file yields the entries
// allow-read-text-file and deny-read-text-file.
std::string dashed(std::string name) {
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A second entry under an identifier already in the map throws, whichever rule made the first one.
void addEntry(Manifest& manifest, const std::string& identifier, Entry entry) {
  if (!manifest.entries.emplace(identifier, std::move(entry)).second)
    throw std::runtime_error(manifest.name + ": duplicate entry " + identifier);
}

void addSet(Manifest& manifest, const std::string& identifier, std::vector<std::string> members) {
  if (members.empty()) throw std::runtime_error(manifest.name + ": empty set " + identifier);
  // A set may share its identifier neither with an entry nor with another set; sets are added only
  // after every entry, so this check sees them all.
  if (manifest.entries.contains(identifier) || !manifest.sets.emplace(identifier, std::move(members)).second)
    throw std::runtime_error(manifest.name + ": duplicate set " + identifier);
}

// The rules run in a fixed order: overrides can only name entries rule 1 already made, and the
// place sets of rule 4 use the place list rule 3 builds.
Manifest readManifest(const nlohmann::json& data) {
  Manifest manifest;
  manifest.name = data.at("name").get<std::string>();
  manifest.defaultSet = data.at("default").get<std::vector<std::string>>();
  // Rule 1: "allow-<name>" and "deny-<name>" for every command.
  for (const auto& command : data.at("commands")) {
    const std::string name = command.get<std::string>();
    addEntry(manifest, "allow-" + dashed(name), Entry{{name}, {}, std::nullopt, std::nullopt});
    addEntry(manifest, "deny-" + dashed(name), Entry{{}, {name}, std::nullopt, std::nullopt});
  }
  // Rule 2: allow entries that name more than their own command.
  if (data.contains("allowOverrides")) {
    for (const auto& [identifier, commands] : data.at("allowOverrides").items()) {
      auto found = manifest.entries.find(identifier);
      if (found == manifest.entries.end())
        throw std::runtime_error(manifest.name + ": no entry " + identifier);
      // The override replaces the entry's allowed list outright, so allow-foo can be made to grant
      // several commands instead of just foo.
      found->second.allowed = commands.get<std::vector<std::string>>();
    }
  }
  // Rule 3: scope entries for every place; "app" stands for several folders together.
  std::vector<std::string> places;
  if (data.contains("scopePlaces")) {
    const auto& scopePlaces = data.at("scopePlaces");
    const auto variables = scopePlaces.at("variables").get<std::map<std::string, std::string>>();
    const auto appFolders = scopePlaces.at("app").get<std::vector<std::string>>();
    std::map<std::string, std::vector<std::string>> folderVariables;
    for (const auto& [place, variable] : variables) folderVariables[place] = {variable};
    // Each place maps to its own variable, and "app" gathers the variables of its folders in
    // listed order: with home and doc as app folders, "app" gets both variables; an unknown folder
    // makes at throws.
    for (const auto& folder : appFolders) folderVariables["app"].push_back(variables.at(folder));
    for (const auto& [place, folderList] : folderVariables) {
      places.push_back(place);
      // For each place and each shape, every variable is combined with every path of the shape;
      // place "home" with suffix S produces the scope entry "scope-homeS".
      for (const auto& shape : data.at("scopeEntries")) {
        std::vector<nlohmann::json> values;
        for (const auto& variable : folderList)
          for (const auto& path : shape.at("paths"))
            values.push_back({{"path", replaceAll(path.get<std::string>(), "{dir}", variable)}});
        addEntry(manifest, "scope-" + place + shape.at("suffix").get<std::string>(),
                 Entry{{}, {}, std::move(values), std::nullopt});
      }
    }
  }
  // Rule 5: the other entries.
  if (data.contains("entries")) {
    for (const auto& [identifier, commands] : data.at("entries").items())
      addEntry(manifest, identifier,
               Entry{commands.get<std::vector<std::string>>(), {}, std::nullopt, std::nullopt});
  }
  // Rule 4: six sets for every place, then the named sets.
  if (data.contains("placeSets")) {
    // Places come from rule 3 in map order; without scopePlaces the list is empty and placeSets
    // adds nothing.
    for (const auto& place : places) {
      for (const auto& shape : data.at("placeSets")) {
        std::vector<std::string> members;
        for (const auto& member : shape.at("permissions"))
          members.push_back(replaceAll(member.get<std::string>(), "{place}", place));
        addSet(manifest, "allow-" + place + "-" + shape.at("suffix").get<std::string>(), std::move(members));
      }
    }
  }
  if (data.contains("sets")) {
    for (const auto& [identifier, members] : data.at("sets").items())
      addSet(manifest, identifier, members.get<std::vector<std::string>>());
  }
  return manifest;
}

// Points into nodes of the manifests map, which keep their addresses while the map is left
// unmodified.
struct Permission {
  const Manifest* manifest;
  const Entry* entry;
};

std::pair<std::string, std::string> splitReference(const std::string& reference) {
  // Splits at the last colon, so "core:path:default" gives the manifest "core:path" and the
  // identifier "default".
  const std::size_t colon = reference.rfind(':');
  if (colon == std::string::npos)
    throw std::runtime_error("permission reference without manifest: " + reference);
  return {reference.substr(0, colon), reference.substr(colon + 1)};
}

void expand(const std::map<std::string, Manifest>& manifests, const std::string& manifestName,
            const std::string& identifier, std::vector<Permission>& out, int depth) {
  // The depth limit of 16 also stops a set that contains itself, directly or through other sets.
  if (depth > 16)
    throw std::runtime_error("permission sets nest too deeply at " + manifestName + ":" + identifier);
  const auto manifest = manifests.find(manifestName);
  if (manifest == manifests.end()) throw std::runtime_error("unknown manifest " + manifestName);
  const std::vector<std::string>* members = nullptr;
  // "default" is checked first, so it always means the manifest's default set, never an entry or
  // set of that name.
  if (identifier == "default") {
    members = &manifest->second.defaultSet;
  } else if (auto entry = manifest->second.entries.find(identifier);
             entry != manifest->second.entries.end()) {
    out.push_back({&manifest->second, &entry->second});
    return;
  } else if (auto set = manifest->second.sets.find(identifier); set != manifest->second.sets.end()) {
    members = &set->second;
  } else {
    throw std::runtime_error("unknown permission " + manifestName + ":" + identifier);
  }
  for (const std::string& member : *members) {
    // A member with a colon is looked up in the manifest it names; one without is looked up in the
    // current manifest.
    if (member.find(':') != std::string::npos) {
      const auto [otherManifest, otherIdentifier] = splitReference(member);
      expand(manifests, otherManifest, otherIdentifier, out, depth + 1);
    } else {
      expand(manifests, manifestName, member, out, depth + 1);
    }
  }
}

std::string commandSetName(const std::string& manifestName) {
  // "core:path" becomes "path"; names without that prefix stay as they are.
  return manifestName.starts_with("core:") ? manifestName.substr(5) : manifestName;
}

void append(std::vector<nlohmann::json>& to, const std::optional<std::vector<nlohmann::json>>& from) {
  if (from) to.insert(to.end(), from->begin(), from->end());
}

}  // namespace

std::map<std::string, Manifest> readManifests(const std::filesystem::path& folder) {
  std::map<std::string, Manifest> manifests;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    if (item.path().extension() != ".json") continue;
    std::ifstream in(item.path());
    Manifest manifest = readManifest(nlohmann::json::parse(in));
    const std::string name = manifest.name;
    // Manifests are keyed by their declared name, not their file name, so two files that declare
    // one name throw.
    if (!manifests.emplace(name, std::move(manifest)).second)
      throw std::runtime_error("duplicate manifest " + name);
  }
  return manifests;
}

Resolved resolveCapability(const nlohmann::json& capability,
                           const std::map<std::string, Manifest>& manifests) {
  // Each grant made below copies the capability's windows and webviews; a capability without
  // webviews gets an empty list.
  if (capability.contains("remote") && !capability.at("remote").empty())
    throw std::runtime_error("remote capability contexts are not supported by this build step");
  Grant grant;
  grant.windows = capability.at("windows").get<std::vector<std::string>>();
  grant.webviews = capability.value("webviews", std::vector<std::string>{});
  Resolved resolved;
  std::uint64_t nextScopeId = 1;
  for (const auto& reference : capability.at("permissions")) {
    std::string name;
    std::optional<std::vector<nlohmann::json>> referenceAllow;
    std::optional<std::vector<nlohmann::json>> referenceDeny;
    // A reference is either a plain name or an object with an identifier and optional allow and
    // deny lists; those lists join the scope of every permission the reference expands to.
    if (reference.is_string()) {
      name = reference.get<std::string>();
    } else {
      name = reference.at("identifier").get<std::string>();
      if (reference.contains("allow"))
        referenceAllow = reference.at("allow").get<std::vector<nlohmann::json>>();
      if (reference.contains("deny")) referenceDeny = reference.at("deny").get<std::vector<nlohmann::json>>();
    }
    const auto [manifestName, identifier] = splitReference(name);
    std::vector<Permission> permissions;
    expand(manifests, manifestName, identifier, permissions, 0);
    for (const Permission& permission : permissions) {
      const std::string setName = commandSetName(permission.manifest->name);
      const Entry& entry = *permission.entry;
      if (entry.allowed.empty() && entry.denied.empty()) {
        // A permission without commands adds its scope values, and the reference's, to the set's
        // global scope.
        Lists added;
        append(added.allow, entry.allowedScope);
        append(added.allow, referenceAllow);
        append(added.deny, entry.deniedScope);
        append(added.deny, referenceDeny);
        // A permission with neither commands nor scope values contributes nothing and is skipped.
        if (added.allow.empty() && added.deny.empty()) continue;
        Lists& lists = resolved.globalScopes[setName];
        lists.allow.insert(lists.allow.end(), added.allow.begin(), added.allow.end());
        lists.deny.insert(lists.deny.end(), added.deny.begin(), added.deny.end());
        continue;
      }
      // A permission with commands and scope values gets a command scope of its own.
      Grant commandGrant = grant;
      Lists scope;
      append(scope.allow, entry.allowedScope);
      append(scope.allow, referenceAllow);
      append(scope.deny, entry.deniedScope);
      append(scope.deny, referenceDeny);
      // Only permissions with scope values get an id: the first gets 1, the next 2, in the order
      // the references expand; the others leave scopeId unset.
      if (!scope.allow.empty() || !scope.deny.empty()) {
        commandGrant.scopeId = nextScopeId;
        resolved.commandScopes[nextScopeId++] = std::move(scope);
      }
      for (const std::string& command : entry.allowed)
        resolved.allowed["plugin:" + setName + "|" + command].push_back(commandGrant);
      for (const std::string& command : entry.denied)
        resolved.denied["plugin:" + setName + "|" + command].push_back(commandGrant);
    }
  }
  return resolved;
}

}  // namespace quolla::config::build
