/*
 * Checks the text channel of the bridge: parseIpcMessage turns a JSON message and the page's
 * origin into a HostCall or an error text, and answerScript and consoleErrorScript turn results
 * into script text for the page.
 */
#include <gtest/gtest.h>

#include "quolla/bridge/message_channel.hpp"

namespace quolla::bridge {
namespace {

TEST(MessageChannel, ReadsAnIpcMessage) {
  const auto call =
      parseIpcMessage(R"({"cmd":"plugin:fs|write_text_file","callback":1,"error":4294967295,)"
                      R"("options":{"headers":{"path":"%2Ftmp%2Fa"},"customProtocolIpcBlocked":true},)"
                      R"("payload":[104,105],"__INVOKE_KEY__":"k"})",
                      "http://quolla.localhost:4000/tree/x");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->commandKey, "plugin:fs|write_text_file");
  // "callback" becomes resolveId and "error" becomes rejectId; 4294967295 is accepted, while
  // 4294967296 and -1 are refused below.
  EXPECT_EQ(call->resolveId, 1u);
  EXPECT_EQ(call->rejectId, 4294967295u);
  EXPECT_EQ(call->key, "k");
  EXPECT_EQ(call->origin, "http://quolla.localhost:4000/tree/x");
  EXPECT_EQ(call->headers, (Headers{{"path", "%2Ftmp%2Fa"}}));
  EXPECT_EQ(std::get<nlohmann::json>(call->body), nlohmann::json::array({104, 105}));
}

TEST(MessageChannel, RefusesWhatIsNotAnIpcMessage) {
  // Refused in turn: text that is not JSON, a non-object, no cmd, a callback outside unsigned 32
  // bits (twice), no __INVOKE_KEY__, and a non-string header value.
  const std::vector<std::string> texts = {
      "not json",
      "[1,2]",
      R"({"callback":1,"error":2,"payload":{},"__INVOKE_KEY__":"k"})",
      R"({"cmd":"c","callback":-1,"error":2,"payload":{},"__INVOKE_KEY__":"k"})",
      R"({"cmd":"c","callback":4294967296,"error":2,"payload":{},"__INVOKE_KEY__":"k"})",
      R"({"cmd":"c","callback":1,"error":2,"payload":{}})",
      R"({"cmd":"c","callback":1,"error":2,"options":{"headers":{"a":1}},"payload":{},"__INVOKE_KEY__":"k"})",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto call = parseIpcMessage(text, "http://quolla.localhost/");
    ASSERT_FALSE(call);
    EXPECT_FALSE(call.error().empty());
  }
}

TEST(MessageChannel, AnswersByRunningACallback) {
  EXPECT_EQ(answerScript(7, 8, CommandResult(Reply(Bytes{0, 255}))),
            "window.__HOST_INTERNALS__.runCallback(7, [0,255])");
  EXPECT_EQ(answerScript(7, 8, CommandResult(Reply(nlohmann::ordered_json(nullptr)))),
            "window.__HOST_INTERNALS__.runCallback(7, null)");
  EXPECT_EQ(answerScript(7, 8, std::unexpected(std::string("no </script> here"))),
            "window.__HOST_INTERNALS__.runCallback(8, \"no \\u003c/script> here\")");
  EXPECT_EQ(consoleErrorScript("bad\n"), "console.error(\"bad\\n\")");
}

}  // namespace
}  // namespace quolla::bridge
