#pragma once

// UTF-8 and UTF-16 text at the Win32 boundary (Windows only). Both directions refuse what is not
// valid in the other: invalid UTF-8 has no UTF-16 form, and a lone surrogate of a Windows name
// has no UTF-8 form.

#include <optional>
#include <string>
#include <string_view>

namespace quolla {

std::optional<std::wstring> widen(std::string_view text);
std::optional<std::string> narrow(std::wstring_view text);

}  // namespace quolla
