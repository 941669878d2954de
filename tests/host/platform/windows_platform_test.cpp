// The Windows platform under wine: windows made from the window options, the event loop and its
// task queue, the creation order (data folder, window, runtime check) and the missing-runtime
// dialog, driven by threads of the test's own. The web view is a stand-in that records its calls.
// And what holds for every queue of the program and every handler it gives the runtime: tasks
// queued behind one that runs a modal box still run while the box is open, and a handler that
// throws answers the runtime with a failure code (against the stand-in runtime, which then
// catches nothing).
#include <gtest/gtest.h>

#include <windows.h>
// windows.h first: the common controls need its declarations.
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <quolla/platform/edge_webview.hpp>
#include <quolla/platform/windows.hpp>

#include "dpi.hpp"
#include "standard_error.hpp"
#include "standin_link.hpp"
#include "temporary_folder.hpp"
#include "webview/com.hpp"
#include "webview/mailbox.hpp"
#include "webview/webview2_sdk.hpp"
#include "window_driver.hpp"

namespace quolla::platform {
namespace {

using namespace std::chrono_literals;
using testing::standardErrorOf;
using testing::TemporaryFolder;
using testing::waitForWindow;

struct WebViewRecord {
  int made = 0;
  bool folderExisted = false;
  std::string label;
  RECT lastBounds{};
};

class RecordingWebView final : public WindowsWebView {
 public:
  explicit RecordingWebView(WebViewRecord& record) : record_(record) {}
  void resize(const RECT& bounds) override { record_.lastBounds = bounds; }

 private:
  WebViewRecord& record_;
};

WindowsParts recordingParts(WebViewRecord& record, bool runtime = true) {
  WindowsParts parts;
  parts.findRuntime = [runtime] { return runtime; };
  parts.makeWebView =
      [&record](HWND, WebViewOptions options) -> std::expected<std::unique_ptr<WindowsWebView>, std::string> {
    ++record.made;
    record.label = options.label;
    record.folderExisted = std::filesystem::is_directory(options.dataFolder);
    return std::make_unique<RecordingWebView>(record);
  };
  parts.openAddress = [](const std::wstring&) {};
  return parts;
}

WindowOptions mainWindow() {
  WindowOptions options;
  options.label = "main";
  options.title = "Quolla";
  return options;
}

// Ends the loop with `code` unless the test is done first, so no case can hang.
class Watchdog {
 public:
  Watchdog(Platform& platform, std::chrono::seconds limit)
      : thread_([&platform, limit, this](std::stop_token stop) {
          const auto deadline = std::chrono::steady_clock::now() + limit;
          while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
          }
          if (!stop.stop_requested()) {
            fired_ = true;
            platform.exit(99);
          }
        }) {}
  [[nodiscard]] bool fired() const { return fired_; }

 private:
  std::atomic<bool> fired_{false};
  std::jthread thread_;
};

// Creates the main window inside the platform's loop, bounded by a watchdog, and ends the loop.
std::expected<void, std::string> createMainWindowThenEnd(Platform& platform) {
  std::expected<void, std::string> created;
  Watchdog watchdog(platform, 60s);
  platform.run([&] {
    created = platform.createWindow(mainWindow(), WebViewOptions{});
    platform.exit(0);
  });
  return created;
}

TEST(WindowsPlatform, MakesTheDataFolderThenTheWindowThenTheWebViewAndEndsWhenTheWindowCloses) {
  const TemporaryFolder temporary("quolla-platform-order-");
  WebViewRecord record;
  auto platform = makeWindowsPlatform(recordingParts(record));
  ASSERT_TRUE(platform) << platform.error();
  const auto folder = temporary / "several" / "levels";

  HWND window = nullptr;
  RECT client{};
  std::wstring title;
  HICON icon = nullptr;
  Watchdog watchdog(**platform, 30s);
  const int code = (*platform)->run([&] {
    WebViewOptions webview;
    webview.label = "main";
    webview.dataFolder = folder;
    auto created = (*platform)->createWindow(mainWindow(), std::move(webview));
    ASSERT_TRUE(created) << created.error();
    window = testing::findWindowOf(L"QuollaWindow", L"Quolla");
    ASSERT_NE(window, nullptr);
    GetClientRect(window, &client);
    title = testing::textOf(window);
    icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON));
    PostMessageW(window, WM_CLOSE, 0, 0);
  });
  EXPECT_FALSE(watchdog.fired()) << "the loop did not end after the window was closed";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(record.made, 1);
  EXPECT_TRUE(record.folderExisted) << "the web view was made before its data folder existed";
  EXPECT_EQ(record.label, "main");
  EXPECT_EQ(client.right - client.left, 800);
  EXPECT_EQ(client.bottom - client.top, 600);
  EXPECT_EQ(record.lastBounds.right, 800) << "the web view does not fill the client area";
  EXPECT_EQ(record.lastBounds.bottom, 600);
  EXPECT_EQ(title, L"Quolla");
  EXPECT_NE(icon, nullptr) << "the window carries no application icon";
  EXPECT_FALSE(IsWindow(window));
}

