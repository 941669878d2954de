/*
 * Whole-string forms of the ASCII case folding and the header lookup: each copies the text and
 * changes only A-Z or a-z, so other bytes, UTF-8 included, pass through unchanged.
 */
#include "quolla/text/ascii.hpp"

namespace quolla::text {

std::string toLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& character : lower) character = toLowerAscii(character);
  return lower;
}

std::string toUpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& character : upper) {
    if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
  }
  return upper;
}

std::optional<std::string_view> findHeader(std::span<const HeaderField> headers,
                                           std::string_view name) noexcept {
  // A linear scan that stops at the first match, so a header that appears more than once yields
  // its earliest value.
  for (const auto& [fieldName, value] : headers) {
    if (equalsIgnoringAsciiCase(fieldName, name)) return std::string_view(value);
  }
  return std::nullopt;
}

}  // namespace quolla::text
