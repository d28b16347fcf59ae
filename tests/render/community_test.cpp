/*
 * Tests three views of communities: coloured regions with outlines over the layout, a graph whose
 * nodes are communities, and orders and flow tables for matrix displays. Small cases are worked by
 * hand from grids, edge lists or matrices written in the test. Random cases are compared with
 * separately composed steps or with numpy, scipy and scikit-image scripts, which receive their
 * input as text and return text. Those peer tests skip themselves when the Python module is
 * missing. Several tests repeat the work on a one-thread pool and require the same result.
 */
#include "render/community.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>

#include "core/pool.hpp"
#include "core/random.hpp"
#include "layout/test_bundle.hpp"
#include "render/palette.hpp"
#include "render/peer_run.hpp"

namespace orbel::render {
namespace {

using testing::python_module_missing;
using testing::run_peer;

// ---------------------------------------------------------------------------
// Region grids

// A grid whose cells are given directly: label per cell, density 1 (stride 1)
// where `present`, row 0 first.
RegionGrid grid_of(std::vector<std::string> const& rows_text, Rect view = {0, 0, 0, 0}) {
  // Cells are stored row by row, so the cell at column c and row r has index c + cols * r. The
  // first string is row 0, which lies at the lowest y. The rows are expected to be equally long,
  // since cols comes from the first one.
  RegionGrid g;
  g.rows = rows_text.size();
  g.cols = rows_text.empty() ? 0 : rows_text[0].size();
  // An all-zero view stands for "not given" and becomes one layout unit per cell, which puts the
  // centre of cell (c, r) at (c + 0.5, r + 0.5).
  if (view == Rect{0, 0, 0, 0}) view = {0, 0, static_cast<float>(g.cols), static_cast<float>(g.rows)};
  g.view = view;
  for (auto const& row : rows_text)
    for (char c : row) {
      // A label is a single digit character, so '1' becomes 1; a dot is an empty cell with no
      // community and no density.
      g.labels.push_back(c == '.' ? kNoCommunity : static_cast<std::uint32_t>(c - '0'));
      g.densities.push_back(c == '.' ? 0.0f : 1.0f);
      g.shares.push_back(c == '.' ? 0.0f : 1.0f);
      g.blends.push_back({});
    }
  return g;
}

// Endpoint degrees of an outline, keyed by rounded coordinates.
std::map<std::pair<long, long>, int> endpoint_degrees(std::vector<Segment> const& segments) {
  // Rounding to 1e-4 makes ends that differ by float noise fall on the same key. On a closed
  // outline each point is shared by two segments and has degree 2; a degree of 1 marks a loose
  // end.
  std::map<std::pair<long, long>, int> degree;
  for (Segment const& s : segments) {
    ++degree[{std::lround(s[0] * 1e4), std::lround(s[1] * 1e4)}];
    ++degree[{std::lround(s[2] * 1e4), std::lround(s[3] * 1e4)}];
  }
  return degree;
}

// The outline is drawn at 0.5 after 3 x 3 smoothing. A lone cell reaches 1/9 and a 2 x 2 block
// 4/9, so neither gets one. A 3 x 3 block keeps its centre at 1 and its side cells at 6/9 while
// its corners drop to 4/9; that plus of five high cells is touched by 12 mixed squares, hence 12
// segments. At a corner of the grid the block stays high up to the border, so its line ends there.
TEST(CommunityRegionOutline, SmallBlocksRingsAndBorders) {
  struct Case {
    char const* what;
    std::vector<std::string> rows;
    std::size_t segments;  // 0: no outline; SIZE_MAX: some, not closed
    bool closed;
  };
  constexpr std::size_t kOpen = SIZE_MAX;
  Case const cases[] = {
      {"one cell", {".......", ".......", ".......", "...1...", ".......", ".......", "......."}, 0, true},
      {"2 x 2", {".......", ".......", "..11...", "..11...", ".......", ".......", "......."}, 0, true},
      {"3 x 3", {".......", ".......", "..111..", "..111..", "..111..", ".......", "......."}, 12, true},
      {"corner block", {"111...", "111...", "111...", "......", "......", "......"}, kOpen, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    RegionGrid const g = grid_of(c.rows);
    // The cell count is handed in and passed through, not worked out from the grid: r.cells is 9
    // even for the grid with one labelled cell.
    RegionLabel const r = build_region_label(g, 1.0f, {1.0f, 1.0f}, 1, 9);
    EXPECT_EQ(r.label, 1u);
    EXPECT_EQ(r.cells, 9u);
    if (c.segments == 0) {
      EXPECT_TRUE(r.outline.empty());
      continue;
    }
    ASSERT_FALSE(r.outline.empty());
    if (c.segments != kOpen) {
      EXPECT_EQ(r.outline.size(), c.segments);
    }
    auto const degree = endpoint_degrees(r.outline);
    int open_ends = 0;
    for (auto const& [p, d] : degree) {
      if (d == 1) {
        ++open_ends;
        // An open end lies on the outermost ring of cell centres.
        double const x = p.first / 1e4, y = p.second / 1e4;
        // The exact comparison works because x and y come from rounded keys: 5000 / 1e4 is exactly
        // 0.5. Tracing joins cell centres, so the outermost place a line can end is half a cell
        // inside the grid.
        EXPECT_TRUE(x == 0.5 || y == 0.5 || x == g.cols - 0.5 || y == g.rows - 0.5) << x << ", " << y;
      } else {
        EXPECT_EQ(d, 2);
      }
    }
    EXPECT_EQ(open_ends == 0, c.closed);
  }
}

TEST(CommunityRegionOutline, AnchorIsTheRegionCellNearestTheMeanInLayoutUnits) {
  // Cells of 1: (1,1), (2,1), (3,1), (2,2): mean (2, 1.25), nearest (2,1).
  RegionGrid const g = grid_of({".....", ".111.", "..1..", ".....", "....."}, {10, 20, 20, 30});
  // The view is 10 units wide for five cells, hence cells of 2. Cell (2, 1) is 0.25 cells from the
  // mean and (2, 2) is 0.75, so the anchor is the centre of (2, 1), at (15, 23).
  RegionLabel const r = build_region_label(g, 1.0f, {2.0f, 2.0f}, 1, 4);
  EXPECT_EQ(r.anchor, (Point{10 + 2 * 2.5f, 20 + 2 * 1.5f}));
  EXPECT_EQ(region_cells(g, 1.0f, 1), (std::vector<std::uint64_t>{6, 7, 8, 12}));
  for (Segment const& s : r.outline) {
    EXPECT_GE(s[0], 10.0f);
    EXPECT_LE(s[2], 20.0f);
    EXPECT_GE(s[1], 20.0f);
    EXPECT_LE(s[3], 30.0f);
  }
  // A one-row grid has an anchor and no outline.
  RegionGrid const row = grid_of({"..1111111.."});
  // Tracing needs squares of four cell centres, which one row cannot give. The anchor does not
  // depend on the outline: columns 2 to 8 have mean 5, whose centre is 5.5.
  RegionLabel const r1 = build_region_label(row, 1.0f, {1.0f, 1.0f}, 1, 7);
  EXPECT_TRUE(r1.outline.empty());
  EXPECT_EQ(r1.anchor, (Point{5.5f, 0.5f}));
}

TEST(CommunityRegionOutline, SmoothingDivisorsAndSaddles) {
  // A uniform grid must come back unchanged. That holds at the border only if each sum is divided
  // by the number of cells that exist: 4 in a corner, 6 on an edge, 9 inside.
  std::vector<float> const one(9, 1.0f);
  EXPECT_EQ(smooth_box3x3(one, 3, 3), one);
  std::vector<float> centre(9, 0.0f);
  centre[4] = 1.0f;
  auto const s = smooth_box3x3(centre, 3, 3);
  EXPECT_FLOAT_EQ(s[0], 1.0f / 4);  // corner
  EXPECT_FLOAT_EQ(s[1], 1.0f / 6);  // edge
  EXPECT_FLOAT_EQ(s[4], 1.0f / 9);  // inside
  // Saddle 5 (c00 and c11 high): a high mean keeps them joined.
  std::vector<float> high{1.0f, 0.4f, 0.4f, 1.0f};
  // In both grids the high corners face each other diagonally, so two pairs of segments are
  // possible. The mean of the four values decides against 0.5: it is 0.7 for high and 0.3 for low.
  std::vector<float> low{0.6f, 0.0f, 0.0f, 0.6f};
  auto const hs = trace_iso_segments(high, 2, 2), ls = trace_iso_segments(low, 2, 2);
  ASSERT_EQ(hs.size(), 2u);
  ASSERT_EQ(ls.size(), 2u);
  // E3 -> E2 first for a high centre (the segment starts on the left edge).
  EXPECT_FLOAT_EQ(hs[0][0], 0.5f);
  EXPECT_FLOAT_EQ(hs[0][3], 1.5f);
  // E3 -> E0 first for a low centre (the segment ends on the bottom edge).
  EXPECT_FLOAT_EQ(ls[0][0], 0.5f);
  EXPECT_FLOAT_EQ(ls[0][3], 0.5f);
  EXPECT_TRUE(trace_iso_segments(std::vector<float>(5, 1.0f), 5, 1).empty());
}

TEST(CommunityRegionOutline, OutlineEqualsTheWholeGridSteps) {
  // Random labels on grids of several shapes, regions anywhere including the
  // border: the outline equals mask, smoothing and tracing of the whole grid
  // mapped into layout units, segment for segment.
  core::Xoshiro256 rng(21);
  for (int round = 0; round < 40; ++round) {
    std::uint64_t const cols = 1 + rng.below(20), rows = 1 + rng.below(20);
    std::vector<std::string> text(rows, std::string(cols, '.'));
    // A blob of label 1 around a random centre, scattered label 2 elsewhere.
    double const cx = rng.unit() * cols, cy = rng.unit() * rows, radius = 1 + rng.unit() * 5;
    for (std::uint64_t r = 0; r < rows; ++r)
      for (std::uint64_t c = 0; c < cols; ++c) {
        double const dx = c + 0.5 - cx, dy = r + 0.5 - cy;
        if (dx * dx + dy * dy < radius * radius && rng.unit() < 0.9)
          text[r][c] = '1';
        else if (rng.unit() < 0.3)
          text[r][c] = '2';
      }
    RegionGrid const g = grid_of(text, {-3, 5, 17, 9});
    // The view spans x from -3 to 17 and y from 5 to 9, so cells are generally not square and a
    // mix-up of the two axes would show.
    std::array<float, 2> const size{20.0f / static_cast<float>(cols), 4.0f / static_cast<float>(rows)};
    for (std::uint32_t label : {1u, 2u}) {
      if (region_cells(g, 1.0f, label).empty()) continue;
      RegionLabel const r = build_region_label(g, 1.0f, size, label, 0);
      // The three public steps are run over the whole grid as a reference for the outline that
      // build_region_label makes in one call.
      auto expected = trace_iso_segments(smooth_box3x3(region_mask(g, 1.0f, label), cols, rows), cols, rows);
      // The comparison below is exact, so the mapping has to use this very form, origin plus size
      // times coordinate. An equal formula in another order could differ in the last bit.
      for (Segment& e : expected) {
        e[0] = -3 + size[0] * e[0];
        e[1] = 5 + size[1] * e[1];
        e[2] = -3 + size[0] * e[2];
        e[3] = 5 + size[1] * e[3];
      }
      EXPECT_EQ(r.outline, expected) << cols << " x " << rows << " label " << label;
    }
  }
}

// Joins segments into polylines by shared endpoints; each is a list of points.
std::vector<std::vector<std::pair<long, long>>> join(std::vector<Segment> const& segments) {
  using P = std::pair<long, long>;
  auto key = [](float x, float y) { return P{std::lround(x * 1e4), std::lround(y * 1e4)}; };
  // Each segment is entered twice, once under each end, so it can be found from either side.
  std::multimap<P, std::size_t> at;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    at.emplace(key(segments[i][0], segments[i][1]), i);
    at.emplace(key(segments[i][2], segments[i][3]), i);
  }
  std::vector<char> used(segments.size(), 0);
  std::vector<std::vector<P>> lines;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (used[i]) continue;
    used[i] = 1;
    std::vector<P> line{key(segments[i][0], segments[i][1]), key(segments[i][2], segments[i][3])};
    // A line grows at its back only. That is enough for closed outlines, which come round to their
    // first point from any starting segment; an open line picked up in the middle would come out
    // as two pieces.
    for (bool grew = true; grew;) {
      grew = false;
      auto [lo, hi] = at.equal_range(line.back());
      for (auto it = lo; it != hi; ++it) {
        if (used[it->second]) continue;
        Segment const& s = segments[it->second];
        // Marking the segment before moving on stops the walk from turning back along it, as its
        // other end is also in the map.
        used[it->second] = 1;
        P const a = key(s[0], s[1]), b = key(s[2], s[3]);
        // A segment may be met from either end, so the point that is not the current end is
        // appended. The break then leaves the inner loop, because its range belongs to the old end
        // point.
        line.push_back(a == line.back() ? b : a);
        grew = true;
        break;
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

TEST(CommunityRegionOutline, JoinedOutlinesMatchSkimageFindContours) {
  if (auto why = python_module_missing("skimage"); !why.empty()) GTEST_SKIP() << why;
  core::Xoshiro256 rng(7);
  int compared = 0;
  // Grids with saddles or without an outline are thrown away, so up to 200 are drawn to find six
  // usable ones. The check after the loop asks for at least five, so the test cannot pass by
  // comparing nothing.
  for (int round = 0; round < 200 && compared < 6; ++round) {
    std::uint64_t const cols = 8 + rng.below(10), rows = 8 + rng.below(10);
    // Regions kept two cells off the border: every smoothed value is then a
    // ninth, never exactly 0.5, so both tracers agree on every corner.
    std::vector<float> mask(cols * rows, 0.0f);
    // Smoothing spreads a region by one cell, so a margin of two leaves the outermost ring at 0
    // and closes each outline. Writing r + 2 < rows rather than r < rows - 2 avoids unsigned
    // wrap-around for small grids.
    for (std::uint64_t r = 2; r + 2 < rows; ++r)
      for (std::uint64_t c = 2; c + 2 < cols; ++c) mask[c + cols * r] = rng.unit() < 0.55 ? 1.0f : 0.0f;
    auto const smooth = smooth_box3x3(mask, cols, rows);
    // In a saddle the corners match diagonally and differ along the sides. The two tracers may
    // pair the crossings differently there, and both results would be valid, so such grids are
    // left out.
    bool saddle = false;
    for (std::uint64_t r = 0; r + 1 < rows; ++r)
      for (std::uint64_t c = 0; c + 1 < cols; ++c) {
        bool const a = smooth[c + cols * r] >= 0.5f, b = smooth[c + 1 + cols * r] >= 0.5f;
        bool const d = smooth[c + cols * (r + 1)] >= 0.5f, e = smooth[c + 1 + cols * (r + 1)] >= 0.5f;
        if (a == e && b == d && a != b) saddle = true;
      }
    if (saddle) continue;
    auto const ours = trace_iso_segments(smooth, cols, rows);
    if (ours.empty()) continue;
    ++compared;
    std::ostringstream in;
    in << rows << ' ' << cols << '\n';
    for (float v : smooth) in << v << ' ';
    auto const out = run_peer("/usr/bin/python3", "contours_skimage.py", in.str());
    ASSERT_TRUE(out) << "contours_skimage.py failed";

    // Undirected segments of both, in cell-index units (ours minus 0.5).
    using P = std::pair<long, long>;
    // minmax puts the smaller end first, so a segment matches whichever way it was traced.
    // Multisets also make sure that a segment drawn twice by one side is not hidden.
    std::multiset<std::pair<P, P>> theirs, mine;
    std::istringstream lines(*out);
    std::string line;
    std::size_t their_lines = 0;
    while (std::getline(lines, line)) {
      std::istringstream pts(line);
      std::vector<P> poly;
      double x, y;
      while (pts >> x >> y) poly.push_back({std::lround((x + 0.5) * 1e3), std::lround((y + 0.5) * 1e3)});
      // Each line of the peer's output is one contour, so the number of lines read must equal the
      // number of outlines that join makes.
      ++their_lines;
      for (std::size_t i = 0; i + 1 < poly.size(); ++i)
        theirs.insert(std::minmax(poly[i], poly[i + 1]));
    }
    for (Segment const& s : ours) {
      P const a{std::lround(s[0] * 1e3), std::lround(s[1] * 1e3)}, b{std::lround(s[2] * 1e3), std::lround(s[3] * 1e3)};
      mine.insert(std::minmax(a, b));
    }
    EXPECT_EQ(mine, theirs) << "grid " << cols << " x " << rows;
    auto const joined = join(ours);
    EXPECT_EQ(joined.size(), their_lines);
    for (auto const& poly : joined) EXPECT_EQ(poly.front(), poly.back()) << "every outline closes";
  }
  EXPECT_GE(compared, 5);
}

// Nodes on a unit lattice: node i at (x[i], y[i]).
struct Lattice {
  std::vector<Point> positions;
  SpatialIndex index;
  // Members are initialised in the order they are declared, so positions is filled before the
  // index is built from it. Swapping the two declarations would build the index from a vector that
  // does not exist yet.
  explicit Lattice(std::vector<Point> p) : positions(std::move(p)), index(build_spatial_index(positions, {}, {})) {}
};

// Gives red, blue, green and yellow for labels 0 to 3 and then repeats, so labels four apart, such
// as 0 and 4, look the same. The image checks below make use of this.
Rgba colour_of(std::uint32_t label) {
  static constexpr Rgba table[] = {{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}};
  return table[label % 4];
}

TEST(CommunityRegionGrid, DominanceTiesSharesAndBlends) {
  // A 2 x 1 grid over (0, 0)-(2, 1). Cell 0: labels 3, 1, 1, 3 and one without
  // a community: 1 and 3 tie and the smaller wins with share 2 / 5. Cell 1:
  // only nodes without a community.
  Lattice const l({{0.2f, 0.5f}, {0.4f, 0.5f}, {0.6f, 0.5f}, {0.8f, 0.5f}, {0.5f, 0.2f}, {1.5f, 0.5f}, {1.6f, 0.5f}});
  std::vector<std::uint32_t> const labels{3, 1, 1, 3, kNoCommunity, kNoCommunity};  // node 6 beyond: none
  // Counts the lookups: in cell 0 the labels 1 and 3 need one call each although each has two
  // nodes, and nodes without a community need none.
  int calls = 0;
  LabelColourFn const colour = [&](std::uint32_t label) {
    ++calls;
    return colour_of(label);
  };
  // Seven nodes are within the budget of 100, so the stride is 1 and each node counts as itself.
  RegionGrid const g = sample_region_grid(l.index, l.positions, labels, {0, 0, 2, 1}, 2, 1, 100, colour);
  EXPECT_EQ(g.stride, 1u);
  EXPECT_EQ(g.labels, (std::vector<std::uint32_t>{1, kNoCommunity}));
  EXPECT_FLOAT_EQ(g.shares[0], 2.0f / 5);
  EXPECT_EQ(g.shares[1], 0.0f);
  // Density counts nodes with and without a community, so cell 1 has density 2 although its label,
  // share and blend stay empty.
  EXPECT_EQ(g.densities, (std::vector<float>{5, 2}));
  EXPECT_EQ(calls, 2);  // one per (cell, community) run
  // Equal amounts of blue and yellow, mixed in OKLab.
  auto const blue = srgb_to_oklab({0, 0, 1}), yellow = srgb_to_oklab({1, 1, 0});
  // The two colours have two nodes each, so both get weight 2 out of 4. The node without a
  // community is not part of this mean, though it does count in the share of 2 / 5.
  Rgb const mix = oklab_to_srgb({(2 * blue[0] + 2 * yellow[0]) / 4, (2 * blue[1] + 2 * yellow[1]) / 4,
                                 (2 * blue[2] + 2 * yellow[2]) / 4});
  EXPECT_NEAR(g.blends[0].r, mix[0], 1e-5);
  EXPECT_NEAR(g.blends[0].g, mix[1], 1e-5);
  EXPECT_NEAR(g.blends[0].b, mix[2], 1e-5);
  EXPECT_EQ(g.blends[0].weight, 1.0f);
  EXPECT_EQ(g.blends[1], RegionBlend{});

  // Images: the community cell is painted in both; the no-community cell in
  // neither, though its density (2) is not the maximum here.
  CommunityRegions const r = build_community_regions(l.index, l.positions, labels, {0, 0, 2, 1}, 2, 1, 100,
                                                     colour_of, 24, 1);
  // Two cells of four bytes each. The fill alpha is 0.1 plus 0.22 times the share: 0.4 gives
  // 0.188, which is 47.94 of 255 and rounds to 48.
  ASSERT_EQ(r.fill.size(), 8u);
  EXPECT_EQ((std::vector<std::uint8_t>(r.fill.begin(), r.fill.begin() + 4)),
            (std::vector<std::uint8_t>{0, 0, 255, static_cast<std::uint8_t>(std::lround((0.4f * 0.22f + 0.1f) * 255))}));
  EXPECT_EQ((std::vector<std::uint8_t>(r.fill.begin() + 4, r.fill.end())), (std::vector<std::uint8_t>(4, 0)));
  EXPECT_EQ(r.blend[3], 217);  // the densest cell: 0.85 x 255 = 216.75
  EXPECT_EQ((std::vector<std::uint8_t>(r.blend.begin() + 4, r.blend.end())), (std::vector<std::uint8_t>(4, 0)));
  // The last two arguments are the most regions to keep and the fewest cells a region needs. With
  // a minimum of 1 the single cell of label 1 qualifies, and its centre is the anchor.
  ASSERT_EQ(r.regions.size(), 1u);
  EXPECT_EQ(r.regions[0].label, 1u);
  EXPECT_EQ(r.regions[0].anchor, (Point{0.5f, 0.5f}));
}

TEST(CommunityRegionGrid, StrideRowOrderAlphaRangesAndEmptyViews) {
  // 4000 nodes in a 40 x 100 lattice, label by column band; budget 1000 gives
  // stride 4.
  std::vector<Point> pts;
  std::vector<std::uint32_t> labels;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 40; ++x) {
      pts.push_back({x + 0.5f, y + 0.5f});
      // Bands ten units wide number 0 to 3 in the lower half and 4 to 7 in the upper half, so the
      // rows near the top differ in label from those at the bottom.
      labels.push_back(static_cast<std::uint32_t>(x / 10 + (y < 50 ? 0 : 4)));
    }
  Lattice const l(std::move(pts));
  CommunityRegions const r = build_community_regions(l.index, l.positions, labels, {0, 0, 40, 100}, 8, 10, 1000,
                                                     colour_of, 24, 12);
  RegionGrid const& g = r.grid;
  EXPECT_EQ(g.stride, 4u);
  double total = 0;
  for (float d : g.densities) {
    // One node in four is read and each one read stands for four, so densities are multiples of 4
    // and their sum is still the full node count.
    EXPECT_EQ(std::fmod(d, 4.0f), 0.0f);
    total += d;
  }
  EXPECT_EQ(total, 4000.0);  // 1000 samples x 4
  // Each of the 80 cells has a community, so both images must be painted everywhere. A share above
  // 0 and up to 1 puts the tint above 0.1 and at most at 0.32; the blend runs in the same way from
  // 0.25 to 0.85.
  for (std::size_t px = 0; px < 80; ++px) {
    std::uint8_t const tint = r.fill[4 * px + 3], mix = r.blend[4 * px + 3];
    EXPECT_GT(tint, std::lround(0.1 * 255));
    EXPECT_LE(tint, std::lround(0.32 * 255));
    EXPECT_GT(mix, std::lround(0.25 * 255));
    EXPECT_LE(mix, std::lround(0.85 * 255));
  }
  // Image row 0 is the top grid row (y >= 90), labels 4..7: colour of label 4 = red.
  EXPECT_EQ(g.labels[0 + 8 * 9], 4u);
  // Images start at the top while grid rows start at the lowest y, so pixel 0 shows grid row 9.
  // Label 4 has the same red as label 0, and a colour check alone would not notice a missing flip;
  // the label check above covers the grid side.
  EXPECT_EQ(r.fill[0], 255);
  EXPECT_EQ(r.fill[2], 0);
  // Bottom image row: label 0, red too; column 2 (x in 10..15): label 1, blue.
  EXPECT_EQ(r.fill[4 * (9 * 8 + 2) + 2], 255);
  // 8 communities of 10 cells each: none reaches 12 cells.
  EXPECT_TRUE(r.regions.empty());

  // A zero-width view maps every visible node into column 0.
  RegionGrid const thin = sample_region_grid(l.index, l.positions, labels, {0.5f, 0, 0.5f, 100}, 4, 10, 10000,
                                             colour_of);
  // Just the lattice column at x = 0.5 lies in view, 100 nodes over ten rows, hence 10 per row.
  // Dividing by the zero width to find a column would not give a usable index.
  for (std::uint64_t row = 0; row < 10; ++row) {
    EXPECT_EQ(thin.densities[4 * row], 10.0f);
    EXPECT_EQ(thin.densities[4 * row + 1], 0.0f);
  }
  // Nothing in view: stride 1, transparent images, no regions.
  CommunityRegions const none = build_community_regions(l.index, l.positions, labels, {-10, -10, -5, -5}, 3, 3,
                                                        1000, colour_of, 24, 1);
  EXPECT_EQ(none.grid.stride, 1u);
  // Images keep their full size when nothing is visible: 3 x 3 cells of 4 bytes are 36 zeros.
  EXPECT_EQ(none.fill, std::vector<std::uint8_t>(36, 0));
  EXPECT_EQ(none.blend, std::vector<std::uint8_t>(36, 0));
  EXPECT_TRUE(none.regions.empty());
}

TEST(CommunityRegionGrid, RegionSelectionKeepsTheLargestByCellsThenLabel) {
  // One node per cell of a 30 x 30 grid; community c holds cells of band c.
  // Bands: community 0..29 with 30 - c / 2 cells? Simpler: row r belongs to
  // community r; in rows 20..29 only 11 cells are labelled.
  std::vector<Point> pts;
  std::vector<std::uint32_t> labels;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      pts.push_back({x + 0.5f, y + 0.5f});
      // The rows from 20 up keep 11 labelled cells, one below the minimum of 12 asked for in the
      // call, so labels 0 to 9 must not be chosen even though they are the smallest.
      bool const short_row = y >= 20 && x >= 11;
      labels.push_back(short_row ? kNoCommunity : static_cast<std::uint32_t>(29 - y));
    }
  Lattice const l(std::move(pts));
  CommunityRegions const r = build_community_regions(l.index, l.positions, labels, {0, 0, 30, 30}, 30, 30,
                                                     100000, colour_of, 5, 12);
  // Rows 0..19 qualify with 30 cells each (labels 29..10); the first five by label.
  ASSERT_EQ(r.regions.size(), 5u);
  // All qualifying regions have 30 cells, so size cannot separate them and the smaller label
  // decides: 10 to 14 are kept.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(r.regions[i].label, 10u + i);
    EXPECT_EQ(r.regions[i].cells, 30u);
  }
  // Same with one thread.
  core::PrivatePool one(1);
  auto const again = one.run([&] {
    return build_community_regions(l.index, l.positions, labels, {0, 0, 30, 30}, 30, 30, 100000, colour_of, 5, 12);
  });
  ASSERT_EQ(again.regions.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(again.regions[i].outline, r.regions[i].outline);
  EXPECT_EQ(again.fill, r.fill);
  EXPECT_EQ(again.blend, r.blend);
}

// ---------------------------------------------------------------------------
// Meta-graph

struct RandomGraph {
  std::vector<Point> positions;
  // src and dst run in parallel: edge e goes from src[e] to dst[e]. Ends are drawn independently,
  // so self-loops and repeated edges can occur, and the counting has to cope with both.
  std::vector<std::uint32_t> labels, src, dst;
};

RandomGraph random_graph(std::uint64_t seed, std::uint32_t n, std::uint32_t m, std::uint32_t communities,
                         double unlabelled, std::uint32_t label_base = 0) {
  // The graph depends only on the seed and the arguments. Changing the order or number of draws
  // below would give each test a different graph.
  core::Xoshiro256 rng(seed);
  RandomGraph g;
  for (std::uint32_t i = 0; i < n; ++i) {
    g.positions.push_back({static_cast<float>(rng.unit() * 100), static_cast<float>(rng.unit() * 100)});
    // Skewed sizes: squaring a uniform favours low labels.
    double const u = rng.unit();
    // A label below k needs u below sqrt(k / communities), so with 40 communities label 0 takes
    // about 16 percent of the labelled nodes instead of 2.5. This gives clearly different sizes
    // for the ranking to sort.
    g.labels.push_back(rng.unit() < unlabelled ? kNoCommunity
                                               : label_base + static_cast<std::uint32_t>(u * u * communities));
  }
  for (std::uint32_t e = 0; e < m; ++e) {
    g.src.push_back(static_cast<std::uint32_t>(rng.below(n)));
    g.dst.push_back(static_cast<std::uint32_t>(rng.below(n)));
  }
  return g;
}

struct PeerPairs {
  std::map<std::uint32_t, std::uint64_t> members;
  // The key is (source label, target label), so the two directions between a pair of communities
  // are separate entries. Nodes without a community may appear here under kNoCommunity.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> pairs;
};

// The input is a keyword, the two sizes, then labels, sources and targets as plain numbers, in the
// order the script has to read them. A failed run gives no result, which the caller asserts on, so
// it is not mistaken for an empty graph.
std::optional<PeerPairs> numpy_pairs(RandomGraph const& g) {
  std::ostringstream in;
  in << "pairs\n" << g.labels.size() << ' ' << g.src.size() << '\n';
  for (auto v : g.labels) in << v << ' ';
  for (auto v : g.src) in << v << ' ';
  for (auto v : g.dst) in << v << ' ';
  auto out = run_peer("/usr/bin/python3", "community_numpy.py", in.str());
  if (!out) return std::nullopt;
  PeerPairs p;
  std::istringstream lines(*out);
  std::string kind;
  // An N line has a label and a member count. Any other line is read as source label, target label
  // and edge count.
  while (lines >> kind) {
    std::uint64_t a = 0, b = 0, c = 0;
    if (kind == "N") {
      lines >> a >> c;
      p.members[static_cast<std::uint32_t>(a)] = c;
    } else {
      lines >> a >> b >> c;
      p.pairs[{static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)}] = c;
    }
  }
  return p;
}

// Rebuilds the expected meta-graph from the peer's plain counts: first the kept communities in
// rank order, then the edge totals for each of them, then the links between them with their order.
void expect_matches_groupby(MetaGraph const& mg, PeerPairs const& peer, std::uint64_t min_members,
                            std::uint64_t max_nodes) {
  // Kept communities: the largest by members, ties by label.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> ranked;
  std::uint64_t labelled = 0;
  for (auto const& [label, count] : peer.members) {
    // Nodes without a community are skipped before labelled grows, so they count neither as
    // members nor as unrepresented.
    if (label == kNoCommunity) continue;
    labelled += count;
    if (count >= std::max<std::uint64_t>(1, min_members)) ranked.emplace_back(count, label);
  }
  std::sort(ranked.begin(), ranked.end(),
            [](auto const& x, auto const& y) { return x.first != y.first ? x.first > y.first : x.second < y.second; });
  if (ranked.size() > max_nodes) ranked.resize(max_nodes);
  ASSERT_EQ(mg.nodes.size(), ranked.size());
  // Maps a label to its rank. Meta-edges refer to nodes by this rank, not by label, and a label
  // missing here belongs to a community that was left out.
  std::map<std::uint32_t, std::uint64_t> index;
  std::uint64_t represented = 0;
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    EXPECT_EQ(mg.nodes[i].label, ranked[i].second);
    EXPECT_EQ(mg.nodes[i].members, ranked[i].first);
    index[ranked[i].second] = i;
    represented += ranked[i].first;
  }
  EXPECT_EQ(mg.unrepresented, labelled - represented);
  std::vector<std::uint64_t> internal(ranked.size()), out(ranked.size()), in(ranked.size());
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::pair<std::uint64_t, std::uint64_t>> edges;
  for (auto const& [pair, count] : peer.pairs) {
    auto a = index.find(pair.first), b = index.find(pair.second);
    // Out and in counts are taken before the check for left-out ends, so an edge to a dropped or
    // unlabelled node still counts for the kept side. An internal edge counts three times over: as
    // out, as in and as internal.
    if (a != index.end()) out[a->second] += count;
    if (b != index.end()) in[b->second] += count;
    if (a == index.end() || b == index.end()) continue;
    // A pair is stored once under the smaller rank first. The first number counts edges from the
    // smaller rank to the larger, the second those going back.
    if (a->second == b->second) {
      internal[a->second] += count;
    } else if (a->second < b->second) {
      edges[{a->second, b->second}].first += count;
    } else {
      edges[{b->second, a->second}].second += count;
    }
  }
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    EXPECT_EQ(mg.nodes[i].internal_edges, internal[i]) << i;
    EXPECT_EQ(mg.nodes[i].out_edges, out[i]) << i;
    EXPECT_EQ(mg.nodes[i].in_edges, in[i]) << i;
  }
  ASSERT_EQ(mg.edges.size(), edges.size());
  for (std::size_t i = 0; i < mg.edges.size(); ++i) {
    MetaEdge const& e = mg.edges[i];
    auto it = edges.find({e.a, e.b});
    ASSERT_NE(it, edges.end());
    EXPECT_EQ(e.a_to_b, it->second.first);
    EXPECT_EQ(e.b_to_a, it->second.second);
    // Edges must fall strictly by total, and by rank pair where totals are equal. A strict order
    // leaves one valid sequence, which is what allows exact comparison between thread counts.
    if (i > 0) {
      MetaEdge const& p = mg.edges[i - 1];
      EXPECT_TRUE(p.total() > e.total() || (p.total() == e.total() && std::pair(p.a, p.b) < std::pair(e.a, e.b)));
    }
  }
}

