// Asset lookup and decompression, command judgement, glob matching and path judgement.
//
// Before the timed benchmarks, main prints the table's stored/content ratio and, for each asset,
// the time of `get` against a one-shot brotli decode of the same stored bytes: into a buffer of the
// content's size allocated for each decode, as an answer needs one (the goal is at most 1.1 times
// that), and into one buffer reused by every decode (the floor, with no allocator work at all).
// They are measured in alternating rounds and compared by their medians, so a busy machine slows
// all of them alike.

#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "quolla/config/application_context.hpp"
#include "quolla/config/path_scope.hpp"

namespace {

// Counts every call that reaches __wrap_malloc; assetLookup reads it before and after its loop.
// Relaxed order is enough because only the running total is read.
std::atomic<std::uint64_t> mallocCalls{0};

}  // namespace

extern "C" void* __real_malloc(std::size_t size);
// When the executable is linked with the linker's --wrap=malloc option, calls to malloc land here
// and __real_malloc names the library's own allocator.
extern "C" void* __wrap_malloc(std::size_t size) {
  mallocCalls.fetch_add(1, std::memory_order_relaxed);
  return __real_malloc(size);
}

namespace {

using namespace quolla::config;
using Clock = std::chrono::steady_clock;

const AssetTable& table() {
  // A function-local static is built once, on first use, and shared by every benchmark, so
  // building it is never part of a timing.
  static const AssetTable assets(embeddedAssetTable());
  return assets;
}

const CapabilityAuthority& authority() {
  // Built once from the manifests and resolved capabilities and shared by every benchmark below,
  // like table().
  static const CapabilityAuthority instance(buildPermissionManifests(), buildResolvedCapabilities());
  return instance;
}

void assetLookup(benchmark::State& state) {
  // Cycles through every key in table order so each entry is looked up in turn; the allocations
  // counter is the number of mallocs made during the whole loop.
  const auto entries = table().iterate();
  std::size_t next = 0;
  const std::uint64_t before = mallocCalls.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(table().find(entries[next].key));
    // Wraps back to the first entry; with three entries the indices run 0, 1, 2, 0, 1, ...
    next = next + 1 == entries.size() ? 0 : next + 1;
  }
  state.counters["allocations"] = static_cast<double>(mallocCalls.load() - before);
}
BENCHMARK(assetLookup);

void assetLookupMiss(benchmark::State& state) {
  // A key the table does not hold, so this times the miss path of find.
  for (auto _ : state) benchmark::DoNotOptimize(table().find("/assets/missing.js"));
}
BENCHMARK(assetLookupMiss);

std::size_t contentSize(const AssetEntry& entry) {
  return entry.contentSize;
}

// size goes in as the buffer's capacity and comes back as the decoded length, which is discarded;
// any result other than success, such as a buffer too small for the content, returns false.
bool rawDecompress(const AssetEntry& entry, std::vector<std::uint8_t>& into) {
  std::size_t size = into.size();
  return BrotliDecoderDecompress(entry.stored.size(), entry.stored.data(), &size, into.data()) ==
         BROTLI_DECODER_RESULT_SUCCESS;
}

// Allocates a fresh buffer of the content's size on each call, as an answer needs its own copy;
// this is the baseline kGetGoal is measured against.
std::vector<std::uint8_t> oneShotIntoNewBuffer(const AssetEntry& entry) {
  std::vector<std::uint8_t> content(entry.contentSize);
  rawDecompress(entry, content);
  return content;
}

void assetGet(benchmark::State& state) {
  // main registers this once per table index; range(0) picks the entry, and bytes processed counts
  // content bytes so throughput compares directly with rawBrotli.
  const AssetEntry& entry = table().iterate()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(entry.key));
  for (auto _ : state) benchmark::DoNotOptimize(table().get(entry.key));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * contentSize(entry)));
}

void rawBrotli(benchmark::State& state) {
  const AssetEntry& entry = table().iterate()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(entry.key));
  // One buffer is allocated before the loop and reused by every decode, so no allocator work is
  // timed.
  std::vector<std::uint8_t> buffer(contentSize(entry));
  for (auto _ : state) benchmark::DoNotOptimize(rawDecompress(entry, buffer));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}

void resolveAllowed(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(
        authority().resolveAccess("plugin:fs|read_text_file", "main", "main", RequestOrigin::local()));
}
BENCHMARK(resolveAllowed);

void resolveRefused(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(
        authority().resolveAccess("plugin:fs|rename", "main", "main", RequestOrigin::local()));
}
BENCHMARK(resolveRefused);

