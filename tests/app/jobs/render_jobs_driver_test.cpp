// The render jobs in the real program under the private X server: a bundle
// opened to render switches to render mode once drawn, and its composition
// renders to a PNG and to a folder of PNG frames through jobs started on the
// program's job list with the window's GPU, as the render tab starts them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/jobs/render_jobs.hpp"
#include "app/render/compositions.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/png_read.hpp"
#include "app/ui/main_window.hpp"
#include "compose/video_job.hpp"
#include "layout/entry.hpp"
#include "layout/test_bundle.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

class RenderJobsDriver : public layout::testing::TempBundles {};

TEST_F(RenderJobsDriver, OpensIntoRenderModeAndRendersAStillAndFrames) {
  auto ds = bundle(6, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}});
  ASSERT_TRUE(test::lay_out_graph_ne(*ds));

  test::DriverOptions options;
  options.services.draw_main_ui = ui::draw_main_window;
  options.start_path = ds->root().string();
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  state.render_mode_when_ready = true;  // as the sample menu leaves it
  ASSERT_TRUE(driver.redraw_until([&] { return state.render_mode; }));
  ASSERT_TRUE(state.workspace && state.workspace->scene && state.workspace->style_columns)
      << "render mode waits for the drawn dataset";
  ASSERT_TRUE(state.render_tab.current);
  ASSERT_TRUE(state.gpu_layout) << "the window's GPU";

  viewmodel::Composition composition = *state.render_tab.current;
  composition.output.width = 64;
  composition.output.height = 40;
  composition.output.quality = viewmodel::Quality::Draft;
  composition.output.format = viewmodel::VideoFormat::Frames;
  composition.output.fps = 10;
  composition.animation.duration = 0.5;

  auto prepared = test::run_body_now(
      std::string(kPrepareRenderLabel),
      prepare_render_body({.epoch = state.workspace->epoch, .composition = composition,
                           .dataset = state.workspace->dataset, .layout_scene = state.workspace->scene,
                           .generation = 1}));
  ASSERT_FALSE(prepared.empty());
  auto const& payload = *std::get<msg::ScenePrepared>(prepared.front().payload).scene;
  ASSERT_TRUE(std::holds_alternative<compose::PreparedSceneHandle>(payload.scene))
      << std::get<std::string>(payload.scene);
  compose::PreparedSceneHandle const scene = std::get<compose::PreparedSceneHandle>(payload.scene);

  fs::path const still = ds->root().parent_path() / "still.png";
  fs::path const frames = ds->root().parent_path() / "frames";
  core::JobHandle const image = start_job(state.job_list, std::string(kRenderImageLabel),
                                          render_image_body({.epoch = state.workspace->epoch,
                                                             .gpu = *offline_gpu(state),
                                                             .composition = composition,
                                                             .output = still,
                                                             .scene = scene,
                                                             .quality = 0}));
  core::JobHandle const video = start_job(
      state.job_list, std::string(kRenderVideoLabel),
      render_video_body({.epoch = state.workspace->epoch, .gpu = *offline_gpu(state), .composition = composition,
                         .settings = compose::render_settings_for(composition.output), .folder = frames,
                         .scene = scene}));
  ASSERT_TRUE(driver.run_until_jobs_end());
  for (auto const* job : {&image, &video}) {
    auto const s = core::progress_snapshot(job->progress);
    EXPECT_EQ(s.state, core::kProgressSucceeded) << s.label << ": " << s.message.value_or("");
  }
  auto const png = test::read_png(still);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 64u);
  EXPECT_EQ(png->height, 40u);
  for (std::uint64_t i = 0; i < 5; ++i)
    EXPECT_TRUE(fs::is_regular_file(frames / compose::frame_file_name(i))) << i;
  EXPECT_FALSE(fs::exists(frames / compose::frame_file_name(5)));
}

// Stills rendered on job threads while the window keeps drawing frames
// (canvas, glass pass, panels, present) and the render tab's live preview
// renders: twenty in all, four at a time, each job with its own GPU context
// on the renders' display. Every still comes out whole and the window draws
// all along.
TEST_F(RenderJobsDriver, StillsRenderWhileTheWindowDraws) {
  auto ds = bundle(40, [] {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t i = 0; i < 40; ++i) edges.push_back({i, (i * 7 + 3) % 40});
    return edges;
  }());
  ASSERT_TRUE(test::lay_out_graph_ne(*ds));
  test::DriverOptions options;
  options.services.draw_main_ui = ui::draw_main_window;
  options.start_path = ds->root().string();
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  state.render_mode_when_ready = true;
  ASSERT_TRUE(driver.redraw_until([&] { return state.render_mode && state.workspace && state.workspace->packet; }));
  ASSERT_TRUE(offline_gpu(state));

  auto built = render::build_composition_from_view(state);
  ASSERT_TRUE(built);
  viewmodel::Composition composition = built->first;
  composition.output.width = 320;
  composition.output.height = 200;
  auto prepared = test::run_body_now(
      std::string(kPrepareRenderLabel),
      prepare_render_body({.epoch = state.workspace->epoch, .composition = composition,
                           .dataset = state.workspace->dataset, .layout_scene = state.workspace->scene,
                           .generation = 1}));
  ASSERT_FALSE(prepared.empty());
  auto const& payload = *std::get<msg::ScenePrepared>(prepared.front().payload).scene;
  ASSERT_TRUE(std::holds_alternative<compose::PreparedSceneHandle>(payload.scene))
      << std::get<std::string>(payload.scene);
  compose::PreparedSceneHandle const scene = std::get<compose::PreparedSceneHandle>(payload.scene);

  std::vector<core::JobHandle> jobs;
  std::vector<fs::path> stills;
  std::uint64_t const frames_before = driver.app().frames_drawn();
  std::uint32_t previews = 0;
  for (int round = 0; round < 5; ++round) {
    // A new camera for the stage each round: the live preview renders on
    // its worker beside the four jobs.
    state.render_tab.camera_override = render::RenderCamera{0.0, 0.0, 1.0 + 0.25 * round};
    for (int k = 0; k < 4; ++k) {
      stills.push_back(ds->root().parent_path() / ("still-" + std::to_string(stills.size()) + ".png"));
      jobs.push_back(start_job(state.job_list, std::string(kRenderImageLabel),
                               render_image_body({.epoch = state.workspace->epoch,
                                                  .gpu = *offline_gpu(state),
                                                  .composition = composition,
                                                  .output = stills.back(),
                                                  .scene = scene,
                                                  .quality = 0})));
    }
    // The window draws a frame at every pass while the four render.
    ASSERT_TRUE(driver.redraw_until([&] { return !any_job_running(state.job_list); }));
    ASSERT_TRUE(driver.redraw_until([&] { return !state.render_tab.live_request.pending; }));
    if (state.render_tab.live_image && state.render_tab.live_image->info.camera.zoom == 1.0 + 0.25 * round) ++previews;
  }
  EXPECT_GT(driver.app().frames_drawn(), frames_before + 5u);
  EXPECT_EQ(previews, 5u) << "the live preview followed every camera";
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    auto const s = core::progress_snapshot(jobs[i].progress);
    EXPECT_EQ(s.state, core::kProgressSucceeded) << i << ": " << s.message.value_or("");
    auto const png = test::read_png(stills[i]);
    ASSERT_TRUE(png) << i;
    EXPECT_EQ(png->width, 320u);
    EXPECT_EQ(png->height, 200u);
  }
}

}  // namespace
}  // namespace orbel::app

