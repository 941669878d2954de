// The WebView2 web view of one window: made through the loader beside the program, filling the
// window's client area, with its behaviours over one shared state (web_view_state.hpp): the
// served schemes (scheme_requests), the page scripts and the message channel (message_channel),
// the window showing only the application (navigation), the context menu (context_menu), the
// page's saves and failed processes (page_lifetime, hang_prompt), the session's end (session_end)
// and dropped files (drop_target). This file makes the web view, connects those behaviours to
// the runtime's events, and makes it again when its browser process went.
// Everything runs on the event-loop thread (a single-threaded apartment, as the runtime needs);
// answers that a worker gives are carried back to it through a mailbox.

#include <quolla/platform/edge_webview.hpp>

#include <windows.h>

#include <cstdio>

#include <quolla/support/wide_text.hpp>

#include "context_menu.hpp"
#include "message_channel.hpp"
#include "message_pump.hpp"
#include "navigation.hpp"
#include "page_lifetime.hpp"
#include "scheme_requests.hpp"
#include "served_request.hpp"
#include "session_end.hpp"
#include "web_view_state.hpp"

namespace quolla::platform {
namespace {

using windows::ComPtr;
using windows::failureText;
using windows::makeCallback;
using windows::TaskString;
using windows::WebViewState;

using CreateEnvironmentWithOptionsFunction = decltype(&CreateCoreWebView2EnvironmentWithOptions);

std::expected<CreateEnvironmentWithOptionsFunction, std::string> loadLoader() {
  const auto loader = webViewLoader();
  if (!loader) return std::unexpected(loader.error());
  return reinterpret_cast<CreateEnvironmentWithOptionsFunction>(
      reinterpret_cast<void*>(GetProcAddress(*loader, webViewCreateFunction)));
}

std::unexpected<std::string> closedEarly() {
  return std::unexpected(std::string("the window was closed before its web view was created"));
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
  EdgeWebView(HWND window, WebViewOptions options) {
    state_.window = window;
    state_.options = std::move(options);
    if (state_.options.dropHandler)
      state_.drops = std::make_unique<windows::DropTargets>(state_.options.dropHandler);
    state_.remake = [this](std::wstring address) { recreate(std::move(address)); };
  }

  // Runs while the window still exists (its WM_DESTROY, or before): our drop targets leave the
  // runtime's windows before those go, and the controller is closed before the apartment ends.
  ~EdgeWebView() override {
    state_.alive.reset();
    windows::stopWatchingSessionEnd(state_);
    state_.hang.reset();
    state_.drops.reset();
    if (state_.mailbox) state_.mailbox->close();
    windows::answerEveryWaitingRequest(state_);
    closeController();
  }

  // `address`: where the page opens; the first page when empty.
  std::expected<void, std::string> start(std::wstring address = {}) {
    if (state_.options.schemes.empty()) return std::unexpected(std::string("the web view serves no scheme"));
    auto create = loadLoader();
    if (!create) return std::unexpected(create.error());
    // Before the runtime's processes exist, which keep the system's default order.
    windows::askToHearTheSessionsEndFirst();
    state_.mailbox = windows::Mailbox::open();
    if (!state_.mailbox)
      return std::unexpected("failed to create the web view's mailbox: " +
                             failureText(HRESULT_FROM_WIN32(GetLastError())));
    // The window may be closed, and this web view destroyed, while the runtime is waited for.
    const std::weak_ptr<bool> alive = state_.alive;

    // The environment, with the profile in the data folder and the installed runtime.
    auto environment = std::make_shared<Completion<ICoreWebView2Environment>>();
    auto environmentDone = makeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [environment](HRESULT result, ICoreWebView2Environment* made) -> HRESULT {
          environment->result = result;
          environment->made = ComPtr<ICoreWebView2Environment>::share(made);
          environment->done = true;
          return S_OK;
        });
    const std::wstring dataFolder = state_.options.dataFolder.wstring();
    if (const HRESULT started = (*create)(nullptr, dataFolder.empty() ? nullptr : dataFolder.c_str(), nullptr,
                                          environmentDone.get());
        FAILED(started)) {
      return std::unexpected("failed to create the web view's environment: " + failureText(started));
    }
    if (!windows::pumpUntil(alive, [&] { return environment->done; })) return closedEarly();
    if (FAILED(environment->result) || !environment->made) {
      return std::unexpected("failed to create the web view's environment: " +
                             failureText(environment->result));
    }
    state_.environment = environment->made;

    // The controller in the window, and the web view it holds.
    auto controller = std::make_shared<Completion<ICoreWebView2Controller>>();
    auto controllerDone = makeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [controller](HRESULT result, ICoreWebView2Controller* made) -> HRESULT {
          controller->result = result;
          controller->made = ComPtr<ICoreWebView2Controller>::share(made);
          controller->done = true;
          return S_OK;
        });
    if (const HRESULT started =
            state_.environment->CreateCoreWebView2Controller(state_.window, controllerDone.get());
        FAILED(started)) {
      return std::unexpected("failed to create the web view: " + failureText(started));
    }
    if (!windows::pumpUntil(alive, [&] { return controller->done; })) return closedEarly();
    if (FAILED(controller->result) || !controller->made) {
      return std::unexpected("failed to create the web view: " + failureText(controller->result));
    }
    state_.controller = controller->made;
    if (FAILED(state_.controller->get_CoreWebView2(state_.webview.put())) || !state_.webview) {
      return std::unexpected(std::string("the web view's controller holds no web view"));
    }

