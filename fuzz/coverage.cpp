// Coverage feedback for libFuzzer from GCC's instrumentation: every traced edge bumps one counter,
// picked by the edge's address, in the section that libFuzzer reads as extra counters.
#include <cstddef>
#include <cstdint>

namespace {
constexpr std::size_t counterCount = 1u << 16;
}

__attribute__((section("__libfuzzer_extra_counters"), used)) unsigned char quollaEdgeCounters[counterCount];

extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  auto address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  address ^= address >> 16;
  quollaEdgeCounters[address & (counterCount - 1)]++;
}

// GCC also traces floating-point comparisons, which libFuzzer does not use.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
