// The temporal analysis and the version comparison beside their peers, in
// one run. Input: a "u v" edge list (bench/gen_pareto_graph.py: 1 M nodes,
// 10 M edges). The edges get start times drawn uniformly over 63 weeks (the
// first at 0, the second at 63 weeks, so `slice` = 7d gives 64 slices) and
// are built into a bundle; a second bundle holds a revision with 1 % of the
// node IDs and 5 % of the edges replaced.
//
// Temporal: wall time per stage (per-slice Leiden, bootstrap with B = 10,
// MIDAS-R with its edges per second, the two-path shares) and the whole run's
// peak memory against its reservation; the per-slice Leiden stage beside
// python3-igraph's community_leiden (modularity, n_iterations = -1) on the
// same 64 slice graphs, time and modularity per slice. Diff: diff_versions
// beside a numpy / pandas script doing the same key work (unique packed pair
// keys, isin, the node-ID join, the in-degree z changes).
//
//   temporal_bench EDGE_LIST WORK_DIR
//
// Threads: ORBEL_THREADS (aim: 8). ORBEL_BENCH_PEERS=0 skips the peers.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/params.hpp"
#include "analysis/partition_quality.hpp"
#include "analysis/registry.hpp"
#include "analysis/temporal_communities.hpp"
#include "analysis/temporal_events.hpp"
#include "analysis/temporal_midas.hpp"
#include "analysis/temporal_run.hpp"
#include "analysis/temporal_slices.hpp"
#include "analysis/version_diff.hpp"
#include "core/budget.hpp"
#include "core/job.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "peer_metrics.hpp"
#include "store/builder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orbel;
using bench::seconds_of;

constexpr std::int64_t kWeek = 7LL * 86'400'000'000LL;
constexpr std::uint64_t kTimeSeed = 63;

double peak_rss_gib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / (1024.0 * 1024.0);
}

bool read_edges(std::string const& path, std::vector<std::uint32_t>& src, std::vector<std::uint32_t>& dst,
                std::uint64_t& n) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  unsigned long a = 0, b = 0;
  n = 0;
  while (std::fscanf(f, "%lu %lu", &a, &b) == 2) {
    src.push_back(static_cast<std::uint32_t>(a));
    dst.push_back(static_cast<std::uint32_t>(b));
    n = std::max<std::uint64_t>(n, std::max(a, b) + 1);
  }
  std::fclose(f);
  return true;
}

// A bundle with integer node IDs `ids` and a start-time role.
bool build_bundle(fs::path const& dest, std::vector<std::int64_t> const& ids, std::vector<std::uint32_t> const& src,
                  std::vector<std::uint32_t> const& dst, std::vector<std::int64_t> const& times) {
  if (fs::exists(dest / "manifest.json")) return true;
  store::EntitySchema edges;
  edges.fields = {store::FieldDef{"at", store::PropType::timestamp("us"), true}};
  auto b = store::new_dataset_builder(dest, dest.filename().string(), true, store::EntitySchema{store::IdType::I64},
                                      edges, true);
  if (!b) return fmt::print(stderr, "{}\n", b.error().display()), false;
  if (!declare_edge_roles(*b, store::EdgeRoles{{}, {}, store::TimeDecl{"at", {}, store::TimeSemantics::Event}}))
    return false;
  for (auto id : ids)
    if (!push_node_row(*b, store::IdRef{id}, {})) return false;
  std::vector<store::PropValue> cell(1);
  for (auto t : times) {
    cell[0] = store::PropValue::I64{t};
    if (!push_edge_row(*b, std::nullopt, cell)) return false;
  }
  auto done = finish_dataset_build(std::move(*b), src, dst, store::Provenance{},
                                   core::MemoryBudget(core::default_memory_limit_bytes()));
  if (!done) return fmt::print(stderr, "{}\n", done.error().display()), false;
  return true;
}

