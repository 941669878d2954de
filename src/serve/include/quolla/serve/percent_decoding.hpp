#pragma once
// Percent-decoding and UTF-8 checks shared by the asset server and the file commands.
// Decoding works on bytes: the caller decides whether invalid UTF-8 is replaced or refused.

#include <string>
#include <string_view>

namespace quolla::serve {

// Every "%" followed by two hexadecimal digits (either case) becomes that byte; any other
// "%" stays as it is. The result is raw bytes and need not be UTF-8.
std::string percentDecode(std::string_view text);

bool isValidUtf8(std::string_view bytes);

// Reads bytes as UTF-8, replacing every maximal invalid subpart by U+FFFD (the same
// substitution a browser's decoder makes).
std::string toUtf8Lossy(std::string_view bytes);

}  // namespace quolla::serve
