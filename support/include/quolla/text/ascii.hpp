#pragma once
// ASCII letters, case folding and the case-insensitive lookup of protocol header names.
//
// Protocol texts (header names, schemes, media types, host names) compare without regard to
// ASCII case only: bytes outside A-Z stay as they are, whatever the process's locale says, so
// UTF-8 sequences pass through untouched.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quolla::text {

[[nodiscard]] constexpr char toLowerAscii(char character) noexcept {
  return (character >= 'A' && character <= 'Z') ? static_cast<char>(character - 'A' + 'a') : character;
}

[[nodiscard]] std::string toLowerAscii(std::string_view text);
[[nodiscard]] std::string toUpperAscii(std::string_view text);

[[nodiscard]] constexpr bool isAsciiLetter(char character) noexcept {
  return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

[[nodiscard]] constexpr bool equalsIgnoringAsciiCase(std::string_view left, std::string_view right) noexcept {
  if (left.size() != right.size()) return false;
  for (std::size_t index = 0; index < left.size(); ++index) {
    if (toLowerAscii(left[index]) != toLowerAscii(right[index])) return false;
  }
  return true;
}

[[nodiscard]] constexpr bool startsWithIgnoringAsciiCase(std::string_view text,
                                                         std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// Header fields as received or to be sent: names as written, in order.
using HeaderField = std::pair<std::string, std::string>;

// The value of the first field named `name` (ASCII case-insensitive), or nothing.
[[nodiscard]] std::optional<std::string_view> findHeader(std::span<const HeaderField> headers,
                                                         std::string_view name) noexcept;

}  // namespace quolla::text
