#include "quolla/commands/command_sets.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "quolla/config/application_context.hpp"
#include "quolla/config/capabilities.hpp"
#include "quolla/config/path_scope.hpp"
#include "quolla/config/permission_manifest.hpp"
#include "scoped_environment.hpp"
#include "temporary_folder.hpp"

namespace {

using namespace quolla;
using commands::FileSystemSetParts;
using nlohmann::json;
namespace fs = std::filesystem;

// Counts what reaches the system, to show that a refused call touches nothing.
class CountingSystem : public commands::SystemCalls {
 public:
  int calls = 0;
  commands::SystemResult<commands::FileStatus> status(const std::string& path) override {
    ++calls;
    return SystemCalls::status(path);
  }
  commands::SystemResult<commands::FileStatus> linkStatus(const std::string& path) override {
    ++calls;
    return SystemCalls::linkStatus(path);
  }
  commands::SystemResult<int> open(const std::string& path, const commands::OpenRequest& request) override {
    ++calls;
    return SystemCalls::open(path, request);
  }
  commands::SystemResult<std::vector<commands::ListedEntry>> listDirectory(const std::string& path) override {
    ++calls;
    return SystemCalls::listDirectory(path);
  }
};

class CommandSets : public ::testing::Test {
 protected:
  void SetUp() override {
    FileSystemSetParts parts;
    parts.system = &system_;
    parts.judge = [this](const std::string& path,
                         const bridge::Call&) -> std::expected<std::string, std::string> {
      if (path.find("forbidden") != std::string::npos) return std::unexpected("forbidden path: " + path);
      return path;
    };
    fileSet_ = commands::makeFileSystemCommandSet(std::move(parts));
  }
  std::string at(std::string_view name) const { return (root_ / name).string(); }
  static std::string contentOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }

  static const bridge::Command& command(const bridge::CommandSet& set, std::string_view name) {
    for (const auto& candidate : set.commands) {
      if (candidate.name == name) return candidate;
    }
    throw std::runtime_error("no command " + std::string(name));
  }

  static bridge::CommandResult run(const bridge::CommandSet& set, std::string_view name, bridge::Body body,
                                   bridge::Headers headers = {}) {
    bridge::Call call;
    call.commandKey = "plugin:" + set.name + "|" + std::string(name);
    call.commandName = std::string(name);
    call.body = std::move(body);
    call.headers = std::move(headers);
    call.windowLabel = "main";
    call.webviewLabel = "main";
    return command(set, name).run(call);
  }

  static json answer(const bridge::CommandResult& result) {
    EXPECT_TRUE(result) << (result ? "" : result.error());
    return result ? json(std::get<nlohmann::ordered_json>(*result)) : json();
  }

  quolla::testing::TemporaryFolder folder_{"quolla-sets-"};
  fs::path root_ = folder_.path();
  CountingSystem system_;
  bridge::CommandSet fileSet_;
};

TEST_F(CommandSets, RunWhereTheirCallsExpect) {
  const std::pair<std::string_view, bridge::RunsOn> expected[] = {
      {"exists", bridge::RunsOn::ReceivingThread},     {"remove", bridge::RunsOn::ReceivingThread},
      {"read_dir", bridge::RunsOn::WorkerPool},        {"read_text_file", bridge::RunsOn::WorkerPool},
      {"write_text_file", bridge::RunsOn::WorkerPool},
  };
  for (const auto& [name, runsOn] : expected) EXPECT_EQ(command(fileSet_, name).runsOn, runsOn) << name;
  EXPECT_EQ(fileSet_.commands.size(), 5u);
  const auto pathSet = commands::makePathCommandSet();
  ASSERT_EQ(pathSet.commands.size(), 1u);
  EXPECT_EQ(pathSet.commands[0].runsOn, bridge::RunsOn::ReceivingThread);
}

