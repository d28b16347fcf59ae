// The GPU epochs against the CPU epochs on whole layouts: both stochastic,
// so no coordinates are compared, only how well each layout keeps graph
// neighbours together (neighbourhood preservation at radius 1: the mean
// Jaccard index of a node's graph neighbours and as many nearest drawn
// nodes).

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "analysis/test_graph.hpp"
#include "core/random.hpp"
#include "gpu/layout_engines.hpp"
#include "gpu_support.hpp"
#include "layout/quality/neighbourhood.hpp"
#include "layout/snap_core.hpp"
#include "layout/test_graphs.hpp"
#include "store/layout/params.hpp"

namespace orbel::gpu {
namespace {

using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Points uniform in the unit square joined when closer than r, mean degree
// about `mean_degree`; candidates found through a grid of cell size r.
Edges random_geometric(std::uint32_t n, double mean_degree, std::uint64_t seed) {
  double const r = std::sqrt(mean_degree / (M_PI * n));
  core::Xoshiro256 g(seed);
  std::vector<std::array<double, 2>> p(n);
  for (auto& q : p) q = {g.unit(), g.unit()};
  auto const side = static_cast<std::uint32_t>(std::max(1.0, std::floor(1.0 / r)));
  auto cell = [&](double v) { return std::min(side - 1, static_cast<std::uint32_t>(v * side)); };
  std::vector<std::vector<std::uint32_t>> cells(std::size_t(side) * side);
  for (std::uint32_t i = 0; i < n; ++i) cells[std::size_t(cell(p[i][1])) * side + cell(p[i][0])].push_back(i);
  Edges e;
  for (std::uint32_t i = 0; i < n; ++i) {
    int const cx = int(cell(p[i][0])), cy = int(cell(p[i][1]));
    for (int y = std::max(cy - 1, 0); y <= std::min(cy + 1, int(side) - 1); ++y)
      for (int x = std::max(cx - 1, 0); x <= std::min(cx + 1, int(side) - 1); ++x)
        for (std::uint32_t j : cells[std::size_t(y) * side + std::size_t(x)]) {
          double const dx = p[i][0] - p[j][0], dy = p[i][1] - p[j][1];
          if (j > i && dx * dx + dy * dy < r * r) e.push_back({i, j});
        }
  }
  return e;
}

// `groups` groups of equal size; each node draws 9 partners in its group and
// one anywhere, duplicates dropped.
Edges planted_partition(std::uint32_t n, std::uint32_t groups, std::uint64_t seed) {
  core::Xoshiro256 g(seed);
  std::uint32_t const size = n / groups;
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t const base = i / size * size;
    for (int k = 0; k < 10; ++k) {
      auto const j = static_cast<std::uint32_t>(k < 9 ? base + g.below(size) : g.below(n));
      if (j != i) seen.insert({std::min(i, j), std::max(i, j)});
    }
  }
  return Edges(seen.begin(), seen.end());
}

// The largest connected piece, its nodes numbered in their old order: the
// layout core lays out one component at a time.
std::pair<std::uint32_t, Edges> largest_component(std::uint32_t n, Edges const& edges) {
  std::vector<std::uint32_t> parent(n);
  for (std::uint32_t i = 0; i < n; ++i) parent[i] = i;
  auto find = [&](std::uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (auto [a, b] : edges) parent[find(a)] = find(b);
  std::vector<std::uint32_t> size(n, 0);
  for (std::uint32_t i = 0; i < n; ++i) ++size[find(i)];
  auto const big = static_cast<std::uint32_t>(std::max_element(size.begin(), size.end()) - size.begin());
  std::vector<std::uint32_t> local(n, UINT32_MAX);
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < n; ++i)
    if (find(i) == big) local[i] = count++;
  Edges kept;
  for (auto [a, b] : edges)
    if (local[a] != UINT32_MAX) kept.push_back({local[a], local[b]});
  return {count, kept};
}

double np_at_radius_one(analysis::GraphArrays const& graph, std::vector<layout::Point> const& pos) {
  static core::MemoryBudget const budget(1ull << 34);
  std::uint32_t const radii[] = {1};
  auto q = layout::measure_layout_quality(graph, pos, radii, 4000, 3, 1000, nullptr, budget);
  EXPECT_TRUE(q.has_value()) << q.error().display();
  return q ? q->np[0].mean : 0.0;
}

TEST(GpuSnapLayout, KeepsNeighboursAsWellAsTheCpuEpochs) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto engines = new_gpu_layout_engines(tc, 20000);
  ASSERT_TRUE(engines.has_value()) << engines.error().display();

  std::uint32_t const size = 20000;
  // `floor`: a score far above random placement (about 0.0005 here). Inside
  // a planted group the edges are random, so only the groups show: a
  // node's nearest drawn nodes are its group's, a few of them neighbours.
  struct Graph {
    char const* name;
    Edges edges;
    double floor;
  };
  Graph const graphs[] = {{"random geometric", random_geometric(size, 10.0, 5), 0.3},
                          {"planted partition", planted_partition(size, 40, 5), 0.01}};
  for (auto const& whole : graphs) {
    auto const [n, edges] = largest_component(size, whole.edges);
    ASSERT_GT(n, size * 9 / 10) << whole.name;
    Graph const g{whole.name, edges, whole.floor};
    analysis::testing::TestGraph const arrays = analysis::testing::make_graph(n, g.edges, false);
    for (auto algorithm : {store::AlgorithmId::GraphNe, store::AlgorithmId::SnapTfdp}) {
      layout::SnapCoreInput in;
      in.params = *store::layout_params_for_algorithm(algorithm).algorithm.as_snap();
      in.params.epochs = 150;
      in.params.gpu_min_nodes = 1000;
      in.seed = layout::component_seed(11, 0);
      in.allow_gpu = true;

      layout::LayoutHooks gpu_hooks;
      gpu_hooks.gpu = engines->get();
      auto on_gpu = layout::run_snap_core(layout::testing::from_edges(n, g.edges), in, gpu_hooks);
      ASSERT_TRUE(on_gpu.has_value()) << on_gpu.error().display();
      EXPECT_TRUE(on_gpu->gpu_used);
      EXPECT_EQ(*on_gpu->report.find("init")->find("kind")->as_string(), "pmds");

      auto on_cpu = layout::run_snap_core(layout::testing::from_edges(n, g.edges), in, layout::LayoutHooks{});
      ASSERT_TRUE(on_cpu.has_value()) << on_cpu.error().display();
      EXPECT_FALSE(on_cpu->gpu_used);

      for (auto const* pos : {&on_gpu->positions, &on_cpu->positions})
        EXPECT_TRUE(std::all_of(pos->begin(), pos->end(),
                                [](layout::Point p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }));
      double const gpu_np = np_at_radius_one(arrays.arrays(), on_gpu->positions);
      double const cpu_np = np_at_radius_one(arrays.arrays(), on_cpu->positions);
      EXPECT_NEAR(gpu_np, cpu_np, 0.03) << g.name << ", " << store::algorithm_id_name(algorithm);
      // A layout that ignores the graph must not pass by matching another
      // that does too.
      EXPECT_GT(cpu_np, g.floor) << g.name << ", " << store::algorithm_id_name(algorithm);
      ::testing::Test::RecordProperty(fmt::format("np_{}_{}_gpu_cpu", g.name[0] == 'r' ? "rgg" : "pp",
                                                  store::algorithm_id_name(algorithm)),
                                      fmt::format("{:.3f} {:.3f}", gpu_np, cpu_np));
    }
  }
}

}  // namespace
}  // namespace orbel::gpu
