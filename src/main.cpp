// quolla: the desktop program. main calls run on the desktop platform.

#include <quolla/platform/desktop.hpp>

#include "run.hpp"

int main() {
    try {
        quolla::host::RunParts parts;
        parts.makePlatform = quolla::platform::makeDesktopPlatform;
        quolla::host::run(std::move(parts));
    } catch (const std::exception& error) {
        quolla::host::reportEscapedFailure(error.what());
    }
}
