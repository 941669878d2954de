#include "quolla/support/allocation_failure.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace {

TEST(AllocationFailure, ReportsTheSizeAndAborts) {
  EXPECT_DEATH(quolla::reportAllocationFailure(123456), "^memory allocation of 123456 bytes failed\n$");
}

#if defined(__SANITIZE_ADDRESS__)
TEST(AllocationFailure, OperatorNewEndsInTheReport) {
  GTEST_SKIP() << "the sanitizer runtime owns operator new in this build";
}
#else
TEST(AllocationFailure, OperatorNewEndsInTheReport) {
  const std::size_t impossible = SIZE_MAX / 2;
  EXPECT_DEATH(
      {
        void* memory = ::operator new(impossible);
        ::operator delete(memory);
      },
      "memory allocation of " + std::to_string(impossible) + " bytes failed");
}
#endif

}  // namespace
