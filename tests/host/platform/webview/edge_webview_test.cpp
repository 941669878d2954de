// The Edge web view in a window of the Windows platform, against the stand-in runtime: how it is
// created (data folder, settings, page scripts before the first navigation, interception of both
// served schemes), how intercepted requests reach the scheme handlers and their answers go back
// (at once, or later from a worker through the deferral), the message channel and where its
// answers run, dropped files and links (and a drop handler that throws), the bounded reload of a
// failed renderer, resizing and the display's scale, and closing the window; and the apartment
// the runtime needs. Each case has a data folder of its own and leaves nothing behind: the whole
// program runs in one process as well as case by case.

#include <gtest/gtest.h>

#include <windows.h>
// windows.h first: the component model's declarations need it.
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

#include <quolla/platform/edge_webview.hpp>

#include "standard_error.hpp"
#include "standin_link.hpp"
#include "temporary_folder.hpp"
#include "window_driver.hpp"

namespace quolla::platform {
namespace {

using testing::bytesOf;
using testing::headerOf;
using testing::Json;
using testing::StandInLink;
using testing::TemporaryFolder;
using testing::textOf;
using namespace std::chrono_literals;

// Runs this thread's messages (the stand-in answers on the thread of the web view's window) until
// `done` is set by another thread, or for at most `bound`.
void pumpMessagesUntil(const std::atomic<bool>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  MSG message{};
  while (!done && std::chrono::steady_clock::now() < deadline) {
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }
}

struct Seen {
  std::mutex mutex;
  std::vector<SchemeRequest> requests;
  std::vector<ChannelMessage> messages;
  std::vector<std::filesystem::path> drops;
};

bool firstDocumentAnswered(const Json& state) {
  return !state["documents"].empty() && state["documents"][0].contains("answer");
}

// A dropped path with this name makes the test's drop handler throw.
const std::filesystem::path throwingDrop = L"C:\\trees\\throw.json";

// A window of the Windows platform whose web view answers with handlers of the test's own: the
// asset scheme at once with the address it saw, the ipc scheme later from another thread with the
// body it got, and each channel message with a script naming its text.
struct Harness {
  StandInLink link;
  std::unique_ptr<Platform> host;
  Seen seen;
  TemporaryFolder folder{"quolla-edge-webview-"};
  const std::filesystem::path& dataFolder = folder.path();
  std::string creation;

  Harness() {
    WindowsParts parts;
    parts.makeWebView = makeEdgeWebView;
    parts.findRuntime = [] { return true; };
    if (auto made = makeWindowsPlatform(std::move(parts))) host = std::move(*made);
  }

  WebViewOptions options() {
    WebViewOptions webview;
    webview.label = "main";
    webview.firstPath = "/";
    webview.pageScripts = {"/* first */", "/* second */"};
    webview.dataFolder = dataFolder;
    webview.schemes.push_back(
        {"quolla", [this](SchemeRequest request, SchemeResponder respond) {
           const std::string body = "<!DOCTYPE html>" + request.address;
           {
             std::lock_guard lock(seen.mutex);
             seen.requests.push_back(std::move(request));
           }
           respond({200, {{"Content-Type", "text/html"}}, Bytes(body.begin(), body.end())});
         }});
    webview.schemes.push_back({"ipc", [this](SchemeRequest request, SchemeResponder respond) {
                                 Bytes body = request.body;
                                 {
                                   std::lock_guard lock(seen.mutex);
                                   seen.requests.push_back(std::move(request));
                                 }
                                 // Answered from another thread, after the handler has returned,
                                 // letting the page's origin read it as the bridge does.
                                 std::thread([respond, body] {
                                   std::this_thread::sleep_for(50ms);
                                   respond({200,
                                            {{"Ipc-Response", "ok"},
                                             {"Access-Control-Allow-Origin", "*"},
                                             {"Access-Control-Allow-Headers", "*"}},
                                            body});
                                 }).detach();
                               }});
    webview.dropHandler = [this](std::vector<std::filesystem::path> paths) {
      if (std::ranges::find(paths, throwingDrop) != paths.end())
        throw std::runtime_error("the dropped tree could not be taken");
      std::lock_guard lock(seen.mutex);
      seen.drops.insert(seen.drops.end(), paths.begin(), paths.end());
    };
    webview.messageHandler = [this](ChannelMessage message) {
      message.evaluate("answer(" + message.text + ")");
      std::lock_guard lock(seen.mutex);
      seen.messages.push_back(std::move(message));
    };
    return webview;
  }

