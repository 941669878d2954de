#pragma once

// The scripts injected into every page before the page's own, in this order: the bootstrap that
// creates `__HOST_INTERNALS__`, the transport carrying the bridge key in its own scope, the labels
// of the window and web view, the bridge's main script (pattern, route, core with invoke and the
// callback registry, event set-up), then each command set's script in list order. The texts are
// .js files under scripts/, embedded at build time. Each one acts only in the app's own top
// document: in a frame, or in a top document of another origin, it stops before doing anything.

#include <string>
#include <string_view>
#include <vector>

#include "quolla/bridge/bridge_key.hpp"

namespace quolla::bridge {

struct PageScriptOptions {
  std::string windowLabel = "main";
  std::string webviewLabel = "main";
  // The address under which the page reaches one of the host's schemes, with "{scheme}" where
  // the scheme's label goes, ending in "/"; the command key or path follows, percent-encoded.
  // For example "http://{scheme}.localhost:8123/".
  std::string schemeAddress;
  // The app-local origin as its documents see it (their `location.origin`), such as
  // "http://quolla.localhost:8123": the one origin whose top document the scripts act in.
  std::string appOrigin;
  // The command sets' own scripts, in command-set list order; empty ones are skipped.
  std::vector<std::string_view> commandSetScripts;
};

[[nodiscard]] std::vector<std::string> pageScripts(const BridgeKey& key, const PageScriptOptions& options);

// A text as a JavaScript string literal that is also safe inside an HTML script element.
[[nodiscard]] std::string javascriptString(std::string_view text);

namespace scripts {
extern const std::string_view bootstrap;
extern const std::string_view transport;
extern const std::string_view metadata;
extern const std::string_view pattern;
extern const std::string_view route;
extern const std::string_view core;
extern const std::string_view eventSetup;
extern const std::string_view event;
extern const std::string_view window;
}  // namespace scripts

}  // namespace quolla::bridge
