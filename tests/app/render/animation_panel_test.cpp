/*
 * Checks the animation panel's time formatting, script handling and strip arithmetic by direct
 * calls, then its drawing and input through a GUI harness. The shared state is the render tab:
 * script_text holds what the editor shows, while current->animation.script and timeline hold what
 * was last applied. apply_script carries the first over to the second, and the fixture's script()
 * helper does both steps at once. Positions are found by the colours and texts the panel painted,
 * so a frame has to run before anything is looked up or clicked.
 */
#include "app/render/animation_panel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/ui/ui_test_support.hpp"
#include "compose/look.hpp"
#include "compose/sampling.hpp"

namespace orbel::app::render {
namespace {

using test::painted;

// Rounding to tenths comes before the split into minutes: 59.96 becomes 60.0 and reads 1:00.0, not
// 0:60.0. Minutes are not padded and do not roll over into hours.
TEST(AnimationFormats, PlayheadTime) {
  struct Case {
    double t;
    char const* text;
  };
  Case const cases[] = {{0, "0:00.0"},      {3.5, "0:03.5"},   {59.96, "1:00.0"}, {65, "1:05.0"},
                        {600, "10:00.0"},   {119.95, "2:00.0"}, {0.04, "0:00.0"}, {61.25, "1:01.2"}};
  for (Case const& c : cases) EXPECT_EQ(format_playhead_time(c.t), c.text) << c.t;
}

// Seconds are rounded before the unit is chosen, so 59.5 becomes 60 and reads as a minute, while
// 3599.4 stays at 59 min 59 s. Negative and NaN input gives 0 s. The 1e30 case saturates instead
// of overflowing: the expected hours times 3600 are 2^64 less 16.
TEST(AnimationFormats, DurationShort) {
  struct Case {
    double s;
    char const* text;
  };
  Case const cases[] = {{7, "7 s"},
                        {59.5, "1 min 00 s"},
                        {185, "3 min 05 s"},
                        {3599.4, "59 min 59 s"},
                        {3600, "1 h 00 min"},
                        {7500, "2 h 05 min"},
                        {-3, "0 s"},
                        {std::numeric_limits<double>::quiet_NaN(), "0 s"},
                        {1e30, "5124095576030431 h 00 min"}};
  for (Case const& c : cases) EXPECT_EQ(format_duration_short(c.s), c.text) << c.s;
}

viewmodel::Composition film(double duration) {
  viewmodel::Composition c;
  c.name = "Film";
  c.mode = viewmodel::Mode::Video;
  c.animation.duration = duration;
  c.output.width = c.output.height = 1080;
  return c;
}

// The length grows from 10 to 12 to hold the last keyframe and stays at 12 when a shorter script
// follows. A successful apply also drops the camera override. Track 2 is the one the node-glow
// line creates, so its presence tells which script the timeline came from.
TEST(ApplyScript, RaisesTheLengthButNeverLowersIt) {
  RenderTabState tab;
  tab.current = film(10);
  tab.camera_override = RenderCamera{1, 2, 3};
  tab.script_text = "at 0s fit\nat 12s node-glow 2";
  apply_script(tab);
  EXPECT_FALSE(tab.script_error);
  EXPECT_EQ(tab.current->animation.duration, 12.0);
  EXPECT_EQ(tab.current->animation.script, tab.script_text);
  EXPECT_FALSE(tab.camera_override);
  EXPECT_TRUE(compose::has_track(tab.timeline, 2));

  tab.script_text = "at 0s fit";
  apply_script(tab);
  EXPECT_EQ(tab.current->animation.duration, 12.0);
  EXPECT_FALSE(compose::has_track(tab.timeline, 2));
}

TEST(ApplyScript, AnErrorKeepsTheLastGoodAnimation) {
  RenderTabState tab;
  tab.current = film(10);
  tab.script_text = "at 0s fit\nat 2s node-glow 1";
  apply_script(tab);
  // The first two lines parse and differ from the applied script, so a partial apply would lose
  // track 2. Error lines count from 1.
  tab.script_text = "at 0s fit\nat 1s fit\nat soon look 1 2 3";
  apply_script(tab);
  ASSERT_TRUE(tab.script_error);
  EXPECT_EQ(tab.script_error->line, 3u);
  EXPECT_EQ(tab.current->animation.script, "at 0s fit\nat 2s node-glow 1");
  EXPECT_TRUE(compose::has_track(tab.timeline, 2));
}

// At 200 points for 10 s, one second is 20 points. An x of 94.5 lies 5.5 points from the marker at
// 100 and snaps to 5.0; 93 lies 7 away and stays 93 / 20 = 4.65. Positions off either end clamp to
// 0 or to the length.
TEST(StripTime, SnapsToAMarkerCloserThanSixPoints) {
  std::vector<double> const keys{0.0, 5.0};
  struct Case {
    float x;  // points from the strip's left edge (200 wide, 10 s)
    double t;
  };
  Case const cases[] = {{5, 0.0}, {7, 0.35}, {100, 5.0}, {94.5, 5.0}, {93, 4.65}, {-40, 0.0}, {260, 10.0}};
  for (Case const& c : cases) EXPECT_NEAR(strip_time_at(100 + c.x, 100, 200, 10, keys), c.t, 1e-9) << c.x;
}

// The panel in the GUI harness over a state with a video composition.
class AnimationPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = std::make_unique<AppState>(no_resources());
    tab().current = film(10);
    // The body runs on each harness frame and gives the panel the whole remaining window.
    rig_.body = [this] {
      ImVec2 const min = ImGui::GetCursorScreenPos();
      ImVec2 const avail = ImGui::GetContentRegionAvail();
      draw_animation_panel(*state_, ImRect(min, ImVec2(min.x + avail.x, min.y + avail.y)));
    };
  }

