/*
 * Checks how a render is refused, started, followed, cancelled and finished, plus the settings,
 * tooltips and header buttons around it. The LaunchRender fixture builds an AppState with an open
 * composition and a prepared scene, then puts a scripted dialog and a recording thread spawner in
 * place of the real ones. A launch therefore goes from the scene and format checks through the
 * save question to the job list without a window or a thread. Tests read the outcome from the
 * notices, the recorded questions, the thread names and the render tab state. Tests that loop over
 * cases call restore() first, since a launch changes that shared state.
 */
#include "app/render/launch.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/jobs/render_jobs.hpp"
#include "app/render/compositions.hpp"
#include "app/render/workspace.hpp"
#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/ui_test_support.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/dialogs/file_dialogs.hpp"
#include "app/render/render_test_support.hpp"
#include "compose/store.hpp"
#include "compose/video_job.hpp"
#include "gpu/context.hpp"

namespace orbel::app::render {
namespace {

namespace fs = std::filesystem;

// The context is created on the first call and kept for the whole process, so the pointer stays
// valid between tests. A failed creation is kept too and gives null on later calls; tests that
// need a GPU assert on this before launching.
gpu::GpuContext const* headless_gpu() {
  static core::Result<gpu::GpuContext> const ctx = gpu::create_headless_gpu_context();
  return ctx ? &*ctx : nullptr;
}

// Answers save questions from a script and records what was asked.
class ScriptedDialogs : public ui::FileDialogs {
 public:
  struct Question {
    std::string title;
    std::optional<fs::path> start;
    std::string name;
    std::vector<ui::FileFilter> filters;
  };
  // Returned as it stands for every save question; nullopt plays the user cancelling the dialog.
  std::optional<fs::path> answer;
  std::vector<Question> asked;

  ui::DialogResult pick_folder(std::string const&) override { return std::nullopt; }
  ui::DialogResult pick_file(std::string const&, std::optional<fs::path> const&,
                             std::vector<ui::FileFilter> const&) override {
    return std::nullopt;
  }
  ui::DialogResult save_file(std::string const& title, std::optional<fs::path> const& start,
                             std::string const& name, std::vector<ui::FileFilter> const& filters) override {
    // Recorded before the answer is returned, so a cancelled question still counts as asked.
    asked.push_back({title, start, name, filters});
    return answer;
  }
};

// Fixture with a 640 by 360 composition named Harbour, ready to render. The dialog object is
// shared with the state, so a test can change the answer or read the questions after SetUp has
// handed it over.
class LaunchRender : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    state_ = std::make_unique<AppState>(no_resources());
    ASSERT_TRUE(open_view_composition(*state_, plain(3, {{0, 1}, {1, 2}})));
    // The lines below dereference the optional, so SetUp stops here if opening left no
    // composition.
    ASSERT_TRUE(tab().current);
    tab().current->name = "Harbour";
    tab().current->output.width = 640;
    tab().current->output.height = 360;
    // The key is taken after the name and size are set, so the entry matches the composition as
    // the tests find it. An empty scene is enough, because the launch checks look for an entry
    // with the right key.
    tab().prepared = PreparedEntry{scene_key(*tab().current), std::make_shared<compose::PreparedScene const>()};
    // Copied after the edits above, so restore() brings back Harbour at 640 by 360 and not the
    // composition as first opened.
    initial_ = *tab().current;
    dialogs_ = std::make_shared<ScriptedDialogs>();
    state_->file_dialogs = dialogs_;
    if (auto const* gpu = headless_gpu()) state_->gpu_layout = *gpu;
    // Threads are recorded, never run: the job stays running.
    state_->job_list.set_spawner([this](std::string name, std::function<void()>, FaultHandler) -> core::Status {
      threads_.push_back(name);
      if (refuse_) return std::unexpected(core::CoreError::message("Resource temporarily unavailable"));
      return {};
    });
  }

