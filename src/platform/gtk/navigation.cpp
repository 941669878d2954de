#include "navigation.hpp"

#include <cstdio>
#include <memory>
#include <string>

#include <fmt/core.h>

#include "event_loop.hpp"
#include "owned.hpp"
#include "page_lifetime.hpp"

namespace quolla::platform::gtk {
namespace {

void reportRefused(std::string_view what, const gchar* address) {
  fmt::print(stderr, "window: {} {}\n", what, address != nullptr ? address : "(no address)");
  std::fflush(stderr);
}

// A move to a fragment of the document that is shown loads no new document.
bool onlyFragmentChanges(const gchar* shown, std::string_view target) {
  if (shown == nullptr) return false;
  const std::string_view current(shown);
  const auto fragment = target.find('#');
  if (fragment == std::string_view::npos) return false;
  return current.substr(0, current.find('#')) == target.substr(0, fragment);
}

gboolean decideNavigation(WebViewWindow& owner, WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The view does not say which frame a navigation is for, and the application has no frames:
  // another address is refused in any of them, before anything is asked of it.
  if (address == nullptr || !isAppAddress(owner, address)) {
    webkit_policy_decision_ignore(decision);
    reportRefused("refused to load an address that is not the application's:", address);
    return TRUE;
  }
  const auto type = webkit_navigation_action_get_navigation_type(action);
  if (webkit_navigation_action_is_redirect(action)) return FALSE;  // its navigation already waited
  if (type != WEBKIT_NAVIGATION_TYPE_RELOAD && owner.view != nullptr &&
      onlyFragmentChanges(webkit_web_view_get_uri(owner.view), address))
    return FALSE;
  // Every new document in place of the page (a reload, a link, history, a script's location)
  // waits for the page's saves.
  return holdUntilSaved(owner, decision) ? TRUE : FALSE;
}

// A new window is never opened. A page of the app-local origin asked for in one (a link with a
// target, a modified click, a script's window.open) loads in this window, by this window's rules.
gboolean decideNewWindow(WebViewWindow& owner, WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* address = webkit_uri_request_get_uri(request);
  const auto wanted = own(WEBKIT_URI_REQUEST(g_object_ref(request)));
  webkit_policy_decision_ignore(decision);
  if (address != nullptr && isAppAddress(owner, address) && owner.view != nullptr) {
    webkit_web_view_load_request(owner.view, wanted.get());
  } else {
    reportRefused("refused a new window for", address);
  }
  return TRUE;
}

// The response check stays behind the navigation check: whatever reached a response without
// being asked for through it (in a top document) is refused before anything of it is shown.
gboolean decideResponse(WebViewWindow& owner, WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  const gchar* address = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (address != nullptr && isAppAddress(owner, address)) return FALSE;
  webkit_policy_decision_ignore(decision);
  reportRefused("refused a response of an address that is not the application's:", address);
  return TRUE;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
  auto& owner = *static_cast<WebViewWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decideNavigation(owner, decision);
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return decideNewWindow(owner, decision);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decideResponse(owner, decision);
    default:
      return FALSE;
  }
}

// A script's window.open asks for the window itself, with no navigation to decide first. It is not
// made either; its address, when the app-local origin's, loads in this window once the request for
// the window has been answered.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* owner = static_cast<WebViewWindow*>(data);
  WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  const gchar* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (address != nullptr && isAppAddress(*owner, address)) {
    onLoop([owner, wanted = std::make_shared<Owned<WebKitURIRequest>>(
                       own(WEBKIT_URI_REQUEST(g_object_ref(request))))] {
      if (owner->view != nullptr) webkit_web_view_load_request(owner->view, wanted->get());
    });
  } else {
    reportRefused("refused a new window for", address);
  }
  return nullptr;
}

// Nothing is downloaded: a link with a download attribute, a response the view cannot show, or
// the context menu's download items (which the menu no longer offers).
void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  webkit_download_cancel(download);
  reportRefused("cancelled a download of",
                request != nullptr ? webkit_uri_request_get_uri(request) : nullptr);
}

// A top-level load that failed (its response refused above, or a load of the app's own address
// cut short) leaves the page as it is; the view would show its error page instead.
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* address, GError*, gpointer data) {
  const auto& owner = *static_cast<const WebViewWindow*>(data);
  return address != nullptr && isAppAddress(owner, address) ? FALSE : TRUE;
}

}  // namespace

bool isAppAddress(const WebViewWindow& owner, std::string_view address) {
  if (owner.options.schemes.empty()) return false;
  const std::string& scheme = owner.options.schemes.front().label;
  const std::string text(address);
  // The address itself is of the scheme (a blob: or filesystem: address names the origin inside
  // it, but is not the application's page).
  const auto ownScheme = own<g_free>(g_uri_parse_scheme(text.c_str()));
  if (ownScheme == nullptr || g_ascii_strcasecmp(ownScheme.get(), scheme.c_str()) != 0) return false;
  const auto origin = own<webkit_security_origin_unref>(webkit_security_origin_new_for_uri(text.c_str()));
  if (origin == nullptr) return false;
  const gchar* protocol = webkit_security_origin_get_protocol(origin.get());
  const gchar* host = webkit_security_origin_get_host(origin.get());
  return protocol != nullptr && host != nullptr && scheme == protocol && appHost == host &&
         webkit_security_origin_get_port(origin.get()) == 0;
}

void keepAppPage(WebViewWindow& owner) {
  g_signal_connect(owner.view, "decide-policy", G_CALLBACK(onDecidePolicy), &owner);
  g_signal_connect(owner.view, "create", G_CALLBACK(onCreate), &owner);
  g_signal_connect(owner.view, "load-failed", G_CALLBACK(onLoadFailed), &owner);
  g_signal_connect(owner.context.get(), "download-started", G_CALLBACK(onDownloadStarted), &owner);
}

}  // namespace quolla::platform::gtk
