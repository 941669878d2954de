// The loopback test platform on its own: the Host check, where the page scripts go, the request a
// scheme handler receives, the picker's answer and the loop's exit code.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <future>
#include <sstream>
#include <thread>

#include "quolla/platform/loopback.hpp"

namespace quolla::platform {
namespace {

std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(LoopbackPlatform, ServesBothSchemesOnlyUnderTheirHostNames) {
  std::ostringstream announced;
  auto made = makeLoopbackPlatform({0, std::filesystem::path("relative/../picked"), &announced});
  ASSERT_TRUE(made) << made.error();
  Platform& platform = **made;

  std::atomic<int> assetCalls = 0;
  std::promise<SchemeRequest> ipcRequest;
  std::promise<void> ready;
  std::thread loop;
  std::promise<int> exitCode;
  loop = std::thread([&] {
    exitCode.set_value(platform.run([&] {
      WebViewOptions webview;
      webview.label = "main";
      webview.pageScripts = {"window.first = 1", "const s = 'a</SCRIPT>b'"};
      webview.schemes.push_back(
          {"quolla", [&](SchemeRequest request, SchemeResponder respond) {
             ++assetCalls;
             const std::string page =
                 "<!doctype html><HEAD lang=\"x\"><title>" + request.address + "</title>";
             respond({200, {{"Content-Type", "text/html"}}, Bytes(page.begin(), page.end())});
           }});
      webview.schemes.push_back({"ipc", [&](SchemeRequest request, SchemeResponder respond) {
                                   ipcRequest.set_value(request);
                                   // Answered later, from another thread.
                                   std::thread([respond] {
                                     respond({200, {{"Content-Type", "text/plain"}}, Bytes{'o', 'k'}});
                                   }).detach();
                                 }});
      ASSERT_TRUE(platform.createWindow(WindowOptions{}, std::move(webview)));
      ready.set_value();
    }));
  });
  ready.get_future().wait();

  const std::string line = announced.str();
  ASSERT_TRUE(line.starts_with("http://quolla.localhost:") && line.ends_with("/\n")) << line;
  const int port = std::stoi(line.substr(24));
  const std::string appHost = "quolla.localhost:" + std::to_string(port);
  httplib::Client client("127.0.0.1", port);

  const auto refused = client.Get("/", {{"Host", "localhost:" + std::to_string(port)}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(assetCalls, 0);

  const auto page = client.Get("/tree/a%20b?x=1", {{"Host", appHost}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  const std::string& body = page->body;
  // The channel script, then the page scripts, right after the head's opening tag.
  EXPECT_TRUE(body.starts_with("<!doctype html><HEAD lang=\"x\"><script>")) << body.substr(0, 80);
  const auto first = body.find("<script>window.first = 1</script>");
  const auto second = body.find("<script>const s = 'a<\\/SCRIPT>b'</script>");
  const auto title = body.find("<title>quolla://localhost/tree/a%20b?x=1</title>");
  EXPECT_TRUE(first != std::string::npos && first < second && second < title && title != std::string::npos)
      << body;

  const auto answered = client.Post(
      "/plugin%3Afs%7Cexists", {{"Host", "ipc.localhost:" + std::to_string(port)}, {"Ipc-Callback", "1"}},
      "{}", "application/json");
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->body, "ok");
  EXPECT_FALSE(answered->has_header("Access-Control-Allow-Origin"));  // the handler's headers only
  const auto request = ipcRequest.get_future().get();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/plugin%3Afs%7Cexists");
  EXPECT_EQ(request.webviewLabel, "main");
  EXPECT_EQ(text(request.body), "{}");

  const auto picked = platform.dialogs()->pick({});
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0], std::filesystem::current_path() / "picked");

  platform.exit(7);
  EXPECT_EQ(exitCode.get_future().get(), 7);
  loop.join();
}

}  // namespace
}  // namespace quolla::platform
