#include "render/node_marks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>

#include "core/pool.hpp"
#include "core/random.hpp"

namespace orbel::render {
namespace {

using Positions = std::vector<Point>;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

LevelOfDetail detail_off(float zoom = 1) { return {zoom, 0.0f, 1.0f, 1.0f, kInf}; }

struct Selection {
  std::vector<std::uint32_t> nodes, groups;
  std::uint64_t by_budget = 0;
};

Selection select(SpatialIndex const& index, Rect region, Rect view, std::uint64_t budget, LevelOfDetail const& lod,
                 DrawableNodes const& drawable = {}) {
  Selection s;
  s.by_budget = select_nodes_by_budget(index, region, view, budget, drawable, s.nodes, lod, s.groups);
  return s;
}

std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Clusters whose member counts are given, one per quadrant of [0, 100]^2.
Positions quadrant_clusters(std::array<int, 4> members) {
  Positions pos;
  for (int q = 0; q < 4; ++q)
    for (int i = 0; i < members[q]; ++i)
      pos.push_back({10.0f + 50.0f * static_cast<float>(q & 1) + static_cast<float>(i % 4),
                     10.0f + 50.0f * static_cast<float>(q >> 1) + static_cast<float>(i / 4)});
  pos.push_back({0, 0});  // pins the root square to [0, 100]
  pos.push_back({100, 100});
  return pos;
}

TEST(NodeMarks, FirstPassWithinBudgetDrawsEveryCellMeetingTheRegion) {
  Positions const pos = quadrant_clusters({10, 12, 14, 9});
  SpatialIndex const index = build_spatial_index(pos, {}, {});
  Rect const all{-1, -1, 101, 101};
  auto s = select(index, all, all, pos.size(), detail_off());
  EXPECT_EQ(s.by_budget, 0u);
  EXPECT_TRUE(s.groups.empty());
  std::vector<std::uint32_t> every(pos.size());
  std::iota(every.begin(), every.end(), 0u);
  EXPECT_EQ(sorted(s.nodes), every);

  // A region meeting only the lower-left quadrant's leaf draws all of that
  // leaf's members, also those outside the region.
  auto part = select(index, {9, 9, 10.5f, 10.5f}, {9.5f, 9.5f, 10, 10}, kUnlimited, detail_off());
  std::vector<std::uint32_t> leaf;
  for (std::uint32_t v = 0; v < pos.size(); ++v)
    if (pos[v][0] < 50 && pos[v][1] < 50) leaf.push_back(v);
  EXPECT_EQ(sorted(part.nodes), leaf);

  // Outside the root square: nothing.
  auto none = select(index, {200, 200, 300, 300}, {220, 220, 230, 230}, kUnlimited, detail_off());
  EXPECT_TRUE(none.nodes.empty() && none.groups.empty());
  EXPECT_EQ(none.by_budget, 0u);
}

TEST(NodeMarks, RefinementOpensTheLargestCellsAndGroupsTheRest) {
  // Four leaves of 5, 7, 7 and 3 members under the root (plus the two corner
  // pins, which join the leaves of their quadrants).
  Positions const pos = quadrant_clusters({5, 7, 7, 3});
  SpatialIndex const index = build_spatial_index(pos, {}, {});
  Cell const& root = index.cells[0];
  ASSERT_FALSE(root.is_leaf());
  Rect const all{-1, -1, 101, 101};
  std::vector<std::uint32_t> leaves;
  for (std::uint32_t child : root.children) {
    ASSERT_NE(child, kNoCell);
    ASSERT_TRUE(index.cells[child].is_leaf());
    leaves.push_back(child);
  }
  auto members = [&](std::uint32_t c) { return index.cells[c].node_end - index.cells[c].node_start; };

  // Budget 4: the root opens into four cells (4 marks), none of which fits
  // open: all are groups by budget, popped by member count then cell index,
  // both descending.
  auto s = select(index, all, all, 4, detail_off());
  EXPECT_EQ(s.by_budget, 4u);
  EXPECT_TRUE(s.nodes.empty());
  std::vector<std::uint32_t> want = leaves;
  std::sort(want.begin(), want.end(), [&](std::uint32_t a, std::uint32_t b) {
    return members(a) != members(b) ? members(a) > members(b) : a > b;
  });
  EXPECT_EQ(s.groups, want);

  // Budget 1 with a root of more than two members: the root is one group.
  auto one = select(index, all, all, 1, detail_off());
  EXPECT_EQ(one.groups, std::vector<std::uint32_t>{0});
  EXPECT_EQ(one.by_budget, 1u);
  EXPECT_TRUE(one.nodes.empty());

  // A view on the right half: cells there weigh double, so they open first.
  std::uint32_t const right = root.children[1];
  auto weighted = select(index, all, {55, -1, 101, 45}, 3 + members(right), detail_off());
  EXPECT_EQ(weighted.by_budget, 3u);
  std::vector<std::uint32_t> drawn(index.order.begin() + index.cells[right].node_start,
                                   index.order.begin() + index.cells[right].node_end);
  EXPECT_EQ(weighted.nodes, drawn);
}

TEST(NodeMarks, LeafOfSixteenWithTenMarksLeftBecomesAGroup) {
  // A leaf of 16 members and a cell of two; budget 11.
  Positions pos;
  for (int i = 0; i < 16; ++i) pos.push_back({static_cast<float>(i % 4), static_cast<float>(i / 4)});
  pos.push_back({90, 5});
  pos.push_back({100, 0});
  SpatialIndex const index = build_spatial_index(pos, {}, {});
  Rect const all{-1, -1, 101, 101};
  std::uint32_t const big = index.cells[0].children[0], pair = index.cells[0].children[1];
  ASSERT_TRUE(index.cells[big].is_leaf());
  ASSERT_EQ(index.cells[big].node_end - index.cells[big].node_start, 16u);
  auto s = select(index, all, all, 11, detail_off());
  EXPECT_EQ(s.by_budget, 1u);
  EXPECT_EQ(s.groups, std::vector<std::uint32_t>{big});
  EXPECT_EQ(sorted(s.nodes), (std::vector<std::uint32_t>{16, 17}));
  // Budget 17: the larger cell pops first and opens (2 + 15 marks); the pair
  // no longer fits open and becomes the group.
  auto opened = select(index, all, all, 17, detail_off());
  EXPECT_EQ(opened.nodes.size(), 16u);
  EXPECT_EQ(opened.groups, std::vector<std::uint32_t>{pair});
  EXPECT_EQ(opened.by_budget, 1u);
}

TEST(NodeMarks, HiddenMembersStillCountAsMarks) {
  Positions const pos = quadrant_clusters({6, 6, 6, 6});
  SpatialIndex const index = build_spatial_index(pos, {}, {});
  auto mask = analysis::bitset_with_len(pos.size());
  for (std::uint32_t v = 0; v < pos.size(); v += 2) analysis::bitset_insert(mask, v);
  DrawableNodes const half{&mask, {}, {}};
  Rect const all{-1, -1, 101, 101};
  auto const n = pos.size();
  // Every node counts: the whole view fits a budget of n, not of n - 1.
  auto fits = select(index, all, all, n, detail_off(), half);
  EXPECT_EQ(fits.by_budget, 0u);
  EXPECT_EQ(fits.nodes.size(), n / 2);
  for (std::uint32_t v : fits.nodes) EXPECT_EQ(v % 2, 0u);
  auto tight = select(index, all, all, n - 1, detail_off(), half);
  EXPECT_GT(tight.by_budget, 0u);

  // A collapsed hub group hides its members the same way.
  std::vector<std::uint32_t> group_of_node(n, 0xFFFFFFFFu);
  for (std::uint32_t v = 0; v < 6; ++v) group_of_node[v] = 1;
  std::vector<std::uint8_t> collapsed{0, 1};
  auto hubs = select(index, all, all, n, detail_off(), DrawableNodes{nullptr, group_of_node, collapsed});
  EXPECT_EQ(hubs.nodes.size(), n - 6);
}

TEST(NodeMarks, GroupsByDetail) {
  Positions const pos = quadrant_clusters({20, 20, 20, 20});
  SpatialIndex const index = build_spatial_index(pos, {}, {});
  Rect const all{-1, -1, 101, 101};
  // Root about 50 px: the quadrants (25 px) are at most lod_px 30 and group.
  LevelOfDetail const coarse{0.5f, 30.0f, 1.0f, 80.0f, 6.0f};
  auto s = select(index, all, all, kUnlimited, coarse);
  EXPECT_EQ(s.groups.size(), 4u);
  EXPECT_TRUE(s.nodes.empty());
  EXPECT_EQ(s.by_budget, 0u);

  // One cell of 100 members and side 1 at zoom 10: F = 10 px.
  Cell cell;
  cell.side = 1;
  cell.node_end = 100;
  struct Case {
    float lod_px, node_px, group_px;
    bool grouped;
  };
  for (Case c : {Case{10, 1, 1, true},        // lod_px >= F
                 Case{9.9f, 1, 1000, false},  // 100 x 1 <= 6 x 100
                 Case{0, 3, 10, true},        // 100 x 9 > 600, F <= group_px
                 Case{0, 2, 10, false},       // 400 <= 600
                 Case{0, 3, 9.9f, false}}) {  // wider than group_px
    LevelOfDetail const lod{10.0f, c.lod_px, c.node_px, c.group_px, 6.0f};
    EXPECT_EQ(is_group_by_detail(cell, lod), c.grouped) << c.lod_px << " " << c.node_px << " " << c.group_px;
  }
  // Level of detail off never groups, however small the cells on screen.
  for (Cell const& cell : index.cells) EXPECT_FALSE(is_group_by_detail(cell, detail_off(1e-6f)));
}

TEST(NodeMarks, LargeCellsInParallelGiveTheSameMarksForAnyThreadCount) {
  core::Xoshiro256 rng(5);
  Positions pos(120000);
  for (auto& p : pos) {
    double const r = rng.unit();
    p = {static_cast<float>(r * r * 100.0), static_cast<float>(rng.unit() * 100.0)};
  }
  SpatialIndex const index = build_spatial_index(pos, {}, {});
  ASSERT_GT(index.cells[0].node_end, 32767u);
  auto mask = analysis::bitset_with_len(pos.size());
  for (std::uint32_t v = 0; v < pos.size(); ++v)
    if (v % 7 != 0) analysis::bitset_insert(mask, v);
  DrawableNodes const drawable{&mask, {}, {}};
  struct Case {
    Rect region, view;
    std::uint64_t budget;
    LevelOfDetail lod;
  };
  Rect const all{-1, -1, 101, 101}, corner{0, 0, 30, 30};
  std::vector<Case> const cases{
      {all, all, 200000, detail_off()},          // fits in the first pass
      {all, all, 119999, detail_off()},          // one mark short: refinement
      {all, all, 5000, detail_off()},            // far short
      {all, {10, 10, 40, 40}, 60000, detail_off()},
      {corner, {5, 5, 25, 25}, 30000, detail_off()},
      {all, all, 50000, {2.0f, 0.75f, 2.0f, 2.0f, 6.0f}},
      {all, all, 4000, {40.0f, 0.75f, 2.0f, 2.0f, 6.0f}},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    Case const& c = cases[k];
    auto run = [&] { return select(index, c.region, c.view, c.budget, c.lod, drawable); };
    Selection const one = core::PrivatePool(1).run(run);
    Selection const many = core::PrivatePool(8).run(run);
    EXPECT_EQ(one.nodes, many.nodes) << "case " << k;
    EXPECT_EQ(one.groups, many.groups) << "case " << k;
    EXPECT_EQ(one.by_budget, many.by_budget) << "case " << k;
    EXPECT_LE(one.nodes.size() + one.groups.size(), c.budget) << "case " << k;
    for (std::uint32_t v : one.nodes) ASSERT_TRUE(drawable(v));
  }
  // The complete pass draws every drawable node; one mark less sends the
  // whole view to the refinement.
  EXPECT_EQ(select(index, all, all, 200000, detail_off(), drawable).nodes.size(),
            pos.size() - (pos.size() + 6) / 7);
  EXPECT_GT(select(index, all, all, 119999, detail_off(), drawable).by_budget, 0u);
}

}  // namespace
}  // namespace orbel::render
