/*
 * Tests the render stage on three levels: the upkeep run for each frame (autosave, playback, scene
 * preparation), the functions that place and describe the image, and the requests for live
 * previews. The upkeep tests share a state whose clock moves only when a test advances it and
 * whose job threads are recorded instead of run, so a test decides when time passes and when a job
 * answers. The request tests build on that state with a scene already prepared and a renderer that
 * can't be made. Most geometry and text tests need no state and compare plain results with numbers
 * worked out by hand.
 */
#include "app/render/stage.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/render/compositions.hpp"
#include "app/render/launch.hpp"
#include "app/render/preview_worker.hpp"
#include "app/render/workspace.hpp"
#include "app/state/app_state.hpp"
#include "app/kit/facade.hpp"
#include "app/kit/kit_test_support.hpp"
#include "app/support/gui_harness.hpp"
#include "app/ui/ui_test_support.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/render/render_test_support.hpp"
#include "compose/composition_io.hpp"
#include "compose/store.hpp"

namespace orbel::app::render {
namespace {

using namespace std::chrono_literals;


// Opens one composition over a small bundle. A job started here stays unanswered unless a test
// swaps the spawner or hands in the result itself.
class StageUpkeep : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    clock_ = std::make_shared<ManualClock>();
    AppStateOptions options = no_resources();
    options.clock = clock_;
    state_ = std::make_unique<AppState>(std::move(options));
    ASSERT_TRUE(open_view_composition(*state_, plain(3, {{0, 1}, {1, 2}})));
    // The tests dereference the current composition without checking it. A fatal failure in SetUp
    // keeps googletest from running the test body, so they can rely on it.
    ASSERT_TRUE(tab().current && tab().saved_copy);
    // Reports success without running the body, so a started job remains in flight and the size of
    // threads_ is the number of jobs started.
    state_->job_list.set_spawner([this](std::string name, std::function<void()>, FaultHandler) -> core::Status {
      threads_.push_back(name);
      return {};
    });
  }

  RenderTabState& tab() { return state_->render_tab; }
  // The path follows the current composition's name, so a test that renames it would look at
  // another file.
  std::filesystem::path file() const {
    return state_->workspace->dataset->root() / "renders" / (state_->render_tab.current->name + ".json");
  }
  // An unreadable file gives -1, a time no test here sets, so a comparison with an expected time
  // fails instead of dereferencing an empty result.
  double stored_time() const {
    auto c = compose::read_composition_file(file());
    return c ? c->time : -1.0;
  }

  std::shared_ptr<ManualClock> clock_;
  std::unique_ptr<AppState> state_;
  std::vector<std::string> threads_;
};

TEST_F(StageUpkeep, AutosaveWaitsForReleaseAndForTheInterval) {
  clock_->advance(1s);
  tab().current->time = 2.5;
  // By the end 3 s have passed on the clock, far more than the save interval, so the held button
  // is the one thing that keeps the change unsaved.
  for (int i = 0; i < 20; ++i) {  // a slider held for 2 s
    clock_->advance(100ms);
    autosave_composition(*state_, true);
  }
  EXPECT_NE(stored_time(), 2.5) << "nothing is saved while a button is held";
  autosave_composition(*state_, false);
  EXPECT_EQ(stored_time(), 2.5) << "saved on the first frame after release";

  tab().current->time = 3.0;
  clock_->advance(300ms);
  autosave_composition(*state_, false);
  EXPECT_EQ(stored_time(), 2.5) << "within 0.4 s of the last save";
  // That makes 0.3 + 0.2 = 0.5 s since the save, past the 0.4 s interval. The waiting change must
  // go out now without a further edit.
  clock_->advance(200ms);
  autosave_composition(*state_, false);
  EXPECT_EQ(stored_time(), 3.0);
}

TEST_F(StageUpkeep, PlaybackLoopsOverTheFilm) {
  tab().current->animation.duration = 10.0;
  // Playback time is derived from the clock, not added up frame by frame: 9.5 s plus 1 s elapsed
  // is 10.5 s, which wraps at the duration of 10 s to 0.5 s.
  tab().play_start = PlayStart{state_->now(), 9.5};
  clock_->advance(1s);
  advance_playback(*state_);
  EXPECT_NEAR(tab().current->time, 0.5, 1e-9);
}