 public:
  // Back to the composition of SetUp, prepared, with nothing asked or said.
  void restore() {
    // The job list, the dialog's answer, the camera override and refuse_ are left as they are; a
    // looping test has to set those itself.
    tab().current = initial_;
    tab().prepared = PreparedEntry{scene_key(initial_), std::make_shared<compose::PreparedScene const>()};
    tab().running_render.reset();
    state_->notices.clear();
    dialogs_->asked.clear();
    threads_.clear();
  }

  // Public, as is current(), because the case tables pass lambdas that take a LaunchRender&. C++
  // does not let a derived test class reach protected members through a reference to its base.
  RenderTabState& tab() { return state_->render_tab; }
  // Needs a composition: after a case resets the optional, this must not be called until restore()
  // has run.
  viewmodel::Composition& current() { return *tab().current; }

  // Copies the texts in list order, so back() is the latest one. Whether a notice is an error is
  // not copied; tests read that from the state's own list.
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (auto const& n : state_->notices) out.push_back(n.text);
    return out;
  }

  // The last job's label, from the job list.
 protected:
  std::string last_job_label() const {
    auto const& jobs = state_->job_list.jobs();
    // An empty list gives an empty label, so a comparison fails cleanly and back() is not called
    // on an empty vector.
    return jobs.empty() ? std::string() : core::progress_snapshot(jobs.back().progress).label;
  }

  std::unique_ptr<AppState> state_;
  std::shared_ptr<ScriptedDialogs> dialogs_;
  viewmodel::Composition initial_;
  std::vector<std::string> threads_;
  bool refuse_ = false;
};