  RenderTabState& tab() { return state_->render_tab; }
  // Applies directly, without the Apply button, so a test can start from a script already in use.
  void script(std::string text) {
    tab().script_text = std::move(text);
    apply_script(tab());
  }
  // The strip's track line (white at alpha 31).
  ImRect track() {
    // An ASSERT cannot be used in a function that returns a value, so a missing track is recorded
    // as a failure and an empty rectangle is returned.
    auto box = test::colour_bounds(test::white(31));
    EXPECT_TRUE(box);
    return box.value_or(ImRect());
  }
  void press_strip(float dx) {
    // The first frame paints the track that is measured next. Move, press and release each get a
    // frame of their own, so the panel sees them as separate steps; the pointer aims 8 points
    // above the line's centre.
    rig_.frame();
    ImRect const t = track();
    rig_.gui.move(ImVec2(t.Min.x + dx, t.GetCenter().y - 8.0f));
    rig_.frame();
    rig_.gui.press();
    rig_.frame();
    rig_.gui.release();
    rig_.frame();
  }
  // Centres of the shapes of one colour lying on the strip.
  std::optional<ImRect> on_strip(ImU32 colour) {
    // The result is one box around everything of that colour in the search area. The area reaches
    // 8 points past both ends, so a marker centred on an edge is not cut off.
    ImRect const t = track();
    return test::colour_bounds(colour, ImRect(t.Min.x - 8, t.Min.y - 20, t.Max.x + 8, t.Max.y + 6));
  }

  std::unique_ptr<AppState> state_;
  test::UiRig rig_{ImVec2(620, 400)};
};

TEST_F(AnimationPanel, PressNearAMarkerSnapsToIt) {
  script("at 0s fit\nat 10s fit");
  // Starting at 5 makes the snap to 0 visible as a change.
  tab().current->time = 5;
  press_strip(5);
  EXPECT_EQ(tab().current->time, 0.0);
  press_strip(7);
  EXPECT_NEAR(tab().current->time, 7.0 / track().GetWidth() * 10.0, 1e-3);
  EXPECT_GT(tab().current->time, 0.0);
}

