/*
 * Checks that pageScripts returns its scripts in a fixed order with the bridge key only in the
 * transport script, and that javascriptString escapes quotes and "<".
 */
#include <gtest/gtest.h>

#include "quolla/bridge/page_scripts.hpp"

namespace quolla::bridge {
namespace {

TEST(PageScripts, ComeInOrderWithTheKeyInTheTransportOnly) {
  const auto key = BridgeKey::generate();
  PageScriptOptions options;
  options.schemeAddress = "http://{scheme}.localhost:4000/";
  // The empty entry yields no script, so three set entries become two scripts and the list holds
  // six.
  options.commandSetScripts = {"setA()", "", "setB()"};
  const auto scripts = pageScripts(key, options);
  ASSERT_EQ(scripts.size(), 6u);
  EXPECT_NE(scripts[0].find("__HOST_INTERNALS__"), std::string::npos);
  EXPECT_NE(scripts[1].find(javascriptString(key.text())), std::string::npos);
  EXPECT_EQ(scripts[1].find("__QUOLLA_BRIDGE_KEY__"), std::string::npos);
  EXPECT_NE(scripts[2].find("\"main\""), std::string::npos);
  // What the bridge's main script sets up is seen in the browser tests (e2e/bridge.test.mjs).
  EXPECT_NE(scripts[3].find("http://{scheme}.localhost:4000/"), std::string::npos);
  EXPECT_NE(scripts[4].find("setA()"), std::string::npos);
  EXPECT_NE(scripts[5].find("setB()"), std::string::npos);
  // Every script except the transport one is searched for the raw key text.
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    if (i != 1) {
      EXPECT_EQ(scripts[i].find(key.text()), std::string::npos) << i;
    }
  }
}

TEST(PageScripts, StringsCannotCloseAScriptElement) {
  EXPECT_EQ(javascriptString("a</script>\"b"), "\"a\\u003c/script>\\\"b\"");
}

}  // namespace
}  // namespace quolla::bridge
