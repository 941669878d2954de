// The path argument: an accepted plain path has no ".." part, a file URL becomes an absolute
// path without one (in either style), a refused text holds a NUL or a ".." part, and JSON values of any shape
// are read without failing hard.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quolla/commands/path_argument.hpp"
#include "quolla/text/percent_encoding.hpp"

using namespace quolla::commands;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto argument = readPathText(input)) {
    if (argument->kind == PathArgument::Kind::Path && hasParentPart(argument->text)) std::abort();
    if (argument->kind == PathArgument::Kind::Url) {
      if (const auto path = pathOfUrl(argument->text, quolla::text::PathStyle::Posix)) {
        if (!path->starts_with('/') || hasParentPart(*path)) std::abort();
      }
      if (const auto path = pathOfUrl(argument->text, quolla::text::PathStyle::Windows)) {
        if (!quolla::text::isAbsolutePath(*path, quolla::text::PathStyle::Windows) || hasParentPart(*path))
          std::abort();
      }
    }
  } else if (argument.error() == nulPathText) {
    // A NUL, written as is or (in a file URL) percent-encoded.
    if (quolla::text::percentDecode(input).find('\0') == std::string::npos) std::abort();
  } else if (!hasParentPart(input)) {
    std::abort();
  }
  (void)quoteText(input);

  const auto json = nlohmann::json::parse(input.begin(), input.end(), nullptr, false);
  if (!json.is_discarded()) {
    (void)readPathValue(json);
    (void)readBaseDirectory(json);
  }
  return 0;
}
