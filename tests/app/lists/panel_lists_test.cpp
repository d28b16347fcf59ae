// Lists of the panels, actions and analysis views.
#include <array>
#include <chrono>
#include <cmath>
#include <deque>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/lists/panel_lists.hpp"
#include "core/json/json.hpp"
#include "script/formatter.hpp"

namespace orbel::app::lists {
namespace {

using namespace std::chrono_literals;

// The tolerance is absolute and applies to each coordinate separately; it absorbs float rounding
// in the scaling and trigonometry.
void expect_near(Point2 got, Point2 want, float tol = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
}

TEST(PanelLists, LabelCandidates) {
  // Indexed by node, with mark m looking up flags[m - 1]: mark 1 may carry labels, mark 2 may not.
  std::vector<std::uint8_t> const mark_of{1, 1, 2, 1, 0, 1};
  std::array<bool, 2> const flags{true, false};
  std::vector<Point2> const positions{{0, 0}, {10, 10}, {5, 5}, {10.001f, 5}, {1, 1}, {3, 3}, {2, 2}};
  // Seven bits with 5 left out, so switching the mask on removes just node 5 from the earlier
  // answer.
  auto mask = analysis::bitset_with_len(7);
  for (std::uint64_t n : {0, 1, 2, 3, 4, 6}) analysis::bitset_insert(mask, n);
  WorldRect const rect{0, 0, 10, 10};
  // Deliberately unsorted: the answer 5, 0, 1 keeps this order, which matters because the limit
  // cuts from the end.
  std::vector<std::uint32_t> const marked{5, 0, 1, 2, 3, 6, 40};
  LabelSource source{mark_of, flags, nullptr, positions};
  // 1 on the border is in; 3 just outside is out; 2's mark has no label flag;
  // 6 is past the mark array; 40 has no position.
  EXPECT_EQ(label_candidates(source, marked, rect, 300), (std::vector<std::uint32_t>{5, 0, 1}));
  // The source holds a pointer, so the mask has to outlive the calls that use it.
  source.node_mask = &mask;  // 5 masked out
  EXPECT_EQ(label_candidates(source, marked, rect, 300), (std::vector<std::uint32_t>{0, 1}));
  std::array<bool, 2> const none{false, false};
  // With no mark allowed to carry labels the answer is nullopt, which a caller can tell from an
  // empty list of candidates.
  EXPECT_EQ(label_candidates({mark_of, none, nullptr, positions}, marked, rect, 300), std::nullopt);

  std::vector<std::uint8_t> const many_marks(2000, 1);
  std::vector<Point2> const many_positions(2000, Point2{1, 1});
  std::vector<std::uint32_t> order;
  // The test reads n before the decrement, so the unsigned counter yields 1999 down to 0 and then
  // stops.
  for (std::uint32_t n = 2000; n-- > 0;) order.push_back(n);
  LabelSource const all{many_marks, flags, nullptr, many_positions};
  for (std::size_t limit : {kCanvasLabelCandidates, kLabelRequestCandidates}) {
    auto const got = label_candidates(all, order, rect, limit);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), limit);
    EXPECT_EQ(got->front(), 1999u);
    // The first limit entries are kept. Ids fall by one from 1999, so a limit of 300 would end at
    // 1700.
    EXPECT_EQ(got->back(), 2000u - limit);
  }
}

