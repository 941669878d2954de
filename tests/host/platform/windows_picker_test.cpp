// The dialog set's `open` on the Windows platform under wine: the system's file-open dialog, owned
// by a window of the platform's own loop and driven by a thread of the test's own (the file-name
// box filled in and OK or Cancel pressed, as a user would). What wine's dialog cannot do (several
// folders at once, "\\?\" answers) is shown through a scripted picker beside it.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include <quolla/commands/command_sets.hpp>
#include <quolla/config/path_scope.hpp>
#include <quolla/platform/windows.hpp>
#include <quolla/support/utf8_path.hpp>
#include <quolla/support/wide_text.hpp>

#include "window_driver.hpp"

namespace quolla::platform {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

class PlainWebView final : public WindowsWebView {
 public:
  void resize(const RECT&) override {}
};

WindowsParts plainParts() {
  WindowsParts parts;
  parts.findRuntime = [] { return true; };
  parts.makeWebView = [](HWND,
                         WebViewOptions) -> std::expected<std::unique_ptr<WindowsWebView>, std::string> {
    return std::make_unique<PlainWebView>();
  };
  parts.openAddress = [](const std::wstring&) {};
  return parts;
}

// The dialogs of this process that `owner` owns, with their titles.
std::map<HWND, std::wstring> dialogsOwnedBy(HWND owner) {
  struct Search {
    HWND owner;
    std::map<HWND, std::wstring> found;
  } search{owner, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId() && GetWindow(window, GW_OWNER) == search->owner &&
            testing::classOf(window) == L"#32770" && IsWindowVisible(window)) {
          search->found[window] = testing::textOf(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The control of a message box that holds its text.
constexpr int messageText = 0xFFFF;

// Waits until `owner` owns `count` dialogs that are up; empty after the limit.
std::map<HWND, std::wstring> waitForDialogs(HWND owner, std::size_t count,
                                            std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto found = dialogsOwnedBy(owner);
    bool ready = found.size() >= count;
    // A file dialog is up once its file-name box is, a message box once its text is.
    for (const auto& [dialog, title] : found) {
      ready = ready && (testing::childOfClass(dialog, L"Edit") != nullptr ||
                        GetDlgItem(dialog, messageText) != nullptr);
    }
    if (ready) return found;
    std::this_thread::sleep_for(20ms);
  }
  return {};
}

bool waitUntilClosed(HWND dialog, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (IsWindow(dialog) != FALSE) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Types `names` into the file-name box and presses OK once, as a user would, then waits up to 20 s
// for the dialog to close (wine takes about 2 s). A dialog still open then missed the press or
// refused the name, and the driver says which rather than pressing again. Posted, not sent: a
// dialog that refuses the name shows a message box of its own, which must not hold the driver.
::testing::AssertionResult choose(HWND dialog, const std::wstring& names) {
  const HWND box = testing::childOfClass(dialog, L"Edit");
  if (box == nullptr) return ::testing::AssertionFailure() << "the dialog has no file-name box";
  SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(names.c_str()));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  if (waitUntilClosed(dialog, 20s)) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "the dialog did not close within 20 s of one press of OK";
  for (const auto& [refusal, title] : dialogsOwnedBy(dialog)) {
    failure << "; it refused the name: " << *narrowStrict(testing::textOf(GetDlgItem(refusal, messageText)));
  }
  return failure;
}

bool cancel(HWND dialog) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  return waitUntilClosed(dialog);
}

std::wstring wide(const fs::path& path) {
  return path.wstring();
}
std::string text(const fs::path& path) {
  return utf8Of(path);
}

// The file types the dialog offers, as its type list shows them.
std::vector<std::wstring> offeredTypes(HWND dialog) {
  std::vector<std::wstring> types;
  const HWND list = testing::childOfClass(dialog, L"ComboBox");
  if (list == nullptr) return types;
  const auto count = SendMessageW(list, CB_GETCOUNT, 0, 0);
  for (LRESULT index = 0; index < count; ++index) {
    std::wstring item(static_cast<std::size_t>(SendMessageW(list, CB_GETLBTEXTLEN, index, 0)) + 1, L'\0');
    item.resize(static_cast<std::size_t>(
        SendMessageW(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(item.data()))));
    types.push_back(item);
  }
  return types;
}

json answerOf(const bridge::CommandResult& result) {
  if (!result) return json{{"error", result.error()}};
  return json(std::get<nlohmann::ordered_json>(*result));
}

json runCommand(const bridge::CommandSet& set, std::string_view name, const json& body) {
  bridge::Call call;
  call.commandKey = "plugin:dialog|" + std::string(name);
  call.commandName = std::string(name);
  call.body = body;
  call.windowLabel = "main";
  call.webviewLabel = "main";
  for (const auto& command : set.commands) {
    if (command.name == name) return answerOf(command.run(call));
  }
  return json{{"error", "the dialog set has no " + std::string(name)}};
}

json runOpen(const bridge::CommandSet& set, const json& options) {
  return runCommand(set, "open", json{{"options", options}});
}

class Picker : public ::testing::Test {
 protected:
  void SetUp() override {
    // A name outside the ANSI code page, so every path crosses the UTF-16 boundary as UTF-8.
    root_ = fs::temp_directory_path() /
            pathFromUtf8(std::string("quolla-picker-caf\xC3\xA9-") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "a" / "sub");
    fs::create_directories(root_ / "b");
    for (const auto& file : {root_ / "x.json", root_ / "y.txt", root_ / "a" / "here.json"})
      std::ofstream(file) << "{}";
    standing_ = std::make_shared<config::PathPatternScope>();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Opens one picker per entry of `options`, all open together, each from a worker of its own,
  // over the window "main" of a platform made for this call; `drive` acts on them from the
  // driver thread. The answers come in the order of `options`.
  std::vector<json> pick(const std::vector<json>& options, const std::function<void(HWND owner)>& drive) {
    std::vector<json> bodies;
    for (const auto& entry : options) bodies.push_back(json{{"options", entry}});
    return ask("open", bodies, drive);
  }

  // As `pick`, for any command of the dialog set, each call with its body.
  std::vector<json> ask(std::string_view command, const std::vector<json>& options,
                        const std::function<void(HWND owner)>& drive) {
    auto made = makeWindowsPlatform(plainParts());
    if (!made) {
      ADD_FAILURE() << made.error();
      return {};
    }
    Platform& platform = **made;
    const auto set = commands::makeDialogCommandSet(platform.dialogs(), standing_);
    std::vector<json> answers(options.size(), json("no answer"));
    answered_ = 0;
    std::vector<std::jthread> workers;
    std::jthread driver;
    platform.run([&] {
      WindowOptions window;
      window.label = "main";
      window.title = "Quolla";
      const auto created = platform.createWindow(window, WebViewOptions{});
      const HWND owner = testing::findWindowOf(L"QuollaWindow", L"Quolla");
      if (!created || owner == nullptr) {
        ADD_FAILURE() << "the window was not made: " << (created ? "not found" : created.error());
        platform.exit(1);
        return;
      }
      driver = std::jthread([&, owner] {
        // Each picker opens once the one before it is up: wine's shell can hang when two of its
        // dialogs are being made at the same moment.
        for (std::size_t index = 0; index < options.size(); ++index) {
          if (index > 0 && waitForDialogs(owner, index).empty()) break;
          workers.emplace_back([&, index] {
            answers[index] = runCommand(set, command, options[index]);
            ++answered_;
          });
        }
        drive(owner);
        // Whatever the driver left open is cancelled, so no case can hang on a dialog.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (answered_ < workers.size() && std::chrono::steady_clock::now() < deadline) {
          for (const auto& [dialog, title] : dialogsOwnedBy(owner))
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
          std::this_thread::sleep_for(50ms);
        }
        if (answered_ < workers.size()) {
          std::fputs("the pickers did not close within 30 s of being cancelled\n", stderr);
          std::_Exit(1);
        }
        ownerEnabledAfter_ = IsWindowEnabled(owner) != FALSE;
        for (auto& worker : workers) worker.join();
        // The last window gone ends the loop.
        platform.post([owner] { DestroyWindow(owner); });
      });
    });
    if (driver.joinable()) driver.join();
    return answers;
  }

  // Waits up to 10 s until `count` of the open calls have answered.
  bool waitForAnswers(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (answered_ < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  fs::path root_;
  std::shared_ptr<config::PathPatternScope> standing_;
  std::atomic<std::size_t> answered_{0};
  bool ownerEnabledAfter_ = false;
};

TEST_F(Picker, AChosenFolderIsAnsweredWithoutATrailingSeparatorAndGrantedWithItsEntries) {
  struct Case {
    const char* name;
    bool recursive;
    bool deeperAllowed;
  };
  for (const Case& testCase : {Case{"direct entries", false, false}, Case{"recursive", true, true}}) {
    standing_ = std::make_shared<config::PathPatternScope>();
    std::wstring title;
    bool ownerDisabled = false;
    const auto answers =
        pick({json{{"directory", true}, {"recursive", testCase.recursive}, {"defaultPath", text(root_)}}},
             [&](HWND owner) {
               const auto dialogs = waitForDialogs(owner, 1);
               if (dialogs.empty()) return;
               const HWND dialog = dialogs.begin()->first;
               title = dialogs.begin()->second;
               ownerDisabled = IsWindowEnabled(owner) == FALSE;
               // A name typed with a separator after it, which the answer must not keep.
               EXPECT_TRUE(choose(dialog, L"a\\")) << "the folder dialog did not close on OK";
             });
    EXPECT_EQ(answers[0], json(text(root_ / "a"))) << testCase.name;
    EXPECT_FALSE(title.empty()) << "the folder dialog has no title of the system's own";
    EXPECT_TRUE(ownerDisabled) << "the window could be used while its picker was open";
    EXPECT_TRUE(ownerEnabledAfter_) << "the window stayed disabled after its picker closed";
    EXPECT_TRUE(standing_->isAllowed(root_ / "a")) << testCase.name;
    EXPECT_TRUE(standing_->isAllowed(root_ / "a" / "new.json")) << testCase.name;
    EXPECT_EQ(standing_->isAllowed(root_ / "a" / "sub" / "deeper.json"), testCase.deeperAllowed)
        << testCase.name;
    EXPECT_FALSE(standing_->isAllowed(root_ / "b" / "other.json")) << testCase.name;
  }
}

TEST_F(Picker, AChosenFileIsGrantedAloneAndTheFiltersAreTheDialogsFileTypes) {
  std::vector<std::wstring> types;
  std::wstring title;
  const json filters = json::array({json{{"name", "Trees"}, {"extensions", {"json"}}},
                                    json{{"name", "Notes"}, {"extensions", {"txt", "md"}}}});
  const auto answers =
      pick({json{{"filters", filters}, {"title", "Open a tr\u00e9e"}, {"defaultPath", text(root_)}}},
           [&](HWND owner) {
             const auto dialogs = waitForDialogs(owner, 1);
             if (dialogs.empty()) return;
             title = dialogs.begin()->second;
             types = offeredTypes(dialogs.begin()->first);
             EXPECT_TRUE(choose(dialogs.begin()->first, L"x.json"));
           });
  EXPECT_EQ(answers[0], json(text(root_ / "x.json")));
  EXPECT_EQ(title, L"Open a tr\u00e9e");
  ASSERT_EQ(types.size(), 2u) << "the dialog does not offer the two filters";
  EXPECT_NE(types[0].find(L"Trees"), std::wstring::npos);
  EXPECT_NE(types[1].find(L"Notes"), std::wstring::npos);
  EXPECT_TRUE(standing_->isAllowed(root_ / "x.json"));
  EXPECT_FALSE(standing_->isAllowed(root_ / "y.txt"));
  EXPECT_FALSE(standing_->isAllowed(root_ / "a" / "here.json"));
}

TEST_F(Picker, CancellingAnswersNullAndGrantsNothing) {
  bool closed = false;
  const auto answers = pick({json{{"directory", true}, {"defaultPath", text(root_)}}}, [&](HWND owner) {
    const auto dialogs = waitForDialogs(owner, 1);
    if (!dialogs.empty()) closed = cancel(dialogs.begin()->first);
  });
  EXPECT_TRUE(closed) << "no picker appeared, or Cancel did not close it";
  EXPECT_EQ(answers[0], json());
  EXPECT_TRUE(standing_->allowedPatternTexts().empty());
  EXPECT_TRUE(ownerEnabledAfter_) << "the window stayed disabled after its picker was cancelled";
}

TEST_F(Picker, MultipleAnswersAnArrayEvenOfOneAndGrantsEveryFile) {
  const auto answers =
      pick({json{{"multiple", true}, {"defaultPath", text(root_)}, {"title", "several"}},
            json{{"multiple", true}, {"defaultPath", text(root_)}, {"title", "one"}}},
           [&](HWND owner) {
             for (const auto& [dialog, title] : waitForDialogs(owner, 2)) {
               EXPECT_TRUE(choose(dialog, title == L"several" ? L"\"x.json\" \"y.txt\"" : L"x.json"))
                   << *narrowStrict(title);
             }
           });
  EXPECT_EQ(answers[0], json::array({text(root_ / "x.json"), text(root_ / "y.txt")}));
  EXPECT_EQ(answers[1], json::array({text(root_ / "x.json")}));
  EXPECT_TRUE(standing_->isAllowed(root_ / "y.txt"));
  EXPECT_FALSE(standing_->isAllowed(root_ / "a" / "here.json"));
}

// Where a picker opens shows in the name it resolves: "here.json" exists only in a\. The four
// are open at once, each known by its title.
TEST_F(Picker, TheDefaultPathChoosesTheFolderItOpensIn) {
  const struct {
    const wchar_t* title;
    fs::path defaultPath;
    fs::path typed;
    fs::path answer;
  } cases[] = {
      {L"a folder", root_ / "a", "here.json", root_ / "a" / "here.json"},
      {L"a file in it", root_ / "a" / "here.json", "here.json", root_ / "a" / "here.json"},
      {L"a missing file in it", root_ / "a" / "missing.json", "here.json", root_ / "a" / "here.json"},
      // A folder the system cannot find is passed over: the picker still opens and answers.
      {L"a missing folder", root_ / "gone" / "deeper", root_ / "y.txt", root_ / "y.txt"},
  };
  std::vector<json> options;
  for (const auto& testCase : cases) {
    options.push_back(
        json{{"defaultPath", text(testCase.defaultPath)}, {"title", *narrowStrict(testCase.title)}});
  }
  const auto answers = pick(options, [&](HWND owner) {
    const auto dialogs = waitForDialogs(owner, std::size(cases));
    for (const auto& testCase : cases) {
      ::testing::AssertionResult closed = ::testing::AssertionFailure() << "the picker did not open";
      for (const auto& [dialog, title] : dialogs) {
        if (title == testCase.title) closed = choose(dialog, wide(testCase.typed));
      }
      EXPECT_TRUE(closed) << *narrowStrict(testCase.title);
    }
  });
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    EXPECT_EQ(answers[index], json(text(cases[index].answer))) << *narrowStrict(cases[index].title);
  }
}

TEST_F(Picker, TwoPickersOpenAtOnceEachAnswerTheirOwnAndTheWindowWaitsForBoth) {
  bool disabledBetween = false;
  std::size_t openTogether = 0;
  const auto answers = pick({json{{"directory", true}, {"defaultPath", text(root_)}, {"title", "first"}},
                             json{{"directory", true}, {"defaultPath", text(root_)}, {"title", "second"}}},
                            [&](HWND owner) {
                              auto dialogs = waitForDialogs(owner, 2);
                              openTogether = dialogs.size();
                              std::map<std::wstring, HWND> byTitle;
                              for (const auto& [dialog, title] : dialogs) byTitle[title] = dialog;
                              if (byTitle.size() != 2) return;
                              EXPECT_TRUE(choose(byTitle[L"first"], L"a"));
                              EXPECT_TRUE(waitForAnswers(1)) << "the first picker's call did not answer";
                              disabledBetween = IsWindowEnabled(owner) == FALSE;
                              EXPECT_TRUE(choose(byTitle[L"second"], L"b"));
                            });
  EXPECT_EQ(openTogether, 2u) << "the second picker did not open while the first was open";
  EXPECT_EQ(answers[0], json(text(root_ / "a")));
  EXPECT_EQ(answers[1], json(text(root_ / "b")));
  EXPECT_TRUE(disabledBetween) << "closing one picker let the window be used while the other was open";
  EXPECT_TRUE(ownerEnabledAfter_) << "the window stayed disabled after both pickers closed";
}

// The boxes behind the page's alert and confirm, over the same window and counted with its pickers.
TEST_F(Picker, MessageAndConfirmBoxesCarryTheWindowsTitleAndAnswerTheirButton) {
  std::map<std::wstring, std::wstring> titles;
  const auto answers =
      ask("confirm", {json{{"message", "Delete the tree?"}}, json{{"message", "Really?"}, {"title", "Sure"}}},
          [&](HWND owner) {
            const auto boxes = waitForDialogs(owner, 2);
            for (const auto& [box, title] : boxes) {
              titles[title] = testing::textOf(GetDlgItem(box, messageText));
              PostMessageW(box, WM_COMMAND, title == L"Sure" ? IDCANCEL : IDOK, 0);
              EXPECT_TRUE(waitUntilClosed(box)) << "the box did not close";
            }
          });
  EXPECT_EQ(answers, (std::vector<json>{json(true), json(false)}));
  EXPECT_EQ(titles[L"Quolla"], L"Delete the tree?") << "a box without a title carries its window's";
  EXPECT_EQ(titles[L"Sure"], L"Really?");
  EXPECT_TRUE(ownerEnabledAfter_) << "the window stayed disabled after its boxes closed";
}

// What wine's dialog does not answer: several folders, verbatim paths, a drive's root.
class ScriptedPicker final : public DialogHost {
 public:
  std::vector<fs::path> chosen;
  std::vector<fs::path> pick(const PickerRequest&) override { return chosen; }
  void showMessage(const MessageRequest&) override {}
  bool confirm(const MessageRequest&) override { return false; }
};

TEST(PickerAnswers, VerbatimPrefixesAndTrailingSeparatorsGoWhereTheRulesAllow) {
  const struct {
    std::vector<const char*> chosen;
    json answer;
  } cases[] = {
      {{"\\\\?\\C:\\Trees\\mine"}, json::array({"C:\\Trees\\mine"})},
      {{"C:\\Trees\\mine\\"}, json::array({"C:\\Trees\\mine"})},
      {{"\\\\?\\C:\\Trees\\mine\\"}, json::array({"C:\\Trees\\mine"})},
      {{"\\\\?\\D:\\"}, json::array({"D:\\"})},
      {{"D:\\"}, json::array({"D:\\"})},
      {{"\\\\server\\share\\trees\\"}, json::array({"\\\\server\\share\\trees"})},
      // Not an ordinary path without its prefix: a reserved name, a verbatim share.
      {{"\\\\?\\C:\\Trees\\con"}, json::array({"\\\\?\\C:\\Trees\\con"})},
      {{"\\\\?\\UNC\\server\\share\\trees"}, json::array({"\\\\?\\UNC\\server\\share\\trees"})},
      {{"C:\\one", "\\\\?\\C:\\two\\"}, json::array({"C:\\one", "C:\\two"})},
  };
  for (const auto& testCase : cases) {
    auto dialogs = std::make_shared<ScriptedPicker>();
    for (const char* path : testCase.chosen) dialogs->chosen.push_back(pathFromUtf8(path));
    std::vector<std::pair<std::string, bool>> granted;
    const auto set = commands::makeDialogCommandSet(
        dialogs, commands::PickGrants{
                     [&](const fs::path& folder, commands::GrantRecursively recursive) {
                       granted.emplace_back(utf8Of(folder), recursive == commands::GrantRecursively::Yes);
                     },
                     [&](const fs::path& file) { granted.emplace_back(utf8Of(file), false); }});
    EXPECT_EQ(runOpen(set, json{{"directory", true}, {"multiple", true}, {"recursive", true}}),
              testCase.answer)
        << testCase.chosen[0];
    ASSERT_EQ(granted.size(), testCase.chosen.size()) << "every chosen folder is granted";
    for (const auto& [folder, recursive] : granted) EXPECT_TRUE(recursive) << folder;
  }
}

}  // namespace
}  // namespace quolla::platform