TEST_F(LaunchRender, RefusesWithoutAPreparedSceneOfThisCompositionOrWhileRendering) {
  struct Case {
    char const* what;
    std::function<void(LaunchRender&)> arrange;
    char const* notice;
  };
  // Each case breaks one condition of an otherwise launchable tab. Changing the layout leaves the
  // prepared scene in place but under the key of the old layout, so it counts as not prepared at
  // all.
  std::vector<Case> const cases{
      {"no composition", [](LaunchRender& t) { t.tab().current.reset(); }, "the scene is still being prepared"},
      {"no prepared scene", [](LaunchRender& t) { t.tab().prepared.reset(); }, "the scene is still being prepared"},
      {"another scene key", [](LaunchRender& t) { t.current().layout = "other"; },
       "the scene is still being prepared"},
      {"a running render",
       [](LaunchRender& t) { t.tab().running_render = RunningRender{"/tmp/x.png", core::new_job_handle("Render image")}; },
       "a render is already running"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    restore();
    // With an answer ready, a launch that got as far as the dialog would go on to start a thread.
    // The empty question and thread lists thus show that the refusal came first.
    dialogs_->answer = dir_ / "out.png";
    c.arrange(*this);
    launch_render(*state_);
    ASSERT_FALSE(notices().empty());
    EXPECT_EQ(notices().back(), c.notice);
    EXPECT_TRUE(state_->notices.back().is_error);
    EXPECT_TRUE(dialogs_->asked.empty());
    EXPECT_TRUE(threads_.empty());
  }
}

TEST_F(LaunchRender, ImageAsksForAPngAndRendersTheStillWithTheCameraOverride) {
  ASSERT_NE(headless_gpu(), nullptr);
  // The folder of this earlier output is where the next dialog should start, while the suggested
  // file name comes from the composition's name.
  current().output.destination = dir_ / "earlier" / "old.png";
  tab().camera_override = RenderCamera{4.0, -2.0, 3.5};

  dialogs_->answer = std::nullopt;  // cancelled
  // Compared as a count, so notices already present from the setup do not matter.
  std::size_t const said = state_->notices.size();
  launch_render(*state_);
  ASSERT_EQ(dialogs_->asked.size(), 1u);
  EXPECT_EQ(dialogs_->asked[0].title, "Render image");
  EXPECT_EQ(dialogs_->asked[0].name, "Harbour.png");
  EXPECT_EQ(dialogs_->asked[0].start, dir_ / "earlier");
  EXPECT_EQ(dialogs_->asked[0].filters, (std::vector<ui::FileFilter>{{"PNG image", {"png"}}}));
  // Cancelling must not touch the stored destination, or the next dialog would lose its starting
  // folder.
  EXPECT_EQ(current().output.destination, dir_ / "earlier" / "old.png");
  EXPECT_EQ(state_->notices.size(), said) << "a cancelled dialog says nothing";
  EXPECT_TRUE(threads_.empty());

  fs::path const chosen = dir_ / "still";  // used as chosen, no extension added
  dialogs_->answer = chosen;
  launch_render(*state_);
  EXPECT_EQ(current().output.destination, chosen);
  // The thread is named after the job's label with "job-" in front.
  EXPECT_EQ(threads_, std::vector<std::string>{"job-Render image"});
  EXPECT_EQ(last_job_label(), "Render image");
  ASSERT_TRUE(tab().running_render);
  EXPECT_EQ(tab().running_render->output_path, chosen.string());
  // The recording spawner dropped the job's body, so nothing can move the state on from running.
  EXPECT_EQ(core::progress_snapshot(tab().running_render->job.progress).state, core::kProgressRunning);
}

TEST_F(LaunchRender, VideoChecksLengthRateAndFormatBeforeAskingForAFolder) {
  double const nan = std::numeric_limits<double>::quiet_NaN();
  double const inf = std::numeric_limits<double>::infinity();
  struct Case {
    double duration, fps;
    viewmodel::VideoFormat format;
    char const* notice;
  };
  // The first seven rows pair one bad value with a good one, so a check of just one of them fails.
  // NaN compares false with everything, so a test like duration <= 0 would let it through, and
  // infinity is positive but gives no finite frame count. The last two rows have a valid length
  // and rate, so they get as far as the format check.
  std::vector<Case> const cases{
      {0, 30, viewmodel::VideoFormat::Frames, "a video needs a length and a frame rate"},
      {10, 0, viewmodel::VideoFormat::Frames, "a video needs a length and a frame rate"},
      {nan, 30, viewmodel::VideoFormat::Frames, "a video needs a length and a frame rate"},
      {10, nan, viewmodel::VideoFormat::Frames, "a video needs a length and a frame rate"},
      {inf, 30, viewmodel::VideoFormat::Frames, "a video needs a length and a frame rate"},
      {10, inf, viewmodel::VideoFormat::Frames, "a video needs a length and a frame rate"},
      {-1, 30, viewmodel::VideoFormat::Frames, "a video needs a length and a frame rate"},
      {10, 30, viewmodel::VideoFormat::H264, "H.264 (MP4) needs the macOS video encoder; choose PNG frames"},
      {10, 30, viewmodel::VideoFormat::ProRes, "ProRes 422 HQ (MOV) needs the macOS video encoder; choose PNG frames"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.duration << " s at " << c.fps << " fps");
    restore();
    dialogs_->answer = dir_ / "frames";
    current().mode = viewmodel::Mode::Video;
    current().animation.duration = c.duration;
    current().output.fps = c.fps;
    current().output.format = c.format;
    // The edits above may change the scene key. Keying the scene again makes sure the refusal
    // comes from the video checks and not from an unprepared scene.
    tab().prepared = PreparedEntry{scene_key(current()), std::make_shared<compose::PreparedScene const>()};
    // The reason shown on the button and the notice from the launch must be the same text.
    EXPECT_EQ(render_disabled_reason(current()), c.notice);
    launch_render(*state_);
    ASSERT_FALSE(notices().empty());
    EXPECT_EQ(notices().back(), c.notice);
    EXPECT_TRUE(dialogs_->asked.empty());
    EXPECT_TRUE(threads_.empty());
  }
}

TEST_F(LaunchRender, VideoResumesTheFramesAlreadyInTheFolderWithoutTheOverride) {
  ASSERT_NE(headless_gpu(), nullptr);
  current().mode = viewmodel::Mode::Video;
  current().animation.duration = 10;
  current().output.fps = 30;
  current().output.format = viewmodel::VideoFormat::Frames;
  tab().camera_override = RenderCamera{9.0, 9.0, 9.0};
  tab().prepared = PreparedEntry{scene_key(current()), std::make_shared<compose::PreparedScene const>()};

  fs::path const folder = dir_ / "Harbour frames";
  fs::create_directories(folder);
  viewmodel::Composition keyed = current();
  // The copy gets the destination that the launch will store, so the manifest key is built from
  // matching settings.
  keyed.output.destination = folder;
  auto const key = compose::manifest_key(keyed, full_render_settings(keyed.output));
  // The key can fail to build, and it is dereferenced when the manifest is written.
  ASSERT_TRUE(key);
  std::ofstream(folder / "manifest.json") << "{\"key\": \"" << *key << "\"}";
  // Writes frames 0 to 119 of the 300 that 10 s at 30 fps gives, hence "120 of 300" below. The
  // files hold plain text, so the count cannot depend on decoding them as images.
  for (std::uint64_t i = 0; i < 120; ++i) std::ofstream(folder / compose::frame_file_name(i)) << "png";

  dialogs_->answer = folder;
  launch_render(*state_);
  ASSERT_EQ(dialogs_->asked.size(), 1u);
  EXPECT_EQ(dialogs_->asked[0].title, "Folder for the frames");
  EXPECT_EQ(dialogs_->asked[0].name, "Harbour frames");
  // No earlier destination was set in this test, so there is no folder to suggest.
  EXPECT_EQ(dialogs_->asked[0].start, std::nullopt);
  ASSERT_FALSE(notices().empty());
  EXPECT_EQ(notices().back(), "resuming: 120 of 300 frames are already rendered");
  EXPECT_FALSE(state_->notices.back().is_error);
  EXPECT_EQ(threads_, std::vector<std::string>{"job-Render video"});
  ASSERT_TRUE(tab().running_render);
  EXPECT_EQ(current().output.destination, folder);
}

TEST_F(LaunchRender, ARefusedThreadLeavesNoRunningRender) {
  ASSERT_NE(headless_gpu(), nullptr);
  refuse_ = true;
  dialogs_->answer = dir_ / "out.png";
  launch_render(*state_);
  // The launch did try to start a thread; the spawner noted the name and then returned an error.
  EXPECT_EQ(threads_.size(), 1u);
  EXPECT_FALSE(tab().running_render);
  // The refused job stays in the list as failed, while the tab drops it, so a later launch is not
  // blocked by a render that never began.
  ASSERT_EQ(state_->job_list.jobs().size(), 1u);
  EXPECT_EQ(core::progress_snapshot(state_->job_list.jobs()[0].progress).state, core::kProgressFailed);
}

TEST_F(LaunchRender, ARenderThatEndsBeforeItIsRecordedIsStillFollowed) {
  // The job's thread may finish before launch_render looks at it: only a
  // refused thread leaves no running render.
  ASSERT_NE(headless_gpu(), nullptr);
  // Runs the body on the calling thread before returning, which is the extreme case of a fast job:
  // it has already ended when launch_render gets control back.
  state_->job_list.set_spawner([](std::string, std::function<void()> body, FaultHandler) -> core::Status {
    body();
    return {};
  });
  fs::path const out = dir_ / "quick.png";
  dialogs_->answer = out;
  launch_render(*state_);
  ASSERT_EQ(state_->job_list.jobs().size(), 1u);
  ASSERT_EQ(core::progress_snapshot(state_->job_list.jobs()[0].progress).state, core::kProgressSucceeded)
      << (notices().empty() ? std::string() : notices().back());
  ASSERT_TRUE(tab().running_render) << "recorded although already finished";
  // Polling delivers the stored result: it clears the running render, remembers the output path
  // and adds the notice. Had the launch not recorded the finished job, there would be nothing to
  // follow here.
  poll_job_results(*state_);
  EXPECT_FALSE(tab().running_render);
  EXPECT_EQ(tab().last_output, out.string());
  ASSERT_FALSE(notices().empty());
  // Only the start is compared, because the details in the brackets come from the actual render.
  EXPECT_TRUE(notices().back().starts_with("rendered " + out.string() + " (")) << notices().back();
}

TEST_F(LaunchRender, HeaderActionsOpenTheLastOutputAndItsFolder) {
  auto& home = test::TestHome::get();
  home.reset();
  // The file name begins with a dash, which a command could take for an option. The test expects
  // the whole path as a single argument, so it starts with the folder.
  fs::path const output = dir_ / "out" / "-still.png";
  tab().last_output = output.string();
  test::UiRig rig(ImVec2(700, 80));
  rig.body = [&] { draw_render_actions(*state_, current()); };
  rig.frame();
  auto const open = test::painted("Open");
  auto const reveal = test::painted("Reveal");
  auto const render = test::painted("Render image…");
  // painted() gives an empty result for text that was not drawn, so all three are checked before
  // their rectangles are used.
  ASSERT_TRUE(open && reveal && render);
  EXPECT_LT(open->rect.Min.x, reveal->rect.Min.x);
  EXPECT_LT(reveal->rect.Min.x, render->rect.Min.x);
  rig.click(open->rect.GetCenter());
  auto calls = home.wait_calls("xdg-open", 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, std::vector<std::string>{output.string()});
  rig.click(reveal->rect.GetCenter());
  // The recorded calls add up, so the wait is for two in total and the click on Reveal is at index
  // 1.
  calls = home.wait_calls("xdg-open", 2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].args, std::vector<std::string>{(dir_ / "out").string()});
}

