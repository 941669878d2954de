#include "quolla/bridge/page_scripts.hpp"

#include <nlohmann/json.hpp>

#include "quolla/text/script_text.hpp"

namespace quolla::bridge {
namespace {

std::string replaceAll(std::string text, std::string_view placeholder, std::string_view value) {
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

// Put before every page script. In a frame, or in a top document of any other origin, it ends the
// script before the script has done anything, so nothing of the bridge, and no trace of its key,
// is left where that document's own code could reach it. It reads only what no script can change
// (the window, its top, its location), and it runs before any script of the document's own.
//
// The refusal is a throw: nothing else ends a script early without putting its text in a block,
// which would change the scope of its top-level declarations in the app's own document. The one
// thing a throw cannot hold back is hoisting (a top-level function declaration is made before the
// guard runs), so the page scripts keep their functions, and the key, inside their own scopes. The
// listener keeps the refusal off the console and removes itself with that one error event, before
// the next script runs.
std::string appDocumentGuard(std::string_view appOrigin) {
  return "if (window !== window.top || window.location.origin !== " + javascriptString(appOrigin) +
         ") { window.addEventListener('error', (event) => event.preventDefault(), { once: true });"
         " throw new Error('the page scripts act only in the top document of the app-local origin') }\n";
}

}  // namespace

std::string javascriptString(std::string_view text) {
  // "<" never appears raw, so no text can close the script element it is injected in.
  return text::escapeLessThanInJson(
      nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::vector<std::string> pageScripts(const BridgeKey& key, const PageScriptOptions& options) {
  std::vector<std::string> result;
  result.emplace_back(scripts::bootstrap);
  result.push_back(
      replaceAll(std::string(scripts::transport), "__QUOLLA_BRIDGE_KEY__", javascriptString(key.text())));
  result.push_back(replaceAll(replaceAll(std::string(scripts::metadata), "__QUOLLA_WINDOW_LABEL__",
                                         javascriptString(options.windowLabel)),
                              "__QUOLLA_WEBVIEW_LABEL__", javascriptString(options.webviewLabel)));

  std::string main = ";(function () {\n";
  main += scripts::pattern;
  main += scripts::route;
  main += replaceAll(std::string(scripts::core), "__QUOLLA_SCHEME_ADDRESS__",
                     javascriptString(options.schemeAddress));
  main += scripts::eventSetup;
  main += "})()\n";
  result.push_back(std::move(main));

  for (const auto setScript : options.commandSetScripts) {
    if (setScript.empty()) continue;
    result.push_back(";(function () {\n" + std::string(setScript) + "\n})()\n");
  }
  const std::string guard = appDocumentGuard(options.appOrigin);
  for (auto& script : result) script.insert(0, guard);
  return result;
}

}  // namespace quolla::bridge
