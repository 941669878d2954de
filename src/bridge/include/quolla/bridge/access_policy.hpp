#pragma once

// What the dispatcher asks before it runs a command: whether the capability set lets this window,
// web view and origin use the key (and with which grants), whether the application's own commands
// are judged at all, and the capability set a command receives with its call (for its file
// scopes). One object answers all three, so the check and the capability set beside it cannot
// come from different places. The host's policy is the configuration's CapabilityAuthority
// (src/authority_access.hpp, outside the bridge, which links no configuration); a test supplies
// its own.

#include <optional>
#include <string_view>
#include <vector>

#include <quolla/config/capabilities.hpp>

namespace quolla::bridge {

class AccessPolicy {
 public:
  virtual ~AccessPolicy() = default;

  // The grants for the key from this window, web view and origin, or nothing when refused.
  [[nodiscard]] virtual std::optional<std::vector<config::CommandGrant>> resolveAccess(
      std::string_view commandKey, std::string_view windowLabel, std::string_view webviewLabel,
      const config::RequestOrigin& origin) const = 0;

  // Whether keys without "plugin:" (the application's own commands) are judged.
  [[nodiscard]] virtual bool checksAppCommands() const = 0;

  // The capability set handed to each command with its call; null where there is none.
  [[nodiscard]] virtual const config::CapabilityAuthority* authority() const = 0;
};

}  // namespace quolla::bridge