TEST_F(LaunchRender, HeaderFollowsTheRunningRenderAndCancelsIt) {
  tab().running_render = RunningRender{(dir_ / "Harbour.png").string(), core::new_job_handle("Render image")};
  // Refers into the running render, so it is valid only while that optional stays set. Cancelling
  // keeps it set, which lets the checks at the end read the same cell.
  core::ProgressCell const& cell = tab().running_render->job.progress;
  core::progress_set_state(cell, core::kProgressRunning);
  core::set_progress_stage(cell, "render", 1000);
  core::set_progress_done(cell, 400);
  // The header shows this message rather than the counts of 400 out of 1000, and shortens the
  // output path to its file name.
  core::set_progress_message(cell, "tile 2 of 5");
  test::UiRig rig(ImVec2(700, 80));
  rig.body = [&] { draw_render_actions(*state_, current()); };
  rig.frame();
  EXPECT_TRUE(test::painted("Rendering Harbour.png: tile 2 of 5"));
  EXPECT_FALSE(test::painted("Render image…"));
  auto const cancel = test::painted("Cancel");
  ASSERT_TRUE(cancel);
  rig.click(cancel->rect.GetCenter());
  // The click both marks the progress as cancelling and raises the flag on the job. The render
  // stays recorded in the tab, since the job has not ended yet.
  EXPECT_EQ(core::progress_snapshot(cell).state, core::kProgressCancelling);
  EXPECT_TRUE(tab().running_render->job.cancel_requested());
}

