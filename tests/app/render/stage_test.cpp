#include "app/render/stage.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/render/compositions.hpp"
#include "app/render/launch.hpp"
#include "app/render/workspace.hpp"
#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "compose/store.hpp"

namespace orbel::app::render {
namespace {

using namespace std::chrono_literals;

class StageUpkeep : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    clock_ = std::make_shared<ManualClock>();
    AppStateOptions options = no_resources();
    options.clock = clock_;
    state_ = std::make_unique<AppState>(std::move(options));
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = plain(3, {{0, 1}, {1, 2}});
    ws.layout_slot = "main";
    state_->workspace = std::move(ws);
    auto built = build_composition_from_view(*state_);
    ASSERT_TRUE(built);
    install_composition(*state_, std::move(built->first));
    ASSERT_TRUE(tab().current && tab().saved_copy);
    state_->job_list.set_spawner([this](std::string name, std::function<void()>, FaultHandler) -> core::Status {
      threads_.push_back(name);
      return {};
    });
  }

  RenderTabState& tab() { return state_->render_tab; }
  std::filesystem::path file() const {
    return state_->workspace->dataset->root() / "renders" / (state_->render_tab.current->name + ".json");
  }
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
  clock_->advance(200ms);
  autosave_composition(*state_, false);
  EXPECT_EQ(stored_time(), 3.0);
}

TEST_F(StageUpkeep, PlaybackLoopsOverTheFilm) {
  tab().current->animation.duration = 10.0;
  tab().play_start = PlayStart{state_->now(), 9.5};
  clock_->advance(1s);
  advance_playback(*state_);
  EXPECT_NEAR(tab().current->time, 0.5, 1e-9);
}

TEST_F(StageUpkeep, AFailedPreparationIsRetriedOnlyForANewSceneKey) {
  ensure_scene_prepared(*state_);
  ASSERT_EQ(threads_, std::vector<std::string>{"job-Prepare render"});
  std::uint64_t const key = scene_key(*tab().current);
  EXPECT_EQ(tab().preparation, key);
  ensure_scene_prepared(*state_);
  EXPECT_EQ(threads_.size(), 1u) << "one preparation per key at a time";

  apply_scene_prepared(*state_, std::string("layout: missing"), key);
  ensure_scene_prepared(*state_);
  EXPECT_EQ(threads_.size(), 1u) << "a failure for this key is not retried";

  tab().current->layout = "other";
  ensure_scene_prepared(*state_);
  EXPECT_EQ(threads_.size(), 2u) << "a new key is prepared";
  EXPECT_EQ(tab().preparation, scene_key(*tab().current));
}

}  // namespace
}  // namespace orbel::app::render
