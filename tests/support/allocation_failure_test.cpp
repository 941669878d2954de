#include "quolla/support/allocation_failure.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

// The sanitizer build's allocator would stop the process itself on an impossible size; let it
// hand back null instead, as the system allocator does, so the program's own report is what runs.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

TEST(AllocationFailure, ReportsTheSizeAndAborts) {
  EXPECT_DEATH(quolla::reportAllocationFailure(123456), "^memory allocation of 123456 bytes failed\n$");
}

TEST(AllocationFailure, OperatorNewEndsInTheReport) {
  const std::size_t impossible = SIZE_MAX / 2;
  EXPECT_DEATH(
      {
        void* memory = ::operator new(impossible);
        ::operator delete(memory);
      },
      "memory allocation of " + std::to_string(impossible) + " bytes failed");
}

}  // namespace
