/*
 * Installs the channel script and the host's page scripts, pumping messages until the runtime
 * confirms each one, and routes web messages. A flush notice is settled through the mailbox. Any
 * other text goes to the host's handler with a callback whose scripts run only while the page
 * keeps the origin that asked.
 */
#include "message_channel.hpp"

#include <cstdlib>
#include <vector>

#include <quolla/support/wide_text.hpp>

#include "message_pump.hpp"
#include "page_lifetime.hpp"
#include "served_request.hpp"

namespace quolla::platform {
namespace edge_scripts {
extern const std::string_view channel;
}

namespace windows {
namespace {

// Runs an answer in the page, unless the web view has since gone to another origin: the answer
// belongs to the page that asked.
void evaluateIn(WebViewState& state, const std::string& origin, const std::string& script) {
  // Compares the current document's origin with the one taken when the message arrived; a missing
  // web view or a failed read drops the answer.
  TaskString current;
  if (!state.webview || FAILED(state.webview->get_Source(current.put())) ||
      originOf(narrowLossy(current.view())) != origin)
    return;
  const std::wstring text = widenLossy(script);
  state.webview->ExecuteScript(
      text.c_str(), makeCallback<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) -> HRESULT {
                      return S_OK;
                    }).get());
}

}  // namespace

std::expected<void, std::string> addPageScripts(WebViewState& state) {
  std::vector<std::wstring> scripts;
  scripts.push_back(widenLossy(edge_scripts::channel));
  for (const auto& script : state.options.pageScripts) scripts.push_back(widenLossy(script));
  // Shared with the completion handler, which may still run after an early failure has returned.
  struct Added {
    std::size_t left = 0;
    HRESULT failure = S_OK;
  };
  auto added = std::make_shared<Added>();
  added->left = scripts.size();
  auto done = makeCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      [added](HRESULT result, LPCWSTR) -> HRESULT {
        // Only the first failure is kept, and it is reported once every completion has arrived.
        if (FAILED(result) && SUCCEEDED(added->failure)) added->failure = result;
        --added->left;
        return S_OK;
      });
  for (const auto& script : scripts) {
    if (const HRESULT result = state.webview->AddScriptToExecuteOnDocumentCreated(script.c_str(), done.get());
        FAILED(result)) {
      return std::unexpected("failed to add a page script: " + failureText(result));
    }
  }
  // Completions arrive as messages on this thread, so they are dispatched here until the count
  // reaches zero.
  if (!pumpUntil(state.alive, [&] { return added->left == 0; }))
    return std::unexpected(std::string("the window was closed before its web view was created"));
  if (FAILED(added->failure))
    return std::unexpected("failed to add a page script: " + failureText(added->failure));
  return {};
}

HRESULT receiveMessage(WebViewState& state, ICoreWebView2* sender,
                       ICoreWebView2WebMessageReceivedEventArgs* args) {
  TaskString text;
  if (FAILED(args->TryGetWebMessageAsString(text.put()))) return S_OK;  // not a text of our channel
  // For example "quolla:saves-flushed:42" yields 42; strtoull stops at the first non-digit and
  // gives 0 when none follow.
  if (const std::string said = narrowLossy(text.view()); said.starts_with(flushedMessage)) {
    const auto id = std::strtoull(said.c_str() + flushedMessage.size(), nullptr, 10);
    // Settled later from the mailbox, not inside the runtime's event.
    state.mailbox->post([&state, id] { settleFlush(state, id); });
    return S_OK;
  }
  if (!state.options.messageHandler) return S_OK;
  TaskString source;
  args->get_Source(source.put());
  const std::string page = narrowLossy(source.view());
  ChannelMessage message;
  // A message from any other sender carries an empty label.
  message.webviewLabel = sameObject(sender, state.webview.get()) ? state.options.label : "";
  message.pageUrl = page;
  message.text = narrowLossy(text.view());
  message.evaluate = [mailbox = state.mailbox, &state, origin = originOf(page)](std::string script) {
    mailbox->post([&state, origin, script = std::move(script)] { evaluateIn(state, origin, script); });
  };
  state.options.messageHandler(std::move(message));
  return S_OK;
}

}  // namespace windows
}  // namespace quolla::platform
