#pragma once

// Paths from and to UTF-8 text. A std::filesystem::path made from a plain std::string reads it in
// the system's narrow encoding, which on Windows is the ANSI code page, not UTF-8; these two go
// through char8_t, which every standard library reads as UTF-8. On POSIX both are byte copies.

#include <filesystem>
#include <string>
#include <string_view>

namespace quolla {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace quolla