TEST_F(StageUpkeep, AFailedPreparationIsRetriedOnlyForANewSceneKey) {
  ensure_scene_prepared(*state_);
  ASSERT_EQ(threads_, std::vector<std::string>{"job-Prepare render"});
  // The key is kept because the answer below must carry the key the job was started for, not
  // whatever is current when it arrives.
  std::uint64_t const key = scene_key(*tab().current);
  EXPECT_EQ(tab().preparation, key);
  ensure_scene_prepared(*state_);
  EXPECT_EQ(threads_.size(), 1u) << "one preparation per key at a time";

  // Stands in for the job's answer, since the recorded thread never runs. The string alternative
  // of the result is the failure message.
  apply_scene_prepared(*state_, std::string("layout: missing"), key);
  ensure_scene_prepared(*state_);
  EXPECT_EQ(threads_.size(), 1u) << "a failure for this key is not retried";

  // The layout is part of the scene key, so the remembered failure no longer applies and a second
  // thread is asked for.
  tab().current->layout = "other";
  ensure_scene_prepared(*state_);
  EXPECT_EQ(threads_.size(), 2u) << "a new key is prepared";
  EXPECT_EQ(tab().preparation, scene_key(*tab().current));
}

TEST_F(StageUpkeep, APreparationThatEndsBeforeItIsCheckedIsStillAwaited) {
  // The thread may finish before the frame loop looks at the job: only a
  // refused thread is a failure of the key.
  struct Case {
    char const* what;
    bool run_at_once;
  };
  for (Case const c : {Case{"finished before the check", true}, Case{"refused", false}}) {
    SCOPED_TRACE(c.what);
    // The first case leaves a failure stored for this same key, and a failed key is not retried.
    // Without these resets the second case would never reach its spawner.
    tab().preparation.reset();
    tab().preparation_failure.reset();
    tab().prepared.reset();
    // Running the body inside the spawner finishes the job before ensure_scene_prepared gets
    // control back, which is the earliest a real thread could end.
    state_->job_list.set_spawner([&](std::string, std::function<void()> body, FaultHandler) -> core::Status {
      if (!c.run_at_once) return std::unexpected(core::CoreError::message("Resource temporarily unavailable"));
      body();
      return {};
    });
    ensure_scene_prepared(*state_);
    std::uint64_t const key = scene_key(*tab().current);
    if (!c.run_at_once) {
      // A refused thread leaves nothing to wait for, so the key in flight is dropped and the
      // refusal is stored at once as this key's failure.
      EXPECT_FALSE(tab().preparation);
      ASSERT_TRUE(tab().preparation_failure);
      EXPECT_EQ(tab().preparation_failure->key, key);
      EXPECT_EQ(tab().preparation_failure->message, "spawn job thread: Resource temporarily unavailable");
      continue;
    }
    // The body has already run, yet its answer is applied only by poll_job_results. Until then the
    // key must still count as in flight, or the same scene would be started twice.
    EXPECT_EQ(tab().preparation, key);
    EXPECT_FALSE(tab().preparation_failure);
    poll_job_results(*state_);
    EXPECT_FALSE(tab().preparation) << "the answer was taken";
    // This bundle has no stored layout, so the answer is the preparation's
    // own failure, not the refusal of a thread.
    ASSERT_TRUE(tab().preparation_failure);
    EXPECT_EQ(tab().preparation_failure->key, key);
    EXPECT_EQ(tab().preparation_failure->message, "validation error: no `main` layout in this dataset");
  }
}

// Worked through: 400 wide at 16:9 is 225 high, and (1000 - 225) / 2 leaves 387.5 above. In the
// wide area, 225 high gives 400 wide, with 300 left over on each side of the 1000. An output of
// 0×0 becomes 1×1, so the stage is a square of 100.
TEST(StageGeometry, TheStageIsTheLargestCentredRectangleOfTheOutputsAspect) {
  struct Case {
    std::uint32_t w, h;
    ImRect area;
    ImRect stage;
  };
  Case const cases[] = {
      // A tall window: as wide as the area, 9/16 of that high, centred vertically.
      {1920, 1080, ImRect(0, 0, 400, 1000), ImRect(0, 387.5f, 400, 612.5f)},
      // A wide window: as high as the area, centred horizontally.
      {1920, 1080, ImRect(10, 20, 1010, 245), ImRect(310, 20, 710, 245)},
      // A zero side counts as 1.
      {0, 0, ImRect(0, 0, 300, 100), ImRect(100, 0, 200, 100)},
  };
  for (auto const& c : cases) {
    viewmodel::Output out;
    out.width = c.w;
    out.height = c.h;
    ImRect const r = fit_stage(c.area, out);
    EXPECT_FLOAT_EQ(r.Min.x, c.stage.Min.x) << c.w << "×" << c.h;
    EXPECT_FLOAT_EQ(r.Min.y, c.stage.Min.y);
    EXPECT_FLOAT_EQ(r.Max.x, c.stage.Max.x);
    EXPECT_FLOAT_EQ(r.Max.y, c.stage.Max.y);
  }
}

