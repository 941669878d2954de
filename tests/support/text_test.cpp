/*
 * Tests the text helpers: percent decoding, UTF-8 checking and lossy decoding, ASCII case folding
 * and header lookup, and hiding '<' inside JSON. Most tests hold a table of inputs with their
 * expected results and loop over it. Each failure message streams the input, so the failing row
 * can be read off the test output.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quolla/text/ascii.hpp"
#include "quolla/text/percent_encoding.hpp"
#include "quolla/text/script_text.hpp"
#include "quolla/text/utf8.hpp"

namespace {

using namespace quolla::text;

TEST(PercentDecoding, DecodesEscapesOfEitherCaseAndLeavesBrokenOnes) {
  struct Case {
    std::string_view input;
    std::string_view decoded;
  };
  // The "%00" row needs an explicit length of one, since a plain "\0" literal would end at the NUL
  // and give an empty view.
  const Case cases[] = {
      {"a%20b", "a b"},
      {"%e2%82%AC", "\xE2\x82\xAC"},
      {"100%", "100%"},
      {"%2", "%2"},
      {"%zz%41", "%zzA"},
      {"%%41", "%A"},
      {"%00", std::string_view("\0", 1)},
      {"plain/path", "plain/path"},
  };
  // "100%" and "%2" end before two digits follow, and "%zz" is not hex, so they stay literal. In
  // "%%41" the first '%' is kept and "%41" becomes 'A'.
  for (const auto& testCase : cases) {
    EXPECT_EQ(percentDecode(testCase.input), testCase.decoded) << testCase.input;
  }
}

TEST(Utf8, EachMaximalInvalidSubpartIsOneReplacementCharacterForEveryReader) {
  struct Case {
    std::string_view bytes;
    std::string_view text;
    std::u32string_view codePoints;
    bool valid;
  };
  // The lossy text, the code points and the validity flag must agree row by row. The surrogate
  // half ED A0 80 expects three U+FFFD, one per byte, and F4 90 80 80 expects four, while the
  // truncated E2 82 expects one.
  const Case cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9", U"caf\u00E9", true},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", U"\U0001F600", true},
      {"\xEF\xBF\xBF", "\xEF\xBF\xBF", U"\uFFFF", true},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       U"a\uFFFDb", false},
      {"\xE2\x82", "\xEF\xBF\xBD", U"\uFFFD", false},                    // truncated sequence is one subpart
      {"\xF0\x9F\x98z", "\xEF\xBF\xBDz", U"\uFFFDz", false},             // three of four, then a letter
      {"\xC3\xC3\xA9", "\xEF\xBF\xBD\xC3\xA9", U"\uFFFD\u00E9", false},  // a lead breaks off the one before
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", U"\uFFFD\uFFFD\uFFFD",
       false},                                                           // surrogate half
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", U"\uFFFD\uFFFD", false},  // overlong
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", U"\uFFFD\uFFFD\uFFFD\uFFFD",
       false},  // above U+10FFFF
  };
  for (const auto& testCase : cases) {
    const std::string shown = toUtf8Lossy(testCase.bytes);
    EXPECT_EQ(shown, testCase.text);
    EXPECT_TRUE(decodeUtf8(testCase.bytes) == testCase.codePoints) << shown;
    EXPECT_EQ(isValidUtf8(testCase.bytes), testCase.valid) << shown;
  }
}

TEST(Ascii, FoldsOnlyAsciiLettersWhateverTheBytes) {
  EXPECT_EQ(toLowerAscii("Content-TYPE: Text/HTML"), "content-type: text/html");
  // "É" and a lone Latin-1 "É" byte stay as they are: folding never rewrites a UTF-8 sequence.
  EXPECT_EQ(toLowerAscii("\xC3\x89t\xC3\xA9 \xC9"), "\xC3\x89t\xC3\xA9 \xC9");
  // '@', '[', '`' and '{' sit just outside the letter ranges, so they test the range bounds.
  EXPECT_EQ(toLowerAscii("@[`{"), "@[`{");

  struct Case {
    std::string_view left;
    std::string_view right;
    bool equal;
  };
  // '@' and '`' differ only in bit 0x20, as 'A' and 'a' do, so they must still compare unequal.
  // The same holds for '[' and '{'.
  const Case cases[] = {
      {"Origin", "origin", true},
      {"IPC-CALLBACK", "Ipc-Callback", true},
      {"Origin", "Origins", false},
      {"Orig", "Origin", false},
      {"@", "`", false},
      {"[", "{", false},
      {"\xC3\x89", "\xC3\xA9", false},
      {"", "", true},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(equalsIgnoringAsciiCase(testCase.left, testCase.right), testCase.equal)
        << testCase.left << " / " << testCase.right;
  }
  EXPECT_TRUE(startsWithIgnoringAsciiCase("Text/HTML; charset=utf-8", "text/html"));
  EXPECT_FALSE(startsWithIgnoringAsciiCase("text/htm", "text/html"));
}

TEST(Ascii, FindsTheFirstHeaderOfANameInAnyCase) {
  // Two headers share the name "origin" in different case, and the lookup is expected to return
  // the earlier one.
  const std::vector<HeaderField> headers = {
      {"Content-Type", "application/json"}, {"ORIGIN", "quolla://localhost"}, {"origin", "http://second"}};
  EXPECT_EQ(findHeader(headers, "origin"), "quolla://localhost");
  EXPECT_EQ(findHeader(headers, "content-type"), "application/json");
  // A prefix of a header name must not match.
  EXPECT_EQ(findHeader(headers, "Content-Typ"), std::nullopt);
  EXPECT_EQ(findHeader(headers, "Ipc-Callback"), std::nullopt);
  EXPECT_EQ(findHeader({}, "Origin"), std::nullopt);
}

TEST(ScriptText, NoLessThanSurvivesAndTheValueIsUnchanged) {
  const std::string value = "</script><!-- <b> \xC3\xA9";
  const std::string json = nlohmann::json(value).dump();
  const std::string escaped = escapeLessThanInJson(json);
  EXPECT_EQ(escaped.find('<'), std::string::npos);
  EXPECT_EQ(escaped, R"("\u003c/script>\u003c!-- \u003cb> )"
                     "\xC3\xA9\"");
  EXPECT_EQ(nlohmann::json::parse(escaped).get<std::string>(), value);
}

}  // namespace
