// Reading absolute URLs: what counts as one, and the scheme, host and port the bridge compares.
#include <gtest/gtest.h>

#include <quolla/bridge/url.hpp>

namespace quolla::bridge {
namespace {

TEST(Url, ReadsSchemeHostAndPortOfAbsoluteUrls) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    const char* port;
  };
  const Case cases[] = {
      {"http://quolla.localhost", "http", "quolla.localhost", ""},
      {"HTTP://Quolla.LocalHost:8080/a?b#c", "http", "quolla.localhost", "8080"},
      {"quolla://localhost/settings", "quolla", "localhost", ""},
      {"https://user:secret@example.com:443/", "https", "example.com", "443"},
      {"http://[::1]:1430/", "http", "::1", "1430"},
      {"http://127.0.0.1:5173/", "http", "127.0.0.1", "5173"},
      {"file:///C:/Users/me", "file", "", ""},
      {"file://server/share/a%20b.json", "file", "server", ""},
      {"mailto:someone@example.com", "mailto", "", ""},
      {"quolla+x.y-z:path", "quolla+x.y-z", "", ""},
      {"http://host:/", "http", "host", ""},
  };
  for (const auto& testCase : cases) {
    const auto parts = parseAbsoluteUrl(testCase.text);
    ASSERT_TRUE(parts) << testCase.text;
    EXPECT_EQ(parts->scheme, testCase.scheme) << testCase.text;
    EXPECT_EQ(parts->host, testCase.host) << testCase.text;
    EXPECT_EQ(parts->port, testCase.port) << testCase.text;
  }
}

TEST(Url, RefusesWhatIsNoAbsoluteUrl) {
  for (const char* text : {"", "null", "/relative/path", "//host/only", ":no-scheme", "1http://x",
                           "ht tp://x", "http://exa mple.com/", "http://host:80a/", "http://host/%zz",
                           "http://host/%4", "http://[::1/", "http://[zz]/", "http://host/\xC3\xA9",
                           "http://host/a b", "http://h\"st/", "http://host/#a#b", "http://host/<x>"}) {
    EXPECT_FALSE(parseAbsoluteUrl(text)) << text;
  }
}

}  // namespace
}  // namespace quolla::bridge
