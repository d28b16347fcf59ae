// Fixed orders of the panel, state and analysis-view lists.
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/lists/panel_orders.hpp"
#include "app/lists/view_orders.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "peer_script.hpp"

namespace orbel::app::lists {
namespace {

namespace fs = std::filesystem;

// The lists are compared as strings because fs::path equality works component by component, so
// a//b and a/b would count as equal.
std::vector<std::string> texts(std::vector<fs::path> const& paths) {
  std::vector<std::string> out;
  for (auto const& p : paths) out.push_back(p.string());
  return out;
}

// Bit patterns tell -0.0 from 0.0 and let a NaN equal a NaN with the same bits; == on the values
// can do neither.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Node files move to the front and both halves keep their dropped order: nodes-a and nodes-b stay
// in sequence although edges.csv lay between them. In the last row neither the root nor a path
// ending in ".." has a file name to match, so the directory called nodes moves nothing.
TEST(PanelOrders, DroppedFilesPutNodeFilesFirst) {
  struct Case {
    std::vector<fs::path> dropped;
    std::vector<std::string> handed;
  };
  Case const cases[] = {
      {{"/d/edges.csv", "/d/Nodes.CSV.gz"}, {"/d/Nodes.CSV.gz", "/d/edges.csv"}},
      {{"nodes-a.csv", "edges.csv", "nodes-b.csv"}, {"nodes-a.csv", "nodes-b.csv", "edges.csv"}},
      // Only the last component counts.
      {{"/nodes/edges.csv", "x/NODE.tsv"}, {"x/NODE.tsv", "/nodes/edges.csv"}},
      // Full lower-casing of non-ASCII names: an N with tilde is not an n.
      {{"a.csv", "\xc3\x91ODES.csv", "NODES\xe2\x80\x8b.csv"}, {"NODES\xe2\x80\x8b.csv", "a.csv", "\xc3\x91ODES.csv"}},
      {{"/", "..", "nodes/.."}, {"/", "..", "nodes/.."}},
  };
  for (auto const& c : cases) {
    // The ordering works in place, so it gets a copy and the const table stays intact.
    auto paths = c.dropped;
    order_dropped_files(paths);
    EXPECT_EQ(texts(paths), c.handed);
  }
}

TEST(PanelOrders, FileNameReplacesInvalidUtf8AndIgnoresRootAndParent) {
  // 0xff cannot occur in UTF-8; it becomes U+FFFD, whose three bytes are ef bf bd.
  EXPECT_EQ(path_file_name("/a/b\xff.csv"), "b\xef\xbf\xbd.csv");
  // Two replacement characters, one for each byte of the invalid pair.
  EXPECT_EQ(path_file_name("/a/\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");  // overlong "/"
  EXPECT_EQ(path_file_name("/"), "");
  // std::filesystem gives ".." and "." as the filename of such paths; here both count as having no
  // name, like the root.
  EXPECT_EQ(path_file_name("a/.."), "");
  EXPECT_EQ(path_file_name("a/."), "");
  EXPECT_EQ(path_file_name("a/nodes.csv"), "nodes.csv");
}

TEST(PanelOrders, ShiftShortcutsComeFirstInTableOrder) {
  // Fields are id, key and whether Shift is needed. The ids follow table order, so the wanted list
  // 3, 4, 1, 2, 5 shows two groups that each keep it.
  std::vector<Shortcut> table{{1, "Z", false}, {2, "O", false}, {3, "Z", true}, {4, "S", true}, {5, "A", false}};
  order_shortcuts(table);
  std::vector<Shortcut> const want{{3, "Z", true}, {4, "S", true}, {1, "Z", false}, {2, "O", false}, {5, "A", false}};
  EXPECT_EQ(table, want);
  // With Ctrl+Shift+Z held the first entry on Z that matches is the Shift one.
  auto const first_z = std::find_if(table.begin(), table.end(), [](Shortcut const& s) { return s.key == "Z"; });
  // The search looks at the key alone, so entry 1 would win if plain shortcuts stayed in front of
  // those with Shift.
  EXPECT_TRUE(first_z->shift);
}

// The label column moves to the front and the rest close up behind it: picking "name" out of 0, 1,
// 2, 3 gives 2, 0, 1, 3. Names match by exact case, so "Name" is not moved for the label "name",
// and a missing or unknown label leaves the order alone.
TEST(PanelOrders, SearchColumnsMoveTheLabelColumnFirst) {
  std::vector<SearchColumn> const base{{0, "id"}, {1, "label"}, {2, "name"}, {3, "title"}};
  struct Case {
    std::vector<SearchColumn> columns;
    std::optional<std::string_view> label;
    std::vector<std::uint64_t> order;
  };
  Case const cases[] = {
      {base, "name", {2, 0, 1, 3}},
      {base, std::nullopt, {0, 1, 2, 3}},
      {{{0, "id"}, {1, "Name"}, {2, "title"}}, "name", {0, 1, 2}},
      {base, "missing", {0, 1, 2, 3}},
  };
  for (auto const& c : cases) {
    auto columns = c.columns;
    order_search_columns(columns, c.label);
    std::vector<std::uint64_t> got;
    // The index is the column's original position and travels with it, so the collected indices
    // spell out the permutation.
    for (auto const& col : columns) got.push_back(col.index);
    EXPECT_EQ(got, c.order);
  }
}

// Once a NaN is present, plain < is no longer the strict weak ordering that sorting requires. The
// total order gives each value here a fixed place: negative NaN, -0, +0, the positive numbers,
// infinity, positive NaN.
TEST(PanelOrders, FrameTimesInTotalOrder) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> times{16.0f, -0.0f, 33.5f, 0.0f, nan, -nan, std::numeric_limits<float>::infinity()};
  order_frame_times(times);
  std::vector<std::uint32_t> got;
  for (float t : times) got.push_back(bits(t));
  std::vector<std::uint32_t> const want{bits(-nan), bits(-0.0f), bits(0.0f), bits(16.0f), bits(33.5f),
                                        bits(std::numeric_limits<float>::infinity()), bits(nan)};
  // Compared as bits, since a vector of floats holding a NaN is not even equal to itself.
  EXPECT_EQ(got, want);
}

// The answer is a list of positions, not counts. For {5, 0, 9, 5} it starts with position 2 (count
// 9), then 0 and 3, which tie at 5 and stay in ascending position; position 1 has count 0 and gets
// no badge. The largest 64-bit count must still come first, which a signed comparison would break
// by reading it as -1.
TEST(PanelOrders, BadgesByCountDescending) {
  struct Case {
    std::vector<std::uint64_t> counts;
    std::vector<std::uint64_t> order;
  };
  Case const cases[] = {
      {{5, 0, 9, 5}, {2, 0, 3}},
      {{0, 0}, {}},
      {{1, 1, 1}, {0, 1, 2}},
      {{std::numeric_limits<std::uint64_t>::max(), 3}, {0, 1}},
  };
  for (auto const& c : cases) EXPECT_EQ(badge_order(c.counts), c.order);
}

// Offsets with the given out- and in-degrees per node.
std::vector<std::uint64_t> offsets_of(std::vector<std::uint64_t> const& degrees) {
  // A running sum with one entry more than there are nodes: degrees {2, 0, 1} give {0, 2, 2, 3},
  // and node v has off[v + 1] - off[v] edges.
  std::vector<std::uint64_t> off{0};
  for (auto d : degrees) off.push_back(off.back() + d);
  return off;
}

TEST(PanelOrders, NodesByDegreeBothSortsAgree) {
  // Degrees: node 2 and 7 have 3, node 5 has 9 (split over out and in).
  std::vector<std::uint64_t> outd(8, 0), ind(8, 0);
  outd[2] = 1, ind[2] = 2, outd[7] = 3, outd[5] = 4, ind[5] = 5;
  auto const out = offsets_of(outd), in = offsets_of(ind);
  // Node 7 stands before node 2 although both have degree 3, so the wanted 5, 2, 7 needs the tie
  // broken by the lower id; a merely stable sort would keep 7 ahead.
  std::vector<std::uint32_t> nodes{7, 2, 5};
  order_nodes_by_degree(nodes, out, in);
  EXPECT_EQ(nodes, (std::vector<std::uint32_t>{5, 2, 7}));
  std::vector<std::uint32_t> members{7, 2, 5};
  order_members_by_degree(members, out, in);
  EXPECT_EQ(members, nodes);
  // Nodes past the offsets count degree 0 instead of being read.
  std::vector<std::uint32_t> beyond{100, 5, 99};
  order_nodes_by_degree(beyond, out, in);
  EXPECT_EQ(beyond, (std::vector<std::uint32_t>{5, 99, 100}));
  // Degrees of 2^32 and more (no packed key holds them) order the same way.
  std::uint64_t const huge = std::uint64_t{1} << 33;
  // The out-degrees are 2^33, 1, 0 and 2^33 for nodes 0 to 3. Cut to 32 bits, 2^33 becomes 0 and
  // nodes 0 and 3 would fall behind node 1.
  std::vector<std::uint64_t> const big_out{0, huge, huge + 1, huge + 1, 2 * huge + 1};
  std::vector<std::uint64_t> const big_in{0, 0, 0, 0, 0};
  std::vector<std::uint32_t> big{2, 1, 3, 0};
  order_members_by_degree(big, big_out, big_in);
  EXPECT_EQ(big, (std::vector<std::uint32_t>{0, 3, 1, 2}));
}

TEST(PanelOrders, MembersByDegreeOnOneAndManyThreadsMatchPython) {
  // The fixed seed gives the same degrees on each run, so a mismatch can be reproduced.
  core::Xoshiro256 rng(17);
  std::size_t const n = 20000;
  std::vector<std::uint64_t> outd(n), ind(n);
  // Total degrees lie between 0 and 10, so 10,000 members share at most eleven values and nearly
  // the whole order rests on the tie rule.
  for (std::size_t v = 0; v < n; ++v) outd[v] = rng.next() % 7, ind[v] = rng.next() % 5;
  auto const out = offsets_of(outd), in = offsets_of(ind);
  std::vector<std::uint32_t> members;
  for (std::uint32_t v = 0; v < n; v += 2) members.push_back(v);
  // Descending ids as input: a sort that left ties in input order would differ from one that puts
  // the lower id first.
  std::reverse(members.begin(), members.end());

  auto one = members, many = members;
  // The same input is ordered inside a pool of one thread and a pool of eight; the result must not
  // depend on how the work is split.
  core::PrivatePool(1).run([&] { order_members_by_degree(one, out, in); });
  core::PrivatePool(8).run([&] { order_members_by_degree(many, out, in); });
  EXPECT_EQ(one, many);
  auto sequential = members;
  order_nodes_by_degree(sequential, out, in);
  EXPECT_EQ(one, sequential);

  std::ostringstream request;
  // The request is one line: the word degree, the out offsets, the in offsets and the members,
  // with " ;" after each of the two offset lists.
  request << "degree";
  for (auto v : out) request << ' ' << v;
  request << " ;";
  for (auto v : in) request << ' ' << v;
  request << " ;";
  for (auto v : members) request << ' ' << v;
  // The skip stands after the comparisons between the C++ sorts, so those still count on a machine
  // without Python.
  if (!fs::exists(test::kPython)) GTEST_SKIP() << "/usr/bin/python3 is not available";
  auto reply = test::run_peer(test::kPython, "app", "sort_orders.py", request.str());
  ASSERT_TRUE(reply) << "the python reference failed";
  std::istringstream lines(*reply);
  std::vector<std::uint32_t> want;
  // Reading stops at the end of the reply or at the first word that is not a number; a cut-off
  // reply then shows up as a mismatch below.
  for (std::uint32_t v; lines >> v;) want.push_back(v);
  EXPECT_EQ(one, want);
}

TEST(PanelOrders, OverviewGroupsAscendingStable) {
  std::vector<std::uint32_t> const counts{4, 9, 4, 1};
  // Groups 2 and 0 both count 4 and arrive with 2 in front, which makes the stable order visible
  // in the result.
  std::vector<std::uint32_t> groups{2, 1, 0, 3, 7};
  order_overview_groups(groups, counts);
  // Group 7 is beyond the table and counts 0; 2 stays before 0 (equal counts).
  EXPECT_EQ(groups, (std::vector<std::uint32_t>{7, 3, 2, 0, 1}));
  // The group with the highest count, 9, ends up last.
  EXPECT_EQ(groups.back(), 1u);
}

TEST(PanelOrders, InspectorMembersByStateDegree) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> const degrees{3.0f, 5.0f, 3.0f, 0.0f, -0.0f, nan};
  // Node 4 (-0) arrives before node 3 (+0), so swapping them takes the sign of zero; a plain
  // comparison would call them equal and leave them alone.
  std::vector<std::uint32_t> members{4, 0, 9, 2, 3, 1, 5};
  order_members_by_state_degree(members, degrees);
  // NaN first (largest in the total order), equal degrees keep member order,
  // +0 before -0 descending, a member past the array last.
  EXPECT_EQ(members, (std::vector<std::uint32_t>{5, 1, 0, 2, 3, 4, 9}));
}

TEST(PanelOrders, FingerprintPathsComponentWise) {
  std::vector<std::vector<fs::path>> listings{
      {"d/b", "d/a.bin", "d/a"}, {"d/a", "d/b", "d/a.bin"}, {"d/a.bin", "d/a", "d/b"}};
  // Taken by value because the ordering works in place. Three listings of the same files must end
  // in one order, so the sequence in which a directory is read has no influence.
  for (auto paths : listings) {
    order_fingerprint_paths(paths);
    EXPECT_EQ(texts(paths), (std::vector<std::string>{"d/a", "d/a.bin", "d/b"}));
  }
  // Component by component: "a/z" before "a.b" although '/' > '.' bytewise
  // would not decide it; a leading part first; bytes compare unsigned.
  EXPECT_TRUE(path_less("a/z", "a.b"));
  EXPECT_TRUE(path_less("a", "a/b"));
  EXPECT_FALSE(path_less("a/b", "a"));
  // 'z' is 0x7a and the other name starts with 0xc3; read as signed chars, 0xc3 would be negative
  // and sort first.
  EXPECT_TRUE(path_less("z", "\xc3\xa9"));
}

// Entries go by the third field divided by the fourth, largest first. Here "big" has 0.5 / 0.4 =
// 1.25, while "rare", "x" and "y" are exactly 2, because doubling a double is exact. Those three
// tie and keep their input order, even across the two columns "kind" and "group".
TEST(ViewOrders, ProfileEntriesByRatio) {
  std::vector<ProfileEntry> entries{
      {"kind", "big", 0.5, 0.4},
      {"kind", "rare", 0.02, 0.01},
      {"group", "x", 0.4, 0.2},
      {"kind", "y", 0.2, 0.1},
      {"kind", "only", 0.3, 0.0},  // +inf
  };
  order_profile_entries(entries);
  std::vector<std::string> got;
  for (auto const& e : entries) got.push_back(e.value);
  EXPECT_EQ(got, (std::vector<std::string>{"only", "rare", "x", "y", "big"}));
}

// Higher counts first, equal counts by ascending code: codes 4 and 1 both count 10, so 1 precedes
// 4. An entry with count 0 stays in the list, unlike in badge_order.
TEST(ViewOrders, CodeCountsByCountThenCode) {
  struct Case {
    std::vector<CodeCount> in;
    std::vector<std::uint32_t> codes;
  };
  Case const cases[] = {
      {{{4, 10}, {1, 10}, {9, 30}}, {9, 1, 4}},  // lens picker ties
      {{{0, 1}, {3, 7}, {2, 7}, {1, 0}}, {2, 3, 0, 1}},
      {{}, {}},
  };
  for (auto const& c : cases) {
    auto entries = c.in;
    order_code_counts(entries);
    std::vector<std::uint32_t> got;
    for (auto const& e : entries) got.push_back(e.code);
    EXPECT_EQ(got, c.codes);
  }
}

// Fields are compared from left to right: {1, 0, 2} and {1, 0, 5} agree in the first two, so the
// third decides.
TEST(ViewOrders, RibbonsAndBiofabricColumnsLexicographic) {
  std::vector<Ribbon> ribbons{{1, 0, 5}, {0, 2, 1}, {0, 1, 9}, {1, 0, 2}};
  order_ribbons(ribbons);
  EXPECT_EQ(ribbons, (std::vector<Ribbon>{{0, 1, 9}, {0, 2, 1}, {1, 0, 2}, {1, 0, 5}}));
  std::vector<EdgeRows> edges{{2, 5, 3}, {0, 9, 4}, {2, 5, 1}, {2, 4, 0}};
  order_biofabric_columns(edges);
  EXPECT_EQ(edges, (std::vector<EdgeRows>{{0, 9, 4}, {2, 4, 0}, {2, 5, 1}, {2, 5, 3}}));
}

TEST(ViewOrders, HiveAxisAndBiofabricRows) {
  std::vector<std::uint64_t> const weighted{5, 1, 5, 0, 2};
  // The axis holds a subset of the nodes, 3 being absent, and the values index into weighted.
  // Nodes 2 and 0 tie at 5 and come out as 0, 2, so ties go by lower id and not by input order.
  std::vector<std::uint64_t> axis{4, 2, 0, 1};
  order_hive_axis(axis, weighted);
  EXPECT_EQ(axis, (std::vector<std::uint64_t>{1, 4, 0, 2}));  // rank 0: smallest degree
  auto const rows = biofabric_row_order(weighted);
  EXPECT_EQ(rows, (std::vector<std::uint64_t>{0, 2, 4, 1, 3}));  // row 0: largest degree
  // ranks_of inverts the permutation: rows[3] is node 1, so entry 1 of the result is 3.
  EXPECT_EQ(ranks_of(rows), (std::vector<std::uint64_t>{0, 3, 1, 4, 2}));
}

TEST(ViewOrders, ClassBreaksSortAndMerge) {
  double const nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> in;
    std::vector<std::uint64_t> out;  // bit patterns
  };
  Case const cases[] = {
      {{3.0, -0.0, 1.5, 0.0}, {bits(-0.0), bits(1.5), bits(3.0)}},
      {{0.0, -0.0}, {bits(-0.0)}},
      {{nan, 1.0, -nan, nan}, {bits(-nan), bits(1.0), bits(nan), bits(nan)}},
      {{2.0, 2.0, 2.0}, {bits(2.0)}},
      {{}, {}},
  };
  for (auto const& c : cases) {
    auto breaks = c.in;
    sort_and_merge_class_breaks(breaks);
    std::vector<std::uint64_t> got;
    for (double b : breaks) got.push_back(bits(b));
    EXPECT_EQ(got, c.out);
  }
}

