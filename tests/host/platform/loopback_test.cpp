// The loopback test platform on its own, spoken to over plain sockets so that every byte sent is
// the byte meant: the Host check, where the page scripts go, requests and answers carried
// unchanged, slow peers, the message channel, the picker's answer and the loop's exit code.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "quolla/platform/loopback.hpp"

namespace quolla::platform {
namespace {

// Copies the bytes into a string so bodies can be compared as text.
std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// One TCP connection to the test platform. Every read waits at most five seconds, so a server
// that never answers fails the test instead of hanging it.
class Socket {
 public:
  // SO_RCVTIMEO makes each recv give up with -1 after five seconds without data, which the readers
  // report as "<timed out>". A failed connect is only recorded; the descriptor is still closed by
  // the destructor.
  explicit Socket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // Five seconds and zero microseconds.
    timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port goes out in network byte order.
    address.sin_port = htons(std::uint16_t(port));
    // Only the loopback interface is dialled.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Socket() { ::close(fd_); }
  // Copying is forbidden, so two objects never close the same descriptor.
  Socket(const Socket&) = delete;

  bool connected() const { return connected_; }
  // ::send may take only part of the bytes, so it loops on the rest. MSG_NOSIGNAL turns a write to
  // a closed peer into an error instead of a SIGPIPE. On an error it simply stops, and the test
  // sees the outcome through what the reads return.
  void send(std::string_view bytes) const {
    while (!bytes.empty()) {
      const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes.remove_prefix(std::size_t(sent));
    }
  }
  // Everything up to the server's close; "<timed out>" appended when it did not close in time.
  std::string readToEnd() const {
    std::string out;
    char buffer[65536];
    for (;;) {
      const auto got = ::recv(fd_, buffer, sizeof buffer, 0);
      // A return of 0 is the server's orderly close.
      if (got == 0) return out;
      if (got < 0) return out + "<timed out>";
      out.append(buffer, std::size_t(got));
    }
  }
  // Reads until `marker` has arrived; what arrived, or what had arrived plus "<timed out>".
  std::string readUntil(std::string_view marker) {
    char buffer[4096];
    while (pending_.find(marker) == std::string::npos) {
      const auto got = ::recv(fd_, buffer, sizeof buffer, 0);
      // "<closed>" means the peer closed before the marker came.
      if (got <= 0) return pending_ + (got < 0 ? "<timed out>" : "<closed>");
      pending_.append(buffer, std::size_t(got));
    }
    // end is the index just past the marker. For example, with "AB\r\n\r\nC" and marker
    // "\r\n\r\n", it returns "AB\r\n\r\n" and keeps "C".
    const auto end = pending_.find(marker) + marker.size();
    std::string out = pending_.substr(0, end);
    pending_.erase(0, end);
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string pending_;
};

// A status of 0 means no answer in the expected form arrived, including when the connect failed.
struct Answer {
  int status = 0;
  std::string head;  // the status line and the headers
  std::string body;
};

// Splits at the first blank line. Without one, the head holds everything and the body is empty.
// "HTTP/1.1 " is nine characters, so "HTTP/1.1 403 Forbidden" gives 403, while "<timed out>"
// leaves the status at 0.
Answer parse(const std::string& raw) {
  Answer answer;
  const auto end = raw.find("\r\n\r\n");
  answer.head = raw.substr(0, end);
  answer.body = end == std::string::npos ? "" : raw.substr(end + 4);
  if (raw.starts_with("HTTP/1.1 ")) answer.status = std::stoi(raw.substr(9, 3));
  return answer;
}

// One request on a connection of its own, answered and closed.
Answer roundTrip(int port, const std::string& request) {
  Socket socket(port);
  if (!socket.connected()) return {};
  socket.send(request);
  return parse(socket.readToEnd());
}

// A running loopback platform whose window has the two schemes and a message handler the test
// names; the loop ends when the fixture does.
class Served {
 public:
  // By default every handler answers 200 with no headers or body, and messages are ignored.
  struct Handlers {
    SchemeHandler app = [](SchemeRequest, SchemeResponder respond) { respond({200, {}, {}}); };
    SchemeHandler ipc = [](SchemeRequest, SchemeResponder respond) { respond({200, {}, {}}); };
    MessageHandler messages = [](ChannelMessage) {};
    std::vector<std::string> pageScripts;
  };