// Which of the system's calls make the process DPI aware, on each kind of Windows: the newest
// that exists and works, and none once the process is per-monitor aware already.
TEST(DpiAwareness, TheNewestCallThatWorksMakesTheProcessAwareAndAnAwareOneIsLeftAsItIs) {
  using windows::DpiAwareness;
  struct Case {
    const char* name;
    bool hasContext, hasProcess;
    // Answers of the context call, in turn (v2, then v1); the error each refusal leaves.
    std::vector<BOOL> contextAnswers;
    DWORD refusal;
    HRESULT processAnswer;
    DpiAwareness before;  // in effect until a call succeeds
    std::vector<std::string> calls;
    DpiAwareness answer;
  };
  const Case cases[] = {
      {"Windows 10 1703 and later",
       true,
       true,
       {TRUE},
       0,
       S_OK,
       DpiAwareness::Unaware,
       {"context v2"},
       DpiAwareness::PerMonitorV2},
      {"wine: v2 refused as unknown, every program per-monitor aware already",
       true,
       true,
       {FALSE},
       ERROR_INVALID_PARAMETER,
       S_OK,
       DpiAwareness::PerMonitor,
       {"context v2"},
       DpiAwareness::PerMonitor},
      {"made aware already by an earlier call",
       true,
       true,
       {FALSE},
       ERROR_ACCESS_DENIED,
       S_OK,
       DpiAwareness::PerMonitorV2,
       {"context v2"},
       DpiAwareness::PerMonitorV2},
      {"Windows 10 1607: no v2, the context call knows v1",
       true,
       true,
       {FALSE, TRUE},
       ERROR_INVALID_PARAMETER,
       S_OK,
       DpiAwareness::Unaware,
       {"context v2", "context v1"},
       DpiAwareness::PerMonitor},
      {"Windows 8.1",
       false,
       true,
       {},
       0,
       S_OK,
       DpiAwareness::Unaware,
       {"process per-monitor"},
       DpiAwareness::PerMonitor},
      {"Windows 7", false, false, {}, 0, S_OK, DpiAwareness::Unaware, {"system aware"}, DpiAwareness::System},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> calls;
    DpiAwareness now = row.before;
    std::size_t contextAnswer = 0;
    windows::DpiAwarenessCalls fake;
    if (row.hasContext) {
      fake.setContext = [&](DPI_AWARENESS_CONTEXT context) -> BOOL {
        const bool v2 = context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
        calls.push_back(v2 ? "context v2" : "context v1");
        const BOOL answer =
            contextAnswer < row.contextAnswers.size() ? row.contextAnswers[contextAnswer++] : FALSE;
        if (answer != FALSE) now = v2 ? DpiAwareness::PerMonitorV2 : DpiAwareness::PerMonitor;
        SetLastError(answer != FALSE ? 0 : row.refusal);
        return answer;
      };
    }
    if (row.hasProcess) {
      fake.setProcess = [&](PROCESS_DPI_AWARENESS awareness) -> HRESULT {
        calls.push_back(awareness == PROCESS_PER_MONITOR_DPI_AWARE ? "process per-monitor" : "process other");
        if (SUCCEEDED(row.processAnswer)) now = DpiAwareness::PerMonitor;
        return row.processAnswer;
      };
    }
    fake.setSystemAware = [&]() -> BOOL {
      calls.push_back("system aware");
      now = DpiAwareness::System;
      return TRUE;
    };
    fake.current = [&] { return now; };
    EXPECT_EQ(windows::becomePerMonitorDpiAware(fake), row.answer);
    EXPECT_EQ(calls, row.calls);
  }
}

