#pragma once

// Code that Windows or the web-view runtime calls (a window or subclass procedure, a COM method, a
// task run from the message loop, a dialog's callback) lets no C++ exception through: the frames
// above it are the system's own, know nothing of C++ exceptions, and one that reaches them ends
// the process. Each such entry runs its body through `guardBoundary`, which catches everything,
// says on standard error where and why (a program started from Explorer may have no standard
// error: then nothing is shown, and the program goes on), and answers the caller's failure value.

#include <windows.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quolla::platform::windows {

enum class BoundaryFailure { OutOfMemory, Other };

// Writes "<where> failed: <why>" to standard error; says whether memory ran out.
inline BoundaryFailure reportBoundaryFailure(std::string_view where, std::exception_ptr thrown) noexcept {
  const char* why = "a failure that carries no message";
  BoundaryFailure kind = BoundaryFailure::Other;
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc& error) {
    why = error.what();
    kind = BoundaryFailure::OutOfMemory;
  } catch (const std::exception& error) {
    why = error.what();
  } catch (...) {
  }
  std::fprintf(stderr, "%.*s failed: %s\n", static_cast<int>(where.size()), where.data(), why);
  std::fflush(stderr);
  return kind;
}

// Runs `body`; a throw is reported and answered with `failure`.
template <class Body, class Result = std::invoke_result_t<Body&>>
requires(!std::is_void_v<Result>) Result
    guardBoundary(std::string_view where, std::type_identity_t<Result> failure, Body&& body)
noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    reportBoundaryFailure(where, std::current_exception());
    return failure;
  }
}

// The same for a body that answers nothing.
template <class Body>
requires std::is_void_v<std::invoke_result_t<Body&>>
void guardBoundary(std::string_view where, Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    reportBoundaryFailure(where, std::current_exception());
  }
}

// The same for a COM method: E_OUTOFMEMORY when memory ran out, E_FAIL for any other throw.
template <class Body>
HRESULT guardComBoundary(std::string_view where, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return reportBoundaryFailure(where, std::current_exception()) == BoundaryFailure::OutOfMemory
               ? E_OUTOFMEMORY
               : E_FAIL;
  }
}

}  // namespace quolla::platform::windows
