// Agents' previews drawn by the real window on Mesa's software renderer: the
// image size and its shrinking under the inline limit, stale and unprepared
// views, and a PNG that an outside decoder (python3-PIL) reads back as the
// pixels the renderer produced.
#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent_fixture.hpp"
#include "app/agent/bridge.hpp"
#include "app/agent/host.hpp"
#include "app/agent/previews.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/job_runs.hpp"
#include "control/service.hpp"
#include "core/json/json.hpp"
#include "core/png_writer.hpp"
#include "peer_script.hpp"
#include "render/filter.hpp"

namespace orbel::app::agent {
namespace {

namespace fs = std::filesystem;
namespace ca = control_api;
using namespace std::chrono_literals;

// The scale is the requested longest side divided by the longer canvas side, and it applies to
// both sides. For 1600 by 900 at 1960 that is 1.225, and 900 * 1.225 = 1102.5 becomes 1103.
TEST(PreviewSize, LongestSideScalesTheCanvasRoundingHalvesAway) {
  struct Case {
    std::array<float, 2> canvas;
    std::uint32_t longest;
    PreviewSize size;
  };
  std::vector<Case> const cases = {
      {{1600, 900}, 4000, {4000, 2250, 2.5}},
      {{1600, 900}, 2800, {2800, 1575, 1.75}},
      {{1600, 900}, 1960, {1960, 1103, 1.225}},  // 1102.5
      {{900, 1600}, 1280, {720, 1280, 0.8}},
      {{3000, 1}, 100, {100, 1, 100.0 / 3000}},  // never below one pixel
  };
  for (auto const& c : cases) {
    auto const got = preview_size(c.canvas, c.longest);
    EXPECT_EQ(got.width, c.size.width) << c.longest;
    EXPECT_EQ(got.height, c.size.height) << c.longest;
    // The scale is reported as the exact ratio, not worked out again from the rounded size: 1.225
    // for the third case, although 1103 / 900 is slightly more.
    EXPECT_DOUBLE_EQ(got.scale, c.size.scale);
  }
}

// What the test's encoder does: record the sizes asked for and either encode
// for real (keeping the pixels and bytes) or pretend the PNG is too big.
struct Rig {
  // One entry for each encoding attempt, in order, so a test can see both how often a preview was
  // rendered and how it shrank.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  bool oversized = false;
  std::vector<std::uint8_t> pixels;
  std::string png;
  // When set, it replaces the window's canvas size each time previews are answered, at one pixel
  // per point, which makes the expected sizes independent of the window.
  std::optional<std::array<float, 2>> canvas;
};

class Previews : public app::testing::ViewBundles {
 protected:
  // Assertions in here return from start() only, so tests call it inside ASSERT_NO_FATAL_FAILURE.
  // Otherwise they would go on without a ready session.
  void start() {
    test::TestHome::get().reset();
    auto ds = plain(6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}});
    test::DriverOptions options;
    options.start_path = ds->root().string();
    // Installed before the hook below is assigned, so that the test's own hook is the one that
    // stays. The hook shares ownership of the rig.
    install_agent_services(options.services);
    options.services.service_agent_gpu_requests = [rig = rig_](AppState& s, gpu::GpuContext const& g,
                                                               render::CanvasRenderer& c, SurfaceFormat) {
      if (rig->canvas) {
        s.canvas_size = *rig->canvas;
        s.pixels_per_point = 1.0f;
      }
      answer_previews(s, g, c, [rig](std::uint32_t w, std::uint32_t h, std::span<std::uint8_t const> px) {
        rig->sizes.emplace_back(w, h);
        // One byte above the limit is the smallest size that has to be refused. The pixels and the
        // PNG in the rig stay untouched in this mode.
        if (rig->oversized) return core::Result<std::string>(std::string(kInlinePngLimit + 1, 'x'));
        rig->pixels.assign(px.begin(), px.end());
        auto png = core::encode_png_bytes(w, h, core::PngColour::Rgba, px);
        if (png) rig->png = *png;
        return png;
      });
    };
    driver_ = std::make_unique<test::AppDriver>(std::move(options));
    auto& state = driver_->state();
    // The layout is computed on a job thread: wait for it in wall time.
    ASSERT_TRUE(driver_->run_until([&] { return testing::agent_session_ready(state); }, 60s))
        << ::testing::PrintToString(test::notice_texts(state));
  }
  AppState& state() { return driver_->state(); }
  // Valid only after start() has succeeded, because it dereferences the bridge and the service
  // without checking either.
  control::ControlService& service() { return *state().agent_bridge->service; }
  std::uint64_t revision() { return service().session->view_revision; }

