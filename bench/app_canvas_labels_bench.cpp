// The canvas's node labels for one GUI frame at 3840 x 2160 pixels (2 pixels
// per point): 6,000 and 60,000 label candidates spread over the view, every
// text already in the label cache, beside plain Dear ImGui drawing the same
// chips (rectangle, outline, dot and text at the places the labels took)
// with no candidate, budget or overlap work, in the same run. Measures the
// CPU time of building the draw lists; nothing is rendered.
// Aims: within 2x of the plain drawing and under 4 ms; placement time growing
// no faster than the candidate count from 6,000 to 60,000.
//
// Spread over the view, the label budget (51 chips on this canvas) is met
// within the first few hundred candidates, so the two sizes differ little.
// BM_CrowdedLabelPlacement packs every candidate into a few points at the
// canvas centre: after a handful of chips every trial place is taken, the
// budget is never met, and each candidate is measured and tried at all four
// places against the grid. Its 60,000 / 6,000 ratio is the placement's growth
// (10 is linear); "per_candidate" is the time per candidate.
//
// The whole canvas frame (labels with the overlays) is in
// app_canvas_overlays_bench.
//
// The bundles are built once under the folder given as the first argument
// (default /tmp/orbel-canvas-labels-bench) and reopened on later runs.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/canvas/canvas_panel.hpp"
#include "app/ui/canvas/node_labels.hpp"
#include "imgui_bench_context.hpp"
#include "plain_bundle.hpp"
#include "plain_label_chips.hpp"
#include "ratio_reporter.hpp"
#include "render/scene.hpp"

namespace {

using namespace orbel;

std::filesystem::path g_root = "/tmp/orbel-canvas-labels-bench";

store::DatasetHandle ring_bundle(std::uint64_t n) {
  std::vector<std::uint32_t> src(n), dst(n);
  std::iota(src.begin(), src.end(), 0u);
  for (std::uint64_t i = 0; i < n; ++i) dst[i] = static_cast<std::uint32_t>((i + 1) % n);
  return bench::cached_plain_bundle(g_root / fmt::format("ring-{}", n), "ring", n, src, dst);
}

// n nodes at random over the whole 1920 x 1080-point canvas (zoom 1 pixel
// per unit at 2 pixels per point), or within `spread` pixels of its centre,
// all of them label candidates with texts.
std::unique_ptr<app::AppState> labelled_state(std::uint64_t n, std::optional<float> spread = std::nullopt) {
  app::AppStateOptions options;
  options.program = std::filesystem::path("/nonexistent/bin/Orbel");
  auto state = std::make_unique<app::AppState>(std::move(options));
  auto ds = ring_bundle(n);
  if (!ds) return state;
  app::Workspace ws;
  ws.epoch = app::next_workspace_epoch();
  ws.dataset = ds;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> x(-spread.value_or(1900.0f), spread.value_or(1900.0f));
  std::uniform_real_distribution<float> y(-spread.value_or(1060.0f), spread.value_or(1060.0f));
  render::Positions positions(n);
  for (auto& p : positions) p = {x(rng), y(rng)};
  auto scene = render::build_scene(ds, std::make_shared<render::Positions const>(std::move(positions)), 1);
  if (scene) ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
  auto packet = std::make_shared<render::VisiblePacket>();
  packet->label_ids.resize(n);
  std::iota(packet->label_ids.begin(), packet->label_ids.end(), 0u);
  ws.packet = packet;
  ws.packet_summary = app::PacketSummary{1.0, {-1920, -1080, 1920, 1080}, n, false};
  bench::cache_label_texts(ws, static_cast<std::uint32_t>(n));
  ws.camera = render::Camera{{0, 0}, 1.0};
  ws.style.show_labels = true;
  state->workspace = std::move(ws);
  return state;
}

ImRect const kCanvas(0, 0, 1920, 1080);

void draw_labels(app::AppState& state) {
  app::ui::write_canvas_viewport(state, kCanvas, ImGui::GetIO().DisplaySize, 2.0f);
  app::ui::node_labels(state, ImGui::GetWindowDrawList(), kCanvas);
}

void BM_CanvasLabels(benchmark::State& st) {
  bench::ImGuiBenchContext gui;
  auto state = labelled_state(static_cast<std::uint64_t>(st.range(0)));
  if (!state->workspace || !state->workspace->scene) {
    st.SkipWithError("no dataset");
    return;
  }
  for (auto _ : st) gui.full_screen_frame([&] { draw_labels(*state); });
  st.counters["chips"] = static_cast<double>(bench::label_chips_of(app::painted_kit_texts()).size());
}
BENCHMARK(BM_CanvasLabels)->Arg(6'000)->Arg(60'000)->Unit(benchmark::kMicrosecond);

// Every candidate within 4 pixels (2 points) of the canvas centre.
void BM_CrowdedLabelPlacement(benchmark::State& st) {
  bench::ImGuiBenchContext gui;
  auto const n = static_cast<std::uint64_t>(st.range(0));
  auto state = labelled_state(n, 4.0f);
  if (!state->workspace || !state->workspace->scene) {
    st.SkipWithError("no dataset");
    return;
  }
  for (auto _ : st) gui.full_screen_frame([&] { draw_labels(*state); });
  std::size_t const chips = bench::label_chips_of(app::painted_kit_texts()).size();
  st.counters["chips"] = static_cast<double>(chips);
  if (chips >= app::ui::label_budget(kCanvas.GetWidth(), kCanvas.GetHeight(), n))
    st.SkipWithError("the budget was met: placement stopped early");
  st.counters["per_candidate"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CrowdedLabelPlacement)->Arg(6'000)->Arg(60'000)->Unit(benchmark::kMicrosecond);

// The chips one labelled frame drew, drawn again straight into the list.
void BM_PlainImGuiChips(benchmark::State& st) {
  bench::ImGuiBenchContext gui;
  auto state = labelled_state(static_cast<std::uint64_t>(st.range(0)));
  if (!state->workspace || !state->workspace->scene) {
    st.SkipWithError("no dataset");
    return;
  }
  std::vector<app::PaintedText> chips;
  gui.full_screen_frame([&] {
    draw_labels(*state);
    chips = bench::label_chips_of(app::painted_kit_texts());
  });
  ImFont* font = ImGui::GetFont();
  for (auto _ : st)
    gui.full_screen_frame([&] { bench::draw_plain_label_chips(ImGui::GetWindowDrawList(), font, chips); });
  st.counters["chips"] = static_cast<double>(chips.size());
}
BENCHMARK(BM_PlainImGuiChips)->Arg(6'000)->Arg(60'000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) g_root = argv[1];
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"BM_CanvasLabels/6000", "BM_PlainImGuiChips/6000"},
      {"BM_CanvasLabels/60000", "BM_PlainImGuiChips/60000"},
      {"BM_CanvasLabels/60000", "BM_CanvasLabels/6000"},
      {"BM_CrowdedLabelPlacement/60000", "BM_CrowdedLabelPlacement/6000"}};
  orbel::bench::RatioReporter reporter(pairs, {}, orbel::bench::RatioClock::kCpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
