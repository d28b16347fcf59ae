// The lens, the community profile and communities over time, each beside a
// baseline measured in the same run.
//
//   app_views2_bench [FOLDER] [benchmark flags]
//
// Rows:
// - lens_<mode>: one frame of the lens over 40,000 nodes and 30,000 edges
//   (all under it) at 2 pixels per point, beside plain_lens (40,000
//   AddCircleFilled and 30,000 AddLine in the same frame). Aim: within
//   1.5 x plain_lens and under 8 ms.
// - profile/<members>/t<threads>: compute_community_profile for groups of
//   10^2, 10^4 and 10^6 members of a graph of ORBEL_BENCH_APP_VIEWS2_EDGES
//   edges (10^7 by default) over 2 x 10^6 nodes, beside scan/<members> (one
//   sequential pass over the group's out and in rows reading each
//   neighbour's label: the floor) and, with python3-numpy, numpy/<members>
//   (the same counts and per-label tallies by vectorised gathers on the same
//   CSR arrays). Aims on 8 threads: at least 5 x faster than numpy, within
//   3 x the floor.
// - over_time/t<threads>: the over-time record (bars, flows, colours) of 12
//   slices of ORBEL_BENCH_APP_VIEWS2_NODES labels (10^7 by default), held in
//   memory, beside numpy_over_time (pair codes and `unique` counts per slice
//   pair). Aim: at least 3 x faster than numpy.
// - track/t<threads>: track_communities_over_time on a bundle of as many
//   nodes whose stored "temporal" result holds those 12 slices, reading the
//   slice columns and the slices table each time, beside
//   numpy_over_time_read (the numpy work with the slices read from their
//   files each time). Aim: at least 3 x faster than numpy.
// ORBEL_BENCH_APP_VIEWS2_PEERS=0 skips numpy. The bundle and the peer's
// input files live in FOLDER (the temporary folder by default) and are
// removed at exit.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "app/state/app_state.hpp"
#include "app/views/communities_over_time.hpp"
#include "app/views/community_profile.hpp"
#include "app/views/lens.hpp"
#include "core/budget.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "imgui_bench_context.hpp"
#include "peer_metrics.hpp"
#include "ratio_reporter.hpp"
#include "render/scene.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace {

namespace fs = std::filesystem;
namespace app = orbel::app;
namespace render = orbel::render;
namespace store = orbel::store;
namespace core = orbel::core;
using orbel::core::Xoshiro256;

constexpr std::uint32_t kLensNodes = 40000, kLensEdges = 30000;
constexpr std::uint32_t kProfileNodes = 2'000'000;
constexpr std::uint64_t kGroupSizes[] = {100, 10'000, 1'000'000};

std::uint64_t env_count(char const* variable, std::uint64_t fallback) {
  char const* v = std::getenv(variable);
  if (!v || !*v) return fallback;
  return std::strtoull(v, nullptr, 10);
}

// A bundle of `nodes` nodes with the given edges, built in `dir`.
store::DatasetHandle build_bundle(fs::path const& dir, std::uint32_t nodes, std::vector<std::uint32_t> const& src,
                                  std::vector<std::uint32_t> const& dst) {
  store::EntitySchema node_schema, edge_schema;
  node_schema.id_type = store::IdType::I64;
  auto b = store::new_dataset_builder(dir, "views2", true, node_schema, edge_schema, true);
  if (!b) return nullptr;
  for (std::uint32_t v = 0; v < nodes; ++v)
    if (!store::push_node_row(*b, store::IdRef{static_cast<std::int64_t>(v)}, {})) return nullptr;
  if (!store::push_plain_edge_rows(*b, src.size())) return nullptr;
  auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 34));
  if (!root) return nullptr;
  auto ds = store::open_dataset(*root);
  return ds ? *ds : nullptr;
}

// ---- lens ---------------------------------------------------------------------

