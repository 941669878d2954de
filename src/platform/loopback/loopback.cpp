/*
 * Implements the test platform on top of one HttpServer. Requests are sorted by their Host header
 * into the app-local scheme and the ipc scheme, and the app host also has two built-in paths: one
 * for the message channel and one for fixed-size byte answers. Scheme handlers and message
 * handlers run on the platform's own loop, a task queue that run() drains on the caller's thread,
 * while the server's thread only routes requests and sends answers. createWindow stores one set of
 * web-view options and the scripts to inject, and requests that arrive before it get 503. A page
 * opens an event stream under its page id, then posts its texts; the scripts the host evaluates
 * for it come back on that stream.
 */
#include "quolla/platform/loopback.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/core.h>

#include "http_server.hpp"
#include "quolla/text/ascii.hpp"

namespace quolla::platform {
namespace loopback_scripts {
// Text of the channel script, injected before the page scripts in every HTML page.
extern const std::string_view channel;
}

namespace {

constexpr std::string_view channelPrefix = "/__quolla/channel/";
constexpr std::string_view bytesPrefix = "/__quolla/bytes/";
// The largest byte count a bytes request may ask for: 64 MiB.
constexpr std::size_t largestBytesAnswer = 64u << 20;

// A script as the content of an HTML script element: "</script" cannot end it early. The element
// takes itself out of the document before the script runs, so the document holds no copy of the
// script's text (the page scripts carry the bridge key), as a web view that injects scripts itself
// leaves none.
std::string scriptElement(std::string_view script) {
  // Searches a lower-cased copy so that "</SCRIPT" is found too, but copies the script's own text
  // into the output.
  const std::string folded = text::toLowerAscii(script);
  std::string out = "<script>document.currentScript.remove();\n";
  std::size_t from = 0;
  // Each match is cut after its "<", and "<\/" is written in its place; copying then resumes at
  // the match's third byte. Example: "x</Script>" becomes "x<\/Script>".
  for (std::size_t at; (at = folded.find("</script", from)) != std::string::npos; from = at + 2) {
    out.append(script.substr(from, at - from));
    out += "<\\/";
  }
  out.append(script.substr(from));
  out += "</script>";
  return out;
}

// The page scripts go at the top of the head, before any script of the page.
std::string injectScripts(std::string_view html, std::string_view scripts) {
  const std::string folded = text::toLowerAscii(html);
  std::size_t at = 0;
  // Takes the first "<head" followed by ">", whitespace or "/", so "<header" does not count, and
  // inserts after that tag's closing ">". Example: in "<html><head><title>", at becomes 12.
  for (std::size_t from = 0; (from = folded.find("<head", from)) != std::string::npos; ++from) {
    const char next = from + 5 < folded.size() ? folded[from + 5] : '\0';
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '/') {
      const auto end = folded.find('>', from);
      if (end != std::string::npos) at = end + 1;
      break;
    }
  }
  // With no such tag, or when its ">" is missing, at stays 0 and the scripts go before the whole
  // document.
  std::string out;
  out.reserve(html.size() + scripts.size());
  out.append(html.substr(0, at));
  out.append(scripts);
  out.append(html.substr(at));
  return out;
}

// One page connected to the event stream: where the host's scripts for it go.
struct Page {
  std::shared_ptr<loopback::StreamSink> sink;

