#pragma once
// Content types of asset answers: the type by the requested name and the sniffer that
// recognises common formats by their leading bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quolla::serve {

// The type for the last piece of `path` cut at every "." (exact, case-sensitive);
// "text/html" for any piece the table does not name.
std::string_view contentTypeByName(std::string_view path);

// The type recognised from the content's leading bytes, or nothing when no signature matches.
std::optional<std::string_view> sniffContentType(std::span<const std::uint8_t> content);

}  // namespace quolla::serve