TEST(PanelLists, LassoSpinnerAndFrameChart) {
  // Worked through for the first stroke point: (100, 50) less the origin (100, 50) is (0, 0),
  // times 2 still (0, 0); less half of 400 x 200 it is (-200, -100), and divided by 4 it is (-50,
  // -25). World y points up, so the offset added to the centre (10, -3) is (-50, +25).
  LassoCamera const camera{{100, 50}, 2.0f, {400, 200}, 4.0f, {10, -3}};
  std::vector<Point2> const stroke{{100, 50}, {200, 100}, {300, 150}};
  auto const world = lasso_world_points(stroke, camera);
  ASSERT_EQ(world.size(), 3u);
  expect_near(world[0], {10 - 50, -3 + 25});
  expect_near(world[1], {10, -3});
  expect_near(world[2], {10 + 50, -3 - 25});

  auto const spinner = spinner_points(0, 16, 0.5f, {20, 20}, 8);
  // Sixteen segments need seventeen points, both ends included.
  ASSERT_EQ(spinner.size(), 17u);
  expect_near(spinner[0], {20 + 8 * std::cos(0.5f), 20 + 8 * std::sin(0.5f)});
  // The arc starts at 0.5 radians and sweeps 1.2 pi, or 216 degrees, which leaves a gap in the
  // circle.
  float const end = 0.5f + 1.2f * std::numbers::pi_v<float>;
  expect_near(spinner[16], {20 + 8 * std::cos(end), 20 + 8 * std::sin(end)});

  PlotRect const rect{0, 10, 178, 110};
  // Ninety samples have 89 gaps, and 178 / 89 makes each step exactly 2 wide.
  std::vector<float> ninety(90, 0.0f);
  ninety[0] = 50.0f;
  auto const full = frame_chart_points(ninety, rect);
  expect_near(full.front(), {0, 10});  // left edge, 50 ms on the top edge
  expect_near(full.back(), {178, 110});  // right edge, 0 ms on the bottom edge
  // Ten samples keep the step of 2 and stay against the right edge, so the first lies at 178 - 18
  // = 160 instead of the chart being stretched. 16.67 ms lands at half height, y = 60, which on a
  // linear scale puts about 33.3 ms at the top.
  auto const ten = frame_chart_points(std::vector<float>(10, 16.666666f), rect);
  expect_near(ten.front(), {178 - 9 * 2, 60});
  EXPECT_TRUE(frame_chart_points({}, rect).empty());
}

// Separators, entries without a key and the clipboard ids are left out, and the rest keep table
// order. Redo follows Undo on the same key here; order_shortcuts then has to bring the Shift
// variant to the front.
TEST(PanelLists, MenuShortcuts) {
  std::vector<MenuEntry> const table{
      {false, 1, "Open", "O", false}, {true, 0, "", std::nullopt, false}, {false, 2, "Undo", "Z", false},
      {false, 3, "Redo", "Z", true},  {false, 4, "Cut", "X", false},      {false, 5, "Copy", "C", false},
      {false, 6, "Paste", "V", false}, {false, 7, "Select all", "A", false}, {false, 8, "Fit", std::nullopt, false},
      {false, 9, "Save", "S", false},
  };
  std::array<std::uint8_t, 4> const clipboard{4, 5, 6, 7};
  auto shortcuts = menu_shortcuts(table, clipboard);
  EXPECT_EQ(shortcuts, (std::vector<Shortcut>{{1, "O", false}, {2, "Z", false}, {3, "Z", true}, {9, "S", false}}));
  order_shortcuts(shortcuts);
  EXPECT_EQ(shortcuts.front(), (Shortcut{3, "Z", true}));
}

// Both kinds of reset come out sorted, whatever order they are given in. Category names sort by
// bytes, so "B" precedes "a" and the two-byte e-acute comes last. Class numbers are zero-based
// inside and one-based in the command: 3 and 0 are written as 4 and 1.
TEST(PanelLists, LegendResetCommands) {
  std::vector<script::ScriptCommand> commands;
  append_category_resets(commands, {"b", "a", "\xc3\xa9", "B"});
  append_class_resets(commands, {3, 0});
  std::vector<std::string> texts;
  for (auto const& c : commands) {
    std::string out;
    script::format_script_command(out, c);
    texts.push_back(out);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"category-color B auto", "category-color a auto", "category-color b auto",
                                             "category-color \xc3\xa9 auto", "class-color 1 auto",
                                             "class-color 4 auto"}));
}