TEST(WindowsPlatform, WindowFlagsBecomeItsStyle) {
  struct Case {
    const char* name;
    void (*adjust)(WindowOptions&);
    LONG_PTR present;
    LONG_PTR absent;
  };
  const Case cases[] = {
      {"default", [](WindowOptions&) {},
       WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_CAPTION | WS_VISIBLE, 0},
      {"fixed size", [](WindowOptions& o) { o.resizable = false; }, WS_MAXIMIZEBOX, WS_THICKFRAME},
      {"no maximize", [](WindowOptions& o) { o.maximizable = false; }, WS_MINIMIZEBOX, WS_MAXIMIZEBOX},
      {"no minimize", [](WindowOptions& o) { o.minimizable = false; }, WS_MAXIMIZEBOX, WS_MINIMIZEBOX},
      {"undecorated", [](WindowOptions& o) { o.decorations = false; }, WS_POPUP, WS_CAPTION},
      {"hidden", [](WindowOptions& o) { o.visible = false; }, 0, WS_VISIBLE},
  };
  for (const auto& testCase : cases) {
    WebViewRecord record;
    auto platform = makeWindowsPlatform(recordingParts(record));
    ASSERT_TRUE(platform) << platform.error();
    LONG_PTR style = 0;
    Watchdog watchdog(**platform, 30s);
    (*platform)->run([&] {
      auto options = mainWindow();
      testCase.adjust(options);
      auto created = (*platform)->createWindow(options, WebViewOptions{});
      ASSERT_TRUE(created) << created.error();
      const HWND window = testing::findWindowOf(L"QuollaWindow", L"Quolla");
      style = GetWindowLongPtrW(window, GWL_STYLE);
      DestroyWindow(window);
    });
    EXPECT_FALSE(watchdog.fired()) << testCase.name;
    EXPECT_EQ(style & testCase.present, testCase.present) << testCase.name;
    EXPECT_EQ(style & testCase.absent, 0) << testCase.name;
  }
}

// The double click on a drag region: the window is maximized, then restored, and its web view
// follows its client area; a label with no window is an error.
TEST(WindowsPlatform, TogglingTheMaximizedStateMaximizesTheWindowAndThenRestoresIt) {
  WebViewRecord record;
  auto platform = makeWindowsPlatform(recordingParts(record));
  ASSERT_TRUE(platform) << platform.error();
  std::vector<bool> zoomed;
  std::vector<LONG> webViewWidths;
  std::string elsewhere;
  Watchdog watchdog(**platform, 30s);
  (*platform)->run([&] {
    WebViewOptions webview;
    webview.label = "main";
    auto created = (*platform)->createWindow(mainWindow(), std::move(webview));
    ASSERT_TRUE(created) << created.error();
    const HWND window = testing::findWindowOf(L"QuollaWindow", L"Quolla");
    ASSERT_NE(window, nullptr);
    const auto note = [&] {
      zoomed.push_back(IsZoomed(window) != FALSE);
      webViewWidths.push_back(record.lastBounds.right - record.lastBounds.left);
    };
    note();
    for (int toggle = 0; toggle < 2; ++toggle) {
      const auto toggled = (*platform)->toggleMaximize("main");
      ASSERT_TRUE(toggled) << toggled.error();
      note();
    }
    const auto other = (*platform)->toggleMaximize("other");
    elsewhere = other ? "toggled" : other.error();
    DestroyWindow(window);
  });
  EXPECT_FALSE(watchdog.fired()) << "the loop did not end after the window was destroyed";
  EXPECT_EQ(zoomed, (std::vector<bool>{false, true, false}));
  ASSERT_EQ(webViewWidths.size(), 3u);
  EXPECT_EQ(webViewWidths[0], 800);
  EXPECT_GT(webViewWidths[1], webViewWidths[0]) << "the web view did not fill the maximized window";
  EXPECT_EQ(webViewWidths[2], 800) << "the restored window did not get its size back";
  EXPECT_EQ(elsewhere, windowNotFound);
}

