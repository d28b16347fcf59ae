// The side-panel widgets on one real window under the private X server,
// read back and checked by measured properties (never a pixel golden).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "app/shell/painted_text.hpp"
#include "app/shell/panels.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/test_home.hpp"
#include "app/kit/colour_swatches.hpp"
#include "app/kit/glass_card.hpp"
#include "app/kit/icon_tab_bar.hpp"
#include "app/kit/list_rows.hpp"
#include "app/kit/panel_headers.hpp"
#include "app/kit/section.hpp"
#include "app/kit/segmented_control.hpp"
#include "app/kit/slider_row.hpp"
#include "app/kit/toggle_row.hpp"
#include "core/png_writer.hpp"

namespace orbel::app::ui {
namespace {

enum class Mode : std::uint8_t { Workbench, Render };
enum class Tab : std::uint8_t { Layout, Style, Filter, Statistics, Data };

// Where the gallery put things, in points of the last frame.
struct Places {
  ImRect edges_header, size_header, segment_selected, segment_plain, card, card_red;
  std::vector<float> chevron_cy;
};

struct Gallery {
  bool edges_on = true;
  float opacity = 0.35f;
  float node_size = 2.25f;
  Mode mode = Mode::Workbench;
  Tab tab = Tab::Filter;
  std::uint8_t bottom_tab = 0;
  bool labels = true;
  Rgb node{0.9f, 0.4f, 0.2f};
  Places at;

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(320, 900));
    ImGui::Begin("side widgets", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    IconTab<Tab> const tabs[] = {{std::nullopt, "Layout", Tab::Layout, IconKind::Graph},
                                 {std::nullopt, "Style", Tab::Style, IconKind::Palette},
                                 {12, "Filter", Tab::Filter, IconKind::Filter},
                                 {std::nullopt, "Statistics", Tab::Statistics, IconKind::BarChart},
                                 {3, "Data", Tab::Data, IconKind::Table}};
    icon_tab_bar(tab, std::span<IconTab<Tab> const>(tabs));
    at.chevron_cy.clear();
    auto header_top = [&] { return ImGui::GetCursorScreenPos().y; };
    float y = header_top();
    show_section(new_section("Edges").with_switch(edges_on), [&](bool) {
      slider_row("Opacity", opacity, 0.02f, 1.0f, kRowPercentOfOne);
      slider_row("Node size", node_size, 1.0f, 16.0f, kRowPixelsOneDecimal);
      SegmentOption<Mode> const opts[] = {{"Workbench", Mode::Workbench, ""}, {"Render", Mode::Render, ""}};
      ImVec2 const seg = ImGui::GetCursorScreenPos();
      Response const r = segmented_control(mode, std::span<SegmentOption<Mode> const>(opts));
      float const half = (r.rect.GetWidth() - 6.0f) / 2.0f;
      at.segment_selected = ImRect(seg.x + 3, seg.y + 3, seg.x + 2 + half, seg.y + 21);
      at.segment_plain = ImRect(seg.x + 4 + half + 1, seg.y + 3, seg.x + 4 + 2 * half, seg.y + 21);
      toggle_row(labels, "Show labels");
    });
    at.edges_header = ImRect(8, y, 312, y + 30);
    at.chevron_cy.push_back(y + 15);
    y = header_top();
    show_section(new_section("Size").set_default_open(false).with_summary("2 rows"), [](bool) {});
    at.size_header = ImRect(8, y, 312, y + 30);
    at.chevron_cy.push_back(y + 15);
    PanelTab const ptabs[] = {{0, "Nodes"}, {1, "Edges"}};
    bottom_panel_header(bottom_tab, ptabs, "12 rows");
    panel_title_header("Inspector", "node 7");
    palette_row(true, render::Palette::Viridis, true, false, 1);
    recent_dataset_row(false, "karate club", "2 days ago");
    color_swatch("node-color", node);
    ImGui::SetCursorScreenPos(ImVec2(40, ImGui::GetCursorScreenPos().y + 20));
    Response const card = glass_card_frame([&] {
      ImGui::Dummy(ImVec2(60, 30));
      at.card_red = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      Painter::current().rect_filled(at.card_red, 0.0f, kit_rgba(255, 0, 0));
    });
    at.card = card.rect;
    end_window();
  }
};

int brightness(std::array<std::uint8_t, 4> p) { return (p[0] + p[1] + p[2]) / 3; }

class SideWidgetsGallery : public ::testing::TestWithParam<int> {};

// At 2 pixels per point the frame is drawn at half the window's size in
// points and handed to the renderer with a framebuffer scale of 2 (the X
// server has no high-density screens); fonts stay baked for 1.
TEST_P(SideWidgetsGallery, RendersOnARealWindow) {
  int const ppp = GetParam();
  test::TestHome::get().reset();
  Gallery g;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState&) {
    if (ppp != 1) {
      ImGuiViewport* viewport = ImGui::GetMainViewport();
      viewport->Size = ImVec2(viewport->Size.x / static_cast<float>(ppp), viewport->Size.y / static_cast<float>(ppp));
      viewport->WorkSize = viewport->Size;
      ImGui::GetIO().DisplayFramebufferScale = ImVec2(static_cast<float>(ppp), static_cast<float>(ppp));
    }
    g.draw();
    return empty_rect();
  };
  test::AppDriver driver(std::move(options));
  driver.steps(4);
  auto const frame = driver.read_frame();
  ASSERT_TRUE(frame);
  auto px = [&](float x, float y) {
    return frame->at(static_cast<std::uint32_t>(x * static_cast<float>(ppp)),
                     static_cast<std::uint32_t>(y * static_cast<float>(ppp)));
  };

