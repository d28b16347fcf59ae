// One GUI frame at 3840 x 2160 pixels (2 pixels per point) of the status
// strip (an aggregated-edges map with a filter, a notice and the frame-time
// meter over 240 frame times), beside plain Dear ImGui drawing the same
// visible texts and one 90-point polyline; then the legend's category rows
// in a 260-point scroll region over 100 and over 10,000 categories, beside
// the same clipped rows drawn with plain Dear ImGui. CPU time of building the
// draw lists; no back end, nothing is rendered.
// Aims: the strip within 1.5x of plain ImGui and under 0.5 ms; the legend
// rows' time within 20 % between 100 and 10,000 categories.
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/state/app_state.hpp"
#include "app/ui/canvas/legend_pieces.hpp"
#include "app/ui/bars/status_strip.hpp"
#include "imgui_bench_context.hpp"
#include "plain_bundle.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orbel;
namespace fs = std::filesystem;

// Times the building of whole Dear ImGui frames, each program widget beside a plain drawing of
// similar content. StripScene and Legend hold fixed inputs; every benchmark creates its GUI
// context and then its scene before the loop, so only the frames are timed. The strip's baseline
// takes its texts and frame times from the same StripScene, and main pairs the benchmarks by name
// for the ratios. This folder keeps the small bundle that StripScene opens.
fs::path bench_root() {
  char const* dir = std::getenv("ORBEL_BENCH_BARS_DIR");
  return dir != nullptr ? fs::path(dir) : fs::temp_directory_path() / "orbel-bars-bench";
}

struct StripScene {
  app::AppState state;
  std::optional<app::ui::DrawStatistics> statistics;
  // A lambda called on the spot fills the options, since the state has to be constructed in the
  // initializer list, before the body runs.
  StripScene() : state([] {
    app::AppStateOptions o;
    o.program = fs::path("/nonexistent/bin/Orbel");
    return o;
  }()) {
    std::vector<std::uint32_t> src{0, 1}, dst{1, 2};
    app::Workspace ws;
    ws.epoch = app::next_workspace_epoch();
    // Three nodes with the edges 0 to 1 and 1 to 2, as the notice below says. If
    // ORBEL_BENCH_BARS_DIR is set but empty, the path is relative to the working directory.
    ws.dataset = bench::cached_plain_bundle(bench_root() / "three.orbel", "three", 3, src, dst);
    state.workspace = std::move(ws);
    // Times cycle through 8 to 24 ms, so the meter gets a sawtooth and not a flat line.
    for (int i = 0; i < 240; ++i) state.frame_times.push_back(8.0f + static_cast<float>(i % 17));
    state.notices.push_back({"opened three (3 nodes, 2 edges)", state.now(), false});
    // These figures are made up and don't follow from the three-node bundle; they give the strip
    // large numbers to format without a large map on disk.
    app::ui::DrawStatistics d;
    d.nodes_drawn = 123456;
    d.edge_mode = app::ui::EdgeMode::Aggregated;
    d.edges_aggregated = 40000000;
    d.cell_connections = 81234;
    d.aggregation_depth = 6;
    d.refining = true;
    d.refine_depth = 7;
    d.weak_connections_omitted = 1200;
    d.filter_shown = 99123;
    statistics = d;
  }
};

void BM_StatusStrip(benchmark::State& state) {
  bench::ImGuiBenchContext gui;
  StripScene scene;
  for (auto _ : state) {
    gui.full_screen_frame([&] {
      // Coordinates are in points: the strip is 1896 wide and 28 high near the bottom of a 1920 x
      // 1080 canvas.
      app::ui::status_strip(ImRect(ImVec2(12, 1040), ImVec2(1908, 1068)), scene.statistics, scene.state);
    });
  }
}
BENCHMARK(BM_StatusStrip)->Unit(benchmark::kMicrosecond);

