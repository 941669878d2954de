// Glob patterns: compilation into tokens and matching over code points.
//
// Matching is one pass per token over the set of text positions reachable so far: time grows with
// pattern length times text length, with no backtracking and no recursion.

#include "quolla/config/glob_pattern.hpp"

#include <algorithm>
#include <vector>

#include "quolla/text/utf8.hpp"

namespace quolla::config {

namespace {

constexpr bool isSeparator(char32_t c) noexcept {
  return c == U'/' || c == U'\\';
}

constexpr char32_t lowerAscii(char32_t c) noexcept {
  return (c >= U'A' && c <= U'Z') ? c + 32 : c;
}
constexpr char32_t upperAscii(char32_t c) noexcept {
  return (c >= U'a' && c <= U'z') ? c - 32 : c;
}

}  // namespace

std::expected<GlobPattern, std::string> GlobPattern::compile(std::string_view text) {
  GlobPattern pattern;
  pattern.text_ = std::string(text);
  const std::u32string chars = text::decodeUtf8(text);
  const std::size_t n = chars.size();
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = chars[i];
    if (c == U'?') {
      pattern.tokens_.push_back({TokenKind::AnyCharacter, 0, false, false, {}});
      ++i;
    } else if (c == U'*') {
      std::size_t run = 0;
      while (i + run < n && chars[i + run] == U'*') ++run;
      if (run >= 3) return std::unexpected(std::string(kWildcardRunError));
      if (run == 1) {
        pattern.tokens_.push_back({TokenKind::AnySequence, 0, false, false, {}});
        ++i;
        continue;
      }
      const bool atSegmentStart = i == 0 || isSeparator(chars[i - 1]);
      const std::size_t after = i + 2;
      const bool atSegmentEnd = after == n || isSeparator(chars[after]);
      if (!atSegmentStart || !atSegmentEnd) return std::unexpected(std::string(kRecursiveWildcardError));
      // A "**" followed by a separator takes the separator with it, so "**/x" also matches "x".
      Token token{TokenKind::AnyRecursiveSequence, 0, false, after < n, {}};
      pattern.tokens_.push_back(std::move(token));
      i = after < n ? after + 1 : after;
    } else if (c == U'[') {
      std::size_t j = i + 1;
      Token token{TokenKind::Class, 0, false, false, {}};
      if (j < n && chars[j] == U'!') {
        token.negated = true;
        ++j;
      }
      bool first = true;
      bool closed = false;
      while (j < n) {
        if (chars[j] == U']' && !first) {
          closed = true;
          break;
        }
        first = false;
        if (j + 2 < n && chars[j + 1] == U'-' && chars[j + 2] != U']') {
          token.ranges.emplace_back(chars[j], chars[j + 2]);
          j += 3;
        } else {
          token.ranges.emplace_back(chars[j], chars[j]);
          ++j;
        }
      }
      if (!closed) return std::unexpected(std::string(kInvalidRangeError));
      pattern.tokens_.push_back(std::move(token));
      i = j + 1;
    } else {
      pattern.tokens_.push_back({TokenKind::Literal, c, false, false, {}});
      ++i;
    }
  }
  return pattern;
}

std::string GlobPattern::escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '*':
        out += "[*]";
        break;
      case '?':
        out += "[?]";
        break;
      case '[':
        out += "[[]";
        break;
      case ']':
        out += "[]]";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool GlobPattern::matches(std::string_view text, MatchOptions options) const {
  const std::u32string chars = text::decodeUtf8(text);
  const std::size_t n = chars.size();

  auto segmentStart = [&](std::size_t p) { return p == 0 || isSeparator(chars[p - 1]); };
  auto dotBlocked = [&](std::size_t p) {
    return options.leadingDotSpecial && chars[p] == U'.' && segmentStart(p);
  };
  // Whether a wildcard ("?", "*" or a class) may stand for the character at p.
  auto wildcardMay = [&](std::size_t p) {
    return !(options.literalSeparator && isSeparator(chars[p])) && !dotBlocked(p);
  };
  auto classMatches = [&](const Token& token, char32_t c) {
    bool member = false;
    for (const auto& [low, high] : token.ranges) {
      if (c >= low && c <= high) member = true;
      if (!options.caseSensitive) {
        const char32_t lower = lowerAscii(c);
        const char32_t upper = upperAscii(c);
        if ((lower >= low && lower <= high) || (upper >= low && upper <= high)) member = true;
      }
      if (member) break;
    }
    return member != token.negated;
  };

  // reach[p]: the tokens so far can match exactly the first p characters. One pass per token,
  // without recursion, so a long text (a path from the page) costs time, never stack.
  std::vector<std::uint8_t> reach(n + 1, 0);
  std::vector<std::uint8_t> next(n + 1, 0);
  reach[0] = 1;
  for (const Token& token : tokens_) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    switch (token.kind) {
      case TokenKind::Literal:
        for (std::size_t p = 0; p < n; ++p) {
          if (!reach[p]) continue;
          const char32_t c = chars[p];
          const bool same = isSeparator(token.character)
                                ? isSeparator(c)
                                : (options.caseSensitive ? c == token.character
                                                         : lowerAscii(c) == lowerAscii(token.character));
          if (same) next[p + 1] = 1;
        }
        break;
      case TokenKind::AnyCharacter:
        for (std::size_t p = 0; p < n; ++p)
          if (reach[p] && wildcardMay(p)) next[p + 1] = 1;
        break;
      case TokenKind::Class:
        for (std::size_t p = 0; p < n; ++p)
          if (reach[p] && wildcardMay(p) && classMatches(token, chars[p])) next[p + 1] = 1;
        break;
      case TokenKind::AnySequence:
        for (std::size_t p = 0; p <= n; ++p)
          next[p] = reach[p] || (p > 0 && next[p - 1] && wildcardMay(p - 1));
        break;
      case TokenKind::AnyRecursiveSequence: {
        // Whole segments: a run that starts where the tokens so far ended and covers no leading
        // dot the options forbid. A trailing "**" ends at the end of the text; one followed by a
        // separator ends just after a separator, or takes nothing.
        bool active = false;
        for (std::size_t q = 0; q <= n; ++q) {
          if (reach[q]) {
            active = true;
            if (token.takesSeparator) next[q] = 1;
          }
          if (q == n) {
            if (!token.takesSeparator && active) next[n] = 1;
            break;
          }
          if (!active) continue;
          if (dotBlocked(q)) {
            active = false;
            continue;
          }
          if (token.takesSeparator && isSeparator(chars[q])) next[q + 1] = 1;
        }
        break;
      }
    }
    for (const std::uint8_t cell : next) any = any || cell;
    if (!any) return false;
    reach.swap(next);
  }
  return reach[n] != 0;
}

}  // namespace quolla::config
