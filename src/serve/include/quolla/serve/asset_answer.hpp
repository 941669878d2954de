#pragma once
// The answer to one request of the app-local origin, computed from the request's address
// alone over an asset lookup. Nothing here knows a platform or holds state between requests.
//
// Usage:
//   auto answer = answerAssetRequest("quolla://localhost/settings", lookup, "http://quolla.localhost");
//   // answer.status 200, headers Content-Type and Access-Control-Allow-Origin, body

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quolla::serve {

// The label of the asset scheme: the platform hands the handler addresses of the form
// "quolla://localhost/<path>".
inline constexpr std::string_view assetSchemeLabel = "quolla";

using Bytes = std::vector<std::uint8_t>;

// Finds a file by its exact key ("/index.html"); nothing when absent or undecodable.
using AssetLookup = std::function<std::optional<Bytes>(std::string_view key)>;

struct AssetAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;

  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

// The path of the address as the lookup uses it: cut at "?"/"#", the scheme prefix removed,
// one trailing "/" dropped, percent-decoded (invalid UTF-8 as U+FFFD), "index.html" when
// empty, else one leading "/" dropped.
std::string requestedAssetPath(std::string_view address);

// The table key of a path: pieces between "/" and "\" without empty and "." pieces, joined
// with "/" behind a leading "/".
std::string assetKey(std::string_view path);

// `origin` is the app-local origin the page was loaded from; every answer names it in
// "Access-Control-Allow-Origin".
AssetAnswer answerAssetRequest(std::string_view address, const AssetLookup& lookup, std::string_view origin);

}  // namespace quolla::serve
