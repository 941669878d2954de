#include "http_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/vector_body.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <deque>
#include <future>
#include <optional>
#include <thread>
#include <unordered_map>

#include <fmt/core.h>

namespace quolla::platform::loopback {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// How long the peer may take to take in one answer or one stream text.
constexpr std::chrono::seconds writeTimeout{60};

// Matches only texts of equal length, byte by byte, with ASCII capitals folded: 'C' (67) becomes
// 67 + 32 = 99, which is 'c'. Bytes above 127 must be identical.
bool sameLetters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
    return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
  });
}

// Headers the server writes itself from what it sends.
bool isFraming(std::string_view name) {
  // These headers are dropped from a handler's answer in any letter case, because send sets the
  // length and keep-alive itself and openStream writes its own Connection line.
  return sameLetters(name, "Content-Length") || sameLetters(name, "Transfer-Encoding") ||
         sameLetters(name, "Connection");
}

// Statuses whose answers never carry a body or its length.
bool bodyless(int status) {
  // send uses this to leave out both Content-Length and the body, so a 204 answer that comes with
  // a body goes out empty.
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// Body text for the requests that requestRead could not parse. 413 and 431 come from the parser's
// body and header limits; any other parse error is 400.
std::string_view plainText(int status) {
  switch (status) {
    case 413:
      return "request body too large";
    case 431:
      return "request header too large";
    default:
      return "bad request";
  }
}

}  // namespace

// Values keep the order of arrival, so the first value is the first header sent. An empty vector
// means the header is absent.
std::vector<std::string_view> HttpRequest::values(std::string_view name) const {
  std::vector<std::string_view> found;
  for (const auto& [header, value] : headers) {
    if (sameLetters(header, name)) found.emplace_back(value);
  }
  return found;
}

// State shared by the server, its connections and every Exchange. Apart from options, handler and
// port, every field is touched only on the thread that runs io.
struct ServerCore {
  HttpServerOptions options;
  RequestHandler handler;
  // A concurrency hint of one, matching the single thread that runs the loop.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::thread thread;
  // Every open connection, on the server's thread only, so that stopping can close them all.
  std::unordered_map<Connection*, std::shared_ptr<Connection>> connections;
  // The destructor's task sets this, so the accept that completes after the acceptor closes is not
  // armed again.
  bool stopping = false;

  void accept(const std::shared_ptr<ServerCore>& self);
};

// Every member function runs on the server's thread. Other threads reach a Connection only through
// a post from Exchange or Sink.
struct Connection : std::enable_shared_from_this<Connection> {
  Connection(std::shared_ptr<ServerCore> core, tcp::socket socket)
      : core(std::move(core)), stream(std::move(socket)) {}

  std::shared_ptr<ServerCore> core;
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  // Emplaced again for each request in readRequest, because a parser reads one message; it is
  // optional so that it can be re-created on a kept-alive connection.
  std::optional<http::request_parser<http::vector_body<std::uint8_t>>> parser;
  // The HTTP version of the last request (11 for 1.1, 10 for 1.0), reused for the answer's status
  // line.
  unsigned version = 11;
  bool keepAlive = false;
  bool headRequest = false;  // the answer has a length but no body
  // Starts true, so nothing is sent before a request arrives. requestRead clears it, and the first
  // send or openStream sets it again, which drops every later answer.
  bool answered = true;      // no request is waiting for its answer
  bool closed = false;

  // The event stream, once the connection carries one.
  bool streaming = false;
  // Only one write may be in flight. flush sends outbox entries one at a time and leaves later
  // texts queued until the previous write completes.
  bool writing = false;
  std::deque<std::string> outbox;
  std::function<void()> streamClosed;
  // Receives and throws away whatever the peer sends while the stream is open.
  char discard[512];

