#include "quolla/platform/loopback.hpp"

#include <httplib.h>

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

namespace quolla::platform {
namespace loopback_scripts {
extern const std::string_view channel;
}

namespace {

constexpr std::string_view channelPrefix = "/__quolla/channel/";
constexpr std::string_view bytesPrefix = "/__quolla/bytes/";
constexpr std::size_t largestBytesAnswer = 64u << 20;

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// A script as the content of an HTML script element: "</script" cannot end it early.
std::string scriptElement(std::string_view script) {
  const std::string folded = lower(script);
  std::string out = "<script>";
  std::size_t from = 0;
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
  const std::string folded = lower(html);
  std::size_t at = 0;
  for (std::size_t from = 0; (from = folded.find("<head", from)) != std::string::npos; ++from) {
    const char next = from + 5 < folded.size() ? folded[from + 5] : '\0';
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '/') {
      const auto end = folded.find('>', from);
      if (end != std::string::npos) at = end + 1;
      break;
    }
  }
  std::string out;
  out.reserve(html.size() + scripts.size());
  out.append(html.substr(0, at));
  out.append(scripts);
  out.append(html.substr(at));
  return out;
}

// One page connected to the event stream: the scripts waiting to run in it.
struct Page {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::string> scripts;
  bool closed = false;

  void push(std::string script) {
    {
      std::lock_guard guard(lock);
      scripts.push_back(std::move(script));
    }
    wake.notify_one();
  }
};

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
  explicit LoopbackPlatform(LoopbackOptions options)
      : options_(std::move(options)), dialogs_(std::make_shared<DialogAnswers>(options_.pickedFolder)) {}

  ~LoopbackPlatform() override { stopServer(); }