  // The platform writes its address line to announced_. The loop runs on its own thread, and the
  // callback given to run creates the window and only then sets ready, so the constructor reads
  // the announcement after the window exists.
  explicit Served(Handlers handlers, LoopbackOptions options = {}) {
    options.announce = &announced_;
    auto made = makeLoopbackPlatform(std::move(options));
    if (!made) throw std::runtime_error(made.error());
    platform_ = std::move(*made);
    std::promise<void> ready;
    // exitCode_ receives run's return value once the loop ends, and stop reads it there.
    loop_ = std::thread([&] {
      exitCode_.set_value(platform_->run([&] {
        WebViewOptions webview;
        webview.label = "main";
        webview.pageScripts = handlers.pageScripts;
        webview.schemes.push_back({"quolla", handlers.app});
        webview.schemes.push_back({"ipc", handlers.ipc});
        webview.messageHandler = handlers.messages;
        // If createWindow failed, ready would never be set and the constructor would wait forever;
        // aborting ends the run instead.
        if (!platform_->createWindow(WindowOptions{}, std::move(webview))) std::abort();
        ready.set_value();
      }));
    });
    ready.get_future().wait();
    const std::string line = announced_.str();
    if (!line.starts_with("http://quolla.localhost:") || !line.ends_with("/\n")) std::abort();
    port = std::stoi(line.substr(24));
    // Each scheme becomes a subdomain of localhost on the same port, and requests must send these
    // exact Host values.
    appHost = "quolla.localhost:" + std::to_string(port);
    ipcHost = "ipc.localhost:" + std::to_string(port);
  }

  // A stop already made has joined the thread, so joinable is false and the loop is not stopped
  // twice.
  ~Served() {
    if (loop_.joinable()) stop(0);
  }

  // Callable only once, since a promise's future can be taken just once. It blocks until run has
  // returned, then joins the thread.
  int stop(int code) {
    platform_->exit(code);
    const int exited = exitCode_.get_future().get();
    loop_.join();
    return exited;
  }

  Platform& platform() { return *platform_; }

  int port = 0;
  std::string appHost, ipcHost;

 private:
  std::ostringstream announced_;
  std::unique_ptr<Platform> platform_;
  std::thread loop_;
  std::promise<int> exitCode_;
};

TEST(LoopbackPlatform, InjectsThePageScriptsAndAnswersThePickerAndTheExitCode) {
  Served::Handlers handlers;
  handlers.pageScripts = {"window.first = 1", "const s = 'a</SCRIPT>b'"};
  handlers.app = [](SchemeRequest request, SchemeResponder respond) {
    // The title echoes the address the handler was given, so the test can see how that address is
    // built.
    const std::string page = "<!doctype html><HEAD lang=\"x\"><title>" + request.address + "</title>";
    respond({200, {{"Content-Type", "text/html"}}, Bytes(page.begin(), page.end())});
  };
  LoopbackOptions options;
  options.pickedFolder = std::filesystem::path("relative/../picked");
  Served served(handlers, options);

  const auto page = roundTrip(served.port, "GET /tree/a%20b?x=1 HTTP/1.1\r\nHost: " + served.appHost +
                                               "\r\nConnection: close\r\n\r\n");
  ASSERT_EQ(page.status, 200) << page.head;
  // The channel script, then the page scripts, right after the head's opening tag, each element
  // taking itself out of the document first.
  const std::string element = "<script>document.currentScript.remove();\n";
  // The injection goes right after the head's opening tag, which is written here in upper case and
  // carries an attribute.
  EXPECT_TRUE(page.body.starts_with("<!doctype html><HEAD lang=\"x\">" + element)) << page.body.substr(0, 80);
  const auto first = page.body.find(element + "window.first = 1</script>");
  const auto second = page.body.find(element + "const s = 'a<\\/SCRIPT>b'</script>");
  const auto title = page.body.find("<title>quolla://localhost/tree/a%20b?x=1</title>");
  // The channel script, the two page scripts and the page's own content must appear in that order.
  EXPECT_TRUE(first != std::string::npos && first < second && second < title && title != std::string::npos)
      << page.body;

  // A HEAD answer has the page's length and no body.
  const auto head = roundTrip(served.port, "HEAD /tree/a%20b?x=1 HTTP/1.1\r\nHost: " + served.appHost +
                                               "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.status, 200);
  // The length given for HEAD equals the GET body's length, injected scripts included.
  EXPECT_NE(head.head.find("\r\nContent-Length: " + std::to_string(page.body.size()) + "\r\n"),
            std::string::npos)
      << head.head;
  EXPECT_EQ(head.body, "");

  const auto picked = served.platform().dialogs()->pick({});
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0], std::filesystem::current_path() / "picked");

