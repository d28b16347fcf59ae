// The packing stages ("pack components", "place components") of the layout
// entry against the layout they pack, under all four algorithms, on families
// of components:
// - a 20,000-node power-law giant beside 300 small components (trees and
//   paths of 3 to 60 nodes);
// - 100 mid-sized power-law components of 1,570 to 3,570 nodes (257,000
//   nodes), where no giant is laid out alone and every component is packed
//   by its shape;
// - 20 paths of 2,000 nodes, whose clearances are long thin bands;
// - 70 mid-sized components of seven kinds (paths, random trees, grids,
//   random geometric graphs, power-law graphs, dense G(n, p) of mean degree
//   20, stars), ten of each from 257 to 4,096 nodes;
// - one power-law giant of 1,000,000 edges alone, and with
//   ORBEL_BENCH_LARGE=1 of 5,000,000 and 20,000,000 edges (6.7 million
//   nodes), where the packing only measures it (a lone component keeps its
//   positions), so that its passes over one giant decide its time;
// - the generator's graph (`orbel-graph generate --nodes N --edges 3N`: one
//   power-law giant beside many small components and isolated nodes) of
//   1,000,000 edges, and with ORBEL_BENCH_LARGE=1 of 5,000,000 and
//   20,000,000, and of 50,000,000 under the default layout (graph-NE) only.
// Community-first lays out the Leiden partition, run and stored once per
// bundle before its first run (not timed). Each stage is timed from the
// entry's own progress stages, read by a thread that polls the run's
// progress cell every half millisecond. The baseline is the layout itself:
// `solve_s`, from the run's start to its first pack stage less the stages
// that prepare the graph (weak components, stripping leaves), and
// `pack_over_solve` is the pack stages' time against it (the packing must
// never cost more than the layout it packs); `pack_done`/`pack_total` are
// the most components the pack stages were seen to count and their total.
// python3-igraph's layout of the same graph is measured once in the same
// run unless ORBEL_BENCH_PEERS=0: Fruchterman-Reingold (grid) on the
// component families up to 1,000,000 edges, and DrL where it finishes in
// minutes (the giant beside 300 and the paths; it takes over ten minutes on
// the 257,000 nodes of the mid-sized family).

#include <stdlib.h>

#include <array>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/progress.hpp"
#include "gen/bundle.hpp"
#include "analysis/run.hpp"
#include "core/budget.hpp"
#include "core/job.hpp"
#include "gen/params.hpp"
#include "layout/entry.hpp"
#include "peer_metrics.hpp"
#include "plain_bundle.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace {

namespace fs = std::filesystem;

struct Edges {
  std::vector<std::uint32_t> src, dst;
  std::uint32_t nodes = 0;
  void add(std::uint32_t u, std::uint32_t v) { src.push_back(u), dst.push_back(v); }
};

struct Lcg {
  std::uint64_t s;
  std::uint32_t next(std::uint32_t bound) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((s >> 33) % bound);
  }
};

// Preferential attachment, three edges per new node, from node `e.nodes`
// on: a hub-heavy component whose layouts draw edges many times longer than
// its nodes stand apart.
void add_power_law(Edges& e, std::uint32_t n, Lcg& rng) {
  std::uint32_t const b = e.nodes;
  std::vector<std::uint32_t> ends;
  ends.reserve(std::size_t(n) * 6);
  for (std::uint32_t v = 1; v < n; ++v) {
    std::uint32_t const links = v < 3 ? 1 : 3;
    for (std::uint32_t k = 0; k < links; ++k) {
      std::uint32_t const t = ends.empty() ? 0 : ends[rng.next(static_cast<std::uint32_t>(ends.size()))];
      if (t == v) continue;
      e.add(b + v, b + t), ends.push_back(v), ends.push_back(t);
    }
  }
  e.nodes += n;
}