  // Runs the loop with the window while `drive` works the stand-in from a thread of its own,
  // then closes the window (unless `drive` said the window is gone); answers the loop's exit code.
  int run(const std::function<void(StandInLink&)>& drive, bool closeAfterwards = true) {
    std::thread driver([&] {
      drive(link);
      // The user closes the window; without a link the loop is ended so that the test can report.
      if (closeAfterwards && link.ask({{"do", "close"}}).is_null()) host->exit(4);
    });
    WindowOptions window;
    window.label = "main";
    window.title = "Quolla";
    const int code = host->run([&] {
      if (auto created = host->createWindow(window, options()); !created) {
        creation = created.error();
        host->exit(3);
      }
    });
    driver.join();
    return code;
  }

  // Runs `drive` once the first document is answered, with that state; a failure on the way is
  // `failure`'s, and the window is closed afterwards. Answers the loop's exit code.
  int runOnceLoaded(std::string& failure,
                    const std::function<void(StandInLink&, const Json& created)>& drive) {
    return run([&](StandInLink& link) {
      if (!link.accept()) {
        failure = link.failure();
        return;
      }
      const Json created = link.waitForState(firstDocumentAnswered, "the first document's answer");
      if (created.is_null()) {
        failure = link.failure();
        return;
      }
      drive(link, created);
    });
  }
};

// Fills `failure` with the link's when `value` is null (a wait that ran out); says whether it was.
bool missed(const Json& value, const StandInLink& link, std::string& failure) {
  if (value.is_null() && failure.empty()) failure = link.failure();
  return value.is_null();
}

// Created with the data folder and no browser folder; settings; scripts before the navigation.
TEST(EdgeWebView, IsCreatedWithItsDataFolderSettingsAndEveryScriptBeforeTheFirstPage) {
  Harness harness;
  ASSERT_TRUE(harness.host);
  std::string failure;
  Json created;
  const int code = harness.runOnceLoaded(failure, [&](StandInLink&, const Json& state) { created = state; });
  ASSERT_EQ(harness.creation, "");
  ASSERT_EQ(failure, "");
  EXPECT_EQ(code, 0);
  ASSERT_EQ(created["environments"].size(), 1u);
  EXPECT_EQ(created["environments"][0]["userDataFolder"], harness.dataFolder.string());
  EXPECT_TRUE(created["environments"][0]["browserFolder"].is_null());
  EXPECT_EQ(created["settings"], Json::parse(R"([["IsScriptEnabled",true],["IsWebMessageEnabled",true],
                                                 ["IsZoomControlEnabled",false]])"));
  EXPECT_TRUE(created["controller"].value("allowExternalDrop", true))
      << "with drops from outside off, no text could be dropped into the page's fields";
  EXPECT_EQ(created["controller"]["visible"], true);
  ASSERT_EQ(created["scripts"].size(), 3u);
  EXPECT_NE(created["scripts"][0].get<std::string>().find("chrome.webview"), std::string::npos);
  EXPECT_EQ(created["scripts"][1], "/* first */");
  EXPECT_EQ(created["scripts"][2], "/* second */");
  EXPECT_EQ(created["filters"], Json::parse(R"([["http://quolla.*",0],["http://ipc.*",0]])"));
  ASSERT_EQ(created["navigations"].size(), 1u);
  EXPECT_EQ(created["navigations"][0]["uri"], "http://quolla.localhost/");
  EXPECT_EQ(created["documents"][0]["scripts"], 3) << "every page script is in place before the first page";
  EXPECT_EQ(textOf(created["documents"][0]["answer"]["response"]), "<!DOCTYPE html>quolla://localhost/");
}

// Addresses as the handlers see them, answered at once or by a worker through the deferral;
// other addresses are left to the runtime.
TEST(EdgeWebView, ServesBothSchemesAtOnceOrLaterFromAWorkerAndLeavesOtherAddressesToTheRuntime) {
  Harness harness;
  ASSERT_TRUE(harness.host);
  std::string failure;
  Json css, otherHost, remote, ipc;
  const int code = harness.runOnceLoaded(failure, [&](StandInLink& link, const Json&) {
    css = link.request("GET", "http://quolla.localhost/assets/index.css?v=1#top");
    otherHost = link.request("GET", "http://quolla.example/");
    remote = link.request("GET", "https://example.com/");
    ipc = link.request("POST", "http://ipc.localhost/plugin%3Afs%7Cexists",
                       Json::array({Json::array({"Origin", "http://quolla.localhost"}),
                                    Json::array({"Content-Type", "application/octet-stream"}),
                                    Json::array({"Ipc-Body-Length", "4"})}),
                       Json::array({0, 1, 2, 255}));
    for (const Json* answer : {&css, &otherHost, &remote, &ipc}) missed(*answer, link, failure);
  });
  ASSERT_EQ(harness.creation, "");
  ASSERT_EQ(failure, "");
  EXPECT_EQ(code, 0);

  EXPECT_EQ(css["deferred"], false) << "an answer given at once needs no deferral";
  EXPECT_EQ(headerOf(css["response"], "Content-Type"), "text/html");
  EXPECT_EQ(css["response"]["status"], 200);
  EXPECT_EQ(css["response"]["reason"], "OK");
  EXPECT_EQ(textOf(otherHost["response"]), "<!DOCTYPE html>quolla://example/");
  EXPECT_EQ(remote["intercepted"], false);

  // A worker's answer through the deferral, bytes untouched both ways.
  EXPECT_EQ(ipc["deferred"], true);
  EXPECT_EQ(ipc["response"]["body"], Json::array({0, 1, 2, 255}));
  EXPECT_EQ(headerOf(ipc["response"], "Ipc-Response"), "ok");
  EXPECT_EQ(ipc["preflight"]["response"]["status"], 200)
      << "the runtime asks before a request across origins";
  std::lock_guard lock(harness.seen.mutex);
  const auto& requests = harness.seen.requests;
  ASSERT_GE(requests.size(), 4u);
  const auto& document = requests[0];
  EXPECT_EQ(document.method, "GET");
  EXPECT_EQ(document.webviewLabel, "main");
  const auto& cssSeen = requests[1];
  EXPECT_EQ(cssSeen.address, "quolla://localhost/assets/index.css?v=1#top");
  EXPECT_EQ(cssSeen.path, "/assets/index.css");
  const auto& ipcSeen = *std::ranges::find(requests, "POST", &SchemeRequest::method);
  EXPECT_EQ(ipcSeen.method, "POST");
  EXPECT_EQ(ipcSeen.path, "/plugin%3Afs%7Cexists");
  EXPECT_EQ(ipcSeen.body, Bytes({0, 1, 2, 255}));
  EXPECT_EQ(ipcSeen.headers, Headers({{"Origin", "http://quolla.localhost"},
                                      {"Content-Type", "application/octet-stream"},
                                      {"Ipc-Body-Length", "4"}}));
}

// Each message is judged by its own page's address: a text of the app page is answered in it; one
// whose page has since gone elsewhere is not.
TEST(EdgeWebView, AnswersAMessageOnlyInThePageOfTheApplicationsOrigin) {
  Harness harness;
  ASSERT_TRUE(harness.host);
  std::string failure;
  Json afterMessages;
  const int code = harness.runOnceLoaded(failure, [&](StandInLink& link, const Json&) {
    link.ask({{"do", "message"}, {"source", "http://quolla.localhost/settings"}, {"text", "1"}});
    link.ask({{"do", "message"}, {"source", "https://elsewhere.example/"}, {"text", "2"}});
    afterMessages = link.waitForState([](const Json& state) { return !state["executed"].empty(); },
                                      "the answer script of the first message");
    missed(afterMessages, link, failure);
  });
  ASSERT_EQ(harness.creation, "");
  ASSERT_EQ(failure, "");
  EXPECT_EQ(code, 0);
  {
    std::lock_guard lock(harness.seen.mutex);
    const auto& messages = harness.seen.messages;
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].pageUrl, "http://quolla.localhost/settings");
    EXPECT_EQ(messages[0].webviewLabel, "main");
    EXPECT_EQ(messages[1].pageUrl, "https://elsewhere.example/");
  }
  ASSERT_EQ(afterMessages["executed"].size(), 1u) << "an answer never runs in a page of another origin";
  EXPECT_EQ(afterMessages["executed"][0]["script"], "answer(1)");
}

// Files dropped on the web view's window reach the drop handler; a dropped link is refused, and
// the runtime's own drop handling takes neither.
TEST(EdgeWebView, TakesDroppedFilesAndRefusesADroppedLink) {
  Harness harness;
  ASSERT_TRUE(harness.host);
  std::string failure;
  Json filesDropped, linkDropped, afterDrops;
  const int code = harness.runOnceLoaded(failure, [&](StandInLink& link, const Json&) {
    filesDropped = link.ask({{"do", "drop"}, {"paths", {"C:\\trees\\Tree.json", "C:\\trees\\more"}}});
    linkDropped = link.ask({{"do", "drop"}, {"text", "https://example.com/"}});
    afterDrops = link.ask({{"do", "state"}});
    for (const Json* answer : {&filesDropped, &linkDropped, &afterDrops}) missed(*answer, link, failure);
  });
  ASSERT_EQ(harness.creation, "");
  ASSERT_EQ(failure, "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(filesDropped["taken"], true) << filesDropped.dump();
  EXPECT_EQ(linkDropped["taken"], false) << linkDropped.dump();
  EXPECT_EQ(afterDrops["drops"], Json::array()) << "the runtime's own drop handling took a drop";
  std::lock_guard lock(harness.seen.mutex);
  EXPECT_EQ(harness.seen.drops,
            (std::vector<std::filesystem::path>{L"C:\\trees\\Tree.json", L"C:\\trees\\more"}));
}

// OLE's drag loop calls the drop target from frames that know no C++ exception (the stand-in,
// told to catch nothing, neither): a drop handler that throws refuses that drop with a failure,
// says why on standard error, and the next drop is taken as usual.
TEST(EdgeWebView, ADropHandlerThatThrowsRefusesThatDropAndTheNextIsTaken) {
  const testing::EnvironmentSwitch uncaught("QUOLLA_STANDIN_UNCAUGHT", "handlers");
  Harness harness;
  ASSERT_TRUE(harness.host);
  std::string failure;
  Json thrown, next;
  int code = -1;
  const std::string said = testing::standardErrorOf([&] {
    code = harness.runOnceLoaded(failure, [&](StandInLink& link, const Json&) {
      thrown = link.ask({{"do", "drop"}, {"paths", {throwingDrop.string()}}});
      next = link.ask({{"do", "drop"}, {"paths", {"C:\\trees\\Tree.json"}}});
      for (const Json* answer : {&thrown, &next}) missed(*answer, link, failure);
    });
  });
  ASSERT_EQ(harness.creation, "");
  ASSERT_EQ(failure, "");
  EXPECT_EQ(code, 0) << "the window did not close as usual";
  EXPECT_EQ(thrown["taken"], false) << thrown.dump();
  EXPECT_EQ(thrown["effect"], DROPEFFECT_NONE) << thrown.dump();
  EXPECT_EQ(thrown["result"], static_cast<long>(E_FAIL)) << thrown.dump();
  EXPECT_EQ(next["taken"], true) << next.dump();
  EXPECT_NE(said.find("the drop target failed: the dropped tree could not be taken\n"), std::string::npos)
      << said;
  std::lock_guard lock(harness.seen.mutex);
  EXPECT_EQ(harness.seen.drops, (std::vector<std::filesystem::path>{L"C:\\trees\\Tree.json"}));
}

TEST(EdgeWebView, FillsTheWindowsClientAreaWhenTheWindowIsResized) {
  Harness harness;
  ASSERT_TRUE(harness.host);
  std::string failure;
  RECT resized{}, client{};
  const int code = harness.runOnceLoaded(failure, [&](StandInLink& link, const Json& created) {
    const auto window = reinterpret_cast<HWND>(created["controller"]["parent"].get<std::intptr_t>());
    SetWindowPos(window, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(window, &client);
    const Json state = link.waitForState(
        [&](const Json& state) {
          const auto& bounds = state["controller"]["bounds"];
          return bounds[2] == client.right && bounds[3] == client.bottom;
        },
        "the web view's bounds to follow the window's new client area");
    if (missed(state, link, failure)) return;
    const auto& bounds = state["controller"]["bounds"];
    resized = {bounds[0], bounds[1], bounds[2], bounds[3]};
  });
  ASSERT_EQ(harness.creation, "");
  ASSERT_EQ(failure, "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(resized.right, client.right);
  EXPECT_EQ(resized.bottom, client.bottom);
  EXPECT_GT(client.right, 0);
}

// A frame's renderer is not the page's, nor is a renderer that is only busy; the page never goes
// elsewhere; three failures reload the app page, and the next gives up: the user is told, the
// window closes and the loop ends with 1.
TEST(EdgeWebView, ReloadsTheApplicationsPageThreeTimesAMinuteAndThenGivesUp) {
  Harness harness;
  ASSERT_TRUE(harness.host);
  std::string failure;
  Json afterFailures;
  std::wstring gaveUp;  // the message box's text
  // The drive ends with the window closed by a page that failed too often; a failure of the drive
  // ends the loop with 4.
  const int code = harness.run(
      [&](StandInLink& link) {
        const auto drive = [&] {
          if (!link.accept()) return;
          if (link.waitForState(firstDocumentAnswered, "the first document's answer").is_null()) return;
          link.ask({{"do", "fail"}, {"kind", 3}});
          link.ask({{"do", "fail"}, {"kind", 1}});
          link.ask({{"do", "fail"}, {"kind", 2}});
          link.ask({{"do", "navigate"}, {"uri", "https://elsewhere.example/"}});
          link.ask({{"do", "fail"}, {"kind", 1}});
          link.ask({{"do", "fail"}, {"kind", 1}});
          link.ask({{"do", "fail"}, {"kind", 1}});
          afterFailures = link.ask({{"do", "state"}});
          if (afterFailures.is_null()) return;
          const HWND box = testing::waitForWindow(L"#32770", L"Quolla", 20s);
          if (box == nullptr) {
            failure = "no message box titled \"Quolla\" within 20 s after the page failed a fourth time";
            return;
          }
          // The icon is a static control too; the text is the one with words in it.
          for (HWND control = FindWindowExW(box, nullptr, L"Static", nullptr); control != nullptr;
               control = FindWindowExW(box, control, L"Static", nullptr)) {
            if (const std::wstring words = testing::textOf(control); !words.empty()) gaveUp = words;
          }
          SendMessageW(box, WM_COMMAND, IDOK, 0);
        };
        drive();
        if (failure.empty() && afterFailures.is_null()) failure = link.failure();
        if (!failure.empty()) harness.host->exit(4);
      },
      false);
  ASSERT_EQ(harness.creation, "");
  ASSERT_EQ(failure, "");
  EXPECT_EQ(code, 1) << "a page that keeps failing ends the loop with 1";
  EXPECT_NE(gaveUp.find(L"It ended four times within a minute"), std::wstring::npos);
  std::vector<std::string> hows;
  for (const auto& navigation : afterFailures["navigations"]) hows.push_back(navigation["how"]);
  EXPECT_EQ(hows, (std::vector<std::string>{"navigate", "reload", "page", "reload", "reload"}));
  EXPECT_EQ(afterFailures["navigations"][2]["cancelled"], true);
  EXPECT_EQ(afterFailures["source"], "http://quolla.localhost/");
}

TEST(EdgeWebView, FailsTheWindowWhenTheEnvironmentCannotBeCreated) {
  const testing::EnvironmentSwitch failing("QUOLLA_STANDIN_FAIL", "environment");
  WindowsParts parts;
  parts.makeWebView = makeEdgeWebView;
  parts.findRuntime = [] { return true; };
  auto made = makeWindowsPlatform(std::move(parts));
  ASSERT_TRUE(made) << made.error();
  Platform& host = **made;
  WebViewOptions webview;
  webview.label = "main";
  webview.schemes.push_back({"quolla", [](SchemeRequest, SchemeResponder respond) { respond({}); }});
  WindowOptions window;
  window.label = "main";
  std::string creation;
  const int code = host.run([&] {
    auto created = host.createWindow(window, std::move(webview));
    creation = created ? "" : created.error();
    host.exit(7);
  });
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(creation.starts_with("failed to create the web view's environment: ")) << creation;
}

}  // namespace
}  // namespace quolla::platform

namespace quolla::platform {
namespace {

// The runtime needs a single-threaded apartment that the program entered on the thread of its
// windows. wine enters one by itself on a thread whose window takes the focus, which must not
// pass for the program's own.
TEST(EdgeWebView, IsRefusedOnAThreadThatEnteredNoApartmentItself) {
  std::string creation;
  HRESULT apartment = E_FAIL;
  APTTYPE type{};
  std::thread([&] {
    const HWND window = CreateWindowExW(0, L"STATIC", L"no apartment", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                        300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetFocus(window);
    APTTYPEQUALIFIER qualifier{};
    apartment = CoGetApartmentType(&type, &qualifier);
    WebViewOptions webview;
    webview.label = "main";
    webview.schemes.push_back({"quolla", [](SchemeRequest, SchemeResponder respond) { respond({}); }});
    auto made = makeEdgeWebView(window, std::move(webview));
    creation = made ? "" : made.error();
    DestroyWindow(window);
  }).join();
  ASSERT_EQ(apartment, S_OK) << "wine made no apartment of its own here; the case shows nothing";
  EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << "apartment type " << type;
  EXPECT_TRUE(creation.starts_with("failed to create the web view's environment: ")) << creation;
  EXPECT_NE(creation.find("0x800401F0"), std::string::npos) << creation;
}

// A platform torn down with its window still open closes the web view while its window exists
// and OLE is still entered: the web view's drop targets come off windows that are still there.
TEST(EdgeWebView, IsClosedBeforeItsWindowGoesAndBeforeOleIsLeft) {
  Harness harness;
  ASSERT_TRUE(harness.host);
  std::string failure;
  const int code = harness.run(
      [&](StandInLink& link) {
        if (!link.accept() || link.waitForState([](const Json& state) { return !state["documents"].empty(); },
                                                "the first document")
                                  .is_null())
          failure = link.failure();
        harness.host->exit(0);
      },
      false);
  ASSERT_EQ(harness.creation, "");
  ASSERT_EQ(failure, "");
  EXPECT_EQ(code, 0);
  harness.host.reset();
  // The stand-in answers on this thread, which pumps while another asks.
  std::atomic<bool> done = false;
  Json state;
  std::thread asker([&] {
    state = harness.link.ask({{"do", "state"}});
    done = true;
  });
  pumpMessagesUntil(done, 30s);
  asker.join();
  ASSERT_FALSE(state.is_null()) << harness.link.failure();
  EXPECT_EQ(state["controller"]["closedWith"], Json({{"parent window", true}, {"ole", true}}))
      << state["controller"].dump();
}

// Drag and drop needs OLE on the thread of the windows, not only an apartment: Windows refuses
// RegisterDragDrop on a thread that entered COM with CoInitializeEx alone, and so does the
// stand-in (its "drops need ole"), so that a program entering the apartment so is caught.
TEST(EdgeWebView, TakesNoDropOnAThreadThatDidNotEnterOle) {
  Json dropped;
  std::string failure, creation;
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
      StandInLink link;
      const HWND window = CreateWindowExW(0, L"STATIC", L"no OLE", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                          300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
      WebViewOptions webview;
      webview.label = "main";
      webview.schemes.push_back({"quolla", [](SchemeRequest, SchemeResponder respond) {
                                   respond({200, {{"Content-Type", "text/html"}}, {}});
                                 }});
      webview.dropHandler = [](std::vector<std::filesystem::path>) {};
      // The creation waits on this thread's messages for the stand-in; should its answers never
      // come here, the quit message ends the wait and the case fails saying so.
      std::atomic<bool> createdOrGaveUp = false;
      std::atomic<bool> creationTimedOut = false;
      std::jthread creationLimit([&, thread = GetCurrentThreadId()](std::stop_token stop) {
        const auto deadline = std::chrono::steady_clock::now() + 40s;
        while (!stop.stop_requested() && !createdOrGaveUp && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(20ms);
        if (!createdOrGaveUp) {
          creationTimedOut = true;
          PostThreadMessageW(thread, WM_QUIT, 0, 0);
        }
      });
      auto made = makeEdgeWebView(window, std::move(webview));
      createdOrGaveUp = true;
      creationLimit.request_stop();
      creationLimit.join();
      creation = creationTimedOut ? "the web view was not created within 40 s on a thread of its own"
                 : made           ? ""
                                  : made.error();
      std::atomic<bool> done = false;
      std::thread driver([&] {
        if (made && link.accept()) {
          link.ask({{"do", "mode"}, {"name", "drops need ole"}});
          if (!link.waitForState(
                       [](const Json& state) { return state["controller"].value("page window", false); },
                       "the runtime's window of the first page")
                   .is_null())
            dropped = link.ask({{"do", "drop"}, {"paths", {"C:\\trees\\Tree.json"}}});
        }
        if (dropped.is_null()) failure = link.failure();
        done = true;
      });
      pumpMessagesUntil(done, 40s);
      driver.join();
      if (made) made->reset();
      DestroyWindow(window);
    }
    CoUninitialize();
  }).join();
  ASSERT_EQ(creation, "");
  ASSERT_EQ(failure, "");
  EXPECT_EQ(dropped["taken"], false) << dropped.dump();
  EXPECT_NE(dropped.value("why", "").find("E_OUTOFMEMORY"), std::string::npos) << dropped.dump();
}

TEST(EdgeWebView, MakesTheWebViewAgainWhenTheBrowserProcessExits) {
  Harness harness;
  ASSERT_TRUE(harness.host);
  Json again, answer;
  std::string failure;
  const int code = harness.run([&](StandInLink& link) {
    const auto firstAnswered = [](const Json& state) {
      return !state["documents"].empty() && state["documents"][0].contains("answer");
    };
    if (!link.accept() || link.waitForState(firstAnswered, "the first document's answer").is_null()) {
      failure = link.failure();
      return;
    }
    // The user went on to another page of the application.
    link.ask({{"do", "navigate"}, {"uri", "http://quolla.localhost/settings"}});
    if (link.waitForState([](const Json& state) { return state["documents"].size() >= 2; }, "the second page")
            .is_null()) {
      failure = link.failure();
      return;
    }
    link.ask({{"do", "fail"}, {"kind", 0}});
    again = link.waitForState(
        [](const Json& state) {
          return state["documents"].size() >= 3 && state["documents"][2].contains("answer");
        },
        "the page of the web view made again");
    answer = link.request("GET", "http://quolla.localhost/settings");
    if (again.is_null() || answer.is_null()) failure = link.failure();
  });
  ASSERT_EQ(harness.creation, "");
  ASSERT_EQ(failure, "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(again["environments"].size(), 2u);
  EXPECT_EQ(again["scripts"].size(), 6u) << "the new web view gets every page script again";
  EXPECT_EQ(again["documents"][2]["scripts"], 6);
  EXPECT_EQ(again["documents"][2]["uri"], "http://quolla.localhost/settings")
      << "the window came back on another page than the user's";
  EXPECT_EQ(textOf(answer["response"]), "<!DOCTYPE html>quolla://localhost/settings");
  std::lock_guard lock(harness.seen.mutex);
  EXPECT_EQ(harness.seen.requests.size(), 4u) << "each request reaches the handler once";
}

// ---- A display scaled to 150 % ----------------------------------------------------------------
// wine reads the display's DPI (its prefix's LogPixels) once, when a process starts; so the case
// runs in a process of its own, this program started again with the prefix at 144 dpi and only
// the scaled case in it. While it runs, every program the prefix starts is at 144 dpi: ctest runs
// the case alone (tests/host/platform/webview/CMakeLists.txt).

constexpr const char* scaledChildVariable = "QUOLLA_SCALED_DISPLAY_CASE";

// The client area is the window record's 800 by 600 in logical pixels, so 1200 by 900 at 144 dpi;
// moved to a display at 96 dpi (the system's WM_DPICHANGED with its suggested rectangle), the
// window takes that rectangle and the web view fills the new client area.
class ScaledDisplayCase : public ::testing::Test {
 public:
  void TestBody() override {
    Harness harness;
    ASSERT_TRUE(harness.host);
    std::string failure;
    UINT dpi = 0;
    RECT client{}, frameAfter{}, clientAfter{};
    Json bounds, boundsAfter;
    const RECT suggested{40, 30, 40 + 830, 30 + 660};
    const int code = harness.runOnceLoaded(failure, [&](StandInLink& link, const Json& created) {
      const auto window = reinterpret_cast<HWND>(created["controller"]["parent"].get<std::intptr_t>());
      dpi = GetDpiForWindow(window);
      GetClientRect(window, &client);
      bounds = created["controller"]["bounds"];
      SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
      GetWindowRect(window, &frameAfter);
      GetClientRect(window, &clientAfter);
      const Json state = link.waitForState(
          [&](const Json& state) {
            const auto& now = state["controller"]["bounds"];
            return now[2] == clientAfter.right && now[3] == clientAfter.bottom;
          },
          "the web view's bounds to follow the client area at 96 dpi");
      if (missed(state, link, failure)) return;
      boundsAfter = state["controller"]["bounds"];
    });
    ASSERT_EQ(harness.creation, "");
    ASSERT_EQ(failure, "");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dpi, 144u) << "the prefix's display is not at 144 dpi: the case shows nothing";
    EXPECT_EQ(client.right - client.left, 1200);
    EXPECT_EQ(client.bottom - client.top, 900);
    EXPECT_EQ(bounds, Json::array({0, 0, 1200, 900})) << "the web view does not fill the client area";
    EXPECT_EQ(frameAfter.left, suggested.left);
    EXPECT_EQ(frameAfter.top, suggested.top);
    EXPECT_EQ(frameAfter.right, suggested.right) << "the window did not take the suggested rectangle";
    EXPECT_EQ(frameAfter.bottom, suggested.bottom);
    EXPECT_EQ(boundsAfter, Json::array({0, 0, clientAfter.right, clientAfter.bottom}));
  }
};

// Registered only in the process started for it.
[[maybe_unused]] const bool scaledChildRegistered = [] {
  if (GetEnvironmentVariableA(scaledChildVariable, nullptr, 0) == 0) return false;
  ::testing::RegisterTest("ScaledDisplay", "TheClientAreaIsLogicalAndFollowsTheDisplaysScale", nullptr,
                          nullptr, __FILE__, __LINE__,
                          []() -> ::testing::Test* { return new ScaledDisplayCase; });
  return true;
}();

// The prefix's display DPI (HKCU\Control Panel\Desktop, LogPixels) set for as long as this lives,
// then put back as it was.
class DisplayDpi {
 public:
  explicit DisplayDpi(DWORD dpi) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr) != ERROR_SUCCESS)
      return;
    DWORD size = sizeof before_;
    hadValue_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&before_),
                                 &size) == ERROR_SUCCESS;
    set_ = RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                          sizeof dpi) == ERROR_SUCCESS;
  }
  ~DisplayDpi() {
    if (key_ == nullptr) return;
    if (hadValue_) {
      RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&before_),
                     sizeof before_);
    } else {
      RegDeleteValueW(key_, L"LogPixels");
    }
    RegCloseKey(key_);
  }
  DisplayDpi(const DisplayDpi&) = delete;
  DisplayDpi& operator=(const DisplayDpi&) = delete;
  [[nodiscard]] bool set() const { return set_; }

 private:
  HKEY key_ = nullptr;
  DWORD before_ = 0;
  bool hadValue_ = false;
  bool set_ = false;
};

