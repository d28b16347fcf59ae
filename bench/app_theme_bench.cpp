// The desktop theme's costs, each beside a baseline measured in the same run:
// - install_theme's atlas build (embedded faces; with the system fallbacks
//   when found, the CJK ranges included) beside Dear ImGui's own FreeType
//   build of the same faces and ranges with default settings; atlas bytes
//   are reported as counters. Aim: no slower, under 300 ms and 32 MiB with CJK.
//   BM_AtlasBuildsInTurn runs the two builds in alternation (theme_x).
// - glassify_panel_shapes on a frame of 30 panels and 5,000 other primitives,
//   beside the same frame without it. Aim: within 1.1x, under 0.3 ms added.
//   BM_PanelFramesInTurn times the two frames in alternation (its counters
//   glass_x, plain_us, glass_us): the figure to read on a machine whose
//   speed drifts between rows; BM_GlassifyPanelShapes is the rewrite alone.
// - placing 4,000 label candidates with label_cell_overlaps, beside
//   python3-shapely's STRtree queried with the same rectangles (the peer times
//   itself; the line "label placement ..." gives both). Aim: 10x faster.
// Run under Xvfb is not needed: no window, no back end.
#include <imgui.h>
#include <imgui_freetype.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/theme/font_data.hpp"
#include "app/theme/glass.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/canvas/label_grid.hpp"
#include "core/process.hpp"
#include "core/random.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orbel;

struct Context {
  ImGuiContext* ctx;
  Context() {
    ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1920, 1080);
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  }
  ~Context() { ImGui::DestroyContext(ctx); }
};

void atlas_counters(benchmark::State& state) {
  ImFontAtlas const& a = *ImGui::GetIO().Fonts;
  state.counters["atlas_bytes"] = static_cast<double>(a.TexWidth) * a.TexHeight * 4.0;
}

void BM_InstallTheme(benchmark::State& state) {
  Context c;
  bool const fallbacks = state.range(0) != 0;
  for (auto _ : state) {
    app::theme::install_theme(fallbacks);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  atlas_counters(state);
}
BENCHMARK(BM_InstallTheme)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same four faces, sizes and ranges through ImGui's FreeType builder
// with its default font settings.
void imgui_freetype_build() {
  static constexpr ImWchar ranges[] = {0x0020, 0x024F, 0x0300, 0x036F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x1E00,
                                       0x1EFF, 0x2000, 0x214F, 0x2190, 0x23FF, 0x2500, 0x25FF, 0};
  using app::theme::EmbeddedFace;
  std::array<std::pair<EmbeddedFace, float>, 4> const faces{
      {{EmbeddedFace::Regular, 13}, {EmbeddedFace::Mono, 12}, {EmbeddedFace::Medium, 13}, {EmbeddedFace::Light, 26}}};
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  atlas.Clear();
  for (auto [face, px] : faces) {
    auto bytes = app::theme::embedded_face(face);
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), px, &cfg,
                               ranges);
  }
  ImGuiFreeType::BuildFontAtlas(&atlas);
  unsigned char* p = nullptr;
  int w = 0, h = 0;
  atlas.GetTexDataAsRGBA32(&p, &w, &h);
}

void install_theme_build() {
  app::theme::install_theme(false);
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
}

void BM_ImGuiFreeTypeBuild(benchmark::State& state) {
  Context c;
  for (auto _ : state) imgui_freetype_build();
  atlas_counters(state);
}
BENCHMARK(BM_ImGuiFreeTypeBuild)->Unit(benchmark::kMillisecond);

