// The thirteen permission manifests built from the compiled-in constants.

#include <gtest/gtest.h>

#include "quolla/config/permission_manifest.hpp"

namespace {

using namespace quolla::config;

// Built once on first call and shared by every test, so the manifests are not rebuilt per test.
const ManifestMap& manifests() {
  static const ManifestMap map = buildPermissionManifests();
  return map;
}

TEST(PermissionManifests, ThirteenInMapOrder) {
  std::vector<std::string> names;
  for (const auto& [name, manifest] : manifests()) names.push_back(name);
  // The expected names are in ascending order, so this fixes the map's iteration order as well as
  // the count of thirteen.
  EXPECT_EQ(names, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu",
                                             "core:path", "core:resources", "core:tray", "core:webview",
                                             "core:window", "dialog", "fs", "log"}));
}

TEST(PermissionManifests, EntryAndSetCountsPerManifest) {
  struct Counts {
    const char* name;
    std::size_t entries, sets, defaultMembers;
  };
  // Per manifest: its entries, its named sets, and the members of its default set; only "fs" has
  // named sets.
  const Counts table[] = {
      {"core", 0, 0, 9},
      {"core:app", 28, 0, 7},
      {"core:event", 8, 0, 4},
      {"core:image", 10, 0, 5},
      {"core:menu", 44, 0, 22},
      {"core:path", 16, 0, 8},
      {"core:resources", 2, 0, 1},
      {"core:tray", 22, 0, 11},
      {"core:webview", 36, 0, 4},
      {"core:window", 152, 0, 26},
      {"dialog", 10, 0, 5},
      {"fs", 136, 151, 3},
      {"log", 2, 0, 1},
  };
  std::size_t entries = 0;
  std::size_t sets = 0;
  for (const auto& row : table) {
    const PermissionManifest& manifest = manifests().at(row.name);
    EXPECT_EQ(manifest.entries.size(), row.entries) << row.name;
    EXPECT_EQ(manifest.sets.size(), row.sets) << row.name;
    ASSERT_TRUE(manifest.defaultSet.has_value()) << row.name;
    // Every manifest has a default set under the identifier "default" with an empty description
    // and no global scope schema.
    EXPECT_EQ(manifest.defaultSet->identifier, "default");
    EXPECT_EQ(manifest.defaultSet->description, "");
    EXPECT_EQ(manifest.defaultSet->permissions.size(), row.defaultMembers) << row.name;
    EXPECT_FALSE(manifest.globalScopeSchema.has_value());
    entries += manifest.entries.size();
    sets += manifest.sets.size();
  }
  // The totals repeat the sums of the table's columns, so changing one row without the other side
  // fails.
  EXPECT_EQ(entries, 466U);
  EXPECT_EQ(sets, 151U);
}

// Every "allow-<name>" of a command has its "deny-<name>" twin; both name only that command.
TEST(PermissionManifests, EveryCommandHasOneAllowAndOneDenyEntry) {
  for (const auto& [name, manifest] : manifests()) {
    for (const auto& [identifier, entry] : manifest.entries) {
      EXPECT_EQ(entry.identifier, identifier);
      EXPECT_FALSE(entry.description || entry.deniedScope || entry.platforms || entry.version) << identifier;
      // Deny entries without denied commands are skipped, as are all allow entries; those are
      // reached through their deny twin.
      if (!identifier.starts_with("deny-") || entry.deniedCommands.empty()) continue;
      ASSERT_EQ(entry.deniedCommands.size(), 1U) << name << " " << identifier;
      EXPECT_TRUE(entry.allowedCommands.empty());
      std::string dashed = entry.deniedCommands[0];
      // A command's underscores become dashes in the identifier: "read_text_file" gives
      // "deny-read-text-file" and its twin "allow-read-text-file".
      std::replace(dashed.begin(), dashed.end(), '_', '-');
      EXPECT_EQ(identifier, "deny-" + dashed);
      const auto allow = manifest.entries.find("allow-" + dashed);
      ASSERT_NE(allow, manifest.entries.end()) << name << " allow-" << dashed;
      EXPECT_TRUE(allow->second.deniedCommands.empty());
      // Only the allow entry's first command is compared, since an allow entry may list more, as
      // the checks below show.
      EXPECT_EQ(allow->second.allowedCommands.front(), entry.deniedCommands[0]);
    }
  }
  const auto& fs = manifests().at("fs").entries;
  EXPECT_EQ(fs.at("allow-read-text-file-lines").allowedCommands,
            (std::vector<std::string>{"read_text_file_lines", "read_text_file_lines_next"}));
  EXPECT_EQ(fs.at("allow-write-file").allowedCommands,
            (std::vector<std::string>{"write_file", "open", "write"}));
  EXPECT_EQ(fs.at("allow-read-text-file").allowedCommands, (std::vector<std::string>{"read_text_file"}));
  EXPECT_EQ(fs.at("create-app-specific-dirs").allowedCommands,
            (std::vector<std::string>{"mkdir", "scope-app-index"}));
}