TEST_F(CommandSets, PathArgumentErrorsComeBeforeAnythingIsTouched) {
  const std::string unsafe =
      "expected Unsafe PathBuf: cannot traverse directory, rewrite the path without the use of `../`";
  const std::pair<bridge::Body, std::string> cases[] = {
      {json::object(), "invalid args `path` for command `{0}`: command {0} missing required key path"},
      {json{{"path", 7}},
       "invalid args `path` for command `{0}`: invalid type: integer `7`, expected a string representing an "
       "file URL "
       "or a path"},
      {json{{"path", at("a/../b")}},
       "invalid args `path` for command `{0}`: invalid value: string \"" + at("a/../b") + "\", " + unsafe},
      {bridge::Bytes{1, 2},
       "invalid args `path` for command `{0}`: command {0} expected a value for key path but the IPC call "
       "used a "
       "bytes payload"},
      {json{{"path", at("forbidden.json")}}, "forbidden path: " + at("forbidden.json")},
      {json{{"path", "https://example.com/a"}}, "URL is not a valid path"},
      {json{{"path", "a"}, {"options", {{"baseDir", 99}}}},
       "invalid args `options` for command `{0}`: invalid value: integer `99`, expected a base directory "
       "number from "
       "1 to 23"},
  };
  for (const std::string_view name : {"exists", "read_dir", "read_text_file", "remove"}) {
    for (const auto& [body, error] : cases) {
      const auto result = run(fileSet_, name, body);
      ASSERT_FALSE(result) << name;
      std::string expected = error;
      for (auto at = expected.find("{0}"); at != std::string::npos; at = expected.find("{0}")) {
        expected.replace(at, 3, name);
      }
      EXPECT_EQ(result.error(), expected);
    }
  }
  // A mistyped option of remove is an argument error, reported before the path is judged.
  EXPECT_EQ(run(fileSet_, "remove", json{{"path", at("forbidden.json")}, {"options", {{"recursive", "yes"}}}})
                .error(),
            "invalid args `options` for command `remove`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(system_.calls, 0);
}

TEST_F(CommandSets, FileCommandsAnswerTheirRecords) {
  EXPECT_EQ(answer(run(fileSet_, "read_dir", json{{"path", root_.string()}})), json::array());
  EXPECT_EQ(answer(run(fileSet_, "exists", json{{"path", at("missing/a.json")}})), json(false));

  const std::string name = "My tree #1 100% \xC3\xA9t\xC3\xA9.json";
  const std::string encoded = "My%20tree%20%231%20100%25%20%C3%A9t%C3%A9.json";
  const bridge::Bytes content{'{', '}', 0xFF};
  answer(run(fileSet_, "write_text_file", content, {{"path", at(encoded)}, {"options", "undefined"}}));
  EXPECT_EQ(contentOf(at(name)), std::string("{}\xFF"));
  EXPECT_EQ(answer(run(fileSet_, "exists", json{{"path", at(name)}})), json(true));

  const auto read = run(fileSet_, "read_text_file", json{{"path", at(name)}});
  ASSERT_TRUE(read);
  EXPECT_EQ(std::get<bridge::Bytes>(*read), content);

  // The entries go out with their keys in the order the front end's records declare them.
  const auto listing = run(fileSet_, "read_dir", json{{"path", root_.string()}});
  ASSERT_TRUE(listing);
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*listing).dump(),
            R"([{"name":)" + json(name).dump() + R"(,"isDirectory":false,"isFile":true,"isSymlink":false}])");

  fs::create_directories(at("sub/deeper"));
  EXPECT_EQ(run(fileSet_, "remove", json{{"path", at("sub")}}).error(),
            "failed to remove path: " + at("sub") + " with error: Directory not empty (os error 39)");
  EXPECT_EQ(answer(run(fileSet_, "remove", json{{"path", at("sub")}, {"options", {{"recursive", true}}}})),
            json());
  EXPECT_FALSE(fs::exists(at("sub")));
}

