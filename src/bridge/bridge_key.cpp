#include "quolla/bridge/bridge_key.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "quolla/bridge/z85.hpp"

namespace quolla::bridge {

BridgeKey BridgeKey::generate() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "failed to read the random source");
    }
    filled += std::size_t(got);
  }
  return BridgeKey(*encodeZ85(bytes));
}

std::expected<BridgeKey, std::string> BridgeKey::fromText(std::string_view text) {
  const auto bytes = decodeZ85(text);
  if (!bytes || bytes->size() != 16) {
    return std::unexpected(std::string("a bridge key is 20 characters of Z85, not \"") + std::string(text) +
                           "\"");
  }
  return BridgeKey(std::string(text));
}

bool BridgeKey::matches(std::string_view candidate) const noexcept {
  // Compare every character so that the time taken does not tell how much of a guess was right.
  if (candidate.size() != text_.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < text_.size(); ++i)
    difference |= static_cast<unsigned char>(candidate[i] ^ text_[i]);
  return difference == 0;
}

}  // namespace quolla::bridge