  // Queues a preview directly, without a client request: a job record first, then the pending
  // entry with the same id, which is how ended() finds the outcome later. The static counter keeps
  // ids distinct across the tests of one process.
  std::string ask(std::uint64_t revision, std::uint32_t longest) {
    static int serial = 0;
    std::string const id = "job_preview_" + std::to_string(++serial);
    control::JobRecord job;
    job.job_id = id;
    job.session_id = service().session->session_id;
    job.kind = "preview";
    service().jobs->insert_job(job);
    service().previews.push_back(control::PendingPreview{id, job.session_id, control::JobClock::now(), revision, longest,
                                                          service().profiles->names().front()});
    return id;
  }
  std::optional<control::JobRecord> ended(std::string const& id) {
    auto r = service().jobs->record(id);
    if (r && control::job_state_finished(r->state)) return r;
    return std::nullopt;
  }
  // The result of run_until is dropped because r already tells it: it stays empty when the job has
  // not ended by the time the driver gives up. Callers therefore assert on it before reading.
  std::optional<control::JobRecord> step_until_ended(std::string const& id) {
    std::optional<control::JobRecord> r;
    driver_->run_until([&] { return (r = ended(id)).has_value(); });
    return r;
  }

  // Members are destroyed in reverse order, so the driver goes first, while the folders and the
  // rig still exist.
  app::testing::AgentFolders folders_;
  std::shared_ptr<Rig> rig_ = std::make_shared<Rig>();
  std::unique_ptr<test::AppDriver> driver_;
};

TEST_F(Previews, ShrinkingUnderTheInlineLimitThenRefused) {
  ASSERT_NO_FATAL_FAILURE(start());
  rig_->canvas = std::array<float, 2>{1600, 900};
  rig_->oversized = true;
  auto const id = ask(revision(), 4000);
  auto r = step_until_ended(id);
  ASSERT_TRUE(r);
  // Each retry asks for 0.7 of the previous longest side: 4000, 2800, 1960. The third attempt is
  // the last, and after it the job ends with an error.
  EXPECT_EQ(rig_->sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4000, 2250}, {2800, 1575}, {1960, 1103}}));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code, ca::ErrorCode::ResourceLimit);
  EXPECT_EQ(r->error->message, "the preview does not fit the inline size limit");
  EXPECT_TRUE(r->error->retryable);
  EXPECT_TRUE(service().previews.empty());
}

