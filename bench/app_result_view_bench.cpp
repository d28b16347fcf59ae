// The analysis result view of a degree-distribution result ("dist") on a
// graph of 10^7 edges, and the Timeline tab over 10^4 bins, drawn in one GUI
// frame at 3840 x 2160 pixels (2 pixels per point), beside plain Dear ImGui
// drawing the same circles, lines, rectangles and texts at positions worked
// out beforehand (no layout work), in the same run. Then the result's
// one-time table load beside python3's json.load of the same tables.json
// (bench/peers/result_tables_json.py, the fastest of 200 loads), both as the
// view loads it (meta.json read and checked first) and the tables.json
// alone. The frames measure the CPU time of building the draw lists; no back
// end, nothing is rendered.
// Aims: under 1.5 ms per frame and within 1.5x of the plain drawing; the
// table load faster than json.load.
//
//   app_result_view_bench [FOLDER] [benchmark flags]
//
// FOLDER keeps the generated bundle and its stored result between runs (the
// temporary folder by default). ORBEL_BENCH_PEERS=0 leaves the peer out.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "app/kit/facade.hpp"
#include "app/ui/side_tabs/result_view.hpp"
#include "app/ui/bottom/timeline.hpp"
#include "core/budget.hpp"
#include "imgui_bench_context.hpp"
#include "peer_metrics.hpp"
#include "plain_bundle.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orbel;

constexpr std::uint64_t kNodes = 1'000'000;
constexpr std::uint64_t kEdges = 10'000'000;
constexpr std::size_t kBins = 10'000;
constexpr float kColumnWidth = 360.0f;
ImVec2 const kTimelineAt{380.0f, 860.0f};
ImVec2 const kTimelineSize{1530.0f, 210.0f};

struct Setup {
  store::DatasetHandle dataset;
  analysis::Meta meta;
  fs::path tables_json;
  render::EdgeActivityHistogram timeline;
  std::optional<render::TimeWindow> window, baseline;
};

Setup& setup() {
  static Setup s;
  return s;
}

[[noreturn]] void die(std::string const& what) {
  fmt::print(stderr, "{}\n", what);
  std::exit(1);
}

// Sources drawn as n u^3 (a few nodes with very many out-edges, a long tail),
// targets uniform.
void prepare(fs::path const& dir) {
  Setup& s = setup();
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::uint32_t> src(kEdges), dst(kEdges);
  for (std::uint64_t e = 0; e < kEdges; ++e) {
    double const u = unit(rng);
    src[e] = static_cast<std::uint32_t>(std::min<double>(static_cast<double>(kNodes) * u * u * u, kNodes - 1));
    dst[e] = static_cast<std::uint32_t>(rng() % kNodes);
  }
  s.dataset = bench::cached_plain_bundle(dir / fmt::format("result-view-bench-{}", kEdges), "result-view-bench",
                                         kNodes, src, dst);
  if (!s.dataset) die("the bundle could not be built");
  auto meta = analysis::load_result_meta(*s.dataset, "dist");
  if (!meta || meta->analysis != "dist") {
    fmt::print("running dist ...\n");
    auto run = analysis::run_analysis_by_name(*s.dataset, analysis::new_analysis_request("dist"),
                                              core::new_job_handle("dist"), core::MemoryBudget(std::uint64_t{1} << 36));
    if (!run) die("dist: " + run.error().display());
    meta = analysis::load_result_meta(*s.dataset, "dist");
    if (!meta) die("dist: " + meta.error().display());
  }
  s.meta = std::move(*meta);
  s.tables_json = analysis::results_folder(s.dataset->root()) / "dist" / "tables.json";

  s.timeline.origin = 1'700'000'000'000'000;
  s.timeline.width = 60'000'000;
  s.timeline.null_starts = 12;
  s.timeline.counts.resize(kBins);
  for (std::size_t i = 0; i < kBins; ++i) s.timeline.counts[i] = i % 17 == 0 ? 0 : rng() % 5000;
  auto at = [&](std::size_t bin) { return s.timeline.origin + static_cast<std::int64_t>(bin) * s.timeline.width; };
  s.window = render::TimeWindow{at(2000), at(5000)};
  s.baseline = render::TimeWindow{at(4000), at(7000)};
}

app::ui::TableLoader store_loader() {
  return [](std::string_view name) { return analysis::load_result_tables(*setup().dataset, name); };
}