void BM_PlainImGuiStrip(benchmark::State& state) {
  bench::ImGuiBenchContext gui;
  StripScene scene;
  // Made once, outside the loop, so the baseline pays for drawing these texts but not for
  // formatting them.
  auto const items = app::ui::status_strip_items(*scene.statistics);
  std::vector<ImVec2> points(90);
  for (auto _ : state) {
    gui.full_screen_frame([&] {
      ImGui::SetCursorScreenPos(ImVec2(12, 1046));
      for (auto const& item : items) {
        ImGui::TextUnformatted(item.text.c_str());
        ImGui::SameLine(0, 8);
      }
      ImGui::SetCursorScreenPos(ImVec2(1500, 1046));
      // Repeats the notice text of StripScene; change both together, or the two sides draw
      // different texts.
      ImGui::TextUnformatted("opened three (3 nodes, 2 edges)");
      ImGui::SameLine(0, 8);
      // Fixed text, equal to the largest of the scene's frame times.
      ImGui::TextUnformatted("24.0 ms");
      auto const& times = scene.state.frame_times;
      // Plots the last 90 of the 240 times, indices 150 to 239, from x = 1836 to the strip's right
      // edge at 1908. Height is capped at 14 points: times[152] is 24 ms, so 24 / 33.33 = 0.72 and
      // y = 1061 - 10.08 = 1050.92.
      for (int i = 0; i < 90; ++i)
        points[i] = ImVec2(1836.0f + static_cast<float>(i) * 72.0f / 89.0f,
                           1061.0f - 14.0f * std::min(times[150 + i] / 33.333332f, 1.0f));
      ImGui::GetWindowDrawList()->AddPolyline(points.data(), 90, IM_COL32(127, 127, 127, 255), 0, 1.0f);
    });
  }
}
BENCHMARK(BM_PlainImGuiStrip)->Unit(benchmark::kMicrosecond);

struct Legend {
  std::vector<app::ui::LegendCategory> categories;
  std::vector<std::optional<std::uint32_t>> codes;
  std::map<std::string, render::Rgb> overrides;
  std::vector<script::ScriptCommand> actions;
  // Categories and codes run in parallel, entry i of one belonging to entry i of the other.
  // Overrides and actions start empty.
  explicit Legend(std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
      categories.push_back({fmt::format("category {}", i), {0.2f, 0.5f, 0.8f}, 1000u + i});
      codes.emplace_back(i);
    }
  }
};

void legend_rows(benchmark::State& state, std::uint32_t n) {
  bench::ImGuiBenchContext gui;
  Legend legend(n);
  for (auto _ : state) {
    gui.full_screen_frame([&] {
      // The child has the same size for every n, so the number of rows in view doesn't grow with
      // the category count.
      ImGui::BeginChild("legend", ImVec2(300, 260));
      // Counts are 1000 + i, so 1000 + n lies one above the largest: 1100 against 1099 for 100
      // categories.
      app::ui::legend_category_rows(legend.categories, legend.codes, legend.overrides, 1000 + n, 1000ull * n,
                                    legend.actions);
      // Dear ImGui requires EndChild after every BeginChild, whatever BeginChild returned.
      ImGui::EndChild();
    });
  }
}
void BM_LegendRows100(benchmark::State& state) { legend_rows(state, 100); }
void BM_LegendRows10000(benchmark::State& state) { legend_rows(state, 10'000); }
BENCHMARK(BM_LegendRows100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LegendRows10000)->Unit(benchmark::kMicrosecond);

void BM_PlainImGuiLegendRows(benchmark::State& state) {
  bench::ImGuiBenchContext gui;
  Legend legend(10'000);
  for (auto _ : state) {
    gui.full_screen_frame([&] {
      ImGui::BeginChild("legend", ImVec2(300, 260));
      ImGuiListClipper clipper;
      // Passing the row height spares the clipper from measuring a first row. With an
      // ItemSpacing.y of 4, a row takes 26 points and about ten fit in the 260.
      clipper.Begin(static_cast<int>(legend.categories.size()), 22.0f + ImGui::GetStyle().ItemSpacing.y);
      while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
          auto const& c = legend.categories[static_cast<std::size_t>(i)];
          // All rows use the label ##swatch, so the index on the ID stack is what keeps their
          // button IDs apart.
          ImGui::PushID(i);
          ImGui::ColorButton("##swatch", ImVec4(c.colour[0], c.colour[1], c.colour[2], 1.0f), 0, ImVec2(12, 12));
          ImGui::SameLine();
          ImGui::TextUnformatted(c.name.c_str());
          ImGui::SameLine(220);
          // The cast makes the argument match %llu, as variadic arguments aren't converted to the
          // format's type.
          ImGui::Text("%llu", static_cast<unsigned long long>(c.count));
          ImGui::PopID();
        }
      clipper.End();
      ImGui::EndChild();
    });
  }
}
BENCHMARK(BM_PlainImGuiLegendRows)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The first name is compared with the second. For 10,000 against 100 categories a ratio near 1
  // is wanted, as the cost should follow the visible rows and not the total.
  std::vector<std::pair<std::string, std::string>> pairs = {{"BM_StatusStrip", "BM_PlainImGuiStrip"},
                                                            {"BM_LegendRows10000", "BM_LegendRows100"},
                                                            {"BM_LegendRows10000", "BM_PlainImGuiLegendRows"}};
  orbel::bench::RatioReporter reporter(pairs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
