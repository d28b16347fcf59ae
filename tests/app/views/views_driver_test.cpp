// The Communities and Arrangement windows in the real program on a window
// under the private X server, over a generated planted-partition bundle with
// a stored leiden partition (built in the test): the community matrix shows its block with the
// planted communities on the diagonal, the Sankey view draws ribbons, a
// double click on a diagonal cell shows the member matrix, and a node set is
// arranged as a hive plot.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/run.hpp"
#include "app/jobs/community_jobs.hpp"
#include "app/jobs/derived_jobs.hpp"
#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/state/layers.hpp"
#include "app/state/node_sets.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/ui/main_window.hpp"
#include "app/kit/panel_flags.hpp"
#include "app/views/flow_view.hpp"
#include "app/views/matrix.hpp"
#include "core/job.hpp"
#include "core/random.hpp"
#include "layout/entry.hpp"
#include "layout/test_bundle.hpp"
#include "render/source.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::app::views {
namespace {

class ViewsDriver : public layout::testing::TempBundles {};

// Orange against blue: how far a pixel leans to the ramp's high end.
int warmth(std::array<std::uint8_t, 4> const& p) { return int{p[0]} - int{p[2]}; }

TEST_F(ViewsDriver, CommunitiesAndArrangementOnAPlantedPartition) {
  // Six planted blocks of 40 nodes, dense inside and sparse between, and a
  // categorical property "kind" cutting across them.
  constexpr std::uint32_t kNodes = 240, kBlock = 40;
  store::EntitySchema node_schema, edge_schema;
  node_schema.fields.push_back({"kind", store::PropType::of(store::PropKind::Categorical), true});
  auto builder = store::new_dataset_builder(dir_ / "planted", "planted", true, node_schema, edge_schema, true);
  ASSERT_TRUE(builder) << builder.error().display();
  for (std::uint32_t v = 0; v < kNodes; ++v) {
    std::string const id = fmt::format("p{}", v);
    std::vector<store::PropValue> cells{
        store::PropValue(store::PropValue::Str{std::string(1, static_cast<char>('a' + v % 3))})};
    ASSERT_TRUE(store::push_node_row(*builder, store::IdRef{std::string_view(id)}, cells));
  }
  core::Xoshiro256 rng(21);
  std::vector<std::uint32_t> src, dst;
  for (std::uint32_t u = 0; u < kNodes; ++u)
    for (std::uint32_t v = 0; v < kNodes; ++v)
      if (u != v && rng.unit() < (u / kBlock == v / kBlock ? 0.15 : 0.004)) {
        src.push_back(u);
        dst.push_back(v);
        ASSERT_TRUE(store::push_edge_row(*builder, std::nullopt, {}));
      }
  auto root = store::finish_dataset_build(std::move(*builder), src, dst, store::Provenance{},
                                          core::MemoryBudget(1ull << 32));
  ASSERT_TRUE(root) << root.error().display();
  auto ds = store::open_dataset(*root);
  ASSERT_TRUE(ds) << ds.error().display();
  ASSERT_TRUE(test::lay_out_graph_ne(**ds));
  auto leiden = analysis::run_analysis_by_name(**ds, analysis::new_analysis_request("leiden"),
                                               core::new_job_handle("leiden"), core::MemoryBudget(1ull << 32));
  ASSERT_TRUE(leiden) << leiden.error().display();

  // The kit's texts of each frame, with where they were painted.
  std::vector<PaintedText> texts;
  test::DriverOptions options;
  options.services.draw_main_ui = [&texts](AppState& state) {
    ImRect const canvas = ui::draw_main_window(state);
    texts = painted_kit_texts();
    return canvas;
  };
  options.start_path = root->string();
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  ASSERT_TRUE(driver.redraw_until([&] {
    return state.workspace && state.workspace->packet && state.workspace->style_columns &&
           state.workspace->style_columns->category_info;
  }));
  Workspace& ws = *state.workspace;
  EXPECT_EQ(::orbel::render::mapping_source_spec(ws.style.color.source), "analysis:leiden");
  // The legend card's category rows repeat the community names the matrix's
  // rows are found by.
  ImGui::SetCurrentContext(driver.app().gui_context());
  ui::set_panel_flag("legend", false);

  // Matrix.
  ws.show_communities = true;
  ws.communities_view = 0;
  ASSERT_TRUE(driver.redraw_until([&] { return ws.meta_graph_result && ws.meta_graph_key == meta_graph_key(ws); }));
  driver.app().request_redraw();
  driver.settle();
  auto const& graph = *ws.meta_graph_result;
  std::size_t const n = std::min<std::size_t>(state.matrix_communities, graph.nodes.size());
  ASSERT_GE(n, 4u) << "the planted blocks are found";
  ASSERT_EQ(state.matrix_order.order.size(), n);
  auto const* cats = ws.style_columns->category_info.get();
  // Row labels, top to bottom, give the rows' centres and the matrix's left edge.
  std::vector<ImRect> rows;
  for (std::uint64_t r : state.matrix_order.order) {
    std::string const name = cut_code_points(community_name(cats, graph.nodes[r].label), 18);
    auto const it = std::ranges::find_if(texts, [&](PaintedText const& t) {
      return t.text == name && std::ranges::none_of(rows, [&](ImRect const& q) { return q.Min.y == t.rect.Min.y; });
    });
    ASSERT_NE(it, texts.end()) << "row label " << name;
    rows.push_back(it->rect);
  }
  float const cell = (rows.back().GetCenter().y - rows.front().GetCenter().y) / static_cast<float>(n - 1);
  ASSERT_GT(cell, 2.0f);
  float const left = rows.front().Max.x + 4.0f;
  auto frame = driver.read_frame();
  ASSERT_TRUE(frame);
  float const scale = static_cast<float>(frame->width) / ImGui::GetIO().DisplaySize.x;
  auto cell_pixel = [&](std::size_t r, std::size_t c) {
    float const x = (left + (static_cast<float>(c) + 0.5f) * cell) * scale;
    float const y = rows[r].GetCenter().y * scale;
    return frame->at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  };
  double diagonal = 0, off = 0;
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) (r == c ? diagonal : off) += warmth(cell_pixel(r, c));
  diagonal /= static_cast<double>(n);
  off /= static_cast<double>(n * n - n);
  EXPECT_GT(diagonal, 60.0) << "the diagonal is orange";
  EXPECT_GT(diagonal, off + 60.0) << "and warmer than the rest";