TEST(PanelLists, ActivityLines) {
  // A made-up time point instead of the real clock, so the ages in the expected lines are exact.
  auto const now = std::chrono::steady_clock::time_point{} + 1000s;
  std::deque<ActivityEntry> log;
  // Oldest first: call i is 20 - i seconds old, so call 11 is 9 seconds old and call 4 is 16.
  for (int i = 0; i < 12; ++i) log.push_back({now - std::chrono::seconds(20 - i), fmt::format("call {}", i)});
  auto const lines = activity_lines(log, now);
  // Eight lines at most, taken from the newest end of the log and listed newest first.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines.front(), "   9 s ago  call 11");
  EXPECT_EQ(lines.back(), "  16 s ago  call 4");
  // Ages round to the nearest second, 2.6 to 3, and an entry stamped after now shows 0 rather than
  // a negative age. The seconds are padded to four columns.
  std::deque<ActivityEntry> const two{{now - 2600ms, "read"}, {now + 5s, "later"}};
  EXPECT_EQ(activity_lines(two, now), (std::vector<std::string>{"   0 s ago  later", "   3 s ago  read"}));
  EXPECT_TRUE(activity_lines({}, now).empty());
}

// The text is split at the dots and each part read as an unsigned 64-bit number. A part that does
// not parse as a whole counts as 0 and keeps its place, so "1..3" is {1, 0, 3}. One leading plus
// and leading zeros are accepted; a minus, a space or a value of 2^64 is not. Even the empty text
// gives one number.
TEST(PanelLists, VersionNumbers) {
  struct Case {
    std::string text;
    std::vector<std::uint64_t> numbers;
  };
  Case const cases[] = {
      {"1.2.x", {1, 2, 0}},
      {"1..3", {1, 0, 3}},
      {"+7", {7}},
      {"-1", {0}},
      {"18446744073709551616", {0}},
      {"18446744073709551615.1", {18446744073709551615u, 1}},
      {"", {0}},
      {"2.", {2, 0}},
      {"+", {0}},
      {"++1", {0}},
      {" 1", {0}},
      {"007.10", {7, 10}},
  };
  for (auto const& c : cases) EXPECT_EQ(version_numbers(c.text), c.numbers) << c.text;
}

TEST(PanelLists, AttributeLinesAndManifestMembers) {
  std::vector<std::pair<std::string, std::string>> const pairs{{"age", "int"}, {"", ""}};
  EXPECT_EQ(attribute_lines(pairs), (std::vector<std::string>{"age: int", ": "}));
  std::vector<EditorColumn> const columns{
      {"id", "utf8", false}, {"name", "utf8", true}, {"age", "int64", true}, {"Age", "int64", true}};
  // Names are left out by exact case: "age" goes, "Age" stays.
  std::vector<std::string> const left_out{"age"};
  auto const members = manifest_members(columns, left_out);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].first, "name");
  EXPECT_EQ(members[1].first, "Age");
  // A failed write turns into "?" and so into an ordinary mismatch, instead of reading a result
  // that is not there.
  EXPECT_EQ(json::write_compact(members[1].second).value_or("?"), R"({"nullable":true,"type":"int64"})");
}

TEST(PanelLists, ChartSummariesAndRequestKey) {
  std::vector<AxisSource> const sources{{"degree", true}, {"leiden/score", false}};
  // Until real figures arrive a column gets the range 0 to 1, keeps the logarithmic flag of its
  // source and is not marked as integer.
  EXPECT_EQ(initial_column_summaries(sources),
            (std::vector<ColumnSummary>{{"degree", 0, 1, true, false}, {"leiden/score", 0, 1, false, false}}));
  EXPECT_EQ(chart_request_key(sources, "64", "mask"), "degree:true,leiden/score:false|64|mask");
  // The two bars stay even when the parts are empty, so the positions within the key do not shift.
  EXPECT_EQ(chart_request_key({}, "", ""), "||");
}

