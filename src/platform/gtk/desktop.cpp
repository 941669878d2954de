#include "quolla/platform/desktop.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/core.h>

#include "quolla/text/ascii.hpp"

namespace quolla::platform {
namespace desktop_scripts {
extern const std::string_view channel;
}

namespace {

constexpr std::string_view appScheme = "quolla";
constexpr std::string_view appHost = "localhost";

// ---- The event loop ---------------------------------------------------------------------------

// Runs the task on the main loop's thread; g_idle_add is safe from any thread.
void onLoop(std::function<void()> task) {
  auto* held = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool onLoopThread() {
  return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

// ---- One window with its web view ---------------------------------------------------------------

struct SchemeEntry;

struct WebViewWindow {
  WebViewOptions options;
  std::string windowLabel;
  std::string title;
  GtkWidget* window = nullptr;  // both null once the window is destroyed
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<SchemeEntry>> schemes;
  // Paths offered by a drag over the view, until the drop (or until the next drag offers others).
  std::map<GdkDragContext*, std::vector<std::filesystem::path>> offered;
  std::map<GdkDragContext*, bool> dropping;
  std::function<void()> closed;       // tells the platform once the window is gone
  std::function<void(int)> exitWith;  // ends the program with a code, once the window is gone
  std::string firstAddress;
  // A close or a reload waits until the page has finished its saves (or the bound has passed).
  enum class Closing : std::uint8_t { No, Flushing, Done } closing = Closing::No;
  bool reloadFlushing = false;
  bool reloadFlushed = false;
  std::vector<gint64> terminations;  // when the web process ended, for the crash-loop bound
};

struct SchemeEntry {
  std::string label;
  SchemeHandler handler;
  WebViewWindow* owner;
};

// A scheme request held until its answer comes, from whichever thread. The request is finished
// and released on the loop's thread only.
class HeldRequest {
 public:
  explicit HeldRequest(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  HeldRequest(const HeldRequest&) = delete;
  HeldRequest& operator=(const HeldRequest&) = delete;
  ~HeldRequest() {
    WebKitURISchemeRequest* request = request_;
    if (onLoopThread())
      g_object_unref(request);
    else
      onLoop([request] { g_object_unref(request); });
  }

  void finish(SchemeResponse answer) {
    if (answered_.exchange(true)) return;
    WebKitURISchemeRequest* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
    auto send = [request, answer = std::move(answer)] {
      GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(answer.body.size()));
      webkit_uri_scheme_response_set_status(response, guint(answer.status), nullptr);
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& [name, value] : answer.headers) {
        if (text::equalsIgnoringAsciiCase(name, "content-type"))
          webkit_uri_scheme_response_set_content_type(response, value.c_str());
        soup_message_headers_append(headers, name.c_str(), value.c_str());
      }
      webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      g_object_unref(stream);
      g_bytes_unref(bytes);
      g_object_unref(request);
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

Bytes readAll(GInputStream* stream) {
  Bytes out;
  if (stream == nullptr) return out;
  std::uint8_t buffer[65536];
  for (;;) {
    gsize read = 0;
    if (!g_input_stream_read_all(stream, buffer, sizeof buffer, &read, nullptr, nullptr)) break;
    out.insert(out.end(), buffer, buffer + read);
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
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request); body != nullptr) {
    out.body = readAll(body);
    g_object_unref(body);
  }
  WebKitWebView* sender = webkit_uri_scheme_request_get_web_view(request);
  if (sender != nullptr && sender == entry->owner->view) out.webviewLabel = entry->owner->options.label;

  auto held = std::make_shared<HeldRequest>(request);
  entry->handler(std::move(out), [held](SchemeResponse answer) { held->finish(std::move(answer)); });
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* owner = static_cast<WebViewWindow*>(data);
  if (owner->view == nullptr || !owner->options.messageHandler) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  const char* page = webkit_web_view_get_uri(owner->view);
  ChannelMessage message{owner->options.label, page != nullptr ? page : "", text != nullptr ? text : "",
                         [owner](std::string script) {
                           onLoop([owner, script = std::move(script)] {
                             if (owner->view == nullptr) return;
                             webkit_web_view_evaluate_javascript(owner->view, script.data(),
                                                                 gssize(script.size()), nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr);
                           });
                         }};
  g_free(text);
  owner->options.messageHandler(std::move(message));
}

// Drops: the view asks for the dragged data while the pointer moves and at the drop, so the paths
// are kept per drag and handed on only once the drop has happened.
std::vector<std::filesystem::path> localPaths(GtkSelectionData* selection) {
  std::vector<std::filesystem::path> paths;
  gchar** uris = gtk_selection_data_get_uris(selection);
  if (uris == nullptr) return paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    if (gchar* file = g_filename_from_uri(*uri, nullptr, nullptr); file != nullptr) {
      paths.emplace_back(file);
      g_free(file);
    }
  }
  g_strfreev(uris);
  return paths;
}

void handOverDrop(WebViewWindow& owner, GdkDragContext* drag) {
  auto found = owner.offered.find(drag);
  if (found == owner.offered.end()) return;
  auto paths = std::move(found->second);
  owner.offered.erase(found);
  owner.dropping.erase(drag);
  if (!paths.empty() && owner.options.dropHandler) owner.options.dropHandler(std::move(paths));
}

void onDragDataReceived(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* selection, guint,
                        guint, gpointer data) {
  auto& owner = *static_cast<WebViewWindow*>(data);
  owner.offered[drag] = localPaths(selection);
  if (owner.dropping[drag]) handOverDrop(owner, drag);
}

gboolean onDragDrop(GtkWidget*, GdkDragContext* drag, gint, gint, guint, gpointer data) {
  auto& owner = *static_cast<WebViewWindow*>(data);
  owner.dropping[drag] = true;
  handOverDrop(owner, drag);
  return FALSE;  // the view goes on with its own handling of the drop
}

// ---- Closing and reloading without losing a save ---------------------------------------------

// How long a close or a reload waits for the page to finish its saves. A save is one read and one
// whole-file write of a tree: tens of milliseconds, a few hundred for a tree of thousands of nodes
// on a slow disk. Five seconds covers that many times over, while a page that hangs or never
// answers keeps the window only briefly.
constexpr guint flushBoundMs = 5000;

// Asks the page to send its waiting saves and waits for the answer (the front end's
// `__QUOLLA_FLUSH_SAVES__` settles once every save it has asked for is written or has failed);
// then `next` runs once, on the loop: at the answer, at an error (no page, a crashed page), or
// when the bound has passed.
void afterPageFlush(WebViewWindow& owner, std::function<void()> next) {
  struct Wait {
    std::function<void()> next;
    bool done = false;
    void finish() {
      if (done) return;
      done = true;
      next();
    }
  };
  auto wait = std::make_shared<Wait>(Wait{std::move(next)});
  if (owner.view == nullptr) {
    wait->finish();
    return;
  }
  using Held = std::shared_ptr<Wait>;
  static constexpr std::string_view body =
      "const flush = window.__QUOLLA_FLUSH_SAVES__;"
      "if (typeof flush === 'function') await flush();"
      "return true;";
  webkit_web_view_call_async_javascript_function(
      owner.view, body.data(), gssize(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Held> held(static_cast<Held*>(data));
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                                    result, &error)) {
          g_object_unref(value);
        }
        g_clear_error(&error);
        (*held)->finish();
      },
      new Held(wait));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, flushBoundMs,
      [](gpointer data) -> gboolean {
        (*static_cast<Held*>(data))->finish();
        return G_SOURCE_REMOVE;
      },
      new Held(wait), [](gpointer data) { delete static_cast<Held*>(data); });
}

// True when the window may close now; otherwise the close waits for the page's saves and is made
// again afterwards.
bool requestClose(WebViewWindow& owner) {
  switch (owner.closing) {
    case WebViewWindow::Closing::Done:
      return true;
    case WebViewWindow::Closing::Flushing:
      return false;
    case WebViewWindow::Closing::No:
      break;
  }
  owner.closing = WebViewWindow::Closing::Flushing;
  afterPageFlush(owner, [&owner] {
    owner.closing = WebViewWindow::Closing::Done;
    if (owner.window != nullptr) gtk_widget_destroy(owner.window);
  });
  return false;
}

// A reload of the page (its own, the context menu's) is held until the page's saves are done, then
// made again.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
  auto& owner = *static_cast<WebViewWindow*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_RELOAD) return FALSE;
  if (owner.reloadFlushed) {
    owner.reloadFlushed = false;
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  if (owner.reloadFlushing || owner.closing != WebViewWindow::Closing::No) return TRUE;
  owner.reloadFlushing = true;
  afterPageFlush(owner, [&owner] {
    owner.reloadFlushing = false;
    if (owner.view == nullptr || owner.closing != WebViewWindow::Closing::No) return;
    owner.reloadFlushed = true;
    webkit_web_view_reload(owner.view);
  });
  return TRUE;
}

