// Classification of per-node values beside python3-numpy in one run, on one
// log-normal array of doubles written once as a .npy file that both sides
// read: Jenks and quantile class breaks, the percentile table and the Auto
// scale's suggestion, on 1 thread and all threads, against numpy's 512-bin
// histogram (Jenks's histogram pass), numpy.percentile(method="lower") of the
// whole array and of the same strided sample (the percentile table), and
// numpy.sort of that sample (the Auto scale).
//
//   classify_bench [DIR] [benchmark flags]
//
// DIR holds the arrays (default: the temporary folder); they are written on
// first use as classify-lognormal-<n>.npy. ORBEL_BENCH_CLASSIFY_SIZES sets the
// array lengths ("10000000,100000000" by default), ORBEL_BENCH_CLASSIFY_THREADS
// the thread counts ("1" and all cores by default), ORBEL_BENCH_CLASSIFY_PEERS=0
// skips numpy. The peer (bench/peers/classify_numpy.py) runs under Debian's
// /usr/bin/python3 and reports the fastest of three runs of each operation.
//
// Printed: the benchmark table, then ours as a multiple of numpy's time. Aims
// at all threads and 10^8 values: Jenks at most 0.25 x the histogram, the
// percentile table at most 0.1 x numpy's whole-array percentile and at most
// 1 x numpy on the same sample.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/durable.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "peer_metrics.hpp"
#include "ratio_reporter.hpp"
#include "render/classify.hpp"
#include "thread_counts.hpp"

namespace {

using orbel::render::ClassMethod;
using orbel::render::Classes;
using orbel::render::ScaleKind;

// .npy version 1.0 with its header padded to 128 bytes, so that the values
// that follow are aligned for doubles.
constexpr std::size_t kHeaderDoubles = 16;

std::string npy_header(std::size_t n) {
  std::string dict = fmt::format("{{'descr': '<f8', 'fortran_order': False, 'shape': ({},), }}", n);
  std::size_t const total = kHeaderDoubles * sizeof(double);
  dict.resize(total - 10 - 1, ' ');
  dict += '\n';
  std::string out("\x93NUMPY\x01\x00", 8);
  out += static_cast<char>(dict.size() & 0xff);
  out += static_cast<char>(dict.size() >> 8);
  return out + dict;
}

// The header followed by n log-normal values (mu 0, sigma 2): read from the
// file when it holds exactly that, else generated and written durably.
std::vector<double> lognormal_array(std::filesystem::path const& file, std::size_t n) {
  std::vector<double> buf(kHeaderDoubles + n);
  std::string const header = npy_header(n);
  std::size_t const bytes = buf.size() * sizeof(double);
  std::error_code ec;
  if (std::filesystem::file_size(file, ec) == bytes && !ec) {
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
      std::size_t const got = std::fread(buf.data(), 1, bytes, f);
      std::fclose(f);
      if (got == bytes && std::memcmp(buf.data(), header.data(), header.size()) == 0) return buf;
    }
  }
  fmt::print("writing {} ...\n", file.string());
  std::memcpy(buf.data(), header.data(), header.size());
  double* values = buf.data() + kHeaderDoubles;
  std::size_t const pieces = (n + (1 << 20) - 1) >> 20;
  orbel::core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    orbel::core::Xoshiro256 rng(orbel::core::item_seed(20240917, p));
    for (std::size_t i = lo; i < hi; ++i) {
      // Box-Muller; 1 - unit() keeps the logarithm's argument above 0.
      double const r = std::sqrt(-2.0 * std::log(1.0 - rng.unit()));
      values[i] = std::exp(2.0 * r * std::cos(2.0 * std::numbers::pi * rng.unit()));
    }
  });
  auto const status = orbel::core::write_file_durable(
      file, std::span<std::byte const>(reinterpret_cast<std::byte const*>(buf.data()), bytes));
  if (!status) fmt::print("could not write {}: {}\n", file.string(), status.error().display());
  return buf;
}

std::vector<std::size_t> sizes() {
  return orbel::bench::thread_counts("ORBEL_BENCH_CLASSIFY_SIZES", "10000000,100000000");
}

