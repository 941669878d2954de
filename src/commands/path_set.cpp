// The path set: `join` by the rules of the host's system, and the page script that
// publishes the separator and the list delimiter.
#include <fmt/core.h>

#include "quolla/commands/command_sets.hpp"
#include "quolla/commands/path_argument.hpp"
#include "quolla/support/propagate.hpp"
#include "quolla/text/path_text.hpp"

namespace quolla::commands {
namespace {

bridge::CommandResult join(const bridge::Call& call) {
  QUOLLA_TRY(const nlohmann::json* paths, bridge::requiredArgument(call, "paths"));
  const nlohmann::json& value = *paths;
  if (!value.is_array()) {
    return std::unexpected(
        bridge::invalidArgs("paths", call.commandName,
                            fmt::format("invalid type: {}, expected a sequence", describeJsonValue(value))));
  }
  std::vector<std::string> pieces;
  pieces.reserve(value.size());
  for (const auto& piece : value) {
    if (!piece.is_string()) {
      return std::unexpected(
          bridge::invalidArgs("paths", call.commandName,
                              fmt::format("invalid type: {}, expected a string", describeJsonValue(piece))));
    }
    pieces.push_back(piece.get<std::string>());
  }
  return nlohmann::ordered_json(text::joinPaths(pieces, text::hostPathStyle));
}

}  // namespace

bridge::CommandSet makePathCommandSet() {
  // The separator as a JSON string ("\\" for a backslash), the delimiter as one character.
  const std::string separators =
      fmt::format(R"js({{ sep: {}, delimiter: "{}" }})js",
                  nlohmann::json(std::string(1, text::pathSeparator(text::hostPathStyle))).dump(),
                  text::pathListDelimiter(text::hostPathStyle));
  bridge::CommandSet set;
  set.name = "path";
  set.pageScript = fmt::format(
      "Object.defineProperty(window.__HOST_INTERNALS__.plugins, \"path\", {{ value: Object.freeze({}) }});\n",
      separators);
  set.commands.push_back({"join", bridge::RunsOn::ReceivingThread, join});
  return set;
}

}  // namespace quolla::commands
