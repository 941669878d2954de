// The stand-in WebView2 runtime of the Windows tests: our own WebView2Loader.dll, built only for
// the tests and placed beside the program instead of the real loader. It implements the
// interfaces the program uses (environment, controller, web view, settings, requests, responses,
// headers, deferral, web messages, process failure) on the SDK's declarations, completes every
// asynchronous step later through the thread's message loop as the runtime does, and keeps a
// record of what the program asked of it.
//
// A test reaches it over a control link: when QUOLLA_STANDIN_CONTROL names a port, the stand-in
// connects to 127.0.0.1 on that port and answers one JSON line for each JSON line it reads:
//   {"do":"state"}                      everything recorded so far
//   {"do":"request", "method", "uri", "headers":[[name, value]], "body":[bytes], "context", "wait"}
//                                       a request of the page, answered as the program answered it
//                                       ({"answered":false} when no answer came within "wait" ms)
//   {"do":"message", "source", "text"}  a text the page at "source" posts on its message channel
//   {"do":"fail", "kind"}               a process of the runtime fails
//   {"do":"hang", "reports", "every"}   the page stops answering: the renderer is reported
//                                       unresponsive this many times, this many ms apart
//   {"do":"navigate", "uri"}            the page goes to another address by itself
//   {"do":"reload"}                     the user reloads the page
//   {"do":"drop", "paths" | "text", "allowed"}  files, or a text (a link or not), dropped onto
//                                       the web view by a source that allows these effects: handed to
//                                       the OLE drop target registered on the page's window
//                                       (answered with whether it was taken, the effect and the
//                                       target's result)
//   {"do":"blur"}                       the keyboard focus leaves the web view's thread
//   {"do":"close"}                      the user closes the window
//   {"do":"scripts", "result"}          from now on a script the program runs completes with this
//                                       JSON text ("null" at first); a null "result": never. A
//                                       result given later also completes the scripts held so far
//                                       (the page answers again)
// and the runtime's known failures, each a mode or a command a test turns on (failureCommand):
//   {"do":"mode", "name", "on"}         "body dropped after preflight": a request preflighted
//                                       across origins reaches the program without its content;
//                                       "no origin": requests reach it without their Origin header;
//                                       "drops need ole": a drop reaches no target on a thread that
//                                       did not enter OLE (RegisterDragDrop refuses it there);
//                                       "hold controllers": no controller asked for is ever made;
//                                       "reload raises nothing": the program's Reload does nothing;
//                                       "fail response creation once": the next response the
//                                       program asks for is refused; "deferral fails once": the
//                                       next deferral asked for is refused;
//                                       "browser ends with the session": the browser process ends
//                                       as soon as the session's end reaches it;
//                                       "no navigation kind": navigations do not say their kind,
//                                       as in a runtime before the third version of their arguments;
//                                       "sender as another face": events name the web view by
//                                       another pointer with the same COM identity
//   {"do":"new window", "uri", "user"}  a link opened in a new window (a modified click, the menu's
//                                       item) or a script's window.open
//   {"do":"download", "uri"}            a link the page asks to download
//   {"do":"context menu", "editable", "link"}  the menu the runtime would show there
//   {"do":"end session", "cancel"}      the session ends: WM_QUERYENDSESSION, then WM_ENDSESSION
//                                       (with FALSE when "cancel": the end was cancelled)
//   {"do":"back"}, {"do":"forward"}     the user goes back or forward in the history
// The record keeps every request handed to the program and given back without a response
// ("unanswered"; said on standard error too), which the runtime would send on to the network.
// A "request" the page makes across origins (a POST with headers of its own, as the bridge's) is
// preflighted first, as Chromium does: an OPTIONS request whose answer must allow the origin, the
// method and every header, or the request itself is never made.
//
// As the runtime, the stand-in refuses to create an environment on a thread that has not entered
// a single-threaded apartment itself, and its web view is a real child window over the parent's
// client area: it takes the keyboard focus when asked to, and the runtime's own OLE drop target on
// it takes drops of files and links by navigating the page to them, unless external drops are off.
//
// QUOLLA_STANDIN_FAIL=environment makes the creation of the environment fail;
// QUOLLA_STANDIN_HOLD=controller keeps the creation of the controller from ever completing. A
// control link on a port other than the last one's starts a new record.

#include <winsock2.h>
#include <ws2tcpip.h>

// windows.h after the sockets' headers, and before the shell's, which need its declarations.
#include <windows.h>

#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview/com.hpp"
#include "webview/webview2_sdk.hpp"

template <>
inline const IID& quolla::platform::windows::interfaceId<IDataObject>() {
  return IID_IDataObject;
}
template <>
inline const IID& quolla::platform::windows::interfaceId<IInitializeSpy>() {
  return IID_IInitializeSpy;
}

namespace {

using quolla::platform::windows::ComPtr;
using quolla::platform::windows::TaskString;
using Json = nlohmann::ordered_json;
using Headers = std::vector<std::pair<std::wstring, std::wstring>>;

// The version the stand-in answers for its runtime.
constexpr std::wstring_view standInVersion = L"120.0.0.0 stand-in";

// The process's own environment, which a test sets before the loader is used.
std::string environment(const char* name);

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(std::size_t(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), length);
  return out;
}

std::wstring wide(LPCWSTR text) {
  return text != nullptr ? std::wstring(text) : std::wstring();
}

// A string handed out through an LPWSTR*: the caller frees it with CoTaskMemFree.
HRESULT handOut(std::wstring_view text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::copy(text.begin(), text.end(), *out);
  (*out)[text.size()] = L'\0';
  return S_OK;
}

template <class Interface>
HRESULT handOut(Interface* object, Interface** out) {
  if (out == nullptr) return E_POINTER;
  *out = object;
  if (object != nullptr) object->AddRef();
  return S_OK;
}

std::vector<std::uint8_t> readAll(IStream* stream) {
  std::vector<std::uint8_t> bytes;
  if (stream == nullptr) return bytes;
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  std::uint8_t buffer[65536];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
    bytes.insert(bytes.end(), buffer, buffer + read);
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return bytes;
}

// ---- Mode: a program's handler that throws, with nothing caught for it ----------------------
// QUOLLA_STANDIN_UNCAUGHT=handlers: the stand-in catches nothing around its calls of the
// program's handlers, as the runtime's own frames catch no C++ exception; one that a handler lets
// out unwinds into the program's message loop, as it would into the runtime. Otherwise a fault
// is reported and the stand-in goes on.
bool handlerFaultsUncaught() {
  return environment("QUOLLA_STANDIN_UNCAUGHT") == "handlers";
}

// The runtime's behaviours a test turns on as modes (failureCommand), and the record of requests
// left unanswered; defined with the other modes.
bool modeOn(const char* name);
bool takeModeOnce(const char* name);
void recordUnanswered(const std::wstring& uri, const char* why);
bool browserGone();
bool sessionEnding();

// ---- Work for the thread that created the environment ---------------------------------------

class Queue {
 public:
  Queue() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QuollaStandInQueue";
    RegisterClassExW(&windowClass);
    window_ = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  [[nodiscard]] DWORD thread() const { return thread_; }
  // From any thread; the task runs when the thread's message loop next dispatches.
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    PostMessageW(window_, WM_APP + 3, 0, 0);
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_APP + 3) return DefWindowProcW(window, message, wParam, lParam);
    auto* queue = reinterpret_cast<Queue*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    std::function<void()> task;
    {
      std::lock_guard lock(queue->mutex_);
      if (queue->tasks_.empty()) return 0;
      task = std::move(queue->tasks_.front());
      queue->tasks_.pop_front();
    }
    if (handlerFaultsUncaught()) {
      task();
      return 0;
    }
    // A fault of the stand-in itself is reported, never carried into the program's message loop.
    try {
      task();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "stand-in runtime: %s\n", error.what());
    }
    return 0;
  }

  HWND window_ = nullptr;
  DWORD thread_ = GetCurrentThreadId();
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

// The queue of the thread of the newest environment, made with it; never freed (the control
// link's thread may still post to an older one), the process ends with them.
Queue* queue = nullptr;

// ---- COM objects -----------------------------------------------------------------------------

template <class Top, class... Also>
using Object = quolla::platform::windows::ComObject<Top, Also...>;

// A flag that the program sets on the runtime's event arguments and the stand-in reads back.
#define QUOLLA_STANDIN_FLAG(Name, field)                       \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
    *value = field;                                            \
    return S_OK;                                               \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
    field = value;                                             \
    return S_OK;                                               \
  }

template <class T, class... Arguments>
ComPtr<T> make(Arguments&&... arguments) {
  return ComPtr<T>::adopt(new T(std::forward<Arguments>(arguments)...));
}