TEST(CommunityMetaGraph, CountsMatchNumpyGroupbyOnRandomGraphs) {
  if (auto why = python_module_missing("numpy"); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    std::uint32_t n, m, communities;
    double unlabelled;
    std::uint32_t label_base;
    std::uint64_t min_members, max_nodes;
  };
  Case const cases[] = {
      {2000, 20000, 40, 0.1, 0, 2, 5000},
      {3000, 30000, 300, 0.2, 0, 3, 50},  // some communities left out
      {1500, 9000, 60, 0.0, 0xFFFFFF00u, 1, 5000},  // labels near 2^32
      {500, 0, 10, 0.0, 0, 2, 5000},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.n);
    // The seed is a 32-bit sum that may wrap: 1500 + 0xFFFFFF00 becomes 1244. Unsigned wrapping is
    // well defined, so the graph is still the same in each run.
    RandomGraph const g = random_graph(c.n + c.label_base, c.n, c.m, c.communities, c.unlabelled, c.label_base);
    auto peer = numpy_pairs(g);
    ASSERT_TRUE(peer) << "community_numpy.py failed";
    MetaGraph const mg = build_meta_graph(g.src, g.dst, g.src.size(), g.positions, g.labels, c.min_members,
                                          c.max_nodes);
    EXPECT_EQ(mg.edge_count, c.m);
    expect_matches_groupby(mg, *peer, c.min_members, c.max_nodes);
    // Repeats the build with one thread and compares the whole result, so centroids and spreads,
    // which the numpy check does not cover, must agree as well.
    core::PrivatePool one(1);
    EXPECT_EQ(one.run([&] {
      return build_meta_graph(g.src, g.dst, g.src.size(), g.positions, g.labels, c.min_members, c.max_nodes);
    }), mg) << "one thread";
  }
}

