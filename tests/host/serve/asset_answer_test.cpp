/*
 * Tests answerAssetRequest, which turns a custom-scheme address into a file key, asks a lookup
 * callback for that key's bytes, and builds a status, headers and body from them. The fixture map
 * stands in for the front end's build output. Lookup records every key it is asked for, so a test
 * can check the order of the fallbacks. The answer helper sends each request through one Lookup
 * and the fixed origin. The cases check the key chosen, the Content-Type, the body bytes, the
 * exact header set, and the 500 answer when no key matches.
 */
#include "quolla/serve/asset_answer.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using quolla::serve::answerAssetRequest;
using quolla::serve::AssetAnswer;
using quolla::serve::Bytes;

// Passed to answerAssetRequest and expected back unchanged as Access-Control-Allow-Origin on every
// answer, the 500 ones included.
constexpr std::string_view origin = "http://quolla.localhost";

Bytes bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}
std::string textOf(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// A small table shaped like the front end's build output.
const std::map<std::string, std::string, std::less<>>& fixture() {
  // std::less<> makes the map transparent, so find takes the string_view keys Lookup receives. The
  // PNG and woff2 entries give explicit lengths because their bytes contain NUL, which would end a
  // plain literal early.
  static const std::map<std::string, std::string, std::less<>> files{
      {"/index.html", "\n  <!DOCTYPE html>\n<html><body>page</body></html>"},
      {"/assets/index-BlaNlcE6.js", "const a = 1;"},
      {"/assets/index-CikR8wjf.css", "/*! sheet */ body { color: red }"},
      {"/Quolla.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"},
      {"/notfound.svg", "<?xml version=\"1.0\"?><svg></svg>"},
      {"/Quolla.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)},
      {"/assets/nunito-sans-latin-wght-normal-BWQ3gi2K.woff2", std::string("wOF2\0\1\0\0", 8)},
      {"/docs/index.html", "<p>docs</p>"},
      {"/notes.txt", "<html>not a page by name</html>"},
      {"/broken.html", "ok \xFF end"},
  };
  return files;
}

// Each key is appended to asked before the search, misses included, so asked holds the whole
// sequence of keys tried.
struct Lookup {
  std::vector<std::string> asked;
  std::optional<Bytes> operator()(std::string_view key) {
    asked.emplace_back(key);
    const auto found = fixture().find(key);
    if (found == fixture().end()) return std::nullopt;
    return bytesOf(found->second);
  }
};

// Without a record, a local Lookup serves the call and its log is dropped. The lambda captures
// lookup by reference, which stays valid because answerAssetRequest returns before own goes away.
AssetAnswer answer(std::string_view address, Lookup* record = nullptr) {
  Lookup own;
  Lookup& lookup = record ? *record : own;
  return answerAssetRequest(
      address, [&](std::string_view key) { return lookup(key); }, origin);
}

TEST(AssetAnswer, AnswersEachRequestedPathWithItsFileAndContentType) {
  struct Case {
    std::string_view address;
    std::string_view file;
    std::string_view type;
  };
  // In "#a?b" the fragment starts at "#", so "?b" belongs to it and is dropped with it. Names are
  // case-sensitive keys, so "/quolla.svg" gets the page's bytes under its own .svg type.
  const Case cases[] = {
      {"quolla://localhost/", "/index.html", "text/html"},
      {"quolla://localhost", "/index.html", "text/html"},
      {"quolla://localhost/index.html", "/index.html", "text/html"},
      {"quolla://localhost/assets/index-BlaNlcE6.js", "/assets/index-BlaNlcE6.js", "text/javascript"},
      {"quolla://localhost/assets/index-CikR8wjf.css?v=1#top", "/assets/index-CikR8wjf.css", "text/css"},
      {"quolla://localhost/assets/index-CikR8wjf.css#a?b", "/assets/index-CikR8wjf.css", "text/css"},
      {"quolla://localhost/Quolla.svg", "/Quolla.svg", "image/svg+xml"},
      {"quolla://localhost/notfound.svg", "/notfound.svg", "image/svg+xml"},
      {"quolla://localhost/Quolla.png", "/Quolla.png", "image/png"},
      {"quolla://localhost/assets/nunito-sans-latin-wght-normal-BWQ3gi2K.woff2",
       "/assets/nunito-sans-latin-wght-normal-BWQ3gi2K.woff2", "application/font-woff"},
      // Routes of the application get the page.
      {"quolla://localhost/settings", "/index.html", "text/html"},
      {"quolla://localhost/settings/", "/index.html", "text/html"},
      {"quolla://localhost/tree/My%20Tree", "/index.html", "text/html"},
      // Other letter case misses the key, gets the page, and is labelled by its name.
      {"quolla://localhost/quolla.svg", "/index.html", "image/svg+xml"},
      // Another host part than "localhost" has no path.
      {"quolla://elsewhere/assets/index-BlaNlcE6.js", "/index.html", "text/html"},
      {"http://quolla.localhost/assets/index-BlaNlcE6.js", "/index.html", "text/html"},
      // The "/index.html" and ".html" fallbacks, and pieces normalised by the key.
      {"quolla://localhost/docs", "/docs/index.html", "text/html"},
      {"quolla://localhost/broken", "/broken.html", "text/html"},
      {"quolla://localhost//assets/./index-BlaNlcE6.js", "/assets/index-BlaNlcE6.js", "text/javascript"},
      {"quolla://localhost/assets\\index-BlaNlcE6.js", "/assets/index-BlaNlcE6.js", "text/javascript"},
      {"quolla://localhost/%61ssets/index-BlaNlcE6.js", "/assets/index-BlaNlcE6.js", "text/javascript"},
      // Sniffing wins over the name when it recognises the bytes.
      {"quolla://localhost/notes.txt", "/notes.txt", "text/html"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.address);
    const AssetAnswer got = answer(testCase.address);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.header("Content-Type"), testCase.type);
    // The file column names the fixture entry whose bytes are expected, so a case that falls back
    // to the page compares against /index.html's text.
    std::string expected = fixture().find(testCase.file)->second;
    // /broken.html holds byte 0xFF, which the answer gives back as U+FFFD (EF BF BD) in an
    // otherwise unchanged body.
    if (testCase.file == "/broken.html") expected = "ok \xEF\xBF\xBD end";
    EXPECT_EQ(textOf(got.body), expected);
    EXPECT_EQ(got.header("Access-Control-Allow-Origin"), origin);
    EXPECT_FALSE(got.header("Content-Security-Policy"));
    // Only Content-Type and Access-Control-Allow-Origin may be present, so any extra header fails
    // here.
    EXPECT_EQ(got.headers.size(), 2u);
  }
}

TEST(AssetAnswer, TriesThePathThenHtmlThenIndexThenThePage) {
  Lookup lookup;
  // The query is dropped, %20 is decoded and the trailing slash is removed. The path is then tried
  // as is, with ".html", with "/index.html", and last the page.
  answer("quolla://localhost/a%20b/c/?q", &lookup);
  EXPECT_EQ(lookup.asked,
            (std::vector<std::string>{"/a b/c", "/a b/c.html", "/a b/c/index.html", "/index.html"}));

  Lookup parent;
  answer("quolla://localhost/../x", &parent);
  EXPECT_EQ(parent.asked.front(), "/../x");  // ".." pieces are kept, so they name no file

  Lookup invalid;
  answer("quolla://localhost/%FF", &invalid);
  // %FF decodes to a lone byte that is not UTF-8, so the key carries U+FFFD in its place.
  EXPECT_EQ(invalid.asked.front(), "/\xEF\xBF\xBD");
}

TEST(AssetAnswer, AnswersFiveHundredWhenNothingIsFound) {
  const AssetAnswer got = answerAssetRequest(
      "quolla://localhost/missing%20file?x", [](std::string_view) { return std::optional<Bytes>(); }, origin);
  EXPECT_EQ(got.status, 500);
  EXPECT_EQ(got.header("Content-Type"), "text/plain");
  EXPECT_EQ(got.header("Access-Control-Allow-Origin"), origin);
  // The message names the decoded path without its leading slash and without the query.
  EXPECT_EQ(textOf(got.body), "asset not found: missing file");

  const AssetAnswer root = answerAssetRequest(
      "quolla://localhost/", [](std::string_view) { return std::optional<Bytes>(); }, origin);
  // The root maps to index.html, so the message names that key.
  EXPECT_EQ(textOf(root.body), "asset not found: index.html");
}

}  // namespace
