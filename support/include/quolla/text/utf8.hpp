#pragma once
// UTF-8 checks and decoding. Every reader here treats invalid input the same way: each maximal
// invalid subpart (the longest start of a sequence that could still have become valid, or one
// byte) stands for one U+FFFD, the substitution a browser's decoder makes.

#include <string>
#include <string_view>

namespace quolla::text {

[[nodiscard]] bool isValidUtf8(std::string_view bytes) noexcept;

// The bytes as UTF-8 text, every maximal invalid subpart replaced by U+FFFD.
[[nodiscard]] std::string toUtf8Lossy(std::string_view bytes);

// The code points of the bytes, every maximal invalid subpart decoded as U+FFFD.
[[nodiscard]] std::u32string decodeUtf8(std::string_view bytes);

}  // namespace quolla::text