TEST_F(Previews, StaleRevisionsAndUnpreparedViews) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto const now = revision();
  // A revision the view does not have is answered at once with the current one, so the asker knows
  // what to request next. No rendering happens for it.
  auto stale = step_until_ended(ask(now + 7, 640));
  ASSERT_TRUE(stale && stale->error);
  EXPECT_EQ(stale->error->code, ca::ErrorCode::StaleRevision);
  EXPECT_EQ(stale->error->current_view_revision, now);
  EXPECT_EQ(stale->error->recovery, std::string(kStalePreviewRecovery));
  EXPECT_TRUE(rig_->sizes.empty()) << "nothing rendered";

  // The display filters change and are not evaluated: the request waits.
  auto& ws = *state().workspace;
  ws.predicates = {render::Predicate{render::Field{render::Field::Kind::InDegree, ""}, render::PredicateOp::Ge, "1"}};
  ++ws.filter_generation;
  driver_->steps(2);  // the service takes the new view revision
  // The revision is read after the two steps above. Taken earlier, it would be the one from before
  // the filter change, and the request would end as stale instead of waiting.
  auto const waiting = ask(revision(), 640);
  driver_->steps(3);
  // The waiting time runs on the driver's clock, so no real time passes: 19 s is still within the
  // limit of 20 s, and the 2 s added below make it 21.
  driver_->clock().advance(19s);
  driver_->steps(3);
  EXPECT_FALSE(ended(waiting)) << "still within 20 s";
  driver_->clock().advance(2s);
  auto late = step_until_ended(waiting);
  ASSERT_TRUE(late && late->error);
  EXPECT_EQ(late->error->code, ca::ErrorCode::NotReady);
  EXPECT_EQ(late->error->message, "the view did not finish preparing (style, filters or layout) in time");

  // Asked again while unprepared, answered once the mask is there.
  auto const again = ask(revision(), 640);
  driver_->steps(2);
  EXPECT_FALSE(ended(again));
  // Evaluated with the workspace's current generation, which is what lets the waiting request go
  // ahead. The view revision it asked for is still the current one.
  auto masks = render::evaluate_filter_mask(*ws.dataset, ws.predicates, ws.edge_view, nullptr, ws.filter_generation);
  ASSERT_TRUE(masks);
  ws.display_filter = std::make_shared<render::DisplayMasks const>(std::move(*masks));
  auto done = step_until_ended(again);
  // Read only for the failure message below, where 999 means that there is no mask at all.
  auto const r = DesktopHost(state()).readiness();
  ASSERT_TRUE(done) << r.scene_ready << r.mapping_ready << r.mask_ready << r.packet_ready << " gen "
                    << state().workspace->filter_generation << " mask "
                    << (state().workspace->display_filter ? state().workspace->display_filter->generation : 999);
  EXPECT_FALSE(done->error) << done->error->message;
  EXPECT_EQ(done->state, ca::JobStateName::Completed);

  // The dataset closes with a request queued: the request ends unrendered
  // and leaves the queue.
  auto const rendered = rig_->sizes.size();
  auto const orphan = ask(revision(), 640);
  state().workspace.reset();
  auto gone = step_until_ended(orphan);
  ASSERT_TRUE(gone && gone->error);
  EXPECT_EQ(gone->error->code, ca::ErrorCode::JobInterrupted);
  EXPECT_EQ(gone->error->message, "the dataset was closed in Orbel");
  driver_->steps(2);
  EXPECT_TRUE(service().previews.empty());
  EXPECT_EQ(rig_->sizes.size(), rendered);
}

TEST_F(Previews, RealPngDecodedByPythonPilMatchesTheReadBack) {
  if (auto why = test::python_module_missing("PIL"); !why.empty()) GTEST_SKIP() << why;
  ASSERT_NO_FATAL_FAILURE(start());
  auto r = step_until_ended(ask(revision(), 320));
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->error) << r->error->message;
  ASSERT_EQ(rig_->sizes.size(), 1u);
  auto const [w, h] = rig_->sizes[0];
  // The canvas is the driver's own here, so only the longer side is known in advance. The other is
  // taken from the recorded size.
  EXPECT_EQ(std::max(w, h), 320u);
  ASSERT_TRUE(r->result);
  // The provenance travels with the stored preview.
  auto const meta = json::write_compact(*r->result).value_or("");
  // Matched as pieces of compact JSON, so spacing and the order of entries within each piece
  // matter, but not where the piece stands.
  for (std::string const& part : {std::string(R"("renderer":"orbel canvas renderer, offscreen")"),
                                 fmt::format(R"("pixels":[{},{}])", w, h),
                                 std::string(R"("includes":["nodes and edges with the view's style, mapping, filters and marks"])"),
                                 std::string(R"x("omits":["node labels (drawn by the interface, not the graph renderer)")x")})
    EXPECT_NE(meta.find(part), std::string::npos) << part << "\n" << meta;
  fs::path const png = folders_.agent() / "preview-check.png";
  fs::create_directories(png.parent_path());
  { std::ofstream(png, std::ios::binary) << rig_->png; }
  // The stream above is a temporary that closes at the end of its statement, so the file is
  // complete before the peer opens it.
  auto out = test::run_peer(test::kPython, "app", "preview_pil.py", png.string());
  ASSERT_TRUE(out) << "the PIL peer failed";
  EXPECT_EQ(*out, std::to_string(w) + " " + std::to_string(h) + " RGBA\n");
  // The peer leaves its decoded pixels beside the PNG under the added suffix .rgba. They must
  // equal the renderer's bytes exactly, which also checks channel and row order.
  std::ifstream in(png.string() + ".rgba", std::ios::binary);
  std::vector<std::uint8_t> decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(decoded, rig_->pixels);
  // Guards against an empty picture: two buffers of zeros would be equal too, so at least one byte
  // has to differ from zero.
  EXPECT_NE(std::ranges::count(rig_->pixels, std::uint8_t{0}), static_cast<std::ptrdiff_t>(rig_->pixels.size()));
}

}  // namespace
}  // namespace orbel::app::agent
