// The window set: its page script turns a press on a drag region into a command of this set, and
// the one command the application grants, `internal_toggle_maximize`, maximizes or restores the
// calling window. The set's other commands are not offered.
#include "quolla/commands/command_sets.hpp"

namespace quolla::commands {

bridge::CommandSet makeWindowCommandSet(std::string pageScript, ToggleMaximize toggleMaximize) {
  bridge::CommandSet set;
  set.name = "window";
  set.pageScript = std::move(pageScript);
  set.commands.push_back(
      {"internal_toggle_maximize", bridge::RunsOn::ReceivingThread,
       [toggle = std::move(toggleMaximize)](const bridge::Call& call) -> bridge::CommandResult {
         if (auto toggled = toggle(call.windowLabel); !toggled)
           return std::unexpected(std::move(toggled.error()));
         return nlohmann::ordered_json(nullptr);
       }});
  return set;
}

}  // namespace quolla::commands
