// The chart passes (axis ranges, histogram bins, the 128 x 128 density grid)
// over per-node values, beside python3-numpy in the same run and beside a
// plain read of the same arrays, and the charts panel's cost per frame.
//
//   app_charts_bench [FOLDER] [benchmark flags]
//
// FOLDER keeps the value arrays as .npy files for the peer (the temporary
// folder otherwise). ORBEL_BENCH_APP_CHARTS_SIZES sets the node counts
// ("1000000,10000000,100000000"), ORBEL_BENCH_APP_CHARTS_THREADS the thread
// counts ("1,2,4,8"); ORBEL_BENCH_APP_CHARTS_PEERS=0 skips numpy.
// Rows: hist_linear, hist_log, hist_whole and scatter, each plain and with a
// display-filter mask and a node set ("_masked"); read (a parallel sum of the
// same arrays, the memory floor); ui_frame (key build and comparisons, both
// views drawn from held data). Printed after the table: ours as a multiple
// of numpy's single-threaded histogram, histogram2d and bincount form, of
// the floor at the same thread count, and of the 16.7 ms frame. Aims at
// 10^7 nodes on 8 threads: histogram at most 1/4 of numpy's, scatter at most
// 1/8 of histogram2d, both within 2 x the floor; the frame under 1 ms.

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/charts/chart_data.hpp"
#include "app/charts/chart_passes.hpp"
#include "app/charts/charts_state.hpp"
#include "app/charts/views.hpp"
#include "app/state/app_state.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "imgui_bench_context.hpp"
#include "npy_file.hpp"
#include "peer_metrics.hpp"
#include "ratio_reporter.hpp"
#include "thread_counts.hpp"

namespace {

namespace charts = orbel::app::charts;
using orbel::analysis::BitSet;

struct Columns {
  std::size_t n = 0;
  std::vector<double> real;   // spread over five decades, 3% without a value
  std::vector<double> whole;  // whole numbers 0 .. ~1100, 3% without a value
  BitSet mask, set;
};

std::unique_ptr<Columns> make_columns(std::size_t n) {
  auto c = std::make_unique<Columns>();
  c->n = n;
  c->real.resize(n);
  c->whole.resize(n);
  c->mask = orbel::analysis::bitset_with_len(n);
  c->set = orbel::analysis::bitset_with_len(n);
  std::size_t const pieces = (n + (1 << 20) - 1) >> 20;
  orbel::core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    orbel::core::Xoshiro256 rng(orbel::core::item_seed(99, p));
    auto unit = [&] { return static_cast<double>(rng.next() >> 11) * 0x1.0p-53; };
    for (std::size_t i = lo; i < hi; ++i) {
      double const u = unit();
      c->real[i] = u < 0.03 ? NAN : std::exp(unit() * 11.5) * 0.01;
      c->whole[i] = u > 0.97 ? NAN : std::floor(std::exp(unit() * 7.0));
    }
  });
  // Words filled in pieces of whole words: 7/8 of the nodes pass, 1/4 are in the set.
  std::size_t const words = c->mask.words.size();
  orbel::core::parallel_pieces(words, std::max<std::size_t>(1, words >> 14), [&](std::size_t p, std::size_t lo, std::size_t hi) {
    orbel::core::Xoshiro256 rng(orbel::core::item_seed(7, p));
    for (std::size_t w = lo; w < hi; ++w) {
      std::uint64_t const a = rng.next(), b = rng.next(), d = rng.next();
      c->mask.words[w] = a | b | d;
      c->set.words[w] = rng.next() & rng.next();
    }
  });
  if (n % 64) {
    std::uint64_t const keep = (std::uint64_t{1} << (n % 64)) - 1;
    c->mask.words.back() &= keep;
    c->set.words.back() &= keep;
  }
  return c;
}

enum class Kind { Linear, Log, Whole, Scatter };

