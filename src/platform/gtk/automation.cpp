/*
 * Reads the inspector-server variable from the environment and lets one window's web context be
 * automated, answering each session's request for a web view with that window's view.
 */
#include "automation.hpp"

#include <cstdlib>

namespace quolla::platform::gtk {

bool automationRequested() {
  const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER");
  return inspector != nullptr && *inspector != '\0';
}

void allowAutomation(WebViewWindow& owner) {
  webkit_web_context_set_automation_allowed(owner.context.get(), TRUE);
  g_signal_connect(owner.context.get(), "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                     // The outer handler forwards its data, the window, to each session's handler,
                     // which returns the window's existing view.
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                                        return static_cast<WebViewWindow*>(data)->view;
                                      }),
                                      data);
                   }),
                   &owner);
}

}  // namespace quolla::platform::gtk
