// One GUI frame of the main window at 3840 x 2160 pixels (2 pixels per point)
// on a synthetic dataset, with the node table scrolled to its middle, the
// status items and the canvas input path (the pointer over the map), beside a
// plain Dear ImGui frame drawing the same visible rows through BeginTable and
// ImGuiListClipper with fixed texts (same run). The node table alone runs at
// 10^4 and 10^7 nodes to show its cost does not grow with the node count.
// Measures the CPU time of building the draw lists; nothing is rendered.
// Aims: the table within 2x of the plain table at any node count; the whole
// main window under 3 ms.
//
// The bundles are built once under the folder given as the first argument
// (default /tmp/orbel-main-window-bench) and reopened on later runs.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/shell/panels.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/bottom/bottom_panel.hpp"
#include "app/ui/main_window.hpp"
#include "imgui_bench_context.hpp"
#include "plain_bundle.hpp"
#include "ratio_reporter.hpp"
#include "render/scene.hpp"

namespace {

using namespace orbel;

std::filesystem::path g_root = "/tmp/orbel-main-window-bench";

// A ring of n nodes.
store::DatasetHandle ring_bundle(std::uint64_t n) {
  std::vector<std::uint32_t> src(n), dst(n);
  std::iota(src.begin(), src.end(), 0u);
  for (std::uint64_t i = 0; i < n; ++i) dst[i] = static_cast<std::uint32_t>((i + 1) % n);
  return bench::cached_plain_bundle(g_root / fmt::format("ring-{}", n), "ring", n, src, dst);
}

struct Session {
  std::unique_ptr<app::AppState> state;
};

// A state with the dataset open on a scene of random positions.
Session open_session(std::uint64_t n, bool with_scene) {
  app::AppStateOptions options;
  options.program = std::filesystem::path("/nonexistent/bin/Orbel");
  Session s{std::make_unique<app::AppState>(std::move(options))};
  auto ds = ring_bundle(n);
  if (!ds) return s;
  app::Workspace ws;
  ws.epoch = app::next_workspace_epoch();
  ws.dataset = ds;
  if (with_scene) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-1000.0f, 1000.0f);
    render::Positions positions(n);
    for (auto& p : positions) p = {coord(rng), coord(rng)};
    auto scene = render::build_scene(ds, std::make_shared<render::Positions const>(std::move(positions)), 1);
    if (scene) ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
    auto packet = std::make_shared<render::VisiblePacket>();
    packet->edges.kind = render::EdgeRepresentation::Kind::Original;
    ws.packet = packet;
  }
  ws.camera = render::Camera{{0, 0}, 0.5};
  ws.style.show_edges = false;
  s.state->workspace = std::move(ws);
  return s;
}

// Scrolls the scroll area whose name contains `part` to the middle.
void scroll_to_middle(char const* part) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (ImGuiWindow* w : g.Windows)
    if (std::string_view(w->Name).find(part) != std::string_view::npos) ImGui::SetScrollY(w, w->ScrollMax.y * 0.5f);
}

// The scroll position of that area as a fraction of its range (reported, so a
// run shows the table was read in its middle).
double scroll_fraction(char const* part) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (ImGuiWindow* w : g.Windows)
    if (std::string_view(w->Name).find(part) != std::string_view::npos && w->ScrollMax.y > 0)
      return w->Scroll.y / w->ScrollMax.y;
  return 0.0;
}

// The bottom panel's content rectangle at the default sizes on this screen.
constexpr float kTableWidth = 1920.0f - 316.0f - 320.0f - 16.0f - 20.0f;
constexpr float kTableHeight = 200.0f - 8.0f - 4.0f;

template <class F>
void table_frame(bench::ImGuiBenchContext& gui, F&& body) {
  gui.full_screen_frame([&] {
    ImGui::SetCursorScreenPos(ImVec2(336, 1080 - 200));
    ImGui::BeginChild("table-host", ImVec2(kTableWidth, kTableHeight), false, ImGuiWindowFlags_NoScrollbar);
    body();
    ImGui::EndChild();
  });
}

void BM_MainWindowFrame(benchmark::State& state) {
  bench::ImGuiBenchContext gui;
  auto session = open_session(10'000'000, true);
  if (!session.state->workspace) {
    state.SkipWithError("no bundle");
    return;
  }
  auto& s = *session.state;
  ImGui::GetIO().MousePos = ImVec2(900, 400);  // over the map
  auto frame = [&] {
    ImGui::NewFrame();
    app::ui::draw_main_window(s);
    ImGui::Render();
  };
  frame();
  frame();  // the scroll range is known once a frame has measured the content
  scroll_to_middle("##node-table");
  frame();
  frame();
  for (auto _ : state) frame();
  state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
  state.counters["scrolled"] = scroll_fraction("##node-table");
}
BENCHMARK(BM_MainWindowFrame)->Unit(benchmark::kMillisecond);

void BM_NodeTableFrame(benchmark::State& state) {
  bench::ImGuiBenchContext gui;
  auto session = open_session(static_cast<std::uint64_t>(state.range(0)), false);
  if (!session.state->workspace) {
    state.SkipWithError("no bundle");
    return;
  }
  auto& s = *session.state;
  auto frame = [&] { table_frame(gui, [&] { app::ui::bottom_panel_host(s); }); };
  frame();
  frame();  // the scroll range is known once a frame has measured the content
  scroll_to_middle("##node-table");
  frame();
  frame();
  for (auto _ : state) frame();
  state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
  state.counters["scrolled"] = scroll_fraction("##node-table");
}
BENCHMARK(BM_NodeTableFrame)->Arg(10'000)->Arg(10'000'000)->Unit(benchmark::kMicrosecond);

void BM_PlainImGuiTable(benchmark::State& state) {
  bench::ImGuiBenchContext gui;
  int const rows = static_cast<int>(state.range(0));
  auto frame = [&] {
    table_frame(gui, [&] {
      ImGui::TextUnformatted("Nodes");
      ImGui::BeginChild("##plain-table");
      if (ImGui::BeginTable("plain", 4, ImGuiTableFlags_RowBg)) {
        ImGuiListClipper clipper;
        clipper.Begin(rows + 1, 22.0f);
        while (clipper.Step()) {
          for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            ImGui::TableNextRow(0, 22.0f);
            for (char const* text : {"4999999", "n4999999", "1", "1"}) {
              ImGui::TableNextColumn();
              ImGui::TextUnformatted(text);
            }
          }
        }
        ImGui::EndTable();
      }
      ImGui::EndChild();
    });
  };
  frame();
  frame();  // the scroll range is known once a frame has measured the content
  scroll_to_middle("##plain-table");
  frame();
  frame();
  for (auto _ : state) frame();
  state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
  state.counters["scrolled"] = scroll_fraction("##plain-table");
}
BENCHMARK(BM_PlainImGuiTable)->Arg(10'000)->Arg(10'000'000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) g_root = argv[1];
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"BM_NodeTableFrame/10000", "BM_PlainImGuiTable/10000"},
      {"BM_NodeTableFrame/10000000", "BM_PlainImGuiTable/10000000"},
      {"BM_NodeTableFrame/10000000", "BM_NodeTableFrame/10000"}};
  orbel::bench::RatioReporter reporter(pairs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