Edges giant_beside_small(std::uint32_t giant, std::uint32_t small) {
  Edges e;
  Lcg rng{17};
  add_power_law(e, giant, rng);
  for (std::uint32_t c = 0; c < small; ++c) {
    std::uint32_t const n = 3 + rng.next(58), b = e.nodes;
    bool const path = c % 3 == 0;
    for (std::uint32_t v = 1; v < n; ++v) e.add(b + (path ? v - 1 : rng.next(v)), b + v);
    e.nodes += n;
  }
  return e;
}

Edges mid_sized(std::uint32_t count) {
  Edges e;
  Lcg rng{29};
  for (std::uint32_t c = 0; c < count; ++c) add_power_law(e, 1570 + 20 * c, rng);
  return e;
}

Edges paths(std::uint32_t count, std::uint32_t length) {
  Edges e;
  for (std::uint32_t c = 0; c < count; ++c) {
    for (std::uint32_t v = 1; v < length; ++v) e.add(e.nodes + v - 1, e.nodes + v);
    e.nodes += length;
  }
  return e;
}

Edges one_giant(std::uint64_t edges) {
  Edges e;
  Lcg rng{41};
  add_power_law(e, static_cast<std::uint32_t>(edges / 3), rng);
  return e;
}

// Ten components of each of seven kinds, from 257 to 4,096 nodes (sizes
// spaced evenly in their logarithm), the kinds interleaved.
Edges mixed_kinds() {
  Edges e;
  Lcg rng{53};
  for (int k = 0; k < 10; ++k) {
    auto const n = static_cast<std::uint32_t>(std::lround(257.0 * std::pow(4096.0 / 257.0, k / 9.0)));
    for (int kind = 0; kind < 7; ++kind) {
      std::uint32_t const b = e.nodes;
      switch (kind) {
        case 0:  // path
          for (std::uint32_t v = 1; v < n; ++v) e.add(b + v - 1, b + v);
          e.nodes += n;
          break;
        case 1:  // random recursive tree
          for (std::uint32_t v = 1; v < n; ++v) e.add(b + rng.next(v), b + v);
          e.nodes += n;
          break;
        case 2: {  // grid, as near square as n allows
          auto const w = static_cast<std::uint32_t>(std::ceil(std::sqrt(double(n))));
          for (std::uint32_t v = 0; v < n; ++v) {
            if (v % w + 1 < w && v + 1 < n) e.add(b + v, b + v + 1);
            if (v + w < n) e.add(b + v, b + v + w);
          }
          e.nodes += n;
          break;
        }
        case 3: {  // random geometric in the unit square, mean degree about 14
          std::vector<std::array<double, 2>> p(n);
          for (auto& q : p) q = {rng.next(1u << 30) / double(1u << 30), rng.next(1u << 30) / double(1u << 30)};
          double const r2 = 14.0 / (3.14159265358979 * n);
          for (std::uint32_t u = 0; u < n; ++u)
            for (std::uint32_t v = u + 1; v < n; ++v) {
              double const dx = p[u][0] - p[v][0], dy = p[u][1] - p[v][1];
              if (dx * dx + dy * dy < r2) e.add(b + u, b + v);
            }
          e.nodes += n;
          break;
        }
        case 4:
          add_power_law(e, n, rng);
          break;
        case 5:  // dense G(n, p), mean degree 20, on a path so that it is one component
          for (std::uint32_t v = 1; v < n; ++v) e.add(b + v - 1, b + v);
          for (std::uint64_t m = 0; m < std::uint64_t(n) * 9; ++m) {
            std::uint32_t const u = rng.next(n), v = rng.next(n);
            if (u != v) e.add(b + u, b + v);
          }
          e.nodes += n;
          break;
        default:  // star
          for (std::uint32_t v = 1; v < n; ++v) e.add(b, b + v);
          e.nodes += n;
      }
    }
  }
  return e;
}