// ---- A page that crashed -------------------------------------------------------------------------

// The web process ending (a crash, or memory running out) would leave the window frozen on its
// last frame. The page is loaded again, on its own address; a page that keeps ending is not loaded
// a fourth time within a minute, and the user is told so.
constexpr std::size_t reloadsPerMinute = 3;

void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& owner = *static_cast<WebViewWindow*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || owner.window == nullptr) return;
  const gint64 now = g_get_monotonic_time();
  std::erase_if(owner.terminations, [now](gint64 when) { return now - when > 60 * G_USEC_PER_SEC; });
  owner.terminations.push_back(now);
  if (owner.terminations.size() > reloadsPerMinute) {
    GtkWidget* dialog =
        gtk_message_dialog_new(GTK_WINDOW(owner.window), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                               "%s", "The page stopped working again and again.");
    gtk_window_set_title(GTK_WINDOW(dialog), owner.title.c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s",
        "It ended four times within a minute, so it is not loaded again. Trees saved so far are kept; "
        "the window closes.");
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* box, gint, gpointer data) {
                       gtk_widget_destroy(GTK_WIDGET(box));
                       auto& owner = *static_cast<WebViewWindow*>(data);
                       owner.closing = WebViewWindow::Closing::Done;
                       owner.exitWith(1);
                       if (owner.window != nullptr) gtk_widget_destroy(owner.window);
                     }),
                     &owner);
    gtk_widget_show(dialog);
    return;
  }
  const gchar* address = webkit_web_view_get_uri(view);
  const std::string again = address != nullptr && std::string_view(address).starts_with(appScheme)
                                ? std::string(address)
                                : owner.firstAddress;
  g_warning("the web process ended (reason %d); loading %s again", int(reason), again.c_str());
  webkit_web_view_load_uri(view, again.c_str());
}

