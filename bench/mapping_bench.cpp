// Style mapping and the property filter beside python3-numpy and
// python3-pandas in one run, on one bundle built by the benchmark: n nodes
// (10^7 by default) with an f64 property `value` (log-normal) and a
// categorical property `group` (300 groups of very different sizes).
//
//   mapping_bench [DIR] [benchmark flags]
//
// Ours, on 1 thread and all threads, each including its shard reads:
// map_style with a Quantile scale, with Jenks classes and with the categorical
// colour source, and a `value ≥ 1` filter. The peer
// (bench/peers/mapping_numpy.py, Debian's /usr/bin/python3) reads the same
// values from .npy files written beside the bundle and reports the fastest of
// three runs of: min/max/mean and the 48-bin histogram (every numeric
// mapping's statistics), the 101-point percentile table, the 512-bin
// histogram (Jenks's pass), pandas value_counts of the codes, and
// numpy.load(...) >= 1 followed by packbits.
//
// DIR holds the bundle and the arrays (default: the temporary folder), reused
// when present. ORBEL_BENCH_MAPPING_NODES sets n, ORBEL_BENCH_MAPPING_THREADS
// the thread counts ("1" and all cores by default), ORBEL_BENCH_MAPPING_PEERS=0
// skips the peers.
//
// Printed: the benchmark table, then ours as a multiple of the peer's time for
// the same statistics. Aims at all threads and 10^7 nodes: every mapping at
// most 1/3 of its peer steps, the filter at most 1/2 of numpy's load-and-compare.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/budget.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "npy_file.hpp"
#include "peer_metrics.hpp"
#include "ratio_reporter.hpp"
#include "render/columns.hpp"
#include "render/filter.hpp"
#include "render/scene.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "thread_counts.hpp"

namespace {

namespace fs = std::filesystem;
namespace render = orbel::render;
namespace store = orbel::store;
using orbel::core::Xoshiro256;
using orbel::core::item_seed;

constexpr std::uint32_t kGroups = 300;
constexpr double kThreshold = 1.0;

std::size_t node_count() {
  auto const sizes = orbel::bench::thread_counts("ORBEL_BENCH_MAPPING_NODES", "10000000");
  return sizes.empty() ? 10'000'000 : sizes.front();
}

// The values of node i: log-normal (mu 0, sigma 2) and a group whose size
// falls off geometrically with its code.
struct NodeValues {
  std::vector<double> value;
  std::vector<std::uint32_t> group;
};

NodeValues node_values(std::size_t n) {
  NodeValues out{std::vector<double>(n), std::vector<std::uint32_t>(n)};
  std::size_t const pieces = (n + (1 << 20) - 1) >> 20;
  orbel::core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    Xoshiro256 rng(item_seed(20261217, p));
    for (std::size_t i = lo; i < hi; ++i) {
      double const r = std::sqrt(-2.0 * std::log(1.0 - rng.unit()));
      out.value[i] = std::exp(2.0 * r * std::cos(2.0 * std::numbers::pi * rng.unit()));
      out.group[i] = static_cast<std::uint32_t>(-std::log(1.0 - rng.unit()) * 30.0) % kGroups;
    }
  });
  return out;
}

store::DatasetHandle bundle(fs::path const& root, NodeValues const& v) {
  if (auto ds = store::open_dataset(root); ds && (*ds)->node_count() == v.value.size()) return *ds;
  fmt::print("building {} ...\n", root.string());
  fs::remove_all(root);
  store::EntitySchema nodes, edges;
  nodes.fields = {{"value", store::PropType::of(store::PropKind::F64), true},
                  {"group", store::PropType::of(store::PropKind::Categorical), true}};
  auto b = store::new_dataset_builder(root, "mapping-bench", false, nodes, edges, true);
  if (!b) {
    fmt::print("builder: {}\n", b.error().display());
    return nullptr;
  }
  std::vector<store::PropValue> cells(2);
  std::string id;
  for (std::size_t i = 0; i < v.value.size(); ++i) {
    id = fmt::format("n{}", i);
    cells[0] = store::PropValue::F64{v.value[i]};
    cells[1] = store::PropValue::Str{fmt::format("g{}", v.group[i])};
    if (auto r = store::push_node_row(*b, store::IdRef{std::string_view(id)}, cells); !r) {
      fmt::print("row {}: {}\n", i, r.error().display());
      return nullptr;
    }
  }
  auto done = store::finish_dataset_build(std::move(*b), {}, {}, store::Provenance{},
                                          orbel::core::MemoryBudget(std::uint64_t{1} << 36));
  if (!done) {
    fmt::print("finish: {}\n", done.error().display());
    return nullptr;
  }
  auto ds = store::open_dataset(root);
  return ds ? *ds : nullptr;
}

std::optional<std::map<std::string, double>> run_peer(fs::path const& values, fs::path const& codes) {
  auto const script = orbel::bench::peer_script_path("mapping_numpy.py");
  auto run = orbel::bench::run_metric_command(fmt::format("/usr/bin/python3 '{}' '{}' '{}' {} 3 2>/dev/null",
                                                          script.string(), values.string(), codes.string(), kThreshold));
  if (!run.exit_ok || run.metrics.size() < 5) return std::nullopt;
  return run.metrics;
}

}  // namespace

