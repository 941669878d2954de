/*
 * Turns each request for a served scheme into a SchemeRequest with method, address, path, headers,
 * body and the sending view's label, and hands it to the scheme's handler with a callback for the
 * answer. The callback holds a shared HeldRequest, so the WebKit request stays referenced until
 * the handler and every copy of the callback are gone. Only the first answer is used. Building and
 * sending the response, and dropping the request's last reference, always happen on the loop's
 * thread, whichever thread answered.
 */
#include "scheme_requests.hpp"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "event_loop.hpp"
#include "owned.hpp"
#include "quolla/text/ascii.hpp"

namespace quolla::platform::gtk {
namespace {

// A scheme request held until its answer comes, from whichever thread. The request is finished
// and released on the loop's thread only.
class HeldRequest {
 public:
  explicit HeldRequest(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  HeldRequest(const HeldRequest&) = delete;
  HeldRequest& operator=(const HeldRequest&) = delete;
  // The reference is always given up on the loop's thread: the last holder of the callback may be
  // a worker.
  ~HeldRequest() {
    WebKitURISchemeRequest* request = request_;
    if (onLoopThread())
      g_object_unref(request);
    else
      onLoop([request] { g_object_unref(request); });
  }

  void finish(SchemeResponse answer) {
    // A second answer is dropped here, so the request is finished at most once.
    if (answered_.exchange(true)) return;
    // A reference of its own for the send, so the request outlives this holder even if it is
    // destroyed before the send runs on the loop.
    WebKitURISchemeRequest* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
    auto send = [request, answer = std::move(answer)] {
      const auto held = own(request);  // the reference taken for this answer
      const auto bytes = own<g_bytes_unref>(g_bytes_new(answer.body.data(), answer.body.size()));
      const auto stream = own(g_memory_input_stream_new_from_bytes(bytes.get()));
      const auto response = own(webkit_uri_scheme_response_new(stream.get(), gint64(answer.body.size())));
      webkit_uri_scheme_response_set_status(response.get(), guint(answer.status), nullptr);
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& [name, value] : answer.headers) {
        // The content type is set on the response as well as kept among the headers, matched in
        // any letter case.
        if (text::equalsIgnoringAsciiCase(name, "content-type"))
          webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
        soup_message_headers_append(headers, name.c_str(), value.c_str());
      }
      webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
      webkit_uri_scheme_request_finish_with_response(request, response.get());
    };
    if (onLoopThread())
      send();
    else
      onLoop(std::move(send));
  }

 private:
  WebKitURISchemeRequest* request_;
  std::atomic<bool> answered_ = false;
};

// Reads the stream to its end in 64 KiB chunks; a null stream gives an empty body, and a failed
// read ends with what earlier chunks gave.
Bytes readAll(GInputStream* stream) {
  Bytes out;
  if (stream == nullptr) return out;
  std::uint8_t buffer[65536];
  for (;;) {
    gsize read = 0;
    if (!g_input_stream_read_all(stream, buffer, sizeof buffer, &read, nullptr, nullptr)) break;
    out.insert(out.end(), buffer, buffer + read);
    // A short chunk means the end was reached, so a body of exactly 65536 bytes takes one more
    // read that returns nothing.
    if (read < sizeof buffer) break;
  }
  return out;
}

// The path of an address as it was requested (still percent-encoded), without query or fragment.
std::string addressPath(std::string_view address) {
  const auto schemeEnd = address.find("://");
  if (schemeEnd == std::string_view::npos) return {};
  const auto rest = address.substr(schemeEnd + 3);
  const auto pathStart = rest.find_first_of("/?#");
  if (pathStart == std::string_view::npos || rest[pathStart] != '/') return "/";
  const auto path = rest.substr(pathStart);
  return std::string(path.substr(0, path.find_first_of("?#")));
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* entry = static_cast<SchemeEntry*>(data);
  SchemeRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method != nullptr ? method : "GET";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  out.address = uri != nullptr ? uri : "";
  out.path = addressPath(out.address);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request); headers != nullptr) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer target) {
          static_cast<Headers*>(target)->emplace_back(name, value);
        },
        &out.headers);
  }
  out.body = readAll(own(webkit_uri_scheme_request_get_http_body(request)).get());
  WebKitWebView* sender = webkit_uri_scheme_request_get_web_view(request);
  // The label is set only for a request from this window's own view.
  if (sender != nullptr && sender == entry->owner->view) out.webviewLabel = entry->owner->options.label;

  auto held = std::make_shared<HeldRequest>(request);
  entry->handler(std::move(out), [held](SchemeResponse answer) { held->finish(std::move(answer)); });
}

}  // namespace

void serveSchemes(WebViewWindow& owner) {
  for (const auto& scheme : owner.options.schemes) {
    // Each entry lives on the heap in its own allocation, so the pointer given to WebKit as
    // callback data stays valid as the vector grows, for as long as the window's state lives.
    owner.schemes.push_back(std::make_unique<SchemeEntry>(SchemeEntry{scheme.label, scheme.handler, &owner}));
    webkit_web_context_register_uri_scheme(owner.context.get(), scheme.label.c_str(), onSchemeRequest,
                                           owner.schemes.back().get(), nullptr);
  }
}

}  // namespace quolla::platform::gtk
