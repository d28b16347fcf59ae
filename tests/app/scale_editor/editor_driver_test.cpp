// The colour-scale button on a test panel of the real program over a small
// bundle coloured by a numeric property: ORBEL_OPEN opens the popup on the
// first frame, its bars are painted in the scale's colours, a click outside
// closes it, and each edit restyles the map through the style job.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "app/scale_editor/editor.hpp"
#include "app/kit/facade.hpp"
#include "app/shell/painted_text.hpp"
#include "app/shell/panels.hpp"
#include "app/state/node_sets.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "layout/entry.hpp"
#include "store/layout/slots.hpp"

namespace orbel::app::scale_editor {
namespace {

struct EditorPanel {
  std::multimap<std::string, ImRect> texts;
  std::optional<ImRect> popup;
  int edits = 0;

  void draw(AppState& state) {
    texts.clear();
    popup.reset();
    if (!state.workspace || !state.workspace->scene) return;
    Workspace& ws = *state.workspace;
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::SetNextWindowSize(ImVec2(340, 60));
    ImGui::Begin("scale test panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PushItemWidth(-1);
    bool const changed = colour_scale_button(ws.style.color, ws.style_columns.get());
    ImGui::PopItemWidth();
    end_window();
    for (auto const& t : ::orbel::app::painted_kit_texts()) texts.emplace(t.text, t.rect);
    if (ImGuiWindow const* w = ImGui::FindWindowByName("##color-scale-popup"); w != nullptr && w->Active)
      popup = w->Rect();
    if (changed) {
      ++edits;
      start_style_job(state);
    }
  }
  std::optional<ImRect> text(std::string const& t) const {
    auto it = texts.find(t);
    return it == texts.end() ? std::nullopt : std::optional<ImRect>(it->second);
  }
};

class ScaleEditorDriver : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    test::TestHome::get().reset();
    setenv("ORBEL_OPEN", "color-scale", 1);
  }
  void TearDown() override {
    unsetenv("ORBEL_OPEN");
    ViewBundles::TearDown();
  }
};

TEST_F(ScaleEditorDriver, OpensFromTheVariablePaintsTheScaleAndRestylesOnEachEdit) {
  // Forty nodes on a ring, ranks 1..40.
  std::vector<testing::ViewNode> nodes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t i = 0; i < 40; ++i) {
    nodes.push_back({std::nullopt, std::nullopt, static_cast<double>(i + 1)});
    edges.emplace_back(i, (i + 1) % 40);
  }
  auto ds = bundle(nodes, edges);
  ASSERT_TRUE(test::lay_out_graph_ne(*ds));

