#pragma once
#include <filesystem>
#include <string>

namespace quolla::config::build {
// Writes the configuration, the permission manifests, the resolved capability set and the default
// window icon as constants. configDir holds app.json, permissions/ and capabilities/.
int generateConfiguration(const std::filesystem::path& configDir, const std::filesystem::path& iconPng,
                          const std::string& output);
}  // namespace quolla::config::build
