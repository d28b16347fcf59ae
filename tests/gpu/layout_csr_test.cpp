/*
 * Checks how a graph's compressed rows are cut into pieces that fit a GPU storage binding, first
 * as a plan made on the CPU, then as buffers read back from the GPU. The plan tests turn row
 * lengths into offsets, pass them to plan_layout_csr and compare tiles, segments, hubs and groups
 * with written-out values. The upload tests build a graph from row lengths, upload it through a
 * solver, and compare the buffers with the graph and with a second plan made under the same
 * binding limit. The upload tests need the shared GPU context and fail without it.
 */
#include "gpu/layout_csr.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "core/budget.hpp"
#include "gpu/buffer.hpp"
#include "gpu_support.hpp"

namespace orbel::gpu {
namespace {

// Prefix sums with a leading zero, so n lengths give n + 1 offsets and row r covers [off[r], off[r
// + 1]). Lengths {70, 10, 50} give {0, 70, 80, 130}; no lengths give {0}.
std::vector<std::uint64_t> offsets_of(std::vector<std::uint64_t> const& lengths) {
  std::vector<std::uint64_t> off{0};
  for (std::uint64_t l : lengths) off.push_back(off.back() + l);
  return off;
}

// The segments of row `row` over entries [first, end) in pieces of k.
std::vector<CsrSegment> cut(std::uint32_t row, std::uint32_t first, std::uint32_t end, std::uint32_t k) {
  // The last piece is clipped to `end`: cut(1, 256, 513, 256) gives [256, 512) and [512, 513). An
  // empty range gives nothing, and k must be above zero or the loop would not advance.
  std::vector<CsrSegment> out;
  for (std::uint32_t s = first; s < end; s += k) out.push_back({row, s, std::min(s + k, end), 0});
  return out;
}

std::vector<CsrSegment> concat(std::vector<std::vector<CsrSegment>> parts) {
  std::vector<CsrSegment> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

core::MemoryBudget roomy() { return core::MemoryBudget(core::kGiB); }

// cap and K for a binding limit S: cap = max(64, S/4 − 64), K = min(cap − 63, 256).
constexpr std::uint64_t kLargeS = std::uint64_t{1} << 27;  // cap = 33554368, K = 256
// The 63 taken from cap pays for alignment: a window starts on a multiple of 64 entries, so a
// segment can begin up to 63 entries into it, and 63 + K must still fit in cap. For S = 768, cap
// is 192 − 64 = 128 and K is 65.
constexpr std::uint64_t kCap64 = 512;                      // cap = 64, K = 1
constexpr std::uint64_t kCap128 = 768;                     // cap = 128, K = 65

TEST(LayoutCsrPlan, TilesSegmentsHubsAndGroups) {
  struct Case {
    std::string what;
    std::vector<std::uint64_t> lengths;
    std::uint64_t s;
    std::uint64_t cap;
    std::uint32_t k;
    // Each is {ebase, eend, r0, r1}: rows [r0, r1) seen through a window starting at entry ebase.
    // A row that fits no window has a tile with eend equal to ebase, so it still counts in the row
    // tiling.
    std::vector<RowTile> tiles;
    std::vector<CsrSegment> segments;
    // Each is {row, first segment, segment count, 0}, one for every row longer than K.
    std::vector<CsrHub> hubs;
    // Each is {ebase, eend, first segment, segment count}. Groups follow the windows and not the
    // hubs, so one group can mix segments of two rows and one hub can span two groups.
    std::vector<SegmentGroup> groups;
  };
  // Row 0 has 1000 entries and the other 1000 rows have one each, 2000 in all. With K = 256 row 0
  // splits into segments of 256, 256, 256 and 232.
  std::vector<std::uint64_t> star(1001, 1);
  star[0] = 1000;
  std::vector<Case> const cases = {
      {"star of degree 1000", star, kLargeS, 33554368, 256,
       {{0, 2000, 0, 1001}},
       cut(0, 0, 1000, 256),
       {{0, 0, 4, 0}},
       {{0, 1000, 0, 4}}},
      // 256 entries are summed by the tile; 257 make a hub of 256 and 1.
      {"rows of 256 and 257", {256, 257, 3}, kLargeS, 33554368, 256,
       {{0, 516, 0, 3}},
       cut(1, 256, 513, 256),
       {{1, 0, 2, 0}},
       {{256, 513, 0, 2}}},
      // cap 64: row 1 overflows any window and gets an empty tile; with
      // K = 1 every longer row is a hub of one-entry segments, and the
      // segments fall into two windows.
      {"a row past the window", {3, 100}, kCap64, 64, 1,
       {{0, 3, 0, 1}, {0, 0, 1, 2}},
       concat({cut(0, 0, 3, 1), cut(1, 3, 103, 1)}),
       {{0, 0, 3, 0}, {1, 3, 100, 0}},
       {{0, 64, 0, 64}, {64, 103, 64, 39}}},
      // The second tile's rows start at entry 80; its window starts at 64.
      {"unaligned row start", {70, 10, 50}, kCap128, 128, 65,
       {{0, 80, 0, 2}, {64, 130, 2, 3}},
       cut(0, 0, 70, 65),
       {{0, 0, 2, 0}},
       {{0, 70, 0, 2}}},
      // Row 2 starts at entry 105, so its window from 64 cannot hold it:
      // an empty tile of its own. The hub rows' segments need four windows.
      {"groups across windows", {100, 5, 100, 100}, kCap128, 128, 65,
       {{0, 105, 0, 2}, {64, 64, 2, 3}, {192, 305, 3, 4}},
       concat({cut(0, 0, 100, 65), cut(2, 105, 205, 65), cut(3, 205, 305, 65)}),
       {{0, 0, 2, 0}, {2, 2, 2, 0}, {3, 4, 2, 0}},
       {{0, 100, 0, 2}, {64, 170, 2, 1}, {128, 205, 3, 1}, {192, 305, 4, 2}}},
      {"no nodes", {}, kLargeS, 33554368, 256, {}, {}, {}, {}},
      {"empty rows", {0, 0, 4, 0}, kLargeS, 33554368, 256, {{0, 4, 0, 4}}, {}, {}, {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto const off = offsets_of(c.lengths);
    auto plan = plan_layout_csr(off, c.s, 256, roomy());
    ASSERT_TRUE(plan.has_value()) << plan.error().display();
    EXPECT_EQ(plan->cap, c.cap);
    EXPECT_EQ(plan->k, c.k);
    EXPECT_EQ(plan->tiles, c.tiles);
    EXPECT_EQ(plan->segments, c.segments);
    EXPECT_EQ(plan->hubs, c.hubs);
    EXPECT_EQ(plan->groups, c.groups);
    // Every row in exactly one tile, every group's entries within one window.
    std::uint32_t next_row = 0;
    // Each tile must start at the row where the one before it ended. Together with the final check
    // against the row count, this rules out gaps, overlaps and missing rows at the end.
    for (RowTile const& t : plan->tiles) {
      EXPECT_EQ(t.r0, next_row);
      next_row = t.r1;
      EXPECT_EQ(t.ebase % 64, 0u);
      EXPECT_LE(t.eend - t.ebase, c.cap);
    }
    EXPECT_EQ(next_row, c.lengths.size());
    for (SegmentGroup const& g : plan->groups) EXPECT_LE(g.eend - g.ebase, c.cap);
    // The plan must reserve exactly the bytes of its four arrays; a new array in the plan has to
    // be added to this sum.
    EXPECT_EQ(plan->reservation.bytes(), plan->tiles.size() * sizeof(RowTile) +
                                             plan->segments.size() * sizeof(CsrSegment) +
                                             plan->hubs.size() * sizeof(CsrHub) +
                                             plan->groups.size() * sizeof(SegmentGroup));
  }
}

// Each of the 1000 rows has 300 entries, more than K = 256, so each is a hub of two segments.
// Those 2000 segments cannot fit in a budget of 1000 bytes, and the refusal must come back as an
// error that names the plan.
TEST(LayoutCsrPlan, IsReservedFromTheMemoryBudget) {
  std::vector<std::uint64_t> lengths(1000, 300);
  auto const off = offsets_of(lengths);
  core::MemoryBudget tight(1000);
  auto plan = plan_layout_csr(off, kLargeS, 256, tight);
  ASSERT_FALSE(plan.has_value());
  EXPECT_TRUE(plan.error().is(core::CoreError::Kind::AdmissionRefused));
  EXPECT_NE(plan.error().text().find("layout CSR plan"), std::string::npos) << plan.error().display();
}

TEST(LayoutCsrLimits, NameTheFirstLimitExceeded) {
  struct Case {
    std::uint64_t n, entries, s;
    char const* error;  // null: within the limits
  };
  // Each limit is tried on both sides of its edge or alone. The node case sets S to the largest
  // u64 so that the binding cannot fail first. 4294967294 entries pass although they far exceed
  // one binding of kLargeS, because entries are read through windows. Positions take 8 bytes a
  // node, so 1000 nodes need exactly 8000.
  Case const cases[] = {
      {std::uint64_t{1} << 32, 0, ~std::uint64_t{0}, "limit exceeded: layout nodes = 4294967296 exceeds u32 range"},
      {10, 4294967295ull, kLargeS, "limit exceeded: layout CSR entries exceed u32 offsets"},
      {10, 4294967294ull, kLargeS, nullptr},
      {1000, 10, 7999, "limit exceeded: positions: 8000 bytes exceeds the granted storage binding size 7999"},
      {1000, 10, 8000, nullptr},
  };
  for (auto const& c : cases) {
    auto r = check_layout_csr_limits(c.n, c.entries, c.s);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.has_value()) << c.n << " " << c.entries;
    } else {
      ASSERT_FALSE(r.has_value()) << c.error;
      EXPECT_EQ(r.error().display(), c.error);
    }
  }
}

// Row v points at the nodes after it, wrapping at n, so the targets stay below n for any row
// length; a row longer than n repeats targets. Lengths {2, 2, 2} give targets 1 2, 2 0, 0 1.
// Weights cycle through 0.25 to 1.25 and node weights through 1, 2, 3, which floats hold exactly,
// so read-back can be compared for equality. An unweighted graph leaves `weights` empty.
layout::LayoutGraph graph_of(std::vector<std::uint64_t> const& lengths, bool weighted) {
  layout::LayoutGraph g;
  g.offsets = offsets_of(lengths);
  auto const n = static_cast<std::uint32_t>(lengths.size());
  for (std::uint32_t v = 0; v < n; ++v)
    for (std::uint64_t i = 0; i < lengths[v]; ++i) {
      g.targets.push_back(static_cast<std::uint32_t>((v + 1 + i) % n));
      if (weighted) g.weights.push_back(0.25f * static_cast<float>(i % 5 + 1));
    }
  g.node_weights.resize(n);
  for (std::uint32_t v = 0; v < n; ++v) g.node_weights[v] = 1.0f + static_cast<float>(v % 3);
  return g;
}

TEST(LayoutCsrUpload, TheUploadedBuffersReadBackAsPlanned) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  ComputeLimits limits = granted_compute_limits(tc);
  limits.max_binding = 4096;  // cap 960: a row of 1000 entries overflows its window
  auto solver = GpuBarnesHutSolver::create(tc, 1, limits);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  std::vector<std::uint64_t> lengths(400, 3);
  // Row 7 starts at entry 21 and would end at 1021, past the cap of 960. Rows 7 and 9 are the two
  // hubs, with 4 and 2 segments.
  lengths[7] = 1000;
  lengths[9] = 300;
  for (bool weighted : {true, false}) {
    SCOPED_TRACE(weighted ? "weighted" : "unweighted");
    layout::LayoutGraph const g = graph_of(lengths, weighted);
    auto up = upload_layout_csr(*solver, g);
    ASSERT_TRUE(up.has_value()) << up.error().display();
    auto plan = plan_layout_csr(g.offsets, limits.max_binding, 256, roomy());
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(up->plan.tiles, plan->tiles);
    EXPECT_EQ(up->plan.groups, plan->groups);
    EXPECT_EQ(up->n, 400u);
    EXPECT_EQ(up->k, 256u);
    EXPECT_EQ(up->nhub, 2u);
    std::uint64_t const e = g.entry_count();
    EXPECT_EQ(read_back_as<float>(tc, up->mass, 400).value(), g.node_weights);
    // The graph keeps 64-bit offsets, while the GPU buffer holds them as 32-bit values.
    std::vector<std::uint32_t> narrow(g.offsets.begin(), g.offsets.end());
    EXPECT_EQ(read_back_as<std::uint32_t>(tc, up->off, 401).value(), narrow);
    EXPECT_EQ(read_back_as<std::uint32_t>(tc, up->nbr, e).value(), g.targets);
    // An unweighted graph must upload a weight of 1 for each entry, so the buffer is full in both
    // cases.
    std::vector<float> const w = weighted ? g.weights : std::vector<float>(e, 1.0f);
    EXPECT_EQ(read_back_as<float>(tc, up->w, e).value(), w);
    EXPECT_EQ(read_back_as<CsrSegment>(tc, up->segs, plan->segments.size()).value(), plan->segments);
    EXPECT_EQ(read_back_as<CsrHub>(tc, up->hubs, plan->hubs.size()).value(), plan->hubs);
    EXPECT_EQ(up->partial.size(), 8 * plan->segments.size());
  }
}

// With no nodes there is nothing to plan, yet none of the seven buffers may be left at size zero.
TEST(LayoutCsrUpload, AnEmptyLevelMakesSixteenByteBuffersAndNoTiles) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  auto up = upload_layout_csr(*solver, layout::LayoutGraph{});
  ASSERT_TRUE(up.has_value()) << up.error().display();
  EXPECT_TRUE(up->plan.tiles.empty());
  EXPECT_TRUE(up->plan.groups.empty());
  for (Buffer const* b : {&up->mass, &up->off, &up->nbr, &up->w, &up->segs, &up->hubs, &up->partial})
    EXPECT_EQ(b->size(), 16u) << b->label();
}

TEST(LayoutCsrUpload, RefusesAGraphThatBreaksItsInvariantOrTheLimits) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  ComputeLimits limits = granted_compute_limits(tc);
  limits.max_binding = 4096;  // 512 positions at most
  auto solver = GpuBarnesHutSolver::create(tc, 1, limits);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  struct Case {
    std::string what;
    layout::LayoutGraph g;
    std::string error;
  };
  // Each block breaks one rule of an otherwise valid graph, so that the expected message can only
  // come from that rule. The base graph has offsets {0, 2, 4, 6} and six targets.
  std::vector<Case> cases;
  {
    auto g = graph_of({2, 2, 2}, false);
    g.targets[4] = 3;
    cases.push_back({"target equal to n", g, "validation error: layout CSR entry 4 names node 3 of a level of 3 nodes"});
  }
  {
    auto g = graph_of({2, 2, 2}, false);
    // Row 1 now runs from 2 to 1 while the last offset still matches the number of targets, so
    // only the order check can catch it.
    g.offsets[2] = 1;
    cases.push_back({"descending offsets", g, "validation error: layout CSR offsets are not ascending at row 1"});
  }
  {
    auto g = graph_of({2, 2, 2}, false);
    g.targets.push_back(0);
    cases.push_back({"entries past the last offset", g, "validation error: layout CSR offsets end at 6 for 7 entries"});
  }
  {
    auto g = graph_of({2, 2, 2}, true);
    g.weights.pop_back();
    cases.push_back({"a weight missing", g, "validation error: layout CSR has 5 weights for 6 entries"});
  }
  {
    auto g = graph_of({2, 2, 2}, false);
    g.offsets.pop_back();
    cases.push_back({"offsets missing", g, "validation error: layout CSR has 3 offsets for 3 nodes"});
  }
  // This graph is valid in itself; 513 positions of 8 bytes are 4104, one position more than the
  // binding holds.
  cases.push_back({"positions past the binding", graph_of(std::vector<std::uint64_t>(513, 1), false),
                   "limit exceeded: positions: 4104 bytes exceeds the granted storage binding size 4096"});
  for (auto const& c : cases) {
    auto up = upload_layout_csr(*solver, c.g);
    ASSERT_FALSE(up.has_value()) << c.what;
    EXPECT_EQ(up.error().display(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace orbel::gpu
