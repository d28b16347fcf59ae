// The packing stages ("pack components", "place components") of the layout
// entry against the layout run they belong to, on families of components:
// - a 20,000-node power-law giant beside 300 small components (trees and
//   paths of 3 to 60 nodes);
// - 100 mid-sized power-law components of 1,570 to 3,570 nodes (257,000
//   nodes), where no giant is laid out alone and every component is packed
//   by its shape;
// - 20 paths of 2,000 nodes, whose clearances are long thin bands;
// - one power-law giant of 1,000,000 edges, and with ORBEL_BENCH_LARGE=1 of
//   5,000,000 and 20,000,000 edges (6.7 million nodes), under multilevel,
//   where the pack stage's passes over one giant decide its time; and the
//   generator's default graph (1,000,000 nodes, about 850,000 components)
//   under graph-NE.
// The component families run under multilevel, SNAP-tFDP and graph-NE
// (community-first packs its pieces through the same stage but needs a
// stored partition first). The stage is timed from the entry's own progress
// stages, read by a thread that polls the run's progress cell every half
// millisecond; the baselines are the run itself (the figure to read is the
// pack stage's share of it: the packing must never cost more than the
// layout it packs) and python3-igraph's layout of the same graph, measured
// once in the same run unless ORBEL_BENCH_PEERS=0: Fruchterman-Reingold
// (grid) on every family up to 1,000,000 edges, and DrL where it finishes in
// minutes (the giant beside 300 and the paths; it takes over ten minutes on
// the 257,000 nodes of the mid-sized family).

#include <stdlib.h>

#include <atomic>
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

// One layout run, with the seconds it spent packing: the stages "pack
// components" (measures) and "place components", which lasts to the end of
// the run (the layout's description, measured on its largest component, is
// counted with the packing).
struct Timed {
  double run = 0, pack = 0;
  std::uint64_t pack_count = 0;  // the most components the placing was seen to count
};

Timed timed_run(orbel::store::Dataset const& ds, orbel::store::AlgorithmId id) {
  auto params = orbel::store::layout_params_for_algorithm(id);
  orbel::core::ProgressCell const cell("layout");
  orbel::layout::LayoutHooks hooks;
  hooks.progress = &cell;
  std::atomic<bool> done{false};
  using Clock = std::chrono::steady_clock;
  Clock::time_point pack_start{}, pack_end{};
  std::uint64_t pack_count = 0;
  std::thread watch([&] {
    bool in_pack = false;
    while (!done.load()) {
      auto const snap = orbel::core::progress_snapshot(cell);
      bool const now = snap.stage == "pack components" || snap.stage == "place components";
      if (now && !in_pack) pack_start = Clock::now();
      if (!now && in_pack) pack_end = Clock::now();
      if (snap.stage == "place components") pack_count = std::max(pack_count, snap.done);
      in_pack = now;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (in_pack) pack_end = Clock::now();
  });
  auto const t0 = Clock::now();
  auto r = orbel::layout::run_layout(ds, params, hooks);
  auto const t1 = Clock::now();
  done.store(true);
  watch.join();
  if (!r) throw std::runtime_error(r.error().display());
  Timed t;
  t.run = std::chrono::duration<double>(t1 - t0).count();
  if (pack_end > pack_start) t.pack = std::chrono::duration<double>(pack_end - pack_start).count();
  t.pack_count = pack_count;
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
  state.counters["pack_s"] = t.pack;
  state.counters["pack_count"] = double(t.pack_count);
  // The baseline: the rest of the run, the layout the stage packs.
  state.counters["pack_over_layout"] = t.run > t.pack ? t.pack / (t.run - t.pack) : 0.0;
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

// One power-law giant of `edges` edges under multilevel, without a peer:
// igraph's layouts of millions of nodes take hours.
void BM_OneGiant(benchmark::State& state, std::uint64_t edges) {
  if (!large_wanted(state, fmt::format("a giant of {} edges", edges).c_str())) return;
  Edges e = one_giant(edges);
  auto const ds = orbel::bench::integer_id_bundle(scratch() / fmt::format("giant-{}", edges), e.nodes, e.src, e.dst,
                                                  false);
  e = {};
  Timed t;
  for (auto _ : state) t = timed_run(*ds, orbel::store::AlgorithmId::Multilevel);
  report(state, t);
}

void BM_PackGenerated1M(benchmark::State& state) {
  if (!large_wanted(state, "the generator's 1,000,000-node graph")) return;
  // As `orbel-graph generate` makes it by default.
  orbel::gen::GeneratorParams params;
  params.nodes = 1000000, params.edges = 3000000, params.mixing = orbel::gen::kCommandLineMixing;
  auto root = orbel::gen::write_generated_bundle(params, scratch() / "generated-1m");
  if (!root) {
    state.SkipWithError(root.error().display().c_str());
    return;
  }
  auto ds = orbel::store::open_dataset(*root);
  if (!ds) {
    state.SkipWithError(ds.error().display().c_str());
    return;
  }
  Timed t;
  for (auto _ : state) t = timed_run(**ds, orbel::store::AlgorithmId::GraphNe);
  report(state, t);
}

using orbel::store::AlgorithmId;
std::vector<std::string> const kBothPeers{"drl", "fr"};
std::vector<std::string> const kDrl{"drl"};
std::vector<std::string> const kFr{"fr"};

#define ORBEL_PACK_FAMILY(make, peers)                                                                         \
  BENCHMARK_CAPTURE(BM_Family, make##_graph_ne, make, #make, AlgorithmId::GraphNe, peers)                     \
      ->Unit(benchmark::kSecond)->Iterations(1);                                                              \
  BENCHMARK_CAPTURE(BM_Family, make##_multilevel, make, #make, AlgorithmId::Multilevel, peers)                \
      ->Unit(benchmark::kSecond)->Iterations(1);                                                              \
  BENCHMARK_CAPTURE(BM_Family, make##_snap_tfdp, make, #make, AlgorithmId::SnapTfdp, peers)                   \
      ->Unit(benchmark::kSecond)->Iterations(1)

ORBEL_PACK_FAMILY(giant_300, kBothPeers);
ORBEL_PACK_FAMILY(mid_100, kFr);
ORBEL_PACK_FAMILY(paths_20, kBothPeers);
BENCHMARK_CAPTURE(BM_Family, giant_1m_edges_multilevel, giant_1m_edges, "giant_1m_edges", AlgorithmId::Multilevel,
                  kFr)
    ->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_OneGiant, giant_5m_edges, 5'000'000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_OneGiant, giant_20m_edges, 20'000'000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PackGenerated1M)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
