#pragma once
// The error texts of opening and writing a file, shared by the reading, the in-place write and the
// replacement, so that every way a write fails reads the same.

#include <fmt/core.h>

#include <string>

#include "quolla/commands/system_calls.hpp"

namespace quolla::commands {

inline std::string openError(const std::string& path, OsError error) {
  return fmt::format("failed to open file at path: {} with error: {}", path, osErrorText(error));
}

inline std::string writeError(const std::string& path, OsError error) {
  return fmt::format("failed to write bytes to file at path: {} with error: {}", path, osErrorText(error));
}

}  // namespace quolla::commands
