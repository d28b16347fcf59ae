// The desktop program's exports beside pandas and dd in one run.
//
//   app_exports_bench [DIR] [benchmark flags]
//
// Rows:
// - export_positions/N: the "export positions" job body (active slot read,
//   position CSV and sidecar through the durable write) on a bundle of N
//   nodes, beside pandas DataFrame.to_csv of an id, x, y frame of N rows and
//   dd writing (and syncing) the same byte count. Aim: at most 1/5 of pandas.
// - export_subgraph/N/M: the "export subgraph" job body (induced edges of a
//   node set of every node, nodes.csv with one f64 property, edges.csv,
//   manifest and provenance) on N nodes and M random edges, beside pandas
//   to_csv of the same two tables. Aim: at most 1/3 of pandas.
// Then the rows that other files of this program add (picking, meta-nodes).
//
// DIR holds the bundles (reused when present) and the written files (default:
// the temporary folder). Sizes: ORBEL_BENCH_EXPORTS_NODES (10^7),
// ORBEL_BENCH_EXPORTS_SUB_NODES (10^6), ORBEL_BENCH_EXPORTS_SUB_EDGES (10^7);
// ORBEL_BENCH_EXPORTS_PEERS=0 skips pandas and dd.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/jobs/export_jobs.hpp"
#include "app_exports_rows.hpp"
#include "core/budget.hpp"
#include "core/job.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "peer_metrics.hpp"
#include "ratio_reporter.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/layout/meta.hpp"
#include "store/layout/slots.hpp"
#include "thread_counts.hpp"


namespace {

namespace fs = std::filesystem;
namespace app = orbel::app;
namespace store = orbel::store;
using orbel::core::item_seed;
using orbel::core::Xoshiro256;

// Node i is "n{i}"; with a score, a log-normal f64 property.
store::DatasetHandle build_bundle(fs::path const& root, std::size_t n, bool score, std::size_t m) {
  if (auto ds = store::open_dataset(root); ds && (*ds)->node_count() == n && (*ds)->edge_count() == m) return *ds;
  fmt::print("building {} ...\n", root.string());
  fs::remove_all(root);
  store::EntitySchema nodes, edges;
  if (score) nodes.fields = {{"score", store::PropType::of(store::PropKind::F64), true}};
  auto b = store::new_dataset_builder(root, "exports-bench", true, nodes, edges, true);
  if (!b) {
    fmt::print("builder: {}\n", b.error().display());
    return nullptr;
  }
  Xoshiro256 rng(item_seed(20261217, 1));
  std::vector<store::PropValue> cells(score ? 1 : 0);
  std::string id;
  for (std::size_t i = 0; i < n; ++i) {
    id = fmt::format("n{}", i);
    if (score) cells[0] = store::PropValue::F64{std::exp(2.0 * (rng.unit() - 0.5))};
    if (auto r = store::push_node_row(*b, store::IdRef{std::string_view(id)}, cells); !r) {
      fmt::print("node {}: {}\n", i, r.error().display());
      return nullptr;
    }
  }
  std::vector<std::uint32_t> src(m), dst(m);
  for (std::size_t e = 0; e < m; ++e) {
    src[e] = static_cast<std::uint32_t>(rng.next() % n);
    dst[e] = static_cast<std::uint32_t>(rng.next() % n);
    if (auto r = store::push_edge_row(*b, std::nullopt, {}); !r) {
      fmt::print("edge {}: {}\n", e, r.error().display());
      return nullptr;
    }
  }
  auto done = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{},
                                          orbel::core::MemoryBudget(std::uint64_t{1} << 36));
  if (!done) {
    fmt::print("finish: {}\n", done.error().display());
    return nullptr;
  }
  auto ds = store::open_dataset(root);
  return ds ? *ds : nullptr;
}

// A stored slot of random positions with a mix of statuses, made active.
bool ensure_slot(store::Dataset const& ds) {
  if (store::read_active_slot(ds)) return true;
  std::size_t const n = ds.node_count();
  store::LayoutSlotData slot;
  slot.positions.resize(n);
  slot.status.resize(n);
  Xoshiro256 rng(item_seed(20261217, 2));
  for (std::size_t i = 0; i < n; ++i) {
    slot.positions[i] = {static_cast<float>(rng.unit() * 2000 - 1000), static_cast<float>(rng.unit() * 2000 - 1000)};
    slot.status[i] = i % 10 == 0 ? 254 : (i % 10 == 1 ? 2 : 0);
  }
  slot.meta.algorithm_id = store::AlgorithmId::Multilevel;
  slot.meta.slot = "multilevel";
  slot.meta.dataset_id = ds.manifest().dataset_id;
  slot.meta.bounds = store::layout_bounds(slot.positions);
  if (auto s = store::save_layout_slot(ds, slot); !s) {
    fmt::print("slot: {}\n", s.error().display());
    return false;
  }
  return true;
}

