// One GUI frame of the side-panel widgets at 3840 x 2160 pixels (2 pixels per
// point): 40 closed section headers, 200 slider rows, 100 segmented controls
// and 300 key/value rows, beside the same counts of plain Dear ImGui calls
// (CollapsingHeader, SliderFloat, a row of Buttons, Text) in the same run;
// then 10,000 closed sections beside 10,000 closed CollapsingHeaders. Both
// sides draw into the same eight columns. Measures the CPU time of building
// the draw lists; no back end, nothing is rendered.
// Aims: within 1.5x of plain ImGui and under 1.5 ms; a closed section at most
// 1.2x a closed CollapsingHeader.
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/ui/side_tabs/label_rows.hpp"
#include "app/kit/section.hpp"
#include "app/kit/segmented_control.hpp"
#include "app/kit/slider_row.hpp"
#include "imgui_bench_context.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orbel;

struct Gui {
  bench::ImGuiBenchContext context;
  // `body(column)` once per column, each in its own 240-point child region.
  template <class F>
  void frame(F&& body) {
    context.full_screen_frame([&] {
      for (int c = 0; c < kColumns; ++c) {
        ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(c) * 240.0f, 0.0f));
        ImGui::BeginChild(c + 1, ImVec2(236, 1080), false, ImGuiWindowFlags_NoScrollbar);
        body(c);
        ImGui::EndChild();
      }
    });
  }
  static constexpr int kColumns = 8;
};

enum class Mode : std::uint8_t { Linear, Log, Sqrt };

std::vector<std::string> numbered(char const* stem, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(fmt::format("{} {}", stem, i));
  return out;
}

// Items [first, last) of `count` that fall to `column`.
template <class F>
void share(int column, int count, F&& item) {
  for (int i = column; i < count; i += Gui::kColumns) item(i);
}

void BM_SideWidgetsFrame(benchmark::State& state) {
  Gui gui;
  auto const titles = numbered("Section", 40);
  auto const labels = numbered("Slider", 200);
  auto const keys = numbered("Key", 300);
  std::vector<float> values(200, 0.35f);
  std::vector<Mode> modes(100, Mode::Log);
  app::ui::SegmentOption<Mode> const options[] = {{"Linear", Mode::Linear, ""}, {"Log", Mode::Log, ""},
                                                  {"Sqrt", Mode::Sqrt, ""}};
  for (auto _ : state) {
    gui.frame([&](int c) {
      share(c, 40, [&](int i) {
        app::ui::show_section(app::ui::new_section(titles[i]).set_default_open(false), [](bool) {});
      });
      share(c, 200, [&](int i) {
        app::ui::slider_row(labels[i], values[i], 0.02f, 1.0f, app::ui::kRowPercentOfOne);
      });
      share(c, 100, [&](int i) {
        app::ui::segmented_control(modes[i], std::span<app::ui::SegmentOption<Mode> const>(options));
      });
      share(c, 300, [&](int i) { app::ui::key_value_row(keys[i], "1 234 567"); });
    });
  }
}
BENCHMARK(BM_SideWidgetsFrame)->Unit(benchmark::kMillisecond);

void BM_PlainImGuiSideFrame(benchmark::State& state) {
  Gui gui;
  auto const titles = numbered("Section", 40);
  auto const labels = numbered("Slider", 200);
  auto const keys = numbered("Key", 300);
  std::vector<float> values(200, 0.35f);
  for (auto _ : state) {
    gui.frame([&](int c) {
      share(c, 40, [&](int i) {
        ImGui::SetNextItemOpen(false, ImGuiCond_Once);
        ImGui::CollapsingHeader(titles[i].c_str());
      });
      share(c, 200, [&](int i) {
        ImGui::PushID(i);
        ImGui::SliderFloat(labels[i].c_str(), &values[i], 0.02f, 1.0f, "%.0f%%");
        ImGui::PopID();
      });
      share(c, 100, [&](int i) {
        ImGui::PushID(i + 1000);
        ImGui::Button("Linear");
        ImGui::SameLine();
        ImGui::Button("Log");
        ImGui::SameLine();
        ImGui::Button("Sqrt");
        ImGui::PopID();
      });
      share(c, 300, [&](int i) { ImGui::Text("%s  %s", keys[i].c_str(), "1 234 567"); });
    });
  }
}
BENCHMARK(BM_PlainImGuiSideFrame)->Unit(benchmark::kMillisecond);

constexpr int kClosed = 10'000;

void BM_ClosedSections(benchmark::State& state) {
  Gui gui;
  auto const titles = numbered("Section", kClosed);
  for (auto _ : state) {
    gui.frame([&](int c) {
      share(c, kClosed, [&](int i) {
        app::ui::show_section(app::ui::new_section(titles[i]).set_default_open(false), [](bool) {});
      });
    });
  }
}
BENCHMARK(BM_ClosedSections)->Unit(benchmark::kMillisecond);

void BM_ClosedCollapsingHeaders(benchmark::State& state) {
  Gui gui;
  auto const titles = numbered("Section", kClosed);
  for (auto _ : state) {
    gui.frame([&](int c) {
      share(c, kClosed, [&](int i) { ImGui::CollapsingHeader(titles[i].c_str()); });
    });
  }
}
BENCHMARK(BM_ClosedCollapsingHeaders)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::pair<std::string, std::string>> pairs = {{"BM_SideWidgetsFrame", "BM_PlainImGuiSideFrame"},
                                                            {"BM_ClosedSections", "BM_ClosedCollapsingHeaders"}};
  orbel::bench::RatioReporter reporter(pairs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
