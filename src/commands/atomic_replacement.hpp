#pragma once
// The two ways a write reaches a file (atomic_replacement.cpp): in place through one open, and
// as an atomic replacement. Only the file operations include this.

#include <expected>
#include <span>
#include <string>

#include "quolla/commands/system_calls.hpp"

namespace quolla::commands {

// Opens the file as asked and writes every byte; the command's open and write error texts.
std::expected<void, std::string> writeInPlace(SystemCalls& system, const std::string& path,
                                              std::span<const std::uint8_t> bytes,
                                              const OpenRequest& request);

// Replaces an existing regular file atomically, or creates it (see writeFileBytes in
// file_operations.hpp for when each way is taken).
std::expected<void, std::string> replaceAtomically(SystemCalls& system, const std::string& path,
                                                   std::span<const std::uint8_t> bytes, Creation creation,
                                                   unsigned mode);

}  // namespace quolla::commands