TEST(WindowsPlatform, TasksPostedFromOtherThreadsRunOnTheLoopInOrderAndExitEndsItWithItsCode) {
  WebViewRecord record;
  auto platform = makeWindowsPlatform(recordingParts(record));
  ASSERT_TRUE(platform) << platform.error();
  const DWORD loopThread = GetCurrentThreadId();
  std::vector<int> order;
  bool allOnLoop = true;
  Watchdog watchdog(**platform, 30s);
  const int code = (*platform)->run([&] {
    std::thread([&] {
      for (int index = 0; index < 100; ++index) {
        (*platform)->post([&, index] {
          order.push_back(index);
          allOnLoop = allOnLoop && GetCurrentThreadId() == loopThread;
        });
      }
      (*platform)->exit(7);
    }).detach();
  });
  EXPECT_FALSE(watchdog.fired());
  EXPECT_EQ(code, 7);
  ASSERT_EQ(order.size(), 100u);
  for (int index = 0; index < 100; ++index) EXPECT_EQ(order[index], index);
  EXPECT_TRUE(allOnLoop);
}

TEST(WindowsPlatform, ADataFolderThatCannotBeMadeFailsTheWindowBeforeItExists) {
  const TemporaryFolder temporary("quolla-platform-blocked-");
  WebViewRecord record;
  auto platform = makeWindowsPlatform(recordingParts(record));
  ASSERT_TRUE(platform) << platform.error();
  const auto& folder = temporary.path();
  std::ofstream(folder / "file") << "a file where a folder should go";
  std::expected<void, std::string> created;
  bool windowExisted = true;
  Watchdog watchdog(**platform, 30s);
  (*platform)->run([&] {
    WebViewOptions webview;
    webview.dataFolder = folder / "file" / "data";
    created = (*platform)->createWindow(mainWindow(), std::move(webview));
    windowExisted = testing::findWindowOf(L"QuollaWindow", nullptr) != nullptr;
    (*platform)->exit(0);
  });
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().starts_with("failed to create the data folder ")) << created.error();
  EXPECT_FALSE(windowExisted);
  EXPECT_EQ(record.made, 0);
}

// Activates the link in the content of the missing-runtime dialog as a click on it would, waiting
// at most 10 s for the dialog to take the click; answers the content's text (empty when there is
// no link, or the click was not taken).
std::wstring clickTheLinkOf(HWND dialog) {
  const HWND link = testing::childOfClass(dialog, L"SysLink");
  if (link == nullptr) return {};
  NMLINK click{};
  click.hdr.hwndFrom = link;
  click.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(link));
  click.hdr.code = NM_CLICK;
  click.item.iLink = 0;
  wcscpy(click.item.szUrl, webViewDownloadAddress);
  DWORD_PTR ignored = 0;
  if (SendMessageTimeoutW(dialog, WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click), SMTO_NORMAL,
                          10'000, &ignored) == 0)
    return {};
  return testing::textOf(link);
}

TEST(WindowsPlatform, WithoutARuntimeTheErrorDialogOpensItsLinkStaysOpenAndTheWindowFails) {
  WebViewRecord record;
  auto parts = recordingParts(record, false);
  std::vector<std::wstring> opened;
  parts.openAddress = [&](const std::wstring& address) { opened.push_back(address); };
  auto platform = makeWindowsPlatform(std::move(parts));
  ASSERT_TRUE(platform) << platform.error();
  EXPECT_FALSE((*platform)->hasWebViewRuntime());

  std::atomic<bool> dialogSeen{false}, windowBeforeDialog{false}, openAfterLink{false};
  std::atomic<int> openedBeforeClose{-1};
  std::wstring content;
  std::jthread driver([&] {
    const HWND dialog = waitForWindow(L"#32770", L"Error");
    if (dialog == nullptr) return;
    dialogSeen = true;
    windowBeforeDialog = testing::findWindowOf(L"QuollaWindow", L"Quolla") != nullptr;
    content = clickTheLinkOf(dialog);
    std::this_thread::sleep_for(200ms);
    openAfterLink = IsWindow(dialog) != FALSE;
    openedBeforeClose = static_cast<int>(opened.size());
    SendMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
  });

  const auto created = createMainWindowThenEnd(**platform);
  driver.join();
  ASSERT_TRUE(dialogSeen) << "no task dialog titled \"Error\" appeared";
  EXPECT_TRUE(windowBeforeDialog) << "the dialog came before the window";
  EXPECT_NE(content.find(L"Could not find the WebView2 Runtime."), std::wstring::npos);
  EXPECT_NE(content.find(
                L"You may have it installed on another user account, but it is not available for this one."),
            std::wstring::npos);
  EXPECT_EQ(openedBeforeClose, 1) << "the link did not reach the default handler";
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.front(), webViewDownloadAddress);
  EXPECT_TRUE(openAfterLink) << "the dialog closed when its link was activated";
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "no web-view runtime is installed");
  EXPECT_EQ(record.made, 0);
}

