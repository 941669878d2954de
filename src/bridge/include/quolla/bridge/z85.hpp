#pragma once

// Z85, the printable encoding of binary keys: every four bytes, read as one big-endian 32-bit
// number, become five characters of an 85-letter alphabet, most significant first. Only
// inputs whose length is a multiple of four (encoding) or five (decoding) are accepted.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quolla::bridge {

[[nodiscard]] std::optional<std::string> encodeZ85(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decodeZ85(std::string_view text);

}  // namespace quolla::bridge
