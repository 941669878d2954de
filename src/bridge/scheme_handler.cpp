/*
 * Reads one request of the ipc scheme into a HostCall or into the response that refuses it, and
 * writes a command's result back as a response. readSchemeRequest answers an OPTIONS preflight
 * directly. Otherwise it checks the method, the web view and the headers in a fixed order,
 * refusing at the first failure with a plain-text status. The command key comes from the
 * percent-decoded path, and the body is read as raw bytes or JSON according to Content-Type. Every
 * response, whether a refusal or an answer, carries the same CORS headers.
 */
#include "quolla/bridge/scheme_handler.hpp"

#include <charconv>

#include <fmt/core.h>

#include "quolla/bridge/url.hpp"
#include "quolla/text/ascii.hpp"
#include "quolla/text/percent_encoding.hpp"
#include "quolla/text/utf8.hpp"

namespace quolla::bridge {
namespace {

// Lets any origin read the response, and exposes Ipc-Response so page script can tell an ok answer
// from an error.
void addCorsHeaders(Headers& headers) {
  headers.emplace_back("Access-Control-Allow-Origin", "*");
  headers.emplace_back("Access-Control-Expose-Headers", "Ipc-Response");
}

Bytes toBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Strips spaces and tabs at both ends; a value made only of blanks becomes empty.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// A token character is visible ASCII other than the listed separators, so letters, digits and
// marks such as "+" or "-" pass.
bool isTokenCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 32 || u >= 127) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

// type "/" subtype, then any number of ";" name "=" value (token or quoted string).
bool isMediaType(std::string_view text) {
  // Walks the text once, with index i shared by the two lambdas. "application/json; charset=utf-8"
  // and "text/plain;" pass, while "json" fails for lack of a slash and "a/b; c" for lack of "=".
  std::size_t i = 0;
  auto token = [&] {
    const auto start = i;
    while (i < text.size() && isTokenCharacter(text[i])) ++i;
    return i > start;
  };
  auto spaces = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  spaces();
  if (!token() || i >= text.size() || text[i] != '/') return false;
  ++i;
  if (!token()) return false;
  spaces();
  while (i < text.size()) {
    if (text[i] != ';') return false;
    ++i;
    spaces();
    // A trailing ";" with nothing after it is accepted.
    if (i == text.size()) return true;
    if (!token() || i >= text.size() || text[i] != '=') return false;
    ++i;
    // Inside a quoted value a backslash skips the next character, so an escaped quote does not end
    // the value. A value that runs to the end unclosed fails.
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      if (i >= text.size()) return false;
      ++i;
    } else if (!token()) {
      return false;
    }
    spaces();
  }
  return true;
}

// A missing, non-ASCII or empty value fails, as does one with a leading sign or trailing text. A
// number above 4294967295 also fails, because from_chars reports it as out of range.
std::expected<CallbackId, std::string> callbackHeader(const Headers& headers, std::string_view name) {
  const auto value = text::findHeader(headers, name);
  if (!value) return std::unexpected(fmt::format("missing {} header", name));
  if (!isVisibleAscii(*value)) return std::unexpected(fmt::format("{} header value must be a string", name));
  CallbackId id = 0;
  const auto* end = value->data() + value->size();
  const auto [rest, error] = std::from_chars(value->data(), end, id);
  if (value->empty() || error != std::errc() || rest != end) {
    return std::unexpected(fmt::format("{} header value must be a numeric string", name));
  }
  return id;
}

}  // namespace

IpcResponse schemeRefusal(int status, std::string_view text) {
  IpcResponse response{status, {{"Content-Type", "text/plain"}}, toBytes(text)};
  addCorsHeaders(response.headers);
  return response;
}

