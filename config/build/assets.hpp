/*
 * Declares generateAssets, whose int result main returns as the process exit status.
 */
#pragma once
#include <filesystem>
#include <string>

namespace quolla::config::build {
int generateAssets(const std::filesystem::path& dist, const std::string& output);
}
