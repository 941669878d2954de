#include "quolla/bridge/url.hpp"

#include <uriparser/Uri.h>

#include "quolla/text/ascii.hpp"

namespace quolla::bridge {
namespace {

std::string rangeText(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return std::string(range.first, range.afterLast);
}

}  // namespace

std::optional<UrlParts> parseAbsoluteUrl(std::string_view text) {
  UriUriA uri;
  const char* errorPosition = nullptr;
  if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPosition) != URI_SUCCESS) {
    return std::nullopt;
  }
  UrlParts parts{text::toLowerAscii(rangeText(uri.scheme)), text::toLowerAscii(rangeText(uri.hostText)),
                 rangeText(uri.portText)};
  uriFreeUriMembersA(&uri);
  if (parts.scheme.empty()) return std::nullopt;
  return parts;
}

}  // namespace quolla::bridge
