// The analysis views' pickers: labels that store their value once, and the
// communities slider's bounds.
#include "app/views/view_pickers.hpp"

#include <gtest/gtest.h>

#include "app/kit/kit_test_support.hpp"
#include "app/support/gui_harness.hpp"

namespace orbel::app::views {
namespace {

// The centre of the i-th label of a row drawn at the window's origin.
ImVec2 label_centre(std::vector<char const*> const& labels, std::size_t i) {
  // Needs a live ImGui context whose style and font are those of the drawn row, so it is called
  // after a first frame.
  ImGuiStyle const& style = ImGui::GetStyle();
  float x = style.WindowPadding.x;
  // Each earlier label takes its text width plus one item spacing.
  for (std::size_t k = 0; k < i; ++k) x += ImGui::CalcTextSize(labels[k]).x + style.ItemSpacing.x;
  return ImVec2(x + ImGui::CalcTextSize(labels[i]).x / 2, style.WindowPadding.y + ImGui::GetTextLineHeight() / 2);
}

// Clicking the label already chosen must leave the value and report no change; clicking another
// stores its index and reports the change.
TEST(ViewPickers, LabelsStoreTheirValueOnce) {
  struct Case {
    bool matrix;
    std::uint8_t start;
    std::size_t clicked;
    std::uint8_t value;
    bool changed;
  };
  Case const cases[] = {
      {true, 1, 1, 1, false}, {true, 1, 0, 0, true}, {true, 0, 2, 2, true},
      {false, 0, 0, 0, false}, {false, 0, 1, 1, true},
  };
  // A new harness per case keeps pointer and button state from leaking between cases.
  for (auto const& c : cases) {
    test::GuiHarness gui;
    std::uint8_t value = c.start;
    bool changed = false;
    auto draw = [&] {
      // The picker stands left of the || so that it is drawn in every frame. The other way round,
      // a change already seen would skip the call and the row would vanish.
      test::in_window([&] { changed = (c.matrix ? matrix_mode_picker(value) : arrange_style_picker(value)) || changed; });
    };
    gui.frame(draw);
    std::vector<char const*> const labels =
        c.matrix ? std::vector<char const*>{"Matrix", "Sankey", "Inside one"} : std::vector<char const*>{"Hive", "BioFabric"};
    // The pointer rests on the label for a frame before the press, and press and release each get
    // a frame of their own, so ImGui sees a whole click.
    gui.move(label_centre(labels, c.clicked));
    gui.frame(draw);
    gui.press();
    gui.frame(draw);
    gui.release();
    gui.frame(draw);
    EXPECT_EQ(value, c.value) << c.matrix << " " << c.clicked;
    EXPECT_EQ(changed, c.changed) << c.matrix << " " << c.clicked;
  }
}

TEST(ViewPickers, CommunitiesSliderStaysWithinItsRange) {
  test::GuiHarness gui;
  std::uint64_t count = 30;
  auto draw = [&] { test::in_window([&] { communities_slider(count); }, ImVec2(400, 200)); };
  gui.frame(draw);
  // The slider runs right of the 84-point label.
  float const y = ImGui::GetStyle().WindowPadding.y + 12;
  gui.move(ImVec2(ImGui::GetStyle().WindowPadding.x + 84 + 20, y));
  gui.frame(draw);
  gui.press();
  gui.frame(draw);
  // The button is still held, so the slider keeps following the pointer far outside its track and
  // must stop at its bounds.
  gui.move(ImVec2(-500, y));
  gui.frame(draw);
  EXPECT_EQ(count, kMatrixCommunitiesMin);
  gui.move(ImVec2(5000, y));
  gui.frame(draw);
  EXPECT_EQ(count, kMatrixCommunitiesMax);
  gui.release();
  gui.frame(draw);

  count = 500;  // out of range from elsewhere
  // No button is down here: drawing the slider alone brings a stored value back into range.
  gui.frame(draw);
  EXPECT_EQ(count, kMatrixCommunitiesMax);
  count = 0;
  gui.frame(draw);
  EXPECT_EQ(count, kMatrixCommunitiesMin);
}

}  // namespace
}  // namespace orbel::app::views