  EditorPanel panel;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState& state) {
    panel.draw(state);
    return empty_rect();
  };
  options.start_path = ds->root().string();
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  ASSERT_TRUE(driver.redraw_until([&] { return state.workspace && state.workspace->scene; }));
  Workspace& ws = *state.workspace;

  // Colour by the numeric property and wait for the style job's summary.
  ws.style.color.source = render::MappingSource::property("rank");
  std::uint64_t generation = ws.style_generation;
  start_style_job(state);
  auto restyled = [&] {
    return driver.redraw_until([&] {
      return ws.style_generation != generation && ws.style_columns &&
             ws.style_columns->revision == ws.style_generation && ws.style_columns->legend.stats;
    });
  };
  ASSERT_TRUE(restyled());

  // The popup is open on the first frame that shows the button.
  driver.step();
  ASSERT_TRUE(panel.popup) << "ORBEL_OPEN=color-scale opens the popup";
  EXPECT_FLOAT_EQ(panel.popup->GetWidth(), kPopupWidth);

  driver.steps(3);  // the popup takes its full height after its first frames
  ASSERT_TRUE(panel.popup);
  // Bars measured on the screen: the pixel just above each bar's foot has
  // the scale's colour at the bin's centre.
  auto const label = panel.text("Min");
  ASSERT_TRUE(label);
  ScaleSummary const summary = summary_of(*ws.style_columns->legend.stats);
  ScaleAxis const axis = scale_axis(summary, default_log_axis(summary));
  ASSERT_FALSE(axis.log) << "evenly spread ranks keep the linear axis";
  float const x0 = panel.popup->Min.x + 14, width = kPopupWidth - 28;
  // The statistics row (16 high), 10 apart from the histogram header (24
  // high), 10 apart from the bars' area.
  float const y0 = label->GetCenter().y + 8 + 10 + 24 + 10;
  auto frame = driver.read_frame();
  ASSERT_TRUE(frame);
  int checked = 0;
  float const bin_w = width / static_cast<float>(summary.lin_bins.size());
  for (std::size_t i = 0; i < summary.lin_bins.size(); ++i) {
    if (summary.lin_bins[i] == 0) continue;
    double const centre = axis.value_at((static_cast<double>(i) + 0.5) / static_cast<double>(summary.lin_bins.size()));
    ImU32 const want = scale_colour_of_value(false, {}, *ws.style_columns, summary, centre);
    auto const px = frame->at(static_cast<std::uint32_t>(x0 + (i + 0.5f) * bin_w), static_cast<std::uint32_t>(y0 + 58));
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(px[c], (want >> (8 * c)) & 0xFF, 3) << "bin " << i << " channel " << c;
    ++checked;
  }
  EXPECT_GE(checked, 30);

  // Quantile: the map gets classes, and the style job's legend has them.
  auto const quantile = panel.text("Quantile");
  ASSERT_TRUE(quantile);
  generation = ws.style_generation;
  driver.click(static_cast<int>(quantile->GetCenter().x), static_cast<int>(quantile->GetCenter().y));
  ASSERT_TRUE(ws.style.color.classes);
  EXPECT_EQ(ws.style.color.classes->method, render::ClassMethod::Quantile);
  ASSERT_TRUE(restyled());
  std::size_t const classes = ws.style_columns->legend.classes.size();
  EXPECT_GE(classes, 2u);

  // Custom keeps the quantile bounds; "Add break" then splits a class.
  driver.step();
  auto const custom = panel.text("Custom breaks");
  ASSERT_TRUE(custom);
  generation = ws.style_generation;
  driver.click(static_cast<int>(custom->GetCenter().x), static_cast<int>(custom->GetCenter().y));
  ASSERT_TRUE(restyled());
  EXPECT_EQ(ws.style_columns->legend.classes.size(), classes);
  driver.step();
  auto const add = panel.text("Add break");
  ASSERT_TRUE(add);
  generation = ws.style_generation;
  driver.click(static_cast<int>(add->GetCenter().x), static_cast<int>(add->GetCenter().y));
  ASSERT_TRUE(ws.style.color.classes);
  EXPECT_EQ(ws.style.color.classes->method, render::ClassMethod::Custom);
  ASSERT_TRUE(restyled());
  EXPECT_EQ(ws.style_columns->legend.classes.size(), classes + 1);

  // Back to a continuous ramp.
  driver.step();
  auto const continuous = panel.text("Continuous");
  ASSERT_TRUE(continuous);
  generation = ws.style_generation;
  driver.click(static_cast<int>(continuous->GetCenter().x), static_cast<int>(continuous->GetCenter().y));
  EXPECT_FALSE(ws.style.color.classes);
  ASSERT_TRUE(restyled());
  EXPECT_TRUE(ws.style_columns->legend.classes.empty());
  EXPECT_EQ(panel.edits, 4);

  // A click outside the popup and the button closes it, and it stays closed.
  driver.step();
  ASSERT_TRUE(panel.popup);
  driver.click(900, 700);
  driver.steps(3);
  EXPECT_FALSE(panel.popup);
}

}  // namespace
}  // namespace orbel::app::scale_editor