// Runs `ours` and `theirs` once each per iteration, the order alternating,
// each timed on its own by `now` (seconds), so that a machine whose speed
// drifts during the run slows both alike. Their mean seconds per turn.
struct TurnTimes {
  double ours = 0, theirs = 0;
};
template <class Now, class Ours, class Theirs>
TurnTimes time_in_turns(benchmark::State& state, Now now, Ours ours, Theirs theirs) {
  double ours_s = 0, theirs_s = 0;
  std::int64_t turns = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      bool const first = (k == 0) == (turns % 2 == 0);
      double const t0 = now();
      first ? ours() : theirs();
      (first ? ours_s : theirs_s) += now() - t0;
    }
    ++turns;
  }
  double const n = static_cast<double>(std::max<std::int64_t>(turns, 1));
  return {ours_s / n, theirs_s / n};
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The theme's build and the toolkit's in turns (without fallbacks): the
// counters give their mean times and the ratio.
void BM_AtlasBuildsInTurn(benchmark::State& state) {
  Context c;
  TurnTimes const t = time_in_turns(state, wall_seconds, install_theme_build, imgui_freetype_build);
  state.counters["theme_ms"] = t.ours * 1e3;
  state.counters["imgui_ms"] = t.theirs * 1e3;
  state.counters["theme_x"] = t.theirs > 0 ? t.ours / t.theirs : 0.0;
}
BENCHMARK(BM_AtlasBuildsInTurn)->Unit(benchmark::kMillisecond)->MinTime(4.0);

// 30 panels in the panel colour and 5,000 other primitives.
void panel_frame() {
  ImGui::NewFrame();
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  ImU32 const glass = app::straight_from_premultiplied(15, 15, 16, 189);
  for (int i = 0; i < 30; ++i) {
    float const x = static_cast<float>(i % 6) * 300.0f, y = static_cast<float>(i / 6) * 200.0f;
    list->AddRectFilled(ImVec2(x, y), ImVec2(x + 280, y + 180), glass, 6.0f);
    for (int k = 0; k < 5000 / 30 + 1; ++k) {
      float const px = x + static_cast<float>(k % 14) * 20.0f, py = y + static_cast<float>(k / 14) * 15.0f;
      if (k % 2) list->AddRectFilled(ImVec2(px, py), ImVec2(px + 12, py + 8), IM_COL32(200, 80, 40, 255), 2.0f);
      else list->AddLine(ImVec2(px, py), ImVec2(px + 12, py + 8), IM_COL32(230, 230, 230, 255), 1.5f);
    }
  }
  ImGui::Render();
}

Context& frame_context() {
  static Context c;
  static bool fonts = [] {
    unsigned char* p = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&p, &w, &h);
    return true;
  }();
  (void)fonts;
  return c;
}

void BM_PlainPanelFrame(benchmark::State& state) {
  ImGui::SetCurrentContext(frame_context().ctx);
  for (auto _ : state) panel_frame();
}
BENCHMARK(BM_PlainPanelFrame)->Unit(benchmark::kMicrosecond);

void BM_GlassPanelFrame(benchmark::State& state) {
  ImGui::SetCurrentContext(frame_context().ctx);
  auto const texture = reinterpret_cast<ImTextureID>(std::intptr_t{42});
  for (auto _ : state) {
    panel_frame();
    app::theme::glassify_panel_shapes(*ImGui::GetDrawData(), texture, ImRect(0, 0, 1920, 1080));
  }
}
BENCHMARK(BM_GlassPanelFrame)->Unit(benchmark::kMicrosecond);

// The rewrite alone: what the glass adds to the frame, timed without the
// frame's own building.
void BM_GlassifyPanelShapes(benchmark::State& state) {
  ImGui::SetCurrentContext(frame_context().ctx);
  auto const texture = reinterpret_cast<ImTextureID>(std::intptr_t{42});
  for (auto _ : state) {
    state.PauseTiming();
    panel_frame();
    state.ResumeTiming();
    app::theme::glassify_panel_shapes(*ImGui::GetDrawData(), texture, ImRect(0, 0, 1920, 1080));
  }
}
BENCHMARK(BM_GlassifyPanelShapes)->Unit(benchmark::kMicrosecond);

