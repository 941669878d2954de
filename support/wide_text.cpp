/*
 * Converts between UTF-8 and UTF-16 wide strings through the Windows conversion calls. The strict
 * functions return nothing when the input holds invalid sequences. The lossy ones let Windows
 * replace bad sequences and give an empty string when the conversion fails. Each conversion runs
 * twice: once to measure the output, then again to fill a buffer of that length.
 */
#include "quolla/support/wide_text.hpp"

#include <windows.h>

#include <limits>

namespace quolla {
namespace {

enum class BadInput { Refuse, Replace };

// Both kinds are one conversion; only the flag that makes Windows refuse bad input differs.
std::optional<std::wstring> widenText(std::string_view text, BadInput badInput) {
  if (text.empty()) return std::wstring();
  // The Windows calls take an int length, so longer input cannot be passed at all.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  const DWORD flags = badInput == BadInput::Refuse ? MB_ERR_INVALID_CHARS : 0;
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
  // Zero reports failure, and with the refuse flag invalid UTF-8 is one such failure.
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, flags, text.data(), size, wide.data(), length);
  return wide;
}

std::optional<std::string> narrowText(std::wstring_view text, BadInput badInput) {
  if (text.empty()) return std::string();
  // The bound keeps the UTF-8 output, a few bytes per wide unit at most, countable in the int the
  // call returns.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4)) return std::nullopt;
  const DWORD flags = badInput == BadInput::Refuse ? WC_ERR_INVALID_CHARS : 0;
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, flags, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, flags, text.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

}  // namespace

std::optional<std::wstring> widenStrict(std::string_view text) {
  return widenText(text, BadInput::Refuse);
}

std::optional<std::string> narrowStrict(std::wstring_view text) {
  return narrowText(text, BadInput::Refuse);
}

// Only a text too long for the system's conversion is lost whole.
std::wstring widenLossy(std::string_view text) {
  return widenText(text, BadInput::Replace).value_or(L"");
}

std::string narrowLossy(std::wstring_view text) {
  return narrowText(text, BadInput::Replace).value_or("");
}

}  // namespace quolla