TEST_F(CommandSets, WriteReadsItsRequestHeadersAndBody) {
  const std::string file = at("tree.json");
  std::ofstream(file) << "old content";
  const bridge::Bytes bytes{'n', 'e', 'w'};
  const std::pair<bridge::Headers, std::string> refusals[] = {
      {{}, "missing file path"},
      {{{"path", "%FF.json"}}, "path is not a valid UTF-8"},
      {{{"path", at("%2E%2E/tree.json")}},
       "Unsafe PathBuf: cannot traverse directory, rewrite the path without the use of `../`"},
      {{{"path", at("forbidden.json")}}, "forbidden path: " + at("forbidden.json")},
  };
  for (const auto& [headers, error] : refusals) {
    const auto result = run(fileSet_, "write_text_file", bytes, headers);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), error);
  }
  const int callsBefore = system_.calls;
  const auto object = run(fileSet_, "write_text_file", json{{"a", 1}}, {{"path", file}});
  EXPECT_EQ(object.error(), "unexpected invoke body");
  EXPECT_EQ(system_.calls, callsBefore);
  EXPECT_EQ(contentOf(file), "old content");

  // The fallback channel: bytes as an array of values, no options header.
  answer(run(fileSet_, "write_text_file", json::array({104, 105}), {{"path", file}}));
  EXPECT_EQ(contentOf(file), "hi");
  answer(run(fileSet_, "write_text_file", bytes, {{"Path", file}, {"options", R"({"append":true})"}}));
  EXPECT_EQ(contentOf(file), "hinew");
  const auto createNew =
      run(fileSet_, "write_text_file", bytes, {{"path", file}, {"options", R"({"createNew":true})"}});
  EXPECT_EQ(createNew.error(),
            "failed to open file at path: " + file + " with error: File exists (os error 17)");
  EXPECT_EQ(contentOf(file), "hinew");
}

TEST_F(CommandSets, APathHoldingANulIsRefusedAndNothingIsTouched) {
  std::ofstream(at("nul.json")) << "kept";
  const std::string cut = at("nul.json") + std::string(1, '\0') + "/zzz";
  const std::string detail =
      "invalid value: string \"" + at("nul.json") + "\\0/zzz\", expected a path without a NUL character";
  for (const std::string_view name : {"exists", "read_dir", "read_text_file", "remove"}) {
    for (const std::string& path : {cut, "file://" + at("nul.json") + "%00/zzz"}) {
      const auto result = run(fileSet_, name, json{{"path", path}});
      ASSERT_FALSE(result) << name;
      EXPECT_TRUE(result.error().starts_with(
          fmt::format("invalid args `path` for command `{}`: invalid value: string", name)))
          << result.error();
      EXPECT_TRUE(result.error().ends_with("expected a path without a NUL character")) << result.error();
    }
    EXPECT_EQ(run(fileSet_, name, json{{"path", cut}}).error(),
              fmt::format("invalid args `path` for command `{}`: {}", name, detail));
  }
  const bridge::Bytes bytes{'n', 'e', 'w'};
  for (const std::string& header : {at("nul.json%00.txt"), "file://" + at("nul.json%2500.txt")}) {
    EXPECT_EQ(run(fileSet_, "write_text_file", bytes, {{"path", header}}).error(),
              "path holds a NUL character");
  }
  EXPECT_EQ(system_.calls, 0);
  EXPECT_EQ(contentOf(at("nul.json")), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);

  // Below the commands, the system layer refuses such a path on its own.
  commands::SystemCalls& system = commands::SystemCalls::host();
  EXPECT_EQ(system.status(cut).error().code, EINVAL);
  EXPECT_EQ(system.open(cut, {commands::Access::Write, commands::Creation::IfMissing}).error().code, EINVAL);
  EXPECT_EQ(system.removeFile(at("nul.json") + std::string(1, '\0')).error().code, EINVAL);
  EXPECT_EQ(contentOf(at("nul.json")), "kept");
}

