/*
 * Checks how a source's text becomes a chart key, how that key reads back as a predicate field,
 * and how a label grid finds overlaps. The field tests pass text through chart_field_key and then
 * render::parse_predicate_field, so the two must agree on which names keep their prefix. The grid
 * tests insert rectangles under their index in a separate vector and then query single cells with
 * that same vector. The grid stores indices and not rectangles, so it and the vector have to stay
 * in step.
 */
#include "app/ui/side_tabs/field_keys.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/ui/canvas/label_grid.hpp"
#include "render/predicate_text.hpp"
#include "render/source.hpp"

namespace orbel::app {
namespace {

TEST(FieldKeys, ChartFieldKeyOfEverySourceForm) {
  struct Case {
    std::string_view source;
    std::string key;
  };
  // Both prop:weight and weight give the key weight, so a property is named the same way whichever
  // form it arrives in. Degrees and analysis results have keys of their own.
  Case const cases[] = {
      {"in-degree", "indeg"},          {"out-degree", "outdeg"},
      {"analysis:leiden", "analysis:leiden"}, {"analysis:pagerank/score", "analysis:pagerank/score"},
      {"prop:weight", "weight"},       {"prop:", ""},
      {"weight", "weight"},            {"none", "none"},
      // A property named like a degree or a result keeps its prefix.
      {"prop:outdeg", "prop:outdeg"},  {"prop:degree", "prop:degree"},
      {"prop:in-degree", "prop:in-degree"}, {"prop:analysis:x", "prop:analysis:x"},
  };
  for (auto const& c : cases) EXPECT_EQ(chart_field_key(c.source), c.key) << c.source;
}

// Sends names that look like built-in fields through both text forms and back. If prop:indeg lost
// its prefix, its key would equal the one that in-degree gets, and the two could no longer be told
// apart.
TEST(FieldKeys, EveryPropertyNameReadsBackAsThatPropertyAndIsLabelledApartFromTheDegrees) {
  using render::Field;
  std::string const names[] = {"degree",   "indeg", "outdeg", "in-degree", "out-degree", "analysis:pagerank",
                               "analysis:", "prop:y", "none",   "weight",    "",           "Degree"};
  std::vector<std::string> const builtin_labels = {
      render::predicate_field_label({Field::Kind::Degree, {}}),
      render::predicate_field_label({Field::Kind::InDegree, {}}),
      render::predicate_field_label({Field::Kind::OutDegree, {}}),
      render::predicate_field_label({Field::Kind::Analysis, "pagerank"}),
  };
  for (std::string const& name : names) {
    SCOPED_TRACE(name);
    Field const field{Field::Kind::Prop, name};
    // Both text forms a property reaches the conditions by: a colour or size
    // source's text and a chart axis's key.
    for (std::string const& source :
         {render::mapping_source_spec(render::MappingSource::property(name)), "prop:" + name}) {
      EXPECT_EQ(render::parse_predicate_field(chart_field_key(source)), field) << source;
    }
    EXPECT_EQ(render::parse_predicate_field(render::predicate_field_text(field)), field);
    std::string const label = render::predicate_field_label(field);
    for (std::string const& other : builtin_labels) EXPECT_NE(label, other);
  }
  // A name that could be taken for the degree gets the suffix in either letter case, while weight
  // stays bare.
  EXPECT_EQ(render::predicate_field_label({Field::Kind::Prop, "degree"}), "degree (property)");
  EXPECT_EQ(render::predicate_field_label({Field::Kind::Prop, "Degree"}), "Degree (property)");
  EXPECT_EQ(render::predicate_field_label({Field::Kind::Prop, "weight"}), "weight");
}

TEST(FieldKeys, JoinNames) {
  struct Case {
    std::vector<std::string> names;
    std::string text;
  };
  Case const cases[] = {
      {{}, "none"},
      {{"a"}, "a"},
      {{"a", "b"}, "a \u00b7 b"},
      {{"id", "", "x"}, "id \u00b7  \u00b7 x"},
  };
  for (auto const& c : cases) EXPECT_EQ(join_names(c.names), c.text) << c.text;
}

TEST(LabelGrid, CellOfACoordinate) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  float const inf = std::numeric_limits<float>::infinity();
  struct Case {
    float c;
    std::int32_t cell;
  };
  // Cells are 64 wide and the division rounds down, not towards zero: -0.5 / 64 is about -0.008
  // and belongs to cell -1, where truncation would give 0. NaN and the infinities need results of
  // their own, because converting them straight to an integer is undefined in C++.
  Case const cases[] = {{0.0f, 0}, {63.9f, 0}, {64.0f, 1}, {-0.5f, -1}, {-64.0f, -1}, {-64.5f, -2},
                        {nan, 0},  {inf, std::numeric_limits<std::int32_t>::max()},
                        {-inf, std::numeric_limits<std::int32_t>::min()}};
  for (auto const& c : cases) EXPECT_EQ(label_cell_of(c.c), c.cell) << c.c;
}

TEST(LabelGrid, OverlapsInOneCell) {
  // A label's position in this vector is the index the grid keeps for it. The first label runs
  // from 10 to 50, below 64, and so stays in cell 0.
  std::vector<LabelRect> placed{{10, 10, 50, 20}, {100, 10, 140, 20}};
  LabelGrid grid;
  for (std::uint32_t i = 0; i < placed.size(); ++i) ASSERT_TRUE(grid.insert(placed[i], i));
  // The second label spans cells 1 and 2 of row 0.
  EXPECT_EQ(grid.indices(LabelCell{1, 0}), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(grid.indices(LabelCell{2, 0}), (std::vector<std::uint32_t>{1}));
  struct Case {
    char const* what;
    LabelCell cell;
    LabelRect candidate;
    bool overlaps;
  };
  // Edges that touch count as overlapping, so 50 against 50 hits and 50.01 misses. A query sees
  // just the labels filed in the named cell: the candidate from 20 to 30 lies within label 0, yet
  // cell 1 holds label 1 alone and answers false.
  Case const cases[] = {
      {"touching right edge", {0, 0}, {50, 12, 60, 18}, true},
      {"touching bottom edge", {0, 0}, {20, 20, 30, 30}, true},
      {"just apart", {0, 0}, {50.01f, 12, 60, 18}, false},
      {"inside", {0, 0}, {20, 12, 30, 18}, true},
      {"right cell, wrong label", {1, 0}, {20, 12, 30, 18}, false},
      {"never filled", {5, 5}, {10, 10, 50, 20}, false},
      {"NaN candidate", {0, 0}, {std::nanf(""), 12, 60, 18}, false},
  };
  for (auto const& c : cases)
    EXPECT_EQ(label_cell_overlaps(grid, placed, c.cell.x, c.cell.y, c.candidate), c.overlaps) << c.what;
}

TEST(LabelGrid, CandidateStraddlingACellBorderIsTestedInBothCells) {
  // A placed label in cell 1 only, and a 10-wide candidate over x = 64.
  std::vector<LabelRect> placed{{66, 0, 80, 10}};
  LabelGrid grid;
  ASSERT_TRUE(grid.insert(placed[0], 0));
  LabelRect const candidate{59, 2, 69, 8};
  std::vector<std::int32_t> tested;
  bool hit = false;
  // 59 falls in cell 0 and 69 in cell 1. Cell 0 holds nothing, so the walk has to go on to cell 1,
  // where 66 to 69 is shared. It ends at the first hit.
  for (std::int32_t x = label_cell_of(candidate.left); x <= label_cell_of(candidate.right) && !hit; ++x) {
    tested.push_back(x);
    hit = label_cell_overlaps(grid, placed, x, label_cell_of(candidate.top), candidate);
  }
  EXPECT_EQ(tested, (std::vector<std::int32_t>{0, 1}));
  EXPECT_TRUE(hit);
  // Labels at NaN coordinates are filed in cell 0, and stale indices are skipped.
  LabelGrid g2;
  float const nan = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(g2.insert(LabelRect{nan, nan, nan, nan}, 3));
  EXPECT_EQ(g2.indices(LabelCell{0, 0}), (std::vector<std::uint32_t>{3}));
  // Index 3 lies past the end of placed, which has one entry, so the index has to be checked
  // before the rectangle is read.
  EXPECT_FALSE(label_cell_overlaps(g2, placed, 0, 0, LabelRect{0, 0, 100, 100}));
  // A rectangle over the whole plane is refused rather than filling billions of cells.
  float const inf = std::numeric_limits<float>::infinity();
  // A refusal is reported by returning false, which is why the other inserts assert on the result
  // before they query.
  EXPECT_FALSE(g2.insert(LabelRect{-inf, 0, inf, 10}, 4));
}

}  // namespace
}  // namespace orbel::app
