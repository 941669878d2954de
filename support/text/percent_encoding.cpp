/*
 * Decodes percent escapes byte by byte into a new string, one hexadecimal pair at a time.
 */
#include "quolla/text/percent_encoding.hpp"

namespace quolla::text {
namespace {

// The value 0-15 of one hexadecimal digit in either case, or -1 for any other character.
int hexValue(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  return -1;
}

}  // namespace

std::string percentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    // A "%" needs two characters after it: "%2F" gives "/" and skips its digits, while "%2" at the
    // end or "%zz" is copied as written.
    if (text[index] == '%' && index + 2 < text.size()) {
      const int high = hexValue(text[index + 1]);
      const int low = hexValue(text[index + 2]);
      if (high >= 0 && low >= 0) {
        decoded.push_back(static_cast<char>(high * 16 + low));
        index += 2;
        continue;
      }
    }
    decoded.push_back(text[index]);
  }
  return decoded;
}

}  // namespace quolla::text