// The result view in a side-panel column and the Timeline tab at the bottom.
void draw_ours(app::ui::ResultViews& views, app::ui::TableLoader const& load) {
  Setup& s = setup();
  std::optional<std::string> colour;
  ImGui::SetCursorScreenPos(ImVec2(0, 0));
  ImGui::BeginChild(1, ImVec2(kColumnWidth, 1080), false, ImGuiWindowFlags_NoScrollbar);
  app::ui::result_view(s.meta, views, load, colour);
  ImGui::EndChild();
  ImGui::SetCursorScreenPos(kTimelineAt);
  ImGui::BeginChild(2, kTimelineSize, false, ImGuiWindowFlags_NoScrollbar);
  bool changed = false;
  app::ui::timeline_compare_row(s.window, s.baseline, changed);
  app::ui::timeline_time_row(s.timeline);
  app::ui::timeline_brush(s.timeline, s.window, s.baseline, changed);
  ImGui::EndChild();
}

// What the plain side draws: shapes and texts at fixed positions.
struct Shapes {
  struct Rect {
    ImVec2 a, b;
    float radius;
    ImU32 colour;
  };
  struct Line {
    ImVec2 a, b;
    ImU32 colour;
  };
  struct Text {
    ImVec2 at;
    float size;
    ImU32 colour;
    std::string text;
  };
  std::vector<Rect> rects;
  std::vector<ImVec2> circles;
  std::vector<Line> lines;
  std::vector<Text> texts;
};

// The same pieces as our frame, laid out once: a text per statistic label and
// value, per plot a heading, a frame, its points, the tail line, a caption and
// the verdict; the summary rows, four footer lines in their frame; then the
// timeline's three control texts, two time labels, background, two shades
// and one bar per non-empty bin.
Shapes plain_shapes() {
  Setup const& s = setup();
  Shapes out;
  ImU32 const grey = IM_COL32(0x9e, 0x9e, 0x9e, 0xff), light = IM_COL32(0xed, 0xed, 0xed, 0xff);
  ImU32 const fill = IM_COL32(9, 9, 9, 9);
  float y = 0;
  auto row = [&](std::string key, std::string value) {
    out.texts.push_back({ImVec2(0, y + 6), 12, grey, std::move(key)});
    out.texts.push_back({ImVec2(200, y + 6), 12, light, std::move(value)});
    y += 24;
  };
  for (auto const& [name, stat] : s.meta.stats) row(name, app::ui::stat_value_text(stat));
  auto tables = analysis::load_result_tables(*s.dataset, s.meta.name);
  if (!tables) die("tables: " + tables.error().display());
  for (auto const& plot : app::ui::dist_plots(*tables)) {
    out.texts.push_back({ImVec2(0, y), 11, grey, plot.title});
    y += 16;
    ImRect const frame(ImVec2(0, y), ImVec2(kColumnWidth, y + 132));
    out.rects.push_back({frame.Min, frame.Max, 3, fill});
    ImRect const area(frame.Min + ImVec2(8, 8), frame.Max - ImVec2(8, 16));
    auto const axes = app::ui::ccdf_axes(plot.points);
    auto point = [&](double x, double p) {
      return ImVec2(area.Min.x + static_cast<float>(axes.fx(x)) * area.GetWidth(),
                    area.Min.y + static_cast<float>(axes.fy(p)) * area.GetHeight());
    };
    for (auto const& [x, p] : plot.points) out.circles.push_back(point(x, p));
    if (auto tail = app::ui::tail_line(plot.points, plot.xmin, plot.alpha, axes.ly0))
      out.lines.push_back({point(tail->from.first, tail->from.second), point(tail->to.first, tail->to.second),
                           IM_COL32(0xf0, 0x9a, 0x40, 0xff)});
    out.texts.push_back({ImVec2(area.Min.x, frame.Max.y - 17), 10, grey, app::ui::ccdf_caption(axes)});
    y += 136;
    out.texts.push_back({ImVec2(0, y), 12, light, plot.verdict});
    y += 20;
  }
  if (auto const* summary = s.meta.summary.as_object())
    for (auto const& [key, value] : *summary) row(app::ui::display_name(key), value.as_string() ? *value.as_string() : "");
  out.rects.push_back({ImVec2(0, y), ImVec2(kColumnWidth, y + 74), 3, fill});
  for (int i = 0; i < 4; ++i) out.texts.push_back({ImVec2(8, y + 8 + 15 * i), 11, grey, fmt::format("footer line {}", i)});

  ImVec2 const t = kTimelineAt;
  for (char const* text : {"All times", "Use as baseline", "Stop comparing"})
    out.texts.push_back({t + ImVec2(0, 2), 12, light, text});
  out.texts.push_back({t + ImVec2(0, 30), 11, grey, "2023-11-14 22:13:20 UTC"});
  out.texts.push_back({t + ImVec2(kTimelineSize.x - 160, 30), 11, grey, "2024-11-08 09:33:20 UTC"});
  ImRect const bars(t + ImVec2(0, 50), t + kTimelineSize);
  out.rects.push_back({bars.Min, bars.Max, 3, IM_COL32(255, 255, 255, 9)});
  float const pitch = bars.GetWidth() / static_cast<float>(kBins);
  out.rects.push_back({ImVec2(bars.Min.x + 2000 * pitch, bars.Min.y), ImVec2(bars.Min.x + 5000 * pitch, bars.Max.y), 0,
                       IM_COL32(80, 160, 240, 50)});
  out.rects.push_back({ImVec2(bars.Min.x + 4000 * pitch, bars.Min.y), ImVec2(bars.Min.x + 7000 * pitch, bars.Max.y), 0,
                       IM_COL32(240, 160, 80, 50)});
  std::uint64_t max = 1;
  for (auto c : s.timeline.counts) max = std::max(max, c);
  for (std::size_t i = 0; i < kBins; ++i) {
    if (s.timeline.counts[i] == 0) continue;
    float const h = static_cast<float>(static_cast<double>(s.timeline.counts[i]) / static_cast<double>(max)) *
                    (bars.GetHeight() - 6);
    float const x = bars.Min.x + static_cast<float>(i) * pitch;
    out.rects.push_back({ImVec2(x, bars.Max.y - h), ImVec2(x + 0.5f, bars.Max.y), 0, IM_COL32(0x78, 0x78, 0x78, 0xff)});
  }
  return out;
}

