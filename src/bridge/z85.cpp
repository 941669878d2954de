/*
 * Converts between bytes and Z85 text: every four bytes, read big-endian, become five base-85
 * digits from the alphabet below, and five digits become four bytes again. Both directions refuse
 * input whose length is not a multiple of the group size, returning nullopt rather than padding.
 */
#include "quolla/bridge/z85.hpp"

#include <array>

namespace quolla::bridge {
namespace {

constexpr std::string_view alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Maps each byte value to its digit value, or to -1 for bytes outside the alphabet, so decoding
// can reject a character with one lookup.
constexpr std::array<std::int8_t, 256> decodeTable = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = std::int8_t(i);
  return table;
}();

}  // namespace

std::optional<std::string> encodeZ85(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t(bytes[i]) << 24) | (std::uint32_t(bytes[i + 1]) << 16) |
                          (std::uint32_t(bytes[i + 2]) << 8) | std::uint32_t(bytes[i + 3]);
    char group[5];
    // Fills the group from its last digit backwards, so the most significant digit comes first;
    // for example the value 85 becomes "00010".
    for (int digit = 4; digit >= 0; --digit) {
      group[digit] = alphabet[value % 85];
      value /= 85;
    }
    text.append(group, 5);
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> decodeZ85(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    std::uint64_t value = 0;
    for (std::size_t j = 0; j < 5; ++j) {
      const auto digit = decodeTable[static_cast<unsigned char>(text[i + j])];
      if (digit < 0) return std::nullopt;
      value = value * 85 + std::uint64_t(digit);
    }
    // Five characters can spell numbers above 2^32 - 1 ("%%%%%"); those encode no four bytes.
    if (value > 0xFFFFFFFFu) return std::nullopt;
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(value >> shift));
  }
  return bytes;
}

}  // namespace quolla::bridge
