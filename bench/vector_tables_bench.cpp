// Vector tables from outside: a table of 10^6 rows (a fixed-size list of 128
// Float32 and three property columns; ORBEL_BENCH_VECTOR_ROWS overrides the
// rows) written by apache-arrow as an IPC file and by parquet-wasm as Parquet
// (uncompressed, snappy, zstd; writer versions 1 and 2), read by our readers
// in MB/s of file and peak reserved memory. Printed beside: parquet-wasm's
// readParquet on the same files (node, best of three) and a memcpy of each
// file's size, the floor, both measured in the same run.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/budget.hpp"
#include "import/parquet/parquet_reader.hpp"
#include "ratio_reporter.hpp"
#include "store/arrow/ipc.hpp"

namespace {

namespace fs = std::filesystem;

// Handed to the writer script with the row count, so this constant sets the width of the vector
// column in the files.
constexpr int kDim = 128;

// An unset or empty variable gives the default. strtoull gives 0 for text that does not begin with
// a number.
std::uint64_t row_count() {
  if (const char* v = std::getenv("ORBEL_BENCH_VECTOR_ROWS"); v && *v) return std::strtoull(v, nullptr, 10);
  return 1'000'000;
}

// The environment variable wins over the compile-time path of the same name, so the program can be
// pointed at another source tree without a rebuild.
fs::path source_dir() {
  if (const char* v = std::getenv("ORBEL_SOURCE_DIR"); v && *v) return v;
  return ORBEL_SOURCE_DIR;
}
// The process ID keeps concurrent runs apart, while repeated calls in one process give the same
// path to the writer, the readers and the clean-up.
fs::path bench_dir() { return fs::temp_directory_path() / fmt::format("orbel-vector-bench-{}", ::getpid()); }

// These are file stems, benchmark name suffixes and keys of the peer's times at once. The lookup
// in main depends on the three staying equal.
std::vector<std::string> const kParquet{"uncompressed-v1", "uncompressed-v2", "snappy-v1", "snappy-v2", "zstd-v1", "zstd-v2"};

// NODE_PATH lets node find the packages under .npm-peers whatever the working directory. The
// arguments go in as given, so callers put their own quotes around paths.
std::string node_command(std::string const& args) {
  return fmt::format("NODE_PATH='{}' node '{}' {}", (source_dir() / ".npm-peers" / "node_modules").string(),
                     (source_dir() / "bench" / "peers" / "vector_tables_parquet_wasm.cjs").string(), args);
}

bool write_inputs() {
  // Clears what an earlier process with the same ID may have left. A directory that does not exist
  // is no error here.
  fs::remove_all(bench_dir());
  fs::create_directories(bench_dir());
  auto cmd = node_command(fmt::format("write '{}' {} {}", bench_dir().string(), row_count(), kDim));
  return std::system(cmd.c_str()) == 0;
}

// parquet-wasm's seconds per file, or empty when node or the package is missing.
std::map<std::string, double> peer_times() {
  std::string files;
  for (auto const& n : kParquet) files += fmt::format(" '{}'", (bench_dir() / (n + ".parquet")).string());
  std::map<std::string, double> out;
  // The shell's complaint about a missing node goes to /dev/null and no METRIC line arrives, so
  // that case ends as an empty map, which main reports.
  FILE* p = ::popen((node_command("read" + files) + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    char name[256];
    double s = 0;
    // The width 255 leaves one byte of the 256 for the terminating zero. Lines of another form are
    // passed over.
    if (std::sscanf(line, "METRIC %255s %lf", name, &s) == 2) {
      std::string key(name);
      // Cuts the ten-character suffix so that the key equals a kParquet entry:
      // "snappy-v1.parquet_s" has 19 characters, and the first 9 are "snappy-v1".
      out[key.substr(0, key.size() - std::strlen(".parquet_s"))] = s;
    }
  }
  ::pclose(p);
  return out;
}

// Filled by Reporter while the benchmarks run and read by main afterwards, under the registered
// benchmark names.
std::map<std::string, double>& our_times() {
  static std::map<std::string, double> t;
  return t;
}

void read_file(benchmark::State& state, std::string const& name) {
  auto path = bench_dir() / name;
  bool parquet = name.ends_with(".parquet");
  auto bytes = fs::file_size(path);
  std::uint64_t peak = 0;
  for (auto _ : state) {
    // A new budget per iteration makes the peak that of a single read. The value reported is the
    // one from the last iteration.
    orbel::core::MemoryBudget budget(orbel::core::default_memory_limit_bytes());
    auto f = parquet ? orbel::import::read_parquet_file(path, std::nullopt, &budget)
                     : orbel::store::arrow::read_ipc_file(path, std::nullopt, &budget);
    if (!f) {
      // The failed run is marked as an error, which makes Reporter leave it out of our_times, and
      // main then prints no ratio for it.
      state.SkipWithError(f.error().display().c_str());
      return;
    }
    benchmark::DoNotOptimize(f->batches.data());
    peak = budget.peak();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void memcpy_floor(benchmark::State& state, std::string const& name) {
  auto bytes = fs::file_size(bench_dir() / name);
  // Filling with ones touches the source pages before the timed loop starts.
  std::vector<char> src(bytes, 1);
  for (auto _ : state) {
    // Allocated inside the loop, so the floor includes obtaining and zeroing the target memory as
    // well as the copy.
    std::vector<char> dst(bytes);
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

class Reporter : public orbel::bench::RatioReporter {
 public:
  using RatioReporter::RatioReporter;
  void ReportRuns(std::vector<Run> const& runs) override {
    RatioReporter::ReportRuns(runs);
    // The adjusted time is in the unit a benchmark was registered with. The division relies on
    // milliseconds throughout: 250 ms is stored as 0.25 s.
    for (auto const& r : runs)
      if (!r.error_occurred) our_times()[r.run_name.function_name] = r.GetAdjustedRealTime() / 1e3;  // ms to s
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!write_inputs()) {
    fmt::print(stderr, "vector_tables_bench: writing the inputs failed (node and .npm-peers: scripts/install-deps.sh)\n");
    return 1;
  }
  benchmark::RegisterBenchmark("IpcRead", read_file, std::string("table.arrow"))->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("MemcpyIpcSize", memcpy_floor, std::string("table.arrow"))->Unit(benchmark::kMillisecond)->Iterations(3);
  for (auto const& n : kParquet)
    benchmark::RegisterBenchmark(("ParquetRead/" + n).c_str(), read_file, n + ".parquet")->Unit(benchmark::kMillisecond)->Iterations(3);
  // Only the IPC pair can be compared by the reporter. The Parquet peers are timed in another
  // process, so their ratios are worked out below.
  Reporter reporter(std::vector<std::pair<std::string, std::string>>{{"IpcRead", "MemcpyIpcSize"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto peers = peer_times();
  if (peers.empty()) fmt::print("  parquet-wasm did not run (node and .npm-peers: scripts/install-deps.sh)\n");
  for (auto const& n : kParquet) {
    auto ours = our_times().find("ParquetRead/" + n);
    auto theirs = peers.find(n);
    // A benchmark may be filtered out or have failed, and the peer may lack a file. The last test
    // also keeps zero out of the division below.
    if (ours == our_times().end() || theirs == peers.end() || ours->second <= 0) continue;
    // The peer's time is divided by ours, so 0.5 s against 1.0 s prints 2.00 x.
    fmt::print("{:<28} {:>7.2f} x faster than parquet-wasm readParquet ({:.3f} s against {:.3f} s)\n", "ParquetRead/" + n,
               theirs->second / ours->second, ours->second, theirs->second);
  }
  benchmark::Shutdown();
  std::error_code ec;
  // With the error code overload a failed clean-up does not throw, and the exit status stays 0.
  fs::remove_all(bench_dir(), ec);
  return 0;
}
