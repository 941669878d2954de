// The message channel's reading of a posted text and the answer script built for it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quolla/bridge/message_channel.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quolla::bridge;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto call = parseIpcMessage(text, "http://quolla.localhost/");
  if (!call) {
    const auto script = consoleErrorScript(call.error());
    if (script.find('<') != std::string::npos) std::abort();
    return 0;
  }
  // Echo the call's own arguments back as its answer, the way a command answering with what it read would.
  const Reply echoed = std::holds_alternative<Bytes>(call->body)
                           ? Reply(std::get<Bytes>(call->body))
                           : Reply(nlohmann::ordered_json(std::get<nlohmann::json>(call->body)));
  for (const auto& result : {CommandResult(echoed), CommandResult(std::unexpected(call->commandKey))}) {
    const auto script = answerScript(call->resolveId, call->rejectId, result);
    // Answer scripts never carry a raw "<" and end in the one call they make.
    if (script.find('<') != std::string::npos || !script.ends_with(")")) std::abort();
  }
  return 0;
}
