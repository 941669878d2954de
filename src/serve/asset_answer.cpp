/*
 * Turns one asset-scheme address into a complete answer. The address is reduced to a path, that
 * path is tried under a fixed list of candidate keys against the caller's lookup, and the first
 * hit is returned with a content type taken from its name or its leading bytes. requestedAssetPath
 * and assetKey are the two normalising steps the answer builder chains, and nothing keeps state
 * between calls.
 */
#include "quolla/serve/asset_answer.hpp"

#include <array>

#include "quolla/serve/content_type.hpp"
#include "quolla/text/percent_encoding.hpp"
#include "quolla/text/utf8.hpp"

namespace quolla::serve {

// Linear search: the first header whose name matches exactly, case included, is returned.
std::optional<std::string_view> AssetAnswer::header(std::string_view name) const {
  for (const auto& [headerName, value] : headers) {
    if (headerName == name) return value;
  }
  return std::nullopt;
}

std::string requestedAssetPath(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  const std::string prefix = std::string(assetSchemeLabel) + "://localhost";
  std::string_view path = address.starts_with(prefix) ? address.substr(prefix.size()) : std::string_view{};
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = text::toUtf8Lossy(text::percentDecode(path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string assetKey(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  // The "<=" lets the piece after the last separator be visited. "a//./b\c" gives "/a/b/c", and an
  // empty path gives "/".
  while (start <= path.size()) {
    const auto end = std::min(path.find_first_of("/\\", start), path.size());
    const auto piece = path.substr(start, end - start);
    if (!piece.empty() && piece != ".") {
      key += '/';
      key += piece;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

AssetAnswer answerAssetRequest(std::string_view address, const AssetLookup& lookup, std::string_view origin) {
  const std::string path = requestedAssetPath(address);
  // "settings" is tried as "/settings", "/settings.html", "/settings/index.html", then
  // "/index.html".
  const std::array candidates{path, path + ".html", path + "/index.html", std::string("index.html")};

  AssetAnswer answer;
  for (const auto& candidate : candidates) {
    const std::string key = assetKey(candidate);
    auto content = lookup(key);
    if (!content) continue;
    // HTML bodies are rewritten as UTF-8, with each invalid sequence turned into U+FFFD.
    if (key.ends_with(".html")) {
      const std::string html =
          text::toUtf8Lossy({reinterpret_cast<const char*>(content->data()), content->size()});
      content->assign(html.begin(), html.end());
    }
    std::string_view type;
    // The type follows the requested path, not the candidate that matched. "settings" served from
    // "/settings.html" has no dot, so a failed sniff falls back to "text/html". SVG goes by name
    // because its text sniffs as XML or as nothing.
    if (path.ends_with(".svg")) {
      type = contentTypeByName(path);
    } else if (auto sniffed = sniffContentType(*content); sniffed && *sniffed != "text/plain") {
      type = *sniffed;
    } else {
      type = contentTypeByName(path);
    }
    answer.status = 200;
    answer.headers = {{"Content-Type", std::string(type)},
                      {"Access-Control-Allow-Origin", std::string(origin)}};
    answer.body = std::move(*content);
    return answer;
  }

  // Only reachable when the table lacks "/index.html".
  answer.status = 500;
  answer.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(origin)}};
  const std::string message = "asset not found: " + path;
  answer.body.assign(message.begin(), message.end());
  return answer;
}

}  // namespace quolla::serve