    // Scripts on, web messages on, no zoom keys; developer tools and the status bar keep the
    // runtime's defaults, the context menu keeps only its editing items. Extensions stay off: no
    // environment options turn them on.
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(state_.webview->get_Settings(settings.put())) || !settings) {
      return std::unexpected(std::string("the web view has no settings"));
    }
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_IsZoomControlEnabled(FALSE);
    // Drops from outside stay on, so that a text can be dropped into the page's fields; on the
    // runtime's windows our own target takes files, refuses links and hands texts on (drop_target).
    if (state_.drops) state_.drops->cover(state_.window);

    if (auto added = windows::addPageScripts(state_); !added) return added;

    // Every request to a served scheme's pseudo-host, whatever asked for it.
    for (const auto& scheme : state_.options.schemes) {
      const std::wstring filter = L"http://" + widenLossy(scheme.label) + L".*";
      if (const HRESULT added = state_.webview->AddWebResourceRequestedFilter(
              filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
          FAILED(added)) {
        return std::unexpected("failed to intercept the scheme " + scheme.label + ": " + failureText(added));
      }
    }
    addHandlers();

    GetClientRect(state_.window, &state_.bounds);
    state_.controller->put_Bounds(state_.bounds);
    state_.controller->put_IsVisible(TRUE);
    windows::watchSessionEnd(state_);

    const std::string& path = state_.options.firstPath;
    state_.appOrigin = "http://" + state_.options.schemes.front().label + ".localhost";
    state_.firstAddress = widenLossy(state_.appOrigin + (path.starts_with('/') ? path : "/" + path));
    if (address.empty()) address = state_.firstAddress;
    if (const HRESULT navigated = state_.webview->Navigate(address.c_str()); FAILED(navigated)) {
      return std::unexpected("failed to load the first page: " + failureText(navigated));
    }
    return {};
  }

  void resize(const RECT& bounds) override {
    state_.bounds = bounds;
    if (state_.controller) state_.controller->put_Bounds(bounds);
  }

  void beforeClose(std::function<void()> done) override {
    state_.closing = true;
    windows::afterPageFlush(state_, std::move(done));
  }