// The dialog's callback is called by the system: a link whose address cannot be opened (a throw
// of the opener) is reported, and the dialog stays open as after any other click.
TEST(WindowsPlatform, ALinkThatCannotBeOpenedIsReportedAndTheMissingRuntimeDialogStaysOpen) {
  WebViewRecord record;
  auto parts = recordingParts(record, false);
  parts.openAddress = [](const std::wstring&) { throw std::runtime_error("no program opens the address"); };
  auto platform = makeWindowsPlatform(std::move(parts));
  ASSERT_TRUE(platform) << platform.error();
  std::atomic<bool> dialogSeen{false}, clicked{false}, openAfterLink{false};
  std::jthread driver([&] {
    const HWND dialog = waitForWindow(L"#32770", L"Error");
    if (dialog == nullptr) return;
    dialogSeen = true;
    clicked = !clickTheLinkOf(dialog).empty();
    std::this_thread::sleep_for(200ms);
    openAfterLink = IsWindow(dialog) != FALSE;
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(dialog, TDM_CLICK_BUTTON, IDOK, 0, SMTO_NORMAL, 10'000, &ignored);
  });
  std::expected<void, std::string> created;
  const std::string said = standardErrorOf([&] { created = createMainWindowThenEnd(**platform); });
  driver.join();
  ASSERT_TRUE(dialogSeen) << "no task dialog titled \"Error\" appeared";
  EXPECT_TRUE(clicked) << "the dialog did not take the click on its link within 10 s";
  EXPECT_TRUE(openAfterLink) << "the dialog closed when its link could not be opened";
  EXPECT_EQ(said, "the missing-runtime dialog failed: no program opens the address\n");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "no web-view runtime is installed");
}

// The dialog's close box (and Esc, which wine ignores on a dialog with only OK) dismisses it as
// OK does; the window fails all the same.
TEST(WindowsPlatform, TheMissingRuntimeDialogClosesFromItsCloseBoxWithTheErrorIconAndTheWindowFails) {
  WebViewRecord record;
  auto platform = makeWindowsPlatform(recordingParts(record, false));
  ASSERT_TRUE(platform) << platform.error();
  std::atomic<bool> dialogSeen{false}, closedByCloseBox{false}, errorIcon{false};
  std::jthread driver([&] {
    const HWND dialog = waitForWindow(L"#32770", L"Error");
    if (dialog == nullptr) return;
    dialogSeen = true;
    struct IconSearch {
      HICON wanted;
      bool found = false;
    } search{LoadIconW(nullptr, IDI_ERROR)};
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
          auto* search = reinterpret_cast<IconSearch*>(data);
          if (reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)) == search->wanted)
            search->found = true;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    errorIcon = search.found;
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (IsWindow(dialog) != FALSE && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    closedByCloseBox = IsWindow(dialog) == FALSE;
    // A dialog the close box left open is closed here, so the case ends.
    if (!closedByCloseBox) SendMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
  });
  const auto created = createMainWindowThenEnd(**platform);
  driver.join();
  ASSERT_TRUE(dialogSeen) << "no task dialog titled \"Error\" appeared";
  EXPECT_TRUE(closedByCloseBox) << "the close box did not close the dialog within 10 s";
  EXPECT_TRUE(errorIcon) << "the dialog does not show the system's error icon";
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "no web-view runtime is installed");
}

