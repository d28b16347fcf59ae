#include "layout/snap_core.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/random.hpp"
#include "layout/test_graphs.hpp"
#include "store/layout/params.hpp"

namespace orbel::layout {
namespace {

// A ring, so every node has two neighbours.
LayoutGraph ring(std::uint32_t n) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> e;
  for (std::uint32_t i = 0; i < n; ++i) e.push_back({i, (i + 1) % n});
  return testing::from_edges(n, e);
}

SnapCoreInput input(std::uint32_t epochs, bool allow_gpu = true) {
  SnapCoreInput in;
  in.params.epochs = epochs;
  in.seed = component_seed(1, 0);
  in.allow_gpu = allow_gpu;
  return in;
}

class FakeRunner : public GpuSnapRunner, public GpuLayoutBackend {
 public:
  bool decline = true;
  int calls = 0;
  core::CancelFlag const* cancel_seen = nullptr;
  core::Result<GpuSnapOutcome> run_epochs(std::size_t, std::span<std::uint64_t const>, std::span<DPoint>,
                                          store::SnapParams const&, std::uint64_t, core::CancelFlag const* cancel,
                                          core::ProgressCell const*) override {
    ++calls;
    cancel_seen = cancel;
    if (decline) return GpuSnapOutcome{GpuSnapDeclined{}};
    return GpuSnapOutcome{GpuSnapDone{"gpu (test)", 0.25, 0.01}};
  }
  GpuForceSolver* force_solver() override { return nullptr; }
  GpuSnapRunner* snap_runner() override { return this; }
};

std::string kind_of(json::Value const& report) { return *report.find("init")->find("kind")->as_string(); }

TEST(SnapCore, TwoNodesAreFixed) {
  LayoutHooks hooks;
  auto out = run_snap_core(testing::path(2), input(50), hooks);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->positions, (std::vector<Point>{{-0.5f, 0.0f}, {0.5f, 0.0f}}));
  EXPECT_TRUE(out->report.is_null());
}

TEST(SnapCore, StartChoiceByComponentSize) {
  LayoutHooks hooks;
  auto small = run_snap_core(ring(999), input(2), hooks);
  ASSERT_TRUE(small) << small.error().display();
  EXPECT_EQ(kind_of(small->report), "random");
  EXPECT_NEAR(*small->report.find("init")->find("sigma")->as_float(), 31.6, 0.01);
  EXPECT_EQ(*small->report.find("nodes")->as_unsigned(), 999u);

  auto large = run_snap_core(ring(1000), input(2), hooks);
  ASSERT_TRUE(large);
  EXPECT_EQ(kind_of(large->report), "pmds");
  EXPECT_EQ(*large->report.find("init")->find("report")->find("pivots")->as_unsigned(), 128u);
  EXPECT_EQ(large->positions.size(), 1000u);
  for (auto const& p : large->positions) EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]));

  // Without allow_gpu no report is built, and the sequential epochs give the same positions.
  auto quiet = run_snap_core(ring(1000), input(2, false), hooks);
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(quiet->report.is_null());
  EXPECT_EQ(quiet->positions, large->positions);
}

// From the PivotMDS start (1,024 nodes), both force models keep a grid a grid.
TEST(SnapCore, GridKeepsItsShape) {
  for (bool ne : {false, true}) {
    SnapCoreInput in = input(200, false);
    in.params.ne = ne;
    in.params.negatives = ne ? 5 : 3;
    in.params.alpha = ne ? 1.0 : 0.1;
    in.params.deterministic = true;
    auto r = run_snap_core(testing::grid(32, 32), in, LayoutHooks{});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_GT(testing::grid_distance_correlation(r->positions, 32, 32), 0.98) << (ne ? "graph-ne" : "snap-tfdp");
  }
}

TEST(SnapCore, AnchorNeedsHalfTheNodes) {
  LayoutHooks hooks;
  for (auto [placed, used] : {std::pair{499, false}, std::pair{500, true}}) {
    std::vector<DPoint> anchor(1000, DPoint{std::nan(""), std::nan("")});
    for (int i = 0; i < placed; ++i) anchor[i] = {double(i), 0.0};
    SnapCoreInput in = input(1);
    in.anchor = SnapAnchor{anchor, 2.0};
    auto out = run_snap_core(ring(1000), in, hooks);
    ASSERT_TRUE(out);
    EXPECT_EQ(kind_of(out->report), used ? "anchored" : "pmds");
    if (used) {
      // One epoch runs with the initial step 1 − 0.9 × clamp(2, 0, 1).
      EXPECT_DOUBLE_EQ(*out->report.find("run")->find("final_step")->as_float(), 1.0 - 0.9);
      EXPECT_EQ(*out->report.find("init")->find("weight")->as_float(), 2.0);
    }
  }
  std::vector<DPoint> all(50, DPoint{1.0, 2.0});
  SnapCoreInput in = input(1);
  in.anchor = SnapAnchor{all, std::numeric_limits<double>::quiet_NaN()};
  auto out = run_snap_core(ring(50), in, hooks);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->report.find("init")->find("weight")->is_null());
}

