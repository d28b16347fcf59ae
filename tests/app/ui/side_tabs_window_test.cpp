// The Compute and Jobs bodies on one real window under the private X
// server, read back and checked by measured properties (never a pixel
// golden).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/shell/painted_text.hpp"
#include "app/shell/panels.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/side_tabs/data_sections.hpp"
#include "app/ui/side_tabs/layout_compute_section.hpp"
#include "core/png_writer.hpp"

namespace orbel::app::ui {
namespace {

int brightness(std::array<std::uint8_t, 4> p) { return (p[0] + p[1] + p[2]) / 3; }

std::optional<ImRect> text_rect(std::string_view text) {
  for (auto const& t : painted_kit_texts())
    if (t.text == text) return t.rect;
  return std::nullopt;
}

struct Panel {
  store::LayoutParams request = store::layout_params_for_algorithm(store::AlgorithmId::GraphNe);
  bool gpu = true;
  std::optional<store::LayoutParams> pending;
  std::vector<core::JobHandle> jobs;
  std::optional<ImRect> compute_text, job_label, panel;

  Panel() {
    auto job = core::new_job_handle("layout: Graph neighbour embedding");
    core::progress_set_state(job.progress, core::kProgressRunning);
    core::set_progress_stage(job.progress, "epochs", 200);
    core::set_progress_done(job.progress, 100);
    jobs.push_back(job);
  }
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(320, 900));
    ImGui::Begin("side tabs", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    panel = ImGui::GetCurrentWindow()->WorkRect;
    layout_compute_section(true, {}, std::nullopt, request, gpu, pending);
    ImGui::Dummy(ImVec2(0, 20));
    jobs_section(jobs);
    compute_text = text_rect("Compute Graph neighbour embedding");
    // The label, whole or cut with "…" before the row's trailer.
    for (auto const& t : painted_kit_texts())
      if (t.text.starts_with("Layout: Graph")) job_label = t.rect;
    end_window();
  }
};

TEST(SideTabsWindow, ComputeButtonProgressBarAndCancelOnARealWindow) {
  test::TestHome::get().reset();
  Panel p;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState&) {
    p.draw();
    return empty_rect();
  };
  test::AppDriver driver(std::move(options));
  driver.steps(4);
  auto const frame = driver.read_frame();
  ASSERT_TRUE(frame);
  ASSERT_TRUE(p.compute_text && p.job_label && p.panel);
  auto px = [&](float x, float y) { return frame->at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)); };
  std::filesystem::path const out = std::filesystem::current_path() / "test-output";
  std::filesystem::create_directories(out);
  auto const saved = core::encode_png(out / "side_tabs_compute_jobs.png", frame->width, frame->height,
                                      core::PngColour::Rgba, frame->rgba);
  EXPECT_TRUE(saved) << saved.error().display();

  ImRect const work = *p.panel;
  float const background = static_cast<float>(brightness(px(work.Max.x - 2, 4)));
  // The primary button fills the panel's width in #EDEDED, its text dark.
  float const button_y = p.compute_text->GetCenter().y;
  for (float x : {work.Min.x + 3, work.GetCenter().x - 80, work.Max.x - 3}) {
    auto const c = px(x, button_y);
    EXPECT_NEAR(c[0], 0xed, 8) << x;
    EXPECT_NEAR(c[2], 0xed, 8) << x;
  }
  EXPECT_LT(brightness(px(work.Min.x - 4, button_y)), background + 10) << "no fill outside the panel's work area";

  // The determinate bar below the job's row: half filled bright, the rest a
  // faint track just above the background.
  float const row_top = p.job_label->GetCenter().y - 12;
  float bar_y = -1;
  for (float y = row_top + 24; y < row_top + 40 && bar_y < 0; y += 1)
    if (brightness(px(work.Min.x + work.GetWidth() * 0.25f, y)) > 200) bar_y = y;
  ASSERT_GT(bar_y, 0) << "no bright fill under the row";
  EXPECT_LT(brightness(px(work.Min.x + work.GetWidth() * 0.75f, bar_y)), 90) << "the track";
  EXPECT_GT(brightness(px(work.Min.x + work.GetWidth() * 0.75f, bar_y)), background + 4) << "the track shows";
  EXPECT_GT(brightness(px(work.Min.x + work.GetWidth() * 0.49f, bar_y)), 200);
  EXPECT_LT(brightness(px(work.Min.x + work.GetWidth() * 0.53f, bar_y)), 90);

  // The Cancel cross at the row's right end: its strokes fall within the
  // last 22 points of the work area, nothing beyond.
  float const row_cy = p.job_label->GetCenter().y;
  float cross_min = 1e9f, cross_max = -1e9f;
  for (float x = work.Max.x - 40; x < work.Max.x + 6; x += 1)
    for (float y = row_cy - 8; y <= row_cy + 8; y += 1)
      if (brightness(px(x, y)) > 140) {  // the cross is #9E9E9E, the grey text beside it #7F7F7F
        cross_min = std::min(cross_min, x);
        cross_max = std::max(cross_max, x);
      }
  ASSERT_LT(cross_min, cross_max) << "no cross";
  EXPECT_GE(cross_min, work.Max.x - 22);
  EXPECT_LE(cross_max, work.Max.x);
  EXPECT_NEAR((cross_min + cross_max) / 2, work.Max.x - 11, 2);
}

}  // namespace
}  // namespace orbel::app::ui
