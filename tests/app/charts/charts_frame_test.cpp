// The charts panel in the real program under the private X server: View ▸
// Charts opens it, both charts fill with drawn bars and cells, and a brush
// dragged across the histogram with Ctrl held adds the degrees in its range
// to the node set, as numpy counts them; a brush over an integer property
// selects the integers its fractional edges enclose.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <fmt/format.h>

#include "app/charts/chart_bundle.hpp"
#include "app/charts/chart_data.hpp"
#include "app/charts/views.hpp"
#include "app/state/node_sets.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/main_window.hpp"
#include "layout/entry.hpp"
#include "peer_script.hpp"
#include "render/source.hpp"
#include "store/layout/slots.hpp"

namespace orbel::app::charts {
namespace {

int luminance(std::array<std::uint8_t, 4> const& p) { return (p[0] * 3 + p[1] * 6 + p[2]) / 10; }

std::optional<ImRect> text_rect(std::string_view text, int nth = 0) {
  for (auto const& t : painted_kit_texts())
    if (t.text == text && nth-- == 0) return t.rect;
  return std::nullopt;
}

// The plot rectangle from its axis titles: "↑ {y}" stands 8 above the top
// and 4 left of the left edge, "{x} →" ends at the right edge 22 below the bottom.
std::optional<ImRect> plot_rect(std::string_view x_title, std::string_view y_title, int nth_x) {
  auto const y = text_rect(fmt::format("\u2191 {}", y_title));
  auto const x = text_rect(fmt::format("{} \u2192", x_title), nth_x);
  if (!x || !y) return std::nullopt;
  return ImRect(ImVec2(y->Min.x + 4, y->Max.y + 8), ImVec2(x->Max.x, x->Min.y - 22));
}

// Pixels inside the rectangle (in points) at least `above` brighter than
// the panel's backdrop just above the chart.
std::uint64_t lit_pixels(test::Frame const& f, ImRect r, float scale, int above) {
  auto px = [&](float v) { return static_cast<std::uint32_t>(std::max(0.0f, v * scale)); };
  int backdrop = 0;
  for (std::uint32_t x = px(r.Min.x); x < px(r.Max.x); ++x)
    backdrop = std::max(backdrop, luminance(f.at(x, px(r.Min.y - 2))));
  std::uint64_t lit = 0;
  for (std::uint32_t y = px(r.Min.y) + 2; y + 2 < px(r.Max.y); ++y)
    for (std::uint32_t x = px(r.Min.x) + 2; x + 2 < px(r.Max.x); ++x) lit += luminance(f.at(x, y)) >= backdrop + above;
  return lit;
}

class ChartsFrame : public testing::ChartBundles {};

TEST_F(ChartsFrame, PanelDrawsBothChartsAndABrushAddsToTheNodeSet) {
  if (auto missing = test::python_module_missing("numpy"); !missing.empty()) GTEST_SKIP() << missing;
  // 300 nodes with in-degrees spread over a few decades.
  std::mt19937 rng(3);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t v = 0; v < 300; ++v) {
    auto const in = static_cast<std::uint32_t>(std::exp(std::uniform_real_distribution<double>(0, 4)(rng)));
    for (std::uint32_t k = 0; k < in; ++k) edges.emplace_back(rng() % 300, v);
  }
  auto ds = chart_bundle(std::vector<testing::ChartNode>(300), edges);
  ASSERT_TRUE(test::lay_out_graph_ne(*ds));

  test::DriverOptions options;
  options.services.draw_main_ui = ui::draw_main_window;
  options.start_path = ds->root().string();
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  ASSERT_TRUE(
      driver.redraw_until([&] { return state.workspace && state.workspace->scene && state.workspace->packet; }));

  // View ▸ Charts.
  state.pending_commands.push_back(30);
  ASSERT_TRUE(driver.redraw_until([&] { return state.charts.chart_data[0] && state.charts.chart_data[1]; }));
  EXPECT_TRUE(state.show_charts);
  driver.app().request_redraw();
  driver.step();
  driver.app().request_redraw();
  driver.step();