TEST(SnapCore, GpuRunnerUseAndFallback) {
  FakeRunner gpu;
  core::CancelFlag cancel{false};
  LayoutHooks hooks;
  hooks.gpu = &gpu;
  hooks.cancel = &cancel;
  SnapCoreInput in = input(3);
  in.params.gpu_min_nodes = 10;
  auto declined = run_snap_core(ring(200), in, hooks);
  LayoutHooks cpu_only;
  auto cpu = run_snap_core(ring(200), in, cpu_only);
  ASSERT_TRUE(declined && cpu);
  EXPECT_EQ(gpu.calls, 1);
  // The runner is handed the job's cancellation flag.
  EXPECT_EQ(gpu.cancel_seen, &cancel);
  EXPECT_EQ(declined->positions, cpu->positions);
  EXPECT_FALSE(declined->gpu_used);

  gpu.decline = false;
  auto done = run_snap_core(ring(200), in, hooks);
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->gpu_used);
  EXPECT_EQ(*done->report.find("run")->find("backend")->as_string(), "gpu (test)");

  in.params.deterministic = true;
  ASSERT_TRUE(run_snap_core(ring(200), in, hooks));
  in.params.deterministic = false;
  in.allow_gpu = false;
  ASSERT_TRUE(run_snap_core(ring(200), in, hooks));
  in.allow_gpu = true;
  in.params.gpu_min_nodes = 201;
  ASSERT_TRUE(run_snap_core(ring(200), in, hooks));
  EXPECT_EQ(gpu.calls, 2);
}

TEST(SnapCore, MemoryAdmissionForTheExclusiveCall) {
  LayoutHooks hooks;
  hooks.budget = core::MemoryBudget(1000);
  auto refused = run_snap_core(ring(100), input(1), hooks);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text().rfind("SNAP-tFDP entries and positions", 0), 0u);
  EXPECT_TRUE(run_snap_core(ring(100), input(1, false), hooks));
}

TEST(SnapCore, GraphNeNegativesOnSmallComponents) {
  struct Case {
    std::uint32_t requested;
    std::size_t n, entries;
    std::uint32_t used;
  };
  for (auto c : {
           Case{5, 77, 508, 38},          // every pair pushed about once per epoch: ⌈76 / 2⌉
           Case{5, 34, 156, 17},          // the same on 34 nodes
           Case{5, 297, 4718, 21},        // the samples per epoch are bounded: 100,000 / 4,718
           Case{5, 4941, 13188, 7},       // fading towards the request as the component grows
           Case{5, 20000, 16667, 5},      // from 16,667 entries on the request holds
           Case{5, 1000000, 6000000, 5},  // large components as requested
           Case{50, 77, 508, 50},         // never fewer than requested
           Case{5, 3, 4, 5},              // too few pairs to raise anything
           Case{5, 10, 0, 5},             // no entries
       }) {
    EXPECT_EQ(graph_ne_negatives(c.requested, c.n, c.entries), c.used) << c.n << " nodes, " << c.entries << " entries";
  }
}

// A planted partition: six communities of twelve, each a hub tied to every
// member plus a ring through the members, and one tie from each community
// to the next. With five negatives per visit the default graph-NE pulls each
// community onto its hub (the median distance inside a community about 0.1
// of the median distance between any two nodes, a member's distance to its
// hub under 0.07); its members must stay spread.
TEST(SnapCore, GraphNeKeepsSmallCommunitiesApartFromTheirHub) {
  constexpr std::uint32_t k = 6, size = 12, n = k * size;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> e;
  for (std::uint32_t c = 0; c < k; ++c) {
    std::uint32_t const hub = c * size;
    for (std::uint32_t i = 1; i < size; ++i) {
      e.push_back({hub, hub + i});
      e.push_back({hub + i, hub + 1 + i % (size - 1)});
    }
    e.push_back({hub + 1, ((c + 1) % k) * size + 2});
  }
  auto median = [](std::vector<float> v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  SnapCoreInput in;
  in.params = *store::default_algorithm_params(store::AlgorithmId::GraphNe).as_snap();
  in.params.epochs = 1000;  // the automatic count of a graph this small
  in.params.deterministic = true;
  in.allow_gpu = true;
  for (std::uint64_t seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    in.seed = component_seed(seed, 0);
    auto r = run_snap_core(testing::from_edges(n, e), in, LayoutHooks{});
    ASSERT_TRUE(r) << r.error().display();
    auto const* negatives = r->report.find("negatives");
    ASSERT_NE(negatives, nullptr) << "the report names the negatives drawn when they differ from the request";
    EXPECT_EQ(*negatives->as_unsigned(), 36u);

    auto const& p = r->positions;
    auto dist = [&](std::uint32_t a, std::uint32_t b) { return std::hypot(p[a][0] - p[b][0], p[a][1] - p[b][1]); };
    std::vector<float> all;
    for (std::uint32_t a = 0; a < n; ++a)
      for (std::uint32_t b = a + 1; b < n; ++b) all.push_back(dist(a, b));
    float const scale = median(all);
    for (std::uint32_t c = 0; c < k; ++c) {
      std::vector<float> inside, to_hub;
      for (std::uint32_t a = c * size; a < (c + 1) * size; ++a) {
        if (a != c * size) to_hub.push_back(dist(a, c * size));
        for (std::uint32_t b = a + 1; b < (c + 1) * size; ++b) inside.push_back(dist(a, b));
      }
      EXPECT_GT(median(inside), 0.14f * scale) << "community " << c;
      EXPECT_GT(median(to_hub), 0.095f * scale) << "community " << c;
    }
  }
}

}  // namespace
}  // namespace orbel::layout
