// The texts of argument errors: a text quoted and escaped, and what a JSON value is.
#include <fmt/core.h>

#include "quolla/commands/path_argument.hpp"

namespace quolla::commands {

std::string quoteText(std::string_view text) {
  std::string quoted = "\"";
  for (std::size_t index = 0; index < text.size(); ++index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    switch (byte) {
      case '"':
        quoted += "\\\"";
        continue;
      case '\\':
        quoted += "\\\\";
        continue;
      case '\n':
        quoted += "\\n";
        continue;
      case '\r':
        quoted += "\\r";
        continue;
      case '\t':
        quoted += "\\t";
        continue;
      case '\0':
        quoted += "\\0";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      quoted += fmt::format("\\u{{{:x}}}", byte);
    } else if (byte == 0xC2 && index + 1 < text.size() &&
               static_cast<unsigned char>(text[index + 1]) < 0xA0) {
      quoted += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[index + 1]));  // C1 controls
      ++index;
    } else {
      quoted += static_cast<char>(byte);
    }
  }
  return quoted + "\"";
}

std::string describeJsonValue(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: {
      const double number = value.get<double>();
      std::string text = fmt::format("{}", number);
      // Floats that print like integers get ".0" so they read as floating point: 2.0 prints as "2"
      // and becomes "2.0". Text with a point, an exponent or an n, as in inf or nan, is left as it
      // is.
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return fmt::format("floating point `{}`", text);
    }
    case nlohmann::json::value_t::string:
      return fmt::format("string {}", quoteText(value.get<std::string>()));
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    // The remaining value types, such as binary.
    default:
      return "byte array";
  }
}

}  // namespace quolla::commands
