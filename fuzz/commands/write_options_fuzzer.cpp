// Write options and bodies: a header gives options only when it is a JSON object, and an
// array body never gives more bytes than it has elements.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quolla/commands/options.hpp"

using namespace quolla::commands;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto options = writeOptionsFromHeader(input);
  const auto json = nlohmann::json::parse(input.begin(), input.end(), nullptr, false);
  if (options && (json.is_discarded() || !json.is_object())) std::abort();
  if (!json.is_discarded()) {
    const auto body = writeBody(&json, {});
    if (json.is_array() != body.has_value()) std::abort();
    if (body && body->size() > json.size()) std::abort();
    (void)readRemovalRecursive(json);
    (void)readFileDialogOptions(json);
  }
  return 0;
}
