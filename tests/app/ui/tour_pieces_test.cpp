/*
 * Draws the tour's widgets in a headless GUI rig and checks them by what reaches the frame: boxes
 * of a given fill colour, painted texts and logged tooltip text. The bar's expected geometry is
 * worked out here from the chapter table, so the helpers below must follow the same layout as the
 * widget. Each test puts a widget call in the rig's body, runs frames with a placed pointer, then
 * reads the last frame or the output variable the widget wrote. Those variables live outside the
 * body, so a result survives the several frames that a click takes.
 */
#include "app/ui/tour_pieces.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::colour_bounds;
using test::painted;
using test::UiRig;

// In the rig the bar starts at (8, 8): its segments run from y 18.5 to 21.5.
constexpr float kLeft = 8.0f;
constexpr float kTop = 20.0f - 1.5f;

// Left edge of a chapter's segment. The 17 steps share 116 points and three gaps of 4 take the
// other 12, 128 in all. With 7 steps in chapter 0, chapter 1 starts at 8 + 47.76 + 4 = 59.76.
float segment_left(std::size_t chapter) {
  float x = kLeft;
  for (std::size_t i = 0; i < chapter; ++i) x += static_cast<float>(kTourChapters[i].steps) * 116.0f / 17.0f + 4.0f;
  return x;
}
float segment_width(std::size_t chapter) { return static_cast<float>(kTourChapters[chapter].steps) * 116.0f / 17.0f; }
ImVec2 segment_centre(std::size_t chapter) {
  return ImVec2(segment_left(chapter) + segment_width(chapter) * 0.5f, kTop + 1.5f);
}

// The filled width of each segment in the last frame.
std::vector<float> filled_widths() {
  std::vector<float> out;
  for (std::size_t i = 0; i < kTourChapters.size(); ++i) {
    float const left = segment_left(i);
    // The 0.6 margin admits vertices slightly past the computed edge but stays well inside the
    // 4-point gap, so a neighbour's fill is not measured. A segment with no fill has no box and
    // counts as 0.
    auto const box = colour_bounds(theme::kText, ImRect(left - 0.6f, 0, left + segment_width(i) + 0.6f, 60));
    out.push_back(box ? box->GetWidth() : 0.0f);
  }
  return out;
}

TEST(TourPieces, ChapterTableAddsUpToTheSteps) {
  EXPECT_EQ(kTourStepCount, 17u);
  struct Case {
    std::size_t step, chapter;
  };
  // The cases sit on both sides of each chapter boundary; step 99, past the end, falls in the last
  // chapter.
  for (Case const c : {Case{0, 0}, Case{6, 0}, Case{7, 1}, Case{9, 1}, Case{10, 2}, Case{13, 2}, Case{14, 3},
                       Case{16, 3}, Case{99, 3}})
    EXPECT_EQ(tour_chapter_of(c.step), c.chapter) << c.step;
  EXPECT_EQ(tour_chapter_first_step(0), 0u);
  EXPECT_EQ(tour_chapter_first_step(1), 7u);
  EXPECT_EQ(tour_chapter_first_step(3), 14u);
}

TEST(TourPieces, ChapterBarFillsUpToTheCurrentStep) {
  struct Case {
    std::size_t step;
    std::array<float, 4> fraction;  // of each segment
  };
  // The current step counts as filled: step 8 is the second of chapter 1's three steps (7 to 9),
  // giving 2/3, and step 0 already fills 1/7.
  Case const cases[] = {
      {0, {1.0f / 7.0f, 0, 0, 0}},
      {6, {1, 0, 0, 0}},
      {8, {1, 2.0f / 3.0f, 0, 0}},
      {16, {1, 1, 1, 1}},
  };
  for (Case const& c : cases) {
    UiRig rig;
    std::optional<std::size_t> jump;
    rig.body = [&] { tour_chapter_bar(c.step, jump); };
    // The pointer stays outside the 300-point window, because a hovered segment is drawn in
    // another colour.
    rig.gui.move(ImVec2(600, 600));
    rig.frame();
    auto const widths = filled_widths();
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_NEAR(widths[i], c.fraction[i] * segment_width(i), 1.01f) << "step " << c.step << " chapter " << i;
    // The unfilled colour is expected across the full 128 points even at step 16, where each
    // segment is completely filled.
    auto const background = colour_bounds(IM_COL32(255, 255, 255, 0x1f));
    ASSERT_TRUE(background);
    EXPECT_NEAR(background->Max.x, kLeft + 128.0f, 0.51f) << "the segments and gaps fill 128";
    EXPECT_NEAR(background->GetHeight(), 3.0f, 1.01f);
    EXPECT_FALSE(jump);
  }
}

