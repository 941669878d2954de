#include "scheme_requests.hpp"

#include <shlwapi.h>

#include <cstdio>
#include <expected>

#include <quolla/support/wide_text.hpp>

#include "served_request.hpp"

namespace quolla::platform::windows {
namespace {

Bytes readStream(IStream* stream) {
  Bytes out;
  if (stream == nullptr) return out;
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  std::uint8_t buffer[65536];
  while (true) {
    ULONG read = 0;
    if (FAILED(stream->Read(buffer, sizeof buffer, &read)) || read == 0) break;
    out.insert(out.end(), buffer, buffer + read);
  }
  return out;
}

// A scheme request while its handler has not answered it: the answer, once given, goes back
// through this slot, from whichever thread.
struct RequestSlot {
  std::uint64_t id = 0;
  DWORD thread = 0;
  bool inHandler = true;  // read and written on the event-loop thread only
  std::optional<SchemeResponse> immediate;
  std::atomic<bool> answered = false;
};

// Gives the runtime `response` for the request; when it cannot be made, a plain 500 in its place
// (cannotAnswer), and only when that cannot be made either is the request left to the runtime.
void answer(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
            const SchemeResponse& response) {
  auto made = [&](const SchemeResponse& given) -> std::expected<void, HRESULT> {
    if (environment == nullptr) return std::unexpected(E_POINTER);
    IStream* body = SHCreateMemStream(given.body.empty() ? nullptr : given.body.data(),
                                      static_cast<UINT>(given.body.size()));
    const std::wstring reason = widenLossy(reasonPhrase(given.status));
    const std::wstring headers = widenLossy(headerBlock(given.headers));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    HRESULT result = environment->CreateWebResourceResponse(body, given.status, reason.c_str(),
                                                            headers.c_str(), response.put());
    if (body != nullptr) body->Release();
    if (SUCCEEDED(result) && !response) result = E_POINTER;
    if (SUCCEEDED(result)) result = args->put_Response(response.get());
    if (FAILED(result)) return std::unexpected(result);
    return {};
  };
  const auto given = made(response);
  if (given) return;
  if (made(cannotAnswer("the answer could not be made: " + failureText(given.error())))) return;
  TaskString uri;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (SUCCEEDED(args->get_Request(request.put())) && request) request->get_Uri(uri.put());
  std::fprintf(stderr, "a request of %s could not be answered: %s\n", narrowLossy(uri.view()).c_str(),
               failureText(given.error()).c_str());
}

void complete(WebViewState& state, std::uint64_t id, SchemeResponse response) {
  const auto found = state.pendingRequests.find(id);
  if (found == state.pendingRequests.end()) return;
  const PendingRequest pending = std::move(found->second);
  state.pendingRequests.erase(found);
  answer(pending.environment.get(), pending.args.get(), response);
  pending.deferral->Complete();
}

SchemeRequest requestOf(ICoreWebView2WebResourceRequest* request, const ServedAddress& served) {
  SchemeRequest out;
  TaskString method;
  request->get_Method(method.put());
  out.method = narrowLossy(method.view());
  out.address = served.address;
  out.path = served.path;
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (SUCCEEDED(request->get_Headers(headers.put())) && headers &&
      SUCCEEDED(headers->GetIterator(iterator.put())) && iterator) {
    BOOL more = FALSE;
    iterator->get_HasCurrentHeader(&more);
    while (more) {
      TaskString name, value;
      if (FAILED(iterator->GetCurrentHeader(name.put(), value.put()))) break;
      out.headers.emplace_back(narrowLossy(name.view()), narrowLossy(value.view()));
      if (FAILED(iterator->MoveNext(&more))) break;
    }
  }
  ComPtr<IStream> content;
  if (SUCCEEDED(request->get_Content(content.put())) && content) out.body = readStream(content.get());
  return out;
}

}  // namespace

HRESULT serveRequest(WebViewState& state, ICoreWebView2* sender,
                     ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  TaskString uri;
  request->get_Uri(uri.put());
  const auto served = servedAddress(narrowLossy(uri.view()), state.options.schemes);
  if (!served) return S_OK;  // not ours: the runtime goes on with it

  SchemeRequest out = requestOf(request.get(), *served);
  // A call runs only on the body the page sent, judged by the Origin it came from; one the runtime
  // handed over otherwise is sent again by the page on its message channel.
  if (out.method == "POST" && !callArrivedWhole(out.headers, out.body.size())) {
    answer(state.environment.get(), args, sendOnTheChannel());
    return S_OK;
  }
  if (sameObject(sender, state.webview.get())) out.webviewLabel = state.options.label;

  auto slot = std::make_shared<RequestSlot>();
  slot->id = state.nextRequest++;
  slot->thread = GetCurrentThreadId();
  auto respond = [slot, mailbox = state.mailbox, &state](SchemeResponse response) {
    if (slot->answered.exchange(true)) return;
    // Answered before the handler returned: the answer goes out with the event itself.
    if (GetCurrentThreadId() == slot->thread && slot->inHandler) {
      slot->immediate = std::move(response);
      return;
    }
    mailbox->post([&state, id = slot->id, response = std::move(response)]() mutable {
      complete(state, id, std::move(response));
    });
  };
  state.options.schemes[served->scheme].handler(std::move(out), respond);
  slot->inHandler = false;
  if (slot->immediate) {
    answer(state.environment.get(), args, *slot->immediate);
    return S_OK;
  }
  // Answered later, from a worker: the runtime waits for the deferral. Without one it would not
  // wait, so the request is answered now; the handler's answer, when it comes, finds nothing.
  PendingRequest pending{ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::share(args), nullptr,
                         state.environment};
  if (const HRESULT deferred = args->GetDeferral(pending.deferral.put());
      FAILED(deferred) || !pending.deferral) {
    answer(state.environment.get(), args,
           cannotAnswer("the answer could not be waited for: " +
                        failureText(FAILED(deferred) ? deferred : E_POINTER)));
    return S_OK;
  }
  state.pendingRequests.emplace(slot->id, std::move(pending));
  return S_OK;
}

void answerEveryWaitingRequest(WebViewState& state) {
  for (auto& [id, pending] : std::exchange(state.pendingRequests, {})) {
    answer(pending.environment.get(), pending.args.get(), cannotAnswer("the page that asked is gone"));
    pending.deferral->Complete();
  }
}

}  // namespace quolla::platform::windows