// Both frames in turns, by the thread's CPU time: the counters give their
// means and the ratio.
void BM_PanelFramesInTurn(benchmark::State& state) {
  ImGui::SetCurrentContext(frame_context().ctx);
  auto const texture = reinterpret_cast<ImTextureID>(std::intptr_t{42});
  TurnTimes const t = time_in_turns(
      state, thread_cpu_seconds,
      [&] {
        panel_frame();
        app::theme::glassify_panel_shapes(*ImGui::GetDrawData(), texture, ImRect(0, 0, 1920, 1080));
      },
      panel_frame);
  state.counters["plain_us"] = t.theirs * 1e6;
  state.counters["glass_us"] = t.ours * 1e6;
  state.counters["glass_x"] = t.theirs > 0 ? t.ours / t.theirs : 0.0;
}
BENCHMARK(BM_PanelFramesInTurn)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

std::vector<app::LabelRect> label_candidates() {
  core::Xoshiro256 rng(7);
  std::vector<app::LabelRect> out;
  for (int i = 0; i < 4000; ++i) {
    float const x = static_cast<float>(rng.unit() * 1880.0), y = static_cast<float>(rng.unit() * 1060.0);
    float const w = 20.0f + static_cast<float>(rng.unit() * 60.0);
    out.push_back({x, y, x + w, y + 14.0f});
  }
  return out;
}

std::size_t place_labels(std::vector<app::LabelRect> const& candidates) {
  app::LabelGrid grid;
  std::vector<app::LabelRect> placed;
  for (auto const& c : candidates) {
    bool hit = false;
    for (auto y = app::label_cell_of(c.top); y <= app::label_cell_of(c.bottom) && !hit; ++y)
      for (auto x = app::label_cell_of(c.left); x <= app::label_cell_of(c.right) && !hit; ++x)
        hit = app::label_cell_overlaps(grid, placed, x, y, c);
    if (hit) continue;
    grid.insert(c, static_cast<std::uint32_t>(placed.size()));
    placed.push_back(c);
  }
  return placed.size();
}

void BM_PlaceLabels4000(benchmark::State& state) {
  auto const candidates = label_candidates();
  for (auto _ : state) benchmark::DoNotOptimize(place_labels(candidates));
}
BENCHMARK(BM_PlaceLabels4000)->Unit(benchmark::kMicrosecond);

// The peer: shapely's STRtree over the same 4,000 rectangles, each queried
// once; the script times only the tree and the queries.
void shapely_line() {
  auto const candidates = label_candidates();
  auto const dir = std::filesystem::temp_directory_path() / fmt::format("orbel-theme-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  {
    std::ofstream out(dir / "rects.txt");
    for (auto const& r : candidates) out << fmt::format("{} {} {} {}\n", r.left, r.top, r.right, r.bottom);
  }
  std::array<std::string, 3> const args{
      "-c",
      "import sys, time\n"
      "from shapely.geometry import box\nfrom shapely.strtree import STRtree\n"
      "rs = [box(*map(float, l.split())) for l in open(sys.argv[1])]\n"
      "best = 1e9\n"
      "for _ in range(20):\n"
      "  t = time.perf_counter(); tree = STRtree(rs)\n"
      "  n = sum(len(tree.query(r)) for r in rs)\n"
      "  best = min(best, time.perf_counter() - t)\n"
      "print(best)\n",
      (dir / "rects.txt").string()};
  auto run = core::run_program_io("/usr/bin/python3", args);
  std::filesystem::remove_all(dir);
  if (!run || !run->exit.success()) {
    fmt::print("label placement: python3-shapely missing, no peer figure\n");
    return;
  }
  double const peer = std::stod(run->out);
  auto t0 = std::chrono::steady_clock::now();
  int const reps = 50;
  for (int i = 0; i < reps; ++i) benchmark::DoNotOptimize(place_labels(candidates));
  double const ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
  fmt::print("label placement of 4000 candidates: {:.3f} ms; shapely STRtree build + queries {:.3f} ms; {:.1f}x faster\n",
             ours * 1e3, peer * 1e3, peer / ours);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::pair<std::string, std::string>> pairs = {{"BM_InstallTheme/0", "BM_ImGuiFreeTypeBuild"},
                                                            {"BM_GlassPanelFrame", "BM_PlainPanelFrame"},
                                                            {"BM_GlassifyPanelShapes", "BM_PlainPanelFrame"}};
  orbel::bench::RatioReporter reporter(pairs, shapely_line);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
