// Glob patterns: compilation into tokens and matching over code points.
//
// Matching runs over (token, text position) states with a memo, so patterns with many "*"
// stay linear in the product of pattern and text length instead of backtracking
// exponentially.

#include "quolla/config/glob_pattern.hpp"

#include <vector>

#include "utf8.hpp"

namespace quolla::config {

namespace detail {

std::u32string decodeUtf8(std::string_view text, bool* valid) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  auto invalid = [&] {
    if (valid != nullptr) *valid = false;
    out.push_back(U'\uFFFD');
    ++i;
  };
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    int length = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) { length = 2; value = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; value = lead & 0x07; }
    else { invalid(); continue; }
    if (i + static_cast<std::size_t>(length) > text.size()) { invalid(); continue; }
    bool ok = true;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) { ok = false; break; }
      value = (value << 6) | (next & 0x3F);
    }
    const bool overlong = (length == 2 && value < 0x80) || (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (!ok || overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) { invalid(); continue; }
    out.push_back(value);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace detail

namespace {

constexpr bool isSeparator(char32_t c) noexcept { return c == U'/' || c == U'\\'; }

constexpr char32_t lowerAscii(char32_t c) noexcept { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }
constexpr char32_t upperAscii(char32_t c) noexcept { return (c >= U'a' && c <= U'z') ? c - 32 : c; }

}  // namespace

std::expected<GlobPattern, std::string> GlobPattern::compile(std::string_view text) {
  GlobPattern pattern;
  pattern.text_ = std::string(text);
  const std::u32string chars = detail::decodeUtf8(text);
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
      case '*': out += "[*]"; break;
      case '?': out += "[?]"; break;
      case '[': out += "[[]"; break;
      case ']': out += "[]]"; break;
      default: out += c;
    }
  }
  return out;
}

bool GlobPattern::matches(std::string_view text, MatchOptions options) const {
  const std::u32string chars = detail::decodeUtf8(text);
  const std::size_t n = chars.size();
  const std::size_t tokenCount = tokens_.size();
  // memo[t * (n + 1) + p]: 0 unknown, 1 no match, 2 match
  std::vector<std::uint8_t> memo((tokenCount + 1) * (n + 1), 0);

  auto segmentStart = [&](std::size_t p) { return p == 0 || isSeparator(chars[p - 1]); };
  auto dotBlocked = [&](std::size_t p) { return options.leadingDotSpecial && chars[p] == U'.' && segmentStart(p); };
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

  // Recursion depth is bounded by the token count plus the text length, both small for labels
  // and paths.
  auto match = [&](auto&& self, std::size_t t, std::size_t p) -> bool {
    std::uint8_t& cell = memo[t * (n + 1) + p];
    if (cell != 0) return cell == 2;
    bool result = false;
    if (t == tokenCount) {
      result = p == n;
    } else {
      const Token& token = tokens_[t];
      switch (token.kind) {
        case TokenKind::Literal:
          if (p < n) {
            const char32_t c = chars[p];
            const bool same = isSeparator(token.character)
                                  ? isSeparator(c)
                                  : (options.caseSensitive ? c == token.character
                                                           : lowerAscii(c) == lowerAscii(token.character));
            result = same && self(self, t + 1, p + 1);
          }
          break;
        case TokenKind::AnyCharacter:
          if (p < n && !(options.literalSeparator && isSeparator(chars[p])) && !dotBlocked(p))
            result = self(self, t + 1, p + 1);
          break;
        case TokenKind::Class:
          if (p < n && !(options.literalSeparator && isSeparator(chars[p])) && !dotBlocked(p) &&
              classMatches(token, chars[p]))
            result = self(self, t + 1, p + 1);
          break;
        case TokenKind::AnySequence: {
          // Zero characters, or one more character and stay on this token.
          result = self(self, t + 1, p);
          if (!result && p < n && !(options.literalSeparator && isSeparator(chars[p])) && !dotBlocked(p))
            result = self(self, t, p + 1);
          break;
        }
        case TokenKind::AnyRecursiveSequence: {
          const bool takesSeparator = token.takesSeparator;
          if (!takesSeparator) {
            // A trailing "**" takes the rest of the text (whole segments, dot rules permitting).
            result = true;
            for (std::size_t q = p; q < n; ++q)
              if (dotBlocked(q)) result = false;
            result = result && self(self, t + 1, n);
          } else {
            result = self(self, t + 1, p);
            for (std::size_t q = p; !result && q < n; ++q) {
              if (dotBlocked(q)) break;
              if (isSeparator(chars[q])) result = self(self, t + 1, q + 1);
            }
          }
          break;
        }
      }
    }
    cell = result ? 2 : 1;
    return result;
  };
  return match(match, 0, 0);
}

}  // namespace quolla::config