// The scratch folder of this run, removed when the program ends.
struct Scratch {
  fs::path dir = fs::temp_directory_path() / fmt::format("orbel-packing-bench-{}", ::getpid());
  Scratch() { fs::create_directories(dir); }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
fs::path scratch() {
  static Scratch const s;
  return s.dir;
}

// One layout run: its seconds, those of the stages that prepare the graph,
// of the solve (up to the first pack stage) and of the pack stages ("pack
// components", then "place components", which lasts to the end of the run:
// the closest pair the status names is measured in the packed positions).
struct Timed {
  double run = 0, prep = 0, solve = 0, pack = 0;
  std::uint64_t pack_done = 0, pack_total = 0;  // the most the pack stages were seen to count, of their total
};

bool pack_stage(std::string const& stage) { return stage == "pack components" || stage == "place components"; }
bool prep_stage(std::string const& stage) {
  return stage == "weak components" || stage == "strip leaves and connectors" ||
         stage == "load the layout to anchor to";
}

// Community-first's partition, stored once per bundle.
void ensure_leiden(orbel::store::Dataset const& ds) {
  if (auto meta = orbel::analysis::load_result_meta(ds, "leiden"); meta && meta->analysis == "leiden") return;
  auto run = orbel::analysis::run_analysis_by_name(ds, orbel::analysis::new_analysis_request("leiden"),
                                                   orbel::core::new_job_handle("leiden"),
                                                   orbel::core::MemoryBudget(std::uint64_t{1} << 36));
  if (!run) throw std::runtime_error("leiden: " + run.error().display());
}

Timed timed_run(orbel::store::Dataset const& ds, orbel::store::AlgorithmId id) {
  if (id == orbel::store::AlgorithmId::CommunityFirst) ensure_leiden(ds);
  auto params = orbel::store::layout_params_for_algorithm(id);
  orbel::core::ProgressCell const cell("layout");
  orbel::layout::LayoutHooks hooks;
  hooks.progress = &cell;
  std::atomic<bool> done{false};
  using Clock = std::chrono::steady_clock;
  Clock::time_point pack_start{};
  bool packing = false;
  double prep = 0;
  Timed t;
  auto const t0 = Clock::now();
  std::thread watch([&] {
    std::string stage;
    Clock::time_point since = t0;
    while (!done.load()) {
      auto const snap = orbel::core::progress_snapshot(cell);
      auto const now = Clock::now();
      if (snap.stage != stage) {
        if (prep_stage(stage)) prep += std::chrono::duration<double>(now - since).count();
        if (pack_stage(snap.stage) && !packing) packing = true, pack_start = now;
        stage = snap.stage, since = now;
      }
      if (pack_stage(snap.stage)) {
        t.pack_done = std::max(t.pack_done, snap.done);
        t.pack_total = std::max(t.pack_total, snap.total.value_or(0));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  auto r = orbel::layout::run_layout(ds, params, hooks);
  auto const t1 = Clock::now();
  done.store(true);
  watch.join();
  if (!r) throw std::runtime_error(r.error().display());
  t.run = std::chrono::duration<double>(t1 - t0).count();
  t.prep = prep;
  if (packing) {
    t.pack = std::chrono::duration<double>(t1 - pack_start).count();
    t.solve = std::chrono::duration<double>(pack_start - t0).count() - prep;
  } else {
    t.solve = t.run - prep;
  }
  return t;
}

// A family's bundle and the "u v" edge list its peers read.
struct Family {
  orbel::store::DatasetHandle ds;
  fs::path edges;
  std::uint32_t nodes = 0;
  std::map<std::string, double> peer_s;  // by peer, measured once per run
};

Family& family(std::string const& name, Edges (*make)()) {
  static std::map<std::string, Family> families;
  auto it = families.find(name);
  if (it != families.end()) return it->second;
  Edges const e = make();
  Family f;
  f.ds = orbel::bench::integer_id_bundle(scratch() / name, e.nodes, e.src, e.dst, false);
  f.nodes = e.nodes;
  f.edges = scratch() / (name + ".txt");
  {
    std::FILE* out = std::fopen(f.edges.c_str(), "w");
    if (out == nullptr) throw std::runtime_error("cannot write " + f.edges.string());
    for (std::size_t i = 0; i < e.src.size(); ++i) std::fprintf(out, "%u %u\n", e.src[i], e.dst[i]);
    std::fclose(out);
  }
  return families.emplace(name, std::move(f)).first->second;
}

void report(benchmark::State& state, Timed const& t) {
  state.counters["run_s"] = t.run;
  state.counters["prep_s"] = t.prep;
  state.counters["solve_s"] = t.solve;
  state.counters["pack_s"] = t.pack;
  state.counters["pack_done"] = double(t.pack_done);
  state.counters["pack_total"] = double(t.pack_total);
  state.counters["pack_over_solve"] = t.solve > 0 ? t.pack / t.solve : 0.0;
}

// The peers' layouts of the family, once per run, as counters of each
// benchmark over it: its seconds and the pack stage against it.
void report_peers(benchmark::State& state, Family& f, Timed const& t, std::vector<std::string> const& kinds) {
  if (!orbel::bench::peers_wanted()) return;
  for (auto const& kind : kinds) {
    if (!f.peer_s.contains(kind)) {
      auto peer = orbel::bench::run_timed_peer("layout_igraph.py", {kind, f.edges.string(), std::to_string(f.nodes)});
      f.peer_s[kind] = peer ? peer->kernel : 0.0;
    }
    double const s = f.peer_s[kind];
    if (s <= 0) continue;
    state.counters["igraph_" + kind + "_s"] = s;
    state.counters["pack_over_igraph_" + kind] = t.pack / s;
  }
}

void BM_Family(benchmark::State& state, Edges (*make)(), char const* name, orbel::store::AlgorithmId id,
               std::vector<std::string> peers) {
  Family& f = family(name, make);
  Timed t;
  for (auto _ : state) t = timed_run(*f.ds, id);
  report(state, t);
  report_peers(state, f, t, peers);
}

Edges giant_300() { return giant_beside_small(20000, 300); }
Edges mid_100() { return mid_sized(100); }
Edges paths_20() { return paths(20, 2000); }
Edges giant_1m_edges() { return one_giant(1'000'000); }

bool large_wanted(benchmark::State& state, char const* what) {
  char const* large = std::getenv("ORBEL_BENCH_LARGE");
  if (large != nullptr && std::string(large) == "1") return true;
  state.SkipWithError(fmt::format("set ORBEL_BENCH_LARGE=1 for {}", what).c_str());
  for (auto _ : state) {
  }
  return false;
}

// One power-law giant of `edges` edges, without a peer: igraph's layouts of
// millions of nodes take hours. Each size's bundle is built once and kept
// for the algorithms after the first.
void BM_OneGiant(benchmark::State& state, std::uint64_t edges, orbel::store::AlgorithmId id) {
  if (!large_wanted(state, fmt::format("a giant of {} edges", edges).c_str())) return;
  static std::map<std::uint64_t, orbel::store::DatasetHandle> bundles;
  auto& ds = bundles[edges];
  if (!ds) {
    Edges e = one_giant(edges);
    ds = orbel::bench::integer_id_bundle(scratch() / fmt::format("giant-{}", edges), e.nodes, e.src, e.dst, false);
  }
  Timed t;
  for (auto _ : state) t = timed_run(*ds, id);
  report(state, t);
}

// The generator's graph of `edges` edges and a third as many nodes, as
// `orbel-graph generate --nodes N --edges 3N` makes it: one power-law giant
// beside many small components and isolated nodes. Each size's bundle is
// built once and kept for the algorithms after the first.
void BM_Generated(benchmark::State& state, std::uint64_t edges, orbel::store::AlgorithmId id) {
  if (edges > 1'000'000 && !large_wanted(state, fmt::format("the generator's graph of {} edges", edges).c_str()))
    return;
  static std::map<std::uint64_t, orbel::store::DatasetHandle> bundles;
  auto& ds = bundles[edges];
  if (!ds) {
    orbel::gen::GeneratorParams params;
    params.nodes = edges / 3, params.edges = edges, params.mixing = orbel::gen::kCommandLineMixing;
    auto root = orbel::gen::write_generated_bundle(params, scratch() / fmt::format("generated-{}", edges));
    if (!root) {
      state.SkipWithError(root.error().display().c_str());
      return;
    }
    auto opened = orbel::store::open_dataset(*root);
    if (!opened) {
      state.SkipWithError(opened.error().display().c_str());
      return;
    }
    ds = *opened;
  }
  Timed t;
  for (auto _ : state) t = timed_run(*ds, id);
  report(state, t);
}

using orbel::store::AlgorithmId;
std::vector<std::string> const kBothPeers{"drl", "fr"};
std::vector<std::string> const kFr{"fr"};
std::vector<std::string> const kNoPeers{};

#define ORBEL_PACK_FAMILY(make, peers)                                                                         \
  BENCHMARK_CAPTURE(BM_Family, make##_graph_ne, make, #make, AlgorithmId::GraphNe, peers)                     \
      ->Unit(benchmark::kSecond)->Iterations(1);                                                              \
  BENCHMARK_CAPTURE(BM_Family, make##_snap_tfdp, make, #make, AlgorithmId::SnapTfdp, peers)                   \
      ->Unit(benchmark::kSecond)->Iterations(1);                                                              \
  BENCHMARK_CAPTURE(BM_Family, make##_multilevel, make, #make, AlgorithmId::Multilevel, peers)                \
      ->Unit(benchmark::kSecond)->Iterations(1);                                                              \
  BENCHMARK_CAPTURE(BM_Family, make##_community_first, make, #make, AlgorithmId::CommunityFirst, peers)       \
      ->Unit(benchmark::kSecond)->Iterations(1)

#define ORBEL_PACK_SIZE(bench, edges, name)                                                                   \
  BENCHMARK_CAPTURE(bench, name##_graph_ne, edges, AlgorithmId::GraphNe)->Unit(benchmark::kSecond)             \
      ->Iterations(1);                                                                                        \
  BENCHMARK_CAPTURE(bench, name##_snap_tfdp, edges, AlgorithmId::SnapTfdp)->Unit(benchmark::kSecond)           \
      ->Iterations(1);                                                                                        \
  BENCHMARK_CAPTURE(bench, name##_multilevel, edges, AlgorithmId::Multilevel)->Unit(benchmark::kSecond)        \
      ->Iterations(1);                                                                                        \
  BENCHMARK_CAPTURE(bench, name##_community_first, edges, AlgorithmId::CommunityFirst)                        \
      ->Unit(benchmark::kSecond)->Iterations(1)

ORBEL_PACK_SIZE(BM_Generated, 1'000'000, generated_1m_edges);
ORBEL_PACK_SIZE(BM_Generated, 5'000'000, generated_5m_edges);
ORBEL_PACK_SIZE(BM_Generated, 20'000'000, generated_20m_edges);
BENCHMARK_CAPTURE(BM_Generated, generated_50m_edges_graph_ne, 50'000'000, AlgorithmId::GraphNe)
    ->Unit(benchmark::kSecond)->Iterations(1);
ORBEL_PACK_FAMILY(giant_300, kBothPeers);
ORBEL_PACK_FAMILY(mid_100, kFr);
ORBEL_PACK_FAMILY(paths_20, kBothPeers);
ORBEL_PACK_FAMILY(mixed_kinds, kFr);
ORBEL_PACK_FAMILY(giant_1m_edges, kFr);
ORBEL_PACK_SIZE(BM_OneGiant, 5'000'000, giant_5m_edges);
ORBEL_PACK_SIZE(BM_OneGiant, 20'000'000, giant_20m_edges);

}  // namespace

BENCHMARK_MAIN();
