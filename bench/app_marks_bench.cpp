// One GUI frame of the inspector's marks of a node and the legend's marks at
// 3840 x 2160 pixels, with 20 marks holding 1,000,000 member IDs in all (the
// inspected node in 5 of them), beside a plain Dear ImGui frame drawing the
// same rows (a colour button, the name and the count per legend row, a text
// per mark holding the node) in the same run. The first frame builds the
// marks' member sets; it is measured on its own, each run in a fresh context.
// Aims: steady frames within 1.5x of the plain frame and under 0.5 ms.
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/marks/marks_panel.hpp"
#include "app/state/app_state.hpp"
#include "imgui_bench_context.hpp"
#include "plain_bundle.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orbel;

constexpr std::size_t kMarks = 20;
constexpr std::size_t kIds = 1'000'000;
constexpr std::uint32_t kNodes = 1000;
constexpr std::uint32_t kInspected = 7;

template <class F>
void column_frame(bench::ImGuiBenchContext& gui, F&& body) {
  gui.full_screen_frame([&] {
    ImGui::BeginChild(1, ImVec2(300, 1080), false, ImGuiWindowFlags_NoScrollbar);
    body();
    ImGui::EndChild();
  });
}

struct Fixture {
  std::unique_ptr<app::AppState> state;
  std::vector<render::LegendMark> summaries;
  std::size_t holding = 0;  // marks that hold the inspected node

  Fixture() {
    auto const root = std::filesystem::temp_directory_path() / "orbel-bench-marks";
    std::vector<std::uint32_t> src, dst;
    for (std::uint32_t i = 1; i < kNodes; ++i) {
      src.push_back(0);
      dst.push_back(i);
    }
    auto ds = bench::cached_plain_bundle(root, "marks", kNodes, src, dst);
    if (!ds) throw std::runtime_error("no bundle");
    app::AppStateOptions options;
    options.program = "/nonexistent/bin/Orbel";
    state = std::make_unique<app::AppState>(std::move(options));
    app::Workspace ws;
    ws.dataset = ds;
    render::StyleMapping mapping;
    std::vector<std::uint8_t> bytes(kNodes, 0);
    for (std::size_t m = 0; m < kMarks; ++m) {
      std::vector<std::string> ids;
      ids.reserve(kIds / kMarks);
      // Mostly IDs the dataset lacks, as a mark made in another version has.
      for (std::size_t i = 0; ids.size() < kIds / kMarks; ++i) ids.push_back(fmt::format("m{}-{}", m, i));
      bool const holds = m % 4 == 1;
      if (holds) {
        ids[ids.size() / 2] = fmt::format("n{}", kInspected);
        ++holding;
      }
      render::Mark mark;
      mark.name = fmt::format("Mark {}", m + 1);
      mark.nodes = render::make_members(std::move(ids));
      if (m % 2 == 0) mark.color = render::Rgb{0.2f, 0.4f + 0.01f * static_cast<float>(m), 0.6f};
      if (holds && bytes[kInspected] == 0) {
        bytes[kInspected] = static_cast<std::uint8_t>(mapping.mark_slots.size() + 1);
      }
      mapping.mark_slots.push_back({.name = mark.name});
      summaries.push_back({.name = mark.name,
                           .color = mark.color ? std::optional(render::Rgba{(*mark.color)[0], (*mark.color)[1],
                                                                            (*mark.color)[2], 1.0f})
                                               : std::nullopt,
                           .visible = true,
                           .present = holds ? 1u : 0u,
                           .missing = kIds / kMarks - (holds ? 1 : 0),
                           .drawn = holds ? 1u : 0u});
      ws.style.marks.push_back(std::move(mark));
    }
    mapping.mark_of = std::make_shared<std::vector<std::uint8_t> const>(std::move(bytes));
    mapping.legend.marks = summaries;
    ws.style_columns = std::make_shared<render::StyleMapping const>(std::move(mapping));
    state->workspace = std::move(ws);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void marks_frame(bench::ImGuiBenchContext& gui, Fixture& f, std::vector<script::ScriptCommand>& commands) {
  column_frame(gui, [&] {
    app::marks::node_marks_section(*f.state, kInspected);
    app::marks::legend_marks(f.summaries, commands);
  });
}

void BM_MarksFirstFrame(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<script::ScriptCommand> commands;
  for (auto _ : state) {
    state.PauseTiming();
    auto gui = std::make_unique<bench::ImGuiBenchContext>();
    state.ResumeTiming();
    marks_frame(*gui, f, commands);
    state.PauseTiming();
    gui.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MarksFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MarksFrame(benchmark::State& state) {
  Fixture& f = fixture();
  bench::ImGuiBenchContext gui;
  std::vector<script::ScriptCommand> commands;
  marks_frame(gui, f, commands);  // the member sets are built here
  for (auto _ : state) marks_frame(gui, f, commands);
}
BENCHMARK(BM_MarksFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainMarkRowsFrame(benchmark::State& state) {
  Fixture& f = fixture();
  bench::ImGuiBenchContext gui;
  std::vector<std::string> counts;
  for (auto const& s : f.summaries) counts.push_back(fmt::format("{}", s.drawn));
  for (auto _ : state) {
    column_frame(gui, [&] {
      for (std::size_t i = 0; i < f.holding; ++i) {
        ImGui::Text("Mark \xE2\x80\x9C%s\xE2\x80\x9D", f.summaries[i].name.c_str());
        ImGui::TextUnformatted("under a higher mark");
      }
      ImGui::TextUnformatted("Marks");
      for (std::size_t i = 0; i < f.summaries.size(); ++i) {
        auto const& s = f.summaries[i];
        ImGui::PushID(static_cast<int>(i));
        render::Rgba const c = s.color.value_or(render::Rgba{0.5f, 0.5f, 0.5f, 1.0f});
        ImGui::ColorButton("##swatch", ImVec4(c[0], c[1], c[2], 1.0f), 0, ImVec2(12, 12));
        ImGui::SameLine();
        ImGui::TextUnformatted(s.name.c_str());
        ImGui::SameLine(260.0f);
        ImGui::TextUnformatted(counts[i].c_str());
        ImGui::PopID();
      }
    });
  }
}
BENCHMARK(BM_PlainMarkRowsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::pair<std::string, std::string>> pairs = {{"BM_MarksFrame", "BM_PlainMarkRowsFrame"}};
  orbel::bench::RatioReporter reporter(pairs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
