/*
 * Runs the preparation, still and video job bodies on real job threads with a headless GPU, and
 * checks their messages, final progress and files. The fixture prepares one small scene per test
 * through the preparation job, and the tests then hand that scene to the still and video bodies.
 * `run_job_thread` carries each run: it starts the body, gathers messages until `Finished`, then
 * takes the last progress snapshot. The summary and settings tests at the top call plain functions
 * and need neither a GPU nor a thread.
 */
#include "app/jobs/render_jobs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/support/png_read.hpp"
#include "compose/scene_fixture.hpp"
#include "store/bundle_fixture.hpp"
#include "compose/video_job.hpp"
#include "gpu/context.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;
using compose::testing::GraphSpec;
using compose::testing::SceneBundle;

// Times under a minute differ by kind: a still shows tenths, so 149 ms reads "0.1 s", while a
// video shows whole seconds, so 7400 ms reads "7 s". Counts from 1000 up are grouped with a thin
// space.
TEST(RenderSummaries, StillAndVideoLines) {
  compose::RenderReport still;
  still.size = {1920, 1080};
  still.nodes_drawn = 12000;
  still.edges_drawn = 999;
  still.render_ms = 1000;
  EXPECT_EQ(still_render_summary(still), "1920×1080, 12\u2009000 nodes, 999 edges, 1.0 s");
  still.render_ms = 149;
  EXPECT_EQ(still_render_summary(still), "1920×1080, 12\u2009000 nodes, 999 edges, 0.1 s");

  struct Case {
    char const* what;
    viewmodel::VideoFormat format;
    std::uint64_t frames, resumed;
    double total_ms;
    char const* summary;
  };
  // With `resumed` at 0 the part in brackets is dropped. In the last row 7'500'000 ms is 7500 s,
  // which is 2 h 05 min; the seconds are left out once hours appear.
  Case const cases[] = {
      {"nothing reused", viewmodel::VideoFormat::Frames, 240, 0, 7400, "PNG frames, 64×48, 240 frames, 7 s"},
      {"reused frames", viewmodel::VideoFormat::Frames, 12000, 1500, 125000,
       "PNG frames, 64×48, 12\u2009000 frames (1\u2009500 reused), 2 min 05 s"},
      {"hours", viewmodel::VideoFormat::Frames, 3, 1, 7'500'000, "PNG frames, 64×48, 3 frames (1 reused), 2 h 05 min"},
  };
  for (auto const& c : cases) {
    compose::VideoReport r;
    r.format = c.format;
    r.size = {64, 48};
    r.frames = c.frames;
    r.resumed = c.resumed;
    r.total_ms = c.total_ms;
    EXPECT_EQ(video_render_summary(r), c.summary) << c.what;
  }
}

TEST(RenderSummaries, StillSettingsFollowTheQuality) {
  viewmodel::Output out;
  out.width = 640;
  out.height = 360;
  out.quality = viewmodel::Quality::Ultra;  // the job's quality decides, not the output's
  struct Case {
    std::uint8_t q;
    std::uint32_t supersample;
    std::optional<std::uint64_t> edge_budget;
    std::uint32_t segments;
  };
  // Supersampling is the quality number plus one, up to 4, and a number past the last quality,
  // here 200, gets the settings of 3. Only quality 0 limits the edges and uses 16 segments.
  Case const cases[] = {{0, 1, 1'500'000, 16}, {1, 2, std::nullopt, 32}, {2, 3, std::nullopt, 32},
                        {3, 4, std::nullopt, 32}, {200, 4, std::nullopt, 32}};
  for (auto const& c : cases) {
    compose::RenderSettings const s = still_render_settings(out, c.q);
    EXPECT_EQ(s.supersample, c.supersample) << int(c.q);
    EXPECT_EQ(s.edge_budget, c.edge_budget) << int(c.q);
    EXPECT_EQ(s.segments, c.segments) << int(c.q);
    EXPECT_EQ(s.batch_capacity, 1'048'576u);
    EXPECT_EQ(s.max_tile, 4096u);
    EXPECT_EQ(s.width, 640u);
    EXPECT_EQ(s.height, 360u);
  }
}

// What a job started like the render tab starts it sent, and how it ended.
struct JobRun {
  // In order of arrival, with `Finished` last unless the wait ran out of time.
  std::vector<JobMsg> messages;
  core::ProgressSnapshot end;
  // Gives the first message of that type, or null when there is none. The pointer leads into
  // `messages`, so it is good only while this run lives and its list is unchanged.
  template <class T>
  T const* find() const {
    for (auto const& m : messages)
      if (auto const* p = std::get_if<T>(&m.payload)) return p;
    return nullptr;
  }
};

