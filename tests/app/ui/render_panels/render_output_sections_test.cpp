/*
 * Checks the size, quality and frames sections of the render panel against a plain composition,
 * with no application state behind them. The bodies read the composition in each frame and write
 * edits straight into it, so a test can change a field, draw again and look at the result. Texts
 * of the panel's own kit are found with painted(), while names inside toolkit widgets, such as the
 * size picker and the checkbox, need a search in the toolkit's text. The mode decides which rows
 * the frames section has: video rows or those of a still.
 */
#include "app/ui/render_panels/render_output_sections.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "app/theme/theme.hpp"
#include "app/ui/type_into.hpp"
#include "app/ui/ui_test_support.hpp"
#include "compose/timeline.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;
using viewmodel::Quality;

// The defaults a new composition starts with: 1920 x 1080 at 30 fps, H.264,
// a still at 0 of a 10-second animation.
viewmodel::Composition fresh() { return viewmodel::Composition{}; }

// Gives the drag value `id` the keyboard, types `text` and lets it apply.
using test::type_into;

// Finds any substring of what the toolkit painted, so a short text may match inside a longer one.
bool toolkit_shows(UiRig const& rig, std::string_view text) {
  return rig.gui.painted_texts().find(text) != std::string::npos;
}

TEST(RenderOutputSections, SizePickerNamesThePresetOrCustom) {
  viewmodel::Composition c = fresh();
  UiRig rig;
  rig.body = [&] { output_size_body(c.output); };
  rig.frame();
  EXPECT_TRUE(toolkit_shows(rig, "HD 1920\u00d71080"));
  EXPECT_FALSE(toolkit_shows(rig, "Custom"));
  EXPECT_TRUE(painted("Sizes in the look are relative to the frame, so a larger output shows the same picture in "
                      "more detail."));
  // One pixel more than the preset's 1920 is enough to lose its name, so the picker must compare
  // the size exactly.
  type_into(rig, "##output-width", "1921");
  EXPECT_EQ(c.output.width, 1921u);
  EXPECT_TRUE(toolkit_shows(rig, "Custom"));
  EXPECT_FALSE(toolkit_shows(rig, "HD 1920\u00d71080"));
}

// Locates the cells by geometry and by fill colour, since the selected, hovered and outline states
// differ only in how opaque their white is. A change of padding or cell width in the panel has to
// be followed here.
TEST(RenderOutputSections, QualityCellsLookPickAndExplain) {
  viewmodel::Composition c = fresh();
  UiRig rig;  // 300 wide: the section is 284 points
  std::string logged;
  rig.body = [&] { logged = test::logged_while([&] { output_quality_body(c.output.quality); }); };
  rig.gui.move(ImVec2(900, 900));
  rig.frame();
  auto const draft = painted("Draft");
  ASSERT_TRUE(draft);
  // The control is 24 points high with its text centred, so its top lies 12 points above the
  // text's centre.
  float const top = draft->rect.GetCenter().y - 12.0f;
  // Cells of (284 - 4 - 6) / 4 = 68.5 points, 2 apart, from x 10.
  auto const cell = [&](int i) {
    float const x = 10.0f + static_cast<float>(i) * 70.5f;
    // Cells are inset by 2 points at top and bottom, which makes them 20 high. Cell 1 runs from x
    // = 10 + 70.5 = 80.5 to 149.
    return ImRect(x, top + 2.0f, x + 68.5f, top + 22.0f);
  };
  // The bounds of everything painted in the selection's fill. Matching both of its sides to cell 1
  // shows that no other cell carries that fill.
  auto const selected = test::colour_bounds(test::white(26));
  ASSERT_TRUE(selected);
  EXPECT_NEAR(selected->Min.x, cell(1).Min.x, 0.6f) << "standard is the second cell";
  EXPECT_NEAR(selected->Max.x, cell(1).Max.x, 0.6f);
  EXPECT_EQ(painted("2\u00d72")->colour, theme::kText);
  for (char const* other : {"Draft", "3\u00d73", "4\u00d74"}) EXPECT_EQ(painted(other)->colour, theme::kDim) << other;
  // The 1-point outline inside the 284 x 24 rectangle (its anti-aliased
  // fringe reaches half a point further).
  auto const frame = test::colour_bounds(test::white(13));
  ASSERT_TRUE(frame);
  EXPECT_NEAR(frame->GetWidth(), 284.0f, 1.5f);
  EXPECT_NEAR(frame->GetHeight(), 24.0f, 1.5f);

  struct Hover {
    int cell;
    char const* label;
    char const* tooltip;
  };
  // The sample count is the square of the grid's side: 2×2 takes 4, 3×3 takes 9 and 4×4 takes 16,
  // while a draft takes one.
  Hover const hovers[] = {{0, "Draft", "One sample per pixel; edges sampled to a budget"},
                          {1, "2\u00d72", "4 samples per pixel"},
                          {2, "3\u00d73", "9 samples per pixel"},
                          {3, "4\u00d74", "16 samples per pixel"}};
  for (Hover const& h : hovers) {
    rig.hover(cell(h.cell).GetCenter());
    rig.frame();
    EXPECT_NE(logged.find(h.tooltip), std::string::npos) << h.label << ": " << logged;
    // Cell 1 is the selected one and keeps its own fill, so the fainter hover fill is expected on
    // the other three only.
    if (h.cell != 1) {
      auto const hovered = test::colour_bounds(test::white(8));
      ASSERT_TRUE(hovered) << h.label;
      EXPECT_NEAR(hovered->GetCenter().x, cell(h.cell).GetCenter().x, 0.6f) << h.label;
      EXPECT_EQ(painted(h.label)->colour, theme::kText) << h.label;
    }
  }
  rig.click(cell(3).GetCenter());
  EXPECT_EQ(c.output.quality, Quality::Ultra);
  rig.click(cell(0).GetCenter());
  EXPECT_EQ(c.output.quality, Quality::Draft);
}

