/*
 * Turns arbitrary bytes into C++ string literal text and writes a generated file only when its
 * text changed; the configuration step builds its literals with cppLiteral and hands the whole
 * source to writeIfChanged.
 */
#include "emit.hpp"

#include <fstream>
#include <sstream>

namespace quolla::config::build {

std::string cppLiteral(std::string_view bytes) {
  std::string out = "\"";
  out.reserve(bytes.size() * 2 + 2);
  std::size_t lineLength = 0;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      ++lineLength;
    } else {
      // Always three octal digits, so a following digit never extends the escape.
      const char digits[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                             static_cast<char>('0' + (c & 7))};
      out.append(digits, 4);
      lineLength += 4;
    }
    // Breaks the literal into adjacent pieces of about 120 characters, which the compiler joins
    // back into one string.
    if (lineLength >= 120) {
      out += "\"\n\"";
      lineLength = 0;
    }
  }
  out += '"';
  return out;
}

bool writeIfChanged(const std::string& path, const std::string& text) {
  {
    std::ifstream existing(path, std::ios::binary);
    if (existing) {
      std::ostringstream current;
      current << existing.rdbuf();
      // An identical file is left untouched, so its modification time stays the same and this
      // counts as success.
      if (current.str() == text) return true;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace quolla::config::build