// ---- Dialogs ------------------------------------------------------------------------------------

class DesktopPlatform;

class DesktopDialogs final : public DialogHost {
 public:
  explicit DesktopDialogs(DesktopPlatform& platform) : platform_(platform) {}

  std::vector<std::filesystem::path> pick(const PickerRequest& request) override;
  void showMessage(const MessageRequest& request) override { ask(request, GTK_BUTTONS_OK); }
  bool confirm(const MessageRequest& request) override { return ask(request, GTK_BUTTONS_OK_CANCEL); }

 private:
  bool ask(const MessageRequest& request, GtkButtonsType buttons);
  DesktopPlatform& platform_;
};

// ---- The platform -------------------------------------------------------------------------------

class DesktopPlatform final : public Platform {
 public:
  DesktopPlatform() : dialogs_(std::make_shared<DesktopDialogs>(*this)) {}

  bool hasWebViewRuntime() const override {
    // The runtime is linked in; its web process must be a version this program was built for.
    return webkit_get_major_version() == WEBKIT_MAJOR_VERSION && webkit_get_minor_version() >= 36;
  }

  void showMissingRuntimeDialog() override {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                               "%s", "Could not find the WebKitGTK runtime.");
    gtk_window_set_title(GTK_WINDOW(dialog), "Error");
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s",
        "Make sure WebKitGTK 4.1 (libwebkit2gtk-4.1) is installed with your system's package manager.");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }

  std::string schemeAddress() const override { return fmt::format("{{scheme}}://{}/", appHost); }
  std::string appOrigin() const override { return fmt::format("{}://{}", appScheme, appHost); }

  std::expected<void, std::string> createWindow(const WindowOptions& options,
                                                WebViewOptions webview) override {
    if (!hasWebViewRuntime()) {
      showMissingRuntimeDialog();
      return std::unexpected(std::string("no web-view runtime is installed"));
    }
    if (webview.schemes.empty()) return std::unexpected(std::string("the web view serves no scheme"));
    if (!webview.dataFolder.empty()) {
      std::error_code error;
      std::filesystem::create_directories(webview.dataFolder, error);
      if (error) {
        return std::unexpected(fmt::format("failed to create the web view's data folder {}: {}",
                                           webview.dataFolder.string(), error.message()));
      }
    }
    auto owner = std::make_unique<WebViewWindow>();
    owner->windowLabel = options.label;
    owner->title = options.title;
    owner->options = std::move(webview);
    WebViewWindow* state = owner.get();

    // The profile: everything the web view keeps on disk lives in the data folder.
    WebKitWebsiteDataManager* data = nullptr;
    if (state->options.dataFolder.empty()) {
      data = webkit_website_data_manager_new_ephemeral();
    } else {
      const auto folder = state->options.dataFolder.string();
      const auto cache = (state->options.dataFolder / "cache").string();
      data = webkit_website_data_manager_new("base-data-directory", folder.c_str(), "base-cache-directory",
                                             cache.c_str(), nullptr);
    }
    state->context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    for (const auto& scheme : state->options.schemes) {
      state->schemes.push_back(
          std::make_unique<SchemeEntry>(SchemeEntry{scheme.label, scheme.handler, state}));
      webkit_web_context_register_uri_scheme(state->context, scheme.label.c_str(), onSchemeRequest,
                                             state->schemes.back().get(), nullptr);
    }

    // A WebDriver names its inspector server in the environment; nothing else turns automation on.
    const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER");
    const bool automation = inspector != nullptr && *inspector != '\0';
    if (automation) {
      webkit_web_context_set_automation_allowed(state->context, TRUE);
      g_signal_connect(state->context, "automation-started",
                       G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                         g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                                            return static_cast<WebViewWindow*>(data)->view;
                                          }),
                                          data);
                       }),
                       state);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The page scripts carry the bridge's key: only the app's own top document gets them. A frame
    // inside it, or a page of another origin, has no key, so none of its calls gets through on
    // either transport, whatever it posts.
    const std::string appDocuments = fmt::format("{}://{}/*", appScheme, appHost);
    const gchar* const allowed[] = {appDocuments.c_str(), nullptr};
    auto addScript = [content, &allowed](std::string_view source) {
      const std::string text(source);
      WebKitUserScript* script =
          webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    };
    addScript(desktop_scripts::channel);
    for (const auto& script : state->options.pageScripts) addScript(script);
    g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(onScriptMessage), state);
    if (!webkit_user_content_manager_register_script_message_handler(content, "ipc")) {
      g_object_unref(content);
      return std::unexpected(std::string("failed to register the web view's message channel"));
    }

    state->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state->context,
                                               "user-content-manager", content, "is-controlled-by-automation",
                                               automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(state->view);
    webkit_settings_set_enable_developer_extras(settings, automation ? TRUE : FALSE);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    state->window = window;
    gtk_widget_set_name(window, options.label.c_str());
    gtk_window_set_role(GTK_WINDOW(window), options.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), int(options.width), int(options.height));
    gtk_window_set_resizable(GTK_WINDOW(window), options.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(GTK_WINDOW(window), options.decorations ? TRUE : FALSE);
    gtk_window_set_deletable(GTK_WINDOW(window), options.closable ? TRUE : FALSE);
    gtk_window_set_accept_focus(GTK_WINDOW(window), options.focus ? TRUE : FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), options.focus ? TRUE : FALSE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(state->view));
    if (!options.icon.rgba.empty() &&
        options.icon.rgba.size() >= std::size_t(options.icon.width) * options.icon.height * 4) {
      GBytes* pixels = g_bytes_new_static(options.icon.rgba.data(), options.icon.rgba.size());
      GdkPixbuf* icon =
          gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, int(options.icon.width),
                                    int(options.icon.height), int(options.icon.width * 4));
      gtk_window_set_icon(GTK_WINDOW(window), icon);
      g_object_unref(icon);
      g_bytes_unref(pixels);
    }

    // A close asked by the user (or by the page, or a WebDriver) first lets the page finish its
    // saves.
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                       return requestClose(*static_cast<WebViewWindow*>(data)) ? FALSE : TRUE;
                     }),
                     state);
    g_signal_connect(state->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       auto& owner = *static_cast<WebViewWindow*>(data);
                       if (requestClose(owner) && owner.window != nullptr) gtk_widget_destroy(owner.window);
                     }),
                     state);
    g_signal_connect(state->view, "decide-policy", G_CALLBACK(onDecidePolicy), state);
    g_signal_connect(state->view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), state);
    g_signal_connect(state->view, "drag-data-received", G_CALLBACK(onDragDataReceived), state);
    g_signal_connect(state->view, "drag-drop", G_CALLBACK(onDragDrop), state);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* owner = static_cast<WebViewWindow*>(data);
                       owner->window = nullptr;
                       owner->view = nullptr;
                       owner->offered.clear();
                       owner->dropping.clear();
                       owner->closed();
                     }),
                     state);
    state->closed = [this] { windowClosed(); };
    state->exitWith = [this](int code) { exit(code); };

    const std::string first =
        fmt::format("{}://{}{}", state->options.schemes.front().label, appHost,
                    state->options.firstPath.starts_with('/') ? state->options.firstPath
                                                              : "/" + state->options.firstPath);
    state->firstAddress = first;
    webkit_web_view_load_uri(state->view, first.c_str());

    ++openWindows_;
    windows_.push_back(std::move(owner));
    if (options.visible) {
      gtk_widget_show_all(window);
      if (options.focus) gtk_window_present(GTK_WINDOW(window));
    }
    return {};
  }

  int run(std::function<void()> ready) override {
    post(std::move(ready));
    gtk_main();
    std::lock_guard guard(exitLock_);
    return exitCode_.value_or(0);
  }

  void exit(int code) override {
    {
      std::lock_guard guard(exitLock_);
      if (exitCode_) return;
      exitCode_ = code;
    }
    onLoop([] { gtk_main_quit(); });
  }

  void post(std::function<void()> task) override { onLoop(std::move(task)); }

  std::shared_ptr<DialogHost> dialogs() override { return dialogs_; }

  // On the loop's thread: the owner window of a dialog, when it is still open.
  GtkWindow* windowNamed(std::string_view label) {
    for (const auto& owner : windows_) {
      if (owner->windowLabel == label && owner->window != nullptr) return GTK_WINDOW(owner->window);
    }
    return nullptr;
  }
  std::string titleOf(std::string_view label) {
    for (const auto& owner : windows_) {
      if (owner->windowLabel == label) return owner->title;
    }
    return {};
  }

  void windowClosed() {
    if (--openWindows_ == 0) exit(0);
  }

 private:
  std::shared_ptr<DesktopDialogs> dialogs_;
  std::vector<std::unique_ptr<WebViewWindow>> windows_;  // kept to the end: late answers may name them
  int openWindows_ = 0;
  std::mutex exitLock_;
  std::optional<int> exitCode_;
};

