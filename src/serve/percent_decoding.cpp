/*
 * Percent-decodes text byte by byte, and checks or repairs UTF-8. sequenceLength is the single
 * decoder of lead and continuation bytes. isValidUtf8 stops at its first negative answer, while
 * toUtf8Lossy replaces each negative span with U+FFFD and goes on from the byte after it.
 */
#include "quolla/serve/percent_decoding.hpp"

#include <cstdint>

namespace quolla::serve {
namespace {

// The value of one hexadecimal digit, or -1 for any other character, which makes the caller keep
// the "%" as it is.
int hexValue(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at the start of `bytes`, or the length of the maximal
// invalid subpart (at least 1) negated.
int sequenceLength(std::string_view bytes) {
  const auto byte = [&](std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  int length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  // The narrower second-byte bounds below reject overlong forms (after E0 or F0), surrogates
  // (after ED) and values beyond U+10FFFF (after F4).
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Stray continuation bytes, C0, C1 and F5 to FF start no sequence and form a one-byte invalid
    // subpart.
    return -1;
  }
  for (int index = 1; index < length; ++index) {
    // A sequence cut off by the end counts the bytes seen as one invalid subpart. "\xE2\x82" at
    // the end gives -2, which becomes one U+FFFD.
    if (static_cast<std::size_t>(index) >= bytes.size()) return -index;
    const std::uint8_t continuation = byte(static_cast<std::size_t>(index));
    const std::uint8_t lowest = index == 1 ? low : 0x80;
    const std::uint8_t highest = index == 1 ? high : 0xBF;
    if (continuation < lowest || continuation > highest) return -index;
  }
  return length;
}

}  // namespace

std::string percentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    // Two characters must follow the "%". "%2F" gives "/", while "%4" at the end and "%zz" are
    // copied unchanged.
    if (text[index] == '%' && index + 2 < text.size()) {
      const int high = hexValue(text[index + 1]);
      const int low = hexValue(text[index + 2]);
      if (high >= 0 && low >= 0) {
        // "%C3" gives 12 * 16 + 3 = 195, a single byte that may start a UTF-8 sequence.
        decoded.push_back(static_cast<char>(high * 16 + low));
        index += 2;
        continue;
      }
    }
    decoded.push_back(text[index]);
  }
  return decoded;
}

bool isValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const int length = sequenceLength(bytes);
    if (length < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(length));
  }
  return true;
}

std::string toUtf8Lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const int length = sequenceLength(bytes);
    if (length > 0) {
      text.append(bytes.substr(0, static_cast<std::size_t>(length)));
      bytes.remove_prefix(static_cast<std::size_t>(length));
    } else {
      text.append("\xEF\xBF\xBD");
      // A negative length is the number of bytes that the single U+FFFD stands for.
      bytes.remove_prefix(static_cast<std::size_t>(-length));
    }
  }
  return text;
}

}  // namespace quolla::serve
