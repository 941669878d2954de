// quolla.exe: the Windows program. main calls run on the Windows platform, whose windows hold the
// Edge web view.

#include <quolla/platform/edge_webview.hpp>
#include <quolla/platform/windows.hpp>

#include "run.hpp"

int main() {
  quolla::host::RunParts parts;
  parts.makePlatform = [] {
    quolla::platform::WindowsParts windows;
    windows.makeWebView = quolla::platform::makeEdgeWebView;
    return quolla::platform::makeWindowsPlatform(std::move(windows));
  };
  parts.showFatal = quolla::platform::showFatalFailureWithoutStandardError;
  quolla::host::runReportingFailures(std::move(parts));
}