// Each queue through which the program hands work to its windows' thread: a task that runs a
// modal box (the hang prompt, the give-up box, the missing-runtime dialog) holds its own thread
// until the user answers, and the tasks queued behind it, or posted while it is open, must run
// inside the box's loop meanwhile, in their order.
TEST(TaskQueues, TasksBehindAModalBoxRunWhileItIsOpen) {
  using Post = std::function<void(std::function<void()>)>;
  struct Queue {
    const char* name;
    // Runs the queue's loop on the calling thread, once `start` has posted the first tasks.
    std::function<void(const std::function<void(const Post&)>& start)> run;
  };
  Post post;
  const Queue queues[] = {
      {"the web view's mailbox",
       [&](const auto& start) {
         auto mailbox = windows::Mailbox::open();
         ASSERT_NE(mailbox, nullptr);
         post = [mailbox](std::function<void()> task) { mailbox->post(std::move(task)); };
         start(post);
         MSG message{};
         while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
         mailbox->close();
       }},
      {"the platform's event loop",
       [&](const auto& start) {
         WebViewRecord record;
         auto platform = makeWindowsPlatform(recordingParts(record));
         ASSERT_TRUE(platform) << platform.error();
         post = [host = platform->get()](std::function<void()> task) { host->post(std::move(task)); };
         (*platform)->run([&] { start(post); });
       }},
  };
  for (const auto& queue : queues) {
    SCOPED_TRACE(queue.name);
    const DWORD loopThread = GetCurrentThreadId();
    std::vector<std::string> ran;  // the loop's thread only
    bool boxOpen = false;
    std::atomic<int> runBeside{0};
    auto beside = [&](const char* which) {
      return [&, which] {
        ran.push_back(std::string(which) + (boxOpen ? " ran while the box was open" : " ran after the box"));
        ++runBeside;
      };
    };
    std::string failure;
    std::jthread driver;
    queue.run([&](const Post& post) {
      post([&] {
        boxOpen = true;
        MessageBoxW(nullptr, L"A task waits for the user.", L"Modal task", MB_OK);
        boxOpen = false;
        ran.push_back("the box closed");
      });
      post(beside("the task queued behind it"));
      driver = std::jthread([&, post] {
        const HWND box = waitForWindow(L"#32770", L"Modal task", 30s);
        if (box == nullptr) {
          failure = "no message box titled \"Modal task\" within 30 s";
        } else {
          post(beside("a task posted while it is open"));
          const auto deadline = std::chrono::steady_clock::now() + 10s;
          while (runBeside < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
          SendMessageW(box, WM_COMMAND, IDOK, 0);
        }
        // The quit message also ends a box that was never found; the loop ends with it.
        PostThreadMessageW(loopThread, WM_QUIT, 0, 0);
      });
    });
    driver.join();
    ASSERT_EQ(failure, "");
    EXPECT_EQ(ran, (std::vector<std::string>{"the task queued behind it ran while the box was open",
                                             "a task posted while it is open ran while the box was open",
                                             "the box closed"}));
  }
}

// A task is run from the message loop, whose frames know no C++ exception: one that throws is
// reported on standard error, naming its queue, and the queue goes on with the tasks behind it.
TEST(TaskQueues, ATaskThatThrowsIsReportedAndTheTasksBehindItStillRun) {
  using Post = std::function<void(std::function<void()>)>;
  struct Queue {
    const char* name;
    const char* says;
    // Runs the queue's loop on the calling thread once `start` has posted the tasks; ends when a
    // task quits the thread's loop.
    std::function<void(const std::function<void(const Post&)>& start)> run;
  };
  const Queue queues[] = {
      {"the web view's mailbox", "a task of the web view failed: the task gave up\n",
       [](const auto& start) {
         auto mailbox = windows::Mailbox::open();
         ASSERT_NE(mailbox, nullptr);
         start([mailbox](std::function<void()> task) { mailbox->post(std::move(task)); });
         MSG message{};
         while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
         mailbox->close();
       }},
      {"the web view's mailbox, after a delay", "a task of the web view failed: the task gave up\n",
       [](const auto& start) {
         auto mailbox = windows::Mailbox::open();
         ASSERT_NE(mailbox, nullptr);
         start([mailbox](std::function<void()> task) { mailbox->postAfter(10ms, std::move(task)); });
         MSG message{};
         while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
         mailbox->close();
       }},
      {"the platform's event loop", "a task of the event loop failed: the task gave up\n",
       [](const auto& start) {
         WebViewRecord record;
         auto platform = makeWindowsPlatform(recordingParts(record));
         ASSERT_TRUE(platform) << platform.error();
         Watchdog watchdog(**platform, 30s);
         Platform* host = platform->get();
         host->run([&] { start([host](std::function<void()> task) { host->post(std::move(task)); }); });
         EXPECT_FALSE(watchdog.fired()) << "the loop did not end after the task behind the throwing one";
       }},
  };
  for (const auto& queue : queues) {
    SCOPED_TRACE(queue.name);
    std::vector<std::string> ran;
    const std::string said = standardErrorOf([&] {
      queue.run([&](const Post& post) {
        post([&] {
          ran.push_back("the throwing task");
          throw std::runtime_error("the task gave up");
        });
        post([&] {
          ran.push_back("the task behind it");
          PostQuitMessage(0);
        });
      });
    });
    EXPECT_EQ(ran, (std::vector<std::string>{"the throwing task", "the task behind it"}));
    EXPECT_EQ(said, queue.says);
  }
}

// The window's procedure is called by the system too: a throw in it (here the web view's, as the
// window is resized) answers the message with 0, is reported, and the window goes on.
TEST(WindowsPlatform, AThrowInTheWindowsProcedureIsReportedAndTheWindowGoesOn) {
  class ThrowingWebView final : public WindowsWebView {
   public:
    void resize(const RECT& bounds) override {
      if (bounds.right == 640) throw std::runtime_error("the web view could not follow");
      last = bounds;
    }
    RECT last{};
  };
  ThrowingWebView* view = nullptr;
  WindowsParts parts;
  parts.findRuntime = [] { return true; };
  parts.makeWebView = [&](HWND,
                          WebViewOptions) -> std::expected<std::unique_ptr<WindowsWebView>, std::string> {
    auto made = std::make_unique<ThrowingWebView>();
    view = made.get();
    return made;
  };
  auto platform = makeWindowsPlatform(std::move(parts));
  ASSERT_TRUE(platform) << platform.error();
  LONG afterwards = 0;
  bool stillThere = false;
  int code = -1;
  const std::string said = standardErrorOf([&] {
    Watchdog watchdog(**platform, 30s);
    code = (*platform)->run([&] {
      auto created = (*platform)->createWindow(mainWindow(), WebViewOptions{});
      ASSERT_TRUE(created) << created.error();
      const HWND window = testing::findWindowOf(L"QuollaWindow", L"Quolla");
      RECT frame{};
      GetWindowRect(window, &frame);
      RECT client{};
      GetClientRect(window, &client);
      // A client area 640 wide throws; one 700 wide is followed again.
      const LONG border = (frame.right - frame.left) - client.right;
      SetWindowPos(window, nullptr, 0, 0, 640 + border, 480, SWP_NOMOVE | SWP_NOZORDER);
      SetWindowPos(window, nullptr, 0, 0, 700 + border, 480, SWP_NOMOVE | SWP_NOZORDER);
      afterwards = view->last.right;
      stillThere = IsWindow(window) != FALSE;
      PostMessageW(window, WM_CLOSE, 0, 0);
    });
    EXPECT_FALSE(watchdog.fired()) << "the loop did not end after the window was closed";
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(stillThere);
  EXPECT_EQ(afterwards, 700) << "the window stopped following its size after the throw";
  EXPECT_EQ(said, "the window's procedure failed: the web view could not follow\n");
}

TEST(ComCallbacks, AHandlerThatThrowsAnswersAFailureCodeAndSaysWhyOnStandardError) {
  struct Case {
    const char* name;
    std::function<HRESULT()> body;
    HRESULT answer;
    const char* says;
  };
  const Case cases[] = {
      {"no memory", []() -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY,
       "a handler of the web view failed: std::bad_alloc\n"},
      {"a failure with a message", []() -> HRESULT { throw std::runtime_error("the answer went wrong"); },
       E_FAIL, "a handler of the web view failed: the answer went wrong\n"},
      {"something that is no exception", []() -> HRESULT { throw 7; }, E_FAIL,
       "a handler of the web view failed: a failure that carries no message\n"},
      {"no failure", []() -> HRESULT { return S_FALSE; }, S_FALSE, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto handler = windows::makeCallback<ICoreWebView2ExecuteScriptCompletedHandler>(
        [&](HRESULT, LPCWSTR) -> HRESULT { return row.body(); });
    HRESULT answer = E_PENDING;
    const std::string said = standardErrorOf([&] { answer = handler->Invoke(S_OK, L"null"); });
    EXPECT_EQ(answer, row.answer);
    EXPECT_EQ(said, row.says);
  }
}

// The runtime calls the program's handlers from frames of its own that catch no C++ exception;
// the stand-in, told to catch nothing either, shows that none leaves the program's handlers: the
// web view goes on, its next message is handled, and the window closes as usual.
TEST(ComCallbacks, AHandlerThatThrowsLeavesTheRuntimeRunning) {
  const TemporaryFolder temporary("quolla-platform-throwing-handler-");
  const testing::EnvironmentSwitch uncaught("QUOLLA_STANDIN_UNCAUGHT", "handlers");
  testing::StandInLink link;
  WindowsParts parts;
  parts.makeWebView = makeEdgeWebView;
  parts.findRuntime = [] { return true; };
  auto made = makeWindowsPlatform(std::move(parts));
  ASSERT_TRUE(made) << made.error();
  Platform& host = **made;
  const auto& dataFolder = temporary.path();

  std::mutex mutex;
  std::vector<std::string> handled;
  WebViewOptions webview;
  webview.label = "main";
  webview.firstPath = "/";
  webview.dataFolder = dataFolder;
  webview.schemes.push_back(
      {"quolla", [](SchemeRequest, SchemeResponder respond) {
         const std::string page = "<!DOCTYPE html>";
         respond({200, {{"Content-Type", "text/html"}}, Bytes(page.begin(), page.end())});
       }});
  webview.messageHandler = [&](ChannelMessage message) {
    {
      std::lock_guard lock(mutex);
      handled.push_back(message.text);
    }
    if (message.text == "throw") throw std::runtime_error("the handler gave up");
  };

  std::string failure;
  testing::Json thrown, after;
  std::jthread driver([&] {
    auto failed = [&](const testing::Json& value) {
      if (value.is_null() && failure.empty()) failure = link.failure();
      return value.is_null();
    };
    if (!link.accept()) {
      failure = link.failure();
      host.exit(3);
      return;
    }
    const auto created = link.waitForState([](const auto& state) { return !state["documents"].empty(); },
                                           "the first document");
    if (!failed(created)) {
      // The stand-in's own wait for the program is short: a handler's exception that got away
      // leaves the command unanswered.
      thrown = link.ask(
          {{"do", "message"}, {"source", "http://quolla.localhost/"}, {"text", "throw"}, {"wait", 5000}});
      after = link.ask(
          {{"do", "message"}, {"source", "http://quolla.localhost/"}, {"text", "after"}, {"wait", 5000}});
      failed(thrown);
      failed(after);
    }
    if (link.ask({{"do", "close"}}).is_null()) host.exit(4);
  });
  WindowOptions window;
  window.label = "main";
  window.title = "Quolla";
  std::string creation;
  int code = -1;
  const std::string said = standardErrorOf([&] {
    code = host.run([&] {
      if (auto created = host.createWindow(window, std::move(webview)); !created) {
        creation = created.error();
        host.exit(3);
      }
    });
  });
  driver.join();

  ASSERT_EQ(creation, "");
  ASSERT_EQ(failure, "");
  EXPECT_EQ(thrown, testing::Json::object()) << "the stand-in did not finish delivering the message";
  EXPECT_EQ(after, testing::Json::object());
  EXPECT_EQ(handled, (std::vector<std::string>{"throw", "after"}));
  EXPECT_NE(said.find("a handler of the web view failed: the handler gave up\n"), std::string::npos) << said;
  EXPECT_EQ(code, 0) << "the window did not close as usual";
}

}  // namespace
}  // namespace quolla::platform