TEST(CommunityMetaGraph, CentroidsSpreadSelfLoopsAndShortLabelLists) {
  // Community 7: nodes 0, 1 at (0, 0) and (2, 0); community 3: nodes 2, 3, 4.
  std::vector<Point> const pos{{0, 0}, {2, 0}, {1, 1}, {1, 3}, {1, 5}, {9, 9}};
  std::vector<std::uint32_t> const labels{7, 7, 3, 3, 3};  // node 5 beyond the list: none
  // Read in columns, the edges are 0-0, 1-2, 2-0, 0-4, 2-3, 5-0, 3-5 and 2-1. The comments below
  // refer to them in this form.
  std::vector<std::uint32_t> const src{0, 1, 2, 0, 2, 5, 3, 2};
  std::vector<std::uint32_t> const dst{0, 2, 0, 4, 3, 0, 5, 1};
  MetaGraph const mg = build_meta_graph(src, dst, 8, pos, labels, 2, 10);
  ASSERT_EQ(mg.nodes.size(), 2u);
  EXPECT_EQ(mg.nodes[0].label, 3u);
  EXPECT_EQ(mg.nodes[0].members, 3u);
  EXPECT_EQ(mg.nodes[0].centroid, (Point{1, 3}));
  // Spread is the root of the mean squared distance to the centroid: the distances 2, 0 and 2 give
  // sqrt(8 / 3), about 1.63. Community 3 comes first because it has three members against two.
  EXPECT_FLOAT_EQ(mg.nodes[0].spread, std::sqrt(8.0f / 3));
  EXPECT_EQ(mg.nodes[1].label, 7u);
  EXPECT_EQ(mg.nodes[1].centroid, (Point{1, 0}));
  EXPECT_FLOAT_EQ(mg.nodes[1].spread, 1.0f);
  // Self-loop 0-0 and 2-3 internal; 5 -> 0 and 3 -> 5 touch no community.
  EXPECT_EQ(mg.nodes[1].internal_edges, 1u);
  EXPECT_EQ(mg.nodes[1].out_edges, 3u);  // 0-0, 1-2, 0-4
  EXPECT_EQ(mg.nodes[1].in_edges, 4u);   // 0-0, 2-0, 5-0, 2-1
  EXPECT_EQ(mg.nodes[0].internal_edges, 1u);
  EXPECT_EQ(mg.nodes[0].out_edges, 4u);  // 2-0, 2-3, 3-5, 2-1
  EXPECT_EQ(mg.nodes[0].in_edges, 3u);   // 1-2, 0-4, 2-3
  // 3 -> 7: 2-0, 2-1; 7 -> 3: 1-2, 0-4.
  ASSERT_EQ(mg.edges.size(), 1u);
  EXPECT_EQ(mg.edges[0], (MetaEdge{0, 1, 2, 2}));
  EXPECT_EQ(mg.unrepresented, 0u);
  // Edge arrays shorter than the edge count are read only as far as they go.
  MetaGraph const cut = build_meta_graph(std::span(src).first(2), dst, 8, pos, labels, 2, 10);
  // Two sources remain, so the edges 0-0 and 1-2 are counted, both leaving community 7. The edge
  // count is still the 8 that was passed in.
  EXPECT_EQ(cut.edge_count, 8u);
  EXPECT_EQ(cut.nodes[1].out_edges, 2u);
  // No communities at all.
  MetaGraph const none = build_meta_graph(src, dst, 8, pos, std::vector<std::uint32_t>(6, kNoCommunity), 1, 10);
  EXPECT_TRUE(none.nodes.empty() && none.edges.empty());
  EXPECT_EQ(none.unrepresented, 0u);
  EXPECT_EQ(none.edge_count, 8u);
}