class HeaderIterator final : public Object<ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit HeaderIterator(Headers headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (at_ >= headers_.size()) return E_FAIL;
    handOut(headers_[at_].first, name);
    return handOut(headers_[at_].second, value);
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    *has = at_ < headers_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has) override {
    if (at_ < headers_.size()) ++at_;
    *has = at_ < headers_.size();
    return S_OK;
  }

 private:
  Headers headers_;
  std::size_t at_ = 0;
};

const std::pair<std::wstring, std::wstring>* findHeader(const Headers& headers, LPCWSTR name) {
  for (const auto& header : headers) {
    if (lstrcmpiW(header.first.c_str(), name) == 0) return &header;
  }
  return nullptr;
}

class RequestHeaders final : public Object<ICoreWebView2HttpRequestHeaders> {
 public:
  explicit RequestHeaders(Headers headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    const auto* found = findHeader(headers_, name);
    return found != nullptr ? handOut(found->second, value) : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    *contains = findHeader(headers_, name) != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
    headers_.emplace_back(name, value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    *iterator = new HeaderIterator(headers_);
    return S_OK;
  }

 private:
  Headers headers_;
};

class ResponseHeaders final : public Object<ICoreWebView2HttpResponseHeaders> {
 public:
  explicit ResponseHeaders(Headers headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    headers_.emplace_back(name, value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    *contains = findHeader(headers_, name) != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    const auto* found = findHeader(headers_, name);
    return found != nullptr ? handOut(found->second, value) : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    *iterator = new HeaderIterator(headers_);
    return S_OK;
  }

 private:
  Headers headers_;
};

// "Name: value" lines joined by CR LF, as the program writes an answer's headers.
Headers parseHeaderBlock(std::wstring_view block) {
  Headers headers;
  while (!block.empty()) {
    const std::size_t end = std::min(block.find(L"\r\n"), block.size());
    const std::wstring_view line = block.substr(0, end);
    block.remove_prefix(std::min(end + 2, block.size()));
    const std::size_t colon = line.find(L':');
    if (colon == std::wstring_view::npos) continue;
    std::wstring_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == L' ') value.remove_prefix(1);
    headers.emplace_back(std::wstring(line.substr(0, colon)), std::wstring(value));
  }
  return headers;
}

class Response final : public Object<ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::wstring reason, Headers headers)
      : content_(ComPtr<IStream>::share(content)),
        status_(status),
        reason_(std::move(reason)),
        headers_(make<ResponseHeaders>(std::move(headers))) {}
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    return handOut(content_.get(), content);
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = ComPtr<IStream>::share(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
    return handOut<ICoreWebView2HttpResponseHeaders>(headers_.get(), headers);
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override { return handOut(reason_, reason); }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    reason_ = wide(reason);
    return S_OK;
  }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::wstring reason_;
  ComPtr<ResponseHeaders> headers_;
};

// A response as the test sees it.
Json describe(ICoreWebView2WebResourceResponse* response) {
  if (response == nullptr) return nullptr;
  int status = 0;
  response->get_StatusCode(&status);
  LPWSTR reason = nullptr;
  response->get_ReasonPhrase(&reason);
  Json headers = Json::array();
  ComPtr<ICoreWebView2HttpResponseHeaders> held;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (SUCCEEDED(response->get_Headers(held.put())) && SUCCEEDED(held->GetIterator(iterator.put()))) {
    BOOL more = FALSE;
    iterator->get_HasCurrentHeader(&more);
    while (more) {
      LPWSTR name = nullptr, value = nullptr;
      iterator->GetCurrentHeader(&name, &value);
      headers.push_back({utf8(wide(name)), utf8(wide(value))});
      CoTaskMemFree(name);
      CoTaskMemFree(value);
      iterator->MoveNext(&more);
    }
  }
  ComPtr<IStream> content;
  response->get_Content(content.put());
  Json answer = {{"status", status},
                 {"reason", utf8(wide(reason))},
                 {"headers", headers},
                 {"body", readAll(content.get())}};
  CoTaskMemFree(reason);
  return answer;
}

class Request final : public Object<ICoreWebView2WebResourceRequest> {
 public:
  Request(std::wstring uri, std::wstring method, Headers headers, const std::vector<std::uint8_t>& body)
      : uri_(std::move(uri)), method_(std::move(method)), headers_(make<RequestHeaders>(std::move(headers))) {
    // A request without a body (a GET) has no content stream, as in the runtime.
    if (!body.empty()) content_ = ComPtr<IStream>::adopt(SHCreateMemStream(body.data(), UINT(body.size())));
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return handOut(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
    uri_ = wide(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return handOut(method_, method); }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
    method_ = wide(method);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    return handOut(content_.get(), content);
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = ComPtr<IStream>::share(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    return handOut<ICoreWebView2HttpRequestHeaders>(headers_.get(), headers);
  }

 private:
  std::wstring uri_, method_;
  ComPtr<RequestHeaders> headers_;
  ComPtr<IStream> content_;
};

class Deferral final : public Object<ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void()> completed) : completed_(std::move(completed)) {}
  // Let go of without being completed: the runtime goes on with the request as it stands.
  ~Deferral() override {
    if (completed_) completed_();
  }
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (!completed_) return E_UNEXPECTED;  // twice
    auto completed = std::exchange(completed_, nullptr);
    completed();
    return S_OK;
  }

 private:
  std::function<void()> completed_;
};

class RequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  RequestedArgs(ComPtr<Request> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : request_(std::move(request)), context_(context) {}
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = context_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    return handOut<ICoreWebView2WebResourceRequest>(request_.get(), request);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    return handOut(response_.get(), response);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = ComPtr<ICoreWebView2WebResourceResponse>::share(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    // "deferral fails once": the runtime gives none, and goes on once the handlers return.
    if (takeModeOnce("deferral fails once")) return E_FAIL;
    deferred_ = true;
    ComPtr<RequestedArgs> self = ComPtr<RequestedArgs>::share(this);
    *deferral = new Deferral([self] { self->finish(); });
    return S_OK;
  }

  // Once the handlers have run: the answer now, or once the deferral completes.
  void whenAnswered(std::function<void(Json)> reply) {
    reply_ = std::move(reply);
    if (!deferred_) finish();
  }

 private:
  void finish() {
    if (!reply_) return;
    auto reply = std::exchange(reply_, nullptr);
    Json answer = {{"intercepted", true}, {"answered", bool(response_)}, {"deferred", deferred_}};
    if (!response_) {
      TaskString uri;
      request_->get_Uri(uri.put());
      recordUnanswered(std::wstring(uri.view()), deferred_ ? "its deferral ended without a response"
                                                           : "its handlers returned without a response");
    }
    if (response_) answer["response"] = describe(response_.get());
    reply(std::move(answer));
  }

  ComPtr<Request> request_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
  bool deferred_ = false;
  std::function<void(Json)> reply_;
};

class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring text) : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return handOut(source_, source); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    return handOut(wide(Json(utf8(text_)).dump()), json);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override { return handOut(text_, text); }

 private:
  std::wstring source_, text_;
};

class FailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit FailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// With the navigation's kind, as the runtime has said since its third version of these arguments;
// "no navigation kind": as an older runtime, without them.
class NavigationArgs final
    : public Object<ICoreWebView2NavigationStartingEventArgs3, ICoreWebView2NavigationStartingEventArgs2,
                    ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationArgs(std::wstring uri, bool byUser, UINT64 id, COREWEBVIEW2_NAVIGATION_KIND kind)
      : uri_(std::move(uri)), byUser_(byUser), id_(id), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (modeOn("no navigation kind") && (IsEqualIID(id, IID_ICoreWebView2NavigationStartingEventArgs3) ||
                                         IsEqualIID(id, IID_ICoreWebView2NavigationStartingEventArgs2))) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return Object<ICoreWebView2NavigationStartingEventArgs3, ICoreWebView2NavigationStartingEventArgs2,
                  ICoreWebView2NavigationStartingEventArgs>::QueryInterface(id, object);
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalAllowedFrameAncestors(LPWSTR* value) override {
    return handOut(L"", value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalAllowedFrameAncestors(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return handOut(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* byUser) override {
    *byUser = byUser_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
    *redirected = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }
  QUOLLA_STANDIN_FLAG(Cancel, cancel_)
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }
  [[nodiscard]] bool cancelled() const { return cancel_ != FALSE; }

 private:
  std::wstring uri_;
  BOOL byUser_;
  UINT64 id_;
  COREWEBVIEW2_NAVIGATION_KIND kind_;
  BOOL cancel_ = FALSE;
};

// ---- What the program did, and the handlers it registered ------------------------------------

struct Record {
  Json log = {{"environments", Json::array()}, {"settings", Json::array()},    {"scripts", Json::array()},
              {"filters", Json::array()},      {"navigations", Json::array()}, {"documents", Json::array()},
              {"executed", Json::array()},     {"controller", Json::object()}, {"drops", Json::array()},
              {"preflights", Json::array()}};
  std::vector<ComPtr<ICoreWebView2WebResourceRequestedEventHandler>> requestHandlers;
  std::vector<ComPtr<ICoreWebView2WebMessageReceivedEventHandler>> messageHandlers;
  std::vector<ComPtr<ICoreWebView2ProcessFailedEventHandler>> failureHandlers;
  std::vector<ComPtr<ICoreWebView2NavigationStartingEventHandler>> navigationHandlers;
  std::vector<ComPtr<ICoreWebView2NavigationCompletedEventHandler>> completionHandlers;
  std::vector<ComPtr<ICoreWebView2NewWindowRequestedEventHandler>> newWindowHandlers;
  std::vector<ComPtr<ICoreWebView2DownloadStartingEventHandler>> downloadHandlers;
  std::vector<ComPtr<ICoreWebView2ContextMenuRequestedEventHandler>> menuHandlers;
  Json modes = Json::object();  // the known failures a test turned on, by name
  std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters;
  std::optional<std::wstring> scriptResult = L"null";  // none: scripts never complete
  std::vector<ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>> heldScripts;
  std::wstring source;  // the address of the page shown
  HWND parent = nullptr;
  HWND view = nullptr;               // the web view's own window in the parent
  HWND page = nullptr;               // the page's window in it, made once the first page is shown
  ICoreWebView2* webview = nullptr;  // not owned: the controller holds it
  // The web view's history of documents, and the entry shown; back and forward move in it, a new
  // document drops the entries after the one shown.
  std::vector<std::wstring> history;
  std::size_t at = 0;
  ComPtr<ICoreWebView2> otherFace;  // "sender as another face": the web view as events name it
  bool browserGone = false;         // its browser process ended ("browser ends with the session")
  bool sessionEnding = false;       // between the session's question and its end
};

Record& record() {
  static Record* held = new Record();  // lives as long as the process
  return *held;
}

bool wildcardMatch(std::wstring_view pattern, std::wstring_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == L'*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (wildcardMatch(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  return !text.empty() && towlower(pattern.front()) == towlower(text.front()) &&
         wildcardMatch(pattern.substr(1), text.substr(1));
}

ICoreWebView2* sender();

// A request of the page: handed to the program when one of its filters takes it.
void deliverRequest(const std::wstring& uri, const std::wstring& method, Headers headers,
                    const std::vector<std::uint8_t>& body, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                    std::function<void(Json)> reply) {
  auto& seen = record();
  bool taken = false;
  for (const auto& [pattern, filterContext] : seen.filters) {
    if (wildcardMatch(pattern, uri) &&
        (filterContext == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filterContext == context)) {
      taken = true;
    }
  }
  if (!taken || seen.requestHandlers.empty()) {
    reply({{"intercepted", false}});
    return;
  }
  auto args = make<RequestedArgs>(make<Request>(uri, method, std::move(headers), body), context);
  for (const auto& handler : std::vector(seen.requestHandlers)) handler->Invoke(sender(), args.get());
  args->whenAnswered(std::move(reply));
}

std::wstring lowered(std::wstring text) {
  for (auto& c : text) c = wchar_t(towlower(c));
  return text;
}

// The origin of an address: scheme, "://" and host with its port.
std::wstring originOf(const std::wstring& uri) {
  const auto scheme = uri.find(L"://");
  if (scheme == std::wstring::npos) return {};
  const auto end = uri.find_first_of(L"/?#", scheme + 3);
  return lowered(uri.substr(0, end));
}

// The header values of a described answer, by name.
std::string answerHeader(const Json& answer, std::string_view name) {
  for (const auto& header : answer.value("headers", Json::array())) {
    if (lowered(wide(header.at(0).get<std::string>())) == lowered(wide(name))) return header.at(1);
  }
  return {};
}

// Whether a comma-separated list of an answer's header names `wanted` (or "*").
bool listNames(const std::string& list, const std::wstring& wanted) {
  std::wstring rest = lowered(wide(list));
  std::size_t start = 0;
  while (start <= rest.size()) {
    auto end = rest.find(L',', start);
    if (end == std::wstring::npos) end = rest.size();
    std::wstring item = rest.substr(start, end - start);
    while (!item.empty() && item.front() == L' ') item.erase(item.begin());
    while (!item.empty() && item.back() == L' ') item.pop_back();
    if (item == wanted || item == L"*") return true;
    start = end + 1;
  }
  return false;
}

// The headers a page may send across origins without asking first (the browser's own aside).
bool safelisted(const std::wstring& name, const std::wstring& value) {
  const std::wstring lower = lowered(name);
  if (lower == L"accept" || lower == L"accept-language" || lower == L"content-language") return true;
  if (lower != L"content-type") return false;
  const std::wstring type = lowered(value.substr(0, value.find(L';')));
  return type == L"application/x-www-form-urlencoded" || type == L"multipart/form-data" ||
         type == L"text/plain";
}

void completeNavigation();
Headers handedOver(Headers headers, bool preflighted);
std::vector<std::uint8_t> contentHandedOver(const std::vector<std::uint8_t>& body, bool preflighted);

// A request as the page's browser makes it: across origins, one that is not simple is preceded by
// a preflight, and made only if the preflight's answer allows it.
void raiseRequest(const std::wstring& uri, const std::wstring& method, Headers headers,
                  const std::vector<std::uint8_t>& body, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                  std::function<void(Json)> reply) {
  const auto* origin = findHeader(headers, L"Origin");
  std::vector<std::wstring> asked;
  for (const auto& [name, value] : headers) {
    if (lstrcmpiW(name.c_str(), L"Origin") != 0 && !safelisted(name, value)) asked.push_back(lowered(name));
  }
  const bool simpleMethod = method == L"GET" || method == L"HEAD" || method == L"POST";
  if (origin == nullptr || lowered(origin->second) == originOf(uri) || (simpleMethod && asked.empty())) {
    deliverRequest(uri, method, handedOver(std::move(headers), false), contentHandedOver(body, false),
                   context, std::move(reply));
    return;
  }
  std::ranges::sort(asked);
  std::wstring askedList;
  for (const auto& name : asked) askedList += (askedList.empty() ? L"" : L",") + name;
  Headers preflight = {{L"Origin", origin->second}, {L"Access-Control-Request-Method", method}};
  if (!askedList.empty()) preflight.emplace_back(L"Access-Control-Request-Headers", askedList);
  const std::wstring from = origin->second;
  deliverRequest(uri, L"OPTIONS", std::move(preflight), {}, context,
                 [=, headers = std::move(headers), reply = std::move(reply)](Json answer) mutable {
                   record().log["preflights"].push_back({{"uri", utf8(uri)}, {"answer", answer}});
                   std::string refused;
                   const Json& response = answer.contains("response") ? answer["response"] : Json();
                   const int status = response.is_object() ? response.value("status", 0) : 0;
                   const std::string allowedOrigin =
                       response.is_object() ? answerHeader(response, "Access-Control-Allow-Origin") : "";
                   if (status < 200 || status > 299) {
                     refused = "the preflight was answered " + std::to_string(status);
                   } else if (allowedOrigin != "*" && lowered(wide(allowedOrigin)) != lowered(from)) {
                     refused = "the preflight allows the origin \"" + allowedOrigin + "\"";
                   } else if (!simpleMethod &&
                              !listNames(answerHeader(response, "Access-Control-Allow-Methods"), method)) {
                     refused = "the preflight does not allow the method " + utf8(method);
                   } else {
                     for (const auto& name : asked) {
                       if (!listNames(answerHeader(response, "Access-Control-Allow-Headers"), name)) {
                         refused = "the preflight does not allow the header " + utf8(name);
                         break;
                       }
                     }
                   }
                   if (!refused.empty()) {
                     reply({{"intercepted", true}, {"blocked", refused}, {"preflight", std::move(answer)}});
                     return;
                   }
                   deliverRequest(
                       uri, method, handedOver(std::move(headers), true), contentHandedOver(body, true),
                       context, [reply = std::move(reply), preflight = std::move(answer)](Json made) mutable {
                         made["preflight"] = std::move(preflight);
                         reply(std::move(made));
                       });
                 });
}

// The kind of a navigation, by how it was made: a reload, back or forward, or a new document.
COREWEBVIEW2_NAVIGATION_KIND kindOf(std::string_view how) {
  if (how == "reload" || how == "user reload") return COREWEBVIEW2_NAVIGATION_KIND_RELOAD;
  if (how == "back" || how == "forward" || how == "user back" || how == "user forward")
    return COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD;
  return COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
}

// A new document, unless a handler of the program cancels the navigation: the scripts added so
// far run in it, then it is requested from the program.
void loadDocument(const std::wstring& uri, const char* how) {
  auto& seen = record();
  const auto kind = kindOf(how);
  auto args = make<NavigationArgs>(uri, std::string_view(how) != "navigate",
                                   seen.log["navigations"].size() + 1, kind);
  for (const auto& handler : std::vector(seen.navigationHandlers)) handler->Invoke(seen.webview, args.get());
  if (args->cancelled()) {
    seen.log["navigations"].push_back({{"how", how}, {"uri", utf8(uri)}, {"cancelled", true}});
    return;
  }
  if (kind == COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD) {
    seen.at = std::string_view(how).ends_with("back") ? seen.at - 1 : seen.at + 1;
  } else if (kind == COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT) {
    if (!seen.history.empty()) seen.history.resize(seen.at + 1);
    seen.history.push_back(uri);
    seen.at = seen.history.size() - 1;
  }
  seen.source = uri;
  seen.log["navigations"].push_back({{"how", how}, {"uri", utf8(uri)}});
  const std::size_t index = seen.log["documents"].size();
  seen.log["documents"].push_back({{"uri", utf8(uri)}, {"scripts", seen.log["scripts"].size()}});
  queue->post([uri, index] {
    raiseRequest(uri, L"GET", {{L"Accept", L"text/html"}}, {}, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
                 [index](Json answer) {
                   record().log["documents"][index]["answer"] = std::move(answer);
                   completeNavigation();
                 });
  });
}

bool holdsControllers();
bool oleEntered();
bool reloadRaisesNothing();

// ---- The runtime's own objects ----------------------------------------------------------------

// An event of the runtime's that nothing here raises: the program may not register for it.
#define QUOLLA_STANDIN_NO_EVENT(Name, Handler)                                       \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler*, EventRegistrationToken*) override { \
    return E_NOTIMPL;                                                                \
  }                                                                                  \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken) override {         \
    return E_NOTIMPL;                                                                \
  }

