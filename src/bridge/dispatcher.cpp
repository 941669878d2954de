#include "quolla/bridge/dispatcher.hpp"

#include <cstdio>

#include <fmt/core.h>

#include "quolla/bridge/url.hpp"

namespace quolla::bridge {
namespace {

// The call and the grants it refers to, kept alive together until the command has answered.
struct OwnedCall {
  Call call;
  std::vector<config::CommandGrant> grants;
};

// A command that throws answers with the exception's text instead of ending the process.
CommandResult runGuarded(const Command& command, const Call& call) {
  try {
    return command.run(call);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace

config::RequestOrigin classifyOrigin(std::string_view url, const LocalOrigins& origins) {
  const auto parts = parseAbsoluteUrl(url);
  if (!parts) return config::RequestOrigin::remote(std::string(url));
  if (parts->host == origins.appHost &&
      (parts->scheme == origins.appScheme || (origins.appScheme == "http" && parts->scheme == "https"))) {
    // A secure request is compared with the secure form of the app-local origin.
    return config::RequestOrigin::local();
  }
  if (const auto served = parseAbsoluteUrl(origins.servedFrom); served && served->scheme == parts->scheme &&
                                                                served->host == parts->host &&
                                                                served->port == parts->port) {
    return config::RequestOrigin::local();
  }
  if (parts->scheme == "http" || parts->scheme == "https") {
    // Only the pseudo-host of a served scheme ("ipc.localhost"): a public host that merely
    // begins with a scheme's label ("ipc.example.com") is a remote page.
    for (const auto& scheme : origins.schemeLabels) {
      if (parts->host == scheme + ".localhost") return config::RequestOrigin::local();
    }
  }
  return config::RequestOrigin::remote(std::string(url));
}

Dispatcher::Dispatcher(BridgeKey key, std::vector<CommandSet> sets,
                       std::shared_ptr<const AccessPolicy> access, LocalOrigins origins, WorkerPool& pool)
    : key_(std::move(key)), access_(std::move(access)), origins_(std::move(origins)), pool_(pool) {
  for (auto& set : sets) sets_.push_back(Entry{std::move(set.name), std::move(set.commands)});
}

void Dispatcher::dispatch(HostCall hostCall, const CallSource& source, Responder respond) const {
  if (!key_.matches(hostCall.key)) {
    std::fputs("host: dropped a bridge call that carried a wrong key\n", stderr);
    return;
  }
  const auto origin = classifyOrigin(hostCall.origin, origins_);
  const std::string& commandKey = hostCall.commandKey;

  auto owned = std::make_shared<OwnedCall>();
  // The application's own commands (no "plugin:" prefix) are judged only when the capability set
  // asks for it; the bridge's channel fetch never is.
  const bool plugin = commandKey.starts_with("plugin:");
  const bool judged = plugin ? commandKey != channelFetchKey : access_->checksAppCommands();
  if (judged) {
    auto grants = access_->resolveAccess(commandKey, source.windowLabel, source.webviewLabel, origin);
    if (!grants) {
      respond(std::unexpected(fmt::format("Command {} not allowed by ACL", commandKey)));
      return;
    }
    owned->grants = std::move(*grants);
  }
  if (!plugin) {
    // The application registers no commands of its own.
    respond(std::unexpected(fmt::format("Command {} not found", commandKey)));
    return;
  }

  const std::string_view rest = std::string_view(commandKey).substr(7);
  const auto bar = rest.find('|');
  const std::string_view setName = rest.substr(0, bar);
  std::string_view commandName;
  if (bar != std::string_view::npos) {
    commandName = rest.substr(bar + 1);
    commandName = commandName.substr(0, commandName.find('|'));
  }

  const Entry* set = nullptr;
  for (const auto& entry : sets_) {
    if (entry.name == setName) set = &entry;
  }
  if (set == nullptr) {
    respond(std::unexpected(fmt::format("plugin {} not found", setName)));
    return;
  }
  const Command* command = nullptr;
  for (const auto& candidate : set->commands) {
    if (candidate.name == commandName) command = &candidate;
  }
  if (command == nullptr || !command->run) {
    respond(std::unexpected(fmt::format("Command {} not found", commandName)));
    return;
  }

  Call& call = owned->call;
  call.commandKey = std::move(hostCall.commandKey);
  call.commandName = std::string(commandName);
  call.body = std::move(hostCall.body);
  call.headers = std::move(hostCall.headers);
  call.origin = std::move(hostCall.origin);
  call.windowLabel = source.windowLabel;
  call.webviewLabel = source.webviewLabel;
  call.grants = owned->grants;
  call.authority = access_->authority();

  if (command->runsOn == RunsOn::ReceivingThread) {
    respond(runGuarded(*command, call));
    return;
  }
  // The command outlives this call of dispatch only through the set list, which lives as long
  // as the dispatcher; the dispatcher outlives the pool's tasks (the host joins the pool first).
  pool_.post([command, owned, respond = std::move(respond)] { respond(runGuarded(*command, owned->call)); });
}

}  // namespace quolla::bridge
