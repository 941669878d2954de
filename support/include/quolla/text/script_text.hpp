#pragma once
// Making JSON text safe to carry inside a script that a platform may embed in markup.

#include <string>
#include <string_view>

namespace quolla::text {

// The JSON text with every "<" written as the escape "\u003c". In JSON a "<" can only stand inside a
// string, where the escape means the same character, so the value is unchanged while no "</script"
// (or "<!--") can appear in the text to end the script element around it.
[[nodiscard]] std::string escapeLessThanInJson(std::string_view json);

}  // namespace quolla::text
