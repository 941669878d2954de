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
  return result;
}

}  // namespace quolla::bridge
