// quolla: the desktop program. main calls run on the desktop platform.

#include <quolla/platform/desktop.hpp>

#include "run.hpp"

int main() {
  quolla::host::RunParts parts;
  parts.makePlatform = quolla::platform::makeDesktopPlatform;
  quolla::host::runReportingFailures(std::move(parts));
}