  std::filesystem::path const out = std::filesystem::current_path() / "test-output";
  std::filesystem::create_directories(out);
  auto const saved = core::encode_png(out / fmt::format("side_widgets_gallery_{}x.png", ppp), frame->width,
                                      frame->height, core::PngColour::Rgba, frame->rgba);
  EXPECT_TRUE(saved) << saved.error().display();

  // Header rows 30 points high: the second header starts after the first's
  // body, and each chevron's strokes sit on its header's middle in #7F7F7F.
  EXPECT_FLOAT_EQ(g.at.edges_header.GetHeight(), 30.0f);
  for (float cy : g.at.chevron_cy) {
    int best = 0;
    std::array<std::uint8_t, 4> brightest{};
    for (float y = cy - 5; y <= cy + 5; y += 0.5f)
      for (float x = 8; x <= 18; x += 0.5f) {
        auto const p = px(x, y);
        if (brightness(p) > best) {
          best = brightness(p);
          brightest = p;
        }
      }
    EXPECT_NEAR(brightest[0], 0x7f, 24) << cy;
    EXPECT_NEAR(brightest[0], brightest[2], 4) << "grey";
  }
  // The switch of "Edges" is on: a bright track with the dark knob at its right.
  float const sw_cy = g.at.edges_header.GetCenter().y;
  EXPECT_GT(brightness(px(312 - 20, sw_cy)), 200) << "track";
  EXPECT_LT(brightness(px(312 - 7, sw_cy)), 60) << "knob";
  // The selected segment is lighter than the other.
  ImVec2 const sel(g.at.segment_selected.Min.x + 2, g.at.segment_selected.Min.y + 2);
  ImVec2 const plain(g.at.segment_plain.Min.x + 2, g.at.segment_plain.Min.y + 2);
  EXPECT_GT(brightness(px(sel.x, sel.y)), brightness(px(plain.x, plain.y)) + 8);
  // The card: its backdrop (#0D0D0E without the glass texture) in the margin,
  // its red contents on top.
  auto const margin = px(g.at.card.Min.x + 2, g.at.card.GetCenter().y);
  EXPECT_NEAR(margin[0], 0x0d, 4);
  EXPECT_NEAR(margin[2], 0x0e, 4);
  auto const red = px(g.at.card_red.GetCenter().x, g.at.card_red.GetCenter().y);
  EXPECT_GT(red[0], 230);
  EXPECT_LT(red[1], 30);
}

INSTANTIATE_TEST_SUITE_P(PixelsPerPoint, SideWidgetsGallery, ::testing::Values(1, 2));

}  // namespace
}  // namespace orbel::app::ui
