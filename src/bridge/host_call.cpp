#include "quolla/bridge/host_call.hpp"

namespace quolla::bridge {

// Only tab and bytes 32 to 126 pass, so any multibyte UTF-8 fails; empty text passes.
bool isVisibleAscii(std::string_view value) noexcept {
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 32 || u > 126)) return false;
  }
  return true;
}

}  // namespace quolla::bridge