std::vector<std::filesystem::path> DesktopDialogs::pick(const PickerRequest& request) {
  auto answer = std::make_shared<std::promise<std::vector<std::filesystem::path>>>();
  auto future = answer->get_future();
  platform_.post([this, request, answer] {
    const GtkFileChooserAction action =
        request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string title = request.title.value_or(request.directory ? "Select Folder" : "Open File");
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), platform_.windowNamed(request.windowLabel), action,
                                    request.directory ? "_Select" : "_Open", "_Cancel");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(files, request.multiple ? TRUE : FALSE);
    gtk_file_chooser_set_local_only(files, TRUE);
    if (request.defaultPath) gtk_file_chooser_set_current_folder(files, request.defaultPath->c_str());
    if (!request.directory) {
      for (const auto& filter : request.filters) {
        GtkFileFilter* types = gtk_file_filter_new();
        gtk_file_filter_set_name(types, filter.name.c_str());
        for (const auto& extension : filter.extensions) {
          gtk_file_filter_add_pattern(types, extension == "*" ? "*" : ("*." + extension).c_str());
        }
        gtk_file_chooser_add_filter(files, types);  // takes the filter
      }
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    using Answer = std::shared_ptr<std::promise<std::vector<std::filesystem::path>>>;
    g_object_set_data_full(G_OBJECT(chooser), "quolla-answer", new Answer(answer), [](gpointer data) {
      // A picker destroyed unanswered (its window gone) counts as cancelled.
      auto* held = static_cast<Answer*>(data);
      if (*held) (*held)->set_value({});
      delete held;
    });
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer) {
                       std::vector<std::filesystem::path> chosen;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                         for (GSList* name = names; name != nullptr; name = name->next) {
                           chosen.emplace_back(static_cast<char*>(name->data));
                         }
                         g_slist_free_full(names, g_free);
                       }
                       auto* answer =
                           static_cast<Answer*>(g_object_get_data(G_OBJECT(dialog), "quolla-answer"));
                       if (*answer) {
                         (*answer)->set_value(std::move(chosen));
                         answer->reset();
                       }
                       g_object_unref(dialog);
                     }),
                     nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
  return future.get();
}