TEST_F(LaunchRender, DisabledVideoButtonSaysWhyAndStartsNothing) {
  current().mode = viewmodel::Mode::Video;
  current().animation.duration = 10;
  current().output.fps = 30;
  current().output.format = viewmodel::VideoFormat::H264;
  test::UiRig rig(ImVec2(700, 80));
  rig.body = [&] { draw_render_actions(*state_, current()); };
  rig.frame();
  auto const render = test::painted("Render video…");
  ASSERT_TRUE(render);
  std::size_t const said = state_->notices.size();
  rig.click(render->rect.GetCenter());
  EXPECT_EQ(state_->notices.size(), said) << "a disabled button launches nothing";
  EXPECT_TRUE(dialogs_->asked.empty());
  EXPECT_TRUE(threads_.empty());
  std::string logged;
  // Draws the same buttons inside a log capture, because the tooltip's words are checked as logged
  // text. The string is replaced on each frame, so it holds what the latest one drew.
  rig.body = [&] { logged = test::logged_while([&] { draw_render_actions(*state_, current()); }); };
  rig.hover(render->rect.GetCenter());
  EXPECT_TRUE(test::tooltip_shown());
  EXPECT_NE(logged.find("H.264 (MP4) needs the macOS video encoder; choose PNG frames"), std::string::npos) << logged;
}

