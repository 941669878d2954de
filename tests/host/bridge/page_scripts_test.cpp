#include <gtest/gtest.h>

#include "quolla/bridge/page_scripts.hpp"

namespace quolla::bridge {
namespace {

TEST(PageScripts, ComeInOrderWithTheKeyInTheTransportOnly) {
  const auto key = BridgeKey::generate();
  PageScriptOptions options;
  options.schemeAddress = "http://{scheme}.localhost:4000/";
  options.commandSetScripts = {"setA()", "", "setB()"};
  const auto scripts = pageScripts(key, options);
  ASSERT_EQ(scripts.size(), 6u);
  EXPECT_NE(scripts[0].find("__HOST_INTERNALS__"), std::string::npos);
  EXPECT_NE(scripts[1].find(javascriptString(key.text())), std::string::npos);
  EXPECT_EQ(scripts[1].find("__QUOLLA_BRIDGE_KEY__"), std::string::npos);
  EXPECT_NE(scripts[2].find("\"main\""), std::string::npos);
  EXPECT_NE(scripts[3].find("http://{scheme}.localhost:4000/"), std::string::npos);
  // pattern, route, core, event set-up, in this order, inside one function scope
  const auto pattern = scripts[3].find("'__pattern'"), route = scripts[3].find("'ipc'"),
             core = scripts[3].find("function invoke"), events = scripts[3].find("'eventListeners'");
  EXPECT_TRUE(pattern < route && route < core && core < events && events != std::string::npos);
  EXPECT_NE(scripts[4].find("setA()"), std::string::npos);
  EXPECT_NE(scripts[5].find("setB()"), std::string::npos);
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
