// The WebView2 web view of one window: created through the loader beside the program, filling the
// window's client area, with the page scripts, the interception of the served schemes, the message
// channel, the keyboard focus, dropped files (drop_target.cpp), a top document that stays on the
// application's own origin and waits for the page's saves before it is replaced, no other window and
// no download, a context menu of editing items, the page's saves at the session's end, the reload
// of a failed renderer and the patience with one that stops answering (hang_prompt.cpp).
// Everything here runs on the event-loop thread (a single-threaded apartment, as the runtime
// needs); answers that a worker gives are carried back to it through a mailbox.

#include <quolla/platform/edge_webview.hpp>

#include <windows.h>
// windows.h first: the shell and the common controls need its declarations.
#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/core.h>

#include "com.hpp"
#include "drop_target.hpp"
#include "hang_prompt.hpp"
#include "mailbox.hpp"
#include "served_request.hpp"
#include "webview2_sdk.hpp"

#include <quolla/support/wide_text.hpp>

namespace quolla::platform {
namespace edge_scripts {
extern const std::string_view channel;
}

namespace {

using windows::ComPtr;
using windows::makeCallback;
using windows::TaskString;

// A renderer that fails is loaded again at most this often within the window below; one that
// keeps failing ends the program (exit code 1) after telling the user, instead of a reload loop.
constexpr std::size_t reloadLimit = 3;
constexpr auto reloadWindow = std::chrono::seconds(60);

// How long a close waits for the page to finish its saves. A save is one read and one whole-file
// write of a tree: tens of milliseconds, a few hundred for a tree of thousands of nodes on a slow
// disk. Five seconds covers that many times over, while a page that hangs keeps the window only
// briefly.
constexpr auto flushBound = std::chrono::milliseconds(5000);
// What the page posts on its message channel once a flush has settled, followed by its number.
constexpr std::string_view flushedMessage = "quolla:saves-flushed:";

// A navigation that the web view itself starts once the page's saves are sent is let through when
// the runtime raises it within this time; one it never raises leaves nothing let through later.
constexpr auto ownNavigationWindow = std::chrono::seconds(2);

// What the session's end says while the page's saves are still being sent.
constexpr const wchar_t* sessionEndReason = L"Saving your trees";

// The context menu's items that edit the page's fields; the others (back, forward, reload, links,
// images, saving, printing, sharing, inspecting) would act on the window's document, not its text.
const std::set<std::wstring, std::less<>> editingItems = {
    L"undo", L"redo", L"cut", L"copy", L"paste", L"pasteAndMatchStyle", L"selectAll", L"spellCheck"};

std::string failureText(HRESULT result) {
  return fmt::format("{} (0x{:08X})", std::system_category().message(static_cast<int>(result)),
                     static_cast<std::uint32_t>(result));
}

using CreateEnvironmentWithOptionsFunction = decltype(&CreateCoreWebView2EnvironmentWithOptions);

std::expected<CreateEnvironmentWithOptionsFunction, std::string> loadLoader() {
  const auto loader = webViewLoader();
  if (!loader) return std::unexpected(loader.error());
  return reinterpret_cast<CreateEnvironmentWithOptionsFunction>(
      reinterpret_cast<void*>(GetProcAddress(*loader, webViewCreateFunction)));
}

// Runs the thread's messages until `done` holds. False when the quit message came first (it is
// posted again so that the event loop ends as asked), or when `alive` expired on the way: the
// window was closed, and the web view that waits is gone.
bool pumpUntil(const std::weak_ptr<bool>& alive, const std::function<bool()>& done) {
  MSG message{};
  while (!alive.expired() && !done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    if (got < 0) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return !alive.expired();
}

std::unexpected<std::string> closedEarly() {
  return std::unexpected(std::string("the window was closed before its web view was created"));
}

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

// What an asynchronous creation step hands back through its completion handler. Shared with the
// handler, which the runtime may still call after the waiting gave up.
template <class Interface>
struct Completion {
  bool done = false;
  HRESULT result = E_PENDING;
  ComPtr<Interface> made;
};

class EdgeWebView final : public WindowsWebView {
 public:
  EdgeWebView(HWND window, WebViewOptions options) : window_(window), options_(std::move(options)) {
    if (options_.dropHandler) drops_ = std::make_unique<windows::DropTargets>(options_.dropHandler);
  }

  // Runs while the window still exists (its WM_DESTROY, or before): our drop targets leave the
  // runtime's windows before those go, and the controller is closed before the apartment ends.
  ~EdgeWebView() override {
    alive_.reset();
    if (subclassed_) RemoveWindowSubclass(window_, &EdgeWebView::windowProcedure, subclassId);
    hang_.reset();
    drops_.reset();
    if (mailbox_) mailbox_->close();
    pending_.clear();
    closeController();
  }

  // `address`: where the page opens; the first page when empty.
  std::expected<void, std::string> start(std::wstring address = {}) {
    if (options_.schemes.empty()) return std::unexpected(std::string("the web view serves no scheme"));
    auto create = loadLoader();
    if (!create) return std::unexpected(create.error());
    mailbox_ = windows::Mailbox::open();
    if (!mailbox_)
      return std::unexpected("failed to create the web view's mailbox: " +
                             failureText(HRESULT_FROM_WIN32(GetLastError())));
    // The window may be closed, and this web view destroyed, while the runtime is waited for.
    const std::weak_ptr<bool> alive = alive_;

    // The environment, with the profile in the data folder and the installed runtime.
    auto environment = std::make_shared<Completion<ICoreWebView2Environment>>();
    auto environmentDone = makeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [environment](HRESULT result, ICoreWebView2Environment* made) -> HRESULT {
          environment->result = result;
          environment->made = ComPtr<ICoreWebView2Environment>::share(made);
          environment->done = true;
          return S_OK;
        });
    const std::wstring dataFolder = options_.dataFolder.wstring();
    if (const HRESULT started = (*create)(nullptr, dataFolder.empty() ? nullptr : dataFolder.c_str(), nullptr,
                                          environmentDone.get());
        FAILED(started)) {
      return std::unexpected("failed to create the web view's environment: " + failureText(started));
    }
    if (!pumpUntil(alive, [&] { return environment->done; })) return closedEarly();
    if (FAILED(environment->result) || !environment->made) {
      return std::unexpected("failed to create the web view's environment: " +
                             failureText(environment->result));
    }
    environment_ = environment->made;

    // The controller in the window, and the web view it holds.
    auto controller = std::make_shared<Completion<ICoreWebView2Controller>>();
    auto controllerDone = makeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [controller](HRESULT result, ICoreWebView2Controller* made) -> HRESULT {
          controller->result = result;
          controller->made = ComPtr<ICoreWebView2Controller>::share(made);
          controller->done = true;
          return S_OK;
        });
    if (const HRESULT started = environment_->CreateCoreWebView2Controller(window_, controllerDone.get());
        FAILED(started)) {
      return std::unexpected("failed to create the web view: " + failureText(started));
    }
    if (!pumpUntil(alive, [&] { return controller->done; })) return closedEarly();
    if (FAILED(controller->result) || !controller->made) {
      return std::unexpected("failed to create the web view: " + failureText(controller->result));
    }
    controller_ = controller->made;
    if (FAILED(controller_->get_CoreWebView2(webview_.put())) || !webview_) {
      return std::unexpected(std::string("the web view's controller holds no web view"));
    }

    // Scripts on, web messages on, no zoom keys; developer tools and the status bar keep the
    // runtime's defaults, the context menu keeps only its editing items. Extensions stay off: no
    // environment options turn them on.
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(webview_->get_Settings(settings.put())) || !settings) {
      return std::unexpected(std::string("the web view has no settings"));
    }
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_IsZoomControlEnabled(FALSE);
    // Drops from outside stay on, so that a text can be dropped into the page's fields; on the
    // runtime's windows our own target takes files, refuses links and hands texts on (drop_target).
    if (drops_) drops_->cover(window_);