TEST(RenderButtonTooltip, NamesSizeFormatQualityAndAtLeastOneGroupedFrameCount) {
  struct Case {
    viewmodel::Mode mode;
    double duration, fps;
    viewmodel::Quality quality;
    char const* tooltip;
  };
  // Frames are duration times rate: 10 s at 30 fps gives 300, while 0.01 s gives 0.3, which is
  // raised to one frame. 100 s gives 3000, grouped with a thin space (U+2009). The image row has
  // zero length and rate.
  std::vector<Case> const cases{
      {viewmodel::Mode::Image, 0, 0, viewmodel::Quality::Standard, "640×360 PNG, Standard (2×2)"},
      {viewmodel::Mode::Video, 10, 30, viewmodel::Quality::Draft, "300 frames, 640×360, PNG frames, Draft"},
      {viewmodel::Mode::Video, 0.01, 30, viewmodel::Quality::Draft, "1 frames, 640×360, PNG frames, Draft"},
      {viewmodel::Mode::Video, 100, 30, viewmodel::Quality::Ultra, "3\u2009000 frames, 640×360, PNG frames, Ultra (4×4)"},
  };
  for (auto const& c : cases) {
    viewmodel::Composition composition;
    composition.mode = c.mode;
    composition.animation.duration = c.duration;
    composition.output.fps = c.fps;
    composition.output.width = 640;
    composition.output.height = 360;
    composition.output.quality = c.quality;
    composition.output.format = viewmodel::VideoFormat::Frames;
    EXPECT_EQ(render_button_tooltip(composition), c.tooltip);
    // Holds for the image row as well, so a zero length or rate disables videos but not stills.
    EXPECT_EQ(render_disabled_reason(composition), "");
  }
}

