#pragma once
// The scheme of an absolute URL (RFC 3986: a letter, then letters, digits, "+", "-" or ".",
// ending at the first ":"), the one reading of it that the bridge's URL reader and the file
// commands' URL arguments share.

#include <optional>
#include <string_view>

namespace quolla::text {

// The scheme as written (not folded to lower case), or nothing when the text has none.
[[nodiscard]] std::optional<std::string_view> urlSchemeOf(std::string_view text) noexcept;

}  // namespace quolla::text
