/*
 * Tests percentDecode and the UTF-8 helpers. percentDecode turns %XY escapes of either case into
 * bytes and leaves any "%" not followed by two hex digits as text. toUtf8Lossy replaces invalid
 * sequences with U+FFFD, and isValidUtf8 reports whether the bytes were already valid.
 */
#include "quolla/serve/percent_decoding.hpp"

#include <gtest/gtest.h>

namespace {

using quolla::serve::isValidUtf8;
using quolla::serve::percentDecode;
using quolla::serve::toUtf8Lossy;

TEST(PercentDecoding, DecodesEscapesOfEitherCaseAndLeavesBrokenOnes) {
  struct Case {
    std::string_view input;
    std::string_view decoded;
  };
  // In "%%41" the first "%" is followed by "%4", which is not hex, so it stays and scanning
  // resumes at the second "%", giving "%A".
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
  for (const auto& testCase : cases) {
    EXPECT_EQ(percentDecode(testCase.input), testCase.decoded) << testCase.input;
  }
}

TEST(PercentDecoding, ReplacesEachInvalidSequenceWithOneReplacementCharacter) {
  struct Case {
    std::string_view bytes;
    std::string_view text;
    bool valid;
  };
  // The number of U+FFFD follows maximal subparts. A valid prefix cut short counts once, while
  // each byte that can never continue a valid sequence counts once on its own.
  const Case cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9", true},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       false},
      {"\xE2\x82", "\xEF\xBF\xBD", false},                              // truncated sequence is one subpart
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // surrogate half
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},                  // overlong
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(toUtf8Lossy(testCase.bytes), testCase.text);
    EXPECT_EQ(isValidUtf8(testCase.bytes), testCase.valid);
  }
}

}  // namespace
