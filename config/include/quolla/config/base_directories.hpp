#pragma once
// The base-directory variables of file scope entries ("$HOME", "$APPDATA", ...): each names a
// well-known folder of the user, or one of the application's own folders, named after the
// identifier of the compiled configuration.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace quolla::config {

// Resolves a leading base-directory variable such as "$HOME" to its folder; nothing when the
// folder cannot be determined.
using BaseDirectoryResolver = std::function<std::optional<std::filesystem::path>(std::string_view variable)>;

// The default resolver: the user's and the application's folders on this system.
std::optional<std::filesystem::path> resolveBaseDirectory(std::string_view variable);

}  // namespace quolla::config
