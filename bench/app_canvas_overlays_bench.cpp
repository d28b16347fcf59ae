// One frame of the canvas overlays at 3840 x 2160 pixels (2 pixels per
// point) on a synthetic map of 200,000 nodes: 5,000 overview discs with their
// leader lines and count labels, the node-set rings of 2,000 drawn groups and
// 60 degree-of-interest chips, beside plain Dear ImGui drawing the same
// circles, lines, rectangles and texts at precomputed places with no
// placement or overlap work (same run). Measures the CPU time of building the
// draw lists; nothing is rendered. Aim: within 2x of the plain drawing and
// under 4 ms.
//
// BM_WholeCanvasFrame is the canvas's whole overlay frame: the same overlays
// and chips, then the node labels of 60,000 visible nodes, all of them label
// candidates with cached texts, in the canvas's painting order.
// BM_PlainImGuiWholeFrame draws the same shapes and texts, the label chips
// where that frame placed them.
//
// The bundle is built once under the folder given as the first argument
// (default /tmp/orbel-canvas-overlays-bench) and reopened on later runs.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "analysis/bitset.hpp"
#include "app/kit/numbers.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/canvas/canvas_overlays.hpp"
#include "app/ui/inspector/interest_chips.hpp"
#include "app/ui/canvas/node_labels.hpp"
#include "imgui_bench_context.hpp"
#include "plain_bundle.hpp"
#include "plain_label_chips.hpp"
#include "ratio_reporter.hpp"
#include "render/scene.hpp"

