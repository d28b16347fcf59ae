/*
 * Checks how a row shares its width between a fixed text and one that may be cut: a title with its
 * subtitle, and a key with its value. The tests measure the texts first, then set the window to
 * the exact width where a cut should start or stop, and read the painted texts back. The title and
 * the key are never shortened in these cases; the other text gives way, ending in an ellipsis or
 * vanishing.
 */
#include "app/ui/side_tabs/label_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

std::string const kEllipsis = "\u2026";

bool ends_with_ellipsis(std::string const& s) {
  // The length is checked first. For a shorter string the subtraction would wrap round, and
  // compare would throw for a start past the end.
  return s.size() >= kEllipsis.size() && s.compare(s.size() - kEllipsis.size(), kEllipsis.size(), kEllipsis) == 0;
}

// Draws `draw` in a window whose content width is `content` points, rounded
// up (window sizes are whole points).
template <class F>
void at_width(UiRig& rig, float content, F draw) {
  // The 16 is a padding of 8 on each side, which is why the positions expected below start from 8.
  rig.size = ImVec2(std::ceil(content) + 16.0f, 200.0f);
  rig.body = draw;
  rig.frame();
}

TEST(LabelRows, SubtitleAndValueCutsTable) {
  std::string const title = "Inspector";
  std::string const sub = "node 42";
  std::string const key = "Degree";
  std::string const value = "1 234 567";
  UiRig rig;
  rig.frame();
  float const tw = measure_text(title, 12.0f, FontFamily::Medium).x;
  float const sw = measure_text(sub, 11.0f).x;
  float const kw = measure_text(key, 12.0f).x;
  float const vw = measure_text(value, 12.0f).x;
  float const one_char = measure_text("0", 12.0f).x;

  // Subtitle: room = row - title - 16.
  at_width(rig, tw + 16.0f + sw, [&] { label_value_row(title, sub, 32.0f); });
  EXPECT_EQ(painted(sub)->text, sub) << "fits exactly";
  EXPECT_FLOAT_EQ(painted(sub)->rect.Min.x, 8.0f + tw + 8.0f);
  // Two points less, because rounding the window up can give back almost one; the subtitle is then
  // still more than one point short.
  at_width(rig, tw + 16.0f + sw - 2.0f, [&] { label_value_row(title, sub, 32.0f); });
  EXPECT_FALSE(painted(sub)) << "one point short";
  bool cut = false;
  for (auto const& t : painted_kit_texts()) cut = cut || ends_with_ellipsis(t.text);
  EXPECT_TRUE(cut);

  // Key/value: room = row - key - 12, at least 20.
  Response kv;
  at_width(rig, kw + 12.0f + vw, [&] { kv = key_value_row(key, value); });
  EXPECT_EQ(painted(value)->text, value);
  EXPECT_FLOAT_EQ(painted(value)->rect.Max.x, 8.0f + std::ceil(kw + 12.0f + vw)) << "right-aligned";
  rig.hover(kv.rect.GetCenter());
  EXPECT_FALSE(test::tooltip_shown()) << "no tooltip when whole";

  // Short by a digit's width, which is more than the rounding gives back, so the value must be
  // cut.
  at_width(rig, kw + 12.0f + vw - one_char, [&] { kv = key_value_row(key, value); });
  rig.hover(kv.rect.GetCenter());
  EXPECT_FALSE(painted(value));
  EXPECT_TRUE(test::tooltip_shown()) << "the whole value as tooltip";

  // Narrower than key + 32: the value still gets 20 and may overlap the key.
  at_width(rig, kw + 10.0f, [&] { key_value_row(key, value); });
  float const right = 8.0f + std::ceil(kw + 10.0f);
  for (auto const& t : painted_kit_texts()) {
    if (ends_with_ellipsis(t.text)) {
      EXPECT_GE(t.rect.Min.x, right - 20.0f - 0.01f);
      EXPECT_LT(t.rect.Min.x, 8.0f + kw) << "overlapping the key";
    }
  }
}

// The window leaves 44 points of content, so nothing remains for the subtitle. It then disappears
// entirely, without even an ellipsis, while the title runs past the row.
TEST(LabelRows, TitleWiderThanTheRowIsNotCutAndTheSubtitleGetsNoRoom) {
  UiRig rig(ImVec2(60, 200));
  std::string const title = "A title much wider than the row";
  ImRect row;
  rig.body = [&] { row = label_value_row(title, "subtitle", 32.0f); };
  rig.frame();
  EXPECT_EQ(painted(title)->text, title);
  EXPECT_EQ(painted(title)->family, FontFamily::Medium);
  EXPECT_FLOAT_EQ(row.GetHeight(), 32.0f);
  EXPECT_NEAR(painted(title)->rect.GetCenter().y, row.GetCenter().y, 0.01);
  EXPECT_FALSE(painted("subtitle"));
  for (auto const& t : painted_kit_texts()) EXPECT_EQ(t.text, title) << "a width of 0 shows nothing";
}

TEST(LabelRows, AbsentAndEmptySubtitles) {
  UiRig rig;
  rig.body = [&] {
    label_value_row("Charts", std::nullopt, 32.0f);
    label_value_row("Charts2", "", 32.0f);
  };
  rig.frame();
  EXPECT_EQ(painted_kit_texts().size(), 2u);
}

}  // namespace
}  // namespace orbel::app::ui
