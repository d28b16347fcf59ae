// Typed array files: write and verify throughput on 1 GiB (ORBEL_BENCH_ARRAY_BYTES
// overrides), printed as a ratio to a plain memcpy of the same bytes measured
// in the same run, since absolute times on shared machines are noisy.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"
#include <fmt/format.h>
#include <unistd.h>

#include "store/array.hpp"

namespace {

namespace fs = std::filesystem;
using orbel::store::open_array_u64;

// Gives the payload size in bytes, rounded down to whole 8-byte values: 1000001 becomes 1000000.
// An unset or empty variable falls back to the default, while text that does not start with a
// number parses as 0 and leaves an empty payload.
std::size_t payload_bytes() {
  if (const char* v = std::getenv("ORBEL_BENCH_ARRAY_BYTES"); v && *v) return std::strtoull(v, nullptr, 10) / 8 * 8;
  return std::size_t{1} << 30;
}

// Built on the first call and shared by all the benchmarks after that. Each one calls it before
// its timed loop, so filling the values is not measured.
std::vector<std::uint64_t>& source() {
  static std::vector<std::uint64_t> values = [] {
    std::vector<std::uint64_t> v(payload_bytes() / 8);
    std::iota(v.begin(), v.end(), 0x9e3779b97f4a7c15ull);
    return v;
  }();
  return values;
}

// The process id keeps runs at the same time apart. Within one run the benchmarks share this path,
// and main removes the file.
fs::path file_path() { return fs::temp_directory_path() / fmt::format("orbel-array-bench-{}.u64", ::getpid()); }

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(source().size() * 8));
}

void BM_Memcpy(benchmark::State& state) {
  auto& src = source();
  // The vector zero-fills itself here, so the destination's pages are first touched outside the
  // timed loop.
  std::vector<std::uint64_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * 8);
    benchmark::ClobberMemory();
  }
  set_bytes(state);
}

void BM_WriteArray(benchmark::State& state) {
  auto& src = source();
  for (auto _ : state) {
    auto r = orbel::store::write_array<std::uint64_t>(file_path(), src);
    if (!r) state.SkipWithError(r.error().display().c_str());
  }
  set_bytes(state);
}

void BM_StreamWriter(benchmark::State& state) {
  auto& src = source();
  // Counted in values, not bytes: 65,536 values are 512 KiB, so the default payload takes 2,048
  // pushes.
  const std::size_t piece = 1 << 16;
  for (auto _ : state) {
    auto w = orbel::store::create_array_writer<std::uint64_t>(file_path());
    if (!w) {
      state.SkipWithError(w.error().display().c_str());
      // Without a writer there is nothing to push to or finish, so the loop must end here.
      break;
    }
    // The last piece may be short: 100,000 values go in as 65,536 and then 34,464.
    for (std::size_t at = 0; at < src.size(); at += piece)
      (void)w->push(std::span<const std::uint64_t>(src).subspan(at, std::min(piece, src.size() - at)));
    auto r = std::move(*w).finish();
    if (!r) state.SkipWithError(r.error().display().c_str());
  }
  set_bytes(state);
}

void BM_MappedWriter(benchmark::State& state) {
  auto& src = source();
  for (auto _ : state) {
    // The number of values is fixed at creation, unlike the stream writer, which is fed piece by
    // piece.
    auto w = orbel::store::create_mapped_array_writer<std::uint64_t>(file_path(), src.size());
    if (!w) {
      state.SkipWithError(w.error().display().c_str());
      break;
    }
    std::memcpy(w->values_mut().data(), src.data(), src.size() * 8);
    auto r = std::move(*w).finish();
    if (!r) state.SkipWithError(r.error().display().c_str());
  }
  set_bytes(state);
}

void BM_OpenVerify(benchmark::State& state) {
  // Writes its own input before the loop, so the row times only opening and verifying, and works
  // when a filter leaves out the writers.
  if (!orbel::store::write_array<std::uint64_t>(file_path(), source())) {
    state.SkipWithError("could not write the input file");
    return;
  }
  for (auto _ : state) {
    auto a = open_array_u64(file_path());
    if (!a || !orbel::store::verify_array(*a)) state.SkipWithError("open or verify failed");
  }
  set_bytes(state);
}

// Three fixed iterations make each row process the same number of bytes, 3 GiB by default.
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteArray)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StreamWriter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MappedWriter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenVerify)->Unit(benchmark::kMillisecond)->Iterations(3);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  orbel::bench::RatioReporter reporter({{"BM_WriteArray", "BM_Memcpy"}, {"BM_StreamWriter", "BM_Memcpy"},
                                  {"BM_MappedWriter", "BM_Memcpy"}, {"BM_OpenVerify", "BM_Memcpy"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  // The error code overload does not throw, which matters when a filter ran only the memcpy row
  // and no file exists.
  fs::remove(file_path(), ec);
  return 0;
}