double dd_seconds(fs::path const& out, std::uintmax_t bytes) {
  std::uintmax_t const mib = std::max<std::uintmax_t>(1, (bytes + (1 << 20) - 1) >> 20);
  std::string const cmd =
      fmt::format("dd if=/dev/zero of='{}' bs=1M count={} conv=fsync status=none", out.string(), mib);
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    double const s = orbel::bench::seconds_of([&] {
      if (std::system(cmd.c_str()) != 0) fmt::print("dd failed\n");
    });
    best = std::min(best, s);
  }
  fs::remove(out);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  auto const dir = orbel::bench::take_folder_argument(argc, argv);
  benchmark::Initialize(&argc, argv);
  orbel::core::init_global_pool();
  bool const peers = orbel::bench::peers_enabled("ORBEL_BENCH_EXPORTS_PEERS");
  std::size_t const n = orbel::bench::size_from("ORBEL_BENCH_EXPORTS_NODES", "10000000");
  std::size_t const sub_n = orbel::bench::size_from("ORBEL_BENCH_EXPORTS_SUB_NODES", "1000000");
  std::size_t const sub_m = orbel::bench::size_from("ORBEL_BENCH_EXPORTS_SUB_EDGES", "10000000");

  auto const positions_ds = build_bundle(dir / fmt::format("exports-bench-positions-{}", n), n, false, 0);
  auto const sub_ds = build_bundle(dir / fmt::format("exports-bench-sub-{}-{}", sub_n, sub_m), sub_n, true, sub_m);
  if (!positions_ds || !sub_ds || !ensure_slot(*positions_ds)) return 1;

  fs::path const positions_csv = dir / "exports-bench-ours-positions.csv";
  std::string const positions_name = fmt::format("export_positions/{}", n);
  benchmark::RegisterBenchmark(positions_name.c_str(), [&](benchmark::State& state) {
    auto job = orbel::core::new_job_handle("export positions");
    for (auto _ : state)
      if (auto r = app::write_positions_export({positions_csv, positions_ds}, job); !r)
        state.SkipWithError(r.error().display().c_str());
    std::error_code ec;
    auto const bytes = fs::file_size(positions_csv, ec);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (ec ? 0 : bytes)));
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  })->Unit(benchmark::kMillisecond)->UseRealTime();

  std::string const sub_name = fmt::format("export_subgraph/{}/{}", sub_n, sub_m);
  app::SubgraphExportRequest sub_request;
  sub_request.folder = dir / "exports-bench-ours-subgraph";
  sub_request.selection.nodes.resize(sub_n);
  for (std::size_t v = 0; v < sub_n; ++v) sub_request.selection.nodes[v] = static_cast<std::uint32_t>(v);
  sub_request.dataset = sub_ds;
  sub_request.dataset_name = "exports-bench";
  sub_request.scope_label = fmt::format("node set ({} nodes)", sub_n);
  benchmark::RegisterBenchmark(sub_name.c_str(), [&](benchmark::State& state) {
    auto job = orbel::core::new_job_handle("export subgraph");
    for (auto _ : state)
      if (auto r = app::write_subgraph_table_set(sub_request, job); !r)
        state.SkipWithError(r.error().display().c_str());
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(sub_n + sub_m), benchmark::Counter::kIsIterationInvariantRate);
  })->Unit(benchmark::kMillisecond)->UseRealTime();

  std::vector<std::pair<std::string, std::string>> pairs;
  if (peers) {
    // One export first, for the byte count dd writes.
    auto job = orbel::core::new_job_handle("export positions");
    if (app::write_positions_export({positions_csv, positions_ds}, job)) {
      std::string const dd_name = fmt::format("dd_same_bytes/{}", n);
      orbel::bench::register_measured(dd_name, dd_seconds(dir / "exports-bench-dd.out", fs::file_size(positions_csv)));
      pairs.emplace_back(positions_name, dd_name);
    }
    auto const script = orbel::bench::peer_script_path("exports_pandas.py");
    auto run = orbel::bench::run_metric_command(fmt::format("/usr/bin/python3 '{}' '{}' {} {} {} 3 2>/dev/null",
                                                            script.string(), dir.string(), n, sub_n, sub_m));
    if (run.exit_ok && run.metrics.contains("positions_to_csv_s") && run.metrics.contains("subgraph_to_csv_s")) {
      std::string const pandas_positions = fmt::format("pandas_positions_to_csv/{}", n);
      std::string const pandas_sub = fmt::format("pandas_subgraph_to_csv/{}/{}", sub_n, sub_m);
      orbel::bench::register_measured(pandas_positions, run.metrics.at("positions_to_csv_s"));
      orbel::bench::register_measured(pandas_sub, run.metrics.at("subgraph_to_csv_s"));
      pairs.emplace_back(positions_name, pandas_positions);
      pairs.emplace_back(sub_name, pandas_sub);
    } else {
      fmt::print("pandas peer did not run (python3-pandas: scripts/install-peers.sh)\n");
    }
  }
  orbel::bench::RatioReporter reporter(std::move(pairs), [] {
    fmt::print("\nours / peer (aims: export_positions <= 0.2 of pandas, export_subgraph <= 0.33 of pandas)\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  report_pick_rows();
  report_meta_rows();
  benchmark::Shutdown();
}
