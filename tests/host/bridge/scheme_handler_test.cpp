/*
 * Tests readSchemeRequest, which turns an HTTP-style IpcRequest into either a HostCall or an
 * immediate IpcResponse, and schemeAnswer, which writes a CommandResult as a response. The helpers
 * build a valid JSON POST and change or remove one header at a time. Refusals carry a plain-text
 * body, the CORS headers and no Ipc-Response header. When several faults occur at once, the order
 * of the checks decides which text appears, and OPTIONS is answered even when the webview is gone.
 */
#include <gtest/gtest.h>

#include "quolla/bridge/scheme_handler.hpp"

namespace quolla::bridge {
namespace {

// Copies the bytes one for one into a string so that bodies compare as text.
std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Returns the first header whose name matches exactly; the comparison is case-sensitive.
std::optional<std::string> header(const IpcResponse& response, std::string_view name) {
  for (const auto& [headerName, value] : response.headers) {
    if (headerName == name) return value;
  }
  return std::nullopt;
}

// A well-formed JSON call; each case removes or changes one header.
IpcRequest validRequest() {
  IpcRequest request;
  request.method = "POST";
  // The percent-encoded command key: %3A and %7C decode to ':' and '|', giving "plugin:fs|exists".
  request.path = "/plugin%3Afs%7Cexists";
  request.headers = {{"Content-Type", "application/json"},
                     {"Ipc-Invoke-Key", "key"},
                     {"Origin", "http://quolla.localhost:4000"},
                     {"Ipc-Callback", "12"},
                     {"Ipc-Error", "4294967295"}};
  const std::string body = R"({"path":"/tmp/a b"})";
  request.body.assign(body.begin(), body.end());
  return request;
}

// Drops every header with that name, so with() replaces a header rather than adding a duplicate.
IpcRequest without(std::string_view name) {
  auto request = validRequest();
  std::erase_if(request.headers, [&](const auto& h) { return h.first == name; });
  return request;
}

IpcRequest with(std::string_view name, std::string value) {
  auto request = without(name);
  request.headers.emplace_back(std::string(name), std::move(value));
  return request;
}

// Every answer, success or refusal, carries these two CORS headers.
void expectCors(const IpcResponse& response) {
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), "Ipc-Response");
}

TEST(SchemeHandler, RefusesEachMalformedPartWithItsText) {
  struct Case {
    const char* name;
    IpcRequest request;
    int status;
    std::string body;
  };
  auto get = validRequest();
  get.method = "GET";
  auto textPlain = with("Content-Type", "text/plain");
  auto badJson = validRequest();
  badJson.body = {'{', 'x'};
  // Only the wrong method gets 405; every other malformed part gets 500 with its own text.
  const std::vector<Case> cases = {
      {"GET", get, 405, "only POST and OPTIONS are allowed"},
      {"invalid media type", with("Content-Type", "json"), 500, "unknown content type"},
      {"no key", without("Ipc-Invoke-Key"), 500, "missing Ipc-Invoke-Key header"},
      {"key not ASCII", with("Ipc-Invoke-Key", "k\xC3\xA9y"), 500,
       "Ipc-Invoke-Key header value must be a string"},
      {"no origin", without("Origin"), 500, "missing Origin header"},
      {"origin not ASCII", with("Origin", "http://\xC3\xA9"), 500, "Origin header value must be a string"},
      {"origin not a URL", with("Origin", "null"), 500, "Origin header is not a valid URL"},
      {"no callback", without("Ipc-Callback"), 500, "missing Ipc-Callback header"},
      {"callback not ASCII", with("Ipc-Callback", "1\x7F"), 500,
       "Ipc-Callback header value must be a string"},
      {"callback not a number", with("Ipc-Callback", "-1"), 500,
       "Ipc-Callback header value must be a numeric string"},
      {"callback above 32 bits", with("Ipc-Callback", "4294967296"), 500,
       "Ipc-Callback header value must be a numeric string"},
      {"no error id", without("Ipc-Error"), 500, "missing Ipc-Error header"},
      {"error id not a number", with("Ipc-Error", "x"), 500,
       "Ipc-Error header value must be a numeric string"},
      {"other media type", textPlain, 500, "content type text/plain is not implemented"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = readSchemeRequest(c.request, WebviewPresence::Present);
    ASSERT_TRUE(std::holds_alternative<IpcResponse>(result));
    const auto& response = std::get<IpcResponse>(result);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(text(response.body), c.body);
    EXPECT_EQ(header(response, "Content-Type"), "text/plain");
    EXPECT_FALSE(header(response, "Ipc-Response"));
    expectCors(response);
  }
  // The bad-JSON body is checked separately because its text comes from the parser; the test
  // requires only "parse error" within it.
  const auto badJsonResult = readSchemeRequest(badJson, WebviewPresence::Present);
  ASSERT_TRUE(std::holds_alternative<IpcResponse>(badJsonResult));
  EXPECT_NE(text(std::get<IpcResponse>(badJsonResult).body).find("parse error"), std::string::npos);
}

// PUT is reported before the webview being gone; then, with the webview present, a missing Origin
// is reported before a missing Ipc-Error, and both before text/plain. The last case shows that an
// unreadable media type is reported even before the missing key, while an unsupported but readable
// type waits until the body is read.
TEST(SchemeHandler, ChecksInTheOrderMethodWebviewTypeKeyOriginCallbacksBody) {
  // Several faults at once: the earliest check decides.
  auto request = with("Content-Type", "text/plain");
  std::erase_if(request.headers, [](const auto& h) { return h.first == "Origin" || h.first == "Ipc-Error"; });
  request.method = "PUT";
  auto answer = [](const IpcRequest& r, WebviewPresence presence = WebviewPresence::Present) {
    return text(std::get<IpcResponse>(readSchemeRequest(r, presence)).body);
  };
  EXPECT_EQ(answer(request, WebviewPresence::Gone), "only POST and OPTIONS are allowed");
  request.method = "POST";
  EXPECT_EQ(answer(request, WebviewPresence::Gone), "failed to acquire webview reference");
  EXPECT_EQ(answer(request), "missing Origin header");
  request.headers.emplace_back("Origin", "http://quolla.localhost");
  EXPECT_EQ(answer(request), "missing Ipc-Error header");
  request.headers.emplace_back("Ipc-Error", "7");
  EXPECT_EQ(answer(request), "content type text/plain is not implemented");
  auto badType = with("Content-Type", "not a type");
  std::erase_if(badType.headers, [](const auto& h) { return h.first == "Ipc-Invoke-Key"; });
  EXPECT_EQ(answer(badType), "unknown content type");
}

TEST(SchemeHandler, OptionsAnswersThePreCheck) {
  auto request = validRequest();
  request.method = "OPTIONS";
  // Even with the webview gone, OPTIONS gets 200, so the pre-check is answered before the webview
  // check.
  const auto response = std::get<IpcResponse>(readSchemeRequest(request, WebviewPresence::Gone));
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body.empty());
  EXPECT_EQ(header(response, "Access-Control-Allow-Headers"), "*");
  expectCors(response);
}