TEST(CommunityMetaGraph, KeepsTheLargestOfManyCommunitiesAndIsThreadCountFree) {
  // 6000 communities of 2 or 3 members: the 5000 largest are kept.
  std::vector<Point> pos;
  std::vector<std::uint32_t> labels;
  core::Xoshiro256 rng(3);
  for (std::uint32_t c = 0; c < 6000; ++c)
    for (std::uint32_t k = 0; k < (c % 3 == 0 ? 3u : 2u); ++k) {
      labels.push_back(c);
      // The y values reach large sizes, so adding them in another order changes the rounding. As
      // the comparison below is exact, a centroid that depended on how the nodes are divided among
      // threads would fail.
      pos.push_back({static_cast<float>(rng.unit()), static_cast<float>(rng.unit() * 1e6)});
    }
  std::vector<std::uint32_t> src, dst;
  for (std::size_t e = 0; e < 200000; ++e) {
    src.push_back(static_cast<std::uint32_t>(rng.below(labels.size())));
    dst.push_back(static_cast<std::uint32_t>(rng.below(labels.size())));
  }
  auto build = [&] { return build_meta_graph(src, dst, src.size(), pos, labels, 2, 5000); };
  MetaGraph const mg = build();
  ASSERT_EQ(mg.nodes.size(), 5000u);
  EXPECT_EQ(mg.nodes[0].label, 0u);
  // Three-member communities are the multiples of 3, so the one at position 1999 is 3 * 1999 =
  // 5997.
  EXPECT_EQ(mg.nodes[1999].label, 5997u);  // the 2000 three-member ones first
  EXPECT_EQ(mg.nodes[2000].label, 1u);
  // Two-member labels run 1, 2, 4, 5, 7, 8 and so on, two per group of three. The 3000th is the
  // second of group 1499: 3 * 1499 + 2 = 4499.
  EXPECT_EQ(mg.nodes[4999].label, 4499u);  // 3000 two-member ones of 4000, by label
  EXPECT_EQ(mg.unrepresented, 1000u * 2);
  for (std::size_t t : {1u, 3u}) {
    core::PrivatePool pool(t);
    EXPECT_EQ(pool.run(build), mg) << t << " threads";
  }
}