  // The code given to exit is the one run returns.
  EXPECT_EQ(served.stop(7), 7);
}

TEST(LoopbackPlatform, RefusesEveryHostButTheTwoNamesExactlyAsSentBeforeAnythingRuns) {
  std::atomic<int> calls = 0;
  Served::Handlers handlers;
  // One counting handler serves both schemes, so a call to either is seen.
  handlers.app = handlers.ipc = [&](SchemeRequest, SchemeResponder respond) {
    ++calls;
    respond({200, {}, {}});
  };
  Served served(handlers);
  const std::string port = std::to_string(served.port);
  struct Case {
    std::string hostLines;
    int status;
  };
  // Escaped dots or colons, a changed port, a bare localhost or no Host at all each give 403. Two
  // Host lines give 400, even when both are correct.
  const std::vector<Case> cases = {
      {"Host: localhost:" + port + "\r\n", 403},
      {"Host: quolla%2elocalhost:" + port + "\r\n", 403},
      {"Host: ipc%2Elocalhost:" + port + "\r\n", 403},
      {"Host: quolla.localhost%3a" + port + "\r\n", 403},
      {"Host: quolla.localhost:" + port + "0\r\n", 403},
      {"", 403},
      {"Host: " + served.appHost + "\r\nHost: " + served.appHost + "\r\n", 400},
      {"Host: " + served.appHost + "\r\nHost: localhost\r\n", 400},
  };
  for (const auto& [hostLines, status] : cases) {
    const auto answer = roundTrip(served.port, "POST /plugin%3Afs%7Cexists HTTP/1.1\r\n" + hostLines +
                                                   "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
    EXPECT_EQ(answer.status, status) << hostLines;
  }
  // No refused request reached a handler, while the one correct request below reaches one exactly
  // once.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(
      roundTrip(served.port, "GET / HTTP/1.1\r\nHost: " + served.appHost + "\r\nConnection: close\r\n\r\n")
          .status,
      200);
  EXPECT_EQ(calls, 1);
}

TEST(LoopbackPlatform, CarriesRequestLineHeadersAndBodyAndTheAnswerByteForByte) {
  std::promise<SchemeRequest> received;
  // The answer is longer than the 65536-byte read buffer, so it arrives in at least two recv
  // calls.
  const std::string answerText(100000, 'a');
  Served::Handlers handlers;
  handlers.ipc = [&](SchemeRequest request, SchemeResponder respond) {
    received.set_value(std::move(request));
    // Answered later, from another thread.
    std::thread([respond, answerText] {
      respond(
          {200,
           {{"Content-Type", "text/plain"}, {"Ipc-Response", "%41ok"}, {"X-Twice", "1"}, {"X-Twice", "2"}},
           Bytes(answerText.begin(), answerText.end())});
    }).detach();
  };
  Served served(handlers);

  // Escapes, "+", "&", "#", "$", "<", a gzip-looking body that says it is gzip: nothing of it may
  // be undone on the way in, and nothing may be compressed on the way out.
  const std::string body = std::string("\x1f\x8b\x08\x00%41+\0\xff", 10);
  const Headers sent = {
      {"Host", served.ipcHost},
      {"Ipc-Invoke-Key", "%41%2e%25+&#$<>%%25"},
      {"path", "%2Ftmp%2Fa%20b%2Fx%2541y.json"},
      {"Origin", "http://quolla%2elocalhost:1"},
      {"Content-Type", "application/octet-stream"},
      {"Content-Encoding", "gzip"},
      {"Accept-Encoding", "br, gzip, deflate"},
      {"Content-Length", std::to_string(body.size())},
      {"Connection", "close"},
  };
  std::string request = "POST /plugin%3Afs%7Cwrite_text_file?a=%2B+b HTTP/1.1\r\n";
  for (const auto& [name, value] : sent) request += name + ": " + value + "\r\n";
  const auto answer = roundTrip(served.port, request + "\r\n" + body);

  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready)
      << "the ipc handler was not called";
  const auto got = future.get();
  EXPECT_EQ(got.method, "POST");
  // The address joins the scheme, localhost, the path and the query unchanged, while path stops
  // before the "?".
  EXPECT_EQ(got.address, "ipc://localhost/plugin%3Afs%7Cwrite_text_file?a=%2B+b");
  EXPECT_EQ(got.path, "/plugin%3Afs%7Cwrite_text_file");
  EXPECT_EQ(got.headers, sent);
  EXPECT_EQ(text(got.body), body);
  EXPECT_EQ(got.webviewLabel, "main");

