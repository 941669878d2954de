#include "navigation.hpp"

#include <string>

#include "owned.hpp"

namespace quolla::platform::gtk {
namespace {

bool hasScheme(std::string_view address, std::string_view scheme) {
  return address.size() > scheme.size() && address[scheme.size()] == ':' &&
         g_ascii_strncasecmp(address.data(), scheme.data(), scheme.size()) == 0;
}

// The view tells a top-level load from a child frame's only once its response has arrived; until
// then both look the same. Addresses such as about:blank load without a response, so they are
// refused when asked for, in any frame (a child frame keeps the empty document it starts with).
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
  const auto& owner = *static_cast<const WebViewWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const gchar* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (address == nullptr || !hasScheme(address, "about")) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const gchar* address =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (address != nullptr && isAppAddress(owner, address)) return FALSE;
      // Refused before anything of it is shown: the page that asked for it goes on.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// A top-level load of another address that failed (no such host, a refused connection, its
// response refused above) leaves the page as it is; the view would show its error page instead.
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* address, GError*, gpointer data) {
  const auto& owner = *static_cast<const WebViewWindow*>(data);
  return address != nullptr && isAppAddress(owner, address) ? FALSE : TRUE;
}

}  // namespace

bool isAppAddress(const WebViewWindow& owner, std::string_view address) {
  if (owner.options.schemes.empty()) return false;
  const std::string text(address);
  const auto parsed = own<g_uri_unref>(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (parsed == nullptr || g_uri_get_scheme(parsed.get()) == nullptr ||
      g_uri_get_host(parsed.get()) == nullptr)
    return false;
  const std::string& scheme = owner.options.schemes.front().label;
  return g_ascii_strcasecmp(g_uri_get_scheme(parsed.get()), scheme.c_str()) == 0 &&
         g_ascii_strcasecmp(g_uri_get_host(parsed.get()), std::string(appHost).c_str()) == 0 &&
         g_uri_get_port(parsed.get()) == -1 && g_uri_get_userinfo(parsed.get()) == nullptr;
}

void keepAppPage(WebViewWindow& owner) {
  g_signal_connect(owner.view, "decide-policy", G_CALLBACK(onDecidePolicy), &owner);
  g_signal_connect(owner.view, "load-failed", G_CALLBACK(onLoadFailed), &owner);
}

}  // namespace quolla::platform::gtk
