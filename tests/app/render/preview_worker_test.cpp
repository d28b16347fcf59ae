// The live preview and checked-frame workers with a renderer that holds each
// render until released (polling its stop test meanwhile), so that the
// requests, aborts, abandonments and the hand-over can be ordered.
#include "app/render/preview_worker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/render/compositions.hpp"
#include "app/render/launch.hpp"
#include "app/render/stage.hpp"
#include "app/render/workspace.hpp"
#include "app/state/app_state.hpp"
#include "app/kit/facade.hpp"
#include "app/kit/kit_test_support.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/render/render_test_support.hpp"

namespace orbel::app::render {
namespace {

using namespace std::chrono_literals;


// What the fake renderer did, shared with the test.
struct Gate {
  // Guards the fields below once a worker runs. wait() calls its predicate with it held, so a
  // predicate must not lock it again.
  std::mutex mutex;
  std::condition_variable changed;
  // Stays true once set, so later renders pass straight through without asking their stop test.
  bool open = false;
  bool fail = false;
  // Request numbers from live and checked renders alike; a render that fails through `fail` is in
  // `started` only.
  std::vector<std::uint64_t> started, finished, aborted;
  int renderers_alive = 0;

  template <class Pred>
  bool wait(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, pred);
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
};

// Notes each request, then blocks the worker's thread at the gate until release() or a stop. The
// count of live instances tells a test whether the workers have ended.
class HeldRenderer final : public ::orbel::app::PreviewRenderer {
 public:
  explicit HeldRenderer(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {
    std::lock_guard lock(gate_->mutex);
    ++gate_->renderers_alive;
  }
  ~HeldRenderer() override {
    {
      std::lock_guard lock(gate_->mutex);
      --gate_->renderers_alive;
    }
    gate_->changed.notify_all();
  }
  core::Result<std::shared_ptr<::orbel::app::PreviewFrame const>> render(::orbel::app::PreviewRequest const& request,
                                                                         std::function<bool()> const& stop) override {
    // The settings arrive type-erased and the cast is unchecked: they must point to this
    // namespace's PreviewRequest.
    auto const& wanted = *static_cast<PreviewRequest const*>(request.settings.get());
    std::unique_lock lock(gate_->mutex);
    gate_->started.push_back(wanted.seq);
    gate_->changed.notify_all();
    // A newer or abandoned request does not signal this condition variable, so the 1 ms timeout is
    // what gets stop() asked again. Each wait gives up the mutex, which lets the test read the
    // lists and call release(); stop() itself runs with the mutex held and must not touch the
    // gate.
    while (!gate_->open) {
      if (stop()) {
        gate_->aborted.push_back(wanted.seq);
        gate_->changed.notify_all();
        return std::unexpected(core::CoreError::cancelled());
      }
      gate_->changed.wait_for(lock, 1ms);
    }
    if (gate_->fail) return std::unexpected(core::CoreError::message("shader failed"));
    gate_->finished.push_back(wanted.seq);
    gate_->changed.notify_all();
    // Four bytes per pixel: a checked frame of 64 × 36 gets 64 · 36 · 4 = 9216 bytes.
    std::vector<std::uint8_t> rgba(std::size_t{wanted.settings.width} * wanted.settings.height * 4, 7);
    compose::RenderStats stats;
    stats.render_ms = 12.0;
    return make_preview_frame(wanted, std::move(rgba), stats);
  }

 private:
  std::shared_ptr<Gate> gate_;
};

// No window loop runs here: each test moves messages and makes the stage's calls by hand, which
// fixes their order.
class PreviewWorkers : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    state_ = std::make_unique<AppState>(no_resources());
    ASSERT_TRUE(open_view_composition(*state_, plain(3, {{0, 1}, {1, 2}})));
    ASSERT_TRUE(tab().current);
    tab().current->output.width = 64;
    tab().current->output.height = 36;
    // An empty scene under the current composition's key lets requests go out without preparing a
    // real one; the held renderer never reads it. The key has to match, or start_check_frame does
    // nothing.
    tab().prepared = PreparedEntry{scene_key(*tab().current), std::make_shared<compose::PreparedScene const>()};
    state_->preview_renderer = [gate = gate_]() -> core::Result<std::unique_ptr<::orbel::app::PreviewRenderer>> {
      return std::make_unique<HeldRenderer>(gate);
    };
    // Makes up a texture of the asked size without uploading, so a frame can become an image with
    // no GPU.
    state_->make_gui_texture = [](std::span<std::uint8_t const>, std::uint32_t w, std::uint32_t h,
                                  std::string_view) -> std::optional<GuiTexture> { return GuiTexture{1, w, h, {}}; };
  }
  void TearDown() override {
    // A test that ended early may have left a render held; opening the gate first lets it run on
    // while the state goes.
    gate_->release();
    state_.reset();
    ViewBundles::TearDown();
  }

