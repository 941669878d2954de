#include "page_lifetime.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <quolla/platform/page_lifetime_policy.hpp>

#include "navigation.hpp"
#include "owned.hpp"

namespace quolla::platform::gtk {
namespace {

// ---- Closing and replacing the page without losing a save ----------------------------------

// How long a close or a new document waits for the page to finish its saves
// (page_lifetime_policy.hpp says why so long).
constexpr auto flushBoundMs = guint(page_lifetime::saveBound.count());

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
        // Whatever the page answered, or the error (no page, a crashed page), the wait is over.
        GError* error = nullptr;
        const auto value =
            own(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
        const auto failure = own<g_error_free>(error);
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

// Lets go of the held navigations once the page's saves are done: each goes on, unless the window
// is closing (a navigation that WebKit has since dropped for a newer one is let go of unused).
void releaseHeldNavigations(WebViewWindow& owner) {
  owner.navigationFlushing = false;
  auto held = std::move(owner.heldNavigations);
  owner.heldNavigations.clear();
  const bool proceed = owner.view != nullptr && owner.closing == WebViewWindow::Closing::No;
  for (const auto& decision : held) {
    if (proceed)
      webkit_policy_decision_use(decision.get());
    else
      webkit_policy_decision_ignore(decision.get());
  }
}

// ---- A page that crashed -------------------------------------------------------------------------

// The web process ending is met as page_lifetime_policy.hpp says: the page is loaded again, up to
// its limit, and then the user is told so and the window closes.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& owner = *static_cast<WebViewWindow*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || owner.window == nullptr) return;
  constexpr auto window = gint64(std::chrono::microseconds(page_lifetime::reloadWindow).count());
  if (!page_lifetime::mayReloadAgain(owner.terminations, g_get_monotonic_time(), window)) {
    const std::string headline(page_lifetime::crashHeadline), detail(page_lifetime::crashDetail);
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(owner.window), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", headline.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), owner.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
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
  owner.pageShown = false;
  const gchar* address = webkit_web_view_get_uri(view);
  const std::string again =
      address != nullptr && isAppAddress(owner, address) ? std::string(address) : owner.firstAddress;
  g_warning("the web process ended (reason %d); loading %s again", int(reason), again.c_str());
  webkit_web_view_load_uri(view, again.c_str());
}

}  // namespace

void guardPageLifetime(WebViewWindow& owner) {
  // A close asked by the user (or by the page, or a WebDriver) first lets the page finish its
  // saves.
  g_signal_connect(owner.window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     return requestClose(*static_cast<WebViewWindow*>(data)) ? FALSE : TRUE;
                   }),
                   &owner);
  g_signal_connect(owner.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     closeAfterSaves(*static_cast<WebViewWindow*>(data));
                   }),
                   &owner);
  // The page that a new document would replace: one of the app's own, committed in a live web
  // process. Before the first one, and after a crash, there is no page whose saves could wait.
  g_signal_connect(owner.view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     auto& owner = *static_cast<WebViewWindow*>(data);
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     const gchar* address = webkit_web_view_get_uri(view);
                     owner.pageShown = address != nullptr && isAppAddress(owner, address);
                   }),
                   &owner);
  g_signal_connect(owner.view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &owner);
}

bool holdUntilSaved(WebViewWindow& owner, WebKitPolicyDecision* decision) {
  if (owner.closing != WebViewWindow::Closing::No) {
    webkit_policy_decision_ignore(decision);  // a closing window loads nothing new
    return true;
  }
  if (!owner.pageShown) return false;
  owner.heldNavigations.push_back(own(WEBKIT_POLICY_DECISION(g_object_ref(decision))));
  if (owner.navigationFlushing) return true;
  owner.navigationFlushing = true;
  afterPageFlush(owner, [&owner] { releaseHeldNavigations(owner); });
  return true;
}

void closeAfterSaves(WebViewWindow& owner) {
  if (requestClose(owner) && owner.window != nullptr) gtk_widget_destroy(owner.window);
}

}  // namespace quolla::platform::gtk
