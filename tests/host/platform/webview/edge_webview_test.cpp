// The Edge web view in a window of the Windows platform, against the stand-in runtime: how it is
// created (data folder, settings, page scripts before the first navigation, interception of both
// served schemes), how intercepted requests reach the scheme handlers and their answers go back
// (at once, or later from a worker through the deferral), the message channel and where its
// answers run, dropped files and links, the bounded reload of a failed renderer, resizing, and
// closing the window; and the apartment the runtime needs.

#include <gtest/gtest.h>

#include <windows.h>
// windows.h first: the component model's declarations need it.
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include <quolla/platform/edge_webview.hpp>

#include "standin_link.hpp"
#include "window_driver.hpp"

namespace quolla::platform {
namespace {

using testing::bytesOf;
using testing::headerOf;
using testing::Json;
using testing::StandInLink;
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

// What the driver found, checked on the test's thread once the loop has ended.
struct Findings {
  std::string failure;
  Json created, css, otherHost, remote, ipc, afterMessages, afterFailures, filesDropped, linkDropped;
  std::wstring gaveUp;  // the message box's text
  RECT resized{}, client{};
};

void drive(StandInLink& link, Findings& found) {
  auto failed = [&](const Json& value) {
    if (value.is_null() && found.failure.empty()) found.failure = link.failure();
    return value.is_null();
  };
  if (!link.accept()) {
    found.failure = link.failure();
    return;
  }
  found.created = link.waitForState(
      [](const Json& state) {
        return !state["documents"].empty() && state["documents"][0].contains("answer");
      },
      "the first document's answer");
  if (failed(found.created)) return;

  found.css = link.request("GET", "http://quolla.localhost/assets/index.css?v=1#top");
  found.otherHost = link.request("GET", "http://quolla.example/");
  found.remote = link.request("GET", "https://example.com/");
  found.ipc = link.request("POST", "http://ipc.localhost/plugin%3Afs%7Cexists",
                           Json::array({Json::array({"Origin", "http://quolla.localhost"}),
                                        Json::array({"Content-Type", "application/octet-stream"}),
                                        Json::array({"Ipc-Body-Length", "4"})}),
                           Json::array({0, 1, 2, 255}));
  if (failed(found.ipc)) return;

  // A text of the app page is answered in it; one whose page has since gone elsewhere is not.
  link.ask({{"do", "message"}, {"source", "http://quolla.localhost/settings"}, {"text", "1"}});
  link.ask({{"do", "message"}, {"source", "https://elsewhere.example/"}, {"text", "2"}});
  found.afterMessages = link.waitForState([](const Json& state) { return !state["executed"].empty(); },
                                          "the answer script of the first message");
  if (failed(found.afterMessages)) return;

  // Files dropped on the web view's window reach the drop handler; a dropped link is refused.
  found.filesDropped = link.ask({{"do", "drop"}, {"paths", {"C:\\trees\\Tree.json", "C:\\trees\\more"}}});
  found.linkDropped = link.ask({{"do", "drop"}, {"text", "https://example.com/"}});
  if (failed(found.filesDropped) || failed(found.linkDropped)) return;

  const auto window = reinterpret_cast<HWND>(found.created["controller"]["parent"].get<std::intptr_t>());
  SetWindowPos(window, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
  GetClientRect(window, &found.client);
  const Json resized = link.waitForState(
      [&](const Json& state) {
        const auto& bounds = state["controller"]["bounds"];
        return bounds[2] == found.client.right && bounds[3] == found.client.bottom;
      },
      "the web view's bounds to follow the window's new client area");
  if (failed(resized)) return;
  found.resized = {resized["controller"]["bounds"][0], resized["controller"]["bounds"][1],
                   resized["controller"]["bounds"][2], resized["controller"]["bounds"][3]};

  // A frame's renderer is not the page's, nor is a renderer that is only busy; the page never
  // goes elsewhere; three failures reload the app page, and the next gives up: the user is told,
  // the window closes.
  link.ask({{"do", "fail"}, {"kind", 3}});
  link.ask({{"do", "fail"}, {"kind", 1}});
  link.ask({{"do", "fail"}, {"kind", 2}});
  link.ask({{"do", "navigate"}, {"uri", "https://elsewhere.example/"}});
  link.ask({{"do", "fail"}, {"kind", 1}});
  link.ask({{"do", "fail"}, {"kind", 1}});
  link.ask({{"do", "fail"}, {"kind", 1}});
  found.afterFailures = link.ask({{"do", "state"}});
  if (failed(found.afterFailures)) return;
  const HWND box = testing::waitForWindow(L"#32770", L"Quolla", 20s);
  if (box == nullptr) {
    found.failure = "no message box titled \"Quolla\" within 20 s after the page failed a fourth time";
    return;
  }
  if (const HWND text = FindWindowExW(box, nullptr, L"Static", nullptr); text != nullptr) {
    // The icon is a static control too; the text is the one with words in it.
    for (HWND control = text; control != nullptr; control = FindWindowExW(box, control, L"Static", nullptr)) {
      if (const std::wstring words = testing::textOf(control); !words.empty()) found.gaveUp = words;
    }
  }
  SendMessageW(box, WM_COMMAND, IDOK, 0);
}

// A window of the Windows platform whose web view answers with handlers of the test's own: the
// asset scheme at once with the address it saw, the ipc scheme later from another thread with the
// body it got, and each channel message with a script naming its text.
struct Harness {
  StandInLink link;
  std::unique_ptr<Platform> host;
  Seen seen;
  std::filesystem::path dataFolder = std::filesystem::temp_directory_path() / "quolla-edge-webview-test";
  std::string creation;

  Harness() {
    WindowsParts parts;
    parts.makeWebView = makeEdgeWebView;
    parts.findRuntime = [] { return true; };
    if (auto made = makeWindowsPlatform(std::move(parts))) host = std::move(*made);
    std::filesystem::create_directories(dataFolder);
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
};

TEST(EdgeWebView, ServesSchemesRunsScriptsAnswersMessagesAndRecovers) {
  Harness harness;
  ASSERT_TRUE(harness.host);
  Seen& seen = harness.seen;
  const auto& dataFolder = harness.dataFolder;
  Findings found;
  // The drive ends with the window closed by a page that failed too often; a failure of the drive
  // ends the loop with 4.
  const int code = harness.run(
      [&](StandInLink& link) {
        drive(link, found);
        if (!found.failure.empty()) harness.host->exit(4);
      },
      false);
  const std::string& creation = harness.creation;
  ASSERT_EQ(creation, "");
  ASSERT_EQ(found.failure, "");
  EXPECT_EQ(code, 1) << "a page that keeps failing ends the loop with 1";
  EXPECT_NE(found.gaveUp.find(L"It ended four times within a minute"), std::wstring::npos);

  // Created with the data folder and no browser folder; settings; scripts before the navigation.
  const Json& created = found.created;
  ASSERT_EQ(created["environments"].size(), 1u);
  EXPECT_EQ(created["environments"][0]["userDataFolder"], dataFolder.string());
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

  // Addresses as the handlers see them; other addresses are left to the runtime.
  EXPECT_EQ(found.css["deferred"], false) << "an answer given at once needs no deferral";
  EXPECT_EQ(headerOf(found.css["response"], "Content-Type"), "text/html");
  EXPECT_EQ(found.css["response"]["status"], 200);
  EXPECT_EQ(found.css["response"]["reason"], "OK");
  EXPECT_EQ(textOf(found.otherHost["response"]), "<!DOCTYPE html>quolla://example/");
  EXPECT_EQ(found.remote["intercepted"], false);

  // A worker's answer through the deferral, bytes untouched both ways.
  EXPECT_EQ(found.ipc["deferred"], true);
  EXPECT_EQ(found.ipc["response"]["body"], Json::array({0, 1, 2, 255}));
  EXPECT_EQ(headerOf(found.ipc["response"], "Ipc-Response"), "ok");
  {
    std::lock_guard lock(seen.mutex);
    ASSERT_GE(seen.requests.size(), 4u);
    const auto& document = seen.requests[0];
    EXPECT_EQ(document.method, "GET");
    EXPECT_EQ(document.webviewLabel, "main");
    const auto& css = seen.requests[1];
    EXPECT_EQ(css.address, "quolla://localhost/assets/index.css?v=1#top");
    EXPECT_EQ(css.path, "/assets/index.css");
    const auto& ipc = *std::ranges::find(seen.requests, "POST", &SchemeRequest::method);
    EXPECT_EQ(ipc.method, "POST");
    EXPECT_EQ(ipc.path, "/plugin%3Afs%7Cexists");
    EXPECT_EQ(ipc.body, Bytes({0, 1, 2, 255}));
    EXPECT_EQ(ipc.headers, Headers({{"Origin", "http://quolla.localhost"},
                                    {"Content-Type", "application/octet-stream"},
                                    {"Ipc-Body-Length", "4"}}));
    EXPECT_EQ(found.ipc["preflight"]["response"]["status"], 200)
        << "the runtime asks before a request across origins";

    // Each message is judged by its own page's address.
    ASSERT_EQ(seen.messages.size(), 2u);
    EXPECT_EQ(seen.messages[0].pageUrl, "http://quolla.localhost/settings");
    EXPECT_EQ(seen.messages[0].webviewLabel, "main");
    EXPECT_EQ(seen.messages[1].pageUrl, "https://elsewhere.example/");
  }
  ASSERT_EQ(found.afterMessages["executed"].size(), 1u) << "an answer never runs in a page of another origin";
  EXPECT_EQ(found.afterMessages["executed"][0]["script"], "answer(1)");

  // Reloads, bounded.
  std::vector<std::string> hows;
  for (const auto& navigation : found.afterFailures["navigations"]) hows.push_back(navigation["how"]);
  EXPECT_EQ(hows, (std::vector<std::string>{"navigate", "reload", "page", "reload", "reload"}));
  EXPECT_EQ(found.afterFailures["navigations"][2]["cancelled"], true);
  EXPECT_EQ(found.afterFailures["source"], "http://quolla.localhost/");

  EXPECT_EQ(found.filesDropped["taken"], true) << found.filesDropped.dump();
  EXPECT_EQ(found.linkDropped["taken"], false) << found.linkDropped.dump();
  EXPECT_EQ(found.afterFailures["drops"], Json::array()) << "the runtime's own drop handling took a drop";
  {
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.drops, (std::vector<std::filesystem::path>{L"C:\\trees\\Tree.json", L"C:\\trees\\more"}));
  }
  EXPECT_EQ(found.resized.right, found.client.right);
  EXPECT_EQ(found.resized.bottom, found.client.bottom);
  EXPECT_GT(found.client.right, 0);
}

TEST(EdgeWebView, FailsTheWindowWhenTheEnvironmentCannotBeCreated) {
  SetEnvironmentVariableA("QUOLLA_STANDIN_FAIL", "environment");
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
  SetEnvironmentVariableA("QUOLLA_STANDIN_FAIL", nullptr);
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
      auto made = makeEdgeWebView(window, std::move(webview));
      creation = made ? "" : made.error();
      std::atomic<bool> done = false;
      std::thread driver([&] {
        if (link.accept()) {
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

}  // namespace
}  // namespace quolla::platform
