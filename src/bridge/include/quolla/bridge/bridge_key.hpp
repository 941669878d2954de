#pragma once

// The per-process key every bridge call must carry: 16 bytes from the operating system's
// random source, written as 20 characters of Z85. It is made once, when the application is
// configured, is written only into the page's transport script, and is never stored.

#include <expected>
#include <string>
#include <string_view>

namespace quolla::bridge {

class BridgeKey {
 public:
  // Draws a fresh key. Throws std::system_error when the random source fails: start-up
  // cannot go on without a key that pages cannot guess.
  [[nodiscard]] static BridgeKey generate();
  // A key given as its text, for test programs that must know it: 20 characters of Z85 that
  // decode to 16 bytes; an error text otherwise.
  [[nodiscard]] static std::expected<BridgeKey, std::string> fromText(std::string_view text);

  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  // Exact comparison with the key a call carried.
  [[nodiscard]] bool matches(std::string_view candidate) const noexcept;

 private:
  explicit BridgeKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace quolla::bridge