TEST(RenderOutputSections, FrameCountsRoundAndGroup) {
  struct Case {
    double duration, fps;
    char const* text;
  };
  // Stands for a frame rate that is not a number, for which no product with the duration can be
  // rounded to a count.
  double const nan = std::numeric_limits<double>::quiet_NaN();
  // The count is duration times rate, rounded, and at least 1: 0.01 s at 30 fps is 0.3 frames and
  // still shows 1. The time has one decimal and does not turn minutes into hours, so 3600 s reads
  // 60:00.0. Thousands are set apart by a thin space.
  Case const cases[] = {
      {10.0, 30.0, "300 (0:10.0)"},
      {0.01, 30.0, "1 (0:00.0)"},
      {0.05, 30.0, "2 (0:00.1)"},  // 1.5 rounds away from zero
      {3600.0, 120.0, "432\u2009000 (60:00.0)"},
      {10.0, nan, "1 (0:10.0)"},
      {0.0, 30.0, "1 (0:00.0)"},
  };
  for (Case const& c : cases) {
    viewmodel::Composition comp = fresh();
    comp.animation.duration = c.duration;
    comp.output.fps = c.fps;
    EXPECT_EQ(video_frames_text(comp), c.text) << c.duration << " s at " << c.fps;
  }
}

TEST(RenderOutputSections, VideoShowsFormatNotesAndWarnings) {
  struct Case {
    viewmodel::VideoFormat format;
    double duration, fps;
    char const* warning;  // nullptr: none
  };
  using F = viewmodel::VideoFormat;
  // A missing or infinite length wins over the encoder warning: HEVC with a duration of 0 shows
  // only the length text. PNG frames need no encoder, so with a valid length and rate they show no
  // warning.
  Case const cases[] = {
      {F::H264, 10.0, 30.0, "H.264 (MP4) needs the macOS video encoder; choose PNG frames"},
      {F::Hevc, 10.0, 30.0, "HEVC (MP4) needs the macOS video encoder; choose PNG frames"},
      {F::ProRes, 10.0, 30.0, "ProRes 422 HQ (MOV) needs the macOS video encoder; choose PNG frames"},
      {F::Hevc, 0.0, 30.0, "a video needs a length and a frame rate"},
      {F::Frames, std::numeric_limits<double>::infinity(), 30.0, "a video needs a length and a frame rate"},
      {F::Frames, 10.0, 30.0, nullptr},
  };
  char const* const frames_note = "Numbered PNG frames and a manifest, in a folder you name.";
  char const* const keep_note =
      "Frames are written beside the video until it is complete, so a cancelled or interrupted render resumes where "
      "it stopped.";
  for (Case const& c : cases) {
    viewmodel::Composition comp = fresh();
    comp.mode = viewmodel::Mode::Video;
    comp.output.format = c.format;
    comp.animation.duration = c.duration;
    comp.output.fps = c.fps;
    // An empty timeline, so nothing in these cases is animated.
    compose::Timeline const none;
    UiRig rig;
    rig.body = [&] { output_frames_body(comp, none); };
    rig.frame();
    EXPECT_TRUE(painted("Format") && painted("Frame rate") && painted("Frames")) << c.warning;
    bool const frames = c.format == F::Frames;
    EXPECT_EQ(painted(frames_note).has_value(), frames);
    EXPECT_EQ(painted(keep_note).has_value(), !frames);
    // The checkbox's label is drawn by the toolkit, so it is looked up there and not with
    // painted().
    EXPECT_EQ(toolkit_shows(rig, "Keep the PNG frames"), !frames);
    EXPECT_FALSE(painted("Moment")) << "a video has no moment";
    if (c.warning) {
      ASSERT_TRUE(painted(c.warning)) << c.warning;
      EXPECT_EQ(painted(c.warning)->colour, theme::kWarning);
    }
    // Makes sure that no unexpected warning is shown. The phrase the case itself expects is
    // skipped; the other one, or both when no warning is expected, must not occur in any painted
    // text.
    for (char const* w : {"needs the macOS video encoder", "a video needs a length"}) {
      if (c.warning && std::string_view(c.warning).find(w) != std::string_view::npos) continue;
      for (auto const& t : painted_kit_texts()) EXPECT_EQ(t.text.find(w), std::string::npos) << t.text;
    }
  }
}

