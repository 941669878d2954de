#include "quolla/text/script_text.hpp"

namespace quolla::text {

std::string escapeLessThanInJson(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (const char character : json) {
    if (character == '<')
      out += "\\u003c";
    else
      out.push_back(character);
  }
  return out;
}

}  // namespace quolla::text
