// The lens, the community profile and the Communities over time window in
// the real program on a window under the private X server, over a small
// time-stamped bundle with leiden and temporal results stored by
// `orbel-graph analyze`: the over-time window draws its bar columns,
// "Profile its group in …" in the inspector profiles the selected node's
// community, and the Raw edges lens draws its bright ring around the pointer.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "analysis/timed_bundle.hpp"
#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/ui/main_window.hpp"
#include "app/views/communities_over_time.hpp"
#include "app/views/community_profile.hpp"
#include "app/views/lens.hpp"
#include "layout/test_bundle.hpp"
#include "render/source.hpp"
#include "spawn_program.hpp"
#include "test_paths.hpp"

namespace orbel::app::views {
namespace {


class Views2Driver : public layout::testing::TempBundles {};

int distance(std::array<std::uint8_t, 4> const& p, ImU32 c) {
  return std::abs(int{p[0]} - int((c >> IM_COL32_R_SHIFT) & 0xff)) +
         std::abs(int{p[1]} - int((c >> IM_COL32_G_SHIFT) & 0xff)) +
         std::abs(int{p[2]} - int((c >> IM_COL32_B_SHIFT) & 0xff));
}

TEST_F(Views2Driver, OverTimeProfileAndLensOnATimedBundle) {
  // Three weeks over 24 nodes: four 6-cliques in week 0, two 12-cliques in
  // week 1, the four 6-cliques again in week 2.
  auto ds = analysis::testing::build_timed(dir_ / "timed", analysis::testing::three_weeks_of_cliques());
  ASSERT_TRUE(ds);
  ASSERT_TRUE(test::lay_out_graph_ne(*ds));
  // The results are stored by the command-line tool, as a user would.
  for (std::string_view name : {"leiden", "temporal"}) {
    auto run = test::run_program({ORBEL_GRAPH_BIN, "analyze", ds->root().string(), "--only", std::string(name)});
    ASSERT_TRUE(run) << "orbel-graph did not start";
    ASSERT_EQ(run->status, 0) << name << ": " << run->err;
  }

  std::vector<PaintedText> texts;
  test::DriverOptions options;
  options.services.draw_main_ui = [&texts](AppState& state) {
    ImRect const canvas = ui::draw_main_window(state);
    texts = painted_kit_texts();
    return canvas;
  };
  options.start_path = ds->root().string();
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  ASSERT_TRUE(driver.redraw_until([&] {
    return state.workspace && state.workspace->packet && state.workspace->style_columns &&
           state.workspace->style_columns->category_info;
  }));
  Workspace& ws = *state.workspace;
  ASSERT_EQ(render::mapping_source_spec(ws.style.color.source), "analysis:leiden");
  auto find_text = [&](std::string_view text) -> std::optional<ImRect> {
    for (auto const& t : texts)
      if (t.text == text) return t.rect;
    return std::nullopt;
  };

  // Communities over time: one column of bars above each slice label.
  state.show_alluvial = true;
  ASSERT_TRUE(driver.redraw_until([&] { return ws.alluvial != nullptr; }));
  driver.app().request_redraw();
  driver.settle();
  auto const& record = *ws.alluvial;
  ASSERT_GE(record.bars.size(), 2u);
  auto frame = driver.read_frame();
  ASSERT_TRUE(frame);
  float const scale = static_cast<float>(frame->width) / ImGui::GetIO().DisplaySize.x;
  for (std::size_t s = 0; s < record.bars.size(); ++s) {
    std::string const label = s < record.slice_labels.size() && !record.slice_labels[s].empty()
                                  ? record.slice_labels[s]
                                  : fmt::format("{}", s);
    auto const where = find_text(label);
    ASSERT_TRUE(where) << "slice label " << label;
    auto const x = static_cast<std::uint32_t>(where->GetCenter().x * scale);
    // Scan up the column from the label: pixels in a bar colour of this slice.
    std::uint32_t bar_pixels = 0;
    for (float y = where->Min.y - 6.0f; y > where->Min.y - 400.0f && y > 0; y -= 1.0f) {
      auto const p = frame->at(x, static_cast<std::uint32_t>(y * scale));
      for (std::size_t k = 0; k < record.bars[s].size(); ++k)
        if (distance(p, bar_colour(record.bars[s][k].label, record.colours[s][k])) <= 6) {
          ++bar_pixels;
          break;
        }
    }
    EXPECT_GT(bar_pixels, 40u) << "slice " << s << " draws its bars";
  }
  state.show_alluvial = false;

  // The inspector's profile row on the first node.
  ws.selection = Selection{Selection::Kind::Node, 0};
  driver.app().request_redraw();
  driver.settle();
  std::string const row = "Profile its group in leiden";
  auto const button = find_text(row);
  ASSERT_TRUE(button) << row;
  int const bx = static_cast<int>(button->GetCenter().x * scale), by = static_cast<int>(button->GetCenter().y * scale);
  driver.move(bx, by);
  driver.step();
  driver.click(bx, by);
  ASSERT_TRUE(driver.redraw_until([&] { return ws.profile != nullptr; }));
  EXPECT_TRUE(state.show_profile);
  auto const labels = analysis::load_result_column(*ds, "leiden", std::nullopt);
  ASSERT_TRUE(labels);
  auto const codes = analysis::column_values_to_u32(labels->values);
  ASSERT_TRUE(codes);
  EXPECT_EQ(ws.profile->member_count,
            static_cast<std::uint64_t>(std::count(codes->begin(), codes->end(), (*codes)[0])));
  state.show_profile = false;

  // The Raw edges lens around the pointer in the middle of the canvas.
  state.lens_kind = kLensRawEdges;
  state.lens_radius = 60.0f;  // well inside the canvas
  // The canvas centre: the display's centre moved by the canvas offset (pixels).
  float const ppp = state.pixels_per_point;
  ImVec2 const centre(ImGui::GetIO().DisplaySize.x / 2 + state.canvas_offset[0] / ppp,
                      ImGui::GetIO().DisplaySize.y / 2 + state.canvas_offset[1] / ppp);
  driver.move(static_cast<int>(centre.x * scale), static_cast<int>(centre.y * scale));
  for (int i = 0; i < 3; ++i) driver.step();
  driver.app().request_redraw();
  driver.settle();
  EXPECT_TRUE(std::ranges::any_of(texts, [](PaintedText const& t) { return t.text.starts_with("original edges: "); }));
  auto lensed = driver.read_frame();
  ASSERT_TRUE(lensed);
  int bright = 0;
  for (int a = 0; a < 36; ++a) {
    double const angle = a * 3.14159265358979 / 18.0;
    bool found = false;
    for (float dr = -1.5f; dr <= 1.5f && !found; dr += 0.5f) {
      float const r = state.lens_radius + dr;
      auto const x = static_cast<std::uint32_t>((centre.x + r * static_cast<float>(std::cos(angle))) * scale);
      auto const y = static_cast<std::uint32_t>((centre.y + r * static_cast<float>(std::sin(angle))) * scale);
      if (x < lensed->width && y < lensed->height && distance(lensed->at(x, y), IM_COL32(237, 237, 237, 255)) <= 60)
        found = true;
    }
    bright += found ? 1 : 0;
  }
  EXPECT_GE(bright, 30) << "a bright ring of the lens radius around the pointer";
}

}  // namespace
}  // namespace orbel::app::views