bool DesktopDialogs::ask(const MessageRequest& request, GtkButtonsType buttons) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  platform_.post([this, request, buttons, answer] {
    const GtkMessageType type = request.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                                : request.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                : buttons == GTK_BUTTONS_OK_CANCEL     ? GTK_MESSAGE_QUESTION
                                                                       : GTK_MESSAGE_INFO;
    GtkWidget* dialog =
        gtk_message_dialog_new(platform_.windowNamed(request.windowLabel),
                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                               buttons, "%s", request.message.c_str());
    const std::string title = request.title.value_or(platform_.titleOf(request.windowLabel));
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);  // Enter answers OK
    using Answer = std::shared_ptr<std::promise<bool>>;
    g_object_set_data_full(G_OBJECT(dialog), "quolla-answer", new Answer(answer), [](gpointer data) {
      // A box destroyed with its window, unanswered, counts as cancelled.
      auto* held = static_cast<Answer*>(data);
      if (*held) (*held)->set_value(false);
      delete held;
    });
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* box, gint response, gpointer) {
                       auto* held = static_cast<Answer*>(g_object_get_data(G_OBJECT(box), "quolla-answer"));
                       if (*held) {
                         (*held)->set_value(response == GTK_RESPONSE_OK);
                         held->reset();
                       }
                       gtk_widget_destroy(GTK_WIDGET(box));
                     }),
                     nullptr);
    gtk_widget_show(dialog);
  });
  return future.get();
}

}  // namespace

std::expected<std::unique_ptr<Platform>, std::string> makeDesktopPlatform() {
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("failed to initialise GTK: cannot open the display"));
  }
  return std::make_unique<DesktopPlatform>();
}

}  // namespace quolla::platform