TEST(EdgeWebView, SizesItsWindowInLogicalPixelsAndFollowsTheDisplaysScale) {
  TemporaryFolder folder{"quolla-scaled-display-"};
  const auto output = folder.path() / "scaled-case.txt";
  DWORD exitCode = STILL_ACTIVE;
  bool ended = false;
  {
    const DisplayDpi scaled(144);
    ASSERT_TRUE(scaled.set()) << "the prefix's LogPixels could not be set";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE file = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = std::wstring(L"\"") + self + L"\" --gtest_filter=ScaledDisplay.*";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = file;
    startup.hStdError = file;
    PROCESS_INFORMATION process{};
    const testing::EnvironmentSwitch child(scaledChildVariable, "1");
    const BOOL started = CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    CloseHandle(file);
    ASSERT_TRUE(started) << "the scaled case's process could not be started: error " << GetLastError();
    CloseHandle(process.hThread);
    ended = WaitForSingleObject(process.hProcess, 90'000) == WAIT_OBJECT_0;
    if (!ended) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, 10'000);
    }
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
  }
  std::ifstream in(output, std::ios::binary);
  const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  ASSERT_TRUE(ended) << "the scaled case did not end within 90 s:\n" << said;
  EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << "the scaled case ran no test:\n" << said;
  EXPECT_EQ(exitCode, 0u) << said;
}

}  // namespace
}  // namespace quolla::platform