// The passes compute_chart_data runs after loading: ranges, edges, tally.
charts::BinTally run_passes(Columns const& c, Kind kind, bool masked) {
  BitSet const* mask = masked ? &c.mask : nullptr;
  BitSet const* set = masked ? &c.set : nullptr;
  auto const& x = kind == Kind::Whole ? c.whole : c.real;
  bool const xlog = kind == Kind::Log || kind == Kind::Scatter;
  auto const rx = charts::chart_range_pass(c.n, mask, x, xlog);
  auto const ax = charts::range_chart_axis("x", xlog, rx.min, rx.max, rx.whole);
  if (kind != Kind::Scatter) {
    auto const edges = charts::chart_histogram_edges(ax);
    return charts::chart_bin_pass(c.n, mask, set, edges.size() - 1, charts::HistogramAxis{x, xlog, edges});
  }
  auto const ry = charts::chart_range_pass(c.n, mask, c.whole, false);
  auto const ay = charts::range_chart_axis("y", false, ry.min, ry.max, ry.whole);
  return charts::chart_bin_pass(c.n, mask, set, charts::kGridSide, charts::GridAxis{x, true, ax.lo, ax.hi},
                                charts::GridAxis{c.whole, false, ay.lo, ay.hi});
}

// The floor: every value of the arrays a scatterplot reads, summed.
double plain_read(Columns const& c) {
  std::size_t const pieces = std::max<std::size_t>(1, c.n / charts::kChartPieceNodes);
  std::vector<double> sums(std::min<std::size_t>(pieces, 4 * orbel::core::thread_count()), 0.0);
  orbel::core::parallel_pieces(c.n, sums.size(), [&](std::size_t p, std::size_t lo, std::size_t hi) {
    double s = 0;
    for (std::size_t i = lo; i < hi; ++i) s += c.real[i] + c.whole[i];
    sums[p] = s;
  });
  double total = 0;
  for (double s : sums) total += s;
  return total;
}

