#pragma once
// The texts the file scope compiles and matches for one path, by the path rules of the system the
// host runs on: the prepared text of a judged path, the variants of a granted or configured path,
// and a scope entry with its base-directory variable resolved. Only the scope's own sources
// include this.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quolla/config/base_directories.hpp"
#include "quolla/config/path_system.hpp"

namespace quolla::config {

// Up to three texts for one path: rebuilt from its components, without a verbatim disk prefix,
// and with its deepest existing leading part canonicalised.
std::vector<std::string> pathVariants(const std::string& text, const PathSystem& system);

// Replaces a leading base-directory variable and drops ".." segments; nothing when the variable
// names a folder that cannot be determined.
std::optional<std::string> resolveEntryText(const std::string& text, const BaseDirectoryResolver& resolver);

// Steps 1 to 3 of a judgement: one level of link, the canonical form of an existing path, the
// rebuilt text. Nothing when the link cannot be read or the canonical form cannot be made, or when
// the text is not valid Unicode (it then matches no pattern).
std::optional<std::string> preparePath(const std::filesystem::path& path, const PathSystem& system);

}  // namespace quolla::config