// Three quarters of a 10 s strip is 7.5 s. Clearing play_start is what stops playback, and the
// button's label follows it.
TEST_F(AnimationPanel, ClickWhilePlayingStopsAtTheClickedTime) {
  tab().play_start = PlayStart{state_->now(), 0.0};
  rig_.frame();
  EXPECT_TRUE(painted("Pause"));
  press_strip(track().GetWidth() * 0.75f);
  EXPECT_FALSE(tab().play_start);
  EXPECT_NEAR(tab().current->time, 7.5, 0.1);
  EXPECT_TRUE(painted("Play"));
}

TEST_F(AnimationPanel, MarkersAndPlayheadStayOnTheStrip) {
  // A keyframe beyond the length sits at the right edge; the camera's marker
  // is the bright one.
  script("at 0s look 0 0 1\nat 20s node-glow 1");
  // Applying the script raised the length to 20, so it is set back to 10 here to leave the second
  // keyframe beyond the end.
  tab().current->animation.duration = 10;
  tab().current->time = 2.5;
  rig_.frame();
  ImRect const t = track();
  auto const dim = on_strip(kit_hex(0x7f7f7f));
  ASSERT_TRUE(dim);
  EXPECT_NEAR(dim->GetCenter().x, t.Max.x, 1.0f);
  EXPECT_NEAR(dim->GetWidth(), 6.0f - 1.41f, 0.5f);  // 3 points either way, less the anti-aliased fringe
  // The camera marker and the playhead share this colour, so the box's left edge belongs to the
  // marker and its right edge to the playhead.
  auto const bright = on_strip(kit_hex(0xededed));
  ASSERT_TRUE(bright);
  EXPECT_NEAR(bright->Min.x, t.Min.x - 4.0f, 1.0f);  // the camera diamond at 0 reaches 4 points
  EXPECT_NEAR(bright->Max.x, t.Min.x + 0.25f * t.GetWidth() + 0.75f, 1.0f);  // the playhead at a quarter
  EXPECT_TRUE(painted("0:02.5 / 0:10.0"));

  // A length of 0 counts as 0.1 s.
  script("");
  tab().current->animation.duration = 0;
  tab().current->time = 0.05;
  rig_.frame();
  auto const playhead = on_strip(kit_hex(0xededed));
  ASSERT_TRUE(playhead);
  EXPECT_NEAR(playhead->GetCenter().x, t.GetCenter().x, 1.0f);
}

// The note depends on script_text differing from the applied script. Apply copies the text into
// the composition; Revert copies the applied script back into the text. Each click is followed by
// a frame before the painted note is checked again.
TEST_F(AnimationPanel, EditedUntilApplyAndRevertClearsIt) {
  tab().script_editor_open = true;
  script("at 0s fit");
  rig_.frame();
  EXPECT_FALSE(painted("Edited — Apply to use it"));
  tab().script_text += "\nat 4s node-glow 2";
  rig_.frame();
  EXPECT_TRUE(painted("Edited — Apply to use it"));
  rig_.click(painted("Apply")->rect.GetCenter());
  EXPECT_EQ(tab().current->animation.script, "at 0s fit\nat 4s node-glow 2");
  rig_.frame();
  EXPECT_FALSE(painted("Edited — Apply to use it"));

  tab().script_text = "at 1s exposure 1";
  rig_.frame();
  EXPECT_TRUE(painted("Edited — Apply to use it"));
  rig_.click(painted("Revert")->rect.GetCenter());
  EXPECT_EQ(tab().script_text, "at 0s fit\nat 4s node-glow 2");
  rig_.frame();
  EXPECT_FALSE(painted("Edited — Apply to use it"));
}

