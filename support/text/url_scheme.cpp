/*
 * Finds the scheme of a URL-like text: everything before the first colon, accepted only when it
 * starts with an ASCII letter and holds only letters, digits, '+', '-' or '.'.
 */
#include "quolla/text/url_scheme.hpp"

#include "quolla/text/ascii.hpp"

namespace quolla::text {
namespace {

constexpr bool isSchemeCharacter(char character) noexcept {
  return isAsciiLetter(character) || (character >= '0' && character <= '9') || character == '+' ||
         character == '-' || character == '.';
}

}  // namespace

std::optional<std::string_view> urlSchemeOf(std::string_view text) noexcept {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAsciiLetter(text[0])) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  // The first character was already checked as a letter, so only the rest is scanned; "mailto:x"
  // gives "mailto", while ":x" was refused above.
  for (const char character : scheme.substr(1)) {
    if (!isSchemeCharacter(character)) return std::nullopt;
  }
  return scheme;
}

}  // namespace quolla::text
