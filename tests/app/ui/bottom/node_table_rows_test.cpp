#include "app/ui/bottom/node_table_rows.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/kit/table_rows.hpp"
#include "app/ui/ui_test_support.hpp"
#include "app/support/view_bundle.hpp"

namespace orbel::app::ui {
namespace {

TEST(NodeTableCells, LongTextsAreCutAtACharacterBoundary) {
  std::string const a38(38, 'a'), a39(39, 'a'), a40(40, 'a'), a37(37, 'a');
  struct Case {
    std::string text, shown;
  };
  std::vector<Case> const cases = {
      {"", ""},
      {a40, a40},                                    // exactly 40 bytes: whole
      {a40 + "b", a40 + "\u2026"},                   // 41 ASCII bytes
      {a39 + "\u00e9", a39 + "\u2026"},              // 41 bytes, byte 40 inside the last character
      {a38 + "\u20ac", a38 + "\u2026"},              // a three-byte character over bytes 39..41
      {a37 + "\U0001F600", a37 + "\u2026"},          // a four-byte one over bytes 38..41
      {a38 + "\u00e9", a38 + "\u00e9"},              // 40 bytes ending in a two-byte character
      {a40 + "\u00e9", a40 + "\u2026"},              // the cut falls between characters
      {a38 + "\u00e9\u00e9", a38 + "\u00e9\u2026"},  // 42 bytes
  };
  for (auto const& c : cases) EXPECT_EQ(cut_cell_text(c.text), c.shown) << c.text.size();
}

TEST(NodeTableCells, GridRowsShowTheMatchesWhenThereAreAny) {
  std::vector<std::uint32_t> const matches = {7, 2, 9};
  EXPECT_EQ(table_row_node(std::nullopt, 0), 0u);
  EXPECT_EQ(table_row_node(std::nullopt, 5), 5u);
  EXPECT_EQ(table_row_node(std::span<std::uint32_t const>(matches), 0), 7u);
  EXPECT_EQ(table_row_node(std::span<std::uint32_t const>(matches), 2), 9u);
  EXPECT_EQ(table_row_node(std::span<std::uint32_t const>(matches), 3), std::nullopt);
}

class NodeTableRows : public testing::ViewBundles {};

TEST_F(NodeTableRows, OneReadPerNodeGivesDegreesAndTheShownValues) {
  auto const dataset = bundle({{std::string(45, 'x'), "left", 2.5}, {std::nullopt, std::nullopt, std::nullopt},
                               {"Cy", "right", std::nullopt}},
                              {{0, 1}, {0, 2}, {2, 0}, {1, 0}, {2, 1}});
  std::vector<std::string> const shown = {"rank", "name", "not a column"};
  struct Case {
    std::uint32_t node;
    std::string id;
    std::uint64_t out, in;
    std::vector<std::optional<std::string>> values;
  };
  std::vector<Case> const cases = {
      {0, "n0", 2, 2, {"2.5", std::string(45, 'x'), std::nullopt}},
      {1, "n1", 1, 2, {std::nullopt, std::nullopt, std::nullopt}},
      {2, "n2", 2, 1, {std::nullopt, "Cy", std::nullopt}},
  };
  for (auto const& c : cases) {
    auto const row = read_node_table_row(*dataset, shown, c.node);
    EXPECT_EQ(row.node, c.node);
    EXPECT_EQ(row.id, c.id);
    EXPECT_EQ(row.out_degree, c.out) << c.id;
    EXPECT_EQ(row.in_degree, c.in) << c.id;
    ASSERT_TRUE(row.values) << c.id;
    EXPECT_EQ(*row.values, c.values) << c.id;
  }
  // A node beyond the dataset reads nothing.
  auto const past = read_node_table_row(*dataset, shown, 3);
  EXPECT_EQ(past.id, "");
  EXPECT_FALSE(past.values);
}

// A click anywhere on a row picks its node: on the row number, on the ID,
// on a degree, on the space right of the last column, also on the row
// already selected; a click on the header, or past the last row, picks
// nothing.
TEST_F(NodeTableRows, AClickAnywhereOnARowPicksItsNode) {
  auto const dataset = plain(10, {{0, 1}});
  std::vector<std::uint32_t> const matches = {7, 2};
  struct Case {
    char const* where;
    float x;     // from the grid's left edge
    int row;     // 0: the header, 1: the first node row
    std::optional<std::uint32_t> selected;
    std::optional<std::uint32_t> picked;
  };
  std::vector<Case> const cases = {
      {"row number", 3, 1, std::nullopt, 7},
      {"row number of the selected row", 3, 1, 7, 7},
      {"id", 40, 1, std::nullopt, 7},
      {"in-degree of the second row", 95, 2, std::nullopt, 2},
      {"right of the last column", 260, 2, 7, 2},
      {"header", 40, 0, std::nullopt, std::nullopt},
      {"below the last row", 40, 3, std::nullopt, std::nullopt},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.where);
    test::UiRig rig;
    std::optional<std::uint32_t> picked;
    ImVec2 top_left;
    rig.body = [&] {
      top_left = ImGui::GetCursorScreenPos();
      auto const clicked = table_rows_window(22.0f, 0, 0, matches.size() + 1, [&](std::size_t r, TableRowGrid& grid) {
        if (r == 0) {
          node_table_header(grid, {}, true);
          return;
        }
        auto const node = table_row_node(std::span<std::uint32_t const>(matches), r - 1);
        ASSERT_TRUE(node);
        node_table_row(grid, read_node_table_row(*dataset, {}, *node), c.selected);
      });
      if (clicked && *clicked > 0) picked = table_row_node(std::span<std::uint32_t const>(matches), *clicked - 1);
    };
    rig.frame();
    rig.frame();
    EXPECT_FALSE(picked);
    // Rows are 22 points apart; the click lands 8 points into the row.
    rig.click(ImVec2(top_left.x + c.x, top_left.y + 22.0f * static_cast<float>(c.row) + 8.0f));
    EXPECT_EQ(picked, c.picked);
  }
}

}  // namespace
}  // namespace orbel::app::ui