TEST_F(AnimationPanel, SyntaxErrorShowsItsLineAndKeepsTheOldTimeline) {
  tab().script_editor_open = true;
  script("at 0s fit\nat 3s fit");
  tab().script_text = "at 0s fit\nat 3s fit\nat later fit";
  rig_.frame();
  rig_.click(painted("Apply")->rect.GetCenter());
  rig_.frame();
  bool shown = false;
  for (auto const& t : app::painted_kit_texts())
    shown = shown || (t.text.starts_with("line 3: ") && t.text.ends_with(" — the last valid animation is in use"));
  EXPECT_TRUE(shown);
  EXPECT_EQ(tab().current->animation.script, "at 0s fit\nat 3s fit");
  EXPECT_EQ(compose::keyframe_times(tab().timeline), (std::vector<double>{0.0, 3.0}));
}

TEST_F(AnimationPanel, CtrlEnterInTheEditorApplies) {
  tab().script_editor_open = true;
  rig_.frame();
  // The empty editor shows its hint.
  ASSERT_TRUE(painted("at 6s look 35 -12 1.4"));
  rig_.click(painted("at 6s look 35 -12 1.4")->rect.GetCenter());
  rig_.gui.type_text("at 2s node-glow 3");
  rig_.frame();
  EXPECT_EQ(tab().script_text, "at 2s node-glow 3");
  // Typing changes the text only; the composition keeps its empty script until the shortcut
  // applies it.
  EXPECT_EQ(tab().current->animation.script, "");
  rig_.gui.ctrl_key('Q');
  rig_.gui.key(ImGuiKey_Enter);
  rig_.frame();
  EXPECT_EQ(tab().current->animation.script, "at 2s node-glow 3");
  EXPECT_TRUE(compose::has_track(tab().timeline, 2));
}

TEST_F(AnimationPanel, CaptureCameraWritesAKeyframeAtThePlayhead) {
  script("at 0s fit\nat 4s node-glow 1\nat 8s look 0 0 1");
  tab().current->time = 5;
  rig_.frame();
  rig_.click(painted("Capture camera")->rect.GetCenter());
  // The fit zoom comes from the prepared scene's bounds, so without a scene the button leaves the
  // script as it was.
  EXPECT_EQ(tab().script_text, "at 0s fit\nat 4s node-glow 1\nat 8s look 0 0 1") << "no prepared scene";

  auto scene = std::make_shared<compose::PreparedScene>();
  scene->bounds = {0, 0, 200, 100};  // fit zoom 4.968 at 1080 × 1080
  tab().prepared = PreparedEntry{1, scene};
  // Zoom is written relative to the fit: 9.936 / 4.968 = 2. The new line goes in by time, between
  // 4 s and 8 s, and the result is applied at once, which clears the override.
  tab().camera_override = RenderCamera{10, 20, 9.936};
  rig_.click(painted("Capture camera")->rect.GetCenter());
  EXPECT_EQ(tab().script_text, "at 0s fit\nat 4s node-glow 1\nat 5s look 10 20 2\nat 8s look 0 0 1");
  EXPECT_EQ(tab().current->animation.script, tab().script_text);
  EXPECT_FALSE(tab().camera_override);

  // Within half a millisecond of a camera line it replaces that line.
  tab().current->time = 8.0004;
  tab().camera_override = RenderCamera{-4, 0.5, 4.968};
  // 8.0004 is 0.4 ms from the line at 8 s, so that line is rewritten and keeps its time; the zoom
  // becomes 4.968 / 4.968 = 1.
  capture_camera(tab(), *tab().current, 4.968);
  EXPECT_EQ(tab().script_text, "at 0s fit\nat 4s node-glow 1\nat 5s look 10 20 2\nat 8s look -4 0.5 1");

  // Without an override the camera is the timeline's at the playhead (here
  // the composition's own), its zoom as a multiple of the fit zoom.
  script("");
  tab().current->camera = render::Camera{{1, 2}, 4.968 * 3};
  tab().current->time = 2;
  capture_camera(tab(), *tab().current, 4.968);
  EXPECT_EQ(tab().script_text, "at 2s look 1 2 3\n");
}

}  // namespace
}  // namespace orbel::app::render