  RenderTabState& tab() { return state_->render_tab; }

  // The next result message, or none within the wait.
  std::optional<JobMsg> next_message(std::chrono::milliseconds wait = 20s) {
    // Takes the message off the queue, so a test that wants the state to see it has to send it
    // back through result_tx.
    return state_->result_rx.receive_for(wait);
  }
  // Sends a live request for a stage of w × h pixels (as the stage does).
  void live(std::uint32_t w, std::uint32_t h) { request_live_preview(*state_, {w, h}); }

  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  std::unique_ptr<AppState> state_;
};

TEST_F(PreviewWorkers, OnlyTheNewestOfSeveralRequestsIsRendered) {
  live(100, 50);
  live(101, 50);
  live(102, 50);
  EXPECT_EQ(tab().live_request.seq, 3u);
  // The worker may take the second request before the third is sent; it is
  // held at the gate until it has moved on to the newest, so the gate opens
  // on that one only.
  ASSERT_TRUE(gate_->wait([&] { return !gate_->started.empty() && gate_->started.back() == 3; }));
  gate_->release();
  auto m = next_message();
  ASSERT_TRUE(m);
  auto const& frame = std::get<msg::PreviewRendered>(m->payload).frame;
  EXPECT_EQ(frame->info.seq, 3u);
  EXPECT_EQ(frame->info.width, 102u);
  EXPECT_EQ(frame->info.kind, kLivePreview);
  EXPECT_EQ(frame->info.supersample, 2u) << "a small scene is supersampled 2×2";
  EXPECT_FALSE(next_message(200ms)) << "nothing else is delivered, not even a notice";
  // What becomes of requests 1 and 2 depends on timing: each is either replaced before it starts
  // or aborted at the gate, but neither may finish.
  std::lock_guard lock(gate_->mutex);
  EXPECT_EQ(gate_->finished, std::vector<std::uint64_t>{3});
}

TEST_F(PreviewWorkers, ANewerRequestAbortsTheRenderInProgressSilently) {
  live(100, 50);
  // Without this wait the second request could replace the first before the worker took it, and
  // nothing would be aborted.
  ASSERT_TRUE(gate_->wait([&] { return gate_->started.size() == 1; }));
  live(120, 60);
  // The gate opens only after the abort: an open gate skips the stop test, and request 1 could
  // finish.
  ASSERT_TRUE(gate_->wait([&] { return gate_->aborted.size() == 1; }));
  gate_->release();
  auto m = next_message();
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<msg::PreviewRendered>(m->payload).frame->info.seq, 2u);
  EXPECT_FALSE(next_message(200ms));
  std::lock_guard lock(gate_->mutex);
  EXPECT_EQ(gate_->aborted, std::vector<std::uint64_t>{1});
  EXPECT_EQ(gate_->finished, std::vector<std::uint64_t>{2});
}

TEST_F(PreviewWorkers, AFailedRenderIsReportedAsAPreviewNotice) {
  gate_->fail = true;
  gate_->release();
  live(100, 50);
  auto m = next_message();
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<msg::Failed>(m->payload).text, "preview: shader failed");
  EXPECT_TRUE(tab().live_request.pending) << "pending until a later frame or request";
}

