// One GUI frame of three side-panel tabs at 3840 x 2160 pixels (2 pixels per
// point), each beside plain Dear ImGui drawing the same visible rows in the
// same run: the Filter tab's edge-type body with 100 and with 10,000 types
// (a ListClipper over Text and Checkbox rows in a 260-point child), the Data
// tab's jobs with 200 jobs (Text and Button rows with progress bars), and
// the Statistics tab with the 35 analyses and 50 closed results (Text and
// Button rows, closed CollapsingHeaders). Measures the CPU time of building
// the draw lists; no back end, nothing is rendered.
// Aims: within 2x of plain ImGui and under 2 ms per tab; the edge-type body
// within 20 % between 100 and 10,000 types.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

#include "analysis/registry.hpp"
#include "app/ui/side_tabs/data_sections.hpp"
#include "app/ui/side_tabs/filter_sections.hpp"
#include "app/ui/side_tabs/statistics_sections.hpp"
#include "core/job.hpp"
#include "imgui_bench_context.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orbel;

// The side panel's width in points.
constexpr float kPanelWidth = 320.0f;

// Runs a body inside a child window of the panel's width. Both sides of each comparison go through
// it, so they get the same width to lay out in and carry the same frame overhead.
struct Gui {
  bench::ImGuiBenchContext context;
  template <class F>
  void frame(F&& body) {
    context.full_screen_frame([&] {
      ImGui::BeginChild("panel", ImVec2(kPanelWidth, 1080), false);
      body();
      ImGui::EndChild();
    });
  }
};

// Names and counts run in parallel, one entry per type. The counts differ and are never zero: type
// 0 has 1 edge, type 1 has 38, type 99 has 3,664.
store::EdgeTypeInfo edge_types(int n) {
  store::EdgeTypeInfo role;
  role.field = "relation";
  for (int i = 0; i < n; ++i) {
    role.names.push_back(fmt::format("type {}", i));
    role.counts.push_back(static_cast<std::uint64_t>(i) * 37 + 1);
  }
  role.nulls = 12345;
  return role;
}