using CommunityDataset = layout::testing::TempBundles;

TEST_F(CommunityDataset, MetaGraphAndFlowsReadTheDatasetEdges) {
  auto ds = bundle(4, {{0, 1}, {1, 2}, {2, 3}, {3, 3}});
  std::vector<Point> const pos(4, Point{1, 1});
  MetaGraph const mg = build_meta_graph(*ds, pos, std::vector<std::uint32_t>{0, 0, 1, 1}, 2, 10);
  EXPECT_EQ(mg.edge_count, 4u);
  ASSERT_EQ(mg.nodes.size(), 2u);
  ASSERT_EQ(mg.edges.size(), 1u);
  // Of the four edges just 1-2 crosses between the communities, and it runs from the first to the
  // second, so the count for the other direction stays 0. The self-loop 3-3 is internal to the
  // second, together with 2-3.
  EXPECT_EQ(mg.edges[0], (MetaEdge{0, 1, 1, 0}));
  EXPECT_EQ(mg.nodes[1].internal_edges, 2u);
  std::vector<std::uint32_t> const values{0, 1, 0, 1}, comms{0, 0, 1, 1};
  // Each BucketMap holds the code of each node, the codes that are kept with their buckets, and
  // the bucket for the rest. Value 0 and community 1 both get bucket 0; value 1 and community 0
  // fall into bucket 1.
  EdgeFlows const flows = count_edge_flows(*ds, BucketMap{values, {{0, 0}}, 1}, BucketMap{comms, {{1, 0}}, 1});
  // The left table has a row per value bucket of the source and a column per community bucket of
  // the target. Edges 1-2 and 3-3 both go from value 1 to community 1, which makes the 2 at row 1,
  // column 0. The right table has the community of the source by the value of the target.
  EXPECT_EQ(flows.left, (std::vector<std::uint64_t>{1, 1, 2, 0}));
  EXPECT_EQ(flows.right, (std::vector<std::uint64_t>{0, 2, 1, 1}));
}