charts::ChartData chart_of(Columns const& c, Kind kind, std::string key) {
  auto const t = run_passes(c, kind, true);
  charts::ChartData d;
  d.key = std::move(key);
  bool const xlog = kind != Kind::Whole;
  auto const& x = kind == Kind::Whole ? c.whole : c.real;
  auto const rx = charts::chart_range_pass(c.n, &c.mask, x, xlog);
  d.x = charts::range_chart_axis("in-degree", xlog, rx.min, rx.max, rx.whole);
  if (kind == Kind::Scatter) {
    auto const ry = charts::chart_range_pass(c.n, &c.mask, c.whole, false);
    d.y = charts::range_chart_axis("out-degree", false, ry.min, ry.max, ry.whole);
  } else {
    d.edges = charts::chart_histogram_edges(d.x);
  }
  d.counts = t.counts;
  d.set_counts = t.selected;
  d.total = t.visited;
  d.missing = t.missing;
  d.in_set = t.selected_total;
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  auto const dir = orbel::bench::take_folder_argument(argc, argv);
  benchmark::Initialize(&argc, argv);
  orbel::core::init_global_pool();
  auto const threads = orbel::bench::thread_counts("ORBEL_BENCH_APP_CHARTS_THREADS", "1,2,4,8");
  auto const sizes = orbel::bench::thread_counts("ORBEL_BENCH_APP_CHARTS_SIZES", "1000000,10000000,100000000");
  bool const peers = orbel::bench::peers_enabled("ORBEL_BENCH_APP_CHARTS_PEERS");

  std::vector<std::unique_ptr<Columns>> columns;
  std::vector<std::pair<std::string, std::string>> pairs;
  struct Row {
    char const* name;
    Kind kind;
  };
  Row const rows[] = {{"hist_linear", Kind::Linear}, {"hist_log", Kind::Log}, {"hist_whole", Kind::Whole},
                      {"scatter", Kind::Scatter}};
  for (std::size_t n : sizes) {
    Columns const* c = columns.emplace_back(make_columns(n)).get();
    for (std::size_t t : threads) {
      benchmark::RegisterBenchmark(fmt::format("read/{}/t{}", n, t).c_str(), [c, t](benchmark::State& state) {
        orbel::core::PrivatePool pool(t);
        for (auto _ : state) pool.run([&] { benchmark::DoNotOptimize(plain_read(*c)); });
      })->Unit(benchmark::kMillisecond)->UseRealTime();
      for (auto const& row : rows) {
        for (bool masked : {false, true}) {
          std::string const name = fmt::format("{}{}/{}/t{}", row.name, masked ? "_masked" : "", n, t);
          Kind const kind = row.kind;
          benchmark::RegisterBenchmark(name.c_str(), [c, t, kind, masked](benchmark::State& state) {
            orbel::core::PrivatePool pool(t);
            for (auto _ : state) pool.run([&] { benchmark::DoNotOptimize(run_passes(*c, kind, masked)); });
          })->Unit(benchmark::kMillisecond)->UseRealTime();
          pairs.emplace_back(name, fmt::format("read/{}/t{}", n, t));
        }
      }
    }
    if (!peers) continue;
    auto const x_file = dir / fmt::format("app-charts-x-{}.npy", n);
    auto const y_file = dir / fmt::format("app-charts-y-{}.npy", n);
    auto const e_file = dir / fmt::format("app-charts-edges-{}.npy", n);
    orbel::bench::write_npy(x_file, c->real, "<f8");
    orbel::bench::write_npy(y_file, c->whole, "<f8");
    auto const r = charts::chart_range_pass(n, nullptr, c->real, false);
    orbel::bench::write_npy(e_file, charts::chart_histogram_edges(charts::range_chart_axis("x", false, r.min, r.max, r.whole)),
                            "<f8");
    auto const script = orbel::bench::peer_script_path("app_charts_numpy.py");
    auto const run = orbel::bench::run_metric_command(fmt::format("/usr/bin/python3 '{}' '{}' '{}' '{}' 3 2>/dev/null",
                                                                  script.string(), x_file.string(), y_file.string(),
                                                                  e_file.string()));
    for (auto const& f : {x_file, y_file, e_file}) std::filesystem::remove(f);
    if (!run.exit_ok || run.metrics.size() < 4) {
      fmt::print("numpy peer did not run on {} nodes (python3-numpy: scripts/install-deps.sh)\n", n);
      continue;
    }
    for (auto const& [key, seconds] : run.metrics)
      orbel::bench::register_measured(fmt::format("numpy_{}/{}", key.substr(0, key.size() - 2), n), seconds);
    for (std::size_t t : threads) {
      pairs.emplace_back(fmt::format("hist_linear/{}/t{}", n, t), fmt::format("numpy_histogram/{}", n));
      pairs.emplace_back(fmt::format("scatter/{}/t{}", n, t), fmt::format("numpy_histogram2d/{}", n));
      pairs.emplace_back(fmt::format("scatter/{}/t{}", n, t), fmt::format("numpy_bincount2d/{}", n));
      pairs.emplace_back(fmt::format("read/{}/t{}", n, t), fmt::format("numpy_read/{}", n));
    }
  }

  // The panel's work per frame: the request keys built and compared, and
  // both views drawn from held data of a million nodes.
  auto const small = make_columns(1'000'000);
  auto const hist = std::make_shared<charts::ChartData const>(chart_of(*small, Kind::Log, "in-degree:true|3|5"));
  auto const scatter =
      std::make_shared<charts::ChartData const>(chart_of(*small, Kind::Scatter, "in-degree:true,out-degree:false|3|5"));
  benchmark::RegisterBenchmark("ui_frame", [&](benchmark::State& state) {
    orbel::bench::ImGuiBenchContext gui;
    orbel::app::AppStateOptions options;
    options.program = std::filesystem::path("/nonexistent/bin/Orbel");
    orbel::app::AppState app(std::move(options));
    app.charts.x_log = true;
    app.charts.y_log = false;
    app.charts.chart_data = {hist, scatter};
    for (auto _ : state) {
      gui.full_screen_frame([&] {
        ImGui::SetCursorPos(ImVec2(8, 8));
        ImGui::BeginChild("panel", ImVec2(420, 1060));
        charts::AxisSpec const h[] = {{app.charts.hist_field, app.charts.hist_log}};
        charts::AxisSpec const s[] = {{app.charts.scatter_x, app.charts.x_log}, {app.charts.scatter_y, app.charts.y_log}};
        benchmark::DoNotOptimize(charts::chart_request_key(h, 3, 5) == hist->key);
        benchmark::DoNotOptimize(charts::chart_request_key(s, 3, 5) == scatter->key);
        benchmark::DoNotOptimize(charts::histogram_view(*hist));
        charts::scatterplot_view(app);
        ImGui::EndChild();
      });
    }
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  orbel::bench::register_measured("frame_budget", 1.0 / 60.0);
  pairs.emplace_back("ui_frame", "frame_budget");

  orbel::bench::RatioReporter reporter(std::move(pairs), [] {
    fmt::print("\nratios (aims at 10^7 nodes, 8 threads: hist_linear <= 0.25 x numpy_histogram, scatter <= 0.125 x "
               "numpy_histogram2d, each <= 2 x read; ui_frame <= 0.06 x frame_budget)\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