  void focus() override {
    if (state_.controller) state_.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  void parentMoved() override {
    if (state_.controller) state_.controller->NotifyParentWindowPositionChanged();
  }

 private:
  // The runtime's events this web view answers, each by the behaviour it belongs to.
  void addHandlers() {
    auto& state = state_;
    auto& webview = *state.webview.get();
    EventRegistrationToken token{};
    webview.add_WebResourceRequested(
        makeCallback<ICoreWebView2WebResourceRequestedEventHandler>(
            [&state](ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) {
              return windows::serveRequest(state, sender, args);
            })
            .get(),
        &token);
    webview.add_WebMessageReceived(
        makeCallback<ICoreWebView2WebMessageReceivedEventHandler>(
            [&state](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
              return windows::receiveMessage(state, sender, args);
            })
            .get(),
        &token);
    webview.add_ProcessFailed(
        makeCallback<ICoreWebView2ProcessFailedEventHandler>([&state](
                                                                 ICoreWebView2*,
                                                                 ICoreWebView2ProcessFailedEventArgs* args) {
          return windows::recoverFromFailure(state, args);
        }).get(),
        &token);
    webview.add_NavigationStarting(
        makeCallback<ICoreWebView2NavigationStartingEventHandler>(
            [&state](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              return windows::holdForSaves(state, args);
            })
            .get(),
        &token);
    // The runtime makes more windows of its own once a page is shown: they get our drop target.
    webview.add_NavigationCompleted(
        makeCallback<ICoreWebView2NavigationCompletedEventHandler>(
            [&state](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
              if (state.drops) state.drops->cover(state.window);
              return S_OK;
            })
            .get(),
        &token);
    webview.add_NewWindowRequested(
        makeCallback<ICoreWebView2NewWindowRequestedEventHandler>(
            [&state](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              return windows::keepInWindow(state, args);
            })
            .get(),
        &token);
    if (auto downloads = state.webview.as<ICoreWebView2_4>()) {
      downloads->add_DownloadStarting(makeCallback<ICoreWebView2DownloadStartingEventHandler>(
                                          [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                                            return windows::refuseDownload(args);
                                          })
                                          .get(),
                                      &token);
    }
    if (auto menus = state.webview.as<ICoreWebView2_11>()) {
      menus->add_ContextMenuRequested(
          makeCallback<ICoreWebView2ContextMenuRequestedEventHandler>(
              [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                return windows::keepEditingItems(args);
              })
              .get(),
          &token);
    }
    windows::watchForHangs(state);
  }

  void closeController() {
    // Taken first: whatever Close() sets off in this web view finds no controller to use.
    if (auto closing = std::exchange(state_.controller, {})) closing->Close();
    state_.webview.reset();
    state_.environment.reset();
  }

  // A new environment, controller and web view in the same window, made as the first ones were,
  // showing `address`, the page the user was on (the first page when it is not the
  // application's).
  void recreate(std::wstring address) {
    if (windows::originOf(narrowLossy(address)) != state_.appOrigin) address.clear();
    if (state_.drops) state_.drops->revoke();
    if (state_.hang) state_.hang->forget();
    state_.hang.reset();
    state_.mailbox->close();  // answers still due to the old web view have nowhere to go
    windows::answerEveryWaitingRequest(state_);
    closeController();
    state_.navigationFlushing = false;
    state_.heldTarget.clear();
    state_.heldKind.reset();
    state_.leftBehind.clear();
    windows::forgetOwnNavigation(state_);
    windows::settleEveryFlush(state_);
    state_.sessionSaving = false;
    const std::weak_ptr<bool> alive = state_.alive;
    auto started = start(std::move(address));
    // Closed while it was being made: this web view is gone with its window.
    if (alive.expired() || started) return;
    std::fprintf(stderr, "the web view could not be made again: %s\n", started.error().c_str());
  }

  WebViewState state_;
};

}  // namespace

std::expected<std::unique_ptr<WindowsWebView>, std::string> makeEdgeWebView(HWND window,
                                                                            WebViewOptions options) {
  auto view = std::make_unique<EdgeWebView>(window, std::move(options));
  if (auto started = view->start(); !started) return std::unexpected(started.error());
  return view;
}

}  // namespace quolla::platform