void BM_EdgeTypesBody(benchmark::State& state) {
  Gui gui;
  auto const role = edge_types(static_cast<int>(state.range(0)));
  // All types start switched on, and the flags outlive the loop, so every frame draws the same
  // state. There must be one flag per name.
  std::vector<bool> flags(role.names.size(), true);
  for (auto _ : state) {
    bool changed = false;
    gui.frame([&] { app::ui::edge_types_section(role, flags, changed); });
  }
}
// The argument becomes part of the benchmark's name, as in BM_EdgeTypesBody/100; the pairs in main
// rely on those names.
BENCHMARK(BM_EdgeTypesBody)->Arg(100)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Builds the rows by hand from the same generated types: a heading with two buttons, the clipped
// list in its child, and the line on edges without a type.
void BM_PlainEdgeTypes(benchmark::State& state) {
  Gui gui;
  auto const role = edge_types(static_cast<int>(state.range(0)));
  std::vector<char> flags(role.names.size(), 1);
  for (auto _ : state) {
    gui.frame([&] {
      ImGui::Text("by %s", role.field.c_str());
      ImGui::SameLine();
      ImGui::SmallButton("None");
      ImGui::SameLine();
      ImGui::SmallButton("All");
      ImGui::BeginChild("edge_types", ImVec2(0, 260), false);
      ImGuiListClipper clipper;
      // Given the row height, the clipper need not measure a first row, and it steps only through
      // rows in view: 260 / 24 is under 11 rows, so the work hardly depends on whether there are
      // 100 or 10,000 types. Rows of another height would put the scroll range out of step.
      clipper.Begin(static_cast<int>(role.names.size()), 24.0f);
      while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
          // All the checkboxes share the label "##on", so the row index is what gives each its own
          // ID.
          ImGui::PushID(i);
          // Checkbox needs the address of a bool, while the flags are stored as chars; the value
          // is copied out and written back only on a click.
          bool on = flags[static_cast<std::size_t>(i)] != 0;
          if (ImGui::Checkbox("##on", &on)) flags[static_cast<std::size_t>(i)] = on;
          ImGui::SameLine();
          ImGui::Text("%s  (%llu)", role.names[static_cast<std::size_t>(i)].c_str(),
                      static_cast<unsigned long long>(role.counts[static_cast<std::size_t>(i)]));
          ImGui::PopID();
        }
      }
      ImGui::EndChild();
      ImGui::TextWrapped("%llu edges have no type; they are hidden while any type is off.",
                         static_cast<unsigned long long>(role.nulls));
    });
  }
}
BENCHMARK(BM_PlainEdgeTypes)->Arg(100)->Arg(10'000)->Unit(benchmark::kMillisecond);

// 200 jobs: every fourth one running with a stage and a counter, the rest
// done.
std::vector<core::JobHandle> jobs() {
  // Indices 0, 4, ... 196 run, which makes 50 running jobs and 150 finished ones.
  std::vector<core::JobHandle> out;
  for (int i = 0; i < 200; ++i) {
    auto job = core::new_job_handle(fmt::format("layout {}", i));
    if (i % 4 == 0) {
      core::progress_set_state(job.progress, core::kProgressRunning);
      core::set_progress_stage(job.progress, "sweeping");
      core::set_progress_done(job.progress, 1234567);
    } else {
      core::finish_job(job.progress, core::Status{});
    }
    out.push_back(std::move(job));
  }
  return out;
}

void BM_JobsBody(benchmark::State& state) {
  Gui gui;
  auto const list = jobs();
  for (auto _ : state) gui.frame([&] { app::ui::jobs_section(list); });
}
BENCHMARK(BM_JobsBody)->Unit(benchmark::kMillisecond);

void BM_PlainJobs(benchmark::State& state) {
  Gui gui;
  auto const list = jobs();
  for (auto _ : state) {
    gui.frame([&] {
      // The test comes before the decrement, so k goes from 199 down to 0 and the unsigned index
      // never wraps inside the body; an empty list draws nothing. Running jobs take a bar and a
      // line more than finished ones, so a clipper with one fixed row height would not fit here.
      for (std::size_t k = list.size(); k-- > 0;) {
        // Taken for each job in each frame, so reading the progress is part of the plain side's
        // cost too.
        auto const s = core::progress_snapshot(list[k].progress);
        ImGui::PushID(static_cast<int>(k));
        ImGui::TextUnformatted(s.label.c_str());
        ImGui::SameLine();
        ImGui::Text("%s \xc2\xb7 %.1f s", s.state < 4 ? "running" : "done", s.elapsed_seconds);
        // A state below 4 is treated as running and adds the button, the bar and the stage line;
        // the text above uses the same limit.
        if (s.state < 4) {
          ImGui::SameLine();
          ImGui::SmallButton("x");
          ImGui::ProgressBar(-1.0f, ImVec2(-1, 6));
          ImGui::Text("%s %llu", s.stage.c_str(), static_cast<unsigned long long>(s.done));
        }
        ImGui::PopID();
      }
    });
  }
}
BENCHMARK(BM_PlainJobs)->Unit(benchmark::kMillisecond);

// The data both Statistics benchmarks draw. `registry` is initialised before the constructor body
// runs, which fills the other lists from it, and it needs at least two entries for registry[1].
struct Statistics {
  analysis::AnalysisList registry = analysis::analysis_registry();
  std::vector<std::optional<std::string>> reasons;
  std::vector<std::string> held, running;
  std::vector<analysis::Meta> results;
  Statistics() {
    // One entry per analysis at the same index; an empty one means there is no reason to show. Of
    // 35 analyses, indices 4, 9, ... 34 get a reason, 7 in all.
    for (std::size_t i = 0; i < registry.size(); ++i)
      reasons.push_back(i % 5 == 4 ? std::optional<std::string>("needs edge weights") : std::nullopt);
    // Every third analysis from index 0 is held, 12 of 35. Some, such as index 9, are both held
    // and have a reason; index 1, the running one, is neither.
    for (std::size_t i = 0; i < registry.size(); i += 3) held.emplace_back(registry[i]->name());
    running.emplace_back(registry[1]->name());
    for (int i = 0; i < 50; ++i) {
      analysis::Meta m;
      m.name = fmt::format("result-{}", i);
      // Indices 1, 4, ... 49 get this status, 17 of the 50; the others keep the default one.
      if (i % 3 == 1) m.status = analysis::result_status::NotConverged{0.5, 20};
      results.push_back(std::move(m));
    }
  }
};

void BM_StatisticsBody(benchmark::State& state) {
  Gui gui;
  Statistics const s;
  // Kept outside the loop so that whatever the views remember carries over from frame to frame, as
  // it would in a running program.
  app::ui::ResultViews views;
  // Answers with an empty list of tables, so no result store or dataset is needed and no file
  // reading can enter the timing.
  app::ui::TableLoader const no_tables = [](std::string_view) {
    return core::Result<std::vector<analysis::Table>>();
  };
  for (auto _ : state) {
    // Fresh in every iteration, so a request from one frame cannot leak into the next.
    std::optional<std::string> run, colour;
    gui.frame([&] {
      app::ui::analyses_section(s.registry, s.reasons, s.held, s.running, run);
      app::ui::results_section(s.results, views, no_tables, colour);
    });
  }
}
BENCHMARK(BM_StatisticsBody)->Unit(benchmark::kMillisecond);

void BM_PlainStatistics(benchmark::State& state) {
  Gui gui;
  Statistics const s;
  for (auto _ : state) {
    gui.frame([&] {
      for (std::size_t i = 0; i < s.registry.size(); ++i) {
        // Experimental analyses get no row. The index still counts them, so the IDs pushed below
        // are registry positions, not row numbers.
        if (s.registry[i]->experimental()) continue;
        ImGui::PushID(static_cast<int>(i));
        // The end of the title is passed explicitly, so the text need not end in a null character.
        ImGui::TextUnformatted(s.registry[i]->title().data(),
                               s.registry[i]->title().data() + s.registry[i]->title().size());
        ImGui::SameLine();
        ImGui::SmallButton("Run");
        ImGui::PopID();
      }
      for (auto const& m : s.results) {
        // Applies only the first time a header is seen, after which ImGui keeps the stored state.
        // The headers need no pushed ID because the names result-0 to result-49 differ.
        ImGui::SetNextItemOpen(false, ImGuiCond_Once);
        ImGui::CollapsingHeader(m.name.c_str());
      }
    });
  }
}
BENCHMARK(BM_PlainStatistics)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Each pair names the measured benchmark first and its baseline second. The third sets the
  // edge-type body against itself at two sizes: the aim of 20 % means a ratio of at most 1.2.
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"BM_EdgeTypesBody/100", "BM_PlainEdgeTypes/100"},  {"BM_EdgeTypesBody/10000", "BM_PlainEdgeTypes/10000"},
      {"BM_EdgeTypesBody/10000", "BM_EdgeTypesBody/100"}, {"BM_JobsBody", "BM_PlainJobs"},
      {"BM_StatisticsBody", "BM_PlainStatistics"},
  };
  orbel::bench::RatioReporter reporter(pairs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