TEST(SchemeHandler, ReadsTheCall) {
  const auto call = std::get<HostCall>(readSchemeRequest(validRequest(), WebviewPresence::Present));
  EXPECT_EQ(call.commandKey, "plugin:fs|exists");
  EXPECT_EQ(call.resolveId, 12u);
  EXPECT_EQ(call.rejectId, 4294967295u);
  EXPECT_EQ(call.key, "key");
  EXPECT_EQ(call.origin, "http://quolla.localhost:4000");
  EXPECT_EQ(std::get<nlohmann::json>(call.body), nlohmann::json({{"path", "/tmp/a b"}}));
  // All five request headers are carried into the call.
  EXPECT_EQ(call.headers.size(), 5u);
}

TEST(SchemeHandler, ReadsTheBodyByContentType) {
  auto emptyJson = validRequest();
  // An empty JSON body reads as an empty object rather than a parse error.
  emptyJson.body.clear();
  EXPECT_EQ(std::get<nlohmann::json>(
                std::get<HostCall>(readSchemeRequest(emptyJson, WebviewPresence::Present)).body),
            nlohmann::json::object());

  // Media type names match without regard to case, but a parameter such as charset makes the type
  // unsupported.
  auto upperCase = with("Content-Type", "Application/JSON");
  EXPECT_EQ(std::get<nlohmann::json>(
                std::get<HostCall>(readSchemeRequest(upperCase, WebviewPresence::Present)).body),
            nlohmann::json({{"path", "/tmp/a b"}}));
  const auto withCharset =
      readSchemeRequest(with("Content-Type", "application/json; charset=utf-8"), WebviewPresence::Present);
  EXPECT_EQ(text(std::get<IpcResponse>(withCharset).body),
            "content type application/json; charset=utf-8 is not implemented");

  // Octet-stream, a missing Content-Type and a non-ASCII Content-Type all keep the body as raw
  // bytes, returned unchanged.
  const Bytes raw{0xEF, 0xBB, 0xBF, 0x00, 0xFF};
  for (auto request : {with("Content-Type", "application/octet-stream"), without("Content-Type"),
                       with("Content-Type", "t\xC3\xA9xt/plain")}) {
    request.body = raw;
    const auto call = std::get<HostCall>(readSchemeRequest(request, WebviewPresence::Present));
    EXPECT_EQ(std::get<Bytes>(call.body), raw);
  }
}

TEST(SchemeHandler, DecodesTheCommandKeyLossily) {
  auto request = validRequest();
  // %FF is not valid UTF-8 and becomes U+FFFD, while %zz is not a valid escape and stays as
  // written.
  request.path = "/plugin%3Afs%7Cread%FF%zz";
  const auto call = std::get<HostCall>(readSchemeRequest(request, WebviewPresence::Present));
  EXPECT_EQ(call.commandKey, "plugin:fs|read\xEF\xBF\xBD%zz");
}

TEST(SchemeHandler, WritesAnswers) {
  // Results and errors both use status 200; Ipc-Response tells them apart, and an error body is
  // the message as a JSON string.
  const auto ok = schemeAnswer(CommandResult(Reply(nlohmann::ordered_json(true))));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(header(ok, "Ipc-Response"), "ok");
  EXPECT_EQ(header(ok, "Content-Type"), "application/json");
  EXPECT_EQ(text(ok.body), "true");
  expectCors(ok);

  const auto bytes = schemeAnswer(CommandResult(Reply(Bytes{0, 1, 255})));
  EXPECT_EQ(header(bytes, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(bytes.body, (Bytes{0, 1, 255}));

  const auto error = schemeAnswer(std::unexpected(std::string("forbidden path: /x")));
  EXPECT_EQ(error.status, 200);
  EXPECT_EQ(header(error, "Ipc-Response"), "error");
  EXPECT_EQ(text(error.body), "\"forbidden path: /x\"");
  expectCors(error);
}

}  // namespace
}  // namespace quolla::bridge
