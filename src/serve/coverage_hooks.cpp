// Only in the GCC fuzz build: GCC's comparison tracing also reports floating-point
// comparisons, which neither the sanitizer runtime nor libFuzzer's runtime receives. These
// do-nothing hooks let every program that links the instrumented libraries resolve them.
extern "C" {
__attribute__((weak)) void __sanitizer_cov_trace_cmpf(float, float) {}
__attribute__((weak)) void __sanitizer_cov_trace_cmpd(double, double) {}
}