struct LensFixture {
  fs::path dir;
  std::unique_ptr<app::AppState> state;
  std::vector<ImVec2> node_points;                    // screen points of the plain row
  std::vector<std::pair<ImVec2, ImVec2>> edge_points;
};

std::unique_ptr<LensFixture> lens_fixture(fs::path const& dir) {
  auto f = std::make_unique<LensFixture>();
  f->dir = dir / "lens";
  Xoshiro256 rng(5);
  // Nodes in a disc of radius 270 world units: under a lens of 140 points at
  // 2 pixels per point and zoom 1 (radius 280).
  auto positions = std::make_shared<render::Positions>(kLensNodes);
  for (auto& p : *positions) {
    double const r = 270.0 * std::sqrt(rng.unit()), a = 6.283185307179586 * rng.unit();
    p = {static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))};
  }
  std::vector<std::uint32_t> src(kLensEdges), dst(kLensEdges);
  for (std::uint32_t e = 0; e < kLensEdges; ++e) {
    src[e] = static_cast<std::uint32_t>(rng.next() % kLensNodes);
    dst[e] = static_cast<std::uint32_t>(rng.next() % kLensNodes);
  }
  auto ds = build_bundle(f->dir, kLensNodes, src, dst);
  if (!ds) return nullptr;
  auto scene = render::build_scene(ds, positions, 1);
  if (!scene) return nullptr;
  app::AppStateOptions options;
  options.program = fs::path("/nonexistent/bin/Orbel");
  f->state = std::make_unique<app::AppState>(std::move(options));
  app::Workspace ws;
  ws.epoch = app::next_workspace_epoch();
  ws.dataset = ds;
  ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
  auto mapping = std::make_shared<render::StyleMapping>();
  mapping->palette.assign(256, render::Rgba{0.3f, 0.6f, 0.9f, 1.0f});
  mapping->color_t = std::make_shared<std::vector<float> const>(kLensNodes, 0.5f);
  auto info = std::make_shared<render::CategoryInfo>();
  info->codes.resize(kLensNodes);
  for (std::uint32_t v = 0; v < kLensNodes; ++v) info->codes[v] = v % 4;
  info->labels = {"a", "b", "c", "d"};
  for (std::uint32_t c = 0; c < 4; ++c) info->count_of_code[c] = kLensNodes / 4;
  mapping->category_info = info;
  mapping->categorical = true;
  ws.style_columns = mapping;
  ws.camera = render::Camera{{0, 0}, 1.0};
  f->state->workspace = std::move(ws);
  f->state->lens_count = 1;
  // The plain row draws the same counts at the same screen points.
  ImVec2 const c(960, 540);
  for (auto const& p : *positions) f->node_points.emplace_back(c.x + p[0] / 2, c.y - p[1] / 2);
  for (std::uint32_t e = 0; e < kLensEdges; ++e) f->edge_points.emplace_back(f->node_points[src[e]], f->node_points[dst[e]]);
  return f;
}

void lens_frame(orbel::bench::ImGuiBenchContext& gui, LensFixture& f, std::uint8_t mode) {
  f.state->lens_kind = mode;
  ImGui::GetIO().MousePos = ImVec2(960, 540);
  gui.full_screen_frame([&] { app::views::draw_lens(*f.state, ImRect(ImVec2(0, 0), ImVec2(1920, 1080)), 2.0f); });
}

void plain_lens_frame(orbel::bench::ImGuiBenchContext& gui, LensFixture const& f) {
  gui.full_screen_frame([&] {
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (auto const& [a, b] : f.edge_points) list->AddLine(a, b, IM_COL32(77, 153, 230, 114), 1.0f);
    for (auto const& p : f.node_points) list->AddCircleFilled(p, 2.5f, IM_COL32(77, 153, 230, 255));
  });
}

// ---- profile --------------------------------------------------------------------

struct ProfileFixture {
  store::DatasetHandle dataset;
  std::vector<std::uint32_t> labels;
  fs::path dir;
};