    if (auto added = addPageScripts(alive); !added) return added;

    // Every request to a served scheme's pseudo-host, whatever asked for it.
    for (const auto& scheme : options_.schemes) {
      const std::wstring filter = L"http://" + widenLossy(scheme.label) + L".*";
      if (const HRESULT added =
              webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
          FAILED(added)) {
        return std::unexpected("failed to intercept the scheme " + scheme.label + ": " + failureText(added));
      }
    }
    addHandlers();

    GetClientRect(window_, &bounds_);
    controller_->put_Bounds(bounds_);
    controller_->put_IsVisible(TRUE);
    // The session's end reaches the window; the page's saves are sent then (windowProcedure).
    if (!subclassed_)
      subclassed_ = SetWindowSubclass(window_, &EdgeWebView::windowProcedure, subclassId,
                                      reinterpret_cast<DWORD_PTR>(this)) != FALSE;

    const std::string& path = options_.firstPath;
    appOrigin_ = "http://" + options_.schemes.front().label + ".localhost";
    firstAddress_ = widenLossy(appOrigin_ + (path.starts_with('/') ? path : "/" + path));
    if (address.empty()) address = firstAddress_;
    if (const HRESULT navigated = webview_->Navigate(address.c_str()); FAILED(navigated)) {
      return std::unexpected("failed to load the first page: " + failureText(navigated));
    }
    return {};
  }