  std::expected<void, std::string> bind() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_.set_keep_alive_max_count(100000);
    // Small answers go out at once instead of waiting for the peer's delayed acknowledgement.
    server_.set_tcp_nodelay(true);
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      const auto host = request.get_header_value("Host");
      if (host == appHost_ || host == ipcHost_) return httplib::Server::HandlerResponse::Unhandled;
      response.status = 403;
      response.set_content("forbidden host", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    });
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      handle(request, response);
    };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Put(".*", handler);
    server_.Patch(".*", handler);
    server_.Delete(".*", handler);
    server_.Options(".*", handler);

    int port = options_.port;
    if (port == 0) {
      port = server_.bind_to_any_port("127.0.0.1");
      if (port < 0) return std::unexpected(std::string("cannot bind a port on 127.0.0.1"));
    } else if (!server_.bind_to_port("127.0.0.1", port)) {
      return std::unexpected(fmt::format("cannot bind 127.0.0.1:{}", port));
    }
    port_ = std::uint16_t(port);
    appHost_ = fmt::format("quolla.localhost:{}", port_);
    ipcHost_ = fmt::format("ipc.localhost:{}", port_);
    listener_ = std::thread([this] { server_.listen_after_bind(); });
    return {};
  }

  bool hasWebViewRuntime() const override { return true; }
  void showMissingRuntimeDialog() override {}
  std::string schemeAddress() const override { return fmt::format("http://{{scheme}}.localhost:{}/", port_); }
  std::string appOrigin() const override { return fmt::format("http://quolla.localhost:{}", port_); }

  std::expected<void, std::string> createWindow(const WindowOptions&, WebViewOptions webview) override {
    std::error_code error;
    if (!webview.dataFolder.empty()) std::filesystem::create_directories(webview.dataFolder, error);
    if (error) {
      return std::unexpected(fmt::format("failed to create the web view's data folder {}: {}",
                                         webview.dataFolder.string(), error.message()));
    }
    std::string injected = scriptElement(loopback_scripts::channel);
    for (const auto& script : webview.pageScripts) injected += scriptElement(script);
    {
      std::lock_guard guard(webviewLock_);
      injectedScripts_ = std::move(injected);
      webview_ = std::make_shared<WebViewOptions>(std::move(webview));
    }
    if (options_.announce != nullptr) {
      *options_.announce << fmt::format("http://quolla.localhost:{}/", port_) << std::endl;
    }
    return {};
  }

  int run(std::function<void()> ready) override {
    post(std::move(ready));
    std::unique_lock guard(loopLock_);
    for (;;) {
      loopWake_.wait(guard, [this] { return exitCode_.has_value() || !tasks_.empty(); });
      if (exitCode_) break;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      guard.unlock();
      task();
      guard.lock();
    }
    // The process ends right after the loop; open connections (kept alive, or waiting for an
    // answer that never comes) are not waited for.
    loopEnded_ = true;
    answersWake_.notify_all();
    return *exitCode_;
  }

  void exit(int code) override {
    {
      std::lock_guard guard(loopLock_);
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
  std::shared_ptr<WebViewOptions> currentWebview() {
    std::lock_guard guard(webviewLock_);
    return webview_;
  }

  bool stopping() {
    std::lock_guard guard(loopLock_);
    return exitCode_.has_value();
  }

  void stopServer() {
    loopEnded_ = true;
    if (serverStopped_.exchange(true)) return;
    {
      std::lock_guard guard(pagesLock_);
      for (auto& [id, page] : pages_) {
        std::lock_guard pageGuard(page->lock);
        page->closed = true;
        page->wake.notify_all();
      }
    }
    {
      std::lock_guard guard(answersLock_);
      answersWake_.notify_all();
    }
    server_.stop();
    if (listener_.joinable()) listener_.join();
  }

  // Runs a scheme handler on the event loop and waits for its answer. A handler that never
  // answers (a bridge call with a wrong key) keeps the request open until the program ends.
  std::optional<SchemeResponse> answerOnLoop(SchemeHandler handler, SchemeRequest request) {
    struct Slot {
      std::optional<SchemeResponse> response;
    };
    auto slot = std::make_shared<Slot>();
    post([this, handler = std::move(handler), request = std::move(request), slot]() mutable {
      handler(std::move(request), [this, slot](SchemeResponse response) {
        {
          std::lock_guard guard(answersLock_);
          slot->response = std::move(response);
        }
        answersWake_.notify_all();
      });
    });
    std::unique_lock guard(answersLock_);
    answersWake_.wait(guard, [&] { return slot->response.has_value() || loopEnded_.load(); });
    return std::move(slot->response);
  }

  static void write(httplib::Response& response, const SchemeResponse& answer) {
    response.status = answer.status;
    std::string contentType = "application/octet-stream";
    for (const auto& [name, value] : answer.headers) {
      if (lower(name) == "content-type")
        contentType = value;
      else
        response.set_header(name, value);
    }
    response.set_content(std::string(answer.body.begin(), answer.body.end()), contentType);
  }

  SchemeRequest schemeRequest(const httplib::Request& request, std::string_view label,
                              const std::string& webview) {
    SchemeRequest out;
    out.method = request.method;
    std::string_view target = request.target;
    out.address = fmt::format("{}://localhost{}", label, target);
    out.path = std::string(target.substr(0, target.find_first_of("?#")));
    for (const auto& [name, value] : request.headers) {
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
        continue;
      out.headers.emplace_back(name, value);
    }
    out.body.assign(request.body.begin(), request.body.end());
    out.webviewLabel = webview;
    return out;
  }

  const SchemeHandler* findScheme(const WebViewOptions& webview, std::string_view label) {
    for (const auto& scheme : webview.schemes) {
      if (scheme.label == label) return &scheme.handler;
    }
    return nullptr;
  }

  void handle(const httplib::Request& request, httplib::Response& response) {
    const auto webview = currentWebview();
    if (!webview) {
      response.status = 503;
      response.set_content("the window is not open yet", "text/plain");
      return;
    }
    const bool ipc = request.get_header_value("Host") == ipcHost_;
    if (!ipc && request.path.starts_with(channelPrefix)) return handleChannel(*webview, request, response);
    if (!ipc && request.path.starts_with(bytesPrefix)) return handleBytes(request, response);

    const std::string label = ipc ? "ipc" : (webview->schemes.empty() ? "" : webview->schemes.front().label);
    const SchemeHandler* handler = findScheme(*webview, label);
    if (handler == nullptr) {
      response.status = 404;
      return;
    }
    auto answer = answerOnLoop(*handler, schemeRequest(request, label, webview->label));
    if (!answer) {
      response.status = 503;
      return;
    }
    if (!ipc) {
      std::string injected;
      {
        std::lock_guard guard(webviewLock_);
        injected = injectedScripts_;
      }
      const bool html = std::ranges::any_of(answer->headers, [](const auto& header) {
        return lower(header.first) == "content-type" && lower(header.second).starts_with("text/html");
      });
      if (html && answer->status == 200) {
        auto page = injectScripts(
            std::string_view(reinterpret_cast<const char*>(answer->body.data()), answer->body.size()),
            injected);
        answer->body.assign(page.begin(), page.end());
      }
    }
    write(response, *answer);
  }

  // A fixed number of bytes, served like an asset: what the benchmarks compare bridge answers with.
  void handleBytes(const httplib::Request& request, httplib::Response& response) {
    std::size_t size = 0;
    const auto digits = std::string_view(request.path).substr(bytesPrefix.size());
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (error != std::errc() || end != digits.data() + digits.size() || size > largestBytesAnswer) {
      response.status = 400;
      return;
    }
    SchemeHandler bytesHandler = [size](SchemeRequest, SchemeResponder respond) {
      respond(SchemeResponse{200, {{"Content-Type", "application/octet-stream"}}, Bytes(size, 'x')});
    };
    if (auto answer = answerOnLoop(std::move(bytesHandler), SchemeRequest{})) write(response, *answer);
  }

  void handleChannel(const WebViewOptions& webview, const httplib::Request& request,
                     httplib::Response& response) {
    const auto what = std::string_view(request.path).substr(channelPrefix.size());
    const auto pageId = request.get_param_value("page");
    if (pageId.empty()) {
      response.status = 400;
      return;
    }
    if (what == "events" && request.method == "GET") {
      auto page = std::make_shared<Page>();
      {
        std::lock_guard guard(pagesLock_);
        pages_[pageId] = page;
      }
      response.set_header("Cache-Control", "no-store");
      response.set_chunked_content_provider(
          "text/event-stream",
          [page, opened = false](std::size_t, httplib::DataSink& sink) mutable {
            if (!opened) {
              opened = true;
              const std::string_view hello = ": open\n\n";
              return sink.write(hello.data(), hello.size());
            }
            std::unique_lock guard(page->lock);
            page->wake.wait_for(guard, std::chrono::seconds(10),
                                [&] { return page->closed || !page->scripts.empty(); });
            if (page->closed) {
              sink.done();
              return true;
            }
            if (page->scripts.empty()) {
              const std::string_view ping = ": ping\n\n";
              return sink.write(ping.data(), ping.size());
            }
            std::string event;
            while (!page->scripts.empty()) {
              std::string_view script = page->scripts.front();
              for (std::size_t start = 0; start <= script.size();) {
                const auto newline = std::min(script.find('\n', start), script.size());
                event += "data: ";
                event += script.substr(start, newline - start);
                event += '\n';
                start = newline + 1;
              }
              event += '\n';
              page->scripts.pop_front();
            }
            guard.unlock();
            return sink.write(event.data(), event.size());
          },
          [this, pageId, page](bool) {
            std::lock_guard guard(pagesLock_);
            if (auto found = pages_.find(pageId); found != pages_.end() && found->second == page)
              pages_.erase(found);
          });
      return;
    }
    if (what == "post" && request.method == "POST") {
      std::shared_ptr<Page> page;
      {
        std::lock_guard guard(pagesLock_);
        if (auto found = pages_.find(pageId); found != pages_.end()) page = found->second;
      }
      if (!page) {
        response.status = 409;
        response.set_content("no event stream for this page", "text/plain");
        return;
      }
      std::string pageUrl = request.get_header_value("Referer");
      if (pageUrl.empty()) pageUrl = request.get_header_value("Origin");
      ChannelMessage message{webview.label, pageUrl, request.body,
                             [page](std::string script) { page->push(std::move(script)); }};
      post([handler = webview.messageHandler, message = std::move(message)]() mutable {
        if (handler) handler(std::move(message));
      });
      response.status = 204;
      return;
    }
    response.status = 404;
  }

  LoopbackOptions options_;
  std::shared_ptr<DialogAnswers> dialogs_;
  httplib::Server server_;
  std::thread listener_;
  std::uint16_t port_ = 0;
  std::string appHost_, ipcHost_;
  std::atomic<bool> loopEnded_ = false;  // waiting handlers give up
  std::atomic<bool> serverStopped_ = false;

  std::mutex webviewLock_;
  std::shared_ptr<WebViewOptions> webview_;
  std::string injectedScripts_;

  std::mutex loopLock_;
  std::condition_variable loopWake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exitCode_;

  std::mutex answersLock_;
  std::condition_variable answersWake_;

  std::mutex pagesLock_;
  std::map<std::string, std::shared_ptr<Page>> pages_;
};

}  // namespace

std::expected<std::unique_ptr<Platform>, std::string> makeLoopbackPlatform(LoopbackOptions options) {
  auto platform = std::make_unique<LoopbackPlatform>(std::move(options));
  if (auto bound = platform->bind(); !bound) return std::unexpected(bound.error());
  return platform;
}

}  // namespace quolla::platform
