#pragma once

// The display's scale as the program's windows see it. The program is per-monitor DPI aware
// (v2) through the API, not through its manifest, which declares nothing but the common controls:
// without it Windows stretches the window as a bitmap on every display scaled above 100 %, and
// the page's text is blurred. Sizes given in logical (device-independent) pixels become the
// pixels of the window's own display. Every function the newer Windows versions brought is looked
// up at run time, so that the program still starts where one is missing (older Windows, wine).

#include <windows.h>
// windows.h first: the shell's scaling declarations need it.
#include <shellscalingapi.h>

#include <functional>

namespace quolla::platform::windows {

enum class DpiAwareness { Unaware, System, PerMonitor, PerMonitorV2 };

// The system's calls that set the process's awareness, newest first; each is empty where this
// Windows lacks it (a test hands in its own).
struct DpiAwarenessCalls {
  std::function<BOOL(DPI_AWARENESS_CONTEXT)> setContext;     // Windows 10 1607 (v2: 1703)
  std::function<HRESULT(PROCESS_DPI_AWARENESS)> setProcess;  // Windows 8.1
  std::function<BOOL()> setSystemAware;                      // Vista
  std::function<DpiAwareness()> current;                     // what is in effect
};
DpiAwarenessCalls systemDpiAwarenessCalls();

// Makes the process per-monitor aware (v2), or as aware as this Windows allows, before any window
// exists; answers the awareness now in effect. A process that is already aware (an earlier call,
// or wine, which treats every program as per-monitor aware and refuses the v2 context with
// ERROR_INVALID_PARAMETER) stays as it is.
DpiAwareness becomePerMonitorDpiAware(const DpiAwarenessCalls& calls = systemDpiAwarenessCalls());

// The dots per inch of the display `window` is on (the system's for an unaware process).
UINT dpiOf(HWND window);

// The outer size of a window of `style` whose client area is `width` by `height` logical pixels
// at `dpi`.
SIZE frameSizeFor(double width, double height, DWORD style, UINT dpi);

}  // namespace quolla::platform::windows