  void resize(const RECT& bounds) override {
    bounds_ = bounds;
    if (controller_) controller_->put_Bounds(bounds);
  }

  void beforeClose(std::function<void()> done) override {
    closing_ = true;
    afterPageFlush(std::move(done));
  }

  void focus() override {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  void parentMoved() override {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
  }

 private:
  static constexpr UINT_PTR subclassId = 0x51;

  // A scheme request while its handler has not answered it: the answer, once given, goes back
  // through this slot, from whichever thread.
  struct RequestSlot {
    std::uint64_t id = 0;
    DWORD thread = 0;
    bool inHandler = true;  // read and written on the event-loop thread only
    std::optional<SchemeResponse> immediate;
    std::atomic<bool> answered = false;
  };
  struct Pending {
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
  };

  // The runtime's events this web view answers.
  void addHandlers() {
    EventRegistrationToken token{};
    webview_->add_WebResourceRequested(
        makeCallback<ICoreWebView2WebResourceRequestedEventHandler>(
            [this](ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) {
              return onRequest(sender, args);
            })
            .get(),
        &token);
    webview_->add_WebMessageReceived(
        makeCallback<ICoreWebView2WebMessageReceivedEventHandler>(
            [this](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
              return onMessage(sender, args);
            })
            .get(),
        &token);
    webview_->add_ProcessFailed(
        makeCallback<ICoreWebView2ProcessFailedEventHandler>([this](
                                                                 ICoreWebView2*,
                                                                 ICoreWebView2ProcessFailedEventArgs* args) {
          return onProcessFailed(args);
        }).get(),
        &token);
    webview_->add_NavigationStarting(
        makeCallback<ICoreWebView2NavigationStartingEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              return onNavigationStarting(args);
            })
            .get(),
        &token);
    // The runtime makes more windows of its own once a page is shown: they get our drop target.
    webview_->add_NavigationCompleted(
        makeCallback<ICoreWebView2NavigationCompletedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
              if (drops_) drops_->cover(window_);
              return S_OK;
            })
            .get(),
        &token);
    // No window but this one: a link opened in a new window, a script's window.open. A target of
    // the application's own goes through this window's navigation rules instead.
    webview_->add_NewWindowRequested(
        makeCallback<ICoreWebView2NewWindowRequestedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              return onNewWindowRequested(args);
            })
            .get(),
        &token);
    // No downloads: nothing the page links to is saved behind the application's back.
    if (auto downloads = webview_.as<ICoreWebView2_4>()) {
      downloads->add_DownloadStarting(
          makeCallback<ICoreWebView2DownloadStartingEventHandler>(
              [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
                args->put_Cancel(TRUE);
                args->put_Handled(TRUE);
                return S_OK;
              })
              .get(),
          &token);
    }
    if (auto menus = webview_.as<ICoreWebView2_11>()) {
      menus->add_ContextMenuRequested(
          makeCallback<ICoreWebView2ContextMenuRequestedEventHandler>(
              [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                return keepEditingItems(args);
              })
              .get(),
          &token);
    }
    hang_ = std::make_unique<windows::HangPrompt>(windows::HangPrompt::Parts{
        .window = window_,
        .mailbox = mailbox_,
        .probe = [this](std::function<void()> answered) { probePage(std::move(answered)); },
        .reload = [this](bool pageAnswered) { reloadAfterHang(pageAnswered); },
        .closing = [this] { return closing_; },
    });
  }

  // The message channel first, then the host's scripts in their order; all of them in place
  // before the first navigation.
  std::expected<void, std::string> addPageScripts(const std::weak_ptr<bool>& alive) {
    std::vector<std::wstring> scripts;
    scripts.push_back(widenLossy(edge_scripts::channel));
    for (const auto& script : options_.pageScripts) scripts.push_back(widenLossy(script));
    struct Added {
      std::size_t left = 0;
      HRESULT failure = S_OK;
    };
    auto added = std::make_shared<Added>();
    added->left = scripts.size();
    auto done = makeCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [added](HRESULT result, LPCWSTR) -> HRESULT {
          if (FAILED(result) && SUCCEEDED(added->failure)) added->failure = result;
          --added->left;
          return S_OK;
        });
    for (const auto& script : scripts) {
      if (const HRESULT result = webview_->AddScriptToExecuteOnDocumentCreated(script.c_str(), done.get());
          FAILED(result)) {
        return std::unexpected("failed to add a page script: " + failureText(result));
      }
    }
    if (!pumpUntil(alive, [&] { return added->left == 0; })) return closedEarly();
    if (FAILED(added->failure))
      return std::unexpected("failed to add a page script: " + failureText(added->failure));
    return {};
  }

  void closeController() {
    // Taken first: whatever Close() sets off in this web view finds no controller to use.
    if (auto closing = std::exchange(controller_, {})) closing->Close();
    webview_.reset();
    environment_.reset();
  }

  // Asks the page to send its waiting saves (the front end's `__QUOLLA_FLUSH_SAVES__` settles once
  // every save it asked for is written or has failed), then runs `next` once, on the event-loop
  // thread: when the page says the flush has settled, at once when the page has no flush (another
  // page, no page, a script that cannot run), or when the bound has passed. The runtime's script
  // completion does not wait for a promise, so the page says so on its message channel.
  void afterPageFlush(std::function<void()> next) {
    if (!webview_ || !mailbox_) {
      next();
      return;
    }
    const std::uint64_t id = nextFlush_++;
    flushes_.emplace(id, std::move(next));
    const std::wstring script =
        widenLossy(fmt::format("(() => {{ const flush = window.__QUOLLA_FLUSH_SAVES__;"
                               " const channel = window.chrome && window.chrome.webview;"
                               " if (typeof flush !== 'function' || !channel) return false;"
                               " const done = () => channel.postMessage('{}{}');"
                               " Promise.resolve().then(flush).then(done, done); return true; }})()",
                               flushedMessage, id));
    auto started = makeCallback<ICoreWebView2ExecuteScriptCompletedHandler>(
        [mailbox = mailbox_, this, id](HRESULT result, LPCWSTR value) -> HRESULT {
          // Anything but "true": the page will not say more, so the wait is over.
          if (FAILED(result) || value == nullptr || std::wstring_view(value) != L"true")
            mailbox->post([this, id] { settleFlush(id); });
          return S_OK;
        });
    mailbox_->postAfter(flushBound, [this, id] { settleFlush(id); });
    if (FAILED(webview_->ExecuteScript(script.c_str(), started.get()))) settleFlush(id);
  }

  void settleFlush(std::uint64_t id) {
    const auto found = flushes_.find(id);
    if (found == flushes_.end()) return;
    auto next = std::move(found->second);
    flushes_.erase(found);
    next();
  }

  // Every flush still waiting ends now (its page is gone).
  void settleEveryFlush() {
    auto waiting = std::exchange(flushes_, {});
    for (auto& [id, next] : waiting) next();
  }

  // The next navigation the runtime raises is one this web view starts itself, after the saves
  // were sent or when there is no page left to send them.
  void letNextThrough() { ownNavigationUntil_ = std::chrono::steady_clock::now() + ownNavigationWindow; }

  bool ownNavigation() {
    const auto until = std::exchange(ownNavigationUntil_, std::nullopt);
    return until && std::chrono::steady_clock::now() <= *until;
  }

  // The window only ever shows the application, and a page of the application is replaced (a
  // reload, a link, back or forward, a script's location) only once it has sent its saves: the
  // navigation is stopped, the page sends them, and then it is made again.
  HRESULT onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
    TaskString target, current;
    args->get_Uri(target.put());
    // Its top document never leaves the app-local origin (a dragged link, a script, a stray
    // address), and leaving it would drop the page's saves.
    if (windows::originOf(narrowLossy(target.view())) != appOrigin_) {
      args->put_Cancel(TRUE);
      return S_OK;
    }
    if (ownNavigation()) return S_OK;
    // No page of the application yet (the first one, or the first after a rebuild): nothing to send.
    webview_->get_Source(current.put());
    if (windows::originOf(narrowLossy(current.view())) != appOrigin_) return S_OK;
    args->put_Cancel(TRUE);
    if (closing_) return S_OK;
    // The latest address asked for while the saves are being sent is the one gone to.
    heldTarget_ = std::wstring(target.view());
    if (navigationFlushing_) return S_OK;
    navigationFlushing_ = true;
    afterPageFlush([this] {
      navigationFlushing_ = false;
      if (closing_ || !webview_) return;
      const std::wstring target = std::exchange(heldTarget_, {});
      TaskString shown;
      webview_->get_Source(shown.put());
      letNextThrough();
      const HRESULT made = target == shown.view() ? webview_->Reload() : webview_->Navigate(target.c_str());
      if (FAILED(made)) ownNavigationUntil_.reset();
    });
    return S_OK;
  }

  HRESULT onNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args) {
    args->put_Handled(TRUE);  // and no new window is given: none opens
    TaskString target;
    args->get_Uri(target.put());
    if (windows::originOf(narrowLossy(target.view())) != appOrigin_) return S_OK;
    // Not from inside the runtime's event.
    mailbox_->post([this, target = std::wstring(target.view())] {
      if (webview_ && !closing_) webview_->Navigate(target.c_str());
    });
    return S_OK;
  }

  // Only the items that edit the page's text stay; separators stay only between two of them. A
  // menu left with nothing is not shown.
  static HRESULT keepEditingItems(ICoreWebView2ContextMenuRequestedEventArgs* args) {
    ComPtr<ICoreWebView2ContextMenuItemCollection> items;
    if (FAILED(args->get_MenuItems(items.put())) || !items) return S_OK;
    UINT32 count = 0;
    items->get_Count(&count);
    bool separatorAfter = true;  // seen from the end: nothing kept after this point yet
    for (UINT32 index = count; index-- > 0;) {
      ComPtr<ICoreWebView2ContextMenuItem> item;
      if (FAILED(items->GetValueAtIndex(index, item.put())) || !item) continue;
      COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
      item->get_Kind(&kind);
      TaskString name;
      item->get_Name(name.put());
      const bool separator = kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
      if (separator ? separatorAfter : !editingItems.contains(name.view())) {
        items->RemoveValueAtIndex(index);
        continue;
      }
      separatorAfter = separator;
    }
    // A separator left at the top.
    items->get_Count(&count);
    if (count > 0) {
      ComPtr<ICoreWebView2ContextMenuItem> first;
      COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
      if (SUCCEEDED(items->GetValueAtIndex(0, first.put())) && first && SUCCEEDED(first->get_Kind(&kind)) &&
          kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR)
        items->RemoveValueAtIndex(0);
      items->get_Count(&count);
    }
    if (count == 0) args->put_Handled(TRUE);
    return S_OK;
  }

  // The session ends (the user signs out, the machine shuts down): as for the window's close, the
  // page sends its saves first, within the same bound. Windows asks first (WM_QUERYENDSESSION),
  // which starts them and tells the user why the program still runs; the end itself
  // (WM_ENDSESSION) waits for them, since the process may go once it returns.
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR data) {
    auto* self = reinterpret_cast<EdgeWebView*>(data);
    switch (message) {
      case WM_QUERYENDSESSION:
        self->sendSavesForSessionEnd();
        return TRUE;
      case WM_ENDSESSION:
        if (wParam != FALSE) self->waitForSavesAtSessionEnd();
        return 0;
      default:
        return DefSubclassProc(window, message, wParam, lParam);
    }
  }

  void sendSavesForSessionEnd() {
    if (sessionSaving_) return;
    sessionSaving_ = true;
    ShutdownBlockReasonCreate(window_, sessionEndReason);
    afterPageFlush([this] {
      sessionSaving_ = false;
      ShutdownBlockReasonDestroy(window_);
    });
  }

  void waitForSavesAtSessionEnd() {
    // Edits may have been made since the question; a page with nothing waiting settles at once.
    sendSavesForSessionEnd();
    const std::weak_ptr<bool> alive = alive_;
    pumpUntil(alive, [&] { return !sessionSaving_; });
  }

  HRESULT onRequest(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
    TaskString uri;
    request->get_Uri(uri.put());
    const auto served = windows::servedAddress(narrowLossy(uri.view()), options_.schemes);
    if (!served) return S_OK;  // not ours: the runtime goes on with it

    SchemeRequest out;
    TaskString method;
    request->get_Method(method.put());
    out.method = narrowLossy(method.view());
    out.address = served->address;
    out.path = served->path;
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
    // A call runs only on the body the page sent, judged by the Origin it came from; one the runtime
    // handed over otherwise is sent again by the page on its message channel.
    if (out.method == "POST" && !windows::callArrivedWhole(out.headers, out.body.size())) {
      answer(args, windows::sendOnTheChannel());
      return S_OK;
    }
    if (sender == webview_.get()) out.webviewLabel = options_.label;

    auto slot = std::make_shared<RequestSlot>();
    slot->id = nextRequest_++;
    slot->thread = GetCurrentThreadId();
    auto respond = [slot, mailbox = mailbox_, this](SchemeResponse response) {
      if (slot->answered.exchange(true)) return;
      // Answered before the handler returned: the answer goes out with the event itself.
      if (GetCurrentThreadId() == slot->thread && slot->inHandler) {
        slot->immediate = std::move(response);
        return;
      }
      mailbox->post([this, id = slot->id, response = std::move(response)]() mutable {
        complete(id, std::move(response));
      });
    };
    options_.schemes[served->scheme].handler(std::move(out), respond);
    slot->inHandler = false;
    if (slot->immediate) {
      answer(args, *slot->immediate);
      return S_OK;
    }
    // Answered later, from a worker: the runtime waits for the deferral.
    Pending pending{ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::share(args), nullptr};
    if (FAILED(args->GetDeferral(pending.deferral.put())) || !pending.deferral) return S_OK;
    pending_.emplace(slot->id, std::move(pending));
    return S_OK;
  }

  void complete(std::uint64_t id, SchemeResponse response) {
    const auto found = pending_.find(id);
    if (found == pending_.end()) return;
    const Pending pending = std::move(found->second);
    pending_.erase(found);
    answer(pending.args.get(), response);
    pending.deferral->Complete();
  }

  void answer(ICoreWebView2WebResourceRequestedEventArgs* args, const SchemeResponse& response) {
    if (!environment_) return;
    IStream* body = SHCreateMemStream(response.body.empty() ? nullptr : response.body.data(),
                                      static_cast<UINT>(response.body.size()));
    const std::wstring reason = widenLossy(windows::reasonPhrase(response.status));
    const std::wstring headers = widenLossy(windows::headerBlock(response.headers));
    ComPtr<ICoreWebView2WebResourceResponse> made;
    const HRESULT result = environment_->CreateWebResourceResponse(body, response.status, reason.c_str(),
                                                                   headers.c_str(), made.put());
    if (body != nullptr) body->Release();
    if (SUCCEEDED(result) && made) args->put_Response(made.get());
  }

  // A text on the page's message channel, judged by the address of the document that posted it.
  HRESULT onMessage(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
    TaskString text;
    if (FAILED(args->TryGetWebMessageAsString(text.put()))) return S_OK;  // not a text of our channel
    if (const std::string said = narrowLossy(text.view()); said.starts_with(flushedMessage)) {
      const auto id = std::strtoull(said.c_str() + flushedMessage.size(), nullptr, 10);
      mailbox_->post([this, id] { settleFlush(id); });
      return S_OK;
    }
    if (!options_.messageHandler) return S_OK;
    TaskString source;
    args->get_Source(source.put());
    const std::string page = narrowLossy(source.view());
    ChannelMessage message;
    message.webviewLabel = sender == webview_.get() ? options_.label : "";
    message.pageUrl = page;
    message.text = narrowLossy(text.view());
    message.evaluate = [mailbox = mailbox_, this, origin = windows::originOf(page)](std::string script) {
      mailbox->post([this, origin, script = std::move(script)] { evaluateIn(origin, script); });
    };
    options_.messageHandler(std::move(message));
    return S_OK;
  }

  // Runs an answer in the page, unless the web view has since gone to another origin: the
  // answer belongs to the page that asked.
  void evaluateIn(const std::string& origin, const std::string& script) {
    TaskString current;
    if (!webview_ || FAILED(webview_->get_Source(current.put())) ||
        windows::originOf(narrowLossy(current.view())) != origin)
      return;
    const std::wstring text = widenLossy(script);
    webview_->ExecuteScript(
        text.c_str(),
        makeCallback<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) -> HRESULT {
          return S_OK;
        }).get());
  }

  // Whether the page answers: `answered` runs once it has run a script.
  void probePage(std::function<void()> answered) {
    if (!webview_) return;
    webview_->ExecuteScript(
        L"0",
        makeCallback<ICoreWebView2ExecuteScriptCompletedHandler>([answered = std::move(answered)](
                                                                     HRESULT result, LPCWSTR) -> HRESULT {
          if (SUCCEEDED(result)) answered();
          return S_OK;
        }).get());
  }

  // The user chose to reload a page that did not answer. One that has answered again since sends
  // its saves first, as for any reload; one that still does not cannot.
  void reloadAfterHang(bool pageAnswered) {
    if (!webview_ || closing_) return;
    if (pageAnswered) {
      webview_->Reload();  // held by onNavigationStarting until the saves are sent
      return;
    }
    letNextThrough();
    if (FAILED(webview_->Reload())) ownNavigationUntil_.reset();
  }

  HRESULT onProcessFailed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
    args->get_ProcessFailedKind(&kind);
    switch (kind) {
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        if (hang_) hang_->forget();
        if (mayRecover("renderer")) reload();
        break;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        // Busy, not gone: the page may answer again, with its saves, so it is waited for.
        if (hang_ && !closing_) hang_->reported();
        break;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        // The whole web view is gone; it is made again once this event has returned.
        if (mayRecover("browser process")) mailbox_->post([this] { recreate(); });
        break;
      default:
        break;  // a frame's renderer or a helper process: the runtime replaces it, the page lives on
    }
    return S_OK;
  }

  // At most `reloadLimit` recoveries within `reloadWindow`: a page that keeps failing is not loaded
  // again; the user is told so over the window, which then closes and ends the program with 1.
  bool mayRecover(const char* what) {
    if (gaveUp_) return false;
    const auto now = std::chrono::steady_clock::now();
    while (!failures_.empty() && now - failures_.front() > reloadWindow) failures_.pop_front();
    if (failures_.size() < reloadLimit) {
      failures_.push_back(now);
      return true;
    }
    gaveUp_ = true;
    std::fprintf(stderr, "the web view's %s failed %zu times within a minute; the page is not loaded again\n",
                 what, reloadLimit + 1);
    // Not from inside the runtime's event: the message box runs a loop of its own.
    mailbox_->post([this] { giveUp(); });
    return false;
  }

  void giveUp() {
    // The window may be closed while the box is shown, and this web view with it: nothing of it is
    // used once the box returns.
    const HWND window = window_;
    const std::wstring title = windows::titleOf(window);
    MessageBoxW(window,
                L"The page stopped working again and again.\n\nIt ended four times within a minute, so it is "
                L"not loaded again. Trees saved so far are kept; the window closes.",
                title.c_str(), MB_OK | MB_ICONERROR);
    // Posted: closing the window destroys this web view.
    if (IsWindow(window)) PostMessageW(window, closeAndExitMessage, 1, 0);
  }

  // The page comes back where it was when it was the application's own, else on the first page.
  void reload() {
    TaskString current;
    webview_->get_Source(current.put());
    letNextThrough();  // the renderer is gone: there is no page left to send its saves
    const HRESULT made = windows::originOf(narrowLossy(current.view())) == appOrigin_
                             ? webview_->Reload()
                             : webview_->Navigate(firstAddress_.c_str());
    if (FAILED(made)) ownNavigationUntil_.reset();
  }

  // A new environment, controller and web view in the same window, made as the first ones were,
  // showing the page the user was on.
  void recreate() {
    TaskString current;
    if (webview_) webview_->get_Source(current.put());
    std::wstring address(current.view());
    if (windows::originOf(narrowLossy(address)) != appOrigin_) address.clear();
    if (drops_) drops_->revoke();
    if (hang_) hang_->forget();
    hang_.reset();
    mailbox_->close();  // answers still due to the old web view have nowhere to go
    pending_.clear();
    closeController();
    navigationFlushing_ = false;
    heldTarget_.clear();
    ownNavigationUntil_.reset();
    settleEveryFlush();
    sessionSaving_ = false;
    const std::weak_ptr<bool> alive = alive_;
    auto started = start(std::move(address));
    // Closed while it was being made: this web view is gone with its window.
    if (alive.expired() || started) return;
    std::fprintf(stderr, "the web view could not be made again: %s\n", started.error().c_str());
  }

  HWND window_;
  WebViewOptions options_;
  std::shared_ptr<windows::Mailbox> mailbox_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  RECT bounds_{};
  std::unique_ptr<windows::DropTargets> drops_;  // with a drop handler only
  std::unique_ptr<windows::HangPrompt> hang_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // expires when this web view goes
  bool subclassed_ = false;
  std::string appOrigin_;
  std::wstring firstAddress_;
  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t nextRequest_ = 1;
  std::deque<std::chrono::steady_clock::time_point> failures_;
  bool gaveUp_ = false;
  std::map<std::uint64_t, std::function<void()>> flushes_;  // waiting for the page, by number
  std::uint64_t nextFlush_ = 1;
  bool closing_ = false;
  bool sessionSaving_ = false;  // the page's saves at the session's end are being sent
  bool navigationFlushing_ = false;
  std::wstring heldTarget_;  // where a held navigation goes once the saves are sent
  std::optional<std::chrono::steady_clock::time_point> ownNavigationUntil_;
};

}  // namespace

std::expected<std::unique_ptr<WindowsWebView>, std::string> makeEdgeWebView(HWND window,
                                                                            WebViewOptions options) {
  auto view = std::make_unique<EdgeWebView>(window, std::move(options));
  if (auto started = view->start(); !started) return std::unexpected(started.error());
  return view;
}

}  // namespace quolla::platform
