// In-process frames of the whole inspector at 3840 x 2160 pixels (2 pixels
// per point) with an overview group of 200,000 members selected, beside
// std::stable_sort of the same 200,000 (degree, member) keys done once per
// frame, in the same run: the inspector keeps the sorted members across
// frames, so its frame should cost a small part of one such sort.
// Aim: the cached inspector frame under 1 ms against the per-frame sort's
// roughly 10 ms.
#include <imgui.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/state/app_state.hpp"
#include "app/ui/inspector/inspector.hpp"
#include "imgui_bench_context.hpp"
#include "ratio_reporter.hpp"
#include "render/scene.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace {

using namespace orbel;

constexpr std::uint32_t kMembers = 200'000;

std::filesystem::path scratch_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orbel-inspector-panel-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return tmpl;
}

// 200,000 nodes without edges, all in the scene's root cell, with random
// degrees (many ties, as real degree columns have).
std::optional<app::Workspace> group_workspace(std::filesystem::path const& dir) {
  store::EntitySchema none;
  auto b = store::new_dataset_builder(dir / "group", "inspector", true, none, none, true);
  if (!b) throw std::runtime_error(b.error().display());
  for (std::uint32_t i = 0; i < kMembers; ++i) {
    std::string const id = fmt::format("node-{}", i);
    if (!store::push_node_row(*b, store::IdRef{std::string_view(id)}, {})) throw std::runtime_error("node row");
  }
  auto root = store::finish_dataset_build(std::move(*b), {}, {}, store::Provenance{}, core::MemoryBudget(1ull << 32));
  if (!root) throw std::runtime_error(root.error().display());
  auto ds = store::open_dataset(*root);
  if (!ds) throw std::runtime_error(ds.error().display());
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(0.0f, 1000.0f);
  auto positions = std::make_shared<render::Positions>(kMembers);
  for (auto& p : *positions) p = {coordinate(random), coordinate(random)};
  auto scene = render::build_scene(*ds, positions, 1);
  if (!scene) throw std::runtime_error(scene.error().display());
  auto degrees = std::make_shared<std::vector<float>>(kMembers);
  std::geometric_distribution<int> degree(0.05);
  for (auto& d : *degrees) d = static_cast<float>(degree(random));
  app::Workspace ws;
  ws.epoch = app::next_workspace_epoch();
  ws.dataset = *ds;
  ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
  ws.degrees = degrees;
  ws.selection = app::Selection{app::Selection::Kind::Group, 0};
  return ws;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::filesystem::path const dir = scratch_dir();
  {
    app::AppStateOptions options;
    options.program = std::filesystem::path("/nonexistent/bin/Orbel");
    app::AppState state(std::move(options));
    state.canvas_size = {3840, 2160};
    state.workspace = group_workspace(dir);
    bench::ImGuiBenchContext gui;
    auto const frame = [&] {
      gui.full_screen_frame([&] {
        ImGui::BeginChild(1, ImVec2(296, 1080), false, ImGuiWindowFlags_NoScrollbar);
        app::ui::draw_inspector(state, ImRect());
        ImGui::EndChild();
      });
    };

    benchmark::RegisterBenchmark("inspector_group_frame", [&](benchmark::State& s) {
      frame();  // the first frame sorts; the measured ones reuse it
      for (auto _ : s) frame();
      if (app::ui::inspector_memo().members.members.size() != kMembers) s.SkipWithError("members not listed");
      s.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
    })->Unit(benchmark::kMillisecond);

    // The same keys sorted from scratch, as a frame without the cache would.
    std::vector<std::pair<float, std::uint32_t>> keys;
    keys.reserve(kMembers);
    auto const& index = *state.workspace->scene->spatial;
    for (std::uint32_t k = index.cells[0].node_start; k < index.cells[0].node_end && keys.size() < kMembers; ++k)
      keys.push_back({(*state.workspace->degrees)[index.order[k]], index.order[k]});
    benchmark::RegisterBenchmark("stable_sort_per_frame", [&](benchmark::State& s) {
      for (auto _ : s) {
        auto copy = keys;
        std::stable_sort(copy.begin(), copy.end(), [](auto const& a, auto const& b) { return a.first > b.first; });
        benchmark::DoNotOptimize(copy.data());
      }
    })->Unit(benchmark::kMillisecond);

    std::vector<std::pair<std::string, std::string>> const pairs{{"inspector_group_frame", "stable_sort_per_frame"}};
    bench::RatioReporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