  // The read timeout covers headers and body together. Because readRequest runs again right after
  // each answer, it also limits the idle time before the next request on a kept-alive connection.
  void readRequest() {
    parser.emplace();
    parser->header_limit(core->options.largestHeader);
    parser->body_limit(core->options.largestBody);
    stream.expires_after(core->options.readTimeout);
    http::async_read(
        stream, buffer, *parser,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->requestRead(error); });
  }

  // A read can complete after close() has already run, for example during shutdown; such a
  // completion does nothing.
  void requestRead(beast::error_code error) {
    if (closed) return;
    if (error) {
      // A peer that went away or took too long gets nothing; a broken request its status.
      if (error == http::error::end_of_stream || error == http::error::partial_message ||
          error == beast::error::timeout || error == asio::error::operation_aborted ||
          error == asio::error::connection_reset || error == asio::error::eof) {
        return close();
      }
      // Example: a body larger than the 256 MiB default fails with body_limit and gets 413
      // "request body too large". The connection then closes after the write, because keepAlive is
      // false.
      const int status = error == http::error::body_limit     ? 413
                         : error == http::error::header_limit ? 431
                                                              : 400;
      const auto text = plainText(status);
      keepAlive = false;
      headRequest = false;
      answered = false;
      return send({status, {{"Content-Type", "text/plain"}}, Bytes(text.begin(), text.end())});
    }
    // The timeout is lifted while the handler works, since the answer may come much later from
    // another thread.
    stream.expires_never();
    auto message = parser->release();
    version = message.version();
    keepAlive = message.keep_alive();
    headRequest = message.method() == http::verb::head;
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) {
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = std::move(message.body());
    answered = false;
    // The Exchange holds only a weak pointer, so a handler that keeps it does not keep the
    // connection alive.
    core->handler(std::move(request), Exchange(core, weak_from_this()));
  }

  void send(HttpAnswer answer) {
    if (closed || answered) return;
    answered = true;
    // Example: a status of 42 or 1000 goes out as 500, because the status line takes three digits.
    const int status = answer.status >= 100 && answer.status <= 999 ? answer.status : 500;
    auto response = std::make_shared<http::response<http::vector_body<std::uint8_t>>>();
    response->version(version);
    response->result(static_cast<unsigned>(status));
    for (const auto& [name, value] : answer.headers) {
      if (!isFraming(name)) response->insert(name, value);
    }
    // A HEAD answer keeps the length of the body it would have sent but carries no bytes.
    if (!bodyless(status)) {
      response->content_length(answer.body.size());
      if (!headRequest) response->body() = std::move(answer.body);
    }
    response->keep_alive(keepAlive);
    stream.expires_after(writeTimeout);
    // The callback captures the response so that it outlives the asynchronous write. After a
    // successful write, a kept-alive connection goes back to reading, which also restarts the read
    // timeout.
    http::async_write(stream, *response,
                      [self = shared_from_this(), response](beast::error_code error, std::size_t) {
                        if (error || !self->keepAlive) return self->close();
                        self->readRequest();
                      });
  }

  // When the request was already answered or the connection is closed, the closed handler runs at
  // once, so the caller learns that no stream exists.
  void openStream(Headers headers, std::function<void()> closedHandler) {
    if (closed || answered) {
      if (closedHandler) closedHandler();
      return;
    }
    answered = true;
    streaming = true;
    streamClosed = std::move(closedHandler);
    // Status line and headers by hand: the body has no length and ends when the connection does.
    std::string head = fmt::format("HTTP/1.{} 200 OK\r\n", version == 10 ? 0 : 1);
    for (const auto& [name, value] : headers) {
      if (!isFraming(name)) head += fmt::format("{}: {}\r\n", name, value);
    }
    head += "Connection: close\r\n\r\n";
    outbox.push_back(std::move(head));
    flush();
    // No further request is read on this connection, so from here on only the peer's leaving is
    // watched.
    watchForPeerLeaving();
  }

  void streamText(std::string text) {
    if (closed || !streaming) return;
    outbox.push_back(std::move(text));
    flush();
  }

  void flush() {
    // Returns while a write is pending; that write's completion calls flush again for the next
    // text.
    if (writing || outbox.empty() || closed) return;
    writing = true;
    stream.expires_after(writeTimeout);
    // outbox.front() stays valid while texts are appended, because push_back on a deque keeps
    // references to existing elements.
    asio::async_write(stream, asio::buffer(outbox.front()),
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        self->writing = false;
                        if (error) return self->close();
                        self->outbox.pop_front();
                        // Once everything is written the timeout is lifted, so an idle stream
                        // waiting for its next text is not cut off.
                        if (self->outbox.empty()) self->stream.expires_never();
                        self->flush();
                      });
  }

  // The peer sends nothing on an event stream; a read ends only when it closes its end.
  void watchForPeerLeaving() {
    // Reads on the socket directly rather than through the tcp_stream. Any error, end of file
    // included, closes the connection and so runs the stream's closed handler.
    stream.socket().async_read_some(asio::buffer(discard),
                                    [self = shared_from_this()](beast::error_code error, std::size_t) {
                                      if (error) return self->close();
                                      self->watchForPeerLeaving();
                                    });
  }

  void close() {
    if (closed) return;
    // Holds a reference to itself, because erasing from connections may drop the last owner while
    // this call is still running.
    const auto self = shared_from_this();
    // Set before the socket is shut down, so callbacks that complete with errors afterwards return
    // early.
    closed = true;
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.close();
    // streamClosed is moved out, so its handler runs at most once.
    if (auto handler = std::move(streamClosed)) handler();
    core->connections.erase(this);
  }
};

