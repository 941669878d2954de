// Glob patterns: tokens, errors, escaping, the three match options and separators.

#include <gtest/gtest.h>

#include "quolla/config/glob_pattern.hpp"

namespace {

using quolla::config::GlobPattern;
using quolla::config::MatchOptions;

// Default options: letter case matters, "*" and "?" cross separators, and a leading dot needs no
// explicit match, as the cases below show.
constexpr MatchOptions kDefault{};
// Only letter case is relaxed; the other two options keep their defaults.
constexpr MatchOptions kInsensitive{.caseSensitive = false};
// With this option "*", "?" and a bracket class never match a separator, so only "**" spans
// folders.
constexpr MatchOptions kLiteralSeparator{.literalSeparator = true};
constexpr MatchOptions kLeadingDot{.leadingDotSpecial = true};
// The options path judgement relies on, as the file scope tests pair them with "**" and escaped
// paths: any letter case, separators literal, dot files matched by plain wildcards.
constexpr MatchOptions kFileScope{
    .caseSensitive = false, .literalSeparator = true, .leadingDotSpecial = false};

// One row: compile the pattern, match the text under the options, and expect the given result.
struct MatchCase {
  const char* pattern;
  const char* text;
  MatchOptions options;
  bool matches;
};

TEST(GlobPattern, MatchesByTheRulesOfItsTokens) {
  const MatchCase cases[] = {
      {"main", "main", kDefault, true},
      {"main", "Main", kDefault, false},
      {"main", "main2", kDefault, false},
      {"main", "mai", kDefault, false},
      {"main", "MAIN", kInsensitive, true},
      {"m?in", "main", kDefault, true},
      {"m?in", "min", kDefault, false},
      {"*", "", kDefault, true},
      {"*", "anything/at/all", kDefault, true},
      {"*", "a/b", kLiteralSeparator, false},
      {"a*c", "abbbc", kDefault, true},
      {"a*c", "abbbd", kDefault, false},
      {"*.txt", "notes.txt", kDefault, true},
      {"*.txt", "notes.txt.bak", kDefault, false},
      {"[abc]x", "bx", kDefault, true},
      {"[abc]x", "dx", kDefault, false},
      {"[a-z]", "q", kDefault, true},
      {"[a-z]", "Q", kDefault, false},
      {"[a-z]", "Q", kInsensitive, true},
      {"[!a-z]", "Q", kDefault, true},
      {"[!a-z]", "q", kDefault, false},
      {"[]]", "]", kDefault, true},
      {"[!]]", "]", kDefault, false},
      {"[!]]", "x", kDefault, true},
      {"[-a]", "-", kDefault, true},
      {"a[/]b", "a/b", kLiteralSeparator, false},
      {"a?b", "a/b", kDefault, true},
      {"a?b", "a/b", kLiteralSeparator, false},
      {"dir/*", "dir/file", kLiteralSeparator, true},
      {"dir/*", "dir/sub/file", kLiteralSeparator, false},
      {"dir/**", "dir/sub/file", kLiteralSeparator, true},
      {"dir/**/file", "dir/file", kLiteralSeparator, true},
      {"dir/**/file", "dir/a/b/file", kLiteralSeparator, true},
      {"dir/**/file", "dir/a/b/other", kLiteralSeparator, false},
      {"**/file", "file", kLiteralSeparator, true},
      {"**/file", "/root/file", kLiteralSeparator, true},
      // "\" and "/" are both separators and match each other.
      {"C:\\Users\\*", "C:/Users/ann", kLiteralSeparator, true},
      {"a/b", "a\\b", kDefault, true},
      {"a\\b", "a/b", kDefault, true},
      {"a\\*", "a\\b\\c", kLiteralSeparator, false},
      // Leading dots.
      {"*", ".hidden", kDefault, true},
      {"*", ".hidden", kLeadingDot, false},
      {"dir/?x", "dir/.x", kLeadingDot, false},
      {"dir/.*", "dir/.x", kLeadingDot, true},
      {"**", "a/.git/config", kLeadingDot, false},
      {"**", "a/.git/config", kDefault, true},
      // Case-insensitive compares ASCII letters only.
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", kInsensitive, false},
      {"\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\xA9", kInsensitive, true},
      {"?", "\xC3\xA9", kDefault, true},
  };
  for (const auto& c : cases) {
    auto pattern = GlobPattern::compile(c.pattern);
    // Every pattern in this table must compile; a failure here stops the loop so the match below
    // never dereferences an empty result.
    ASSERT_TRUE(pattern.has_value()) << c.pattern;
    // The message names both sides, because the table has many rows with the same pattern.
    EXPECT_EQ(pattern->matches(c.text, c.options), c.matches)
        << "pattern " << c.pattern << " text " << c.text;
  }
}

TEST(GlobPattern, RecursiveWildcardAloneMatchesEveryPathText) {
  const auto all = GlobPattern::compile("**");
  ASSERT_TRUE(all.has_value());
  // The texts cover verbatim and share prefixes with "?" in them, dot folders, the empty text and
  // a bare name, so "**" is shown to ignore each of these under both option sets.
  for (const char* text :
       {"C:\\Users\\ann\\trees\\a.json", "\\\\?\\C:\\Users\\ann\\trees\\a.json",
        "\\\\server\\share\\folder\\file", "/home/ann/.config/x", "C:\\.hidden\\.x", "", "main"}) {
    EXPECT_TRUE(all->matches(text, kFileScope)) << text;
    EXPECT_TRUE(all->matches(text, kDefault)) << text;
  }
}

TEST(GlobPattern, RejectsMalformedPatternsWithTheirTexts) {
  // Each malformed text is paired with the exact error constant compile reports; "[]" and "[!]"
  // fail because a "]" right after "[" or "[!" is a member, which leaves the class unclosed.
  const std::pair<const char*, std::string_view> cases[] = {
      {"a**", GlobPattern::kRecursiveWildcardError},
      {"**a", GlobPattern::kRecursiveWildcardError},
      {"dir/**x/file", GlobPattern::kRecursiveWildcardError},
      {"***", GlobPattern::kWildcardRunError},
      {"dir/****", GlobPattern::kWildcardRunError},
      {"[abc", GlobPattern::kInvalidRangeError},
      {"[", GlobPattern::kInvalidRangeError},
      {"[]", GlobPattern::kInvalidRangeError},
      {"[!]", GlobPattern::kInvalidRangeError},
  };
  for (const auto& [text, error] : cases) {
    const auto pattern = GlobPattern::compile(text);
    ASSERT_FALSE(pattern.has_value()) << text;
    EXPECT_EQ(pattern.error(), error) << text;
  }
}

TEST(GlobPattern, EscapedTextMatchesOnlyItself) {
  // Each of "*", "?", "[" and "]" becomes a one-character class, so "a*b" turns into "a[*]b"; "]"
  // can be written as "[]]" because a leading "]" in a class is literal.
  EXPECT_EQ(GlobPattern::escape("a*b?c[d]e"), "a[*]b[?]c[[]d[]]e");
  // Each path holds glob characters; the other text is what the same path would match if it were
  // compiled unescaped, so the pair shows the escape turns them literal.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/x[1]", "/home/x1"}, {"/home/star*", "/home/starry"}, {"/home/what?", "/home/whats"},
      {"/home/[!a]", "/home/b"},  {"/home/**", "/home/ann/file"},
  };
  for (const auto& [path, other] : cases) {
    const auto pattern = GlobPattern::compile(GlobPattern::escape(path));
    ASSERT_TRUE(pattern.has_value()) << path;
    EXPECT_TRUE(pattern->matches(path, kFileScope)) << path;
    EXPECT_FALSE(pattern->matches(other, kFileScope)) << path << " vs " << other;
  }
}

TEST(GlobPattern, ManyStarsAndVeryLongTextsNeitherBacktrackNorExhaustTheStack) {
  // Twelve "*" before a final "b": a matcher that retried every split of the text among the stars
  // would take exponential time on the all-"a" text below.
  const auto stars = GlobPattern::compile("*a*a*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(stars.has_value());
  // No "b" occurs, so the answer is false; the test relies on it coming back in bounded time.
  EXPECT_FALSE(stars->matches(std::string(400, 'a'), kDefault));
  // A path from the page may be arbitrarily long.
  const std::string longPath = "/" + std::string(300'000, 'x');
  // Each pattern reaches the long segment a different way: recursive alone, one plain star after
  // the root, and a recursive wildcard followed by a prefixed star.
  for (const char* text : {"**", "/*", "/**/x*"}) {
    const auto pattern = GlobPattern::compile(text);
    ASSERT_TRUE(pattern.has_value());
    EXPECT_TRUE(pattern->matches(longPath, kFileScope)) << text;
  }
}

}  // namespace