class Settings final : public Object<ICoreWebView2Settings> {
 public:
#define QUOLLA_STANDIN_SETTING(Name, field)                      \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {   \
    *value = field;                                              \
    return S_OK;                                                 \
  }                                                              \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {    \
    field = value;                                               \
    record().log["settings"].push_back({#Name, value != FALSE}); \
    return S_OK;                                                 \
  }
  QUOLLA_STANDIN_SETTING(IsScriptEnabled, script_)
  QUOLLA_STANDIN_SETTING(IsWebMessageEnabled, webMessage_)
  QUOLLA_STANDIN_SETTING(AreDefaultScriptDialogsEnabled, scriptDialogs_)
  QUOLLA_STANDIN_SETTING(IsStatusBarEnabled, statusBar_)
  QUOLLA_STANDIN_SETTING(AreDevToolsEnabled, devTools_)
  QUOLLA_STANDIN_SETTING(AreDefaultContextMenusEnabled, contextMenus_)
  QUOLLA_STANDIN_SETTING(AreHostObjectsAllowed, hostObjects_)
  QUOLLA_STANDIN_SETTING(IsZoomControlEnabled, zoomControl_)
  QUOLLA_STANDIN_SETTING(IsBuiltInErrorPageEnabled, builtInErrorPage_)
#undef QUOLLA_STANDIN_SETTING

 private:
  // The runtime's defaults: everything on.
  BOOL script_ = TRUE, webMessage_ = TRUE, scriptDialogs_ = TRUE, statusBar_ = TRUE, devTools_ = TRUE,
       contextMenus_ = TRUE, hostObjects_ = TRUE, zoomControl_ = TRUE, builtInErrorPage_ = TRUE;
};

class WebView : public Object<ICoreWebView2_11, ICoreWebView2_10, ICoreWebView2_9, ICoreWebView2_8,
                              ICoreWebView2_7, ICoreWebView2_6, ICoreWebView2_5, ICoreWebView2_4,
                              ICoreWebView2_3, ICoreWebView2_2, ICoreWebView2> {
 public:
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    return handOut<ICoreWebView2Settings>(settings_.get(), settings);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return handOut(record().source, uri); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (uri == nullptr) return E_INVALIDARG;
    if (browserGone()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    loadDocument(uri, "navigate");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    auto& seen = record();
    seen.source = L"about:blank";
    seen.log["navigations"].push_back({{"how", "string"}, {"html", utf8(wide(html))}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    record().failureHandlers.push_back(ComPtr<ICoreWebView2ProcessFailedEventHandler>::share(handler));
    token->value = std::int64_t(record().failureHandlers.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    auto& seen = record();
    seen.log["scripts"].push_back(utf8(wide(script)));
    const std::wstring id = std::to_wstring(seen.log["scripts"].size());
    auto held = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
    queue->post([held, id] {
      if (held) held->Invoke(S_OK, id.c_str());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    auto& seen = record();
    if (browserGone()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);  // no page runs it
    seen.log["executed"].push_back({{"script", utf8(wide(script))}, {"page", utf8(seen.source)}});
    auto held = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
    if (!seen.scriptResult) {
      seen.heldScripts.push_back(std::move(held));  // a page that never finishes the script
      return S_OK;
    }
    queue->post([held, result = *seen.scriptResult] {
      if (held) held->Invoke(S_OK, result.c_str());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (browserGone()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (reloadRaisesNothing()) return S_OK;
    loadDocument(record().source, "reload");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    record().messageHandlers.push_back(ComPtr<ICoreWebView2WebMessageReceivedEventHandler>::share(handler));
    token->value = std::int64_t(record().messageHandlers.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    record().requestHandlers.push_back(ComPtr<ICoreWebView2WebResourceRequestedEventHandler>::share(handler));
    token->value = std::int64_t(record().requestHandlers.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    record().filters.emplace_back(wide(uri), context);
    record().log["filters"].push_back({utf8(wide(uri)), int(context)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    record().navigationHandlers.push_back(
        ComPtr<ICoreWebView2NavigationStartingEventHandler>::share(handler));
    token->value = std::int64_t(record().navigationHandlers.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override { return E_NOTIMPL; }
  QUOLLA_STANDIN_NO_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  QUOLLA_STANDIN_NO_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
  QUOLLA_STANDIN_NO_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    return addHandler(record().completionHandlers, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
  QUOLLA_STANDIN_NO_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  QUOLLA_STANDIN_NO_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  QUOLLA_STANDIN_NO_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
  QUOLLA_STANDIN_NO_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) override {
    *can = record().at > 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) override {
    *can = record().at + 1 < record().history.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoBack() override {
    auto& seen = record();
    if (browserGone()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (seen.at > 0) loadDocument(seen.history[seen.at - 1], "back");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoForward() override {
    auto& seen = record();
    if (browserGone()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (seen.at + 1 < seen.history.size()) loadDocument(seen.history[seen.at + 1], "forward");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return addHandler(record().newWindowHandlers, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  QUOLLA_STANDIN_NO_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
  QUOLLA_STANDIN_NO_EVENT(ContainsFullScreenElementChanged,
                          ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR,
                                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return E_NOTIMPL;
  }
  QUOLLA_STANDIN_NO_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)

  // The later versions of the interface: new windows, downloads and the context menu are raised;
  // the rest is not used by the program.
  // ICoreWebView2_2
  QUOLLA_STANDIN_NO_EVENT(WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler)
  HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override {
    return E_NOTIMPL;
  }
  QUOLLA_STANDIN_NO_EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler)
  HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment**) override { return E_NOTIMPL; }
  // ICoreWebView2_3
  HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR) override { return E_NOTIMPL; }
  // ICoreWebView2_4
  QUOLLA_STANDIN_NO_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler)
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override {
    return addHandler(record().downloadHandlers, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken) override { return E_NOTIMPL; }
  // ICoreWebView2_5
  QUOLLA_STANDIN_NO_EVENT(ClientCertificateRequested, ICoreWebView2ClientCertificateRequestedEventHandler)
  // ICoreWebView2_6
  HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() override { return E_NOTIMPL; }
  // ICoreWebView2_7
  HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR, ICoreWebView2PrintSettings*,
                                       ICoreWebView2PrintToPdfCompletedHandler*) override {
    return E_NOTIMPL;
  }
  // ICoreWebView2_8
  QUOLLA_STANDIN_NO_EVENT(IsMutedChanged, ICoreWebView2IsMutedChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL) override { return E_NOTIMPL; }
  QUOLLA_STANDIN_NO_EVENT(IsDocumentPlayingAudioChanged,
                          ICoreWebView2IsDocumentPlayingAudioChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL*) override { return E_NOTIMPL; }
  // ICoreWebView2_9
  QUOLLA_STANDIN_NO_EVENT(IsDefaultDownloadDialogOpenChanged,
                          ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  get_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  put_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT) override { return E_NOTIMPL; }
  // ICoreWebView2_10
  QUOLLA_STANDIN_NO_EVENT(BasicAuthenticationRequested, ICoreWebView2BasicAuthenticationRequestedEventHandler)
  // ICoreWebView2_11
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(
      LPCWSTR, LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return addHandler(record().menuHandlers, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken) override { return E_NOTIMPL; }

 private:
  template <class Handler>
  static HRESULT addHandler(std::vector<ComPtr<Handler>>& handlers, Handler* handler,
                            EventRegistrationToken* token) {
    handlers.push_back(ComPtr<Handler>::share(handler));
    token->value = std::int64_t(handlers.size());
    return S_OK;
  }

  ComPtr<Settings> settings_ = make<Settings>();
};

// The web view under another pointer of its own, as the runtime may name it as an event's sender:
// a different ICoreWebView2 pointer with the web view's own COM identity (its IUnknown).
class OtherFace final : public WebView {
 public:
  explicit OtherFace(ICoreWebView2* of) : of_(ComPtr<ICoreWebView2>::share(of)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    return of_->QueryInterface(id, object);
  }

 private:
  ComPtr<ICoreWebView2> of_;
};

// The web view as the runtime names it when it raises an event.
ICoreWebView2* sender() {
  auto& seen = record();
  if (!modeOn("sender as another face") || seen.webview == nullptr) return seen.webview;
  if (!seen.otherFace) seen.otherFace = ComPtr<ICoreWebView2>::adopt(new OtherFace(seen.webview));
  return seen.otherFace.get();
}

// ---- Drops -----------------------------------------------------------------------------------

// What a drag from another program carries: files (a DROPFILES block) or a text.
class DataObject final : public Object<IDataObject> {
 public:
  DataObject(std::vector<std::wstring> paths, std::wstring text)
      : paths_(std::move(paths)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    std::wstring names;
    if (format->cfFormat == CF_HDROP) {
      for (const auto& path : paths_) names += path + L'\0';
      names += L'\0';
    } else {
      names = text_ + L'\0';
    }
    const std::size_t head = format->cfFormat == CF_HDROP ? sizeof(DROPFILES) : 0;
    const HGLOBAL block = GlobalAlloc(GHND, head + names.size() * sizeof(wchar_t));
    auto* bytes = static_cast<std::uint8_t*>(GlobalLock(block));
    if (head > 0) {
      auto* drop = reinterpret_cast<DROPFILES*>(bytes);
      drop->pFiles = sizeof(DROPFILES);
      drop->fWide = TRUE;
    }
    std::copy(names.begin(), names.end(), reinterpret_cast<wchar_t*>(bytes + head));
    GlobalUnlock(block);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    if (format == nullptr || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    if (format->cfFormat == CF_HDROP && !paths_.empty()) return S_OK;
    if (format->cfFormat == CF_UNICODETEXT && !text_.empty()) return S_OK;
    return DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out != nullptr) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  std::vector<std::wstring> paths_;
  std::wstring text_;
};

// The text of a format of a dragged object, or empty.
std::vector<std::wstring> droppedNames(IDataObject* data, CLIPFORMAT format) {
  FORMATETC wanted{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  std::vector<std::wstring> names;
  if (data == nullptr || FAILED(data->GetData(&wanted, &medium))) return names;
  if (format == CF_HDROP) {
    const auto drop = static_cast<HDROP>(medium.hGlobal);
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT index = 0; index < count; ++index) {
      std::wstring name(DragQueryFileW(drop, index, nullptr, 0), L'\0');
      DragQueryFileW(drop, index, name.data(), UINT(name.size() + 1));
      names.push_back(std::move(name));
    }
  } else if (const auto* text = static_cast<const wchar_t*>(GlobalLock(medium.hGlobal))) {
    names.emplace_back(text);
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return names;
}

// The runtime's own drop handling, as the browser's: a dropped file or link is opened in the page,
// which leaves the page it showed.
class RuntimeDropTarget final : public Object<IDropTarget> {
 public:
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    *effect = !droppedNames(data, CF_HDROP).empty() || !droppedNames(data, CF_UNICODETEXT).empty()
                  ? DROPEFFECT_COPY
                  : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    std::wstring uri;
    if (const auto files = droppedNames(data, CF_HDROP); !files.empty()) {
      uri = L"file:///" + files.front();
      std::ranges::replace(uri, L'\\', L'/');
    } else if (const auto texts = droppedNames(data, CF_UNICODETEXT); !texts.empty()) {
      // A text that is not an address goes into the page's field under the pointer.
      if (texts.front().find(L"://") == std::wstring::npos) {
        record().log["drops"].push_back(
            {{"taken by", "the runtime"}, {"text into field", utf8(texts.front())}});
        *effect = DROPEFFECT_COPY;
        return S_OK;
      }
      uri = texts.front();
    }
    record().log["drops"].push_back({{"taken by", "the runtime"}, {"uri", utf8(uri)}});
    if (!uri.empty()) loadDocument(uri, "drop");
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
};

constexpr const wchar_t* viewClassName = L"QuollaStandInWebView";

// The web view's own window: it fills the bounds the program gives it, over the parent's client
// area, and takes the keyboard focus when asked to.
HWND makeViewWindow(HWND parent) {
  static const bool registered = [] {
    WNDCLASSEXW viewClass{};
    viewClass.cbSize = sizeof viewClass;
    viewClass.lpfnWndProc = DefWindowProcW;
    viewClass.hInstance = GetModuleHandleW(nullptr);
    viewClass.lpszClassName = viewClassName;
    return RegisterClassExW(&viewClass) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, viewClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

class Controller final : public Object<ICoreWebView2Controller4, ICoreWebView2Controller3,
                                       ICoreWebView2Controller2, ICoreWebView2Controller> {
 public:
  // A new web view: the handlers and filters of an earlier one are gone with it, and it shows no
  // page yet.
  explicit Controller(HWND parent) : parent_(parent), view_(makeViewWindow(parent)) {
    auto& seen = record();
    seen.view = view_;
    seen.log["controller"]["view"] = view_ != nullptr;
    // External drops are on at first: the runtime's own target takes them.
    if (view_ != nullptr && SUCCEEDED(RegisterDragDrop(view_, runtimeTarget_.get())))
      runtimeTargetRegistered_ = true;
    seen.webview = webview_.get();
    seen.source.clear();
    seen.requestHandlers.clear();
    seen.messageHandlers.clear();
    seen.failureHandlers.clear();
    seen.navigationHandlers.clear();
    seen.completionHandlers.clear();
    seen.newWindowHandlers.clear();
    seen.downloadHandlers.clear();
    seen.menuHandlers.clear();
    seen.page = nullptr;
    seen.filters.clear();
    seen.history.clear();
    seen.at = 0;
    seen.otherFace.reset();
    seen.browserGone = false;
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    *visible = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    visible_ = visible;
    if (view_ != nullptr) ShowWindow(view_, visible ? SW_SHOWNA : SW_HIDE);
    record().log["controller"]["visible"] = visible != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    bounds_ = bounds;
    if (view_ != nullptr)
      MoveWindow(view_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                 TRUE);
    record().log["controller"]["bounds"] = {bounds.left, bounds.top, bounds.right, bounds.bottom};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    *parent = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record().log["controller"]["closed"] = true;
    // What was still there when the program closed its web view.
    record().log["controller"]["closedWith"] = {{"parent window", IsWindow(parent_) != FALSE},
                                                {"ole", oleEntered()}};
    if (view_ != nullptr) {
      RevokeDragDrop(view_);
      DestroyWindow(view_);
      if (record().view == view_) record().view = nullptr;
      if (record().page != nullptr && !IsWindow(record().page)) record().page = nullptr;
      view_ = nullptr;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    return handOut<ICoreWebView2>(webview_.get(), webview);
  }
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allow) override {
    *allow = externalDrop_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
    externalDrop_ = allow;
    record().log["controller"]["allowExternalDrop"] = allow != FALSE;
    // Off: the runtime's own target leaves the window; on again: it comes back where none is.
    if (!allow && runtimeTargetRegistered_) {
      RevokeDragDrop(view_);
      runtimeTargetRegistered_ = false;
    } else if (allow && !runtimeTargetRegistered_ && view_ != nullptr) {
      runtimeTargetRegistered_ = SUCCEEDED(RegisterDragDrop(view_, runtimeTarget_.get()));
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  QUOLLA_STANDIN_NO_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    record().log["controller"]["focusMoves"].push_back(int(reason));
    if (view_ == nullptr) return E_FAIL;
    SetFocus(view_);
    return S_OK;
  }
  QUOLLA_STANDIN_NO_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
  QUOLLA_STANDIN_NO_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler)
  QUOLLA_STANDIN_NO_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler)
  QUOLLA_STANDIN_NO_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    auto& moves = record().log["controller"]["parentMoves"];
    moves = moves.is_number() ? moves.get<int>() + 1 : 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RasterizationScale(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL) override { return E_NOTIMPL; }
  QUOLLA_STANDIN_NO_EVENT(RasterizationScaleChanged, ICoreWebView2RasterizationScaleChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE) override { return E_NOTIMPL; }

 private:
  HWND parent_;
  HWND view_;
  ComPtr<WebView> webview_ = make<WebView>();
  ComPtr<RuntimeDropTarget> runtimeTarget_ = make<RuntimeDropTarget>();
  bool runtimeTargetRegistered_ = false;
  BOOL visible_ = TRUE, externalDrop_ = TRUE;
  RECT bounds_{};
};

// What the system answers a new process of the runtime while the session ends: "the window
// station is shutting down".
constexpr HRESULT sessionEndRefusal = HRESULT(0x80070270);

class Environment final : public Object<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (handler == nullptr || !IsWindow(parent)) return E_INVALIDARG;
    if (sessionEnding()) return sessionEndRefusal;
    record().parent = parent;
    record().log["controller"]["parent"] = reinterpret_cast<std::intptr_t>(parent);
    auto held = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    if (environment("QUOLLA_STANDIN_HOLD") == "controller" || holdsControllers()) {
      record().log["controller"]["held"] = true;
      heldController_ = std::move(held);
      return S_OK;
    }
    queue->post([held, parent] {
      auto controller = make<Controller>(parent);
      held->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return handOut(standInVersion, version);
  }
  QUOLLA_STANDIN_NO_EVENT(NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler)
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    if (response == nullptr) return E_POINTER;
    // A runtime has refused a response without a reason phrase; "fail response creation once":
    // the next response is refused whatever it holds.
    if (reason == nullptr || *reason == L'\0') return E_INVALIDARG;
    if (takeModeOnce("fail response creation once")) return E_FAIL;
    *response = new Response(content, status, wide(reason), parseHeaderBlock(wide(headers)));
    return S_OK;
  }

 private:
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> heldController_;
};

// ---- The runtime's known failures, and the events of new windows, downloads, menus ----------------

bool modeOn(const char* name) {
  return record().modes.value(name, false);
}

// A mode that acts once: true the first time it is asked for while on (after the "skip" times
// the test gave with it), and off from then on.
bool takeModeOnce(const char* name) {
  if (!modeOn(name)) return false;
  auto& modes = record().modes;
  const std::string skip = std::string(name) + ":skip";
  if (const int left = modes.value(skip, 0); left > 0) {
    modes[skip] = left - 1;
    return false;
  }
  modes[name] = false;
  return true;
}

// A request handed to the program and given back without a response goes on to the network, as
// the runtime sends it on: recorded, and said on standard error, which the program's tests read.
void recordUnanswered(const std::wstring& uri, const char* why) {
  record().log["unanswered"].push_back({{"uri", utf8(uri)}, {"why", why}});
  std::fprintf(stderr, "stand-in runtime: the request of %s was left unanswered (%s)\n", utf8(uri).c_str(),
               why);
  std::fflush(stderr);
}

bool browserGone() {
  return record().browserGone;
}

bool sessionEnding() {
  return record().sessionEnding;
}

// The runtime's browser process ends ("browser ends with the session"): the page is gone with
// it, nothing runs in the web view any more, and the program hears of it.
void endBrowser() {
  auto& seen = record();
  if (seen.browserGone) return;
  seen.browserGone = true;
  seen.log["session"]["browser ended"] = true;
  seen.log["session"]["executedWhenBrowserEnded"] = seen.log["executed"].size();
  auto args = make<FailedArgs>(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  for (const auto& handler : std::vector(seen.failureHandlers)) handler->Invoke(seen.webview, args.get());
}

// "hold controllers": a controller asked for from now on is never made (a rebuild that takes long).
bool holdsControllers() {
  return modeOn("hold controllers");
}

// "reload raises nothing": the program's Reload neither raises NavigationStarting nor loads.
bool reloadRaisesNothing() {
  return modeOn("reload raises nothing");
}

// Headers as the runtime hands them to the program. Origin may be added by the network stack only
// after the request was handed over ("no origin").
Headers handedOver(Headers headers, bool) {
  if (modeOn("no origin"))
    std::erase_if(headers,
                  [](const auto& header) { return lstrcmpiW(header.first.c_str(), L"Origin") == 0; });
  return headers;
}

// The content as the runtime hands it over: after a preflight it has been seen to arrive with none
// ("body dropped after preflight").
std::vector<std::uint8_t> contentHandedOver(const std::vector<std::uint8_t>& body, bool preflighted) {
  if (preflighted && modeOn("body dropped after preflight")) return {};
  return body;
}

// Why a drop reaches no target on this thread ("drops need ole"), or empty. RegisterDragDrop
// refuses a thread that entered the apartment without OLE (E_OUTOFMEMORY); OleInitialize says
// whether it had been entered already (S_FALSE).
bool oleEntered() {
  const HRESULT entered = OleInitialize(nullptr);
  if (SUCCEEDED(entered)) OleUninitialize();
  return entered == S_FALSE;
}

std::string dropRefusedByOle() {
  if (!modeOn("drops need ole") || oleEntered()) return {};
  return "RegisterDragDrop is refused (E_OUTOFMEMORY) on a thread that did not enter OLE";
}

class CompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  explicit CompletedArgs(UINT64 id) : id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    *status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
};

// A page has been shown. The first time, the runtime makes the page's own window inside the web
// view's, with the runtime's drop target on it while external drops are on, as Chromium does.
void completeNavigation() {
  auto& seen = record();
  if (seen.page == nullptr && seen.view != nullptr) {
    RECT area{};
    GetClientRect(seen.view, &area);
    seen.page = makeViewWindow(seen.view);
    if (seen.page != nullptr) {
      MoveWindow(seen.page, 0, 0, area.right, area.bottom, FALSE);
      static auto* const target = new RuntimeDropTarget();  // kept for the process's life
      if (seen.log["controller"].value("allowExternalDrop", true)) RegisterDragDrop(seen.page, target);
      seen.log["controller"]["page window"] = true;
    }
  }
  auto args = make<CompletedArgs>(seen.log["navigations"].size());
  for (const auto& handler : std::vector(seen.completionHandlers)) handler->Invoke(seen.webview, args.get());
}

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::wstring uri, bool user) : uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return handOut(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    given_ = window != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    *window = nullptr;
    return S_OK;
  }
  QUOLLA_STANDIN_FLAG(Handled, handled_)
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = user_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }
  // Unhandled, or handled with a web view of the program's: a window opens.
  [[nodiscard]] bool opens() const { return handled_ == FALSE || given_; }

 private:
  std::wstring uri_;
  bool user_;
  BOOL handled_ = FALSE;
  bool given_ = false;
};

class DownloadArgs final : public Object<ICoreWebView2DownloadStartingEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
    *operation = nullptr;
    return E_NOTIMPL;
  }
  QUOLLA_STANDIN_FLAG(Cancel, cancel_)
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    return handOut(L"C:\\Downloads\\x", path);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR) override { return S_OK; }
  QUOLLA_STANDIN_FLAG(Handled, handled_)
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  [[nodiscard]] bool cancelled() const { return cancel_ != FALSE; }

 private:
  BOOL cancel_ = FALSE, handled_ = FALSE;
};

class MenuItem final : public Object<ICoreWebView2ContextMenuItem> {
 public:
  explicit MenuItem(std::wstring name) : name_(std::move(name)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override { return handOut(name_, name); }
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* label) override { return handOut(name_, label); }
  HRESULT STDMETHODCALLTYPE get_CommandId(INT32* id) override {
    *id = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ShortcutKeyDescription(LPWSTR* text) override { return handOut(L"", text); }
  HRESULT STDMETHODCALLTYPE get_Icon(IStream** icon) override {
    *icon = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* kind) override {
    *kind = name_ == L"separator" ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR
                                  : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL* enabled) override {
    *enabled = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsChecked(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL* checked) override {
    *checked = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** children) override {
    *children = nullptr;
    return S_OK;
  }
  QUOLLA_STANDIN_NO_EVENT(CustomItemSelected, ICoreWebView2CustomItemSelectedEventHandler)

 private:
  std::wstring name_;
};

class MenuItems final : public Object<ICoreWebView2ContextMenuItemCollection> {
 public:
  explicit MenuItems(const std::vector<std::wstring>& names) {
    for (const auto& name : names) items_.push_back(make<MenuItem>(name));
  }
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
    *count = UINT32(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** item) override {
    if (index >= items_.size()) return E_INVALIDARG;
    return handOut<ICoreWebView2ContextMenuItem>(items_[index].get(), item);
  }
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    if (index >= items_.size()) return E_INVALIDARG;
    items_.erase(items_.begin() + index);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32, ICoreWebView2ContextMenuItem*) override {
    return E_NOTIMPL;
  }
  [[nodiscard]] Json names() const {
    Json out = Json::array();
    for (const auto& item : items_) {
      TaskString name;
      item->get_Name(name.put());
      out.push_back(utf8(name.view()));
    }
    return out;
  }

 private:
  std::vector<ComPtr<MenuItem>> items_;
};

class MenuArgs final : public Object<ICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  explicit MenuArgs(ComPtr<MenuItems> items) : items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** items) override {
    return handOut<ICoreWebView2ContextMenuItemCollection>(items_.get(), items);
  }
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Location(POINT* point) override {
    *point = {10, 10};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* id) override {
    *id = -1;
    return S_OK;
  }
  QUOLLA_STANDIN_FLAG(Handled, handled_)
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  [[nodiscard]] bool handled() const { return handled_ != FALSE; }

 private:
  ComPtr<MenuItems> items_;
  BOOL handled_ = FALSE;
};

// The menu Chromium builds for a click on a link, in a field, or elsewhere on the page.
std::vector<std::wstring> defaultMenu(bool editable, bool link) {
  std::vector<std::wstring> names;
  if (link) {
    names.insert(names.end(), {L"openLinkInNewWindow", L"saveLinkAs", L"copyLinkLocation", L"separator"});
  }
  if (editable) {
    names.insert(names.end(), {L"emoji", L"separator", L"undo", L"redo", L"separator", L"cut", L"copy",
                               L"paste", L"pasteAndMatchStyle", L"selectAll", L"separator", L"spellCheck"});
  } else if (!link) {
    names.insert(names.end(), {L"back", L"forward", L"reload", L"separator", L"saveAs", L"print",
                               L"createQrCode", L"separator", L"copy", L"selectAll"});
  }
  names.insert(names.end(), {L"separator", L"share", L"webCapture", L"separator", L"inspectElement"});
  return names;
}

// The commands of the failures and events above; false for any other command.
bool failureCommand(const std::string& what, const Json& command, const std::function<void(Json)>& reply) {
  auto& seen = record();
  if (what == "mode") {
    seen.modes[command.value("name", "")] = command.value("on", true);
    if (command.contains("skip")) seen.modes[command.value("name", "") + ":skip"] = command.value("skip", 0);
    reply(Json::object());
  } else if (what == "new window") {
    auto args = make<NewWindowArgs>(wide(command.value("uri", "")), command.value("user", true));
    for (const auto& handler : std::vector(seen.newWindowHandlers)) handler->Invoke(seen.webview, args.get());
    // A window opened by the runtime itself, with none of the program's handlers.
    if (args->opens()) seen.log["windows"].push_back(command.value("uri", ""));
    reply({{"opened", args->opens()}});
  } else if (what == "download") {
    auto args = make<DownloadArgs>();
    for (const auto& handler : std::vector(seen.downloadHandlers)) handler->Invoke(seen.webview, args.get());
    if (!args->cancelled()) seen.log["downloads"].push_back(command.value("uri", ""));
    reply({{"cancelled", args->cancelled()}});
  } else if (what == "context menu") {
    auto items = make<MenuItems>(defaultMenu(command.value("editable", false), command.value("link", false)));
    auto args = make<MenuArgs>(items);
    for (const auto& handler : std::vector(seen.menuHandlers)) handler->Invoke(seen.webview, args.get());
    UINT32 count = 0;
    items->get_Count(&count);
    reply({{"shown", !args->handled() && count > 0}, {"items", items->names()}});
  } else if (what == "end session") {
    // As Windows asks a program: the question, then (once the other programs were asked too) the
    // end, or its cancel ("cancel"). The record says what the window answered and when each
    // message returned. "browser ends with the session": the runtime's browser process ends when
    // the session's end reaches it, before the program's window is asked unless the program asked
    // to be told before the processes of the default level (0x280).
    const bool cancel = command.value("cancel", false);
    seen.log["session"] = {{"asked", false}, {"ended", false}};
    reply(Json::object());
    queue->post([cancel] {
      auto& held = record();
      const HWND window = held.parent;
      DWORD level = 0, flags = 0;
      GetProcessShutdownParameters(&level, &flags);
      const bool browserEnds = modeOn("browser ends with the session");
      held.sessionEnding = true;
      if (browserEnds && level <= 0x280) endBrowser();
      held.log["session"]["asking"] = true;
      const LRESULT allowed = SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
      held.log["session"]["asked"] = true;
      held.log["session"]["allowed"] = allowed != FALSE;
      held.log["session"]["executedWhenAsked"] = held.log["executed"].size();
      if (browserEnds) endBrowser();
      const bool ends = allowed != FALSE && !cancel;
      // The other programs are asked meanwhile; this one's messages run.
      std::thread([window, ends] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        queue->post([window, ends] {
          SendMessageW(window, WM_ENDSESSION, ends ? TRUE : FALSE, ENDSESSION_LOGOFF);
          auto& later = record();
          later.sessionEnding = ends;  // an end that goes ahead stays under way
          later.log["session"]["ended"] = true;
          later.log["session"]["cancelled"] = !ends;
        });
      }).detach();
    });
  } else if (what == "back" || what == "forward") {
    // The user goes back or forward in the web view's history.
    const bool back = what == "back";
    if (back ? seen.at == 0 : seen.at + 1 >= seen.history.size()) {
      reply({{"error", "no history entry " + what}});
      return true;
    }
    loadDocument(seen.history[back ? seen.at - 1 : seen.at + 1], back ? "user back" : "user forward");
    reply(Json::object());
  } else {
    return false;
  }
  return true;
}

// ---- The control link ---------------------------------------------------------------------------

bool failureCommand(const std::string& what, const Json& command, const std::function<void(Json)>& reply);
std::string dropRefusedByOle();

void handleCommand(const Json& command, std::function<void(Json)> reply) {
  auto& seen = record();
  const std::string what = command.value("do", "");
  if (failureCommand(what, command, reply)) return;
  if (what == "state") {
    Json state = seen.log;
    state["source"] = utf8(seen.source);
    // Asked on the thread of the windows, whose focus it is.
    state["focused"] = seen.view != nullptr && GetFocus() == seen.view;
    Json entries = Json::array();
    for (const auto& entry : seen.history) entries.push_back(utf8(entry));
    state["history"] = {{"entries", entries}, {"at", seen.at}};
    reply(std::move(state));
  } else if (what == "request") {
    if (seen.browserGone) {
      reply({{"page gone", true}});  // no page is left to make it
      return;
    }
    Headers headers;
    for (const auto& header : command.value("headers", Json::array())) {
      headers.emplace_back(wide(header.at(0).get<std::string>()), wide(header.at(1).get<std::string>()));
    }
    raiseRequest(wide(command.value("uri", "")), wide(command.value("method", "GET")), std::move(headers),
                 command.value("body", std::vector<std::uint8_t>{}),
                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT(
                     command.value("context", int(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH))),
                 std::move(reply));
  } else if (what == "message") {
    if (seen.browserGone) {
      reply({{"page gone", true}});  // no page is left to post it
      return;
    }
    auto args = make<MessageArgs>(wide(command.value("source", "")), wide(command.value("text", "")));
    for (const auto& handler : std::vector(seen.messageHandlers)) handler->Invoke(sender(), args.get());
    reply(Json::object());
  } else if (what == "fail") {
    auto args = make<FailedArgs>(COREWEBVIEW2_PROCESS_FAILED_KIND(command.value("kind", 1)));
    for (const auto& handler : std::vector(seen.failureHandlers)) handler->Invoke(seen.webview, args.get());
    reply(Json::object());
  } else if (what == "navigate") {
    loadDocument(wide(command.value("uri", "")), "page");
    reply(Json::object());
  } else if (what == "reload") {
    loadDocument(seen.source, "user reload");
    reply(Json::object());
  } else if (what == "drop") {
    // As OLE's drag loop hands a drop to the target registered on the window under the pointer:
    // enter, one move, then the drop itself, or a leave when the target refuses.
    std::vector<std::wstring> paths;
    for (const auto& path : command.value("paths", Json::array()))
      paths.push_back(wide(path.get<std::string>()));
    auto data = make<DataObject>(std::move(paths), wide(command.value("text", "")));
    const HWND under = seen.page != nullptr && IsWindow(seen.page) ? seen.page : seen.view;
    auto* target =
        under != nullptr ? static_cast<IDropTarget*>(GetPropW(under, L"OleDropTargetInterface")) : nullptr;
    if (const std::string refused = dropRefusedByOle(); !refused.empty()) {
      reply({{"taken", false}, {"why", refused}});
      return;
    }
    if (target == nullptr) {
      reply({{"taken", false}, {"why", "no drop target is registered on the web view's window"}});
      return;
    }
    RECT area{};
    GetWindowRect(under, &area);
    const POINTL point{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    // What the drag's source allows ("allowed"); a copy, a move or a link by default.
    DWORD effect = command.value("allowed", DWORD(DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK));
    target->DragEnter(data.get(), MK_LBUTTON, point, &effect);
    DWORD over = effect;
    if (effect != DROPEFFECT_NONE) target->DragOver(MK_LBUTTON, point, &over);
    if (effect == DROPEFFECT_NONE || over == DROPEFFECT_NONE) {
      target->DragLeave();
      reply({{"taken", false}, {"why", "the target refused it"}});
      return;
    }
    DWORD dropped = over;
    const HRESULT result = target->Drop(data.get(), 0, point, &dropped);
    reply({{"taken", SUCCEEDED(result) && dropped != DROPEFFECT_NONE},
           {"effect", dropped},
           {"result", result}});
  } else if (what == "hang") {
    // The renderer stops answering: the runtime says so again and again while it stays so.
    const int reports = command.value("reports", 3);
    const int every = command.value("every", 100);
    auto report = std::make_shared<std::function<void(int)>>();
    *report = [report, every](int left) {
      if (left <= 0) return;
      auto args = make<FailedArgs>(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
      for (const auto& handler : std::vector(record().failureHandlers))
        handler->Invoke(record().webview, args.get());
      auto& count = record().log["unresponsive"];
      count = count.is_number() ? count.get<int>() + 1 : 1;
      std::thread([report, every, left] {
        std::this_thread::sleep_for(std::chrono::milliseconds(every));
        queue->post([report, left] { (*report)(left - 1); });
      }).detach();
    };
    (*report)(reports);
    reply(Json::object());
  } else if (what == "scripts") {
    const Json& result = command.contains("result") ? command["result"] : Json();
    if (result.is_null()) {
      seen.scriptResult.reset();
    } else {
      seen.scriptResult = wide(result.get<std::string>());
      for (auto& held : std::exchange(seen.heldScripts, {})) {
        queue->post([held, value = *seen.scriptResult] { held->Invoke(S_OK, value.c_str()); });
      }
    }
    reply(Json::object());
  } else if (what == "blur") {
    // The focus leaves the web view's window, and no window of the thread has it.
    SetFocus(nullptr);
    reply(Json::object());
  } else if (what == "close") {
    PostMessageW(seen.parent, WM_CLOSE, 0, 0);
    reply(Json::object());
  } else {
    reply({{"error", "unknown command " + what}});
  }
}

void runControlLink(int port) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  const SOCKET link = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (link == INVALID_SOCKET || connect(link, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return;
  std::string pending;
  char buffer[65536];
  while (true) {
    const int got = recv(link, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    pending.append(buffer, std::size_t(got));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      Json command = Json::parse(line, nullptr, false);
      auto answered = std::make_shared<std::promise<Json>>();
      auto once = std::make_shared<std::atomic<bool>>(false);
      auto future = answered->get_future();
      queue->post([command, answered, once] {
        auto reply = [answered, once](Json answer) {
          if (!once->exchange(true)) answered->set_value(std::move(answer));
        };
        if (handlerFaultsUncaught()) {
          handleCommand(command, reply);
          return;
        }
        try {
          handleCommand(command, reply);
        } catch (const std::exception& error) {
          reply({{"error",
                  std::string("the stand-in could not follow ") + command.dump() + ": " + error.what()}});
        }
      });
      const auto wait = std::chrono::milliseconds(command.is_object() ? command.value("wait", 20000) : 20000);
      Json answer =
          future.wait_for(wait) == std::future_status::ready ? future.get() : Json{{"answered", false}};
      const std::string text = answer.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
      if (send(link, text.data(), int(text.size()), 0) != int(text.size())) return;
    }
  }
}

// The process's own environment, which a test sets before the loader is used.
std::string environment(const char* name) {
  char value[256] = {};
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

// Counts the thread's apartment references: its PostInitialize hears the count after a call.
class ReferenceCount final : public Object<IInitializeSpy> {
 public:
  HRESULT STDMETHODCALLTYPE PreInitialize(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT result, DWORD, DWORD references) override {
    references_ = references;
    return result;
  }
  HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD) override { return S_OK; }
  [[nodiscard]] DWORD references() const { return references_; }

 private:
  DWORD references_ = 0;
};

// How often the calling thread entered a single-threaded apartment itself (-1: it is in a
// multi-threaded one). wine's input method enters one by itself on a thread the first time one of
// its windows takes the focus, whether or not the program entered one; so the stand-in first has a
// window of its own take the focus once (making sure wine's one reference is there), then counts
// the thread's references and leaves wine's out.
int ownApartmentReferences() {
  static thread_local bool wineEntered = false;
  if (!wineEntered) {
    const HWND focused = GetFocus();
    // Kept for the thread's life: wine leaves its apartment again when the thread's last window goes.
    const HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    SetFocus(probe);
    SetFocus(focused);
    wineEntered = true;
  }
  auto count = make<ReferenceCount>();
  ULARGE_INTEGER cookie{};
  if (FAILED(CoRegisterInitializeSpy(count.get(), &cookie))) return 0;
  const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const DWORD references = count->references();
  if (SUCCEEDED(entered)) CoUninitialize();
  CoRevokeInitializeSpy(cookie);
  if (entered == RPC_E_CHANGED_MODE) return -1;
  // Less the one just counted, and wine's own.
  return int(references) - 2;
}

// The work queue, on the thread of the environment, as the runtime completes an environment's
// work on the thread that made it (a queue left on the thread of an earlier one would never run
// there); and a control link for every test: one on a port other than the last one's starts a new
// record.
void connectControlLink() {
  if (queue == nullptr || queue->thread() != GetCurrentThreadId()) queue = new Queue();
  const std::string port = environment("QUOLLA_STANDIN_CONTROL");
  static std::string connected;
  if (port.empty() || port == connected) return;
  connected = port;
  record() = Record();
  std::thread(runControlLink, std::atoi(port.c_str())).detach();
}

}  // namespace

// ---- The loader's exports -------------------------------------------------------------------------

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  return handOut(standInVersion, version);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (handler == nullptr) return E_POINTER;
  // The runtime needs a single-threaded apartment that the program entered itself.
  if (const int references = ownApartmentReferences(); references < 1)
    return references < 0 ? RPC_E_CHANGED_MODE : CO_E_NOTINITIALIZED;
  connectControlLink();
  record().log["environments"].push_back(
      {{"browserFolder", browserFolder != nullptr ? Json(utf8(browserFolder)) : Json()},
       {"userDataFolder", userDataFolder != nullptr ? Json(utf8(userDataFolder)) : Json()},
       {"options", options != nullptr},
       {"userDataFolderExists",
        userDataFolder != nullptr && GetFileAttributesW(userDataFolder) != INVALID_FILE_ATTRIBUTES}});
  DWORD level = 0, flags = 0;
  GetProcessShutdownParameters(&level, &flags);
  record().log["environments"].back()["shutdownLevel"] = level;
  // The system starts no process of the runtime while the session ends.
  if (sessionEnding()) {
    record().log["environments"].back()["refused"] = "the session is ending";
    return sessionEndRefusal;
  }
  const bool failing = environment("QUOLLA_STANDIN_FAIL") == "environment";
  auto held = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
  queue->post([held, failing] {
    if (failing) {
      held->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
      return;
    }
    auto environment = make<Environment>();
    held->Invoke(S_OK, environment.get());
  });
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, handler);
}