  auto const hist = plot_rect("in-degree (log)", "nodes (\u221a scale)", 0);
  auto const scatter = plot_rect("in-degree (log)", "out-degree (log)", 1);
  ASSERT_TRUE(hist && scatter);
  EXPECT_LT(hist->Max.y, scatter->Min.y);
  auto frame = driver.read_frame();
  ASSERT_TRUE(frame);
  float const scale = state.pixels_per_point;
  // Bars cover a good part of the histogram; cells are at least one pixel each.
  EXPECT_GT(lit_pixels(*frame, *hist, scale, 30),
            static_cast<std::uint64_t>(hist->GetWidth() * hist->GetHeight() * scale * scale * 0.05));
  std::uint64_t cells = 0;
  for (auto c : state.charts.chart_data[1]->counts) cells += c > 0;
  EXPECT_GE(lit_pixels(*frame, *scatter, scale, 30), cells);

  // An earlier node set, then a Ctrl-drag from the middle of bin 1 to that of bin 3.
  ASSERT_TRUE(apply_node_set_step(state, script::SetOp::Replace, script::NodesSource{{"n0", "n7"}}));
  auto const data = state.charts.chart_data[0];
  ASSERT_GE(data->counts.size(), 4u);
  auto const ef = edge_fractions(*data);
  auto at = [&](float f) { return static_cast<int>(hist->Min.x + f * hist->GetWidth()); };
  int const x0 = at((ef[1] + ef[2]) / 2), x1 = at((ef[3] + ef[4]) / 2), y = static_cast<int>(hist->GetCenter().y);
  // One loop pass per event, each drawing a frame. On a key event the
  // toolkit reads the modifiers from SDL's own key state, which injected
  // events leave alone, so that state is set beside the event.
  auto step = [&] {
    driver.app().request_redraw();
    driver.step();
  };
  SDL_SetModState(KMOD_LCTRL);
  driver.key(SDLK_LCTRL, true, KMOD_LCTRL);
  step();
  driver.move(x0, y);
  step();
  driver.press(x0, y);
  step();
  driver.move((x0 + x1) / 2, y);
  step();
  driver.move(x1, y);
  step();
  driver.release(x1, y);
  step();
  SDL_SetModState(KMOD_NONE);
  driver.key(SDLK_LCTRL, false, KMOD_NONE);
  step();

  auto const& ws = *state.workspace;
  ASSERT_EQ(ws.node_set_steps.size(), 2u);
  EXPECT_EQ(ws.node_set_steps[1].op, script::SetOp::Add);
  auto const* range = std::get_if<script::RangeSource>(&ws.node_set_steps[1].source);
  ASSERT_TRUE(range);
  ASSERT_EQ(range->terms.size(), 1u);
  // The brushed range is bins 1..3 in degrees.
  EXPECT_NEAR(range->terms[0].lo, std::pow(10.0, data->edges[1]), 1e-3);
  EXPECT_NEAR(range->terms[0].hi, std::pow(10.0, data->edges[4]), 1e-3);