TEST(RenderOutputSections, KeepFramesCheckboxBindsTheOutput) {
  viewmodel::Composition comp = fresh();
  comp.mode = viewmodel::Mode::Video;
  compose::Timeline const none;
  UiRig rig;
  rig.body = [&] { output_frames_body(comp, none); };
  rig.frame();
  // The checkbox sits right above its note.
  auto const note = painted(
      "Frames are written beside the video until it is complete, so a cancelled or interrupted render resumes where "
      "it stopped.");
  ASSERT_TRUE(note);
  // Worked out from the note below: 8 points in from its left edge, and up by the item spacing
  // plus 8, which lands inside the box. The point is reused for the second click, so ticking the
  // box must not shift the rows.
  ImVec2 const box(note->rect.Min.x + 8.0f, note->rect.Min.y - ImGui::GetStyle().ItemSpacing.y - 8.0f);
  rig.click(box);
  EXPECT_TRUE(comp.output.keep_frames);
  rig.click(box);
  EXPECT_FALSE(comp.output.keep_frames);
}

TEST(RenderOutputSections, StillShowsTheMomentOnlyWithKeyframes) {
  struct Case {
    char const* script;
    bool moment;
  };
  // A new composition is a still, so the moment row depends on the script alone: without keys the
  // time would make no difference to the picture.
  for (Case const c : {Case{"", false}, Case{"at 2s bloom 1", true}}) {
    auto const timeline = compose::parse_timeline_script(c.script);
    ASSERT_TRUE(timeline);
    viewmodel::Composition comp = fresh();
    UiRig rig;
    std::string logged;
    rig.body = [&] { logged = test::logged_while([&] { output_frames_body(comp, *timeline); }); };
    rig.gui.move(ImVec2(900, 900));
    rig.frame();
    EXPECT_EQ(painted("Moment").has_value(), c.moment) << c.script;
    EXPECT_FALSE(painted("Format"));
    // Without the row there is nothing to hover over or type into.
    if (!c.moment) continue;
    rig.hover_text("Moment");
    EXPECT_NE(logged.find("The animation time the still shows."), std::string::npos) << logged;
    // A new composition lasts 10 seconds, so the typed 12 is cut to 10.
    type_into(rig, "##still-moment", "12");
    EXPECT_EQ(comp.time, 10.0) << "kept within the animation";
  }
}

TEST(RenderOutputSections, LastSavedToOnlyWithADestination) {
  // The row appears for a still and a video alike, as soon as a destination is set.
  for (auto mode : {viewmodel::Mode::Image, viewmodel::Mode::Video}) {
    viewmodel::Composition comp = fresh();
    comp.mode = mode;
    compose::Timeline const none;
    UiRig rig;
    rig.body = [&] { output_frames_body(comp, none); };
    rig.frame();
    EXPECT_FALSE(painted("Last saved to"));
    // Set between two frames of the same rig, which shows that the section reads the destination
    // anew each time it is drawn.
    comp.output.destination = "/tmp/stills/frame.png";
    rig.frame();
    EXPECT_TRUE(painted("Last saved to"));
    EXPECT_TRUE(painted("/tmp/stills/frame.png"));
  }
}

}  // namespace
}  // namespace orbel::app::ui
