// Destroying the application while calls are still queued on its workers: every queued call still
// runs and answers, and nothing it reaches has been freed (the sanitizer build reports any use
// after free).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "application.hpp"

namespace quolla::host {
namespace {

// A platform that takes the answers it is posted; it counts them into a counter that outlives it.
class AnswerTakingPlatform final : public platform::Platform {
 public:
  explicit AnswerTakingPlatform(std::atomic<int>& answers) : answers_(answers) {}

  bool hasWebViewRuntime() const override { return true; }
  void showMissingRuntimeDialog() override {}
  std::string schemeAddress() const override { return "http://{scheme}.localhost:1/"; }
  std::string appOrigin() const override { return "http://quolla.localhost:1"; }
  std::expected<void, std::string> createWindow(const platform::WindowOptions&,
                                                platform::WebViewOptions) override {
    return {};
  }
  std::expected<void, std::string> toggleMaximize(std::string_view) override {
    return std::unexpected(std::string(platform::windowNotFound));
  }
  int run(std::function<void()>) override { return 0; }
  void exit(int) override {}
  void post(std::function<void()> task) override {
    task();
    ++answers_;
  }
  std::shared_ptr<platform::DialogHost> dialogs() override { return nullptr; }

 private:
  std::atomic<int>& answers_;
};

// Lets every key through and hands the commands the context's capability set.
class AllowAll final : public bridge::AccessPolicy {
 public:
  explicit AllowAll(const config::CapabilityAuthority* authority) : authority_(authority) {}
  std::optional<std::vector<config::CommandGrant>> resolveAccess(
      std::string_view, std::string_view, std::string_view, const config::RequestOrigin&) const override {
    return std::optional<std::vector<config::CommandGrant>>(std::in_place);
  }
  bool checksAppCommands() const override { return authority_->checksAppCommands(); }
  const config::CapabilityAuthority* authority() const override { return authority_; }

 private:
  const config::CapabilityAuthority* authority_;
};

TEST(Application, DestroyingItFinishesQueuedCallsBeforeFreeingWhatTheyReach) {
  constexpr int calls = 12;
  std::atomic<int> answers = 0;
  std::atomic<int> sawTheirSet = 0;
  {
    Application app{.context = config::buildApplicationContext(config::embeddedAssetTable())};
    app.platform = std::make_unique<AnswerTakingPlatform>(answers);
    // One worker, so all but the first call are still queued when the application goes.
    app.pool = std::make_unique<bridge::WorkerPool>(1, 1);

    // The command reads state its set owns (inside the dispatcher), the capability set of the
    // context, and answers through the platform.
    bridge::CommandSet probe{"probe", "", {}, {}};
    probe.commands.push_back(
        {"slow", bridge::RunsOn::WorkerPool,
         [setState = std::string("state owned by the set"), &sawTheirSet](const bridge::Call& call) {
           std::this_thread::sleep_for(std::chrono::milliseconds(20));
           if (setState == "state owned by the set" && call.authority != nullptr) {
             (void)call.authority->checksAppCommands();
             ++sawTheirSet;
           }
           return bridge::CommandResult(nlohmann::ordered_json(setState));
         }});
    std::vector<bridge::CommandSet> sets;
    sets.push_back(std::move(probe));
    const auto key = bridge::BridgeKey::generate();
    bridge::LocalOrigins origins{"http", "quolla.localhost", "http://quolla.localhost:1/", {"quolla", "ipc"}};
    app.dispatcher = std::make_unique<bridge::Dispatcher>(
        key, std::move(sets), std::make_shared<AllowAll>(app.context.capabilities.get()), std::move(origins),
        *app.pool);

    platform::Platform* answersTo = app.platform.get();
    for (int index = 0; index < calls; ++index) {
      bridge::HostCall call{"plugin:probe|slow",      1,  2,         "http://quolla.localhost:1",
                            nlohmann::json::object(), {}, key.text()};
      app.dispatcher->dispatch(std::move(call), {"main", "main"}, [answersTo](bridge::CommandResult result) {
        answersTo->post([answered = result.has_value()] { EXPECT_TRUE(answered); });
      });
    }
    ASSERT_LT(answers.load(), calls) << "the calls must still be queued when the application is destroyed";
  }
  EXPECT_EQ(answers.load(), calls);
  EXPECT_EQ(sawTheirSet.load(), calls);
}

}  // namespace
}  // namespace quolla::host