// Wraps each text as a scope value with the single key "path", the form an entry's allowed scope
// takes.
std::vector<ScopeValue> paths(std::initializer_list<const char*> texts) {
  std::vector<ScopeValue> values;
  for (const char* text : texts) values.push_back({{"path", text}});
  return values;
}

TEST(PermissionManifests, ScopeEntriesFollowTheirPlaces) {
  const auto& fs = manifests().at("fs").entries;
  // Recursive places list the folder itself and "**" below it; the non-recursive form uses "*"
  // instead.
  EXPECT_EQ(fs.at("scope-home-recursive").allowedScope, paths({"$HOME", "$HOME/**"}));
  EXPECT_EQ(fs.at("scope-home").allowedScope, paths({"$HOME", "$HOME/*"}));
  EXPECT_EQ(fs.at("scope-temp-index").allowedScope, paths({"$TEMP"}));
  EXPECT_EQ(fs.at("scope-app-index").allowedScope,
            paths({"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}));
  EXPECT_EQ(fs.at("scope-app-recursive").allowedScope->size(), 10U);
  // A scope entry grants only places, never commands.
  EXPECT_TRUE(fs.at("scope-home").allowedCommands.empty());
  std::size_t scopeEntries = 0;
  // Counts the entries that carry an allowed scope at all, whatever their names.
  for (const auto& [identifier, entry] : fs) scopeEntries += entry.allowedScope ? 1 : 0;
  EXPECT_EQ(scopeEntries, 75U);
}

TEST(PermissionManifests, FileSetsAndDenyDefault) {
  const auto& manifest = manifests().at("fs");
  EXPECT_EQ(manifest.sets.at("allow-home-read-recursive").permissions,
            (std::vector<std::string>{"read-all", "scope-home-recursive"}));
  EXPECT_EQ(manifest.sets.at("allow-app-meta").permissions,
            (std::vector<std::string>{"read-meta", "scope-app-index"}));
  const auto& denyDefault = manifest.sets.at("deny-default").permissions;
  ASSERT_EQ(denyDefault, (std::vector<std::string>{"deny-webview-data-linux", "deny-webview-data-windows"}));
  for (const auto& member : denyDefault) {
    const PermissionEntry& entry = manifest.entries.at(member);
    // The members of "deny-default" carry no commands and no allowed scope.
    EXPECT_TRUE(entry.allowedCommands.empty() && entry.deniedCommands.empty() && !entry.allowedScope)
        << member;
  }
  // A set's member can be another set: the default set of "fs" lists "deny-default" by name.
  EXPECT_EQ(manifest.defaultSet->permissions,
            (std::vector<std::string>{"create-app-specific-dirs", "read-app-specific-dirs-recursive",
                                      "deny-default"}));
  // The "core" default set's first member names another manifest's default set, qualified by that
  // manifest's name.
  EXPECT_EQ(manifests().at("core").defaultSet->permissions.front(), "core:path:default");
}

}  // namespace
