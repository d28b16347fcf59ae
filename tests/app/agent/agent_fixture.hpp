#pragma once
// A real bundle shown in an AppState without a window: the positions given,
// a canvas of 800 × 600 pixels at one pixel per point, the camera fitted and
// the first view committed. Agent folders (profiles, runtime) are private to
// each test.
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/agent/bridge.hpp"
#include "control/service.hpp"
#include "app/state/app_state.hpp"
#include "app/state/history.hpp"
#include "app/state/view_diff.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/two_node_workspace.hpp"
#include "app/support/view_bundle.hpp"
#include "render/canvas_fixtures.hpp"
#include "scoped_env.hpp"

namespace orbel::app::testing {

inline constexpr std::array<const char*, 2> kAgentEnv = {"ORBEL_AGENT_RUNTIME_DIR", "ORBEL_AGENT_DIR"};

class AgentFolders {
 public:
  AgentFolders() {
    static int serial = 0;
    base_ = std::filesystem::path("/tmp") / ("oa" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    std::filesystem::remove_all(base_);
    std::filesystem::create_directories(base_);
    env_.emplace(kAgentEnv, std::map<std::string, std::string>{{"ORBEL_AGENT_RUNTIME_DIR", runtime().string()},
                                                               {"ORBEL_AGENT_DIR", agent().string()}});
  }
  ~AgentFolders() {
    env_.reset();
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  std::filesystem::path runtime() const { return base_ / "run"; }
  std::filesystem::path agent() const { return base_ / "agent"; }
  std::filesystem::path instances() const { return runtime() / "instances"; }

 private:
  std::filesystem::path base_;
  std::optional<test::ScopedEnv> env_;
};

class AgentHostTest : public ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    test::TestHome::get().reset();
    auto options = no_resources();
    options.clock = clock_;
    state_ = std::make_unique<AppState>(std::move(options));
    state_->canvas_size = {800.0f, 600.0f};
    state_->window_size = {800.0f, 600.0f};
  }
  void TearDown() override {
    state_.reset();
    ViewBundles::TearDown();
  }

  // Shows `dataset` at `positions` (one per node) with the camera fitted and
  // the first view committed.
  void show(store::DatasetHandle dataset, render::Positions positions) {
    auto const n = positions.size();
    auto ws = test::scene_workspace(std::move(dataset), std::move(positions),
                                    render::testing::make_mapping(std::vector<float>(n, 0.5f)));
    ASSERT_TRUE(ws);
    ws->layout_slot = "main";
    ws->camera.zoom = fit_zoom(ws->scene.get(), state_->canvas_size);
    ws->camera.center = {0, 0};
    ws->camera_fitted = true;
    // A newly opened dataset starts its own history.
    history_reset(state_->history);
    state_->pending_snapshot.reset();
    state_->workspace = std::move(*ws);
    (void)settle_view(*state_);
    ASSERT_TRUE(state_->history.current);
  }

  // Four nodes on the corners of [-1, 1]², three edges.
  void show_square() {
    show(bundle({{"a", "left", 1.0}, {"b", "left", 2.0}, {"c", "right", 3.0}, {"d", std::nullopt, 4.0}},
                {{0, 1}, {1, 2}, {2, 3}}),
         {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
  }

  Workspace& ws() { return *state_->workspace; }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::unique_ptr<AppState> state_;
};

// Whether the opened map and the agent session are both up, as an agent
// test waits for them before it connects.
inline bool agent_session_ready(AppState const& state) {
  return state.workspace && state.workspace->scene && state.workspace->packet && state.agent_bridge &&
         state.agent_bridge->service && state.agent_bridge->service->session;
}

// Runs the window, its clock a frame ahead at each pass, until the map and
// the agent session are up (the layout is computed on a job thread: waited
// for as a user waits), for at most a minute.
inline bool run_until_agent_session(test::AppDriver& driver) {
  using namespace std::chrono_literals;
  return driver.run_until(
      [&] {
        driver.clock().advance(16ms);
        return agent_session_ready(driver.state());
      },
      60s);
}

}  // namespace orbel::app::testing