namespace {

using namespace orbel;

std::filesystem::path g_root = "/tmp/orbel-canvas-overlays-bench";

constexpr std::uint64_t kNodes = 200'000;
constexpr std::uint32_t kDiscs = 5'000;
constexpr std::uint32_t kRings = 2'000;
constexpr std::uint32_t kChips = 60;
constexpr std::uint32_t kLabelCandidates = 60'000;
constexpr float kWorld = 1000.0f;  // positions lie in [-1000, 1000]^2

struct Session {
  std::unique_ptr<app::AppState> state;
  app::ui::CanvasFrame frame;
};

// The map: random positions, hub groups as overview discs, group instances
// for the first kRings leaf cells of the spatial index, a node set of every
// tenth node, and a degree-of-interest focus of kChips members on a grid.
// With labels, the packet shows kLabelCandidates nodes, all of them label
// candidates with cached texts, and the style shows labels.
Session open_session(bool labels = false) {
  app::AppStateOptions options;
  options.program = std::filesystem::path("/nonexistent/bin/Orbel");
  Session s{std::make_unique<app::AppState>(std::move(options)), {}};
  std::vector<std::uint32_t> src(kNodes), dst(kNodes);
  std::iota(src.begin(), src.end(), 0u);
  for (std::uint64_t i = 0; i < kNodes; ++i) dst[i] = static_cast<std::uint32_t>((i + 1) % kNodes);
  auto ds = bench::cached_plain_bundle(g_root / "ring", "ring", kNodes, src, dst);
  if (!ds) return s;

  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coord(-kWorld, kWorld);
  render::Positions positions(kNodes);
  for (auto& p : positions) p = {coord(rng), coord(rng)};
  // The chips' members on a grid, well apart.
  for (std::uint32_t i = 0; i < kChips; ++i)
    positions[i] = {-900.0f + 150.0f * static_cast<float>(i % 12), 500.0f - 200.0f * static_cast<float>(i / 12)};
  auto built = render::build_scene(ds, std::make_shared<render::Positions const>(positions), 1);
  if (!built) return s;
  render::Scene scene = std::move(*built);

  render::HubGroups hubs;
  std::uniform_real_distribution<float> radius(0.5f, 20.0f);
  std::uniform_int_distribution<std::uint32_t> members(16, 100'000);
  std::uniform_int_distribution<std::uint32_t> node(0, kNodes - 1);
  for (std::uint32_t g = 0; g < kDiscs; ++g) {
    std::uint32_t const hub = node(rng);
    hubs.hubs.push_back(hub);
    hubs.centroids.push_back({positions[hub][0] + 10.0f, positions[hub][1] - 10.0f});
    hubs.radii.push_back(radius(rng));
    hubs.member_counts.push_back(members(rng));
  }
  scene.hub_groups = std::make_shared<render::HubGroups const>(std::move(hubs));

  auto packet = std::make_shared<render::VisiblePacket>();
  packet->hub_ids.resize(kDiscs);
  std::iota(packet->hub_ids.begin(), packet->hub_ids.end(), 0u);
  auto const& cells = scene.spatial->cells;
  for (std::uint32_t c = 0; c < cells.size() && packet->groups.size() < kRings; ++c) {
    if (!cells[c].is_leaf() || cells[c].node_end == cells[c].node_start) continue;
    auto const& p = positions[scene.spatial->order[cells[c].node_start]];
    packet->groups.push_back({.x = p[0], .y = p[1], .spread = 3.0f, .count = 1, .color = 0});
    packet->group_cells.push_back(c);
  }

  app::Workspace ws;
  ws.epoch = app::next_workspace_epoch();
  ws.dataset = ds;
  ws.scene = std::make_shared<render::Scene const>(std::move(scene));
  ws.packet = packet;
  ws.camera = render::Camera{{0, 0}, 3840.0 / (2.0 * kWorld) * 0.95};
  ws.style.base_node_px = 4.0f;
  auto set = analysis::bitset_with_len(kNodes);
  for (std::uint64_t v = 0; v < kNodes; v += 10) analysis::bitset_insert(set, v);
  ws.node_set = std::make_shared<analysis::BitSet const>(std::move(set));
  ws.node_set_count = kNodes / 10;
  app::Focus focus;
  focus.query.kind = app::FocusQuery::Kind::Doi;
  for (std::uint32_t i = 0; i < kChips; ++i) {
    focus.nodes.push_back({i, 0.0f});
    focus.badges.push_back(1000u + 137u * i);
  }
  ws.focus = std::move(focus);
  if (labels) {
    packet->label_ids.resize(kLabelCandidates);
    std::iota(packet->label_ids.begin(), packet->label_ids.end(), 0u);
    ws.packet_summary = app::PacketSummary{ws.camera.zoom, {-kWorld, -kWorld, kWorld, kWorld}, kLabelCandidates, false};
    bench::cache_label_texts(ws, kLabelCandidates);
    ws.style.show_labels = true;
  }
  s.state->workspace = std::move(ws);
  s.state->canvas_size = {3840, 2160};
  s.state->pixels_per_point = 2;
  s.frame = app::ui::CanvasFrame{ImVec2(0, 0), {3840, 2160}, 2.0f};
  return s;
}

ImRect const kCanvas(0, 0, 1920, 1080);

// The overlays and chips as the canvas panel paints them, then the labels
// when `labels` is set.
void paint_canvas_steps(Session& session, bool labels) {
  app::Painter const painter(ImGui::GetWindowDrawList(), kCanvas);
  app::ui::canvas_overlays(*session.state, session.frame, painter);
  app::ui::interest_chips(*session.state, session.frame, kCanvas, painter);
  if (labels) app::ui::node_labels(*session.state, ImGui::GetWindowDrawList(), kCanvas);
}

void run_canvas_frame(benchmark::State& state, bool labels) {
  bench::ImGuiBenchContext gui;
  auto session = open_session(labels);
  if (!session.state->workspace) {
    state.SkipWithError("no bundle");
    return;
  }
  auto frame = [&] { gui.full_screen_frame([&] { paint_canvas_steps(session, labels); }); };
  frame();  // the node-set counts are built once and cached
  for (auto _ : state) frame();
  state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
  if (labels)
    state.counters["label_chips"] = static_cast<double>(bench::label_chips_of(app::painted_kit_texts()).size());
}

void BM_CanvasOverlaysFrame(benchmark::State& state) { run_canvas_frame(state, false); }
BENCHMARK(BM_CanvasOverlaysFrame)->Unit(benchmark::kMillisecond);

void BM_WholeCanvasFrame(benchmark::State& state) { run_canvas_frame(state, true); }
BENCHMARK(BM_WholeCanvasFrame)->Unit(benchmark::kMillisecond);

// The same shapes and texts at places computed before the loop.
struct PlainShapes {
  struct Disc {
    ImVec2 centre, leader_from, leader_to;
    float radius;
    bool leader;
  };
  struct Text {
    ImVec2 at;
    float size;
    std::string text;
  };
  std::vector<Disc> discs;
  std::vector<Text> labels;
  std::vector<std::pair<ImVec2, float>> rings;
  std::vector<std::pair<ImRect, std::string>> chips;
};

PlainShapes plain_shapes(app::AppState const& s, app::ui::CanvasFrame const& frame) {
  PlainShapes out;
  auto const& ws = *s.workspace;
  auto const& hubs = *ws.scene->hub_groups;
  auto const& positions = *ws.scene->positions;
  for (std::uint32_t g = 0; g < kDiscs; ++g) {
    ImVec2 const c = app::ui::world_to_screen(ws.camera, frame, {hubs.centroids[g][0], hubs.centroids[g][1]});
    auto const& hp = positions[hubs.hubs[g]];
    ImVec2 const h = app::ui::world_to_screen(ws.camera, frame, {hp[0], hp[1]});
    float const r = std::max(static_cast<float>(hubs.radii[g] * ws.camera.zoom / frame.ppp), 2.0f);
    out.discs.push_back({c, h, c, r, std::hypot(c.x - h.x, c.y - h.y) > r});
  }
  // As many count labels as the overlays place: the largest discs' counts.
  for (std::uint32_t g = 0; g < kDiscs && out.labels.size() < app::ui::kMaxDiscCountLabels; ++g)
    if (out.discs[g].radius >= 7.0f)
      out.labels.push_back({out.discs[g].centre, std::clamp(out.discs[g].radius * 0.6f, 9.0f, 13.0f),
                            "+" + app::format_grouped_u64(hubs.member_counts[g])});
  for (auto const& group : ws.packet->groups)
    out.rings.push_back({app::ui::world_to_screen(ws.camera, frame, {group.x, group.y}), 12.0f});
  for (std::uint32_t i = 0; i < kChips; ++i) {
    ImVec2 const p = app::ui::world_to_screen(ws.camera, frame, {positions[i][0], positions[i][1]});
    out.chips.push_back({ImRect(p, ImVec2(p.x + 40, p.y + 16)), "+" + app::format_grouped_u64(ws.focus->badges[i])});
  }
  return out;
}

void draw_plain_shapes(ImDrawList* list, ImFont* font, PlainShapes const& shapes) {
  for (auto const& d : shapes.discs) {
    if (d.leader) list->AddLine(d.leader_from, d.leader_to, IM_COL32(112, 112, 112, 179), 1.0f);
    list->AddCircleFilled(d.centre, d.radius, IM_COL32(56, 56, 56, 89));
    list->AddCircle(d.centre, d.radius, IM_COL32(144, 144, 144, 230), 0, 1.0f);
  }
  for (auto const& t : shapes.labels) list->AddText(font, t.size, t.at, IM_COL32_WHITE, t.text.c_str());
  for (auto const& [c, r] : shapes.rings) list->AddCircle(c, r, IM_COL32(237, 237, 237, 160), 0, 1.5f);
  for (auto const& [rect, text] : shapes.chips) {
    list->AddRectFilled(rect.Min, rect.Max, IM_COL32(237, 237, 237, 255), 8.0f);
    list->AddText(font, 10.0f, rect.Min, IM_COL32_BLACK, text.c_str());
  }
}

// The plain frame; with `labels`, also the label chips one whole canvas
// frame placed.
void run_plain_frame(benchmark::State& state, bool labels) {
  bench::ImGuiBenchContext gui;
  auto session = open_session(labels);
  if (!session.state->workspace) {
    state.SkipWithError("no bundle");
    return;
  }
  PlainShapes const shapes = plain_shapes(*session.state, session.frame);
  std::vector<app::PaintedText> label_chips;
  if (labels) {
    gui.full_screen_frame([&] {
      paint_canvas_steps(session, true);
      label_chips = bench::label_chips_of(app::painted_kit_texts());
    });
  }
  ImFont* font = ImGui::GetFont();
  for (auto _ : state) {
    gui.full_screen_frame([&] {
      ImDrawList* list = ImGui::GetWindowDrawList();
      draw_plain_shapes(list, font, shapes);
      bench::draw_plain_label_chips(list, font, label_chips);
    });
  }
  state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
  if (labels) state.counters["label_chips"] = static_cast<double>(label_chips.size());
}

void BM_PlainImGuiOverlaysFrame(benchmark::State& state) { run_plain_frame(state, false); }
BENCHMARK(BM_PlainImGuiOverlaysFrame)->Unit(benchmark::kMillisecond);

void BM_PlainImGuiWholeFrame(benchmark::State& state) { run_plain_frame(state, true); }
BENCHMARK(BM_PlainImGuiWholeFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) g_root = argv[1];
  std::vector<std::pair<std::string, std::string>> pairs = {{"BM_CanvasOverlaysFrame", "BM_PlainImGuiOverlaysFrame"},
                                                            {"BM_WholeCanvasFrame", "BM_PlainImGuiWholeFrame"}};
  orbel::bench::RatioReporter reporter(pairs, {}, orbel::bench::RatioClock::kCpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