// Node i gets label i and one member, which is enough for label propagation to work on; each edge
// is given as two ranks and its counts in both directions.
MetaGraph graph_with(std::vector<std::uint64_t> internal, std::vector<MetaEdge> edges) {
  MetaGraph g;
  for (std::size_t i = 0; i < internal.size(); ++i) {
    MetaNode node;
    node.members = 1;
    node.internal_edges = internal[i];
    node.label = static_cast<std::uint32_t>(i);
    g.nodes.push_back(node);
  }
  g.edges = std::move(edges);
  return g;
}

TEST(CommunitySuperCommunities, LabelPropagationTiesPassesAndCentroids) {
  // 0-1 strong, 2-3 strong, 1-2 weak, 4 alone; 5 ties between groups of 0 and 2.
  MetaGraph g = graph_with({0, 0, 0, 0, 0, 0},
                           {{0, 1, 10, 0}, {2, 3, 9, 0}, {0, 5, 3, 0}, {2, 5, 3, 0}, {1, 2, 1, 0}});
  // Visiting nodes in index order, 0 joins 1 and 2 joins 3. Node 5 then sees weight 3 towards both
  // groups and takes the smaller one. The groups 1, 1, 3, 3, 4, 1 are renumbered by first
  // appearance to 0, 0, 1, 1, 2, 0.
  EXPECT_EQ(find_super_communities(g, 20), (std::vector<std::uint64_t>{0, 0, 1, 1, 2, 0}));
  // Internal edges that outweigh every neighbour keep a node in its group.
  MetaGraph heavy = graph_with({0, 50, 0}, {{0, 1, 10, 0}, {1, 2, 10, 0}});
  // Node 1 stays put because 50 beats 10, and both neighbours join it, so one group is left.
  EXPECT_EQ(find_super_communities(heavy, 20), (std::vector<std::uint64_t>{0, 0, 0}));
  // Now node 0 has a reason to stay as well, and node 2 alone joins node 1.
  heavy.nodes[0].internal_edges = 50;
  EXPECT_EQ(find_super_communities(heavy, 20), (std::vector<std::uint64_t>{0, 1, 1}));
  // No passes: every node alone; an empty graph gives nothing.
  EXPECT_EQ(find_super_communities(g, 0), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(find_super_communities(MetaGraph{}, 20).empty());
  // A chain where each pass moves the group one step: 0 - 1 - 2 - 3 with
  // growing weights pulls node i toward i - 1 only after i - 1 moved.
  MetaGraph chain = graph_with({0, 0, 0, 0}, {{2, 3, 3, 0}, {1, 2, 2, 0}, {0, 1, 1, 0}});
  // In one pass node 0 takes group 1, node 1 takes group 2, and nodes 2 and 3 end in group 3: 1,
  // 2, 3, 3, renumbered 0, 1, 2, 2. Each further pass carries group 3 one node further towards
  // node 0, so one pass is too few and twenty are plenty.
  auto const one = find_super_communities(chain, 1), many = find_super_communities(chain, 20);
  EXPECT_EQ(one, (std::vector<std::uint64_t>{0, 1, 2, 2}));
  EXPECT_EQ(many, (std::vector<std::uint64_t>{0, 0, 0, 0}));

  MetaGraph c = graph_with({0, 0, 0}, {});
  c.nodes[0].members = 1;
  c.nodes[0].centroid = {0, 0};
  c.nodes[1].members = 3;
  c.nodes[1].centroid = {4, 8};
  c.nodes[2].members = 2;
  c.nodes[2].centroid = {5, 5};
  // Id 1 is left unused on purpose. The result has one place per id up to the largest, and an id
  // without members gets (0, 0) instead of a division by zero.
  std::vector<std::uint64_t> const ids{0, 0, 2};
  // Centroids are weighted by members: (0, 0) once and (4, 8) three times give (12, 24) / 4 = (3,
  // 6).
  EXPECT_EQ(super_community_centroids(c, ids), (std::vector<Point>{{3, 6}, {0, 0}, {5, 5}}));
  EXPECT_TRUE(super_community_centroids(c, {}).empty());
}

// ---------------------------------------------------------------------------
// Matrix orders and flows

TEST(CommunityMemberOrder, ReverseCuthillMcKeeExactCases) {
  using Adj = std::vector<std::vector<std::uint64_t>>;
  struct Case {
    char const* what;
    Adj adjacency;
    std::vector<std::uint64_t> order;
  };
  // Nodes are placed breadth first from a lowest-degree start, and the whole list is reversed at
  // the end. The path starts at 0, an end of degree 1, places 0, 1, 2 and comes out as 2, 1, 0.
  Case const cases[] = {
      {"empty", {}, {}},
      {"no edges", {{}, {}, {}, {}}, {3, 2, 1, 0}},
      {"path", {{1}, {0, 2}, {1}}, {2, 1, 0}},
      // Component {0, 1, 2} (a triangle) and {3, 4} (an edge): 3 and 4 have
      // degree 1 and start first, so they end last.
      {"two components", {{1, 2}, {0, 2}, {0, 1}, {4}, {3}}, {2, 1, 0, 4, 3}},
      // Repeats and a self-loop: degrees 2, 4, 2 for lists [1,1], [0,0,1,1]
      // ... 1's own loop counts; never placed twice.
      {"repeats and loops", {{1, 1}, {0, 0, 1, 2}, {1, 1}}, {2, 1, 0}},
      // Star with centre 0: leaves 1..3 (degree 1), start at 1, then 0, then
      // 2, 3 by index.
      {"star", {{3, 1, 2}, {0}, {0}, {0}}, {3, 2, 0, 1}},
      // Degree ties broken by the lower index among neighbours: 0's
      // neighbours 2 (degree 2) and 1 (degree 2) join as 1, 2.
      {"neighbour ties", {{2, 1}, {0, 3}, {0, 3}, {1, 2}}, {3, 2, 1, 0}},
  };
  // Degree is the length of a node's list, repeats and unusable entries included. This also
  // explains the check after the loop: the entry 7 leads nowhere but gives node 0 degree 1, so
  // node 1 is placed first and comes last after the reversal.
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reverse_cuthill_mckee_order(c.adjacency), c.order);
  }
  // Entries past the list count are ignored.
  EXPECT_EQ(reverse_cuthill_mckee_order({{7}, {}}), (std::vector<std::uint64_t>{0, 1}));
}

