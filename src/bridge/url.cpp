#include "quolla/bridge/url.hpp"

#include <uriparser/Uri.h>

#include <algorithm>

namespace quolla::bridge {
namespace {

std::string rangeText(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return std::string(range.first, range.afterLast);
}

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<UrlParts> parseAbsoluteUrl(std::string_view text) {
  UriUriA uri;
  const char* errorPosition = nullptr;
  if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPosition) != URI_SUCCESS) {
    return std::nullopt;
  }
  UrlParts parts{lower(rangeText(uri.scheme)), lower(rangeText(uri.hostText)), rangeText(uri.portText)};
  uriFreeUriMembersA(&uri);
  if (parts.scheme.empty()) return std::nullopt;
  return parts;
}

}  // namespace quolla::bridge
