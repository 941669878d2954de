#pragma once

// UTF-8 and UTF-16 text at the Win32 boundary (Windows only), in two kinds.
//
// The strict kind refuses what has no form in the other encoding (invalid UTF-8, a lone surrogate
// of a Windows name): used where the text names something, a path or an argument, and a changed
// text would name something else.
//
// The lossy kind replaces each such sequence with U+FFFD and never fails: used for texts that are
// only read by a person or passed on as data (messages, a page's address, a script's result),
// where one bad sequence must not hide the rest.

#include <optional>
#include <string>
#include <string_view>

namespace quolla {

std::optional<std::wstring> widenStrict(std::string_view text);
std::optional<std::string> narrowStrict(std::wstring_view text);

std::wstring widenLossy(std::string_view text);
std::string narrowLossy(std::wstring_view text);

}  // namespace quolla
