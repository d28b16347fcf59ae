// The central state: construction without resources, notices, the drain of
// the job channel and the packet builder.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "app/state/app_state.hpp"
#include "core/log.hpp"
#include "render/scene.hpp"
#include "app/support/log_capture.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"

namespace orbel::app {
namespace {

using namespace std::chrono_literals;

// Pins the starting values that code may rely on before a dataset is opened. The home is reset
// first because the preferences are expected to equal the defaults.
TEST(AppStateBuild, WithoutResourcesAndBeforeAnyDataset) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  EXPECT_FALSE(state.sample_channel_network);
  EXPECT_FALSE(state.sample_night_sky);
  EXPECT_FALSE(state.sample_social_media);
  EXPECT_FALSE(state.acknowledgements_path);
  EXPECT_FALSE(state.workspace);
  EXPECT_EQ(state.prefs, Prefs{});
  EXPECT_EQ(state.canvas_size, (std::array<float, 2>{1.0f, 1.0f}));
  EXPECT_FLOAT_EQ(state.lens_radius, 140.0f);
  // Usable without a dataset: the drain and the job list work.
  EXPECT_FALSE(poll_job_results(state));
  // A state without a workspace still has a channel and a job list, so callers need not check for
  // a workspace before they use these two.
  EXPECT_FALSE(any_job_running(state.job_list));
}

TEST(AppStateBuild, ResourcesBesideTheProgramAreFound) {
  auto const root = test::TestHome::get().root() / "install";
  std::filesystem::create_directories(root / "bin");
  // An empty folder of the right name is enough to set the flag; the contents are not looked at
  // during construction. Night Sky has no folder and stays off.
  std::filesystem::create_directories(root / "share" / "orbel" / "SocialMedia.orbel");
  std::ofstream(root / "share" / "orbel" / "Acknowledgements.html") << "<html/>";
  AppStateOptions o;
  o.program = root / "bin" / "Orbel";
  AppState state(std::move(o));
  EXPECT_TRUE(state.sample_social_media);
  EXPECT_FALSE(state.sample_night_sky);
  EXPECT_EQ(state.acknowledgements_path, root / "share" / "orbel" / "Acknowledgements.html");
}

TEST(Notices, KeepTheNewestEightAndLogOnlyErrors) {
  LogCapture log("orbel_app::state");
  // Kept as a second owner, so the test can move the time after the options were handed over. Time
  // stands still between the steps, which makes the comparison of the notice times certain.
  auto clock = std::make_shared<ManualClock>();
  AppStateOptions o = no_resources();
  o.clock = clock;
  AppState state(std::move(o));
  for (int i = 0; i < 9; ++i) {
    push_notice(state, "notice " + std::to_string(i), false);
    clock->advance(1ms);
  }
  ASSERT_EQ(state.notices.size(), 8u);
  // Nine notices for eight places: number 0 is dropped, so place i holds number i + 1.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(state.notices[i].text, "notice " + std::to_string(i + 1));
  EXPECT_LT(state.notices.front().time, state.notices.back().time);
  EXPECT_TRUE(log.lines().empty());
  push_notice(state, "layout: out of memory", true);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR layout: out of memory"});
  EXPECT_TRUE(state.notices.back().is_error);
}

TEST(JobDrain, MessagesBecomeNoticesAndStaleResultsAreDropped) {
  AppState state(no_resources());
  state.workspace.emplace();
  state.workspace->epoch = next_workspace_epoch();
  // Taken from the same counter, so it differs from the workspace's epoch. A packet that carries
  // it belongs to another workspace.
  Epoch const stale = next_workspace_epoch();
  auto packet = std::make_shared<render::VisiblePacket const>();
  state.result_tx.send(msg::Failed{"search: column missing"});
  state.result_tx.send(msg::Notice{"exported 3 nodes"});
  state.result_tx.send(msg::PacketBuilt{stale, packet});
  state.result_tx.send(msg::Finished{});
  // One call empties the channel and returns true because there was something in it. The notices
  // keep the order in which the messages were sent.
  EXPECT_TRUE(poll_job_results(state));
  ASSERT_EQ(state.notices.size(), 2u);
  EXPECT_EQ(state.notices[0].text, "search: column missing");
  EXPECT_TRUE(state.notices[0].is_error);
  EXPECT_EQ(state.notices[1].text, "exported 3 nodes");
  EXPECT_FALSE(state.notices[1].is_error);
  EXPECT_FALSE(state.workspace->packet);
  // A packet of the scene and style columns shown is kept.
  state.workspace->scene = std::make_shared<render::Scene const>();
  state.workspace->style_columns = std::make_shared<render::StyleMapping const>();
  // Three things now fit: the epoch is the workspace's own, and both a scene and style columns are
  // present. The packet is passed on by pointer, so the same object has to arrive.
  state.result_tx.send(msg::PacketBuilt{state.workspace->epoch, packet});
  EXPECT_TRUE(poll_job_results(state));
  EXPECT_EQ(state.workspace->packet, packet);
  EXPECT_TRUE(state.workspace->packet_ready);
  // The channel is empty again, so the drain reports that nothing changed.
  EXPECT_FALSE(poll_job_results(state));
}

// The builder is held on its first request until three more are queued.
TEST(PacketBuilder, CoalescesToTheNewestAndSurvivesAFailedBuild) {
  LogCapture log("orbel_app::state");
  // The builder's thread uses these latches and the list below by reference. They are declared
  // before the state, so they are destroyed after it.
  std::latch first_started(1), release_first(1);
  std::atomic<int> builds{0};
  std::mutex seen_mutex;
  std::vector<double> seen;
  AppStateOptions o = no_resources();
  o.build_packet = [&](PacketJob const& job) {
    int const n = builds.fetch_add(1);
    {
      std::lock_guard lock(seen_mutex);
      seen.push_back(job.request.zoom);
    }
    // The first build waits until the other requests are queued and then fails, so one run covers
    // both the merging of requests and the recovery from an exception.
    if (n == 0) {
      first_started.count_down();
      release_first.wait();
      throw std::runtime_error("no positions");
    }
    render::VisiblePacket p;
    p.zoom = job.request.zoom;
    return p;
  };
  AppState state(std::move(o));
  auto scene = std::make_shared<render::Scene const>();
  auto request = [&](double zoom) {
    PacketJob job;
    job.scene = scene;
    job.request.zoom = zoom;
    ASSERT_TRUE(send_packet_request(state, std::move(job)));
  };
  request(1.0);
  // Without this wait the builder might not have taken the first request yet. The later ones could
  // then replace it, and 1.0 would be missing from the list.
  first_started.wait();
  request(2.0);
  request(3.0);
  request(4.0);
  // The counter goes up once per request, including the one being built: 1 + 3 = 4.
  EXPECT_EQ(state.packet_generation->load(), 4u);
  release_first.count_down();
  // Read straight from the channel, since there is no workspace to receive the packet. The first
  // message is already the packet for 4.0, so the failed build sent no message of its own.
  auto built = state.result_rx.receive_for(60s);
  ASSERT_TRUE(built);
  auto const& packet = std::get<msg::PacketBuilt>(built->payload).packet;
  EXPECT_EQ(packet->zoom, 4.0);
  // The builder lowers the counter right after sending.
  for (int i = 0; i < 10000 && state.packet_generation->load() != 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(state.packet_generation->load(), 0u);
  {
    std::lock_guard lock(seen_mutex);
    // Requests 2.0 and 3.0 were replaced while the builder was held, so they were not built at
    // all.
    EXPECT_EQ(seen, (std::vector<double>{1.0, 4.0}));
  }
  // One line for the one failure; the exception's own text is not part of it.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR packet build failed; waiting for the next view"});
}

// The builder's thread has let go of what it held once the state is gone,
// also with a build in progress at the stop, so it cannot outlive what it
// uses (at the program's end, the statics).
TEST(PacketBuilder, EndsWithTheState) {
  for (bool building : {false, true}) {
    SCOPED_TRACE(building ? "a build in progress" : "idle");
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> const held = token;
    std::latch started(1), release(1);
    AppStateOptions o = no_resources();
    // The token moves into the function, which then holds the last strong reference. The weak
    // pointer expires only when the function itself has been destroyed.
    o.build_packet = [token = std::move(token), &started, &release](PacketJob const&) {
      // The latch may be counted down once, which holds because at most one request is sent per
      // round.
      started.count_down();
      release.wait();
      return render::VisiblePacket{};
    };
    auto state = std::make_unique<AppState>(std::move(o));
    if (building) {
      PacketJob job;
      job.scene = std::make_shared<render::Scene const>();
      ASSERT_TRUE(send_packet_request(*state, std::move(job)));
      started.wait();
      // The main thread is about to be busy in reset(), so another thread has to let the build go.
      // The delay makes it likely that the stop begins while the build is still waiting.
      std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        release.count_down();
      });
      state.reset();
      // Joined before the round ends, as the thread uses a latch that lives in this round.
      releaser.join();
    } else {
      state.reset();
    }
    // Checked right after the reset without any waiting: the function has to be gone by the time
    // the state's destructor returns.
    EXPECT_TRUE(held.expired());
  }
}

}  // namespace
}  // namespace orbel::app
