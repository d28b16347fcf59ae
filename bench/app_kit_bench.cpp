// One GUI frame of the widget kit at 3840 x 2160 pixels (2 pixels per
// point): 1,000 kit buttons, 300 icons, 200 legend rows and a spinner,
// beside the same counts of plain Dear ImGui calls (Button, AddPolyline,
// Text) in the same run. Measures the CPU time of building the draw lists;
// no back end, nothing is rendered. Aim: within 1.5x of plain ImGui, under 2 ms.
#include <utility>

#include <imgui.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/kit/icons.hpp"
#include "app/kit/legend_row.hpp"
#include "app/kit/widgets.hpp"
#include "app/shell/painted_text.hpp"
#include "imgui_bench_context.hpp"
#include <utility>
#include "ratio_reporter.hpp"

namespace {

using namespace orbel;

struct Gui {
  bench::ImGuiBenchContext context;
  template <class F>
  void frame(F&& body) {
    context.full_screen_frame(std::forward<F>(body));
  }
};

ImVec2 grid(int i) { return ImVec2(10.0f + static_cast<float>(i % 25) * 75.0f, 10.0f + static_cast<float>(i / 25) * 26.0f); }

void BM_KitFrame(benchmark::State& state) {
  Gui gui;
  for (auto _ : state) {
    gui.frame([] {
      for (int i = 0; i < 1000; ++i) {
        ImGui::SetCursorScreenPos(grid(i));
        ImGui::PushID(i);
        app::kit_button({.text = "Button", .style = static_cast<app::ButtonStyle>(i % 3)});
        ImGui::PopID();
      }
      app::Painter const painter = app::Painter::current();
      for (int i = 0; i < 300; ++i) {
        ImVec2 const p = grid(i);
        app::paint_icon(painter, ImRect(p, ImVec2(p.x + 20, p.y + 20)), static_cast<app::IconKind>(i % app::kIconCount),
                        app::kKitBright);
      }
      for (int i = 0; i < 200; ++i) {
        ImGui::SetCursorScreenPos(ImVec2(1500, 10.0f + static_cast<float>(i) * 5.0f));
        app::legend_row("category", app::kit_rgba(62, 232, 251), 1234567, 0.5f, static_cast<std::uint64_t>(i),
                        app::Editability::Palette);
      }
      app::kit_spinner(24);
    });
  }
}
BENCHMARK(BM_KitFrame)->Unit(benchmark::kMillisecond);

void BM_PlainImGuiFrame(benchmark::State& state) {
  Gui gui;
  ImVec2 const zigzag[4] = {{0, 0}, {6, 12}, {12, 0}, {18, 12}};
  for (auto _ : state) {
    gui.frame([&] {
      for (int i = 0; i < 1000; ++i) {
        ImGui::SetCursorScreenPos(grid(i));
        ImGui::PushID(i);
        ImGui::Button("Button");
        ImGui::PopID();
      }
      ImDrawList* list = ImGui::GetWindowDrawList();
      for (int i = 0; i < 300; ++i) {
        ImVec2 const p = grid(i);
        ImVec2 pts[4];
        for (int k = 0; k < 4; ++k) pts[k] = ImVec2(p.x + zigzag[k].x, p.y + zigzag[k].y);
        list->AddPolyline(pts, 4, IM_COL32(237, 237, 237, 255), 0, 1.6f);
      }
      for (int i = 0; i < 200; ++i) {
        ImGui::SetCursorScreenPos(ImVec2(1500, 10.0f + static_cast<float>(i) * 5.0f));
        ImGui::Text("%s %d", "category", 1234567);
      }
    });
  }
}
BENCHMARK(BM_PlainImGuiFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::pair<std::string, std::string>> pairs = {{"BM_KitFrame", "BM_PlainImGuiFrame"}};
  orbel::bench::RatioReporter reporter(pairs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