std::uint64_t bandwidth(std::vector<std::pair<std::uint64_t, std::uint64_t>> const& edges,
                        std::vector<std::uint64_t> const& order) {
  // Turns the order around, from position to node into node to position. The order must be a
  // permutation: an index past its length would write outside place, and a missing node would keep
  // position 0.
  std::vector<std::uint64_t> place(order.size());
  for (std::size_t p = 0; p < order.size(); ++p) place[order[p]] = p;
  std::uint64_t w = 0;
  // Positions are unsigned, so the smaller is subtracted from the larger; the plain difference
  // could wrap to a huge bandwidth.
  for (auto [a, b] : edges) w = std::max(w, place[a] > place[b] ? place[a] - place[b] : place[b] - place[a]);
  return w;
}

TEST(CommunityMemberOrder, ShuffledBandGraphsBesideScipy) {
  if (auto why = python_module_missing("scipy"); !why.empty()) GTEST_SKIP() << why;
  core::Xoshiro256 rng(11);
  for (std::uint64_t const w : {1u, 2u, 4u, 7u}) {
    std::uint64_t const n = 120;
    std::vector<std::uint64_t> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    // A random shuffle hides the band: the graph still has an order of bandwidth w, but the node
    // numbers no longer show it.
    for (std::size_t i = n - 1; i > 0; --i) std::swap(perm[i], perm[rng.below(i + 1)]);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> edges;
    std::vector<std::vector<std::uint64_t>> adjacency(n);
    for (std::uint64_t i = 0; i < n; ++i)
      for (std::uint64_t j = i + 1; j <= std::min(n - 1, i + w); ++j) {
        edges.emplace_back(perm[i], perm[j]);
        // Each edge goes into both lists, as the ordering walks an undirected graph, while the
        // edge list for scipy and the bandwidth check has it once.
        adjacency[perm[i]].push_back(perm[j]);
        adjacency[perm[j]].push_back(perm[i]);
      }
    std::ostringstream in;
    in << n << ' ' << edges.size() << '\n';
    for (auto [a, b] : edges) in << a << ' ' << b << '\n';
    auto out = run_peer("/usr/bin/python3", "rcm_scipy.py", in.str());
    ASSERT_TRUE(out) << "rcm_scipy.py failed";
    std::vector<std::uint64_t> theirs;
    std::istringstream s(*out);
    for (std::uint64_t v; s >> v;) theirs.push_back(v);
    ASSERT_EQ(theirs.size(), n);
    auto const ours = reverse_cuthill_mckee_order(adjacency);
    // Confirms that each node occurs exactly once before bandwidth uses the values as indices.
    std::vector<std::uint64_t> sorted = ours;
    std::sort(sorted.begin(), sorted.end());
    for (std::uint64_t i = 0; i < n; ++i) ASSERT_EQ(sorted[i], i);
    // The reordering is a heuristic, so the bound is 2w - 1 and not w itself. For w = 1, a path,
    // that still demands the perfect bandwidth of 1.
    EXPECT_LE(bandwidth(edges, ours), 2 * w - 1) << "w " << w;
    EXPECT_LE(bandwidth(edges, theirs), 2 * w - 1) << "w " << w;
  }
}

