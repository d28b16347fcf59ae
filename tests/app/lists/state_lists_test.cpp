// Lists of the central state, the agent answers and the jobs.
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/lists/state_lists.hpp"
#include "core/json/json.hpp"
#include "render/columns.hpp"

namespace orbel::app::lists {
namespace {

TEST(StateLists, DegreeAndInverseOutDegreeColumns) {
  // Node 0: 3 out, 2 in; node 1: none out, 4 in; node 2: isolated.
  std::vector<std::uint64_t> const out{0, 3, 3, 3};
  // Both arrays are running sums with one entry more than there are nodes: node 1 has 3 - 3 = 0
  // out and 6 - 2 = 4 in, so its total is 4.
  std::vector<std::uint64_t> const in{0, 2, 6, 6};
  EXPECT_EQ(node_total_degrees(out, in), (std::vector<float>{5.0f, 4.0f, 0.0f}));
  // Nodes without outgoing edges get 1 instead of a division by zero.
  EXPECT_EQ(render::inverse_out_degree_column(out), (std::vector<float>{1.0f / 3.0f, 1.0f, 1.0f}));
  EXPECT_TRUE(node_total_degrees({}, {}).empty());
  // A short in array counts 0 rather than being read past its end.
  EXPECT_EQ(node_total_degrees(out, std::vector<std::uint64_t>{0, 1}), (std::vector<float>{4.0f, 0.0f, 0.0f}));
  // Large enough to split over the pool.
  std::size_t const n = 300000;
  std::vector<std::uint64_t> big_out(n + 1), big_in(n + 1);
  // Node v gets v % 3 outgoing and v % 5 incoming edges, so its expected total can be worked out
  // from v alone.
  for (std::size_t v = 0; v < n; ++v) big_out[v + 1] = big_out[v] + v % 3, big_in[v + 1] = big_in[v] + v % 5;
  auto const degrees = node_total_degrees(big_out, big_in);
  // The step shares no factor with 3 or 5, so the samples run through different remainders rather
  // than testing the same degree again.
  for (std::size_t v = 0; v < n; v += 9973) EXPECT_EQ(degrees[v], static_cast<float>(v % 3 + v % 5)) << v;
}

TEST(StateLists, OfferedSamples) {
  std::vector<std::string> const samples{"NightSky.orbel", "SocialMedia.orbel", "ChannelNetwork.orbel", "Flights.orbel"};
  struct Case {
    bool channel, night, social;
    std::vector<std::string> offered;
  };
  Case const cases[] = {
      {false, false, true, {"SocialMedia.orbel", "Flights.orbel"}},
      {false, false, false, {}},
      {true, true, false, {"NightSky.orbel", "ChannelNetwork.orbel"}},
      {true, true, true, samples},
  };
  for (auto const& c : cases) EXPECT_EQ(offered_samples(samples, c.channel, c.night, c.social), c.offered);
}

TEST(StateLists, StoredResultsThatFailToLoadAreLeftOut) {
  std::vector<std::string> const names{"leiden", "broken", "pagerank"};
  int calls = 0;
  auto const kept = collect_result_entries(names, [&](std::string_view name) -> core::Result<std::string> {
    ++calls;
    // One failing load drops that entry alone. The three calls counted below show that the loop
    // went on to "pagerank" after the failure.
    if (name == "broken") return std::unexpected(core::CoreError::validation("column file missing"));
    return std::string(name) + "!";
  });
  EXPECT_EQ(kept, (std::vector<std::string>{"leiden!", "pagerank!"}));
  EXPECT_EQ(calls, 3);
}

TEST(StateLists, LayoutSeedsAndFlags) {
  auto params = [](std::optional<json::Value> seed) {
    json::Object o;
    o.set("iterations", json::Value(std::uint64_t{100}));
    // Without a seed the key is left out altogether, which is not the same input as a null value.
    if (seed) o.set("seed", *seed);
    return json::Value(std::move(o));
  };
  struct Case {
    std::optional<json::Value> seed;
    std::optional<std::uint64_t> answer;
  };
  // A seed has to be a non-negative integer. Whether it was stored as signed or unsigned does not
  // matter, so a signed 7 is accepted, while -1, 2.5 and the text "42" are not converted.
  Case const cases[] = {
      {json::Value(std::uint64_t{42}), 42},
      {json::Value(std::int64_t{-1}), std::nullopt},
      {json::Value(2.5), std::nullopt},
      {std::nullopt, std::nullopt},
      {json::Value("42"), std::nullopt},
      {json::Value(std::int64_t{7}), 7},
  };
  for (auto const& c : cases) EXPECT_EQ(layout_seed(params(c.seed)), c.answer);
  // Parameters that are not an object give no seed rather than an error.
  EXPECT_EQ(layout_seed(json::Value(nullptr)), std::nullopt);
  // The first name is compared with the other two in turn, one flag for each; an absent name
  // matches nothing.
  EXPECT_EQ(layout_flags("a", "a", "b"), (LayoutFlags{true, false}));
  EXPECT_EQ(layout_flags("b", "a", "b"), (LayoutFlags{false, true}));
  EXPECT_EQ(layout_flags("a", std::nullopt, std::nullopt), (LayoutFlags{false, false}));
}

// A condition is written as field, operator and value with a space between them. For a degree kind
// the stored name has no effect, so "ignored" does not appear in the line. The null checks have no
// value, yet the second space remains and the line ends in a blank.
TEST(StateLists, FilterConditionLines) {
  using K = render::Field::Kind;
  using Op = render::PredicateOp;
  struct Case {
    render::Predicate predicate;
    std::string line;
  };
  Case const cases[] = {
      // A property named like a degree is written so that it reads back as the property.
      {{{K::Prop, "degree"}, Op::Ge, "10"}, "prop:degree >= 10"},
      {{{K::Degree, ""}, Op::Ge, "10"}, "degree >= 10"},
      {{{K::InDegree, "ignored"}, Op::Ge, "10"}, "indeg >= 10"},
      {{{K::OutDegree, ""}, Op::Lt, "3"}, "outdeg < 3"},
      {{{K::Analysis, "leiden/community"}, Op::Eq, "4"}, "analysis:leiden/community = 4"},
      {{{K::Prop, "name"}, Op::Contains, "ab c"}, "name contains ab c"},
      {{{K::Prop, "a"}, Op::Ne, "x"}, "a != x"},
      {{{K::Prop, "a"}, Op::Le, "1"}, "a <= 1"},
      {{{K::Prop, "a"}, Op::Gt, "1"}, "a > 1"},
      {{{K::Prop, "born"}, Op::IsNull, ""}, "born is-null "},
      {{{K::Prop, "born"}, Op::NotNull, ""}, "born not-null "},
  };
  std::vector<render::Predicate> predicates;
  for (auto const& c : cases) predicates.push_back(c.predicate);
  auto const conditions = filter_conditions(predicates);
  // An assertion, because the loop below uses the same index for both lists.
  ASSERT_EQ(conditions.size(), std::size(cases));
  for (std::size_t i = 0; i < conditions.size(); ++i) EXPECT_EQ(condition_line(conditions[i]), cases[i].line);
  EXPECT_EQ(conditions[0], (ConditionText{"prop:degree", ">=", "10"}));
}

// Ids must match as whole strings: "7" is not found in "a7", "a" not in "A", and a trailing blank
// spoils the match. The answer lists the positions of the marks, not their contents.
TEST(StateLists, MarksContainingANode) {
  std::vector<std::vector<std::string>> const marks{{"7", "a7"}, {"a"}, {}, {"7"}, {"A"}};
  EXPECT_EQ(marks_containing(marks, "7"), (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(marks_containing(marks, "a"), (std::vector<std::size_t>{1}));
  EXPECT_TRUE(marks_containing(marks, "7 ").empty());
}

TEST(StateLists, MetaNodeLabelsAndColours) {
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("g" + std::to_string(i));
  std::vector<std::uint32_t> const ids{12, 3, 0};
  // Id 12 lies past the ten names and falls back to its number instead of being read out of range.
  EXPECT_EQ(meta_node_labels(ids, names), (std::vector<std::string>{"#12", "g3", "g0"}));
  EXPECT_EQ(meta_node_labels(ids, {}), (std::vector<std::string>{"#12", "#3", "#0"}));
  // Thirteen entries, so id 12 is inside the table but has no colour; this takes a different path
  // from an id past the end and still ends in the group grey.
  std::vector<std::optional<Rgba>> table(13);
  table[3] = Rgba{1, 2, 3, 4};
  table[12] = std::nullopt;
  std::span<std::optional<Rgba> const> const view(table);
  EXPECT_EQ(meta_node_colors(ids, view), (std::vector<Rgba>{kGroupGrey, Rgba{1, 2, 3, 4}, kGroupGrey}));
  EXPECT_EQ(meta_node_colors(ids, std::span<std::optional<Rgba> const>{}),
            (std::vector<Rgba>{kGroupGrey, kGroupGrey, kGroupGrey}));
  // No table at all gives the neutral grey, whereas an empty table, as above, gives the group
  // grey. The two must not be merged.
  EXPECT_EQ(meta_node_colors(ids, std::nullopt), (std::vector<Rgba>{kNeutralGrey, kNeutralGrey, kNeutralGrey}));
  EXPECT_EQ(kGroupGrey, (Rgba{92, 94, 105, 153}));
}

// Channels are limited to 0..1, multiplied by 255 and rounded: 0.5 gives 127.5 and becomes 128,
// 0.25 gives 63.75 and becomes 64. A NaN of either sign becomes 0, and the infinities end at 255
// and 0.
TEST(StateLists, NodeColourBytes) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::array<float, 4> in;
    Rgba out;
  };
  Case const cases[] = {
      {{1.2f, 0.5f, -0.1f, 1.0f}, {255, 128, 0, 255}},
      {{nan, 0.0f, 1.0f / 255.0f * 0.5f, std::numeric_limits<float>::infinity()}, {0, 0, 1, 255}},
      {{0.25f, 0.75f, -nan, -std::numeric_limits<float>::infinity()}, {64, 191, 0, 0}},
  };
  for (auto const& c : cases) EXPECT_EQ(color_bytes(c.in), c.out);
}

// A cell is quoted when it holds a comma, a quote or a line break of either kind, and quotes
// inside are doubled. A cell that is exactly \N is quoted too, but \N\N is not, so that rule looks
// at the whole cell. Tabs and empty cells pass unchanged.
TEST(StateLists, CsvCells) {
  struct Case {
    std::string cell, written;
  };
  Case const cases[] = {
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\\N", "\"\\N\""},
      {"\t", "\t"},
      {"", ""},
      {"x\ny", "\"x\ny\""},
      {"x\ry", "\"x\ry\""},
      {"\\N\\N", "\\N\\N"},
      {"plain", "plain"},
  };
  std::vector<std::string> cells;
  for (auto const& c : cases) {
    EXPECT_EQ(csv_cell(c.cell), c.written) << c.cell;
    cells.push_back(c.cell);
  }
  EXPECT_EQ(csv_cells(cells).size(), cells.size());
}

TEST(StateLists, ManifestPropertyDeclarations) {
  using store::PropKind;
  using store::PropType;
  std::vector<PropDecl> const decls{
      {"b", PropType::of(PropKind::Bool)},       {"i", PropType::of(PropKind::I64)},
      {"u", PropType::of(PropKind::U64)},        {"f", PropType::of(PropKind::F32)},
      {"d", PropType::of(PropKind::F64)},        {"s", PropType::of(PropKind::Utf8)},
      {"c", PropType::of(PropKind::Categorical)}, {"t", PropType::timestamp("ms")},
      {"z", PropType::timestamp("us", "UTC")},
  };
  // Matched to the declarations by position. A timestamp without a zone writes tz as null instead
  // of dropping the key.
  std::vector<std::string> const want{
      R"({"type":"bool"})",     R"({"type":"int64"})",       R"({"type":"uint64"})",
      R"({"type":"float32"})",  R"({"type":"float64"})",     R"({"type":"utf8"})",
      R"({"type":"categorical"})", R"({"type":"timestamp","tz":null,"unit":"ms"})",
      R"({"type":"timestamp","tz":"UTC","unit":"us"})",
  };
  auto const entries = manifest_properties(decls);
  ASSERT_EQ(entries.size(), want.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].first, decls[i].name);
    // If writing fails, "?" takes the place of the text and the comparison reports it.
    EXPECT_EQ(json::write_compact(entries[i].second).value_or("?"), want[i]);
  }
}

}  // namespace
}  // namespace orbel::app::lists