  auto const degrees = render::degree_values(*ds, true);
  std::string input = "degrees";
  for (double d : degrees) input += fmt::format(" {}", d);
  input += fmt::format("\nrange {} {}\nearlier 0 7\n", range->terms[0].lo, range->terms[0].hi);
  auto const counted = test::run_peer(test::kPython, "app", "brush_count_numpy.py", input);
  ASSERT_TRUE(counted) << "the numpy peer failed";
  EXPECT_EQ(ws.node_set_count, std::stoull(*counted));
  EXPECT_GT(ws.node_set_count, 2u);
}

// A press, a drag in four moves over about 200 ms and a release, as a
// person's hand makes it, each event taken in by a drawn frame.
void drag(test::AppDriver& driver, int x0, int x1, int y) {
  using namespace std::chrono_literals;
  auto step = [&] {
    driver.app().request_redraw();
    driver.step();
  };
  driver.move(x0, y);
  step();
  driver.press(x0, y);
  step();
  for (int k = 1; k <= 4; ++k) {
    driver.clock().advance(50ms);
    driver.move(x0 + (x1 - x0) * k / 4, y);
    step();
  }
  driver.release(x1, y);
  step();
  step();
}

TEST_F(ChartsFrame, ABrushOverAnIntegerPropertySelectsTheIntegersWithinItsEdges) {
  // An int64 property named like the out-degree, 0..59 across 60 nodes, and
  // edges so that the out-degree differs from it.
  store::EntitySchema node_schema, edge_schema;
  node_schema.fields.push_back({"outdeg", store::PropType::of(store::PropKind::I64), true});
  auto b = store::new_dataset_builder(dir_ / "ints", "charts", true, node_schema, edge_schema, true);
  ASSERT_TRUE(b) << b.error().display();
  constexpr std::int64_t kNodes = 60;
  for (std::int64_t i = 0; i < kNodes; ++i) {
    std::string const id = "n" + std::to_string(i);
    std::vector<store::PropValue> const cells{store::PropValue(store::PropValue::I64{i})};
    ASSERT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, cells));
  }
  std::vector<std::uint32_t> src, dst;
  for (std::uint32_t v = 1; v < kNodes; ++v) {
    ASSERT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
    src.push_back(0);
    dst.push_back(v);
  }
  auto ds = finish_and_open(std::move(*b), src, dst);
  ASSERT_TRUE(ds);
  ASSERT_TRUE(test::lay_out_graph_ne(*ds));

  test::DriverOptions options;
  options.services.draw_main_ui = ui::draw_main_window;
  options.start_path = ds->root().string();
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  ASSERT_TRUE(
      driver.redraw_until([&] { return state.workspace && state.workspace->scene && state.workspace->packet; }));
  state.charts.hist_field = "prop:outdeg";
  state.charts.hist_log = false;
  state.pending_commands.push_back(30);  // View ▸ Charts
  ASSERT_TRUE(driver.redraw_until([&] { return state.charts.chart_data[0] && state.charts.chart_data[1]; }));
  driver.app().request_redraw();
  driver.step();
  driver.app().request_redraw();
  driver.step();

  auto const hist = plot_rect("outdeg (property)", "nodes (\u221a scale)", 0);
  ASSERT_TRUE(hist);
  auto const data = state.charts.chart_data[0];
  ASSERT_EQ(data->x.key, "prop:outdeg");
  ASSERT_GE(data->counts.size(), 6u);
  auto const ef = edge_fractions(*data);
  auto at = [&](float f) { return static_cast<int>(hist->Min.x + f * hist->GetWidth()); };
  drag(driver, at((ef[1] + ef[2]) / 2), at((ef[4] + ef[5]) / 2), static_cast<int>(hist->GetCenter().y));

  for (auto const& notice : state.notices) EXPECT_FALSE(notice.text.starts_with("brush")) << notice.text;
  auto const& ws = *state.workspace;
  ASSERT_EQ(ws.node_set_steps.size(), 1u);
  auto const* range = std::get_if<script::RangeSource>(&ws.node_set_steps[0].source);
  ASSERT_TRUE(range);
  ASSERT_EQ(range->terms.size(), 1u);
  EXPECT_EQ(range->terms[0].field, "prop:outdeg");
  double const lo = range->terms[0].lo, hi = range->terms[0].hi;
  EXPECT_NE(lo, std::floor(lo)) << "the bin edges of integers lie between them";
  std::uint64_t within = 0;
  for (std::int64_t v = 0; v < kNodes; ++v) within += static_cast<double>(v) >= lo && static_cast<double>(v) <= hi;
  EXPECT_GT(within, 0u);
  EXPECT_EQ(ws.node_set_count, within);
}

}  // namespace
}  // namespace orbel::app::charts
