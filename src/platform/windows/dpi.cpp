#include "dpi.hpp"

#include <cmath>

namespace quolla::platform::windows {
namespace {

// A function of a system library, or null where this Windows lacks it. The libraries are the
// system's own and stay loaded for the process's life (user32 is loaded already; shcore is loaded
// here on Windows 8.1 and later, where it exists).
template <class Function>
Function systemFunction(const wchar_t* library, const char* name) {
  HMODULE module = GetModuleHandleW(library);
  if (module == nullptr) module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The awareness of the calling thread, which is the process's unless a thread set its own.
DpiAwareness currentAwareness() {
  const auto threadContext =
      systemFunction<decltype(&GetThreadDpiAwarenessContext)>(L"user32.dll", "GetThreadDpiAwarenessContext");
  const auto awarenessOf = systemFunction<decltype(&GetAwarenessFromDpiAwarenessContext)>(
      L"user32.dll", "GetAwarenessFromDpiAwarenessContext");
  const auto same =
      systemFunction<decltype(&AreDpiAwarenessContextsEqual)>(L"user32.dll", "AreDpiAwarenessContextsEqual");
  if (threadContext != nullptr && awarenessOf != nullptr) {
    const DPI_AWARENESS_CONTEXT context = threadContext();
    switch (awarenessOf(context)) {
      case DPI_AWARENESS_PER_MONITOR_AWARE:
        return same != nullptr && same(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)
                   ? DpiAwareness::PerMonitorV2
                   : DpiAwareness::PerMonitor;
      case DPI_AWARENESS_SYSTEM_AWARE:
        return DpiAwareness::System;
      default:
        return DpiAwareness::Unaware;
    }
  }
  if (const auto processAwareness =
          systemFunction<decltype(&GetProcessDpiAwareness)>(L"shcore.dll", "GetProcessDpiAwareness")) {
    PROCESS_DPI_AWARENESS awareness = PROCESS_DPI_UNAWARE;
    if (SUCCEEDED(processAwareness(nullptr, &awareness))) {
      if (awareness == PROCESS_PER_MONITOR_DPI_AWARE) return DpiAwareness::PerMonitor;
      if (awareness == PROCESS_SYSTEM_DPI_AWARE) return DpiAwareness::System;
      return DpiAwareness::Unaware;
    }
  }
  const auto isAware = systemFunction<decltype(&IsProcessDPIAware)>(L"user32.dll", "IsProcessDPIAware");
  return isAware != nullptr && isAware() != FALSE ? DpiAwareness::System : DpiAwareness::Unaware;
}

}  // namespace

DpiAwarenessCalls systemDpiAwarenessCalls() {
  DpiAwarenessCalls calls;
  if (const auto setContext = systemFunction<decltype(&SetProcessDpiAwarenessContext)>(
          L"user32.dll", "SetProcessDpiAwarenessContext"))
    calls.setContext = setContext;
  if (const auto setProcess =
          systemFunction<decltype(&SetProcessDpiAwareness)>(L"shcore.dll", "SetProcessDpiAwareness"))
    calls.setProcess = setProcess;
  if (const auto setAware =
          systemFunction<decltype(&SetProcessDPIAware)>(L"user32.dll", "SetProcessDPIAware"))
    calls.setSystemAware = setAware;
  calls.current = currentAwareness;
  return calls;
}

DpiAwareness becomePerMonitorDpiAware(const DpiAwarenessCalls& calls) {
  // Windows 10 1703 and later. A refusal says the awareness was set already (ERROR_ACCESS_DENIED:
  // an earlier call) or that v2 is unknown here (ERROR_INVALID_PARAMETER; wine, which is
  // per-monitor aware already); what is in effect then decides whether an older call is needed.
  if (calls.setContext) {
    if (calls.setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != FALSE)
      return DpiAwareness::PerMonitorV2;
    if (const DpiAwareness now = calls.current(); now >= DpiAwareness::PerMonitor) return now;
    if (calls.setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE) != FALSE) return DpiAwareness::PerMonitor;
  }
  // Windows 8.1: per-monitor (v1), with the frame left unscaled.
  if (calls.setProcess && SUCCEEDED(calls.setProcess(PROCESS_PER_MONITOR_DPI_AWARE)))
    return DpiAwareness::PerMonitor;
  // Vista and later: the system's DPI, fixed for the session.
  if (calls.current() == DpiAwareness::Unaware && calls.setSystemAware) calls.setSystemAware();
  return calls.current();
}

UINT dpiOf(HWND window) {
  if (const auto forWindow = systemFunction<decltype(&GetDpiForWindow)>(L"user32.dll", "GetDpiForWindow")) {
    if (const UINT dpi = forWindow(window); dpi != 0) return dpi;
  }
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : USER_DEFAULT_SCREEN_DPI;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

SIZE frameSizeFor(double width, double height, DWORD style, UINT dpi) {
  const auto toPixels = [dpi](double logical) {
    return static_cast<LONG>(std::lround(logical * dpi / USER_DEFAULT_SCREEN_DPI));
  };
  RECT frame{0, 0, toPixels(width), toPixels(height)};
  // The frame at the window's own DPI; where that is unknown, the system's metrics, which are the
  // window's in a process that is not per-monitor aware.
  const auto adjustForDpi =
      systemFunction<decltype(&AdjustWindowRectExForDpi)>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (adjustForDpi == nullptr || adjustForDpi(&frame, style, FALSE, 0, dpi) == FALSE)
    AdjustWindowRectEx(&frame, style, FALSE, 0);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

}  // namespace quolla::platform::windows
