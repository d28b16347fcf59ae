#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/kit/kit_test_support.hpp"
#include "app/support/gui_harness.hpp"
#include "app/kit/palette_ramp.hpp"
#include "app/kit/table_rows.hpp"

namespace orbel::app {
namespace {

// Entry i is (i/255, 0, 1 - i/255): every entry has its own red.
std::vector<render::Rgba> test_ramp() {
  std::vector<render::Rgba> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[i] = {i / 255.0f, 0.0f, 1.0f - i / 255.0f, 1.0f};
  return ramp;
}

TEST(PaletteRamp, ClassEntries) {
  struct Case {
    int n;
    std::vector<std::size_t> entries;
  };
  Case const cases[] = {{2, {0, 255}}, {5, {0, 64, 128, 191, 255}}, {3, {0, 128, 255}}};
  for (auto const& c : cases) {
    std::vector<std::size_t> got;
    for (int i = 0; i < c.n; ++i) got.push_back(palette_class_entry(i, c.n, 256));
    EXPECT_EQ(got, c.entries) << c.n;
  }
  // A short ramp never reads past its end.
  EXPECT_EQ(palette_class_entry(1, 2, 10), 9u);
}

// The filled quads of a classed ramp: left, right and colour of each step.
struct Step {
  float left, right;
  ImU32 col;
};

std::vector<Step> steps_of(std::vector<test::Vertex> const& v) {
  std::vector<Step> out;
  for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (std::size_t k = i; k < i + 4; ++k) lo = std::min(lo, v[k].pos.x), hi = std::max(hi, v[k].pos.x);
    out.push_back({lo, hi, v[i].col});
  }
  return out;
}

TEST(PaletteRamp, ClassedStepsAndTheGradient) {
  test::GuiHarness gui;
  auto const ramp = test_ramp();
  auto colour = [&](std::size_t e) {
    return kit_rgba(channel_byte(ramp[e][0]), channel_byte(ramp[e][1]), channel_byte(ramp[e][2]));
  };
  struct Case {
    int n;
    std::vector<std::size_t> entries;
  };
  for (Case const& c : {Case{2, {0, 255}}, Case{5, {0, 64, 128, 191, 255}}}) {
    std::vector<test::Vertex> v;
    ImVec2 origin;
    gui.frame([&] {
      test::in_window([&] {
        origin = ImGui::GetCursorScreenPos();
        v = test::added_vertices([&] { paint_palette_ramp(ramp, true, c.n, 101.0f, 12.0f); });
      });
    });
    auto const steps = steps_of(v);
    ASSERT_EQ(steps.size(), c.entries.size());
    float const s = (101.0f - (c.n - 1)) / c.n;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      EXPECT_NEAR(steps[i].left, origin.x + i * (s + 1.0f), 1e-3f) << c.n << " " << i;
      EXPECT_NEAR(steps[i].right - steps[i].left, s, 1e-3f) << c.n << " " << i;
      EXPECT_EQ(steps[i].col, colour(c.entries[i])) << c.n << " " << i;
    }
  }
  // One class: the continuous gradient (more than one colour, no gaps).
  std::vector<test::Vertex> v;
  gui.frame([&] { test::in_window([&] { v = test::added_vertices([&] { paint_palette_ramp(ramp, true, 1, 101.0f, 12.0f); }); }); });
  std::vector<ImU32> cols;
  for (auto const& x : v) cols.push_back(x.col);
  std::sort(cols.begin(), cols.end());
  EXPECT_GT(std::unique(cols.begin(), cols.end()) - cols.begin(), 10);
}

TEST(TableRows, VisibleRangeOfAScrolledTable) {
  struct Case {
    float scroll, view, row;
    std::size_t count;
    std::size_t first, last;
  };
  Case const cases[] = {
      {0, 200, 20, 10000, 0, 10},
      {100000, 200, 20, 10000, 5000, 5010},
      {100010, 200, 20, 10000, 5000, 5011},  // a part-row at both ends
      {199990, 200, 20, 10000, 9999, 10000},  // past the end
      {-50, 200, 20, 3, 0, 3},
      {0, 200, 0, 10, 0, 10},  // a zero row height never divides by zero
  };
  for (auto const& c : cases) {
    RowRange const r = visible_table_rows(c.scroll, c.view, c.row, c.count);
    EXPECT_EQ(r.first, c.first) << c.scroll;
    EXPECT_EQ(r.last, c.last) << c.scroll;
  }
}

TEST(TableRows, DrawsTheRangeOnlyWithStableIdsAndAllColumns) {
  test::GuiHarness gui;
  std::vector<std::size_t> drawn;
  std::map<std::size_t, ImGuiID> ids;
  std::size_t columns_seen = 0;
  auto draw = [&](std::size_t first, std::size_t last) {
    drawn.clear();
    gui.frame([&] {
      test::in_window([&] {
        table_rows_window(22.0f, 100, first, last, [&](std::size_t row, TableRowGrid& grid) {
          drawn.push_back(row);
          columns_seen = grid.columns();
          for (std::size_t c = 0; c < grid.columns(); ++c) {
            grid.cell(c);
            ImGui::TextUnformatted("v");
          }
          ImGuiID const id = ImGui::GetID("cell-button");
          if (ids.contains(row)) {
            EXPECT_EQ(ids[row], id) << row;
          } else {
            ids[row] = id;
          }
        });
      }, ImVec2(1600, 900));
    });
  };
  RowRange const at_5000 = visible_table_rows(5000 * 22.0f, 400.0f, 22.0f, 10000);
  draw(at_5000.first, at_5000.last);
  EXPECT_EQ(drawn.front(), 5000u);
  EXPECT_EQ(drawn.size(), at_5000.last - at_5000.first);
  EXPECT_LT(drawn.size(), 30u);
  EXPECT_EQ(columns_seen, 104u);
  // Scrolled by three rows: the rows seen before keep their ids.
  draw(at_5000.first + 3, at_5000.last + 3);
  EXPECT_EQ(drawn.front(), 5003u);
  // Different rows have different ids.
  EXPECT_NE(ids[5000], ids[5001]);
}

TEST(TableRows, RowsAtLeastRowHeightApartAndColumnsSpaced) {
  test::GuiHarness gui;
  std::map<std::size_t, ImVec2> cell_pos;  // row -> position of column 1's cell
  for (int f = 0; f < 2; ++f) {  // the second frame uses the widths measured in the first
    gui.frame([&] {
      test::in_window([&] {
        table_rows_window(30.0f, 0, 0, 3, [&](std::size_t row, TableRowGrid& grid) {
          grid.cell(0);
          ImGui::Dummy(ImVec2(row == 1 ? 50.0f : 20.0f, 10.0f));
          grid.cell(1);
          cell_pos[row] = ImGui::GetCursorScreenPos();
          ImGui::Dummy(ImVec2(10.0f, 10.0f));
        });
      });
    });
  }
  // Row pitch: at least (30 - 4) high plus 4 between rows.
  EXPECT_FLOAT_EQ(cell_pos[1].y - cell_pos[0].y, 30.0f);
  // Column 1 starts after the widest cell of column 0 plus 18.
  EXPECT_FLOAT_EQ(cell_pos[0].x, cell_pos[2].x);
  EXPECT_FLOAT_EQ(cell_pos[0].x - ImGui::GetStyle().WindowPadding.x, 50.0f + 18.0f);
}

}  // namespace
}  // namespace orbel::app
