#pragma once
// UTF-8 decoding shared by the glob matcher and the file scope.

#include <string>
#include <string_view>

namespace quolla::config::detail {

// Decodes UTF-8; invalid sequences become U+FFFD and clear *valid when it is given.
std::u32string decodeUtf8(std::string_view text, bool* valid = nullptr);

}  // namespace quolla::config::detail
