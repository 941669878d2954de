#pragma once

#include <cstddef>

namespace quolla {

// Writes "memory allocation of N bytes failed" and a line break to standard error and
// aborts. The global operator new of every program that links quolla_support ends here
// when an allocation cannot be satisfied, so running out of memory is never an exception
// that some caller half-handles.
[[noreturn]] void reportAllocationFailure(std::size_t size) noexcept;

}  // namespace quolla