int main(int argc, char** argv) {
  auto const dir = orbel::bench::take_folder_argument(argc, argv);
  benchmark::Initialize(&argc, argv);
  orbel::core::init_global_pool();
  std::size_t const all = orbel::core::thread_count();
  auto const threads = orbel::bench::thread_counts("ORBEL_BENCH_MAPPING_THREADS", fmt::format("1,{}", all));
  bool const peers = orbel::bench::peers_enabled("ORBEL_BENCH_MAPPING_PEERS");

  std::size_t const n = node_count();
  NodeValues const values = node_values(n);
  auto const ds = bundle(dir / fmt::format("mapping-bench-{}", n), values);
  if (!ds) return 1;
  auto const values_npy = dir / fmt::format("mapping-bench-{}-value.npy", n);
  auto const codes_npy = dir / fmt::format("mapping-bench-{}-group.npy", n);
  // The bundle's codes are given in order of first appearance; the peer counts
  // the same partition under the generator's codes, which gives the same counts.
  orbel::bench::write_npy(values_npy, values.value, "<f8");
  orbel::bench::write_npy(codes_npy, values.group, "<u4");

  auto positions = std::make_shared<render::Positions>(n);
  orbel::core::parallel_pieces(n, (n + (1 << 20) - 1) >> 20, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    Xoshiro256 rng(item_seed(7, p));
    for (std::size_t i = lo; i < hi; ++i) (*positions)[i] = {float(rng.unit() * 1000), float(rng.unit() * 1000)};
  });
  auto scene_or = render::build_scene(ds, positions, 1);
  if (!scene_or) {
    fmt::print("scene: {}\n", scene_or.error().display());
    return 1;
  }
  auto const scene = std::make_shared<render::Scene>(std::move(*scene_or));

  render::Style quantile = render::default_style();
  quantile.color.source = render::MappingSource::property("value");
  quantile.color.scale = render::ScaleKind::Quantile;
  render::Style jenks = quantile;
  jenks.color.scale = render::ScaleKind::Linear;
  jenks.color.classes = render::Classes{render::ClassMethod::Jenks, 7, {}};
  render::Style categorical = render::default_style();
  categorical.color.source = render::MappingSource::property("group");
  // Built member by member: GCC 12 at -O3 misreads a braced temporary here
  // as possibly uninitialised.
  std::vector<render::Predicate> filter(1);
  filter[0].field = render::Field{render::Field::Kind::Prop, "value"};
  filter[0].op = render::PredicateOp::Ge;
  filter[0].value = fmt::format("{}", kThreshold);

  struct Ours {
    std::string name;
    std::function<bool()> work;  // false: failed
  };
  std::vector<Ours> const ours = {
      {"map_quantile", [&] { return render::map_style(*scene, 1, quantile).has_value(); }},
      {"map_jenks", [&] { return render::map_style(*scene, 1, jenks).has_value(); }},
      {"map_categorical", [&] { return render::map_style(*scene, 1, categorical).has_value(); }},
      {"filter_ge", [&] { return render::evaluate_filter_mask(*ds, filter, {}, nullptr, 1).has_value(); }},
  };
  for (std::size_t t : threads)
    for (Ours const& o : ours) {
      auto const work = o.work;
      benchmark::RegisterBenchmark(fmt::format("{}/{}/t{}", o.name, n, t).c_str(),
                                   [work, t](benchmark::State& state) {
                                     orbel::core::PrivatePool pool(t);
                                     for (auto _ : state)
                                       if (!pool.run(work)) state.SkipWithError("the operation failed");
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }

  std::vector<std::pair<std::string, std::string>> pairs;
  if (peers) {
    if (auto const peer = run_peer(values_npy, codes_npy)) {
      auto const& m = *peer;
      orbel::bench::register_measured(fmt::format("numpy_quantile_stats/{}", n), m.at("stats_s") + m.at("percentile_s"));
      orbel::bench::register_measured(fmt::format("numpy_jenks_stats/{}", n), m.at("stats_s") + m.at("histogram512_s"));
      orbel::bench::register_measured(fmt::format("pandas_value_counts/{}", n), m.at("value_counts_s"));
      orbel::bench::register_measured(fmt::format("numpy_load_compare/{}", n), m.at("load_compare_s"));
      for (std::size_t t : threads) {
        pairs.emplace_back(fmt::format("map_quantile/{}/t{}", n, t), fmt::format("numpy_quantile_stats/{}", n));
        pairs.emplace_back(fmt::format("map_jenks/{}/t{}", n, t), fmt::format("numpy_jenks_stats/{}", n));
        pairs.emplace_back(fmt::format("map_categorical/{}/t{}", n, t), fmt::format("pandas_value_counts/{}", n));
        pairs.emplace_back(fmt::format("filter_ge/{}/t{}", n, t), fmt::format("numpy_load_compare/{}", n));
      }
    } else {
      fmt::print("numpy/pandas peer did not run (python3-numpy, python3-pandas: scripts/install-peers.sh)\n");
    }
  }
  orbel::bench::RatioReporter reporter(std::move(pairs), [] {
    fmt::print("\nours / peer (aims at all threads, 10^7 nodes: map_* <= 0.33, filter_ge <= 0.5)\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