void write_edge_list(fs::path const& path, std::vector<std::int64_t> const& ids, std::vector<std::uint32_t> const& src,
                     std::vector<std::uint32_t> const& dst) {
  std::string text;
  for (std::size_t e = 0; e < src.size(); ++e) text += fmt::format("{} {}\n", ids[src[e]], ids[dst[e]]);
  std::ofstream(path) << text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fmt::print(stderr, "usage: temporal_bench EDGE_LIST WORK_DIR\n");
    return 2;
  }
  fs::path const work = argv[2];
  fs::create_directories(work / "slices");
  std::vector<std::uint32_t> src, dst;
  std::uint64_t n = 0;
  if (!read_edges(argv[1], src, dst, n) || src.size() < 2) {
    fmt::print(stderr, "{}: cannot read at least two edges\n", argv[1]);
    return 1;
  }
  std::uint64_t const m = src.size();
  fmt::print("{}: {} nodes, {} edges, {} threads\n", argv[1], n, m, core::thread_count());

  // Start times over 63 weeks; the revision's node IDs and edges.
  core::Xoshiro256 rng(kTimeSeed);
  std::vector<std::int64_t> times(m);
  for (auto& t : times) t = static_cast<std::int64_t>(rng.below(63 * kWeek + 1));
  times[0] = 0;
  times[1] = 63 * kWeek;
  std::vector<std::int64_t> ids(n), new_ids(n);
  for (std::uint64_t v = 0; v < n; ++v) ids[v] = new_ids[v] = static_cast<std::int64_t>(v);
  // Replaced IDs lie above every original one and stay distinct (v + k·n).
  for (std::uint64_t k = 0; k < n / 100; ++k) new_ids[rng.below(n)] += static_cast<std::int64_t>(n);
  auto new_src = src, new_dst = dst;
  for (std::uint64_t k = 0; k < m / 20; ++k) {
    auto const e = rng.below(m);
    new_src[e] = static_cast<std::uint32_t>(rng.below(n));
    new_dst[e] = static_cast<std::uint32_t>(rng.below(n));
  }
  double const build_s = seconds_of([&] {
    build_bundle(work / "older", ids, src, dst, times);
    build_bundle(work / "newer", new_ids, new_src, new_dst, times);
  });
  fmt::print("bundles built in {:.1f} s\n", build_s);
  auto older = store::open_dataset(work / "older");
  auto newer = store::open_dataset(work / "newer");
  if (!older || !newer) {
    fmt::print(stderr, "cannot open the bundles\n");
    return 1;
  }
  auto view = analysis::build_full_view(**older, {});
  if (!view) return 1;
  auto const& g = view->arrays;

  // ---- Temporal stages ----------------------------------------------------
  auto const spans = analysis::edge_time_spans(g);
  auto slicing = analysis::slice_timeline(*view, spans, static_cast<std::uint64_t>(kWeek));
  if (!slicing) {
    fmt::print(stderr, "{}\n", slicing.error().display());
    return 1;
  }
  fmt::print("{} slices\n", slicing->count);
  std::vector<std::vector<std::uint32_t>> labels;
  std::vector<double> slice_seconds, slice_modularity;
  for (std::uint64_t s = 0; s < slicing->count; ++s) {
    double const secs = seconds_of([&] {
      labels.push_back(*analysis::slice_leiden(g, slicing->edges[s], s, {1, false}, std::nullopt, nullptr));
    });
    auto const sg = analysis::build_slice_graph(n, analysis::slice_edge_pairs(g, slicing->edges[s]));
    slice_seconds.push_back(secs);
    slice_modularity.push_back(analysis::partition_quality(sg, labels.back(), 1.0).modularity);
    std::string text;
    for (auto e : slicing->edges[s])
      if (g.src[e] != g.dst[e]) text += fmt::format("{} {}\n", g.src[e], g.dst[e]);
    std::ofstream(work / "slices" / fmt::format("slice{}.txt", s)) << text;
  }
  double leiden_total = 0;
  for (double x : slice_seconds) leiden_total += x;
  fmt::print("  per-slice Leiden     {:>9.3f} s\n", leiden_total);

  std::vector<analysis::TemporalEvent> events;
  for (std::uint64_t s = 1; s < slicing->count; ++s) {
    auto step = analysis::detect_events(labels[s - 1], labels[s], s, 20);
    events.insert(events.end(), step.begin(), step.end());
  }
  analysis::BootstrapSettings const boot{10, 0.9, 20, {1, false}, core::thread_count()};
  double const boot_s = seconds_of([&] {
    (void)analysis::bootstrap_significance(g, slicing->edges, labels, events, boot, nullptr);
  });
  fmt::print("  bootstrap B = 10     {:>9.3f} s  ({} events)\n", boot_s, events.size());
  analysis::ScoredEdges scored;
  std::vector<double> scores;
  double const midas_s = seconds_of([&] {
    scored = analysis::midas_scored_edges(*view);
    scores = analysis::midas_r_scores(scored.edges, analysis::midas_tick(kWeek), 1, analysis::kMidasDecay);
  });
  fmt::print("  MIDAS-R              {:>9.3f} s  ({:.2f} M edges/s)\n", midas_s,
             static_cast<double>(scored.ids.size()) / midas_s / 1e6);
  double const two_path_s = seconds_of([&] {
    auto t = analysis::edge_start_times(g);
    (void)analysis::two_path_counts(g, t);
    analysis::shuffle_edge_times(t, 1);
    (void)analysis::two_path_counts(g, t);
  });
  fmt::print("  two-path shares      {:>9.3f} s\n", two_path_s);

  // The whole run with its memory reservation.
  auto const* temporal = analysis::registry_find("temporal");
  auto params = analysis::resolve_params_from_texts(*temporal, {});
  core::MemoryBudget budget(core::default_memory_limit_bytes());
  auto job = core::new_job_handle("temporal");
  double const run_s = seconds_of([&] {
    auto r = analysis::run_temporal(analysis::RunContext{*view, *params, job, budget});
    if (!r) fmt::print(stderr, "run: {}\n", r.error().display());
  });
  fmt::print("  whole run            {:>9.3f} s  reservation {:.2f} GiB  peak RSS {:.2f} GiB\n", run_s,
             static_cast<double>(budget.peak()) / double(core::kGiB), peak_rss_gib());

  // ---- Diff -----------------------------------------------------------------
  analysis::VersionDiff diff;
  double const diff_s = seconds_of([&] { diff = *analysis::diff_versions(**older, **newer, nullptr); });
  fmt::print("  diff_versions        {:>9.3f} s  (+{} -{} nodes, +{} -{} pairs)\n", diff_s, diff.nodes_added,
             diff.nodes_removed, diff.pairs_added, diff.pairs_removed);

  if (!bench::peers_wanted()) return 0;
  // Per-slice figures: the peer's METRIC lines read directly, so that the
  // 128 of them are not printed on one line.
  auto igraph = bench::run_peer_metrics("temporal_peers.py",
                                        {"leiden", (work / "slices").string(), std::to_string(slicing->count)});
  if (!igraph) {
    fmt::print("  peer python3-igraph did not run (scripts/install-peers.sh)\n");
  } else {
    double worst = 1e300;
    for (std::uint64_t s = 0; s < slicing->count; ++s) {
      auto const q = igraph->find(fmt::format("modularity{}", s));
      auto const t = igraph->find(fmt::format("seconds{}", s));
      if (q == igraph->end() || t == igraph->end()) continue;
      double const theirs = std::stod(q->second);
      worst = std::min(worst, slice_modularity[s] - theirs);
      fmt::print("    slice {:>2}: ours {:>8.3f} s  Q {:.5f}   igraph {:>8.3f} s  Q {:.5f}\n", s, slice_seconds[s],
                 slice_modularity[s], std::stod(t->second), theirs);
    }
    double const peer_total = std::stod(igraph->at("algorithm_s"));
    fmt::print("  peer python3-igraph  {:>9.3f} s\n", peer_total);
    fmt::print("per-slice Leiden / python3-igraph   {:>6.2f} x   (aim 0.33 x); lowest Q difference {:+.5f} (aim >= -0.005)\n",
               leiden_total / peer_total, worst);
  }
  write_edge_list(work / "older.txt", ids, src, dst);
  write_edge_list(work / "newer.txt", new_ids, new_src, new_dst);
  std::ofstream(work / "older_nodes.txt") << fmt::format("{}\n", fmt::join(ids, "\n"));
  std::ofstream(work / "newer_nodes.txt") << fmt::format("{}\n", fmt::join(new_ids, "\n"));
  auto pandas = bench::run_timed_peer("temporal_peers.py", {"diff", work.string()});
  if (pandas) fmt::print("diff_versions / numpy+pandas        {:>6.2f} x   (aim 0.25 x)\n", diff_s / pandas->kernel);
  return 0;
}
