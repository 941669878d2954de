#pragma once

// The host's access policy: the configuration's capability set judges every bridge call and is
// handed to the commands. It lives with start-up, which links the configuration; the bridge knows
// only the policy's interface.

#include <optional>
#include <string_view>
#include <vector>

#include <quolla/bridge/access_policy.hpp>
#include <quolla/config/capabilities.hpp>

namespace quolla::host {

// The capability set itself as the policy. The authority must outlive the policy.
class AuthorityAccess final : public bridge::AccessPolicy {
 public:
  explicit AuthorityAccess(const config::CapabilityAuthority& authority) : authority_(authority) {}

  [[nodiscard]] std::optional<std::vector<config::CommandGrant>> resolveAccess(
      std::string_view commandKey, std::string_view windowLabel, std::string_view webviewLabel,
      const config::RequestOrigin& origin) const override {
    return authority_.resolveAccess(commandKey, windowLabel, webviewLabel, origin);
  }
  [[nodiscard]] bool checksAppCommands() const override { return authority_.checksAppCommands(); }
  [[nodiscard]] const config::CapabilityAuthority* authority() const override { return &authority_; }

 private:
  const config::CapabilityAuthority& authority_;
};

}  // namespace quolla::host