TEST(TourPieces, ChapterClicksJumpToTheFirstStepUnlessAlreadyThere) {
  struct Case {
    std::size_t step, chapter;
    // Empty means the click must leave the jump unset.
    std::optional<std::size_t> jump;
  };
  Case const cases[] = {
      {7, 1, std::nullopt},  // the current chapter's first step
      {9, 1, 7},             // later in the current chapter: back to its first
      {9, 3, 14},
      {16, 0, 0},
  };
  for (Case const& c : cases) {
    UiRig rig;
    std::optional<std::size_t> jump;
    rig.body = [&] { tour_chapter_bar(c.step, jump); };
    // 8 points above the thin segment still counts.
    rig.click(ImVec2(segment_centre(c.chapter).x, kTop - 7.0f));
    EXPECT_EQ(jump, c.jump) << c.step << " " << c.chapter;
  }
}

TEST(TourPieces, HoveredSegmentShowsItsTitle) {
  UiRig rig;
  std::optional<std::size_t> jump;
  std::string shown;
  rig.body = [&] {
    // Runs again on each frame and overwrites the text, so it holds just what the last frame
    // logged.
    shown = test::logged_while([&] { tour_chapter_bar(0, jump); });
  };
  // ImGui finds the hovered window from windows already drawn, so one frame has to run before the
  // pointer moves in.
  rig.frame();
  rig.hover(segment_centre(2));
  EXPECT_NE(shown.find("Ask questions"), std::string::npos) << shown;
  // Chapter 2 lies ahead of step 0 and has no fill, which leaves its hover colour to be seen.
  EXPECT_TRUE(colour_bounds(IM_COL32(255, 255, 255, 0x3c)));
}

TEST(TourPieces, StepHeaderNamesChapterAndStepAndEndsTheTour) {
  UiRig rig;
  bool end = false;
  std::size_t step = 9;
  std::string shown;
  rig.body = [&] {
    // Both variables are captured by reference: assigning a new step below changes what the next
    // frame draws.
    shown = test::logged_while([&] { tour_step_header(step, end); });
  };
  rig.gui.move(ImVec2(600, 600));
  rig.frame();
  // Steps count from zero in code and from one on screen, so step 9, the last of chapter 1, reads
  // 10.
  auto const text = painted("Find and inspect  \u00b7  10 of 17");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->colour, theme::kHint);
  EXPECT_EQ(text->size, 11.0f);
  step = 0;
  rig.frame();
  EXPECT_TRUE(painted("The window  \u00b7  1 of 17"));
  step = 16;
  rig.frame();
  EXPECT_TRUE(painted("Keep and share  \u00b7  17 of 17"));

  // The close control at the row's right end.
  ImVec2 const close(292.0f - 11.0f, 8.0f + 11.0f);
  // Hovering must show the tooltip without ending the tour; only the click that follows may set
  // the flag.
  rig.hover(close);
  EXPECT_NE(shown.find("End the tour"), std::string::npos) << shown;
  EXPECT_FALSE(end);
  rig.click(close);
  EXPECT_TRUE(end);
}

TEST(TourPieces, WelcomeButtonsSetTheirOwnFlags) {
  // A fresh rig and fresh flags for each button, so the pass shows that a click sets its own flag
  // and leaves the other alone.
  for (int which = 0; which < 2; ++which) {
    UiRig rig;
    bool open = false, import = false;
    rig.body = [&] { tour_welcome_actions(open, import); };
    rig.gui.move(ImVec2(600, 600));
    rig.frame();
    auto const open_text = painted("Open bundle\u2026");
    auto const import_text = painted("Import data\u2026");
    ASSERT_TRUE(open_text);
    ASSERT_TRUE(import_text);
    EXPECT_EQ(open_text->size, 11.0f) << "compact";
    EXPECT_EQ(open_text->colour, theme::kText) << "Secondary";
    // The click goes to where the label was painted, so no button position is assumed.
    rig.click((which == 0 ? open_text : import_text)->rect.GetCenter());
    EXPECT_EQ(open, which == 0);
    EXPECT_EQ(import, which == 1);
  }
}

}  // namespace
}  // namespace orbel::app::ui
