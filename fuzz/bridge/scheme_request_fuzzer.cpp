// The ipc scheme's reading of a request: method, path, headers and body from outside input.
// Input: method line, path line, "name: value" header lines, an empty line, then the body.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quolla/bridge/scheme_handler.hpp"
#include "quolla/text/percent_encoding.hpp"
#include "quolla/text/utf8.hpp"

namespace {

bool hasCors(const quolla::bridge::IpcResponse& response) {
  bool origin = false, expose = false;
  for (const auto& [name, value] : response.headers) {
    origin |= name == "Access-Control-Allow-Origin" && value == "*";
    expose |= name == "Access-Control-Expose-Headers" && value == "Ipc-Response";
  }
  return origin && expose;
}

std::string_view takeLine(std::string_view& input) {
  const auto end = input.find('\n');
  const auto line = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quolla::bridge;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  IpcRequest request;
  request.method = std::string(takeLine(input));
  request.path = std::string(takeLine(input));
  while (!input.empty()) {
    const auto line = takeLine(input);
    if (line.empty()) break;
    const auto colon = line.find(": ");
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
  }
  request.body.assign(input.begin(), input.end());

  const auto result = readSchemeRequest(request, WebviewPresence::Present);
  if (const auto* refusal = std::get_if<IpcResponse>(&result)) {
    if (!hasCors(*refusal)) std::abort();
    return 0;
  }
  const auto& call = std::get<HostCall>(result);
  // The key is always text, whatever bytes the path held.
  if (quolla::text::toUtf8Lossy(call.commandKey) != call.commandKey) std::abort();
  if (quolla::text::toUtf8Lossy(quolla::text::percentDecode(call.commandKey)).size() >
      call.commandKey.size() * 3)
    std::abort();
  const auto answer = schemeAnswer(std::unexpected(call.commandKey));
  if (!hasCors(answer)) std::abort();
  return 0;
}
