#pragma once
// Small helpers for writing C++ source text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quolla::config::build {

// A C++ string literal (one or more adjacent pieces) that holds exactly these bytes.
std::string cppLiteral(std::string_view bytes);

// Writes text to path only when it differs, so an unchanged output does not trigger rebuilds.
bool writeIfChanged(const std::string& path, const std::string& text);

}  // namespace quolla::config::build
