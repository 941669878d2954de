#pragma once

// The test platform's HTTP/1.1 server on 127.0.0.1 (Boost.Beast on one thread of its own). It
// hands the request line, every header and the body over exactly as they arrived and sends each
// answer exactly as it was made: it decodes no percent escapes, applies no content coding in
// either direction, and adds only the framing (status line, Content-Length, Connection). Every
// connection has a read timeout, so a peer that sends slowly or not at all holds nothing up.
// What the requests mean (Host names, schemes, the message channel) lives in loopback.cpp.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quolla/platform/platform.hpp"

namespace quolla::platform::loopback {

struct HttpRequest {
  std::string method;
  std::string target;  // as on the request line
  Headers headers;     // names and values as sent, in the order sent
  Bytes body;          // after the transfer framing (chunks), nothing else undone

  // The values of every header of this name (ASCII letters compared without case).
  [[nodiscard]] std::vector<std::string_view> values(std::string_view name) const;
};

struct HttpAnswer {
  int status = 200;
  Headers headers;  // the server's own framing headers among them are dropped
  Bytes body;
};

// The open end of an event stream: texts go out in the order written; writing after the peer
// has gone does nothing.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  virtual void write(std::string text) = 0;  // from any thread
};

struct Connection;
struct ServerCore;

// The way back for one request. Copies share it; the first answer counts, later ones are
// dropped. Usable from any thread, also after the server stopped (then nothing is sent).
class Exchange {
 public:
  Exchange(std::shared_ptr<ServerCore> core, std::weak_ptr<Connection> connection);

  void answer(HttpAnswer answer) const;
  // Sends status 200 with these headers and keeps the connection open for texts, ended by
  // closing it. `closed` runs on the server's thread once the peer has gone.
  [[nodiscard]] std::shared_ptr<StreamSink> openStream(Headers headers, std::function<void()> closed) const;

 private:
  std::shared_ptr<ServerCore> core_;
  std::weak_ptr<Connection> connection_;
};

// Runs on the server's thread; may answer at once or later from any thread.
using RequestHandler = std::function<void(HttpRequest request, Exchange exchange)>;

struct HttpServerOptions {
  std::uint16_t port = 0;  // 0: an ephemeral port
  // How long one request (headers and body), or an idle kept-alive connection, may take to arrive.
  std::chrono::milliseconds readTimeout{10000};
  std::size_t largestHeader = 1u << 20;
  std::size_t largestBody = 256u << 20;
};

class HttpServer {
 public:
  // Binds 127.0.0.1 at once and starts serving; an error text when the port cannot be bound.
  [[nodiscard]] static std::expected<std::unique_ptr<HttpServer>, std::string> start(
      HttpServerOptions options, RequestHandler handler);

  explicit HttpServer(std::shared_ptr<ServerCore> core);
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  // Closes every connection and ends the server's thread.
  ~HttpServer();

  [[nodiscard]] std::uint16_t port() const;

 private:
  std::shared_ptr<ServerCore> core_;
};

}  // namespace quolla::platform::loopback
