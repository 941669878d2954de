// The permission manifests made into records from the generated constants, in map order; every
// text is a separate copy of its constant.

#include "quolla/config/permission_manifest.hpp"

#include "generated.hpp"

namespace quolla::config {

namespace {

std::vector<std::string> copyTexts(generated::Texts texts) {
  return {texts.begin(), texts.end()};
}

std::vector<ScopeValue> parseValues(generated::Texts texts) {
  std::vector<ScopeValue> values;
  values.reserve(texts.size());
  // The texts were written by the build step from parsed JSON, so they always parse.
  for (const std::string_view text : texts) values.push_back(ScopeValue::parse(text));
  return values;
}

}  // namespace

ManifestMap buildPermissionManifests() {
  ManifestMap manifests;
  for (const generated::ManifestConstant& constant : generated::manifests()) {
    PermissionManifest manifest;
    if (constant.hasDefaultSet)
      manifest.defaultSet = NamedPermissionSet{"default", "", copyTexts(constant.defaultSet)};
    for (const generated::EntryConstant& entry : constant.entries) {
      PermissionEntry record;
      record.identifier = std::string(entry.identifier);
      record.allowedCommands = copyTexts(entry.allowedCommands);
      record.deniedCommands = copyTexts(entry.deniedCommands);
      if (entry.hasAllowedScope) record.allowedScope = parseValues(entry.allowedScope);
      manifest.entries.insert_or_assign(std::string(entry.identifier), std::move(record));
    }
    for (const generated::SetConstant& set : constant.sets) {
      manifest.sets.insert_or_assign(
          std::string(set.identifier),
          NamedPermissionSet{std::string(set.identifier), "", copyTexts(set.permissions)});
    }
    manifests.insert_or_assign(std::string(constant.name), std::move(manifest));
  }
  return manifests;
}

}  // namespace quolla::config