IpcResponse schemeAnswer(const CommandResult& result) {
  IpcResponse response;
  response.status = 200;
  if (!result) {
    response.headers = {{"Ipc-Response", "error"}, {"Content-Type", "application/json"}};
    response.body = toBytes(
        nlohmann::json(result.error()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } else if (const auto* bytes = std::get_if<Bytes>(&*result)) {
    response.headers = {{"Ipc-Response", "ok"}, {"Content-Type", "application/octet-stream"}};
    response.body = *bytes;
  } else {
    response.headers = {{"Ipc-Response", "ok"}, {"Content-Type", "application/json"}};
    response.body = toBytes(std::get<nlohmann::ordered_json>(*result).dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  }
  addCorsHeaders(response.headers);
  return response;
}

std::variant<IpcResponse, HostCall> readSchemeRequest(const IpcRequest& request, WebviewPresence webview) {
  // The preflight is answered before any other check, even when the web view is gone, and it
  // allows any request header.
  if (request.method == "OPTIONS") {
    IpcResponse response{200, {{"Access-Control-Allow-Headers", "*"}}, {}};
    addCorsHeaders(response.headers);
    return response;
  }
  if (request.method != "POST") return schemeRefusal(405, "only POST and OPTIONS are allowed");
  if (webview == WebviewPresence::Gone) return schemeRefusal(500, "failed to acquire webview reference");

  HostCall call;
  std::string_view path = request.path;
  if (path.starts_with('/')) path.remove_prefix(1);
  // The key is the path without its leading "/", percent-decoded, so "/plugin%3Afs%7Cread" gives
  // "plugin:fs|read".
  call.commandKey = text::toUtf8Lossy(text::percentDecode(path));

  std::optional<std::string> mediaType;  // nothing: the body counts as raw bytes
  // A missing Content-Type, or one with characters outside visible ASCII, is not an error; the
  // body is then taken as raw bytes.
  if (const auto contentType = text::findHeader(request.headers, "Content-Type");
      contentType && isVisibleAscii(*contentType)) {
    if (!isMediaType(*contentType)) return schemeRefusal(500, "unknown content type");
    mediaType = trim(*contentType);
  }

  const auto key = text::findHeader(request.headers, "Ipc-Invoke-Key");
  if (!key) return schemeRefusal(500, "missing Ipc-Invoke-Key header");
  if (!isVisibleAscii(*key)) return schemeRefusal(500, "Ipc-Invoke-Key header value must be a string");
  call.key = std::string(*key);

  const auto origin = text::findHeader(request.headers, "Origin");
  if (!origin) return schemeRefusal(500, "missing Origin header");
  if (!isVisibleAscii(*origin)) return schemeRefusal(500, "Origin header value must be a string");
  // Only the form of the Origin is checked here; the text is passed on as written.
  if (!parseAbsoluteUrl(*origin)) return schemeRefusal(500, "Origin header is not a valid URL");
  call.origin = std::string(*origin);

  const auto resolveId = callbackHeader(request.headers, "Ipc-Callback");
  if (!resolveId) return schemeRefusal(500, resolveId.error());
  const auto rejectId = callbackHeader(request.headers, "Ipc-Error");
  if (!rejectId) return schemeRefusal(500, rejectId.error());
  call.resolveId = *resolveId;
  call.rejectId = *rejectId;

  // Type and subtype compare without regard to case; parameters make it another media type.
  const std::string essence = text::toLowerAscii(mediaType.value_or("application/octet-stream"));
  // "Application/JSON" matches, but "application/json; charset=utf-8" is lowercased whole and
  // falls through to the refusal below, which quotes the trimmed original.
  if (essence == "application/octet-stream") {
    call.body = request.body;
  } else if (essence == "application/json") {
    // An empty JSON body stands for an empty object rather than a parse error.
    if (request.body.empty()) {
      call.body = nlohmann::json::object();
    } else {
      try {
        call.body = nlohmann::json::parse(request.body.begin(), request.body.end());
      } catch (const nlohmann::json::exception& error) {
        return schemeRefusal(500, error.what());
      }
    }
  } else {
    return schemeRefusal(500, fmt::format("content type {} is not implemented", *mediaType));
  }
  // All request headers, including the ones checked above, travel with the call.
  call.headers = request.headers;
  return call;
}

}  // namespace quolla::bridge
