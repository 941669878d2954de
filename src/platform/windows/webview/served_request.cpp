#include "served_request.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include <quolla/text/ascii.hpp>

namespace quolla::platform::windows {

std::optional<ServedAddress> servedAddress(std::string_view address, std::span<const Scheme> schemes) {
  constexpr std::string_view http = "http://";
  if (!text::startsWithIgnoringAsciiCase(address, http)) return std::nullopt;
  const std::string_view rest = address.substr(http.size());
  // A missing delimiter (npos) is clamped to the size, so an address with no path takes all of the
  // rest as host.
  const std::size_t hostEnd = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string host = text::toLowerAscii(rest.substr(0, hostEnd));
  for (std::size_t index = 0; index < schemes.size(); ++index) {
    const std::string prefix = schemes[index].label + ".";
    // A host that is only "{label}." has nothing after the label and is skipped; when several
    // labels match, the earliest in the span wins.
    if (!host.starts_with(prefix) || host.size() == prefix.size()) continue;
    ServedAddress served;
    served.scheme = index;
    served.address =
        schemes[index].label + "://" + host.substr(prefix.size()) + std::string(rest.substr(hostEnd));
    const std::string_view tail = rest.substr(hostEnd);
    // A tail such as "?q" or "#f", or none at all, still yields the root path "/".
    if (tail.empty() || tail.front() != '/') {
      served.path = "/";
    } else {
      served.path = std::string(tail.substr(0, tail.find_first_of("?#")));
    }
    return served;
  }
  return std::nullopt;
}

std::string originOf(std::string_view address) {
  const std::size_t schemeEnd = address.find("://");
  if (schemeEnd == std::string_view::npos) return {};
  const std::size_t hostEnd = std::min(address.find_first_of("/?#", schemeEnd + 3), address.size());
  return text::toLowerAscii(address.substr(0, hostEnd));
}

bool callArrivedWhole(const Headers& headers, std::size_t bodyLength) {
  const auto origin = text::findHeader(headers, "Origin");
  const auto length = text::findHeader(headers, bodyLengthHeader);
  if (!origin || origin->empty() || !length || length->empty()) return false;
  std::uint64_t named = 0;
  const char* end = length->data() + length->size();
  // The whole value must parse, so "12x" leaves rest short of end and fails, and "-1" fails for
  // the unsigned target; a parsed length must also equal the body's.
  const auto [rest, error] = std::from_chars(length->data(), end, named);
  return error == std::errc{} && rest == end && named == bodyLength;
}

SchemeResponse sendOnTheChannel() {
  constexpr std::string_view why = "the call did not arrive whole; it goes on the message channel";
  SchemeResponse response;
  response.status = 500;
  response.headers = {{"Content-Type", "text/plain"},
                      {"Ipc-Fallback", "channel"},
                      {"Access-Control-Allow-Origin", "*"},
                      {"Access-Control-Expose-Headers", "Ipc-Response, Ipc-Fallback"}};
  response.body.assign(why.begin(), why.end());
  return response;
}

SchemeResponse cannotAnswer(std::string_view why) {
  SchemeResponse response;
  response.status = 500;
  response.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}};
  response.body.assign(why.begin(), why.end());
  return response;
}

std::string headerBlock(const Headers& headers) {
  std::string block;
  for (const auto& [name, value] : headers) {
    // Lines are joined with CR LF between them, with none after the last; empty headers give an
    // empty block.
    if (!block.empty()) block += "\r\n";
    block += name;
    block += ": ";
    block += value;
  }
  return block;
}

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 422:
      return "Unprocessable Content";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      break;
  }
  // A status without a phrase of its own carries its class's.
  if (status >= 100 && status < 200) return "Informational";
  if (status >= 200 && status < 300) return "Success";
  if (status >= 300 && status < 400) return "Redirection";
  if (status >= 400 && status < 500) return "Client Error";
  return "Server Error";
}

}  // namespace quolla::platform::windows