// Starts the body on its own job thread and collects its messages up to
// `Finished`; `watch` is called with the handle while it runs.
JobRun run_job_thread(std::string_view label, JobBody body,
                      std::function<void(core::JobHandle const&)> const& watch = {}) {
  auto [tx, rx] = core::make_queue<JobMsg>();
  JobList list(tx);
  core::JobHandle const handle = start_job(list, std::string(label), std::move(body));
  JobRun run;
  // A job that hangs ends the wait after three minutes instead of blocking the test program; the
  // run then has no `Finished`.
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (std::chrono::steady_clock::now() < deadline) {
    auto m = rx.receive_for(std::chrono::milliseconds(2));
    if (!m) {
      // Called on the test's own thread, and only after 2 ms without a message, so the callback
      // may write to the test's locals without a lock.
      if (watch) watch(handle);
      continue;
    }
    // Read before the message is moved into the list on the next line.
    bool const finished = std::holds_alternative<msg::Finished>(m->payload);
    run.messages.push_back(std::move(*m));
    if (finished) break;
  }
  run.end = core::progress_snapshot(handle.progress);
  return run;
}

gpu::GpuContext const* headless_gpu() {
  // Created at the first call and shared by the tests of this process, so the pointer stays good
  // between tests. A failed creation is kept too and reported again at each call.
  static core::Result<gpu::GpuContext> const ctx = gpu::create_headless_gpu_context();
  if (!ctx) {
    // ADD_FAILURE is used because gtest's ASSERT macros cannot stand in a function that returns a
    // value; the caller stops on the null pointer.
    ADD_FAILURE() << "no headless GPU context: " << ctx.error().display();
    return nullptr;
  }
  return &*ctx;
}

std::uint64_t frames_in(fs::path const& folder) {
  std::uint64_t n = 0;
  // Iterating over a folder that does not exist would throw, so a missing one counts as 0 frames.
  if (!fs::exists(folder)) return 0;
  for (auto const& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("frame-") && e.path().extension() == ".png") ++n;
  return n;
}

class RenderJobs : public ::testing::Test {
 protected:
  // The composition must be filled in before `prepare()`, which falls back to `composition_`. Four
  // seconds at 30 frames per second make the 120 frames the cancel test counts on. A failed
  // assertion here keeps the test body from running.
  void SetUp() override {
    gpu_ = headless_gpu();
    ASSERT_NE(gpu_, nullptr);
    composition_ = bundle_.composition();
    composition_.output.width = 48;
    composition_.output.height = 32;
    composition_.output.quality = viewmodel::Quality::Draft;
    composition_.output.fps = 30;
    composition_.output.format = viewmodel::VideoFormat::Frames;
    composition_.animation.duration = 4;
    composition_.mode = viewmodel::Mode::Video;
    // About six pixels per layout unit, so every node and edge lands in the picture.
    composition_.camera = render::Camera{{2.0f, 1.0f}, 200.0};
    auto prepared = prepare();
    auto const* scene = std::get_if<compose::PreparedSceneHandle>(&prepared.scene);
    ASSERT_NE(scene, nullptr);
    scene_ = *scene;
  }

  // Without an argument it prepares the fixture's own composition. A `ScenePrepared` message is
  // expected even when the preparation fails, since the error text travels inside it. The epoch 3
  // and generation 7 must come back unchanged.
  PreparedScene prepare(std::optional<viewmodel::Composition> composition = std::nullopt, JobRun* out = nullptr) {
    PrepareRenderRequest request;
    request.epoch = 3;
    request.composition = composition.value_or(composition_);
    request.dataset = bundle_.dataset;
    request.generation = 7;
    JobRun run = run_job_thread(kPrepareRenderLabel, prepare_render_body(std::move(request)));
    auto const* prepared = run.find<msg::ScenePrepared>();
    EXPECT_NE(prepared, nullptr);
    PreparedScene result;
    if (prepared != nullptr) {
      EXPECT_EQ(prepared->epoch, 3u);
      // Copied, because the message belongs to `run`, which is moved out or destroyed before this
      // function returns.
      result = *prepared->scene;
    }
    if (out) *out = std::move(run);
    return result;
  }

  // Copies `composition_` and derives the settings from it at the time of the call. A test that
  // changes `composition_` must do so first; a change made to the returned request leaves its
  // settings as they were.
  RenderVideoRequest video_request(fs::path const& folder) const {
    RenderVideoRequest r{.gpu = *gpu_, .composition = composition_, .folder = folder, .scene = scene_};
    r.settings = compose::render_settings_for(composition_.output);
    return r;
  }

  // A ring of five nodes, hence the "5 nodes, 5 edges" in the still's summary.
  SceneBundle bundle_{GraphSpec{.nodes = 5, .edges = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}}};
  gpu::GpuContext const* gpu_ = nullptr;
  viewmodel::Composition composition_;
  // Prepared once in SetUp. Tests that later shorten the animation still render with this scene.
  compose::PreparedSceneHandle scene_;
};

