// The chart passes: ranges and tallies against numpy's binning of the same
// values, and the boundary rules of bins and grid cells.
#include "app/charts/chart_passes.hpp"

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/charts/chart_data.hpp"
#include "core/pool.hpp"
#include "peer_script.hpp"

namespace orbel::app::charts {
namespace {

// Tests the range pass and the bin pass that charts are built from. The numpy test sends generated
// values through chart_range_pass, range_chart_axis, chart_histogram_edges and chart_bin_pass,
// writes the same values, edges and bounds as text to a Python script, and compares the two
// tallies. The other tests pin small cases whose bins can be worked out by hand, and the merge and
// thread tests check that split counting adds up. The random generators have fixed seeds, so a
// failure can be repeated.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

analysis::BitSet bits_of(std::vector<bool> const& on) {
  auto s = analysis::bitset_with_len(on.size());
  for (std::size_t i = 0; i < on.size(); ++i)
    if (on[i]) analysis::bitset_insert(s, i);
  return s;
}

// Values with every kind of trouble: NaN, both infinities, zeros, negatives,
// whole numbers and spread-out reals.
std::vector<double> troubled_values(std::mt19937_64& rng, std::size_t n, bool whole) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> v(n);
  for (auto& x : v) {
    // One draw picks the kind: 3% NaN, 1% for each infinity, 5% zeros, 5% negatives and 85%
    // positives. Whole positives run from 1 to 1096, the real ones from 0.01 to about 81. A whole
    // negative may come out as -0.0, when the floor is 0.
    double const r = u(rng);
    if (r < 0.03) x = kNaN;
    else if (r < 0.04) x = kInf;
    else if (r < 0.05) x = -kInf;
    else if (r < 0.10) x = 0.0;
    else if (r < 0.15) x = whole ? -std::floor(u(rng) * 20) : -u(rng) * 50;
    else x = whole ? std::floor(std::exp(u(rng) * 7)) : std::exp(u(rng) * 9) * 0.01;
  }
  return v;
}

std::vector<bool> random_bits(std::mt19937_64& rng, std::size_t n, double p) {
  std::bernoulli_distribution b(p);
  std::vector<bool> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = b(rng);
  return out;
}

std::string line(std::string_view name, std::vector<double> const& v) {
  std::string s(name);
  // fmt prints the shortest text that reads back as the same double, so Python bins the values
  // used here and not rounded ones.
  for (double x : v) s += fmt::format(" {}", x);
  return s + "\n";
}

std::string bit_line(std::string_view name, std::optional<std::vector<bool>> const& b) {
  std::string s(name);
  // An absent mask is sent as "none" because a list of zeros means the opposite: nothing passes.
  if (!b) return s + " none\n";
  for (bool x : *b) s += x ? " 1" : " 0";
  return s + "\n";
}

struct Peer {
  std::vector<std::uint64_t> counts, selected;
  std::uint64_t visited = 0, missing = 0, selected_total = 0;
};

std::optional<Peer> run_numpy(std::string const& input) {
  auto out = test::run_peer(test::kPython, "app", "chart_bins_numpy.py", input);
  if (!out) return std::nullopt;
  Peer p;
  std::istringstream lines(*out);
  std::string name;
  while (lines >> name) {
    std::string rest;
    std::getline(lines, rest);
    // Each line gets its own stream, so running out of numbers ends that line only and the outer
    // loop can go on.
    std::istringstream nums(rest);
    std::uint64_t v = 0;
    if (name == "counts") while (nums >> v) p.counts.push_back(v);
    if (name == "selected") while (nums >> v) p.selected.push_back(v);
    if (name == "totals") nums >> p.visited >> p.missing >> p.selected_total;
  }
  return p;
}

void expect_same(BinTally const& t, Peer const& p, std::string const& what) {
  EXPECT_EQ(t.counts, p.counts) << what;
  EXPECT_EQ(t.selected, p.selected) << what;
  EXPECT_EQ(t.visited, p.visited) << what;
  EXPECT_EQ(t.missing, p.missing) << what;
  EXPECT_EQ(t.selected_total, p.selected_total) << what;
}

TEST(ChartPassesNumpyPeer, HistogramAndGridCountsMatchNumpy) {
  // A machine without numpy skips this test, while a script that fails later on makes it fail.
  if (auto missing = test::python_module_missing("numpy"); !missing.empty()) GTEST_SKIP() << missing;
  std::mt19937_64 rng(99);
  std::size_t const n = 40'000;  // several counting pieces
  for (bool whole : {false, true}) {
    auto const x = troubled_values(rng, n, whole);
    // Y has the opposite kind of X, so each grid pairs whole numbers with reals. The log flag is
    // flipped for Y in the same way.
    auto const y = troubled_values(rng, n, !whole);
    for (bool masked : {false, true}) {
      for (bool with_set : {false, true}) {
        std::optional<std::vector<bool>> mask, set;
        if (masked) mask = random_bits(rng, n, 0.7);
        if (with_set) set = random_bits(rng, n, 0.2);
        auto const mask_bits = mask ? std::optional(bits_of(*mask)) : std::nullopt;
        auto const set_bits = set ? std::optional(bits_of(*set)) : std::nullopt;
        auto const* m = mask_bits ? &*mask_bits : nullptr;
        auto const* s = set_bits ? &*set_bits : nullptr;
        for (bool log : {false, true}) {
          std::string const what = fmt::format("whole {} mask {} set {} log {}", whole, masked, with_set, log);
          // The range is taken with the same mask and log flag as the counting, so the edges fit
          // the values that are counted.
          AxisRange const rx = chart_range_pass(n, m, x, log);
          ChartAxis const ax = range_chart_axis("x", log, rx.min, rx.max, rx.whole);
          auto const edges = chart_histogram_edges(ax);
          auto const hist = chart_bin_pass(n, m, s, edges.size() - 1, HistogramAxis{x, log, edges});
          // The edges are sent along, so the comparison is about which bin a value falls into, not
          // about how edges are chosen.
          auto const peer_hist = run_numpy(fmt::format("hist {}\n", log ? 1 : 0) + line("edges", edges) +
                                           line("x", x) + bit_line("mask", mask) + bit_line("set", set));
          ASSERT_TRUE(peer_hist) << "the numpy peer failed";
          expect_same(hist, *peer_hist, "histogram " + what);

          AxisRange const ry = chart_range_pass(n, m, y, !log);
          ChartAxis const ay = range_chart_axis("y", !log, ry.min, ry.max, ry.whole);
          auto const grid = chart_bin_pass(n, m, s, kGridSide, GridAxis{x, log, ax.lo, ax.hi},
                                           GridAxis{y, !log, ay.lo, ay.hi});
          auto const peer_grid = run_numpy(fmt::format("grid {} {} {} {} {} {}\n", log ? 1 : 0, log ? 0 : 1, ax.lo,
                                                       ax.hi, ay.lo, ay.hi) +
                                           line("x", x) + line("y", y) + bit_line("mask", mask) + bit_line("set", set));
          ASSERT_TRUE(peer_grid) << "the numpy peer failed";
          expect_same(grid, *peer_grid, "grid " + what);
        }
      }
    }
  }
}

TEST(ChartPasses, RangeTakesFiniteValuesInsideTheMask) {
  std::vector<double> const v{kNaN, -3.0, 0.0, 2.5, kInf, 7.0, -kInf};
  struct Case {
    std::vector<bool> mask;  // empty: no mask
    bool log;
    AxisRange expected;
  };
  // In the third row the mask hides 2.5, the one finite value with a fraction, so the rest counts
  // as whole. The last row leaves NaN, 0 and the infinities, none of which a log axis can use, and
  // gives the empty range.
  Case const cases[] = {
      {{}, false, {-3.0, 7.0, false}},
      {{}, true, {2.5, 7.0, false}},  // 0 and below are not on a log axis
      {{true, true, true, false, true, true, true}, false, {-3.0, 7.0, true}},
      {{false, false, false, false, false, false, false}, false, {}},  // nothing counted: +inf, -inf, whole
      {{true, false, true, false, true, false, true}, true, {}},
  };
  for (auto const& c : cases) {
    auto const mask = c.mask.empty() ? std::nullopt : std::optional(bits_of(c.mask));
    EXPECT_EQ(chart_range_pass(v.size(), mask ? &*mask : nullptr, v, c.log), c.expected)
        << "log " << c.log << " masked " << !c.mask.empty();
  }
}

TEST(ChartPasses, HistogramBinBoundaries) {
  std::vector<double> const breaks{0.0, 1.0, 2.0, 3.0};
  struct Case {
    double value;
    std::vector<double> breaks;
    std::size_t bins;
    std::size_t bin;
  };
  // A bin includes its lower break and not its upper one, so 1.0 goes to bin 1; the last bin takes
  // its upper break too. Values beyond the breaks go to the nearest bin and do not count as
  // missing.
  Case const cases[] = {
      {-5.0, breaks, 3, 0},  // below the first break
      {0.0, breaks, 3, 0},   {0.999, breaks, 3, 0}, {1.0, breaks, 3, 1},
      {3.0, breaks, 3, 2},   // the last break: bin 3, clamped to 2
      {9.0, breaks, 3, 2},   {42.0, {}, 1, 0},      // no breaks: bin 0
  };
  for (auto const& c : cases) {
    std::vector<double> const v{c.value};
    auto const t = chart_bin_pass(1, nullptr, nullptr, c.bins, HistogramAxis{v, false, c.breaks});
    std::vector<std::uint64_t> expected(c.bins, 0);
    expected[c.bin] = 1;
    EXPECT_EQ(t.counts, expected) << c.value;
    EXPECT_EQ(t.missing, 0u);
  }
}

TEST(ChartPasses, GridCellBoundaries) {
  struct Case {
    double value;
    std::size_t index;
  };
  // Bounds 0..1 on 128 cells.
  Case const cases[] = {{-1.0, 0}, {0.0, 0}, {0.5, 64}, {1.0, 127}, {1e300, 127}, {0.9999, 127}, {1.0 / 128, 1}};
  // The cell is the share of the width times 128, rounded down and clamped: 0.9999 gives 127.99
  // and cell 127, while 1.0 gives 128 and is pulled back to 127.
  for (auto const& c : cases) EXPECT_EQ(grid_index(c.value, 0.0, 1.0, 128), c.index) << c.value;
  // C++ leaves the conversion of NaN to an integer undefined, so this case needs a fixed answer.
  EXPECT_EQ(grid_index(kNaN, 0.0, 1.0, 128), 0u);
  EXPECT_EQ(grid_index(5.0, 5.0, 5.0, 128), 0u);  // no width: the tiny floor keeps the product finite

  // A node with X but no Y counts once in `missing`, and a selected node
  // without a value raises the selected total but no cell.
  std::vector<double> const x{0.5, 0.5, 0.25};
  std::vector<double> const y{kNaN, 0.5, 0.75};
  auto const set = bits_of({true, false, false});
  auto const t = chart_bin_pass(3, nullptr, &set, 128, GridAxis{x, false, 0.0, 1.0}, GridAxis{y, false, 0.0, 1.0});
  EXPECT_EQ(t.visited, 3u);
  EXPECT_EQ(t.missing, 1u);
  EXPECT_EQ(t.selected_total, 1u);
  // Rows are Y: node 1 is at row 64, column 64, and node 2 at row 0.75 * 128 = 96, column 0.25 *
  // 128 = 32.
  EXPECT_EQ(t.counts[64 * 128 + 64], 1u);
  EXPECT_EQ(t.counts[96 * 128 + 32], 1u);
  std::uint64_t selected = 0;
  for (auto s : t.selected) selected += s;
  EXPECT_EQ(selected, 0u);
}

TEST(ChartPasses, EmptyMaskGivesZeroTally) {
  std::vector<double> const v(70'000, 3.0);
  auto const mask = analysis::bitset_with_len(v.size());
  std::vector<double> const breaks{0.0, 5.0};
  // The mask has the full length but no bits, so no node is visited, though the result still has
  // its one bin, at zero.
  auto const t = chart_bin_pass(v.size(), &mask, &mask, 1, HistogramAxis{v, false, breaks});
  EXPECT_EQ(t, (BinTally{{0}, {0}, 0, 0, 0}));
}

TEST(ChartPasses, MergeAddsOverTheShorterArrays) {
  BinTally a{{1, 2, 3}, {0, 1, 0}, 10, 2, 1};
  // b has two bins and a has three, so 1 + 5 = 6 and 2 + 5 = 7 while the third stays 3. The totals
  // add regardless of length.
  BinTally const b{{5, 5}, {1, 1}, 3, 1, 4};
  merge_bin_tallies(a, b);
  EXPECT_EQ(a, (BinTally{{6, 7, 3}, {1, 2, 0}, 13, 3, 5}));
}

TEST(ChartPasses, SameTallyOnOneThreadAndOnEight) {
  std::mt19937_64 rng(7);
  std::size_t const n = 300'000;
  auto const x = troubled_values(rng, n, false);
  auto const y = troubled_values(rng, n, true);
  auto const mask = bits_of(random_bits(rng, n, 0.8));
  auto const set = bits_of(random_bits(rng, n, 0.3));
  auto run = [&] {
    auto const range = chart_range_pass(n, &mask, x, true);
    // Whole values may reach 1096, above the Y bound of 1000, so clamping to the last row is
    // covered too.
    auto const grid = chart_bin_pass(n, &mask, &set, kGridSide, GridAxis{x, true, -2.0, 2.0},
                                     GridAxis{y, false, -20.0, 1000.0});
    return std::pair(range, grid);
  };
  auto const one = core::PrivatePool(1).run(run);
  auto const eight = core::PrivatePool(8).run(run);
  EXPECT_EQ(one, eight);
}

}  // namespace
}  // namespace orbel::app::charts