TEST(ViewOrders, TotalOrderMatchesPython) {
  double const nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> values{3.5, -0.0, nan, -1e300, 0.0, -std::numeric_limits<double>::infinity(), 1e-310, -nan, -2.0};
  auto breaks = values;
  // std::strong_order on doubles follows the IEEE total order, so NaNs and signed zeros have
  // defined places; the Python reference must agree with it.
  std::stable_sort(breaks.begin(), breaks.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
  std::ostringstream request;
  // 17 significant digits are enough for a double to survive the trip through text unchanged.
  request.precision(17);
  request << "floats";
  for (double v : values) {
    // NaNs are spelled out by hand because the text a stream prints for them, sign included,
    // depends on the library.
    if (std::isnan(v)) request << ' ' << (std::signbit(v) ? "-nan" : "nan");
    else request << ' ' << v;
  }
  if (!fs::exists(test::kPython)) GTEST_SKIP() << "/usr/bin/python3 is not available";
  auto reply = test::run_peer(test::kPython, "app", "sort_orders.py", request.str());
  ASSERT_TRUE(reply) << "the python reference failed";
  std::istringstream words(*reply);
  std::vector<std::uint64_t> want;
  for (std::string hex; words >> hex;) {
    std::uint64_t v = 0;
    // A word holds eight bytes as hex pairs, lowest byte first. Walking from pair 7 down to 0 puts
    // the high byte on top: 000000000000f03f becomes 0x3ff0000000000000, which is 1.0.
    for (int i = 7; i >= 0; --i) v = (v << 8) | std::stoul(hex.substr(2 * i, 2), nullptr, 16);
    want.push_back(v);
  }
  std::vector<std::uint64_t> got;
  for (double b : breaks) got.push_back(bits(b));
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace orbel::app::lists
