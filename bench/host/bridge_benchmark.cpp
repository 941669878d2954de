// The host's own share of a bridge call, without a browser: reading a scheme request, dispatching
// it to a command on the receiving thread, and writing answers of raw bytes on either transport.
#include <benchmark/benchmark.h>

#include "quolla/bridge/dispatcher.hpp"
#include "quolla/bridge/message_channel.hpp"
#include "quolla/bridge/scheme_handler.hpp"

namespace {

using namespace quolla::bridge;

// Lets every key through with one grant; there is no capability set.
class AllowEveryKey final : public AccessPolicy {
 public:
  // Never returns nullopt: every key, window, webview and origin gets one default-constructed
  // grant, and no authority is offered for scope checks.
  std::optional<std::vector<quolla::config::CommandGrant>> resolveAccess(
      std::string_view, std::string_view, std::string_view,
      const quolla::config::RequestOrigin&) const override {
    return std::vector<quolla::config::CommandGrant>(1);
  }
  bool checksAppCommands() const override { return false; }
  const quolla::config::CapabilityAuthority* authority() const override { return nullptr; }
};

// Builds a POST whose path is the percent-encoded key plugin:path|join, carries the bridge key in
// Ipc-Invoke-Key, a local origin, callback and error ids, and a JSON body of two paths.
IpcRequest joinRequest(const BridgeKey& key) {
  IpcRequest request;
  request.method = "POST";
  request.path = "/plugin%3Apath%7Cjoin";
  request.headers = {{"Content-Type", "application/json"},
                     {"Ipc-Invoke-Key", key.text()},
                     {"Origin", "http://quolla.localhost:4000"},
                     {"Ipc-Callback", "123456"},
                     {"Ipc-Error", "654321"}};
  const std::string body = R"({"paths":["/home/me/Trees","Ein Baum.json"]})";
  request.body.assign(body.begin(), body.end());
  return request;
}

// The key, pool, dispatcher and request are all built once, so the loop times only reading the
// request, dispatching it and turning the result into a scheme answer.
void readAndDispatchAJoin(benchmark::State& state) {
  const auto key = BridgeKey::generate();
  WorkerPool pool(1);
  CommandSet path{"path", "", {}, {}};
  path.commands.push_back({"join", RunsOn::ReceivingThread, [](const Call& call) -> CommandResult {
                             auto paths = requiredArgument(call, "paths");
                             if (!paths) return std::unexpected(paths.error());
                             // Returns the first path with "/x" appended, so this request yields
                             // "/home/me/Trees/x".
                             return nlohmann::ordered_json((*paths)->at(0).get<std::string>() + "/x");
                           }});
  std::vector<CommandSet> sets;
  sets.push_back(std::move(path));
  Dispatcher dispatcher(
      key, std::move(sets), std::make_shared<AllowEveryKey>(),
      LocalOrigins{"http", "quolla.localhost", "http://quolla.localhost:4000", {"quolla", "ipc"}}, pool);
  const auto request = joinRequest(key);
  for (auto _ : state) {
    // std::get throws bad_variant_access if the read produces anything but a HostCall.
    auto read = readSchemeRequest(request, WebviewPresence::Present);
    IpcResponse answer;
    dispatcher.dispatch(std::move(std::get<HostCall>(read)), {"main", "main"},
                        [&](CommandResult result) { answer = schemeAnswer(result); });
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(readAndDispatchAJoin);

// range(0) is the payload size, here 1 << 20 = 1,048,576 bytes, and a nonzero range(1) selects the
// answerScript path; bytes processed counts the payload so both transports report in the same
// units.
void answerBytes(benchmark::State& state) {
  const Bytes bytes(std::size_t(state.range(0)), 'x');
  const bool fallback = state.range(1) != 0;
  for (auto _ : state) {
    if (fallback) {
      auto script = answerScript(1, 2, CommandResult(Reply(bytes)));
      benchmark::DoNotOptimize(script);
    } else {
      auto answer = schemeAnswer(CommandResult(Reply(bytes)));
      benchmark::DoNotOptimize(answer);
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
// Scheme transport (bytes untouched) against the message channel (an array of byte values).
BENCHMARK(answerBytes)
    ->ArgNames({"bytes", "channel"})
    ->Args({1 << 20, 0})
    ->Args({1 << 20, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