// A preparation that finds an error still ends as succeeded and sends no `Failed`: the scene's
// place in the message holds the error text instead, under the same generation.
TEST_F(RenderJobs, PreparationEndsSucceededWithTheSceneOrTheErrorText) {
  JobRun ok;
  PreparedScene const good = prepare(std::nullopt, &ok);
  EXPECT_EQ(good.generation, 7u);
  EXPECT_EQ(ok.end.state, core::kProgressSucceeded);
  EXPECT_EQ(ok.end.total, std::nullopt) << "the preparation's stages carry no measure";

  viewmodel::Composition broken = composition_;
  broken.layout = "nowhere";
  // The same broken composition is prepared without a job to get the expected text, so the test
  // does not repeat the wording.
  auto const direct = compose::prepare_scene(bundle_.dataset, broken, nullptr, [](std::string_view) {});
  ASSERT_FALSE(direct);
  JobRun failed;
  PreparedScene const bad = prepare(broken, &failed);
  ASSERT_TRUE(std::holds_alternative<std::string>(bad.scene));
  EXPECT_EQ(std::get<std::string>(bad.scene), direct.error().display());
  EXPECT_EQ(bad.generation, 7u);
  EXPECT_EQ(failed.end.state, core::kProgressSucceeded);
  EXPECT_EQ(failed.find<msg::Failed>(), nullptr);
}

TEST_F(RenderJobs, StillWritesItsPngAndSummary) {
  store::testing::ScratchDir dir;
  fs::path const out = dir.path() / "still.png";
  RenderImageRequest request{.epoch = 5, .gpu = *gpu_, .composition = composition_, .output = out,
                             .scene = scene_, .quality = 1};
  JobRun const run = run_job_thread(kRenderImageLabel, render_image_body(std::move(request)));
  // The streamed part runs only when the check fails, so a good run never reaches the `std::get`
  // for `Failed`.
  ASSERT_EQ(run.find<msg::Failed>(), nullptr) << std::get<msg::Failed>(run.messages.front().payload).text;
  auto const* finished = run.find<msg::RenderFinished>();
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->epoch, 5u);
  EXPECT_EQ(finished->outcome->output, out);
  // The render time differs from run to run, so only its form is checked. The size is that of the
  // output, though quality 1 supersamples by 2.
  EXPECT_TRUE(std::regex_match(finished->outcome->summary, std::regex(R"(48×32, 5 nodes, 5 edges, \d+\.\d s)")))
      << finished->outcome->summary;
  auto const png = test::read_png(out);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 48u);
  EXPECT_EQ(png->height, 32u);
  EXPECT_EQ(run.end.state, core::kProgressSucceeded);
  EXPECT_EQ(run.end.stage, "rendering");
  // Progress is counted in thousandths, so a finished render stands at 1000 of 1000 whatever its
  // size.
  EXPECT_EQ(run.end.total, 1000u);
  EXPECT_EQ(run.end.unit, "\u2030");
  EXPECT_EQ(run.end.done, 1000u);
}

TEST_F(RenderJobs, CancelledVideoKeepsItsFramesAndTheNextRenderReusesThem) {
  store::testing::ScratchDir dir;
  fs::path const folder = dir.path() / "clip frames";
  std::uint64_t const total = compose::frame_total(composition_);
  ASSERT_EQ(total, 120u);

  std::optional<std::string> seen_message;
  JobRun const cancelled =
      run_job_thread(kRenderVideoLabel, render_video_body(video_request(folder)), [&](core::JobHandle const& job) {
        auto const s = core::progress_snapshot(job.progress);
        // Waits for 50 thousandths, 5 percent of the render, so that some frames are on disk and
        // many are still to come. The last condition makes the cancel happen once, though the
        // callback runs again until the job stops.
        if (s.message && s.message->starts_with("frame ") && s.done >= 50 && !job.cancel_requested()) {
          seen_message = s.message;
          core::cancel_job(job);
        }
      });
  ASSERT_TRUE(seen_message) << "the render ended before it could be cancelled";
  EXPECT_TRUE(std::regex_match(*seen_message, std::regex(R"(frame \d+ of 120( · .+ left)?)"))) << *seen_message;
  EXPECT_EQ(cancelled.end.state, core::kProgressCancelled);
  // A cancelled render is neither a failure nor a result, so it sends no `Failed` and no
  // `RenderFinished`.
  ASSERT_EQ(cancelled.messages.size(), 1u) << "only Finished";
  EXPECT_TRUE(std::holds_alternative<msg::Finished>(cancelled.messages[0].payload));
  std::uint64_t const kept = frames_in(folder);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, total);

  // Asked before the second render, which fills the folder and would raise the count to 120. The
  // summary is held to this number and not to `kept`, which counts files by name alone.
  std::uint64_t const reusable =
      compose::resumable_frame_count(composition_, compose::render_settings_for(composition_.output), folder);
  ASSERT_GT(reusable, 0u);
  JobRun const resumed = run_job_thread(kRenderVideoLabel, render_video_body(video_request(folder)));
  auto const* finished = resumed.find<msg::RenderFinished>();
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->outcome->output, folder);
  EXPECT_TRUE(finished->outcome->summary.starts_with(
      fmt::format("PNG frames, 48×32, 120 frames ({} reused), ", reusable)))
      << finished->outcome->summary;
  EXPECT_EQ(frames_in(folder), total);
  EXPECT_EQ(resumed.end.state, core::kProgressSucceeded);

  // Everything is there now: a third render reuses every frame.
  JobRun const again = run_job_thread(kRenderVideoLabel, render_video_body(video_request(folder)));
  ASSERT_NE(again.find<msg::RenderFinished>(), nullptr);
  EXPECT_TRUE(again.find<msg::RenderFinished>()->outcome->summary.starts_with(
      "PNG frames, 48×32, 120 frames (120 reused), "));
}

