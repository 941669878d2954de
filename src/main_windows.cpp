// quolla.exe: the Windows program. main calls run on the Windows platform, whose windows hold the
// web view that the web-view factory below makes.

#include <quolla/platform/windows.hpp>

#include "run.hpp"

int main() {
  quolla::host::RunParts parts;
  parts.makePlatform = [] { return quolla::platform::makeWindowsPlatform(quolla::platform::WindowsParts{}); };
  quolla::host::runReportingFailures(std::move(parts));
}