void BM_ResultViewFrame(benchmark::State& state) {
  bench::ImGuiBenchContext context;
  app::ui::ResultViews views;
  auto const load = store_loader();
  context.full_screen_frame([&] { draw_ours(views, load); });  // the one-time table load
  for (auto _ : state) context.full_screen_frame([&] { draw_ours(views, load); });
}
BENCHMARK(BM_ResultViewFrame)->Unit(benchmark::kMillisecond);

void BM_PlainImGuiFrame(benchmark::State& state) {
  bench::ImGuiBenchContext context;
  Shapes const shapes = plain_shapes();
  ImU32 const point = IM_COL32(0xbe, 0xbe, 0xbe, 0xff);
  for (auto _ : state) {
    context.full_screen_frame([&] {
      ImDrawList* list = ImGui::GetWindowDrawList();
      ImFont* font = ImGui::GetFont();
      for (auto const& r : shapes.rects) list->AddRectFilled(r.a, r.b, r.colour, r.radius);
      for (auto const& c : shapes.circles) list->AddCircleFilled(c, 1.5f, point);
      for (auto const& l : shapes.lines) list->AddLine(l.a, l.b, l.colour, 1.5f);
      for (auto const& t : shapes.texts)
        list->AddText(font, t.size, t.at, t.colour, t.text.data(), t.text.data() + t.text.size());
    });
  }
}
BENCHMARK(BM_PlainImGuiFrame)->Unit(benchmark::kMillisecond);

void BM_TableLoad(benchmark::State& state) {
  for (auto _ : state) {
    auto tables = analysis::load_result_tables(*setup().dataset, setup().meta.name);
    if (!tables) state.SkipWithError(tables.error().display().c_str());
    benchmark::DoNotOptimize(tables);
  }
}
BENCHMARK(BM_TableLoad)->Unit(benchmark::kMillisecond);

// The tables.json alone, as the peer reads it (the loader above also reads
// and checks the result's meta.json).
void BM_TablesJsonRead(benchmark::State& state) {
  fs::path const folder = setup().tables_json.parent_path();
  for (auto _ : state) {
    auto tables = analysis::read_tables_json(folder);
    if (!tables) state.SkipWithError(tables.error().display().c_str());
    benchmark::DoNotOptimize(tables);
  }
}
BENCHMARK(BM_TablesJsonRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  fs::path const dir = bench::take_folder_argument(argc, argv);
  benchmark::Initialize(&argc, argv);
  prepare(dir);
  std::vector<std::pair<std::string, std::string>> pairs = {{"BM_ResultViewFrame", "BM_PlainImGuiFrame"}};
  if (bench::peers_wanted()) {
    auto const script = bench::peer_script_path("result_tables_json.py");
    auto const run = bench::run_metric_command(
        fmt::format("cd '{}' && /usr/bin/python3 '{}' '{}' 200 2>/dev/null", script.parent_path().string(),
                    script.string(), setup().tables_json.string()));
    if (run.exit_ok && run.metrics.contains("json_load_s")) {
      bench::register_measured("python_json_load", run.metrics.at("json_load_s"));
      pairs.emplace_back("BM_TableLoad", "python_json_load");
      pairs.emplace_back("BM_TablesJsonRead", "python_json_load");
    } else {
      fmt::print("python3 json.load peer did not run\n");
    }
  }
  bench::RatioReporter reporter(pairs, [] {
    fmt::print("frame aim: under 1.5 ms and within 1.5x of plain ImGui; table load: faster than json.load\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