// Groups: label 0 for the first 10^2 nodes, 1 for the next 10^4, 2 for the
// next 10^6, 3 for the rest.
std::uint32_t group_of_size(std::uint64_t size) {
  for (std::uint32_t g = 0; g < 3; ++g)
    if (kGroupSizes[g] == size) return g;
  return 3;
}

std::unique_ptr<ProfileFixture> profile_fixture(fs::path const& dir, std::uint64_t edges) {
  auto f = std::make_unique<ProfileFixture>();
  f->dir = dir / "profile";
  Xoshiro256 rng(9);
  std::vector<std::uint32_t> src(edges), dst(edges);
  for (std::uint64_t e = 0; e < edges; ++e) {
    src[e] = static_cast<std::uint32_t>(rng.next() % kProfileNodes);
    dst[e] = static_cast<std::uint32_t>(rng.next() % kProfileNodes);
  }
  f->dataset = build_bundle(f->dir, kProfileNodes, src, dst);
  if (!f->dataset) return nullptr;
  f->labels.assign(kProfileNodes, 3);
  std::uint64_t start = 0;
  for (std::uint32_t g = 0; g < 3; ++g) {
    for (std::uint64_t v = start; v < start + kGroupSizes[g]; ++v) f->labels[v] = g;
    start += kGroupSizes[g];
  }
  auto result = orbel::analysis::new_analysis_result("leiden", "bench", "none");
  result.meta.dataset_id = f->dataset->manifest().dataset_id;
  orbel::analysis::add_result_column(result, "community", orbel::analysis::ColumnEntity::Node,
                                     orbel::analysis::column_kind::Partition{4, 0}, "", f->labels);
  if (!orbel::analysis::save_result(*f->dataset, result)) return nullptr;
  return f;
}

// The floor: one pass over the group's rows (its members known beforehand),
// reading each neighbour's label.
std::uint64_t scan_group(store::Dataset const& ds, std::vector<std::uint32_t> const& labels,
                         std::vector<std::uint32_t> const& members, std::uint32_t group) {
  std::uint64_t internal = 0, cut = 0;
  auto const& out = ds.out_rows();
  auto const& in = ds.in_rows();
  for (std::uint32_t v : members) {
    for (std::uint64_t e = out.off[v]; e < out.off[v + 1]; ++e) (labels[out.nbr[e]] == group ? internal : cut) += 1;
    for (std::uint64_t e = in.off[v]; e < in.off[v + 1]; ++e) cut += labels[in.nbr[e]] != group;
  }
  return internal + cut;
}

