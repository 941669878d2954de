#pragma once
// The fatal failure of a compiled-in constant that does not parse: the development-server address,
// the version text or a window pattern. The build step writes only constants that parse, so a
// built program never meets it; should it, the context thread stops with it (run reports it).
//
// Usage: Url address = unwrapConstant(parseUrl(text));  // throws ConstantParseFailure
//
// The message is "src\lib:16:14: called `Result::unwrap()` on an `Err` value: " and the parser's
// error: the place where the context reports a constant that does not parse, then the failure.

#include <cstdint>
#include <expected>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace quolla::config {

struct SourceLocation {
  std::string_view file;
  std::uint32_t line;
  std::uint32_t column;
};

class ConstantParseFailure : public std::runtime_error {
 public:
  static constexpr SourceLocation kLocation{"src\\lib", 16, 14};
  explicit ConstantParseFailure(std::string_view parserError);
};

template <class Value>
Value unwrapConstant(std::expected<Value, std::string> parsed) {
  if (!parsed) throw ConstantParseFailure(parsed.error());
  return std::move(*parsed);
}

}  // namespace quolla::config
