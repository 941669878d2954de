#pragma once

// The interface between the bridge and the command sets it dispatches to.
//
// A command set is a named unit of commands. The bridge (dispatcher.hpp) owns the list of
// registered sets; after the key check and the capability check it finds the set named by
// the command key "plugin:{set}|{command}", finds the command by name, and either runs it on
// the receiving thread (the web view's event-loop thread) or as a task on the bridge's worker
// pool, then sends its answer back to the page.
//
// What lives here: the call as a command sees it, the answer it gives, the description of a
// set, and the argument helpers that produce the bridge's own argument errors. What does
// not: how calls arrive (scheme request or message channel), how answers are written, the
// sets themselves (quolla/commands/command_sets.hpp declares their factories), and anything
// of a platform.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "quolla/text/ascii.hpp"

namespace quolla::config {
struct CommandGrant;
class CapabilityAuthority;
}  // namespace quolla::config

namespace quolla::bridge {

using Bytes = std::vector<std::uint8_t>;

// A call's body: the parsed JSON argument record (an empty object when the page sent an
// empty JSON body), or the raw bytes of an "application/octet-stream" body. On the
// message-channel fallback raw bytes arrive as a JSON array of byte values, so a command
// that takes bytes must accept that array too.
using Body = std::variant<nlohmann::json, Bytes>;

// Request headers as received: names as sent, in arrival order. Look them up with
// `Call::header`, which compares names without regard to ASCII case.
using Headers = std::vector<std::pair<std::string, std::string>>;

// One call as a command sees it. The bridge keeps the call alive until the command has
// answered, also while it runs as a task, so a command may keep references into it for the
// duration of its own run (never beyond).
struct Call {
  std::string commandKey;   // the whole key, "plugin:fs|read_dir"
  std::string commandName;  // the command's name alone, "read_dir"
  Body body;
  Headers headers;           // every request header (fallback: the `headers` of `options`)
  std::string origin;        // the calling page's origin as a URL text
  std::string windowLabel;   // label of the calling window ("main")
  std::string webviewLabel;  // label of the calling web view ("main")

  // The grants the capability check answered for this key; a file command hands them to
  // the file scope judgement (judgePath). Valid as long as the call.
  std::span<const config::CommandGrant> grants;
  // The capability set the grants came from (for its global and command scopes). Never
  // null while a command runs.
  const config::CapabilityAuthority* authority = nullptr;

  // The first header of that name (ASCII case-insensitive), or nothing.
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const {
    return text::findHeader(headers, name);
  }
};

// A successful answer: a JSON value (null for a command without a result) or raw bytes,
// which travel untouched on the scheme transport and as an array of byte values on the
// fallback.
using Reply = std::variant<nlohmann::ordered_json, Bytes>;

// A command's answer. The error is the text the page's call rejects with, exactly as the
// command's own error table gives it (the bridge delivers it as a JSON string).
using CommandResult = std::expected<Reply, std::string>;

// Where a command runs. `ReceivingThread`: before the event loop continues, on the thread
// that received the call; keep it short and never block. `WorkerPool`: as a task on the
// bridge's pool of worker threads; it may block (file reads, the folder picker) and answers
// from that worker.
enum class RunsOn { ReceivingThread, WorkerPool };

struct Command {
  std::string name;
  RunsOn runsOn = RunsOn::ReceivingThread;
  // Called with the call; returns the answer. May be called on several threads at once
  // (several calls in flight), so it must guard any state of its set.
  std::function<CommandResult(const Call&)> run;
};

// What a set's one-shot setup step receives. `pluginSettings` is the set's section of the
// configuration's plugin settings (empty for every set of this application).
struct SetupContext {
  const nlohmann::json& pluginSettings;
};

struct CommandSet {
  std::string name;  // "fs", "dialog", "path", ...
  // Script injected into every page after the bridge's own scripts, in list order; empty
  // for a set without one. The text is run as is, inside its own function scope.
  std::string pageScript;
  // Runs at most once, in the start-up pass over all sets; an error stops start-up.
  // Empty means a setup that does nothing.
  std::function<std::expected<void, std::string>(const SetupContext&)> setup;
  // The set's commands. A name not listed answers "Command {name} not found".
  std::vector<Command> commands;
};

// ---- Argument reading --------------------------------------------------------------------
// The bridge's argument errors, shared by every set so that the texts stay the same:
// "invalid args `{key}` for command `{command}`: {detail}".

[[nodiscard]] inline std::string invalidArgs(std::string_view key, std::string_view command,
                                             std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

// The value under `key` of a JSON body, or nullptr when the key is missing or null (an
// optional argument that is absent). A raw-bytes body is the bytes-payload argument error;
// a JSON body that is not an object has no keys.
[[nodiscard]] inline std::expected<const nlohmann::json*, std::string> optionalArgument(
    const Call& call, std::string_view key) {
  const auto* json = std::get_if<nlohmann::json>(&call.body);
  if (json == nullptr) {
    return std::unexpected(invalidArgs(
        key, call.commandName,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    call.commandName, key)));
  }
  if (!json->is_object()) return nullptr;
  auto found = json->find(key);
  if (found == json->end() || found->is_null()) return nullptr;
  return &*found;
}

// As optionalArgument, but a missing key is the missing-required-key argument error. A
// present null is returned as is (the command's reader reports its type).
[[nodiscard]] inline std::expected<const nlohmann::json*, std::string> requiredArgument(
    const Call& call, std::string_view key) {
  const auto* json = std::get_if<nlohmann::json>(&call.body);
  if (json == nullptr) return optionalArgument(call, key);
  if (json->is_object()) {
    auto found = json->find(key);
    if (found != json->end()) return &*found;
  }
  return std::unexpected(invalidArgs(
      key, call.commandName, fmt::format("command {} missing required key {}", call.commandName, key)));
}

}  // namespace quolla::bridge