TEST(CommunitySpectralOrder, SmallAndDegenerateMatrices) {
  EXPECT_TRUE(spectral_seriation({}, 0).empty());
  EXPECT_EQ(spectral_seriation(std::vector<double>{5}, 1), (std::vector<std::uint64_t>{0}));
  // With two communities the order is by index, though the weights in the two directions differ.
  EXPECT_EQ(spectral_seriation(std::vector<double>{0, 9, 1, 0}, 2), (std::vector<std::uint64_t>{0, 1}));
  // Only the diagonal: signed zeros by the start vector's signs.
  std::vector<double> diag4(16, 0.0), diag6(36, 0.0);
  // In a row-major 4 x 4 matrix the diagonal lies at 5i. The diagonal says nothing about how
  // communities relate, so diag4 is as free of links as diag6, which stays all zero.
  for (int i = 0; i < 4; ++i) diag4[5 * i] = 7;
  EXPECT_EQ(spectral_seriation(diag4, 4), (std::vector<std::uint64_t>{0, 1, 3, 2}));
  EXPECT_EQ(spectral_seriation(diag6, 6), (std::vector<std::uint64_t>{0, 1, 3, 5, 2, 4}));
  // A matrix too short for k is left in index order.
  EXPECT_EQ(spectral_seriation(diag4, 5), (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
}

TEST(CommunitySpectralOrder, ChainOfCommunitiesOrdersLikeNumpyEigh) {
  if (auto why = python_module_missing("numpy"); !why.empty()) GTEST_SKIP() << why;
  core::Xoshiro256 rng(5);
  int compared = 0;
  for (std::uint64_t const k : {6u, 12u, 25u}) {
    // Communities on a hidden line: weight falls off with distance on it.
    std::vector<double> place(k);
    for (auto& p : place) p = rng.unit() * 10;
    std::vector<double> w(k * k, 0.0);
    // Each cell draws its own random factor, so w[i][j] and w[j][i] differ and the matrix is not
    // symmetric, as with directed edge counts. The large diagonal must not influence the order.
    for (std::uint64_t i = 0; i < k; ++i)
      for (std::uint64_t j = 0; j < k; ++j)
        w[i * k + j] = i == j ? 100 : 50 * std::exp(-std::abs(place[i] - place[j])) * (0.5 + rng.unit());
    std::ostringstream in;
    // Seventeen significant digits let a double survive the trip through text unchanged, so both
    // sides order the same matrix.
    in.precision(17);
    in << "fiedler\n" << k << '\n';
    for (double v : w) in << v << ' ';
    auto out = run_peer("/usr/bin/python3", "community_numpy.py", in.str());
    ASSERT_TRUE(out) << "community_numpy.py failed";
    std::istringstream s(*out);
    std::vector<std::uint64_t> theirs(k);
    for (auto& v : theirs) s >> v;
    // Starts at 0 so that output that ends before the gap counts as too close and is skipped; the
    // final count check then catches it if it happens more than once.
    double gap = 0;
    s >> gap;
    if (gap < 1e-6) continue;  // too close to call for either side
    ++compared;
    auto const ours = spectral_seriation(w, k);
    // An eigenvector is defined only up to its sign, and flipping the sign reverses the order, so
    // both directions are accepted.
    std::vector<std::uint64_t> reversed(theirs.rbegin(), theirs.rend());
    EXPECT_TRUE(ours == theirs || ours == reversed) << "k " << k;
  }
  // At most one of the three sizes may be skipped for a small gap.
  EXPECT_GE(compared, 2);
}

TEST(CommunityEdgeFlows, TablesMatchNumpyAndStayWithinBuckets) {
  if (auto why = python_module_missing("numpy"); !why.empty()) GTEST_SKIP() << why;
  core::Xoshiro256 rng(9);
  std::uint32_t const n = 3000, m = 60000;
  std::vector<std::uint32_t> values(n), comms(n), src(m), dst(m);
  for (auto& v : values) v = static_cast<std::uint32_t>(rng.below(12));
  for (auto& c : comms) c = rng.unit() < 0.1 ? kNoCommunity : static_cast<std::uint32_t>(rng.below(30));
  for (auto& e : src) e = static_cast<std::uint32_t>(rng.below(n));
  for (auto& e : dst) e = static_cast<std::uint32_t>(rng.below(n));
  // The place of a code in its list is its bucket, so value 4 goes to bucket 0 and value 0 to
  // bucket 1. The lists are unsorted, so using the code itself as the bucket would fail.
  std::vector<std::uint32_t> const kept_v{4, 0, 11, 7, 2}, kept_c{29, 3, 5, 8, 1, 17, 0};
  // The last field is the bucket for codes that are not kept, and it equals the number of kept
  // ones: 5 here and 7 for communities.
  BucketMap vm{values, {}, static_cast<std::uint32_t>(kept_v.size())};
  BucketMap cm{comms, {}, static_cast<std::uint32_t>(kept_c.size())};
  for (std::uint32_t i = 0; i < kept_v.size(); ++i) vm.kept[kept_v[i]] = i;
  for (std::uint32_t i = 0; i < kept_c.size(); ++i) cm.kept[kept_c[i]] = i;
  std::ostringstream in;
  in << "flows\n" << n << ' ' << m << ' ' << kept_v.size() << ' ' << kept_c.size() << '\n';
  for (auto v : values) in << v << ' ';
  for (auto v : comms) in << static_cast<std::int64_t>(v) << ' ';
  for (auto v : kept_v) in << v << ' ';
  for (auto v : kept_c) in << v << ' ';
  for (auto v : src) in << v << ' ';
  for (auto v : dst) in << v << ' ';
  auto out = run_peer("/usr/bin/python3", "community_numpy.py", in.str());
  ASSERT_TRUE(out) << "community_numpy.py failed";
  std::istringstream s(*out);
  // Five kept values and seven kept communities, each with one more bucket for the rest, make
  // tables of 6 x 8 and 8 x 6.
  std::vector<std::uint64_t> left(6 * 8), right(8 * 6);
  for (auto& v : left) s >> v;
  for (auto& v : right) s >> v;
  EdgeFlows const flows = count_edge_flows(src, dst, vm, cm);
  EXPECT_EQ(flows.values, 6u);
  EXPECT_EQ(flows.communities, 8u);
  EXPECT_EQ(flows.left, left);
  EXPECT_EQ(flows.right, right);
  core::PrivatePool one(1);
  EXPECT_EQ(one.run([&] { return count_edge_flows(src, dst, vm, cm); }), flows);

  // A kept bucket at or past `other`, and nodes past the code lists, fall into
  // the last bucket; no edges leave both tables zero.
  BucketMap bad{std::span(values).first(10), {{values[0], 9}}, 2};
  // An empty code list sends each node to the last community bucket, 1.
  BucketMap few{std::span(comms).first(0), {}, 1};
  // Node 0 has a kept bucket of 9, beyond the last value bucket 2, and node 20 lies past the ten
  // codes, so both end up in bucket 2. With three value buckets and two community buckets, left
  // cell 2 * 2 + 1 = 5 and right cell 1 * 3 + 2 = 5 each collect both edges.
  EdgeFlows const edge = count_edge_flows(std::vector<std::uint32_t>{0, 20}, std::vector<std::uint32_t>{20, 0}, bad, few);
  EXPECT_EQ(edge.left, (std::vector<std::uint64_t>{0, 0, 0, 0, 0, 2}));
  EXPECT_EQ(edge.right, (std::vector<std::uint64_t>{0, 0, 0, 0, 0, 2}));
  EdgeFlows const empty = count_edge_flows({}, {}, vm, cm);
  EXPECT_EQ(empty.left, std::vector<std::uint64_t>(48, 0));
  EXPECT_EQ(empty.right, std::vector<std::uint64_t>(48, 0));
}

}  // namespace
}  // namespace orbel::render
