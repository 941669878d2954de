#include "quolla/text/utf8.hpp"

#include <cstdint>

namespace quolla::text {
namespace {

// The sequence at the start of `bytes` (which is not empty): its length and code point when it is
// valid UTF-8, else the length of its maximal invalid subpart (at least 1) and no code point.
struct Sequence {
  std::size_t length;
  bool valid;
  char32_t codePoint;
};

Sequence readSequence(std::string_view bytes) noexcept {
  const auto byte = [&](std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {1, true, lead};
  std::size_t length = 0;
  char32_t value = 0;
  // The second byte's range is narrower after some leads: that excludes overlong forms, the
  // surrogates and everything above U+10FFFF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false, 0};
  }
  for (std::size_t index = 1; index < length; ++index) {
    if (index >= bytes.size()) return {index, false, 0};
    const std::uint8_t continuation = byte(index);
    const std::uint8_t lowest = index == 1 ? low : 0x80;
    const std::uint8_t highest = index == 1 ? high : 0xBF;
    if (continuation < lowest || continuation > highest) return {index, false, 0};
    value = (value << 6) | (continuation & 0x3F);
  }
  return {length, true, value};
}

}  // namespace

bool isValidUtf8(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const Sequence sequence = readSequence(bytes);
    if (!sequence.valid) return false;
    bytes.remove_prefix(sequence.length);
  }
  return true;
}

std::string toUtf8Lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const Sequence sequence = readSequence(bytes);
    if (sequence.valid)
      text.append(bytes.substr(0, sequence.length));
    else
      text.append("\xEF\xBF\xBD");
    bytes.remove_prefix(sequence.length);
  }
  return text;
}

std::u32string decodeUtf8(std::string_view bytes) {
  std::u32string codePoints;
  codePoints.reserve(bytes.size());
  while (!bytes.empty()) {
    const Sequence sequence = readSequence(bytes);
    codePoints.push_back(sequence.valid ? sequence.codePoint : U'\uFFFD');
    bytes.remove_prefix(sequence.length);
  }
  return codePoints;
}

}  // namespace quolla::text