TEST(PanelLists, HistogramEdges) {
  auto const integer = histogram_edges({"k", 0, 64, false, true});
  // 65 edges enclose 64 bins.
  ASSERT_EQ(integer.size(), 65u);
  EXPECT_EQ(integer[0], -0.5);  // 0 - 0.5 rounds away from zero to -1
  EXPECT_EQ(integer[1], 1.5);   // so 0 and 1 share the first bin
  EXPECT_EQ(integer[2], 2.5);
  EXPECT_EQ(integer[64], 64.5);
  auto const real = histogram_edges({"k", 0, 64, false, false});
  ASSERT_EQ(real.size(), 65u);
  for (int k = 0; k <= 64; ++k) EXPECT_EQ(real[k], k);
  // Narrow integer ranges repeat edges; repeats are dropped.
  auto const narrow = histogram_edges({"k", 0, 2, false, true});
  // The 65 raw positions lie 1/32 apart. Less 0.5, rounded and raised by 0.5, position 0 gives
  // -0.5, those between 0 and 1 give 0.5, those from 1 up to 2 give 1.5 and 2 itself gives 2.5;
  // four distinct edges remain.
  EXPECT_EQ(narrow, (std::vector<double>{-0.5, 0.5, 1.5, 2.5}));
  // A logarithmic integer axis from 1 to 100 (logs 0..2): halfway edges,
  // returned as logs; 10^0 - 0.5 rounds away from zero to 1, so the first
  // edge is 1.5 here too.
  auto const log_edges = histogram_edges({"k", 0, 2, true, true});
  EXPECT_EQ(log_edges.front(), std::log10(1.5));
  // The upper end is 10^2: 100 - 0.5 = 99.5 rounds to 100, and half is added again.
  EXPECT_EQ(log_edges.back(), std::log10(100.5));
  EXPECT_TRUE(std::is_sorted(log_edges.begin(), log_edges.end()));
  // Sorted and without equal neighbours means strictly rising, so no bin has zero width.
  EXPECT_EQ(std::adjacent_find(log_edges.begin(), log_edges.end()), log_edges.end());
}

std::string label_of(double v) { return fmt::format("{}", v); }

TEST(PanelLists, AxisTicks) {
  std::vector<double> const values{1, 4};
  // A peak of 0 is treated as 1, so the value 1 sits at 1.0 and nothing is divided by zero.
  auto const peak_zero = sqrt_count_ticks(values, 0, label_of);
  EXPECT_EQ(peak_zero[0], (Tick{"1", 1.0f, true}));
  auto const peak_16 = sqrt_count_ticks(values, 16, label_of);
  // The root of 4 / 16 is 0.5: a quarter of the peak count is drawn at half the height.
  EXPECT_EQ(peak_16[1], (Tick{"4", 0.5f, true}));
  auto const flat = linear_axis_ticks(std::vector<double>{3, 3.5}, 3, 3, label_of);
  EXPECT_EQ(flat[0].position, 0.0f);
  EXPECT_EQ(flat[1].position, static_cast<float>(0.5 / 1e-300));  // +inf in f32, never a division by zero
  auto const span = linear_axis_ticks(std::vector<double>{-1, 0, 1}, -2, 2, label_of);
  // (0 - (-2)) / (2 - (-2)) = 0.5.
  EXPECT_EQ(span[1], (Tick{"0", 0.5f, true}));
}

TEST(PanelLists, HiveRolesAndBiofabric) {
  // 0 sends only, 1 both, 2 receives only, 3 no edges.
  std::vector<SubgraphEdge> const edges{{0, 1, 2}, {1, 2, 5}, {0, 2, 1}};
  auto const roles = hive_roles(4, edges);
  // Role 1 covers two kinds of node: those with edges both ways and those with none, so node 3
  // lands on the same axis as node 1.
  EXPECT_EQ(roles, (std::vector<std::uint8_t>{0, 1, 2, 1}));
  EXPECT_EQ(hive_axis_nodes(roles, 1), (std::vector<std::uint64_t>{1, 3}));
  // An edge adds its weight at both ends: node 1 gets 2 + 5 = 7. The plain degrees below count the
  // same edges as 1 apiece.
  EXPECT_EQ(weighted_degrees(4, edges), (std::vector<std::uint64_t>{3, 7, 6, 0}));
  EXPECT_EQ(edge_degrees(4, edges), (std::vector<std::uint64_t>{2, 2, 2, 0}));
  // Rows: node 5 in row 2 reached from node in row 5 gives (2, 5, its position).
  std::vector<std::uint64_t> const row_of{5, 2, 0};
  std::vector<SubgraphEdge> const pair{{0, 1, 1}, {1, 0, 1}, {2, 2, 1}};
  // The smaller row goes first whatever the direction of the edge, so the opposite edges 0 and 1
  // share the rows 2 and 5 and differ in position only. The loop on node 2 has row 0 twice.
  EXPECT_EQ(biofabric_edges(pair, row_of), (std::vector<EdgeRows>{{2, 5, 0}, {2, 5, 1}, {0, 0, 2}}));
}

