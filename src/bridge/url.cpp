// A strict reader of absolute URLs (RFC 3986: scheme ":" hier-part ["?" query] ["#" fragment]),
// as far as the bridge needs one: is the text a URL at all, and what are its scheme, host and
// port. Every character is checked against the grammar of the part it is in, so a text with a
// blank, a stray "%" or a character outside ASCII is no URL.

#include "quolla/bridge/url.hpp"

#include "quolla/text/ascii.hpp"
#include "quolla/text/url_scheme.hpp"

namespace quolla::bridge {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
  return quolla::text::isAsciiLetter(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelimiter(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Whether every character of `text` is allowed by `allowed`, "%" followed by two hexadecimal
// digits being allowed everywhere.
template <typename Allowed>
bool consistsOf(std::string_view text, Allowed allowed) {
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char c = text[index];
    if (c == '%') {
      if (index + 2 >= text.size() || !isHexDigit(text[index + 1]) || !isHexDigit(text[index + 2])) {
        return false;
      }
      index += 2;
      continue;
    }
    if (!allowed(c)) return false;
  }
  return true;
}

bool isPathCharacter(char c) {
  return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/';
}

bool isQueryCharacter(char c) {
  return isPathCharacter(c) || c == '?';
}

// "[" IPv6address or IPvFuture "]", checked for its alphabet only: hexadecimal digits, ":" and
// "." (an IPv4 tail), or "v" followed by the future form's characters.
bool isIpLiteral(std::string_view inside) {
  if (inside.empty()) return false;
  if (inside.front() == 'v' || inside.front() == 'V') {
    const auto dot = inside.find('.');
    if (dot == std::string_view::npos || dot < 2 || dot + 1 == inside.size()) return false;
    for (std::size_t index = 1; index < dot; ++index) {
      if (!isHexDigit(inside[index])) return false;
    }
    for (char c : inside.substr(dot + 1)) {
      if (!isUnreserved(c) && !isSubDelimiter(c) && c != ':') return false;
    }
    return true;
  }
  if (inside.find(':') == std::string_view::npos) return false;
  for (char c : inside) {
    if (!isHexDigit(c) && c != ':' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::optional<UrlParts> parseAbsoluteUrl(std::string_view text) {
  const auto scheme = quolla::text::urlSchemeOf(text);
  if (!scheme) return std::nullopt;
  UrlParts parts;
  parts.scheme = quolla::text::toLowerAscii(*scheme);
  std::string_view rest = text.substr(scheme->size() + 1);

  // The fragment and the query, from the end.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    if (!consistsOf(rest.substr(hash + 1), isQueryCharacter)) return std::nullopt;
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    if (!consistsOf(rest.substr(question + 1), isQueryCharacter)) return std::nullopt;
    rest = rest.substr(0, question);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto pathStart = std::min(rest.find('/'), rest.size());
    std::string_view authority = rest.substr(0, pathStart);
    rest = rest.substr(pathStart);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      const auto userInformation = authority.substr(0, at);
      if (!consistsOf(userInformation,
                      [](char c) { return isUnreserved(c) || isSubDelimiter(c) || c == ':'; })) {
        return std::nullopt;
      }
      authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    if (authority.starts_with('[')) {
      const auto close = authority.find(']');
      if (close == std::string_view::npos || !isIpLiteral(authority.substr(1, close - 1)))
        return std::nullopt;
      host = authority.substr(1, close - 1);
      authority = authority.substr(close + 1);
      if (!authority.empty() && authority.front() != ':') return std::nullopt;
    } else {
      host = authority.substr(0, std::min(authority.find(':'), authority.size()));
      authority = authority.substr(host.size());
      if (!consistsOf(host, [](char c) { return isUnreserved(c) || isSubDelimiter(c); })) return std::nullopt;
    }
    if (!authority.empty()) {  // ":" port
      const auto port = authority.substr(1);
      for (char c : port) {
        if (!isDigit(c)) return std::nullopt;
      }
      parts.port = std::string(port);
    }
    parts.host = quolla::text::toLowerAscii(host);
  }
  if (!consistsOf(rest, isPathCharacter)) return std::nullopt;
  return parts;
}

}  // namespace quolla::bridge