  // An event whose data lines are the script's lines.
  void push(std::string_view script) {
    std::string event;
    // Splits the script at each newline. Because the loop runs on while start equals the size, a
    // trailing newline gives an empty data line, and an empty script gives one empty data line.
    // Example: "a\nb" becomes "data: a\ndata: b\n\n", and the blank line ends the event.
    for (std::size_t start = 0; start <= script.size();) {
      const auto newline = std::min(script.find('\n', start), script.size());
      event += "data: ";
      event += script.substr(start, newline - start);
      event += '\n';
      start = newline + 1;
    }
    event += '\n';
    sink->write(std::move(event));
  }
};

// The value of one query parameter, as written (the page ids are plain hex).
std::string_view queryValue(std::string_view target, std::string_view name) {
  // Returns the first parameter written exactly as name=value with a non-empty value. The query
  // ends at "#", and nothing is percent-decoded. Example: "/x?page=ab12&y=1" with "page" gives
  // "ab12", while "page=" alone gives an empty result.
  const auto question = target.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = target.substr(question + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
      return pair.substr(name.size() + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// Cuts the target at the first "?" or "#", so "/a?b#c" gives "/a".
std::string_view targetPath(std::string_view target) {
  return target.substr(0, target.find_first_of("?#"));
}

loopback::HttpAnswer plain(int status, std::string_view text) {
  return {status, {{"Content-Type", "text/plain"}}, Bytes(text.begin(), text.end())};
}

// Answers dialogs without showing any. The picker returns the folder from the options, made
// absolute and normalized, or no path to mean a cancel. Message boxes only go to stderr, and every
// confirmation counts as OK.
class DialogAnswers final : public DialogHost {
 public:
  explicit DialogAnswers(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

  std::vector<std::filesystem::path> pick(const PickerRequest&) override {
    if (!folder_) return {};
    return {std::filesystem::absolute(*folder_).lexically_normal()};
  }
  void showMessage(const MessageRequest& request) override {
    fmt::print(stderr, "host: message box: {}\n", request.message);
  }
  bool confirm(const MessageRequest& request) override {
    fmt::print(stderr, "host: confirm box (answered OK): {}\n", request.message);
    return true;
  }

 private:
  std::optional<std::filesystem::path> folder_;
};

class LoopbackPlatform final : public Platform {
 public:
  // dialogs_ is built from options_ after options_ has been moved in, which depends on options_
  // being declared before dialogs_.
  explicit LoopbackPlatform(LoopbackOptions options)
      : options_(std::move(options)), dialogs_(std::make_shared<DialogAnswers>(options_.pickedFolder)) {}

  // The server goes first: its last callbacks still reach the pages and the loop.
  ~LoopbackPlatform() override { server_.reset(); }

  // Starts the server with a handler that calls handle on the server's thread, then derives the
  // two Host values it accepts from the bound port. Example: port 5123 gives
  // "quolla.localhost:5123" and "ipc.localhost:5123".
  std::expected<void, std::string> bind() {
    loopback::HttpServerOptions serverOptions;
    serverOptions.port = options_.port;
    serverOptions.readTimeout = options_.readTimeout;
    auto server = loopback::HttpServer::start(
        serverOptions, [this](loopback::HttpRequest request, loopback::Exchange exchange) {
          handle(std::move(request), std::move(exchange));
        });
    if (!server) return std::unexpected(server.error());
    server_ = std::move(*server);
    port_ = server_->port();
    appHost_ = fmt::format("quolla.localhost:{}", port_);
    ipcHost_ = fmt::format("ipc.localhost:{}", port_);
    return {};
  }

  bool hasWebViewRuntime() const override { return true; }
  void showMissingRuntimeDialog() override {}
  std::string schemeAddress() const override { return fmt::format("http://{{scheme}}.localhost:{}/", port_); }
  std::string appOrigin() const override { return fmt::format("http://quolla.localhost:{}", port_); }

  // The window options are unused. Each call replaces the one stored web view and its scripts, so
  // the latest call's options serve every request after it.
  std::expected<void, std::string> createWindow(const WindowOptions&, WebViewOptions webview) override {
    std::error_code error;
    // An empty data folder is skipped, and error then stays clear.
    if (!webview.dataFolder.empty()) std::filesystem::create_directories(webview.dataFolder, error);
    if (error) {
      return std::unexpected(fmt::format("failed to create the web view's data folder {}: {}",
                                         webview.dataFolder.string(), error.message()));
    }
    // Injection order: the channel script, then the page scripts in the given order, each as its
    // own self-removing element.
    std::string injected = scriptElement(loopback_scripts::channel);
    for (const auto& script : webview.pageScripts) injected += scriptElement(script);
    {
      std::lock_guard guard(webviewLock_);
      injectedScripts_ = std::move(injected);
      webview_ = std::make_shared<WebViewOptions>(std::move(webview));
    }
    // The address is announced only after the options are stored, so a page loaded from it does
    // not get 503.
    if (options_.announce != nullptr) {
      *options_.announce << fmt::format("http://quolla.localhost:{}/", port_) << std::endl;
    }
    return {};
  }

  // The page lives in a browser's tab, not in a window of the platform's own.
  std::expected<void, std::string> toggleMaximize(std::string_view) override {
    return std::unexpected(std::string(windowNotFound));
  }

  int run(std::function<void()> ready) override {
    // ready is queued as the first task, so it runs on the loop's first turn.
    post(std::move(ready));
    std::unique_lock guard(loopLock_);
    for (;;) {
      loopWake_.wait(guard, [this] { return exitCode_.has_value() || !tasks_.empty(); });
      // An exit code ends the loop even with tasks still queued, and those tasks never run.
      if (exitCode_) break;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // Each task runs with the lock released, so it may call post or exit without deadlock.
      guard.unlock();
      task();
      guard.lock();
    }
    // The process ends right after the loop; requests still waiting for an answer get none.
    return *exitCode_;
  }

  void exit(int code) override {
    {
      std::lock_guard guard(loopLock_);
      // Only the first code counts; later calls still wake the loop.
      if (!exitCode_) exitCode_ = code;
    }
    loopWake_.notify_all();
  }

  void post(std::function<void()> task) override {
    {
      std::lock_guard guard(loopLock_);
      tasks_.push_back(std::move(task));
    }
    loopWake_.notify_all();
  }

  std::shared_ptr<DialogHost> dialogs() override { return dialogs_; }

 private:
  // Hands out a shared pointer, so a request keeps the options it started with even when
  // createWindow replaces them.
  std::shared_ptr<WebViewOptions> currentWebview() {
    std::lock_guard guard(webviewLock_);
    return webview_;
  }

  static loopback::HttpAnswer toAnswer(SchemeResponse response) {
    return {response.status, std::move(response.headers), std::move(response.body)};
  }

  SchemeRequest schemeRequest(loopback::HttpRequest request, std::string_view label,
                              const std::string& webview) {
    SchemeRequest out;
    out.method = std::move(request.method);
    out.address = fmt::format("{}://localhost{}", label, request.target);
    out.path = std::string(targetPath(request.target));
    out.headers = std::move(request.headers);
    out.body = std::move(request.body);
    out.webviewLabel = webview;
    return out;
  }

  // The pointer points into webview.schemes and is valid while the caller holds that
  // WebViewOptions.
  const SchemeHandler* findScheme(const WebViewOptions& webview, std::string_view label) {
    for (const auto& scheme : webview.schemes) {
      if (scheme.label == label) return &scheme.handler;
    }
    return nullptr;
  }

  // On the server's thread. The Host header is compared as sent: one header, exactly one of the
  // two names.
  void handle(loopback::HttpRequest request, loopback::Exchange exchange) {
    // Example with port 5123: Host "ipc.localhost:5123" selects ipc and "quolla.localhost:5123"
    // the app scheme. A missing Host, "localhost:5123" or a different letter case gets 403, and
    // two Host headers get 400.
    const auto hosts = request.values("Host");
    if (hosts.size() > 1) return exchange.answer(plain(400, "more than one Host header"));
    const bool ipc = hosts.size() == 1 && hosts.front() == ipcHost_;
    if (!ipc && !(hosts.size() == 1 && hosts.front() == appHost_)) {
      return exchange.answer(plain(403, "forbidden host"));
    }
    // Only targets that are paths are served; "*" or an absolute URL gets 400.
    if (!request.target.starts_with('/')) return exchange.answer(plain(400, "the target is not a path"));
    const auto webview = currentWebview();
    if (!webview) return exchange.answer(plain(503, "the window is not open yet"));
    const std::string_view path = targetPath(request.target);
    // The channel and bytes paths exist only on the app host. On the ipc host the same paths go to
    // the ipc scheme like any other path.
    if (!ipc && path.starts_with(channelPrefix)) return handleChannel(*webview, request, exchange);
    if (!ipc && path.starts_with(bytesPrefix)) return handleBytes(path, exchange);

    // The app host maps to the first scheme's label and the ipc host to a scheme labelled "ipc".
    // If no such scheme exists, or there are no schemes at all, the answer is 404.
    const std::string label = ipc ? "ipc" : (webview->schemes.empty() ? "" : webview->schemes.front().label);
    const SchemeHandler* handler = findScheme(*webview, label);
    if (handler == nullptr) return exchange.answer(plain(404, "no such scheme"));
    auto scheme = schemeRequest(std::move(request), label, webview->label);
    // The handler is copied into a task for the platform's loop. Its responder may run on any
    // thread: it injects the scripts there for app answers, then hands the answer to the Exchange,
    // which posts it to the server's thread.
    post([this, handler = *handler, scheme = std::move(scheme), exchange, ipc]() mutable {
      handler(std::move(scheme), [this, exchange, ipc](SchemeResponse answer) {
        if (!ipc) injectInto(answer);
        exchange.answer(toAnswer(std::move(answer)));
      });
    });
  }

  // The page scripts go into every HTML page the app-local scheme serves.
  void injectInto(SchemeResponse& answer) {
    const bool html = std::ranges::any_of(answer.headers, [](const auto& header) {
      return text::equalsIgnoringAsciiCase(header.first, "content-type") &&
             text::startsWithIgnoringAsciiCase(header.second, "text/html");
    });
    // Only a 200 answer whose Content-Type starts with text/html, in any letter case, gets the
    // scripts. The scripts are read under the lock because createWindow may replace them.
    if (!html || answer.status != 200) return;
    std::string injected;
    {
      std::lock_guard guard(webviewLock_);
      injected = injectedScripts_;
    }
    // The body is read as text, and the result replaces it, longer by the size of the scripts.
    auto page = injectScripts(
        std::string_view(reinterpret_cast<const char*>(answer.body.data()), answer.body.size()), injected);
    answer.body.assign(page.begin(), page.end());
  }

  // A fixed number of bytes, made on the loop like an asset: what the benchmarks compare bridge
  // answers with.
  void handleBytes(std::string_view path, const loopback::Exchange& exchange) {
    std::size_t size = 0;
    const auto digits = path.substr(bytesPrefix.size());
    // The whole rest of the path must be decimal digits. Example: "/__quolla/bytes/1024" answers
    // 1024 bytes of 'x', while "12a", "+5", an empty count, an overflowing count or more than 64
    // MiB get 400.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        size > largestBytesAnswer) {
      return exchange.answer(plain(400, "not a byte count"));
    }
    // The body is made on the platform's loop, so this answer waits behind the loop's other tasks
    // just as a scheme answer does.
    post([size, exchange] {
      exchange.answer({200, {{"Content-Type", "application/octet-stream"}}, Bytes(size, 'x')});
    });
  }

  void handleChannel(const WebViewOptions& webview, loopback::HttpRequest& request,
                     const loopback::Exchange& exchange) {
    // what is the part of the path after the channel prefix. Both channel requests need a page id
    // from the query's page parameter.
    const auto what = targetPath(request.target).substr(channelPrefix.size());
    const std::string pageId(queryValue(request.target, "page"));
    if (pageId.empty()) return exchange.answer(plain(400, "no page named"));
    if (what == "events" && request.method == "GET") {
      auto page = std::make_shared<Page>();
      // The closed callback removes the entry only while it still holds this page, because a newer
      // stream under the same id may have replaced it.
      page->sink = exchange.openStream({{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-store"}},
                                       [this, pageId, weak = std::weak_ptr<Page>(page)] {
                                         std::lock_guard guard(pagesLock_);
                                         auto found = pages_.find(pageId);
                                         if (found != pages_.end() && found->second == weak.lock())
                                           pages_.erase(found);
                                       });
      // A comment line in event-stream form, which the page ignores as an event; it is queued
      // right behind the headers.
      page->sink->write(": open\n\n");
      std::lock_guard guard(pagesLock_);
      // The stream opens in a task posted to the server's thread, which this call runs on, so the
      // page is registered before its closed callback can run. A second stream under the same id
      // replaces the first.
      pages_[pageId] = page;
      return;
    }
    if (what == "post" && request.method == "POST") {
      std::shared_ptr<Page> page;
      {
        std::lock_guard guard(pagesLock_);
        if (auto found = pages_.find(pageId); found != pages_.end()) page = found->second;
      }
      // A post that arrives before the page's event stream exists gets 409 and reaches no handler.
      if (!page) return exchange.answer(plain(409, "no event stream for this page"));
      const auto referer = request.values("Referer");
      const auto origin = request.values("Origin");
      // The page URL is the first Referer, else the first Origin, else empty.
      const std::string pageUrl(!referer.empty() ? referer.front() : !origin.empty() ? origin.front() : "");
      ChannelMessage message{webview.label, pageUrl, std::string(request.body.begin(), request.body.end()),
                             [page](std::string script) { page->push(script); }};
      post([handler = webview.messageHandler, message = std::move(message)]() mutable {
        if (handler) handler(std::move(message));
      });
      // The POST is answered with 204 right away, before the message handler has run on the loop.
      return exchange.answer({204, {}, {}});
    }
    exchange.answer(plain(404, "no such channel request"));
  }

  LoopbackOptions options_;
  std::shared_ptr<DialogAnswers> dialogs_;
  std::uint16_t port_ = 0;
  std::string appHost_, ipcHost_;

  std::mutex webviewLock_;
  std::shared_ptr<WebViewOptions> webview_;
  // The channel script and the page scripts as script elements, rebuilt on each createWindow.
  std::string injectedScripts_;

  std::mutex loopLock_;
  std::condition_variable loopWake_;
  std::deque<std::function<void()>> tasks_;
  // Set once by exit; run returns it.
  std::optional<int> exitCode_;

  std::mutex pagesLock_;
  // The open event streams by page id; an entry is removed when its connection closes.
  std::map<std::string, std::shared_ptr<Page>> pages_;

  std::unique_ptr<loopback::HttpServer> server_;
};

}  // namespace

std::expected<std::unique_ptr<Platform>, std::string> makeLoopbackPlatform(LoopbackOptions options) {
  auto platform = std::make_unique<LoopbackPlatform>(std::move(options));
  // The server is bound before the platform is returned, so the port and both Host values are set
  // before any caller can use it.
  if (auto bound = platform->bind(); !bound) return std::unexpected(bound.error());
  return platform;
}

}  // namespace quolla::platform
