// The render workspace's tab bodies in the real program on a window under the
// private X server: after the workbench is restyled, "Use current workbench
// view" asks first and "Replace" takes the workbench's style; a look preset
// and a quality are picked; the autosave writes all of it into the
// composition's file in the bundle.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/kit/facade.hpp"
#include "app/render/render_tab_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/ui/main_window.hpp"
#include "compose/store.hpp"
#include "layout/entry.hpp"
#include "layout/test_bundle.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::app::ui {
namespace {

using namespace std::chrono_literals;

class RenderSectionsDriver : public layout::testing::TempBundles {};

TEST_F(RenderSectionsDriver, SceneLookAndOutputEditsAreSaved) {
  auto ds = bundle(6, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}});
  ASSERT_TRUE(test::lay_out_graph_ne(*ds));

  // The main window, remembering where this frame painted each kit text.
  std::map<std::string, ImRect> texts;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState& state) {
    ImRect const r = draw_main_window(state);
    texts.clear();
    for (auto const& t : painted_kit_texts()) texts.emplace(t.text, t.rect);
    return r;
  };
  options.start_path = ds->root().string();
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  ASSERT_TRUE(
      driver.redraw_until([&] { return state.workspace && state.workspace->scene && state.workspace->layout_slot; }));
  state.render_mode = true;
  driver.app().request_redraw();
  driver.steps(3);
  ASSERT_TRUE(state.render_tab.current);
  ASSERT_EQ(state.render_tab.tab, render::RenderTab::Scene);

  auto const click = [&](std::string const& text) {
    driver.app().request_redraw();
    driver.step();
    auto const it = texts.find(text);
    ASSERT_NE(it, texts.end()) << text;
    ImVec2 const c = it->second.GetCenter();
    driver.click(static_cast<int>(c.x), static_cast<int>(c.y));
    driver.app().request_redraw();
    driver.steps(2);
  };

  render::Style const before = state.render_tab.current->style;
  state.workspace->style.node_color = render::Rgb{0.9f, 0.2f, 0.1f};
  ASSERT_NE(state.workspace->style, before);
  click("Use current workbench view");
  EXPECT_TRUE(state.render_tab.replace_confirmation);
  EXPECT_EQ(state.render_tab.current->style, before) << "the first click only asks";
  ASSERT_TRUE(texts.contains("Replace"));

  click("Replace");
  EXPECT_FALSE(state.render_tab.replace_confirmation);
  EXPECT_EQ(state.render_tab.current->style, state.workspace->style);

  // The Look and Output tabs' bodies edit the same composition.
  state.render_tab.tab = render::RenderTab::Look;
  click("Luminous edges");
  EXPECT_EQ(state.render_tab.current->look.preset, "luminous");
  state.render_tab.tab = render::RenderTab::Output;
  click("4\u00d74");
  EXPECT_EQ(state.render_tab.current->output.quality, viewmodel::Quality::Ultra);

  // The autosave waits for its interval after the last save.
  driver.clock().advance(1s);
  driver.app().request_redraw();
  driver.steps(3);
  auto const stored =
      compose::read_composition_file(ds->root() / "renders" / (state.render_tab.current->name + ".json"));
  ASSERT_TRUE(stored) << stored.error().display();
  EXPECT_EQ(stored->style, state.workspace->style);
  EXPECT_NE(stored->style, before);
  EXPECT_EQ(stored->look, state.render_tab.current->look);
  EXPECT_EQ(stored->output.quality, viewmodel::Quality::Ultra);

  // A preview frame still being drawn when the window closes would outlive
  // the window's GPU context: let the previews settle first.
  EXPECT_TRUE(driver.redraw_until([&] { return !render::render_request_pending(state.render_tab); }));
}

}  // namespace
}  // namespace orbel::app::ui