TEST_F(CommandSets, JoinReadsAnArrayOfStrings) {
  const auto pathSet = commands::makePathCommandSet();
  EXPECT_EQ(answer(run(pathSet, "join", json{{"paths", {"/home/me/trees", "a b.json"}}})),
            "/home/me/trees/a b.json");
  EXPECT_EQ(run(pathSet, "join", json{{"paths", "/x"}}).error(),
            "invalid args `paths` for command `join`: invalid type: string \"/x\", expected a sequence");
  EXPECT_EQ(run(pathSet, "join", json{{"paths", {"/x", 1}}}).error(),
            "invalid args `paths` for command `join`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(run(pathSet, "join", json::object()).error(),
            "invalid args `paths` for command `join`: command join missing required key paths");
}

class ScriptedDialogs : public platform::DialogHost {
 public:
  std::vector<fs::path> chosen;
  bool confirmAnswer = true;
  std::vector<platform::PickerRequest> picks;
  std::vector<platform::MessageRequest> messages;

  std::vector<fs::path> pick(const platform::PickerRequest& request) override {
    picks.push_back(request);
    return chosen;
  }
  void showMessage(const platform::MessageRequest& request) override { messages.push_back(request); }
  bool confirm(const platform::MessageRequest& request) override {
    messages.push_back(request);
    return confirmAnswer;
  }
};

TEST_F(CommandSets, OpenGrantsEveryPickedFolderAndAnswersItsPath) {
  auto dialogs = std::make_shared<ScriptedDialogs>();
  std::vector<std::pair<std::string, bool>> granted;
  const auto set = commands::makeDialogCommandSet(
      dialogs, commands::PickGrants{[&](const fs::path& folder, commands::GrantRecursively recursive) {
                                      granted.emplace_back(folder,
                                                           recursive == commands::GrantRecursively::Yes);
                                    },
                                    [&](const fs::path& file) { granted.emplace_back(file, false); }});
  for (const auto& entry : set.commands) EXPECT_EQ(entry.runsOn, bridge::RunsOn::WorkerPool) << entry.name;

  const json frontEndOptions{{"options", {{"multiple", false}, {"directory", true}}}};
  EXPECT_EQ(answer(run(set, "open", frontEndOptions)), json());  // cancelled
  EXPECT_TRUE(granted.empty());

  dialogs->chosen = {root_ / ""};
  EXPECT_EQ(answer(run(set, "open", frontEndOptions)), root_.string());
  ASSERT_EQ(granted.size(), 1u);
  EXPECT_EQ(granted[0].second, false);
  ASSERT_EQ(dialogs->picks.size(), 2u);
  EXPECT_TRUE(dialogs->picks[1].directory);
  EXPECT_EQ(dialogs->picks[1].windowLabel, "main");

  dialogs->chosen = {"/a", "/b"};
  const json several{{"options",
                      {{"multiple", true},
                       {"directory", true},
                       {"recursive", true},
                       {"defaultPath", at("not-there.json")}}}};
  EXPECT_EQ(answer(run(set, "open", several)), json::array({"/a", "/b"}));
  EXPECT_EQ(granted.back(), (std::pair<std::string, bool>{"/b", true}));
  EXPECT_EQ(dialogs->picks.back().defaultPath, root_);

  EXPECT_EQ(run(set, "open", json::object()).error(),
            "invalid args `options` for command `open`: command open missing required key options");
  // A null record is a mistyped argument, not an empty one: no picker opens.
  const auto picks = dialogs->picks.size();
  const auto nullRecord = run(set, "open", json{{"options", nullptr}});
  ASSERT_FALSE(nullRecord);
  EXPECT_EQ(nullRecord.error(),
            "invalid args `options` for command `open`: invalid type: null, expected a map");
  EXPECT_EQ(dialogs->picks.size(), picks);

  EXPECT_EQ(answer(run(set, "message", json{{"message", "Saved"}})), json());
  dialogs->confirmAnswer = false;
  EXPECT_EQ(answer(run(set, "confirm", json{{"message", "Delete?"}})), json(false));
  ASSERT_EQ(dialogs->messages.size(), 2u);
  EXPECT_EQ(dialogs->messages[0].message, "Saved");
  EXPECT_EQ(dialogs->messages[1].message, "Delete?");

  // A null field takes its default: one folder, not an array.
  dialogs->chosen = {"/c"};
  const json nulls{
      {"options", {{"multiple", nullptr}, {"directory", true}, {"recursive", nullptr}, {"title", nullptr}}}};
  EXPECT_EQ(answer(run(set, "open", nulls)), json("/c"));
  EXPECT_EQ(granted.back(), (std::pair<std::string, bool>{"/c", false}));
}