TEST(StageGeometry, PixelSizesRoundHalfAwayFromZeroAndSaturate) {
  using Px = std::array<std::uint32_t, 2>;
  // The tie at 10.5 goes up to 11, where rounding to even would give 10; 7.25 goes down to 7.
  EXPECT_EQ(stage_pixels(ImVec2(10.5f, 7.25f), 1.0f), (Px{11, 7}));
  EXPECT_EQ(stage_pixels(ImVec2(100.0f, 15.2f), 1.5f), (Px{150, 23}));
  // The clamp has to come before the conversion, because casting a negative or too large float to
  // an unsigned integer is undefined in C++.
  EXPECT_EQ(stage_pixels(ImVec2(-4.0f, 3e30f), 2.0f), (Px{0, 4'294'967'295u}));
}

TEST(StageGeometry, AnImageFollowsTheCameraUntilANewFrameArrives) {
  ImRect const stage(100, 50, 292, 158);  // 192 × 108 points for a 1920 × 1080 frame
  std::array<double, 2> const ref{1920.0, 1080.0};
  RenderCamera const shot{5.0, -2.0, 4.0};
  // With the same camera on both sides the image must land on the stage exactly, or a still view
  // would shift when a frame arrives.
  ImRect same = reprojected_image(stage, ref, shot, shot);
  EXPECT_NEAR(same.Min.x, 100, 1e-3);
  EXPECT_NEAR(same.Min.y, 50, 1e-3);
  EXPECT_NEAR(same.Max.x, 292, 1e-3);
  EXPECT_NEAR(same.Max.y, 158, 1e-3);
  // The view moved 10 layout units right and 5 up: the image moves left and down.
  ImRect const panned = reprojected_image(stage, ref, shot, RenderCamera{15.0, 3.0, 4.0});
  EXPECT_NEAR(panned.Min.x, 100 - 10 * 4 * 0.1, 1e-3);
  EXPECT_NEAR(panned.Min.y, 50 + 5 * 4 * 0.1, 1e-3);
  // Twice the zoom about the same centre: twice the size, same centre.
  ImRect const zoomed = reprojected_image(stage, ref, shot, RenderCamera{5.0, -2.0, 8.0});
  EXPECT_NEAR(zoomed.GetWidth(), 384, 1e-3);
  EXPECT_NEAR(zoomed.GetCenter().x, stage.GetCenter().x, 1e-3);
  EXPECT_NEAR(zoomed.GetCenter().y, stage.GetCenter().y, 1e-3);
}

TEST(StageGeometry, DragFollowsThePointerAndZoomKeepsThePointUnderIt) {
  // 108 points high: one point is 10 reference pixels, 5 layout units at zoom 2.
  RenderCamera const moved = dragged_camera(RenderCamera{0, 0, 2}, ImVec2(3, -4), 108.0f);
  // The camera goes against the pointer so that the scene goes with it: 3 points right are 15
  // units, giving -15. Four points up are 20 units, and the y axis is flipped, so the camera goes
  // down to -20.
  EXPECT_DOUBLE_EQ(moved.x, -15.0);
  EXPECT_DOUBLE_EQ(moved.y, -20.0);

  ImRect const stage(0, 0, 192, 108);
  std::array<double, 2> const ref{1920.0, 1080.0};
  RenderCamera const before{1.0, 2.0, 3.0};
  ImVec2 const pointer(40, 90);
  // The layout point below the pointer, computed apart from the code under test. The pointer is
  // 400 - 960 = -560 reference pixels from the centre across and 900 - 540 = 360 down, which are
  // then divided by the zoom.
  auto under = [&](RenderCamera c) {
    double const rx = pointer.x * 10.0 - 960.0, ry = pointer.y * 10.0 - 540.0;
    return std::array<double, 2>{c.x + rx / c.zoom, c.y - ry / c.zoom};
  };
  // The exponential turns equal scroll distances into equal factors, so scrolling back by the same
  // amount undoes the zoom.
  double const factor = std::exp(50.0 * 2 * kStageZoomPerPoint);  // two notches
  RenderCamera const after = zoomed_camera(before, factor, pointer, stage, ref);
  EXPECT_NEAR(after.zoom, 3.0 * factor, 1e-12);
  EXPECT_NEAR(under(after)[0], under(before)[0], 1e-9);
  EXPECT_NEAR(under(after)[1], under(before)[1], 1e-9);
  // The product would be 1e-15, and repeated steps of that kind would end at zero, by which the
  // pointer's offset could not be divided.
  EXPECT_EQ(zoomed_camera(RenderCamera{0, 0, 1e-9}, 1e-6, pointer, stage, ref).zoom, 1e-9) << "floored";
  // The product overflows a double to infinity, so the result is held at the largest finite value.
  EXPECT_EQ(zoomed_camera(RenderCamera{0, 0, 1e300}, 1e300, pointer, stage, ref).zoom,
            std::numeric_limits<double>::max())
      << "capped";
}

TEST(StageStatus, TextsDescribeWhatTheStageShows) {
  RenderTabState tab;
  EXPECT_EQ(stage_status_text(tab, false), "");
  tab.preparation = 7;
  EXPECT_EQ(stage_status_text(tab, false), "Preparing the scene…");
  PreviewFrameInfo live;
  live.supersample = 2;
  // The preparation set above is still in flight. Once there is a live image, its description
  // takes the place of the preparing text.
  tab.live_image = ShownFrame{GuiTexture{}, live};
  EXPECT_EQ(stage_status_text(tab, false), "Draft · 2×2 samples · window resolution");
  tab.live_image->info.edges_sampled = true;
  tab.live_image->info.sample_stride = 3;
  EXPECT_EQ(stage_status_text(tab, false), "Draft · 1 in 3 edges · 2×2 samples · window resolution");
  PreviewFrameInfo checked;
  checked.width = 1920;
  checked.height = 1080;
  checked.quality = static_cast<std::uint8_t>(viewmodel::Quality::High);
  checked.render_ms = 2345.0;
  tab.checked_image = ShownFrame{GuiTexture{}, checked};
  // The live image is still present, so the flag alone picks which of the two images is described.
  // The 2345 ms are shown in seconds with one decimal.
  EXPECT_EQ(stage_status_text(tab, true),
            fmt::format("Checked frame · 1920×1080 · {} · 2.3 s", compose::quality_label(viewmodel::Quality::High)));

  EXPECT_EQ(checked_out_of_date_text(3.5), "Checked frame at 0:03.5 is out of date");
  // 75.5 s is one minute and 15.5 s; seconds below ten are padded, as in 0:03.5 above.
  EXPECT_EQ(checked_out_of_date_text(75.5), "Checked frame at 1:15.5 is out of date");
}

// The stage's requests with a renderer that always fails: what counts here
// is which frames are asked for.
class StageRequests : public StageUpkeep {
 protected:
  void SetUp() override {
    StageUpkeep::SetUp();
    // Filed under the current scene key so that the scene counts as prepared. None of the changes
    // in the request table below alters that key, so the entry stays valid throughout.
    tab().prepared = PreparedEntry{scene_key(*tab().current), std::make_shared<compose::PreparedScene const>()};
    state_->preview_renderer = []() -> core::Result<std::unique_ptr<::orbel::app::PreviewRenderer>> {
      return std::unexpected(core::CoreError::message("no renderer here"));
    };
  }
  // The sequence number starts at 0 and rises by one for each request, so it doubles as a count of
  // the frames asked for.
  std::uint64_t sent() const { return state_->render_tab.live_request.seq; }
};

TEST_F(StageRequests, OnlyAChangeOfLookSizeOrCameraAsksForANewFrame) {
  // Each side is tried below the limit alone, so one short side must be enough to stop the
  // request.
  request_live_preview(*state_, {15, 300});
  request_live_preview(*state_, {300, 15});
  EXPECT_EQ(sent(), 0u) << "a stage under 16 pixels asks for nothing";
  request_live_preview(*state_, {320, 180});
  ASSERT_EQ(sent(), 1u);
  EXPECT_TRUE(tab().live_request.pending);
  request_live_preview(*state_, {320, 180});
  EXPECT_EQ(sent(), 1u) << "the same look and size";

  struct Case {
    char const* what;
    std::function<void(viewmodel::Composition&)> change;
    bool asks;
  };
  Case const cases[] = {
      {"name", [](viewmodel::Composition& c) { c.name += " 2"; }, false},
      {"destination", [](viewmodel::Composition& c) { c.output.destination = "/tmp/elsewhere.png"; }, false},
      {"quality", [](viewmodel::Composition& c) { c.output.quality = viewmodel::Quality::Ultra; }, false},
      {"look", [](viewmodel::Composition& c) { c.look.node_scale += 0.25f; }, true},
      {"output size", [](viewmodel::Composition& c) { c.output.width += 2; }, true},
      {"camera", [](viewmodel::Composition& c) { c.camera.zoom *= 1.5; }, true},
  };
  // The changes pile up on one composition, so each row is measured against the count just before
  // it and not against the start.
  for (auto const& c : cases) {
    std::uint64_t const before = sent();
    c.change(*tab().current);
    request_live_preview(*state_, {320, 180});
    EXPECT_EQ(sent() > before, c.asks) << c.what;
  }
  std::uint64_t const before = sent();
  request_live_preview(*state_, {321, 180});
  EXPECT_EQ(sent(), before + 1) << "a new stage size";
}

TEST_F(StageRequests, DraggingMovesTheCompositionsCameraOrSetsTheOverride) {
  for (bool track : {false, true}) {
    SCOPED_TRACE(track ? "with a camera track" : "without a camera track");
    // Both passes use the same state, so an override or a track must not carry over from one to
    // the other.
    tab().timeline.clear();
    tab().camera_override.reset();
    // A single key is enough for the animation to own the camera. A drag must then go into the
    // override and leave the composition alone.
    if (track) tab().timeline[compose::kCameraTrack] = {compose::Keyframe{compose::CameraKey{0, 0, 1}, 0.0}};
    // Read again in each pass, because the drag without a track has moved the composition's camera
    // for good.
    render::Camera const before = tab().current->camera;
    test::GuiHarness gui(ImVec2(800, 600));
    auto draw = [&] { test::in_window([&] { draw_render_stage(*state_); }, ImVec2(800, 600), "stage"); };
    gui.move(ImVec2(400, 300));
    // ImGui takes in input once per frame, so hovering, pressing, moving and releasing each get a
    // frame of their own.
    gui.frame(draw);
    gui.press();
    gui.frame(draw);
    gui.move(ImVec2(430, 320));
    gui.frame(draw);
    gui.release();
    gui.frame(draw);
    if (track) {
      EXPECT_EQ(tab().current->camera, before) << "the composition's camera stays";
      ASSERT_TRUE(tab().camera_override);
      EXPECT_TRUE(shown("View differs from the animation's camera"));
    } else {
      EXPECT_FALSE(tab().camera_override);
      // The pointer went 30 points right and 20 down. The camera's centre therefore goes left and,
      // as layout y points up, up.
      EXPECT_LT(tab().current->camera.center[0], before.center[0]) << "the scene follows the pointer";
      EXPECT_GT(tab().current->camera.center[1], before.center[1]);
      EXPECT_FALSE(shown("View differs"));
    }
  }
}

TEST_F(StageRequests, AnOutdatedCheckedFrameGivesWayToTheLivePreview) {
  PreviewFrameInfo checked;
  checked.kind = kCheckedFrame;
  checked.time = 3.5;
  // The frame counts as up to date while this key equals the key of what the stage would show now.
  checked.preview_key = preview_key(tab(), *tab().current);
  tab().checked_image = ShownFrame{GuiTexture{}, checked};
  PreviewFrameInfo live;
  tab().live_image = ShownFrame{GuiTexture{}, live};
  test::GuiHarness gui(ImVec2(800, 600));
  auto draw = [&] { test::in_window([&] { draw_render_stage(*state_); }, ImVec2(800, 600), "stage"); };
  gui.frame(draw);
  EXPECT_TRUE(shown("Checked frame · "));
  // The look is part of the preview key, so the checked frame no longer matches although its image
  // is still held.
  tab().current->look.node_scale += 0.5f;
  gui.frame(draw);
  EXPECT_TRUE(shown("Checked frame at 0:03.5 is out of date"));
  EXPECT_TRUE(shown("Draft · ")) << "the live preview is described";
  // Between the header and the status row, whose buttons may share the colour.
  auto const outline =
      test::colour_bounds(::orbel::app::straight_from_premultiplied(22, 22, 22, 22), ImRect(0, 60, 800, 516));
  ASSERT_TRUE(outline) << "the stage is outlined in faint white";
  EXPECT_NEAR(outline->GetWidth() / outline->GetHeight(), 16.0 / 9.0, 0.02) << "at the output's aspect";
}

// The state has no bundle open and so no composition. Drawing has to cope with that and leave out
// the controls that act on one.
TEST(StageHint, WithoutACompositionOnlyTheHintIsShown) {
  AppState state(no_resources());
  test::GuiHarness gui;
  gui.frame([&] { test::in_window([&] { draw_render_stage(state); }, ImVec2(600, 400), "stage"); });
  EXPECT_TRUE(shown("Compute a layout to compose a render."));
  EXPECT_FALSE(shown("Check frame"));
}

}  // namespace
}  // namespace orbel::app::render
