/*
 * Tests a Dispatcher built over one "fs" command set whose two commands record their names,
 * together with a RecordingPolicy that logs every access question and allows a fixed list of keys
 * only for window "main" and local origins. Each test builds a Fixture and sends a HostCall
 * through answer, which waits on a promise that the reply callback fulfils. It then checks the
 * result text against what accessAsked and ran recorded. The cases cover a wrong bridge key,
 * refusals before any command runs, judging of the application's own commands, the channel fetch
 * key, where commands run, argument errors and origin classification.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "quolla/bridge/dispatcher.hpp"

namespace quolla::bridge {
namespace {

// A dispatcher over one "fs" set whose commands record what reached them, and an access policy
// that allows only the keys it is given and asks the capability set (when there is one) whether
// the application's own commands are judged.
struct Fixture;

// Declared ahead of Fixture's body so that Fixture can hand itself to it; resolveAccess is defined
// after Fixture because it reads fixture_.accessAsked and fixture_.allowed.
class RecordingPolicy final : public AccessPolicy {
 public:
  RecordingPolicy(Fixture& fixture, const config::CapabilityAuthority* authority)
      : fixture_(fixture), authority_(authority) {}
  std::optional<std::vector<config::CommandGrant>> resolveAccess(
      std::string_view commandKey, std::string_view window, std::string_view,
      const config::RequestOrigin& origin) const override;
  // Without an authority, commands outside the plugin sets, such as own_command, are never put to
  // the policy; the JudgesTheApplicationsOwnCommands test turns this on.
  bool checksAppCommands() const override { return authority_ != nullptr && authority_->checksAppCommands(); }
  const config::CapabilityAuthority* authority() const override { return authority_; }

 private:
  Fixture& fixture_;
  const config::CapabilityAuthority* authority_;
};

struct Fixture {
  // Each fixture gets a fresh key, and call() copies its text into every HostCall, so calls pass
  // the key check unless a test alters it.
  BridgeKey key = BridgeKey::generate();
  std::vector<std::string> accessAsked;
  std::vector<std::string> ran;
  // "plugin:fs|missing" and "plugin:nope|x" are allowed although no such command or set exists, so
  // their calls get past the policy and reach the not-found errors.
  std::vector<std::string> allowed = {"plugin:fs|exists", "plugin:fs|read", "plugin:fs|missing",
                                      "plugin:nope|x"};
  // Guards ran, which the "read" command appends to from a worker thread.
  std::mutex lock;
  std::unique_ptr<Dispatcher> dispatcher;
  // Last, so that its queued tasks finish before the dispatcher and the records they use go.
  WorkerPool pool{2};

  explicit Fixture(const config::CapabilityAuthority* authority = nullptr) {
    // The set is named "fs", so callers reach its commands with keys of the form
    // "plugin:fs|<command>".
    CommandSet fs{"fs", "", {}, {}};
    // Runs on the dispatching thread and replies with the number of grants it was given, which is
    // 2 from RecordingPolicy.
    fs.commands.push_back({"exists", RunsOn::ReceivingThread, [this](const Call& call) -> CommandResult {
                             std::lock_guard guard(lock);
                             ran.push_back(call.commandName);
                             auto path = requiredArgument(call, "path");
                             if (!path) return std::unexpected(path.error());
                             return nlohmann::ordered_json(call.grants.size());
                           }});
    // Runs on the pool and replies with its own thread id as bytes, so a test can see that it ran
    // off the caller's thread.
    fs.commands.push_back({"read", RunsOn::WorkerPool, [this](const Call& call) -> CommandResult {
                             std::lock_guard guard(lock);
                             ran.push_back(call.commandName);
                             std::ostringstream thread;
                             thread << std::this_thread::get_id();
                             const auto id = thread.str();
                             return Bytes(id.begin(), id.end());
                           }});
    std::vector<CommandSet> sets;
    sets.push_back(std::move(fs));
    // The served scheme, host and address, plus the scheme names whose "<name>.localhost" hosts
    // also count as local, as ClassifiesOrigins shows.
    LocalOrigins origins{"http", "quolla.localhost", "http://quolla.localhost:4000/", {"quolla", "ipc"}};
    dispatcher = std::make_unique<Dispatcher>(
        key, std::move(sets), std::make_shared<RecordingPolicy>(*this, authority), origins, pool);
  }

  // 1 and 2 are the resolve and reject callback ids; the default body {"path": "/x"} supplies the
  // argument that "exists" requires.
  HostCall call(std::string commandKey, Body body = nlohmann::json({{"path", "/x"}})) {
    return HostCall{std::move(commandKey), 1,  2,         "http://quolla.localhost:4000",
                    std::move(body),       {}, key.text()};
  }

  // Dispatches and waits for the answer; nothing when none came in time.
  std::optional<CommandResult> answer(HostCall hostCall, CallSource source = {"main", "main"},
                                      std::chrono::milliseconds wait = std::chrono::seconds(2)) {
    // A shared pointer keeps the promise alive inside the callback even after answer has given up
    // waiting.
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    dispatcher->dispatch(std::move(hostCall), source,
                         [promise](CommandResult result) { promise->set_value(result); });
    // A timeout yields nullopt, which is how the wrong-key test sees that no reply was ever sent.
    if (future.wait_for(wait) != std::future_status::ready) return std::nullopt;
    return future.get();
  }
};

// Records every question before deciding, so a test can tell whether the dispatcher asked at all;
// success returns two default grants.
std::optional<std::vector<config::CommandGrant>> RecordingPolicy::resolveAccess(
    std::string_view commandKey, std::string_view window, std::string_view,
    const config::RequestOrigin& origin) const {
  fixture_.accessAsked.emplace_back(commandKey);
  if (window != "main" || !origin.isLocal()) return std::nullopt;
  if (std::ranges::find(fixture_.allowed, commandKey) == fixture_.allowed.end()) return std::nullopt;
  return std::vector<config::CommandGrant>(2);
}

// Both "no reply" and success map to "<no error>", so a string comparison fails readably in either
// case.
std::string errorOf(const std::optional<CommandResult>& result) {
  if (!result || *result) return "<no error>";
  return result->error();
}

TEST(Dispatcher, AWrongKeyRunsNothingAndAnswersNothing) {
  Fixture f;
  auto wrong = f.call("plugin:fs|exists");
  // Changes only the last character of the key, so the key differs from the right one in exactly
  // one place.
  wrong.key.back() = wrong.key.back() == 'a' ? 'b' : 'a';
  testing::internal::CaptureStderr();
  const auto result = f.answer(wrong, {"main", "main"}, std::chrono::milliseconds(200));
  const auto written = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(result);
  EXPECT_TRUE(f.accessAsked.empty());
  EXPECT_TRUE(f.ran.empty());
  // A rejected key writes exactly one line to stderr, and no access question is asked and no
  // command runs.
  EXPECT_EQ(std::ranges::count(written, '\n'), 1);
  // The next call with the right key works normally.
  EXPECT_EQ(f.answer(f.call("plugin:fs|exists")), CommandResult(Reply(nlohmann::ordered_json(2))));
}

TEST(Dispatcher, RefusesBeforeAnySetIsAsked) {
  Fixture f;
  struct Case {
    std::string key;
    CallSource source;
    std::string origin;
    std::string error;
    bool judged;
  };
  // rename, the other window and the remote origin are refused by the policy; nope and missing
  // pass the policy and then fail lookup; own_command fails lookup without the policy being asked.
  const std::vector<Case> cases = {
      {"plugin:fs|rename",
       {"main", "main"},
       "http://quolla.localhost:4000",
       "Command plugin:fs|rename not allowed by ACL",
       true},
      {"plugin:fs|exists",
       {"other", "other"},
       "http://quolla.localhost:4000",
       "Command plugin:fs|exists not allowed by ACL",
       true},
      {"plugin:fs|exists",
       {"main", "main"},
       "https://example.com",
       "Command plugin:fs|exists not allowed by ACL",
       true},
      {"plugin:nope|x", {"main", "main"}, "http://quolla.localhost:4000", "plugin nope not found", true},
      {"plugin:fs|missing",
       {"main", "main"},
       "http://quolla.localhost:4000",
       "Command missing not found",
       true},
      {"own_command",
       {"main", "main"},
       "http://quolla.localhost:4000",
       "Command own_command not found",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    f.accessAsked.clear();
    auto hostCall = f.call(c.key);
    hostCall.origin = c.origin;
    EXPECT_EQ(errorOf(f.answer(hostCall, c.source)), c.error);
    EXPECT_EQ(f.accessAsked.size(), c.judged ? 1u : 0u);
  }
  // No case reaches a command body.
  EXPECT_TRUE(f.ran.empty());
}

TEST(Dispatcher, JudgesTheApplicationsOwnCommandsOnlyWhenTheCapabilitySetAsksForIt) {
  config::ResolvedCapabilities capabilities;
  capabilities.checksAppCommands = true;
  // With checksAppCommands set, own_command goes to the policy, which does not list it and so
  // refuses it.
  const config::CapabilityAuthority authority({}, std::move(capabilities));
  Fixture f(&authority);
  EXPECT_EQ(errorOf(f.answer(f.call("own_command"))), "Command own_command not allowed by ACL");
  EXPECT_EQ(f.accessAsked, (std::vector<std::string>{"own_command"}));
}

TEST(Dispatcher, TheChannelFetchKeyIsNotJudged) {
  Fixture f;
  // channelFetchKey skips the policy and, since no "__channel__" set exists here, ends in plugin
  // not found.
  EXPECT_EQ(errorOf(f.answer(f.call(std::string(channelFetchKey)))), "plugin __channel__ not found");
  EXPECT_TRUE(f.accessAsked.empty());
}

TEST(Dispatcher, RunsCommandsHereOrOnTheWorkers) {
  Fixture f;
  EXPECT_EQ(f.answer(f.call("plugin:fs|exists")),
            CommandResult(Reply(nlohmann::ordered_json(2))));  // the grants arrived
  const auto read = f.answer(f.call("plugin:fs|read"));
  ASSERT_TRUE(read && *read);
  const auto& bytes = std::get<Bytes>(**read);
  std::ostringstream here;
  here << std::this_thread::get_id();
  // The id reported by the worker must differ from the test thread's id.
  EXPECT_NE(std::string(bytes.begin(), bytes.end()), here.str());
  EXPECT_EQ(f.ran, (std::vector<std::string>{"exists", "read"}));
}

TEST(Dispatcher, ReportsArgumentErrors) {
  Fixture f;
  // An empty object lacks "path", and a bytes body cannot supply a keyed value; both errors wrap
  // the requiredArgument text with the key and the command.
  EXPECT_EQ(errorOf(f.answer(f.call("plugin:fs|exists", nlohmann::json::object()))),
            "invalid args `path` for command `exists`: command exists missing required key path");
  EXPECT_EQ(
      errorOf(f.answer(f.call("plugin:fs|exists", Bytes{1, 2}))),
      "invalid args `path` for command `exists`: command exists expected a value for key path but the IPC "
      "call used a bytes payload");
}

TEST(Dispatcher, ClassifiesOrigins) {
  const LocalOrigins origins{"http", "quolla.localhost", "http://quolla.localhost:4000/", {"quolla", "ipc"}};
  // Only "<name>.localhost" for a listed scheme name, or the served host, counts as local, with
  // any port and with http or https.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://quolla.localhost", true},
      {"http://quolla.localhost:4000", true},
      {"https://quolla.localhost", true},
      {"http://ipc.localhost:9", true},
      {"http://ipc.example.com", false},  // only the pseudo-host of a served scheme
      {"http://localhost:4000", false},
      {"https://example.com", false},
      {"file:///etc/passwd", false},
      {"quolla://localhost", false},
      {"not a url", false},
  };
  for (const auto& [url, local] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(classifyOrigin(url, origins).isLocal(), local);
  }
}

}  // namespace
}  // namespace quolla::bridge