TEST(PanelLists, SankeyTotalsAndBars) {
  std::vector<std::uint64_t> const cells{1, 0, 2, 3, 4, 5};  // 2 rows x 3 columns
  EXPECT_EQ(matrix_totals(cells, 2, 3), (Totals{{3, 12}, {4, 4, 7}}));
  EXPECT_EQ(matrix_totals(cells, 3, 3).rows.size(), 3u);  // a short table stops, never reads past it
  // A share of 1 in 4 over a length of 100 fills 0 to 25, then a gap of 4, then 75 more. Gaps come
  // on top of the length, so the last bar ends at 104.
  EXPECT_EQ(sankey_bars(std::vector<std::uint64_t>{1, 3}, 4, 0, 100),
            (std::vector<Segment>{{0, 25}, {29, 104}}));
  // A total of 0 gives an empty bar at the start position rather than a division by zero.
  EXPECT_EQ(sankey_bars(std::vector<std::uint64_t>{0}, 0, 7, 100), (std::vector<Segment>{{7, 7}}));
}

TEST(PanelLists, SliceLabels) {
  using V = json::Value;
  std::vector<std::vector<V>> const rows{{V(std::uint64_t{0}), V("2024-03-01T00:00:00Z")},
                                         {V(std::uint64_t{1}), V(std::uint64_t{1709251200})},
                                         {V(std::uint64_t{2})},
                                         {V(std::uint64_t{3}), V("short")},
                                         {V(std::uint64_t{4}), V("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9xxxxxx")}};
  // The label is the first ten characters of a text in the second cell; a number or a missing cell
  // gives an empty label. Characters are counted, not bytes: six two-byte letters and four x make
  // ten characters in 16 bytes.
  EXPECT_EQ(slice_labels(rows), (std::vector<std::string>{"2024-03-01", "", "", "short",
                                                          "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9xxxx"}));
}

TEST(PanelLists, ProfileRows) {
  std::vector<CodeCount> pairs{{kNoValueCode, 50}, {7, 9}, {1, 8}};
  // Eight more codes bring the list to eleven pairs, more than the eight rows that are kept.
  for (std::uint32_t c = 10; c < 18; ++c) pairs.push_back({c, 1});
  std::vector<std::optional<std::string>> names(20);
  names[7] = "seven";
  names[1] = "one";
  auto const plain = profile_rows(pairs, "kind", names);
  ASSERT_EQ(plain.size(), 8u);
  EXPECT_EQ(plain[0], (ProfileRow{"(none)", 50}));
  EXPECT_EQ(plain[1], (ProfileRow{"seven", 9}));
  EXPECT_EQ(plain[3], (ProfileRow{"#10", 1}));  // no name for the code
  // For an analysis column the names are passed over and codes are shown as numbers, even though
  // code 7 has a name; the no-value code still reads "(none)".
  auto const numbered = profile_rows(pairs, "analysis:leiden", names);
  EXPECT_EQ(numbered[1], (ProfileRow{"#7", 9}));
  EXPECT_EQ(numbered[0].label, "(none)");
}

TEST(PanelLists, GroupMembers) {
  std::vector<std::uint32_t> const group_of{2, 0, 2, 1, 2};
  // The answer holds positions in group_of, in ascending order; a group nobody belongs to gives an
  // empty list.
  EXPECT_EQ(group_members(group_of, 2), (std::vector<std::uint32_t>{0, 2, 4}));
  EXPECT_TRUE(group_members(group_of, 9).empty());
}

}  // namespace
}  // namespace orbel::app::lists