TEST(RenderSettingsBuilders, FollowTheKindOfRender) {
  viewmodel::Output output;
  output.width = 1920;
  output.height = 1080;
  for (auto quality : {viewmodel::Quality::Draft, viewmodel::Quality::Standard, viewmodel::Quality::High,
                       viewmodel::Quality::Ultra}) {
    output.quality = quality;
    bool const draft = quality == viewmodel::Quality::Draft;
    for (auto const& s : {full_render_settings(output), checked_frame_settings(output)}) {
      EXPECT_EQ(s.width, 1920u);
      EXPECT_EQ(s.height, 1080u);
      // The enum value plus one is the number of samples per side: Draft gives 1, Standard 2 and
      // Ultra 4, matching the "2×2" and "4×4" in the tooltips. Reordering the enum would change
      // the quality of renders.
      EXPECT_EQ(s.supersample, static_cast<std::uint32_t>(quality) + 1);
      EXPECT_EQ(s.segments, draft ? 16u : 32u);
      // Draft caps the edges at 1,500,000; the other qualities have no cap.
      EXPECT_EQ(s.edge_budget, draft ? std::optional<std::uint64_t>(1'500'000) : std::nullopt);
      EXPECT_EQ(s.batch_capacity, 1'048'576u);
      EXPECT_EQ(s.max_tile, 4096u);
    }
  }
  // The two scenes sit on either side of a step in the live preview. 100 nodes and 399,899 edges
  // make 399,999 and keep two samples per side; one more edge makes 400,000 and drops to one. The
  // size, edge budget and segments stay the same for both.
  compose::PreparedScene small;
  small.draw_order.resize(100);
  small.edges.resize(399'899);
  compose::PreparedScene large;
  large.draw_order.resize(100);
  large.edges.resize(399'900);
  auto const a = live_preview_settings(300, 200, small);
  auto const b = live_preview_settings(300, 200, large);
  EXPECT_EQ(a.supersample, 2u);
  EXPECT_EQ(b.supersample, 1u);
  for (auto const& s : {a, b}) {
    EXPECT_EQ(s.width, 300u);
    EXPECT_EQ(s.height, 200u);
    EXPECT_EQ(s.edge_budget, std::optional<std::uint64_t>(1'500'000));
    EXPECT_EQ(s.segments, 16u);
    EXPECT_EQ(s.max_tile, 4096u);
  }
}

TEST_F(LaunchRender, FinishedRenderIsAnnouncedAndRemembered) {
  tab().running_render = RunningRender{"/tmp/a.png", core::new_job_handle("Render image")};
  // Called directly, with no job behind it, to check the notice text: the path, then the details
  // in brackets.
  finish_render(*state_, "/tmp/a.png", "640×360, 3 nodes, 2 edges, 0.1 s");
  EXPECT_FALSE(tab().running_render);
  EXPECT_EQ(tab().last_output, "/tmp/a.png");
  ASSERT_FALSE(notices().empty());
  EXPECT_EQ(notices().back(), "rendered /tmp/a.png (640×360, 3 nodes, 2 edges, 0.1 s)");
  EXPECT_FALSE(state_->notices.back().is_error);
}

TEST_F(LaunchRender, ResetSavesIntoTheOpenBundleAndEmptiesTheTab) {
  current().name = "Kept";
  tab().last_output = "/tmp/a.png";
  tab().camera_override = RenderCamera{};
  tab().running_render = RunningRender{"/tmp/a.png", core::new_job_handle("Render image")};
  // Any value will do here; what matters is that the fields differ from a fresh tab, so that the
  // checks below prove a reset.
  tab().preparation = 5;
  tab().tab = RenderTab::Output;
  // Copied before the reset, so the path to the old bundle does not depend on what the reset does
  // to the state.
  fs::path const root = state_->workspace->dataset->root();
  reset_render_tab(*state_);
  // The file is named after the composition, so the name Kept set above leads to Kept.json.
  auto stored = compose::read_composition_file(root / "renders" / "Kept.json");
  ASSERT_TRUE(stored) << "the composition is written into the bundle open before";
  EXPECT_EQ(stored->name, "Kept");
  RenderTabState const fresh;
  EXPECT_FALSE(tab().current);
  EXPECT_FALSE(tab().saved_copy);
  EXPECT_FALSE(tab().prepared);
  EXPECT_FALSE(tab().preparation);
  EXPECT_FALSE(tab().running_render);
  EXPECT_FALSE(tab().last_output);
  EXPECT_FALSE(tab().camera_override);
  EXPECT_FALSE(tab().play_start);
  EXPECT_TRUE(tab().composition_names.empty());
  EXPECT_TRUE(tab().incoming_frames.empty());
  EXPECT_EQ(tab().tab, fresh.tab);
}

TEST_F(LaunchRender, ScenePreparationAnswersOnlyTheRequestedKey) {
  std::uint64_t const key = scene_key(current());
  tab().prepared.reset();
  tab().preparation = key;
  // A late answer for a key no longer wanted must not end the wait for the current one, nor store
  // its result.
  apply_scene_prepared(*state_, std::string("layout: gone"), key + 1);
  EXPECT_EQ(tab().preparation, key) << "an answer for another key is not this one";
  apply_scene_prepared(*state_, std::string("layout: gone"), key);
  EXPECT_FALSE(tab().preparation);
  ASSERT_TRUE(tab().preparation_failure);
  // The failure keeps its key, which ties the message to the scene that was asked for.
  EXPECT_EQ(tab().preparation_failure->key, key);
  EXPECT_EQ(tab().preparation_failure->message, "layout: gone");

  tab().preparation = key;
  auto scene = std::make_shared<compose::PreparedScene const>();
  // The same call takes either an error text or a scene. A success after a failure stores the
  // scene and clears the old failure.
  apply_scene_prepared(*state_, compose::PreparedSceneHandle(scene), key);
  ASSERT_TRUE(tab().prepared);
  EXPECT_EQ(tab().prepared->key, key);
  // Compares pointers: the tab holds the very scene that was delivered, not a copy.
  EXPECT_EQ(tab().prepared->scene, scene);
  EXPECT_FALSE(tab().preparation_failure);
}

}  // namespace
}  // namespace orbel::app::render