// Seconds per numpy operation, or none when the peer did not run.
std::optional<std::map<std::string, double>> run_numpy(std::filesystem::path const& file) {
  auto const script = orbel::bench::peer_script_path("classify_numpy.py");
  auto run = orbel::bench::run_metric_command(
      fmt::format("/usr/bin/python3 '{}' '{}' 3 2>/dev/null", script.string(), file.string()));
  if (!run.exit_ok || run.metrics.size() < 4) return std::nullopt;
  return run.metrics;
}

}  // namespace

int main(int argc, char** argv) {
  auto const dir = orbel::bench::take_folder_argument(argc, argv);
  benchmark::Initialize(&argc, argv);
  orbel::core::init_global_pool();
  std::size_t const all = orbel::core::thread_count();
  auto const threads = orbel::bench::thread_counts("ORBEL_BENCH_CLASSIFY_THREADS", fmt::format("1,{}", all));
  bool const peers = orbel::bench::peers_enabled("ORBEL_BENCH_CLASSIFY_PEERS");

  std::vector<std::unique_ptr<std::vector<double>>> arrays;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t n : sizes()) {
    auto const file = dir / fmt::format("classify-lognormal-{}.npy", n);
    arrays.push_back(std::make_unique<std::vector<double>>(lognormal_array(file, n)));
    std::span<double const> const values(arrays.back()->data() + kHeaderDoubles, n);

    struct Ours {
      char const* name;
      std::function<void(std::span<double const>)> work;
    };
    Ours const ours[] = {
        {"jenks", [](auto v) { benchmark::DoNotOptimize(orbel::render::class_breaks(v, ScaleKind::Linear, {0, 0},
                                                                                    Classes{ClassMethod::Jenks, 7, {}})); }},
        {"quantile_breaks",
         [](auto v) { benchmark::DoNotOptimize(orbel::render::class_breaks(v, ScaleKind::Linear, {0, 0},
                                                                           Classes{ClassMethod::Quantile, 7, {}})); }},
        {"quantile_table", [](auto v) { benchmark::DoNotOptimize(orbel::render::quantile_table(v)); }},
        {"suggest_scale", [](auto v) { benchmark::DoNotOptimize(orbel::render::suggest_scale(v)); }},
    };
    for (std::size_t t : threads) {
      for (Ours const& o : ours) {
        auto const work = o.work;
        benchmark::RegisterBenchmark(fmt::format("{}/{}/t{}", o.name, n, t).c_str(),
                                     [values, t, work](benchmark::State& state) {
                                       orbel::core::PrivatePool pool(t);
                                       for (auto _ : state) pool.run([&] { work(values); });
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
    if (!peers) continue;
    auto const numpy = run_numpy(file);
    if (!numpy) {
      fmt::print("numpy peer did not run on {} (python3-numpy: scripts/install-deps.sh)\n", file.string());
      continue;
    }
    for (auto const& [key, seconds] : *numpy) {
      orbel::bench::register_measured(fmt::format("numpy_{}/{}", key.substr(0, key.size() - 2), n), seconds);
    }
    for (std::size_t t : threads) {
      pairs.emplace_back(fmt::format("jenks/{}/t{}", n, t), fmt::format("numpy_histogram512/{}", n));
      pairs.emplace_back(fmt::format("quantile_table/{}/t{}", n, t), fmt::format("numpy_percentile_whole/{}", n));
      pairs.emplace_back(fmt::format("quantile_table/{}/t{}", n, t), fmt::format("numpy_percentile_sample/{}", n));
      pairs.emplace_back(fmt::format("suggest_scale/{}/t{}", n, t), fmt::format("numpy_sort_sample/{}", n));
      pairs.emplace_back(fmt::format("quantile_breaks/{}/t{}", n, t), fmt::format("numpy_sort_sample/{}", n));
    }
  }
  orbel::bench::RatioReporter reporter(std::move(pairs), [] {
    fmt::print("\nours / numpy (aims at all threads, 10^8 values: jenks / histogram512 <= 0.25, "
               "quantile_table / percentile_whole <= 0.1, quantile_table / percentile_sample <= 1)\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