void globMatch(benchmark::State& state) {
  // Both patterns are compiled once outside the loop, so only matching is timed; the path lies one
  // level below the folder pattern.
  const auto everything = *GlobPattern::compile("**");
  const auto folder = *GlobPattern::compile("/home/ann/trees/*");
  const MatchOptions options{.caseSensitive = false, .literalSeparator = true};
  const std::string path = "/home/ann/trees/a-rather-long-tree-name.json";
  for (auto _ : state) {
    benchmark::DoNotOptimize(everything.matches(path, options));
    benchmark::DoNotOptimize(folder.matches(path, options));
  }
}
BENCHMARK(globMatch);

void judgePathOf(benchmark::State& state, bool existing) {
  const auto folder = std::filesystem::temp_directory_path() / "quolla-bench-scope";
  std::filesystem::create_directories(folder);
  const auto path = folder / (existing ? "existing.json" : "new.json");
  // The temporary stream is destroyed at the end of this statement, so "{}" is on disk before
  // timing starts; the newFile case never creates its file.
  if (existing) std::ofstream(path) << "{}";
  // Grants are resolved once, and one PathPatternScope is reused across every iteration, so the
  // loop times judgePath alone.
  const auto grants =
      *authority().resolveAccess("plugin:fs|read_text_file", "main", "main", RequestOrigin::local());
  PathPatternScope standing;
  for (auto _ : state) benchmark::DoNotOptimize(judgePath(path, grants, authority(), standing));
  std::filesystem::remove_all(folder);
}
BENCHMARK_CAPTURE(judgePathOf, newFile, false);
BENCHMARK_CAPTURE(judgePathOf, existingFile, true);

// get may take at most 1.1 times the one-shot median: with a 1000 ns one-shot decode, 1100 ns
// still meets the goal.
constexpr double kGetGoal = 1.1;

template <typename Work>
double nanosecondsPerRun(Work work) {
  int runs = 0;
  const auto start = Clock::now();
  // Runs the work for at least 25 ms and at least three times, then returns the mean: a 1 µs job
  // runs about 25,000 times, and a 40 ms job runs exactly three times.
  while (Clock::now() - start < std::chrono::milliseconds(25) || runs < 3) {
    work();
    ++runs;
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / runs;
}

// Takes the samples by value so sorting leaves the caller's vector alone; with nine samples index
// 4 is the true middle.
double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

void printFigures() {
  std::size_t stored = 0;
  std::size_t content = 0;
  std::size_t missed = 0;
  std::printf("%-64s %8s %8s %10s %10s %10s %7s\n", "asset", "stored", "content", "get ns", "one-shot",
              "reused", "ratio");
  for (const AssetEntry& entry : table().iterate()) {
    const std::size_t size = contentSize(entry);
    stored += entry.stored.size();
    content += size;
    std::vector<std::uint8_t> buffer(size);
    std::vector<double> gets;
    std::vector<double> oneShots;
    std::vector<double> reused;
    // Each round measures get, the one-shot decode and the reused decode one after another, so
    // drift in machine load falls on all three alike.
    for (int round = 0; round < 9; ++round) {
      gets.push_back(nanosecondsPerRun([&] { benchmark::DoNotOptimize(table().get(entry.key)); }));
      oneShots.push_back(nanosecondsPerRun([&] { benchmark::DoNotOptimize(oneShotIntoNewBuffer(entry)); }));
      reused.push_back(nanosecondsPerRun([&] { benchmark::DoNotOptimize(rawDecompress(entry, buffer)); }));
    }
    const double get = median(gets);
    const double oneShot = median(oneShots);
    // A get of 1050 ns against a 1000 ns one-shot gives 1.05 and meets the goal; 1200 ns gives
    // 1.20 and counts as missed.
    const bool met = get / oneShot <= kGetGoal;
    missed += met ? 0 : 1;
    // The key is a string_view that need not end in a null byte, so its length is passed through
    // %.*s.
    std::printf("%-64.*s %8zu %8zu %10.0f %10.0f %10.0f %7.2f%s\n", static_cast<int>(entry.key.size()),
                entry.key.data(), entry.stored.size(), size, get, oneShot, median(reused), get / oneShot,
                met ? "" : "  (missed)");
  }
  std::printf("get against the one-shot decode into a new buffer: goal <= %.1fx for every file, %zu missed\n",
              kGetGoal, missed);
  std::printf("table: %zu entries, %zu bytes stored for %zu bytes of content, stored/content %.3f\n\n",
              table().iterate().size(), stored, content,
              static_cast<double>(stored) / static_cast<double>(content));
}

}  // namespace

int main(int argc, char** argv) {
  // The figures print before benchmark::Initialize reads the command line, so they appear whatever
  // flags are given.
  printFigures();
  for (std::size_t i = 0; i < table().iterate().size(); ++i) {
    // assetGet and rawBrotli are registered per asset index at run time, since the table's size is
    // known only once the table is built.
    benchmark::RegisterBenchmark("assetGet", assetGet)->Arg(static_cast<std::int64_t>(i));
    benchmark::RegisterBenchmark("rawBrotli", rawBrotli)->Arg(static_cast<std::int64_t>(i));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
