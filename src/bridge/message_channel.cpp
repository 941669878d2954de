/*
 * Turns a JSON message posted over the web view's message channel into a HostCall, and builds the
 * script text that settles the call in the page. parseIpcMessage reads the required fields cmd,
 * callback, error and __INVOKE_KEY__, then the optional options.headers and the payload. It sets
 * the origin from the posting page's address, not from anything in the message. answerScript picks
 * the resolve or reject callback from the result and writes a runCallback call, with raw bytes
 * spelled out as an array of numbers and JSON escaped so that no raw "<" appears.
 */
#include "quolla/bridge/message_channel.hpp"

#include <charconv>

#include <fmt/core.h>

#include "quolla/bridge/page_scripts.hpp"
#include "quolla/support/propagate.hpp"
#include "quolla/text/script_text.hpp"

namespace quolla::bridge {
namespace {

// Accepts only a JSON unsigned integer that fits in 32 bits: -1, 2.5 or "7" fail the type test,
// and 4294967296 fails the range check.
std::expected<CallbackId, std::string> readId(const nlohmann::json& message, const char* name) {
  const auto found = message.find(name);
  if (found == message.end()) return std::unexpected(fmt::format("missing field `{}`", name));
  if (!found->is_number_unsigned() || found->get<std::uint64_t>() > 0xFFFFFFFFu) {
    return std::unexpected(
        fmt::format("invalid type for field `{}`, expected an unsigned 32-bit number", name));
  }
  return CallbackId(found->get<std::uint64_t>());
}

std::expected<std::string, std::string> readText(const nlohmann::json& message, const char* name) {
  const auto found = message.find(name);
  if (found == message.end()) return std::unexpected(fmt::format("missing field `{}`", name));
  if (!found->is_string())
    return std::unexpected(fmt::format("invalid type for field `{}`, expected a string", name));
  return found->get<std::string>();
}

std::string dumpJson(const nlohmann::ordered_json& value) {
  // Script text: no raw "<" so the text is also safe wherever a platform embeds it in markup.
  return text::escapeLessThanInJson(
      value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace

std::expected<HostCall, std::string> parseIpcMessage(std::string_view text, std::string_view pageUrl) {
  nlohmann::json message;
  try {
    message = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  if (!message.is_object())
    return std::unexpected(std::string("invalid type: expected an IPC message object"));

  HostCall call;
  QUOLLA_TRY(std::string cmd, readText(message, "cmd"));
  QUOLLA_TRY(const CallbackId resolveId, readId(message, "callback"));
  QUOLLA_TRY(const CallbackId rejectId, readId(message, "error"));
  QUOLLA_TRY(std::string key, readText(message, "__INVOKE_KEY__"));

  // A null options or headers counts as absent. Each header value must be a string, and headers
  // are taken in the sorted key order of nlohmann::json objects.
  if (const auto options = message.find("options"); options != message.end() && !options->is_null()) {
    if (!options->is_object())
      return std::unexpected(std::string("invalid type for field `options`, expected an object"));
    if (const auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
      if (!headers->is_object())
        return std::unexpected(std::string("invalid type for field `headers`, expected an object"));
      for (const auto& [name, value] : headers->items()) {
        if (!value.is_string()) {
          return std::unexpected(fmt::format("invalid type for header `{}`, expected a string", name));
        }
        call.headers.emplace_back(name, value.get<std::string>());
      }
    }
  }
  const auto payload = message.find("payload");
  // A missing payload becomes an empty object, while a payload written as null stays null.
  call.body = payload == message.end() ? nlohmann::json::object() : *payload;
  call.commandKey = std::move(cmd);
  call.resolveId = resolveId;
  call.rejectId = rejectId;
  call.key = std::move(key);
  call.origin = std::string(pageUrl);
  return call;
}

std::string answerScript(CallbackId resolveId, CallbackId rejectId, const CommandResult& result) {
  CallbackId id = resolveId;
  nlohmann::ordered_json value;
  if (!result) {
    id = rejectId;
    value = result.error();
  } else if (const auto* bytes = std::get_if<Bytes>(&*result)) {
    // An array of byte values, written directly: file contents can be megabytes.
    std::string script = fmt::format("window.__HOST_INTERNALS__.runCallback({}, [", id);
    // Up to three digits and one comma per byte, plus the closing "])". For bytes 7 and 255 the
    // script ends in "[7,255])".
    script.reserve(script.size() + bytes->size() * 4 + 2);
    // Room for the three digits of any byte value; no terminator is needed because only the range
    // up to `end` is appended.
    char digits[4];
    for (std::size_t i = 0; i < bytes->size(); ++i) {
      if (i != 0) script.push_back(',');
      const auto [end, error] = std::to_chars(digits, digits + sizeof digits, (*bytes)[i]);
      script.append(digits, end);
    }
    script += "])";
    return script;
  } else {
    value = std::get<nlohmann::ordered_json>(*result);
  }
  // Both the reject case, with the reject id, and the JSON value case end here, written through
  // dumpJson.
  return fmt::format("window.__HOST_INTERNALS__.runCallback({}, {})", id, dumpJson(value));
}

std::string consoleErrorScript(std::string_view message) {
  // javascriptString quotes and escapes the message, so any text becomes a single string argument.
  return fmt::format("console.error({})", javascriptString(message));
}

}  // namespace quolla::bridge
