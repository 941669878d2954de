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

#include "quolla/bridge/access_policy.hpp"
#include "quolla/bridge/bridge_key.hpp"
#include "quolla/bridge/command_set.hpp"
#include "quolla/bridge/host_call.hpp"
#include "quolla/bridge/worker_pool.hpp"

namespace quolla::bridge {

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

// Runs every call that carries the bridge key. The responder is called exactly once for each such
// call (from the receiving thread, or from a worker for a command that runs on the pool), and
// never for a call with a wrong key, which is dropped.
class Dispatcher {
 public:
  // `sets` in list order; a later set of the same name has already replaced the earlier one. The
  // policy judges every call and gives the commands their capability set.
  Dispatcher(BridgeKey key, std::vector<CommandSet> sets, std::shared_ptr<const AccessPolicy> access,
             LocalOrigins origins, WorkerPool& pool);

  // Returns at once; the responder is called as the class comment says.
  void dispatch(HostCall call, const CallSource& source, Responder respond) const;

  [[nodiscard]] const BridgeKey& key() const noexcept { return key_; }

 private:
  struct Entry {
    std::string name;
    std::vector<Command> commands;
  };

  BridgeKey key_;
  std::vector<Entry> sets_;
  std::shared_ptr<const AccessPolicy> access_;
  LocalOrigins origins_;
  WorkerPool& pool_;
};

}  // namespace quolla::bridge
