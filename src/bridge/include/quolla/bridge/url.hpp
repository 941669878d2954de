#pragma once

// The parts of an absolute URL that the bridge looks at: the Origin check and the origin's
// classification as local or remote.

#include <optional>
#include <string>
#include <string_view>

namespace quolla::bridge {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::string port;    // empty when not written
};

// Nothing unless the text is an absolute URL (a scheme followed by ":").
[[nodiscard]] std::optional<UrlParts> parseAbsoluteUrl(std::string_view text);

}  // namespace quolla::bridge