TEST_F(PreviewWorkers, ACheckedFrameArrivesAtTheOutputsSizeAndBecomesCurrent) {
  gate_->release();
  tab().current->output.quality = viewmodel::Quality::High;
  start_check_frame(*state_);
  ASSERT_TRUE(tab().check_request.pending);
  EXPECT_EQ(tab().check_request.preview_key, preview_key(tab(), *tab().current));
  auto m = next_message();
  ASSERT_TRUE(m);
  // Put back for poll_job_results, which only queues the frame in incoming_frames;
  // take_preview_frames then makes the image and settles the request.
  state_->result_tx.send(std::move(*m));
  poll_job_results(*state_);
  ASSERT_EQ(tab().incoming_frames.size(), 1u);
  take_preview_frames(tab(), state_->make_gui_texture, state_->gui_texture_limit);
  ASSERT_TRUE(tab().checked_image);
  EXPECT_FALSE(tab().check_request.pending);
  EXPECT_EQ(tab().checked_image->info.width, 64u);
  EXPECT_EQ(tab().checked_image->info.height, 36u);
  EXPECT_EQ(tab().checked_image->info.quality, static_cast<std::uint8_t>(viewmodel::Quality::High));
}

TEST_F(PreviewWorkers, ALookChangeAbandonsTheCheckAndItsLateFrameIsDiscarded) {
  gate_->release();
  start_check_frame(*state_);
  ASSERT_TRUE(tab().check_request.pending);
  test::GuiHarness gui;
  gui.frame([&] { test::in_window([&] { check_frame_button(*state_); }); });
  EXPECT_TRUE(shown("Checking…"));

  auto late = next_message();  // rendered before the change was seen
  ASSERT_TRUE(late);
  tab().current->look.node_scale += 0.5f;
  live(0, 0);  // the stage's frame: no preview at this size, but the check is abandoned
  EXPECT_FALSE(tab().check_request.pending);
  gui.frame([&] { test::in_window([&] { check_frame_button(*state_); }); });
  EXPECT_TRUE(shown("Check frame"));

  // No check is pending by now, so the frame has no request to answer and does not become the
  // checked image.
  state_->result_tx.send(std::move(*late));
  poll_job_results(*state_);
  take_preview_frames(tab(), state_->make_gui_texture, state_->gui_texture_limit);
  EXPECT_FALSE(tab().checked_image) << "a frame for an abandoned check is not shown";
}

TEST_F(PreviewWorkers, AnAbandonedCheckStopsItsRender) {
  start_check_frame(*state_);
  // The gate stays closed for the whole test, so the render can end only through its stop test.
  ASSERT_TRUE(gate_->wait([&] { return gate_->started.size() == 1; }));
  tab().current->look.node_scale += 0.5f;
  live(0, 0);
  ASSERT_TRUE(gate_->wait([&] { return gate_->aborted.size() == 1; }));
  EXPECT_FALSE(next_message(200ms));
}

TEST_F(PreviewWorkers, CheckFrameDoesNothingWithoutTheSceneOfThisComposition) {
  // Flipping one bit gives a key that differs from the composition's whatever its value; further
  // down there is no scene at all.
  tab().prepared->key ^= 1;
  start_check_frame(*state_);
  EXPECT_FALSE(tab().check_request.pending);
  EXPECT_FALSE(tab().preview_workers[kCheckedFrame]) << "no worker is started";
  tab().prepared.reset();
  start_check_frame(*state_);
  EXPECT_FALSE(tab().check_request.pending);
}

TEST_F(PreviewWorkers, DroppedWorkersDeliverTheFrameInProgressThenEnd) {
  live(100, 50);
  start_check_frame(*state_);
  // Live and checked frames have a worker each, so both renders can be held at once, and both must
  // be under way before the reset.
  ASSERT_TRUE(gate_->wait([&] { return gate_->started.size() == 2; }));
  reset_render_tab(*state_);
  EXPECT_FALSE(tab().preview_workers[kLivePreview] || tab().preview_workers[kCheckedFrame]);
  EXPECT_FALSE(tab().current);
  gate_->release();
  std::vector<std::uint8_t> kinds;
  for (int i = 0; i < 2; ++i) {
    auto m = next_message();
    ASSERT_TRUE(m);
    kinds.push_back(std::get<msg::PreviewRendered>(m->payload).frame->info.kind);
  }
  // The two threads may deliver in either order; the expected list needs kLivePreview to be the
  // smaller value.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{kLivePreview, kCheckedFrame}));
  // A renderer may outlive the delivery of its frame, hence a wait rather than a plain read of the
  // count.
  EXPECT_TRUE(gate_->wait([&] { return gate_->renderers_alive == 0; })) << "both threads end";
}

}  // namespace
}  // namespace orbel::app::render
