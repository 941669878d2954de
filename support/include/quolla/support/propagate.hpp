#pragma once
// Passing a failure up: the two spellings of "if this failed, fail with its error".
//
//   QUOLLA_TRY(auto target, judgedTarget(parts, call));   // declares target from the value
//   QUOLLA_TRY_VOID(system.sync(file));                   // a step without a value
//
// Each evaluates the expression (a std::expected) once; when it holds an error, the enclosing
// function returns std::unexpected with that error, moved. The enclosing function's own error type
// must be constructible from it. Where a caller rewrites the error (an argument error wrapped in the
// bridge's text, a system error in a file command's), it keeps its own `if`: these are only for
// passing an error on unchanged.

#include <expected>
#include <utility>

#define QUOLLA_PROPAGATE_JOIN_(left, right) left##right
#define QUOLLA_PROPAGATE_NAME_(line) QUOLLA_PROPAGATE_JOIN_(quollaPropagated_, line)

#define QUOLLA_TRY_(result, declaration, expression)              \
  auto result = (expression);                                     \
  if (!result) return std::unexpected(std::move(result).error()); \
  declaration = std::move(*result)

#define QUOLLA_TRY(declaration, expression) \
  QUOLLA_TRY_(QUOLLA_PROPAGATE_NAME_(__LINE__), declaration, expression)

#define QUOLLA_TRY_VOID(expression)                             \
  do {                                                          \
    if (auto quollaResult_ = (expression); !quollaResult_)      \
      return std::unexpected(std::move(quollaResult_).error()); \
  } while (false)