TEST_F(RenderJobs, VideoIntoAFreshFolderHasNoReusedPart) {
  store::testing::ScratchDir dir;
  // Set before `video_request` copies the composition: 0.1 s at 30 frames per second is 3 frames.
  composition_.animation.duration = 0.1;  // 3 frames
  JobRun const run = run_job_thread(kRenderVideoLabel, render_video_body(video_request(dir.path() / "f")));
  auto const* finished = run.find<msg::RenderFinished>();
  ASSERT_NE(finished, nullptr);
  EXPECT_TRUE(std::regex_match(finished->outcome->summary, std::regex(R"(PNG frames, 48×32, 3 frames, \d+ s)")))
      << finished->outcome->summary;
}

TEST_F(RenderJobs, RefusedVideosFailWithTheirText) {
  struct Case {
    char const* what;
    std::function<void(viewmodel::Composition&)> change;
    char const* failed;
  };
  Case const cases[] = {
      {"H.264", [](auto& c) { c.output.format = viewmodel::VideoFormat::H264; },
       "Render video: H.264 (MP4) needs the macOS video encoder; choose PNG frames"},
      {"HEVC", [](auto& c) { c.output.format = viewmodel::VideoFormat::Hevc; },
       "Render video: HEVC (MP4) needs the macOS video encoder; choose PNG frames"},
      {"ProRes", [](auto& c) { c.output.format = viewmodel::VideoFormat::ProRes; },
       "Render video: ProRes 422 HQ (MOV) needs the macOS video encoder; choose PNG frames"},
      {"no length", [](auto& c) { c.animation.duration = 0; },
       "Render video: a video needs a length and a frame rate"},
  };
  for (auto const& c : cases) {
    // A new folder for each row, so that nothing left by one case can affect the check that the
    // next wrote nothing.
    store::testing::ScratchDir dir;
    RenderVideoRequest request = video_request(dir.path() / "f");
    // Each row spoils only the request's copy, so the fixture's composition stays good for the
    // next row.
    c.change(request.composition);
    JobRun const run = run_job_thread(kRenderVideoLabel, render_video_body(std::move(request)));
    auto const* failed = run.find<msg::Failed>();
    ASSERT_NE(failed, nullptr) << c.what;
    EXPECT_EQ(failed->text, c.failed) << c.what;
    EXPECT_EQ(run.end.state, core::kProgressFailed) << c.what;
    EXPECT_EQ(run.find<msg::RenderFinished>(), nullptr) << c.what;
    EXPECT_FALSE(fs::exists(dir.path() / "f")) << c.what << ": nothing is written";
  }
}

// A render that cannot write where it was sent fails in the failure table's
// words, as Export image does, not in the system's text with its number.
TEST_F(RenderJobs, AnUnwritablePlaceFailsInWords) {
  store::testing::ScratchDir dir;
  fs::path const file = dir.path() / "a file";
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // job starts.
  std::ofstream(file) << "x";
  composition_.animation.duration = 0.1;
  // The target lies below a regular file, so its folder cannot be created whatever rights the user
  // running the test has.
  JobRun const run = run_job_thread(kRenderVideoLabel, render_video_body(video_request(file / "frames")));
  auto const* failed = run.find<msg::Failed>();
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->text.starts_with("Render video: ")) << failed->text;
  EXPECT_NE(failed->text.find("cannot be reached: a part of its path is a file, not a folder"), std::string::npos)
      << failed->text;
  EXPECT_EQ(failed->text.find("os error"), std::string::npos) << failed->text;
}

}  // namespace
}  // namespace orbel::app