namespace orbel::app::render {
namespace {

TEST(CancelRunningRender, RaisesTheFlagAndMarksCancellingUnlessFinished) {
  struct Case {
    std::uint8_t before, after;
  };
  // A running job becomes cancelling and a second cancel changes nothing. Failed and succeeded are
  // final, so they keep their state even though the flag is raised; overwriting them would make an
  // ended job look active again.
  for (auto const c : {Case{core::kProgressRunning, core::kProgressCancelling},
                       Case{core::kProgressCancelling, core::kProgressCancelling},
                       Case{core::kProgressFailed, core::kProgressFailed},
                       Case{core::kProgressSucceeded, core::kProgressSucceeded}}) {
    RenderTabState tab;
    tab.running_render = RunningRender{"/tmp/a.png", core::new_job_handle("Render image")};
    core::progress_set_state(tab.running_render->job.progress, c.before);
    cancel_running_render(tab);
    EXPECT_TRUE(tab.running_render->job.cancel_requested());
    // The cast prints the state as a number; a std::uint8_t would be streamed as a character.
    EXPECT_EQ(core::progress_snapshot(tab.running_render->job.progress).state, c.after) << int(c.before);
  }
}

TEST_F(LaunchRender, PruningKeepsTheSixNewestFinishedJobsAndEveryRunningOne) {
  std::vector<core::JobHandle> jobs;
  // The fixture's spawner never runs the bodies, so all nine jobs stay running until their state
  // is set by hand.
  for (int i = 0; i < 9; ++i)
    jobs.push_back(start_job(state_->job_list, fmt::format("job {}", i),
                             [](JobContext const&) -> core::Result<std::optional<JobMsg>> { return std::nullopt; }));
  // Leaves job 4 running and finishes the other eight, the even ones as succeeded and the odd ones
  // as failed, so both kinds count as finished.
  for (int i = 0; i < 9; ++i)
    if (i != 4) core::progress_set_state(jobs[i].progress, i % 2 ? core::kProgressFailed : core::kProgressSucceeded);
  EXPECT_TRUE(any_job_running(state_->job_list));
  prune_finished_jobs(state_->job_list);
  std::vector<std::string> labels;
  for (auto const& job : state_->job_list.jobs()) labels.push_back(core::progress_snapshot(job.progress).label);
  // The finished jobs are 0, 1, 2, 3, 5, 6, 7 and 8. The six newest start at 2, so 0 and 1 go, and
  // job 4 stays without using up one of the six places.
  EXPECT_EQ(labels, (std::vector<std::string>{"job 2", "job 3", "job 4", "job 5", "job 6", "job 7", "job 8"}))
      << "the six newest finished and the running one, oldest first";
  // The handle kept in the test shares its progress with the entry in the list, so this ends the
  // last running job there too.
  core::progress_set_state(jobs[4].progress, core::kProgressCancelled);
  EXPECT_FALSE(any_job_running(state_->job_list));
}

}  // namespace
}  // namespace orbel::app::render