template <class T>
bool write_raw(fs::path const& path, std::span<T const> values) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<char const*>(values.data()), static_cast<std::streamsize>(values.size_bytes()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  auto const base = orbel::bench::take_folder_argument(argc, argv);
  benchmark::Initialize(&argc, argv);
  core::init_global_pool();
  std::string tmpl = (base / "orbel-views2-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  fs::path const dir = tmpl;
  bool const peers = orbel::bench::peers_enabled("ORBEL_BENCH_APP_VIEWS2_PEERS");
  std::uint64_t const edges = env_count("ORBEL_BENCH_APP_VIEWS2_EDGES", 10'000'000);
  std::uint64_t const slice_nodes = env_count("ORBEL_BENCH_APP_VIEWS2_NODES", 10'000'000);
  std::vector<std::pair<std::string, std::string>> pairs;

  orbel::bench::ImGuiBenchContext gui;
  auto lens = lens_fixture(dir);
  if (lens) {
    benchmark::RegisterBenchmark("plain_lens", [&](benchmark::State& state) {
      plain_lens_frame(gui, *lens);
      for (auto _ : state) plain_lens_frame(gui, *lens);
    })->Unit(benchmark::kMillisecond);
    for (auto [name, mode] : {std::pair{"lens_raw_edges", app::views::kLensRawEdges},
                              std::pair{"lens_category", app::views::kLensCategory},
                              std::pair{"lens_fisheye", app::views::kLensFisheye}}) {
      benchmark::RegisterBenchmark(name, [&, mode](benchmark::State& state) {
        lens_frame(gui, *lens, mode);
        for (auto _ : state) lens_frame(gui, *lens, mode);
        state.counters["vertices"] = ImGui::GetDrawData() ? ImGui::GetDrawData()->TotalVtxCount : 0;
      })->Unit(benchmark::kMillisecond);
      pairs.emplace_back(name, "plain_lens");
    }
  } else {
    fmt::print("lens rows left out: the bundle could not be built\n");
  }

  auto profile = profile_fixture(dir, edges);
  if (profile) {
    for (std::uint64_t size : kGroupSizes) {
      std::uint32_t const group = group_of_size(size);
      auto members = std::make_shared<std::vector<std::uint32_t>>();
      for (std::uint32_t v = 0; v < profile->labels.size(); ++v)
        if (profile->labels[v] == group) members->push_back(v);
      benchmark::RegisterBenchmark(fmt::format("scan/{}", size).c_str(), [&, group, members](benchmark::State& state) {
        for (auto _ : state)
          benchmark::DoNotOptimize(scan_group(*profile->dataset, profile->labels, *members, group));
      })->Unit(benchmark::kMillisecond)->UseRealTime();
      for (std::size_t t : {1, 8}) {
        std::string const name = fmt::format("profile/{}/t{}", size, t);
        benchmark::RegisterBenchmark(name.c_str(), [&, group, t](benchmark::State& state) {
          core::PrivatePool pool(t);
          for (auto _ : state)
            pool.run([&] {
              benchmark::DoNotOptimize(app::views::compute_community_profile(
                  *profile->dataset, "analysis:leiden", app::views::kProfileByLabel, group, std::nullopt));
            });
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        pairs.emplace_back(name, fmt::format("scan/{}", size));
      }
    }
    if (peers) {
      auto const& ds = *profile->dataset;
      bool written = write_raw(dir / "out_off.u64", ds.out_rows().off) && write_raw(dir / "out_nbr.u32", ds.out_rows().nbr) &&
                     write_raw(dir / "in_off.u64", ds.in_rows().off) && write_raw(dir / "in_nbr.u32", ds.in_rows().nbr) &&
                     write_raw(dir / "labels.u32", std::span<std::uint32_t const>(profile->labels));
      auto run = written ? orbel::bench::run_metric_command(fmt::format(
                               "/usr/bin/python3 '{}' profile '{}' 2>/dev/null",
                               orbel::bench::peer_script_path("app_views2_numpy.py").string(), dir.string()))
                         : orbel::bench::MetricRun{};
      if (!run.exit_ok) fmt::print("numpy peer did not run (python3-numpy: scripts/install-deps.sh)\n");
      for (std::uint64_t size : kGroupSizes) {
        auto it = run.metrics.find(fmt::format("group{}_s", group_of_size(size)));
        if (it == run.metrics.end()) continue;
        orbel::bench::register_measured(fmt::format("numpy/{}", size), it->second);
        pairs.emplace_back(fmt::format("profile/{}/t8", size), fmt::format("numpy/{}", size));
      }
    }
  } else {
    fmt::print("profile rows left out: the bundle could not be built\n");
  }

  // Twelve slices of labels in memory, communities drifting between slices.
  std::vector<std::vector<std::uint32_t>> slices(12, std::vector<std::uint32_t>(slice_nodes));
  {
    Xoshiro256 rng(13);
    for (std::size_t s = 0; s < slices.size(); ++s)
      for (std::size_t v = 0; v < slice_nodes; ++v)
        slices[s][v] = s > 0 && rng.unit() < 0.9 ? slices[s - 1][v] : static_cast<std::uint32_t>(rng.next() % 200);
  }
  for (std::size_t t : {1, 8}) {
    std::string const name = fmt::format("over_time/t{}", t);
    benchmark::RegisterBenchmark(name.c_str(), [&, t](benchmark::State& state) {
      core::PrivatePool pool(t);
      for (auto _ : state) pool.run([&] { benchmark::DoNotOptimize(app::views::communities_from_slices(slices)); });
    })->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  // The same slices as a stored "temporal" result of a bundle without edges.
  store::DatasetHandle timed = build_bundle(dir / "temporal", static_cast<std::uint32_t>(slice_nodes), {}, {});
  bool stored = false;
  if (timed) {
    auto result = orbel::analysis::new_analysis_result("temporal", "bench", "none");
    result.meta.dataset_id = timed->manifest().dataset_id;
    for (std::size_t s = 0; s < slices.size(); ++s)
      orbel::analysis::add_result_column(result, fmt::format("slice{}", s), orbel::analysis::ColumnEntity::Node,
                                         orbel::analysis::column_kind::Partition{200, 0}, "", slices[s]);
    orbel::analysis::Table table{"slices", {"slice", "start", "end"}, {}};
    for (std::size_t s = 0; s < slices.size(); ++s)
      table.rows.push_back({orbel::json::Value(static_cast<std::uint64_t>(s)),
                            orbel::json::Value(fmt::format("2024-{:02}-01T00:00:00Z", s + 1)),
                            orbel::json::Value(nullptr)});
    orbel::analysis::add_result_table(result, std::move(table));
    stored = orbel::analysis::save_result(*timed, result).has_value();
  }
  core::MemoryBudget const budget(core::default_memory_limit_bytes());
  if (stored) {
    for (std::size_t t : {1, 8}) {
      std::string const name = fmt::format("track/t{}", t);
      benchmark::RegisterBenchmark(name.c_str(), [&, t](benchmark::State& state) {
        core::PrivatePool pool(t);
        for (auto _ : state)
          pool.run([&] { benchmark::DoNotOptimize(app::views::track_communities_over_time(*timed, &budget)); });
      })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  } else {
    fmt::print("track rows left out: the temporal bundle could not be built\n");
  }
  if (peers) {
    bool written = true;
    for (std::size_t s = 0; s < slices.size(); ++s)
      written = written && write_raw(dir / fmt::format("slice{}.u32", s), std::span<std::uint32_t const>(slices[s]));
    auto run = written ? orbel::bench::run_metric_command(fmt::format(
                             "/usr/bin/python3 '{}' over_time '{}' 12 2>/dev/null",
                             orbel::bench::peer_script_path("app_views2_numpy.py").string(), dir.string()))
                       : orbel::bench::MetricRun{};
    if (auto it = run.metrics.find("over_time_s"); it != run.metrics.end()) {
      orbel::bench::register_measured("numpy_over_time", it->second);
      pairs.emplace_back("over_time/t1", "numpy_over_time");
      pairs.emplace_back("over_time/t8", "numpy_over_time");
    } else {
      fmt::print("numpy over-time peer did not run (python3-numpy: scripts/install-deps.sh)\n");
    }
    if (auto it = run.metrics.find("over_time_read_s"); it != run.metrics.end() && stored) {
      orbel::bench::register_measured("numpy_over_time_read", it->second);
      pairs.emplace_back("track/t1", "numpy_over_time_read");
      pairs.emplace_back("track/t8", "numpy_over_time_read");
    }
  }

  orbel::bench::RatioReporter reporter(pairs, [] {
    fmt::print("\nratios (aims: lens rows <= 1.5 x plain_lens and under 8 ms; profile t8 <= 0.2 x numpy and "
               "<= 3 x scan; over_time <= 1/3 x numpy_over_time; track <= 1/3 x numpy_over_time_read)\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  lens.reset();
  profile.reset();
  timed.reset();
  fs::remove_all(dir);
  return 0;
}