// The sets as the host wires them: the capability set's file scope and the standing scope.
// A write of "ok" from the main window as the host's bridge hands it over: with the compiled
// capability set and the grants it answers for the key.
struct GrantedWrite {
  const config::CapabilityAuthority authority{config::buildPermissionManifests(),
                                              config::buildResolvedCapabilities()};
  const std::vector<config::CommandGrant> grants =
      authority.resolveAccess("plugin:fs|write_text_file", "main", "main", config::RequestOrigin::local())
          .value();

  bridge::Call call(bridge::Headers headers) const {
    bridge::Call call;
    call.commandKey = "plugin:fs|write_text_file";
    call.commandName = "write_text_file";
    call.body = bridge::Bytes{'o', 'k'};
    call.headers = std::move(headers);
    call.grants = grants;
    call.authority = &authority;
    return call;
  }
};

TEST_F(CommandSets, TheHostsWiringJudgesAgainstTheCapabilitySet) {
  const GrantedWrite write;
  auto standing = std::make_shared<config::PathPatternScope>();
  const auto fileSet = commands::makeFileSystemCommandSet(standing);
  ASSERT_FALSE(write.grants.empty());
  ASSERT_TRUE(command(fileSet, "write_text_file").run(write.call({{"path", at("wired.json")}})));
  EXPECT_EQ(contentOf(at("wired.json")), "ok");

  auto dialogs = std::make_shared<ScriptedDialogs>();
  dialogs->chosen = {root_};
  const auto dialogSet = commands::makeDialogCommandSet(dialogs, standing);
  answer(run(dialogSet, "open", json{{"options", {{"directory", true}}}}));
  EXPECT_FALSE(standing->allowedPatternTexts().empty());
  EXPECT_TRUE(standing->isAllowed(root_ / "entry.json"));
  EXPECT_FALSE(standing->isAllowed(root_ / "sub" / "deeper.json"));
}

// The application's own base folders are named after the compiled configuration's identifier,
// the one the web view's data folder takes too.
TEST_F(CommandSets, TheHostsFileSetNamesTheApplicationsFoldersAfterTheConfiguredIdentifier) {
  quolla::testing::ScopedEnvironment environment;
  environment.set("XDG_DATA_HOME", (root_ / "data").string());
  const fs::path appData = root_ / "data" / std::string(config::applicationIdentifier());
  fs::create_directories(appData);
  const GrantedWrite write;
  const auto fileSet = commands::makeFileSystemCommandSet(std::make_shared<config::PathPatternScope>());
  // 14: the application's data folder.
  const auto written = command(fileSet, "write_text_file")
                           .run(write.call({{"path", "tree.json"}, {"options", R"({"baseDir":14})"}}));
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(contentOf((appData / "tree.json").string()), "ok");
}

// Dropped onto the window: a file is granted alone, a folder with everything below it.
TEST_F(CommandSets, DroppedPathsWidenTheStandingScope) {
  fs::create_directories(root_ / "dropped" / "sub");
  std::ofstream(at("single.json")) << "{}";
  config::PathPatternScope standing;
  const std::vector<fs::path> dropped{root_ / "single.json", root_ / "dropped"};
  commands::grantDroppedPaths(standing, dropped);
  EXPECT_TRUE(standing.isAllowed(root_ / "single.json"));
  EXPECT_FALSE(standing.isAllowed(root_ / "single.json.bak"));
  EXPECT_TRUE(standing.isAllowed(root_ / "dropped"));
  EXPECT_TRUE(standing.isAllowed(root_ / "dropped" / "sub" / "deep.json"));
  EXPECT_FALSE(standing.isAllowed(root_ / "other" / "x.json"));
}

}  // namespace
