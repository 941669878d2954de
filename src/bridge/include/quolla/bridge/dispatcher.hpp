#pragma once

// The dispatcher: every call of both transports goes through it. It checks the bridge key,
// classifies the caller's origin, asks the capability set about the command key, finds the
// command set and the command, and runs it here or on the worker pool. The responder is called
// exactly once for every call that carried the right key, and never for one that did not.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <quolla/config/capabilities.hpp>

#include "quolla/bridge/bridge_key.hpp"
#include "quolla/bridge/command_set.hpp"
#include "quolla/bridge/host_call.hpp"
#include "quolla/bridge/worker_pool.hpp"

namespace quolla::bridge {

// The capability check: the grants for the key from this window, web view and origin, or
// nothing when refused. In the host this is CapabilityAuthority::resolveAccess.
using AccessCheck = std::function<std::optional<std::vector<config::CommandGrant>>(
    std::string_view commandKey, std::string_view windowLabel, std::string_view webviewLabel,
    const config::RequestOrigin& origin)>;

// What makes an origin local: the scheme and host of the app-local origin ("http" and
// "quolla.localhost"), the address the front end is served from, and the labels of the custom
// schemes the web view serves ("quolla", "ipc").
struct LocalOrigins {
  std::string appScheme = "http";
  std::string appHost;
  std::string servedFrom;  // a URL; scheme, host and port are compared
  std::vector<std::string> schemeLabels;
};

[[nodiscard]] config::RequestOrigin classifyOrigin(std::string_view url, const LocalOrigins& origins);

// Called once with the command's answer, from the receiving thread or from a worker.
using Responder = std::function<void(CommandResult)>;

// The key of the bridge's own channel-fetch command, exempt from the capability check.
inline constexpr std::string_view channelFetchKey = "plugin:__channel__|fetch";

class Dispatcher {
 public:
  // `sets` in list order; a later set of the same name has already replaced the earlier one.
  Dispatcher(BridgeKey key, std::vector<CommandSet> sets, AccessCheck access,
             const config::CapabilityAuthority* authority, LocalOrigins origins, WorkerPool& pool);

  // Returns at once; see the class comment for the responder.
  void dispatch(HostCall call, const CallSource& source, Responder respond) const;

  [[nodiscard]] const BridgeKey& key() const noexcept { return key_; }

 private:
  struct Entry {
    std::string name;
    std::vector<Command> commands;
  };

  BridgeKey key_;
  std::vector<Entry> sets_;
  AccessCheck access_;
  const config::CapabilityAuthority* authority_;
  LocalOrigins origins_;
  WorkerPool& pool_;
};

}  // namespace quolla::bridge
