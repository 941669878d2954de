/*
 * Chooses a content type for an asset in one of two ways. By name, the piece after the last dot is
 * looked up in a fixed table. By content, the leading bytes are compared with a list of
 * signatures, and then with HTML and XML openings. Each table is scanned in order and the first
 * match wins, so an earlier entry shadows a later one with the same key or overlapping bytes.
 * Nothing here holds state.
 */
#include "quolla/serve/content_type.hpp"

#include <array>
#include <string>
#include <utility>

#include "quolla/text/ascii.hpp"

namespace quolla::serve {
namespace {

// One row of the name table: the exact text after the last dot, and the type it maps to.
struct NamedType {
  std::string_view piece;
  std::string_view type;
};

constexpr std::array namedTypes{
    NamedType{"css", "text/css"},
    NamedType{"less", "text/css"},
    NamedType{"sass", "text/css"},
    NamedType{"styl", "text/css"},
    NamedType{"csv", "text/csv"},
    NamedType{"html", "text/html"},
    NamedType{"ico", "image/vnd.microsoft.icon"},
    NamedType{"js", "text/javascript"},
    NamedType{"mjs", "text/javascript"},
    NamedType{"json", "application/json"},
    NamedType{"jsonld", "application/ld+json"},
    NamedType{"mp4", "video/mp4"},
    NamedType{"bin", "application/octet-stream"},
    NamedType{"rtf", "application/rtf"},
    NamedType{"svg", "image/svg+xml"},
    NamedType{"txt", "text/plain"},
};

// A signature: the bytes expected at an offset of the content.
struct Signature {
  // Counted from the first byte of the content. A content shorter than this offset plus the
  // signature's length never matches.
  std::size_t offset;
  std::string_view bytes;
  std::string_view type;
};

using namespace std::string_view_literals;

constexpr std::array signatures{
    Signature{0, "\x89PNG\r\n\x1A\n"sv, "image/png"},
    Signature{0, "\xFF\xD8\xFF"sv, "image/jpeg"},
    Signature{0, "GIF87a"sv, "image/gif"},
    Signature{0, "GIF89a"sv, "image/gif"},
    Signature{8, "WEBP"sv, "image/webp"},
    Signature{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    Signature{0, "%PDF-"sv, "application/pdf"},
    Signature{0, "PK\x03\x04"sv, "application/zip"},
    Signature{0, "\x1F\x8B"sv, "application/gzip"},
    Signature{0, "wOFF"sv, "application/font-woff"},
    Signature{0, "wOF2"sv, "application/font-woff"},
    Signature{0, "\x00\x01\x00\x00\x00"sv, "application/font-sfnt"},
    Signature{0, "OTTO"sv, "application/font-sfnt"},
    Signature{0,
              "\x00"
              "asm"sv,
              "application/wasm"},
    Signature{4, "ftyp"sv, "video/mp4"},
};

// Openings that mark an HTML document, compared without regard to ASCII case and followed
// by ">" or white space.
constexpr std::array htmlOpenings{
    "<!doctype html"sv, "<html"sv, "<head"sv,  "<script"sv, "<iframe"sv, "<h1"sv,   "<div"sv, "<font"sv,
    "<table"sv,         "<a"sv,    "<style"sv, "<title"sv,  "<b"sv,      "<body"sv, "<br"sv,  "<p"sv,
    "<!--"sv,
};

// The five ASCII white-space bytes accepted before an opening and right after it.
bool isBlank(std::uint8_t byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f';
}

// Leading blanks are skipped first, so "  <HTML>" matches "<html" followed by ">".
bool looksLikeHtml(std::span<const std::uint8_t> content) {
  std::size_t start = 0;
  while (start < content.size() && isBlank(content[start])) ++start;
  const auto rest = content.subspan(start);
  for (const std::string_view opening : htmlOpenings) {
    // At least one byte must follow the opening. A content that is exactly "<p" therefore does not
    // count, and rest[opening.size()] below stays in range.
    if (rest.size() <= opening.size()) continue;
    bool same = true;
    for (std::size_t index = 0; index < opening.size() && same; ++index) {
      // Only the content is lowered, since the openings are written in lowercase.
      same = text::toLowerAscii(static_cast<char>(rest[index])) == opening[index];
    }
    const std::uint8_t after = rest[opening.size()];
    // The next byte must end the tag name: "<abbr>" does not match "<a" because "b" follows.
    if (same && (after == '>' || isBlank(after))) return true;
  }
  return false;
}

}  // namespace

std::string_view contentTypeByName(std::string_view path) {
  const auto dot = path.rfind('.');
  // "app.min.js" yields "js". A path with no dot is compared whole, so "README" falls to
  // "text/html".
  const std::string_view piece = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const auto& named : namedTypes) {
    if (named.piece == piece) return named.type;
  }
  return "text/html";
}

std::optional<std::string_view> sniffContentType(std::span<const std::uint8_t> content) {
  for (const auto& signature : signatures) {
    // Skipping short content keeps every index below inside the span.
    if (content.size() < signature.offset + signature.bytes.size()) continue;
    bool same = true;
    for (std::size_t index = 0; index < signature.bytes.size() && same; ++index) {
      same = content[signature.offset + index] == static_cast<std::uint8_t>(signature.bytes[index]);
    }
    if (same) return signature.type;
  }
  // Signatures are tried before markup, so content matching a binary signature is never taken for
  // HTML.
  if (looksLikeHtml(content)) return "text/html";
  // The size check guarantees the six bytes read here; the trailing space is part of the opening.
  if (content.size() > 5 && std::string_view(reinterpret_cast<const char*>(content.data()), 6) == "<?xml ") {
    return "text/xml";
  }
  return std::nullopt;
}

}  // namespace quolla::serve