  ASSERT_EQ(answer.status, 200) << answer.head;
  EXPECT_EQ(answer.body, answerText);
  EXPECT_NE(answer.head.find("\r\nIpc-Response: %41ok\r\n"), std::string::npos) << answer.head;
  // Repeated header names are written out separately, in the order the handler gave them.
  EXPECT_NE(answer.head.find("\r\nX-Twice: 1\r\nX-Twice: 2\r\n"), std::string::npos) << answer.head;
  EXPECT_EQ(answer.head.find("Content-Encoding"), std::string::npos) << answer.head;
  EXPECT_EQ(answer.head.find("Access-Control"), std::string::npos) << answer.head;  // the handler's only
}

TEST(LoopbackPlatform, SlowOrSilentPeersHoldNothingUpAndAreClosedAfterTheReadTimeout) {
  LoopbackOptions options;
  // Peers that go quiet for 400 ms are dropped.
  options.readTimeout = std::chrono::milliseconds(400);
  Served served({}, options);
  std::vector<std::unique_ptr<Socket>> slow;
  // Even-numbered peers stop after one byte, and odd-numbered ones stop inside a header value.
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<Socket>(served.port));
    slow.back()->send(i % 2 == 0 ? "G" : "GET / HTTP/1.1\r\nHost: " + served.appHost + "\r\nX-Slow: ");
  }
  const auto answer =
      roundTrip(served.port, "GET / HTTP/1.1\r\nHost: " + served.appHost + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.status, 200) << "a request behind 100 slow peers was not answered";
  // Each slow peer must be closed with no byte sent, and within the socket's five-second limit, or
  // "<timed out>" would appear.
  for (const auto& socket : slow) EXPECT_EQ(socket->readToEnd(), "");

  // A kept-alive connection answers in turn, then goes once it has idled past the timeout.
  Socket kept(served.port);
  // No "Connection: close", so both requests share one connection; each read takes its answer's
  // head.
  for (int i = 0; i < 2; ++i) {
    kept.send("GET / HTTP/1.1\r\nHost: " + served.appHost + "\r\n\r\n");
    EXPECT_TRUE(kept.readUntil("\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n"));
  }
  // After its two answers, the idle connection must be closed with nothing further sent.
  EXPECT_EQ(kept.readToEnd(), "");
}

TEST(LoopbackPlatform, RefusesBrokenAndOversizedRequestsWithTheirStatus) {
  Served served({});
  const std::string host = "Host: " + served.appHost + "\r\n";
  struct Case {
    std::string request;
    int status;
  };
  // An oversized Content-Length gives 413; a non-numeric one or an absolute-form target gives 400.
  const std::vector<Case> cases = {
      {"POST / HTTP/1.1\r\n" + host + "Content-Length: 999999999999\r\n\r\n", 413},
      {"GET / HTTP/1.1\r\n" + host + "Content-Length: x\r\n\r\n", 400},
      {"GET http://" + served.appHost + "/ HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 400},
  };
  for (const auto& [request, status] : cases) {
    EXPECT_EQ(roundTrip(served.port, request).status, status) << request.substr(0, 60);
  }
}

TEST(LoopbackPlatform, TheMessageChannelCarriesTextsInAndScriptsOutAsEvents) {
  std::promise<ChannelMessage> received;
  Served::Handlers handlers;
  handlers.messages = [&](ChannelMessage message) {
    // The handler sends a two-line script back before it hands the message out.
    message.evaluate("first();\nsecond()");
    received.set_value(std::move(message));
  };
  Served served(handlers);

  Socket events(served.port);
  // The event stream is opened for page "ab12" and kept open; ": open" is a comment line of the
  // stream.
  events.send("GET /__quolla/channel/events?page=ab12 HTTP/1.1\r\nHost: " + served.appHost + "\r\n\r\n");
  const auto opened = events.readUntil(": open\n\n");
  EXPECT_TRUE(opened.starts_with("HTTP/1.1 200 OK\r\n")) << opened;
  EXPECT_NE(opened.find("Content-Type: text/event-stream\r\n"), std::string::npos) << opened;

  const std::string body = "{\"cmd\":\"%41\"}";
  const auto posted =
      roundTrip(served.port, "POST /__quolla/channel/post?page=ab12 HTTP/1.1\r\nHost: " + served.appHost +
                                 "\r\nReferer: http://" + served.appHost + "/tree/a%2fb\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  EXPECT_EQ(posted.status, 204);
  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "no message arrived";
  const auto message = future.get();
  EXPECT_EQ(message.text, body);
  // pageUrl comes from the Referer, with its escape kept as sent.
  EXPECT_EQ(message.pageUrl, "http://" + served.appHost + "/tree/a%2fb");
  // The script becomes one event, with each of its lines in its own "data:" field.
  EXPECT_EQ(events.readUntil("\n\n"), "data: first();\ndata: second()\n\n");

  const auto unknown =
      roundTrip(served.port, "POST /__quolla/channel/post?page=other HTTP/1.1\r\nHost: " + served.appHost +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // A post for a page with no open event stream gives 409.
  EXPECT_EQ(unknown.status, 409);
}

}  // namespace
}  // namespace quolla::platform
