/*
 * Tests the deferred switch to render mode, which is requested by a flag and carried out by
 * apply_render_mode_when_ready once nothing holds it back. Each test starts from a state that
 * meets all the conditions and then changes it, so a refusal can be traced to that change. A
 * refused call leaves the request standing for a later try; a successful one clears it and makes
 * sure there is a composition.
 */
#include "app/state/render_mode.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/two_node_workspace.hpp"
#include "app/support/view_bundle.hpp"

namespace orbel::app {
namespace {

class RenderModeWhenReady : public testing::ViewBundles {
 protected:
  // A state whose open sample waits for render mode, with its scene and
  // style columns, nothing queued and no job.
  std::unique_ptr<AppState> ready_state() {
    // EXPECT rather than ASSERT below, because ASSERT returns without a value and this function
    // has to return the state.
    auto state = std::make_unique<AppState>(no_resources());
    auto ws = test::two_node_workspace(plain(2, {{0, 1}}), 1.0f);
    EXPECT_TRUE(ws);
    if (ws) {
      ws->layout_slot = "main";
      state->workspace = std::move(*ws);
    }
    state->render_mode_when_ready = true;
    return state;
  }
};

// A new state per row keeps one obstacle from hiding another.
TEST_F(RenderModeWhenReady, WaitsForEachCondition) {
  struct Case {
    char const* what;
    std::function<void(AppState&)> hold_back;
  };
  Case const cases[] = {
      {"not asked for", [](AppState& s) { s.render_mode_when_ready = false; }},
      {"no workspace", [](AppState& s) { s.workspace.reset(); }},
      {"no scene yet", [](AppState& s) { s.workspace->scene.reset(); }},
      {"no style columns yet", [](AppState& s) { s.workspace->style_columns.reset(); }},
      {"a queued action", [](AppState& s) { ASSERT_TRUE(queue_script(s, "wait 1")); }},
      {"a wait still running", [](AppState& s) { s.script_wait_frames = 2; }},
  };
  for (auto const& c : cases) {
    auto state = ready_state();
    c.hold_back(*state);
    // Read after hold_back, since the first row clears the request itself and the call must not
    // bring it back.
    bool const asked = state->render_mode_when_ready;
    EXPECT_FALSE(apply_render_mode_when_ready(*state)) << c.what;
    EXPECT_FALSE(state->render_mode) << c.what;
    EXPECT_EQ(state->render_mode_when_ready, asked) << c.what << ": the wait goes on";
    EXPECT_FALSE(state->render_tab.current) << c.what;
  }
}

TEST_F(RenderModeWhenReady, WaitsForRunningJobsThenSwitchesOnceAndComposes) {
  auto state = ready_state();
  auto release = test::start_blocking_job(*state, "layout");
  EXPECT_FALSE(apply_render_mode_when_ready(*state));
  EXPECT_FALSE(state->render_mode);
  release->count_down();
  // Releasing the job is not enough: its end has to be drained into the state before the switch
  // can go through.
  test::drain_until_idle(*state);

  EXPECT_TRUE(apply_render_mode_when_ready(*state));
  EXPECT_TRUE(state->render_mode);
  EXPECT_FALSE(state->render_mode_when_ready);
  ASSERT_TRUE(state->render_tab.current) << "a composition is made from the view";
  // The name comes from the layout slot that ready_state() gave the workspace.
  EXPECT_EQ(state->render_tab.current->layout, "main");

  state->render_mode = false;  // the user left render mode
  // All other conditions still hold here, so it is the cleared request that keeps the user from
  // being pulled back.
  EXPECT_FALSE(apply_render_mode_when_ready(*state)) << "the switch happens once";
  EXPECT_FALSE(state->render_mode);
}

// The name set beforehand shows that the switch did not replace the composition with one made from
// the view.
TEST_F(RenderModeWhenReady, KeepsAnExistingComposition) {
  auto state = ready_state();
  viewmodel::Composition kept;
  kept.name = "Kept";
  state->render_tab.current = kept;
  EXPECT_TRUE(apply_render_mode_when_ready(*state));
  EXPECT_TRUE(state->render_mode);
  ASSERT_TRUE(state->render_tab.current);
  EXPECT_EQ(state->render_tab.current->name, "Kept");
}

}  // namespace
}  // namespace orbel::app
