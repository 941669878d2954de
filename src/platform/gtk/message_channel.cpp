/*
 * Builds each web view's user content manager: the channel script and the window's page scripts go
 * into the top frame of app-origin documents only, and a script message handler named "ipc" hands
 * each posted text to the window's message handler. Each message carries a reply function that
 * runs script in the view on the loop, and drops it when the view is gone by then.
 */
#include "message_channel.hpp"

#include <string_view>

#include <fmt/core.h>

#include "event_loop.hpp"
#include "owned.hpp"

namespace quolla::platform {
namespace desktop_scripts {
extern const std::string_view channel;
}

namespace gtk {
namespace {

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* owner = static_cast<WebViewWindow*>(data);
  // Messages are dropped once the view is gone or when the window has no handler; the page address
  // is empty when the view has none.
  if (owner->view == nullptr || !owner->options.messageHandler) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  const auto text = own<g_free>(jsc_value_to_string(value));
  const char* page = webkit_web_view_get_uri(owner->view);
  ChannelMessage message{owner->options.label, page != nullptr ? page : "", text != nullptr ? text.get() : "",
                         [owner](std::string script) {
                           // Reply may be called from any thread: it is posted to the loop, where
                           // the view is checked again before the script runs.
                           onLoop([owner, script = std::move(script)] {
                             if (owner->view == nullptr) return;
                             webkit_web_view_evaluate_javascript(owner->view, script.data(),
                                                                 gssize(script.size()), nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr);
                           });
                         }};
  owner->options.messageHandler(std::move(message));
}

}  // namespace

std::expected<Owned<WebKitUserContentManager>, std::string> makePageContent(WebViewWindow& owner) {
  auto content = own(webkit_user_content_manager_new());
  // The page scripts carry the bridge's key: only the app's own top document gets them. A frame
  // inside it, or a page of another origin, has no key, so none of its calls gets through on
  // either transport, whatever it posts.
  const std::string appDocuments = fmt::format("{}://{}/*", appScheme, appHost);
  const gchar* const allowed[] = {appDocuments.c_str(), nullptr};
  auto addScript = [&content, &allowed](std::string_view source) {
    const std::string text(source);
    const auto script = own<webkit_user_script_unref>(
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
  };
  addScript(desktop_scripts::channel);
  for (const auto& script : owner.options.pageScripts) addScript(script);
  // The "::ipc" detail matches the handler name registered below; on failure the manager is
  // dropped with the error.
  g_signal_connect(content.get(), "script-message-received::ipc", G_CALLBACK(onScriptMessage), &owner);
  if (!webkit_user_content_manager_register_script_message_handler(content.get(), "ipc")) {
    return std::unexpected(std::string("failed to register the web view's message channel"));
  }
  return content;
}

}  // namespace gtk
}  // namespace quolla::platform
