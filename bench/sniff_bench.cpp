// Edge-list sniffing and source-kind detection read a bounded head of the
// file, so their cost must not grow with the file: the same run on a 1 MiB
// and a 1 GiB edge list (ORBEL_BENCH_SNIFF_BYTES overrides the large size),
// printed as the large file's time over the small file's. The edge-list head
// is 4 MiB, so the small file gives a shorter head; past 4 MiB the ratio no
// longer changes with the size.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"
#include <fmt/format.h>

#include "import/detect.hpp"
#include "import/dialect.hpp"
#include "import/input.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orbel::import;

constexpr std::size_t kSmallBytes = std::size_t{1} << 20;
constexpr std::size_t kEdgeListHead = std::size_t{4} << 20;

std::size_t large_bytes() {
  if (const char* v = std::getenv("ORBEL_BENCH_SNIFF_BYTES"); v && *v) return std::strtoull(v, nullptr, 10);
  return std::size_t{1} << 30;
}

fs::path file_for(std::size_t bytes) {
  return fs::temp_directory_path() / fmt::format("orbel-sniff-bench-{}-{}.txt", ::getpid(), bytes);
}

// A weighted edge list of about `bytes` bytes, written once per run.
fs::path edge_list(std::size_t bytes) {
  static std::map<std::size_t, fs::path> made;
  if (auto it = made.find(bytes); it != made.end()) return it->second;
  fs::path p = file_for(bytes);
  std::ofstream out(p, std::ios::binary);
  out << "# source target weight\n";
  std::string block;
  std::size_t written = 0;
  for (std::uint64_t i = 0; written < bytes; ++i) {
    block += fmt::format("{}\t{}\t{}.5\n", i % 1000003, (i * 7919) % 1000003, i % 97);
    if (block.size() >= (1 << 20)) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      written += block.size();
      block.clear();
    }
  }
  made.emplace(bytes, p);
  return p;
}

std::size_t size_arg(benchmark::State const& state) { return state.range(0) == 0 ? kSmallBytes : large_bytes(); }

void BM_SniffEdgeList(benchmark::State& state) {
  fs::path p = edge_list(size_arg(state));
  for (auto _ : state) {
    auto head = read_input_head(p, kEdgeListHead);
    if (!head) {
      state.SkipWithError(head.error().display().c_str());
      break;
    }
    auto dialect = sniff_dialect(*head, "edges.txt", {});
    if (!dialect) {
      state.SkipWithError(dialect.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(dialect->width);
  }
}

void BM_DetectKind(benchmark::State& state) {
  fs::path p = edge_list(size_arg(state));
  for (auto _ : state) {
    auto kind = detect_source_kind(p);
    if (!kind) {
      state.SkipWithError(kind.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(*kind);
  }
}

// Argument 0: the small file; 1: the large one.
BENCHMARK(BM_SniffEdgeList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectKind)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  orbel::bench::RatioReporter reporter({{"BM_SniffEdgeList/1", "BM_SniffEdgeList/0"}, {"BM_DetectKind/1", "BM_DetectKind/0"}},
                                 [] { fmt::print("ratios: {} MiB file over 1 MiB file\n", large_bytes() >> 20); });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove(file_for(kSmallBytes), ec);
  fs::remove(file_for(large_bytes()), ec);
  return 0;
}
