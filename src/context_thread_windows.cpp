#include <windows.h>

#include <system_error>

#include <quolla/support/wide_text.hpp>

#include "context_thread.hpp"

namespace quolla::host {
namespace {

struct ThreadStart {
  const char* name;
  std::function<void()>* body;
};

// Names the calling thread where the system can (Windows 10 and later); elsewhere it stays nameless.
void nameThisThread(const char* name) {
  using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto describe =
      reinterpret_cast<Describe>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (describe == nullptr) return;
  if (const auto wide = widenStrict(name)) describe(GetCurrentThread(), wide->c_str());
}

DWORD WINAPI runBody(void* argument) {
  auto* start = static_cast<ThreadStart*>(argument);
  nameThisThread(start->name);
  (*start->body)();
  return 0;
}

}  // namespace

std::expected<void, std::string> runOnThreadWithStack(std::size_t stackSize, const char* name,
                                                      std::function<void()> body) {
  ThreadStart start{name, &body};
  // The size is the stack's reservation, as for the program's main thread, not its first commit.
  const HANDLE thread =
      CreateThread(nullptr, stackSize, runBody, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr)
    return std::unexpected(std::system_category().message(static_cast<int>(GetLastError())));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace quolla::host
