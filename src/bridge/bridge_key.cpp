/*
 * Makes, parses and checks the bridge key. generate fills 16 bytes from the operating system's
 * random source and keeps their Z85 text. fromText accepts only a text that decodes to exactly 16
 * bytes. The key is always held as that text, so matches compares texts and never decodes.
 */
#include "quolla/bridge/bridge_key.hpp"

#ifdef _WIN32
#include <windows.h>
// windows.h first: the cryptography primitives need its declarations.
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "quolla/bridge/z85.hpp"

namespace quolla::bridge {

namespace {

// The operating system's random source.
void fillRandom(std::array<std::uint8_t, 16>& bytes) {
#ifdef _WIN32
  const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) {
    throw std::system_error(static_cast<int>(status), std::system_category(),
                            "failed to read the random source");
  }
#else
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked, so the loop keeps reading until all 16 are
  // filled; an interrupted read (EINTR) is retried.
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "failed to read the random source");
    }
    filled += std::size_t(got);
  }
#endif
}

}  // namespace

BridgeKey BridgeKey::generate() {
  std::array<std::uint8_t, 16> bytes{};
  fillRandom(bytes);
  // 16 bytes, a multiple of four, encode to 16 / 4 * 5 = 20 characters, so the encoded result is
  // taken without a check.
  return BridgeKey(*encodeZ85(bytes));
}

std::expected<BridgeKey, std::string> BridgeKey::fromText(std::string_view text) {
  const auto bytes = decodeZ85(text);
  if (!bytes || bytes->size() != 16) {
    return std::unexpected(std::string("a bridge key is 20 characters of Z85, not \"") + std::string(text) +
                           "\"");
  }
  // The text is kept as given rather than re-encoded from the decoded bytes.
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