  // Sankey over "kind".
  ws.communities_view = 1;
  state.flow_attribute = "kind";
  ASSERT_TRUE(driver.redraw_until([&] { return ws.sankey && !ws.sankey_pending; }));
  driver.app().request_redraw();
  driver.settle();
  // The value names stand beside both value bars; the ribbons run between them.
  EXPECT_EQ(std::ranges::count_if(texts, [](PaintedText const& t) { return t.text == "other / none"; }), 2);
  EXPECT_EQ(ws.sankey->flows.value_labels, (std::vector<std::string>{"a", "b", "c", "other / none"}));
  // The view's own "a", beside the left bar with "other / none" (the node
  // table under the view shows the same value in its cells).
  auto const left_name = std::ranges::min_element(texts, {}, [](PaintedText const& t) {
    return t.text == "other / none" ? t.rect.Min.x : std::numeric_limits<float>::max();
  });
  ASSERT_NE(left_name, texts.end());
  auto const beside_bar = [&](PaintedText const& t) {
    return std::min(std::abs(t.rect.Max.x - left_name->rect.Max.x), std::abs(t.rect.Min.x - left_name->rect.Min.x));
  };
  auto const value_a = std::ranges::min_element(texts, {}, [&](PaintedText const& t) {
    return t.text == "a" ? beside_bar(t) : std::numeric_limits<float>::max();
  });
  ASSERT_NE(value_a, texts.end());
  ASSERT_EQ(value_a->text, "a");
  auto const flows = driver.read_frame();
  ASSERT_TRUE(flows);
  // Right of the left bar (4 + 14 beyond the name) a ribbon covers the background seen left of the name.
  auto const y_a = static_cast<std::uint32_t>(value_a->rect.GetCenter().y * scale);
  auto const ribbon = flows->at(static_cast<std::uint32_t>((value_a->rect.Max.x + 4 + 14 + 12) * scale), y_a);
  auto const ground = flows->at(static_cast<std::uint32_t>((value_a->rect.Min.x - 30) * scale), y_a);
  int difference = 0;
  for (int k = 0; k < 3; ++k) difference += std::abs(int{ribbon[k]} - int{ground[k]});
  EXPECT_GT(difference, 12) << "a ribbon leaves the left bar";
  std::uint64_t edges = 0;
  for (auto v : ws.sankey->flows.value_to_group) edges += v;
  EXPECT_EQ(edges, (*ds)->edge_count());

  // A double click on the first diagonal cell opens Inside one.
  ws.communities_view = 0;
  driver.app().request_redraw();
  driver.settle();
  int const x = static_cast<int>(left + 0.5f * cell), y = static_cast<int>(rows.front().GetCenter().y);
  driver.move(x, y);
  driver.step();
  driver.click(x, y);
  driver.step();
  driver.click(x, y);
  ASSERT_TRUE(driver.redraw_until(
      [&] { return ws.communities_view == 2 && ws.community_matrix && state.member_texture; }));
  EXPECT_EQ(ws.community_matrix->community, graph.nodes[state.matrix_order.order[0]].label);
  EXPECT_NE(state.member_texture->id, 0u);

  // Inside one's own buttons open another community with one click.
  driver.app().request_redraw();
  driver.settle();
  std::uint32_t const other = graph.nodes[1].label;
  ASSERT_NE(other, ws.community_matrix->community);
  std::string const other_name = cut_code_points(community_name(cats, other), 18);
  auto const button = std::ranges::find_if(texts, [&](PaintedText const& t) { return t.text == other_name; });
  ASSERT_NE(button, texts.end()) << "a Look inside button for " << other_name;
  int const bx = static_cast<int>(button->rect.GetCenter().x), by = static_cast<int>(button->rect.GetCenter().y);
  driver.move(bx, by);
  driver.step();
  driver.click(bx, by);
  ASSERT_TRUE(driver.redraw_until(
      [&] { return ws.community_matrix && ws.community_matrix->community == other && !ws.matrix_pending; }));

  // A node set arranged as a hive plot.
  ws.show_communities = false;
  ASSERT_TRUE(apply_node_set_step(state, NodeSetStep::Op::Replace, script::WhereSource{"kind", "=", "a"}));
  ws.show_arrangement = true;
  state.arrange_style = 0;
  ASSERT_TRUE(ws.node_set);
  ASSERT_TRUE(driver.redraw_until(
      [&] { return ws.arrangement && ws.arrangement_key == fmt::format("set:{}", ws.node_set_revision); }));
  driver.app().request_redraw();
  driver.settle();
  for (std::string_view axis : {"sources", "transit", "sinks"})
    EXPECT_TRUE(std::ranges::any_of(texts, [&](PaintedText const& t) { return t.text == axis; })) << axis;
}

}  // namespace
}  // namespace orbel::app::views