// Each completion arms the accept again, also after an accept error, until stopping is set.
void ServerCore::accept(const std::shared_ptr<ServerCore>& self) {
  acceptor.async_accept([self](beast::error_code error, tcp::socket socket) {
    if (self->stopping) return;
    if (!error) {
      beast::error_code ignored;
      // Disables Nagle's algorithm, so short stream texts leave without delay.
      socket.set_option(tcp::no_delay(true), ignored);
      auto connection = std::make_shared<Connection>(self, std::move(socket));
      self->connections.emplace(connection.get(), connection);
      connection->readRequest();
    }
    self->accept(self);
  });
}

namespace {

class Sink final : public StreamSink {
 public:
  Sink(std::shared_ptr<ServerCore> core, std::weak_ptr<Connection> connection)
      : core_(std::move(core)), connection_(std::move(connection)) {}

  void write(std::string text) override {
    // The text is queued to the server's thread. Posts run in order on that one thread, so texts
    // written from one thread go out in that order, after the stream's headers.
    asio::post(core_->io, [connection = connection_, text = std::move(text)]() mutable {
      if (auto open = connection.lock()) open->streamText(std::move(text));
    });
  }

 private:
  std::shared_ptr<ServerCore> core_;
  std::weak_ptr<Connection> connection_;
};

}  // namespace

Exchange::Exchange(std::shared_ptr<ServerCore> core, std::weak_ptr<Connection> connection)
    : core_(std::move(core)), connection_(std::move(connection)) {}

void Exchange::answer(HttpAnswer answer) const {
  // Copies of an Exchange share the weak pointer. The first answer to reach the server's thread is
  // sent, and send's answered check drops the later ones.
  asio::post(core_->io, [connection = connection_, answer = std::move(answer)]() mutable {
    if (auto open = connection.lock()) open->send(std::move(answer));
  });
}

std::shared_ptr<StreamSink> Exchange::openStream(Headers headers, std::function<void()> closed) const {
  asio::post(core_->io,
             [connection = connection_, headers = std::move(headers), closed = std::move(closed)]() mutable {
               if (auto open = connection.lock())
                 open->openStream(std::move(headers), std::move(closed));
               else if (closed)
                 closed();
             });
  // The sink is returned before the stream opens. Its writes are posted after the open task, so
  // they queue behind the headers.
  return std::make_shared<Sink>(core_, connection_);
}

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::start(HttpServerOptions options,
                                                                          RequestHandler handler) {
  auto core = std::make_shared<ServerCore>();
  core->options = options;
  core->handler = std::move(handler);
  beast::error_code error;
  // Only the loopback interface is bound.
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), options.port);
  core->acceptor.open(endpoint.protocol(), error);
  if (!error) core->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) core->acceptor.bind(endpoint, error);
  if (!error) core->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    return std::unexpected(options.port == 0
                               ? fmt::format("cannot bind a port on 127.0.0.1: {}", error.message())
                               : fmt::format("cannot bind 127.0.0.1:{}: {}", options.port, error.message()));
  }
  // With port 0 the system picks a port, and the bound port is read back here.
  core->port = core->acceptor.local_endpoint().port();
  // The accept is armed before the thread starts, so io.run has work and does not return at once.
  core->accept(core);
  core->thread = std::thread([io = &core->io] { io->run(); });
  return std::make_unique<HttpServer>(std::move(core));
}

HttpServer::HttpServer(std::shared_ptr<ServerCore> core) : core_(std::move(core)) {}

HttpServer::~HttpServer() {
  // Close the listener and every connection on the server's thread; its loop then runs out of
  // work and ends. A loop that is still busy after a while is stopped where it stands.
  std::promise<void> closedAll;
  auto done = closedAll.get_future();
  asio::post(core_->io, [core = core_, &closedAll] {
    core->stopping = true;
    beast::error_code ignored;
    core->acceptor.close(ignored);
    // The map is moved out first because each close() erases its connection from
    // core->connections, which would otherwise change the map while the loop walks it. clear()
    // then leaves the moved-from map empty.
    auto open = std::move(core->connections);
    core->connections.clear();
    for (auto& [pointer, connection] : open) connection->close();
    closedAll.set_value();
  });
  // Waits at most two seconds for that task. If it has not run by then, the loop is stopped, so
  // the join below does not wait on it.
  if (done.wait_for(std::chrono::seconds(2)) != std::future_status::ready) core_->io.stop();
  core_->thread.join();
  // Whatever the loop still held goes now, while the sockets' service still exists.
  core_->io.restart();
  core_->io.poll();
}

std::uint16_t HttpServer::port() const {
  return core_->port;
}

}  // namespace quolla::platform::loopback
