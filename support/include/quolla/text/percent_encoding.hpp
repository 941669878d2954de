#pragma once
// Percent-decoding of URL paths and header values. Decoding works on bytes: the caller decides
// whether a result that is not UTF-8 is replaced (utf8.hpp's toUtf8Lossy) or refused.

#include <string>
#include <string_view>

namespace quolla::text {

// Every "%" followed by two hexadecimal digits (either case) becomes that byte; any other "%"
// stays as it is. The result is raw bytes and need not be UTF-8.
[[nodiscard]] std::string percentDecode(std::string_view text);

}  // namespace quolla::text
