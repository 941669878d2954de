#pragma once
// Glob patterns on window labels and file paths.
//
// Usage: auto pattern = GlobPattern::compile("main"); if (!pattern) -> error text;
//        pattern->matches("main", MatchOptions{.caseSensitive = true});
// GlobPattern::escape(path) turns a path text into a pattern that matches only that path.
// "\" and "/" are both separators and match each other.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quolla::config {

struct MatchOptions {
  // When false, ASCII letters compare without regard to case; other characters exactly.
  bool caseSensitive = true;
  // When true, "?", "*" and classes never match a separator.
  bool literalSeparator = false;
  // When true, a "." at the start of a segment is matched only by a literal ".".
  bool leadingDotSpecial = false;
};

class GlobPattern {
 public:
  // The three error texts of compile.
  static constexpr std::string_view kRecursiveWildcardError =
      "recursive wildcards must form a single path component";
  static constexpr std::string_view kWildcardRunError = "wildcards are either regular `*` or recursive `**`";
  static constexpr std::string_view kInvalidRangeError = "invalid range pattern";

  static std::expected<GlobPattern, std::string> compile(std::string_view text);

  // Each of "*", "?", "[" and "]" becomes a one-character class.
  static std::string escape(std::string_view text);

  // Whether the pattern matches the whole text.
  [[nodiscard]] bool matches(std::string_view text, MatchOptions options = {}) const;

  [[nodiscard]] const std::string& text() const noexcept { return text_; }

  // Patterns order and compare by their text, so a set holds each pattern once.
  friend bool operator==(const GlobPattern& a, const GlobPattern& b) noexcept { return a.text_ == b.text_; }
  friend std::strong_ordering operator<=>(const GlobPattern& a, const GlobPattern& b) noexcept {
    return a.text_ <=> b.text_;
  }

 private:
  enum class TokenKind : std::uint8_t { Literal, AnyCharacter, AnySequence, AnyRecursiveSequence, Class };
  struct Token {
    TokenKind kind = TokenKind::Literal;
    char32_t character = 0;       // for Literal
    bool negated = false;         // for Class
    bool takesSeparator = false;  // for AnyRecursiveSequence: "**" followed by a separator
    std::vector<std::pair<char32_t, char32_t>> ranges;  // for Class: inclusive ranges
  };

  GlobPattern() = default;

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace quolla::config
