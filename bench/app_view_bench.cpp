// The view's per-wake-up work and the node search job on one bundle of N
// nodes (ORBEL_BENCH_APP_VIEW_NODES, default 1000000) whose text property
// "name" holds short ASCII words:
// - BM_SettleAndLabels: settle_view plus request_labels on a state showing a
//   packet of every node, with every label already known (the steady state);
//   beside BM_PacketPass, one pass over the packet's node list, and
//   BM_SettleView, the settle check alone. Aim: under 0.5 ms per wake-up.
// - BM_SearchColumn: search_property_column over the whole column with a
//   query that matches nothing (so every value is read), in MB/s of values;
//   beside grep_F_i_c, GNU grep -F -i -c over the same values, one a line,
//   dumped to a file (ORBEL_BENCH_APP_VIEW_GREP=0 skips it). Aim: at least
//   grep's throughput (ratio at most 1).
//
//   app_view_bench [benchmark flags]

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/jobs/view_jobs.hpp"
#include "app/state/app_state.hpp"
#include "app/state/labels.hpp"
#include "app/state/view_diff.hpp"
#include "core/random.hpp"
#include "ratio_reporter.hpp"
#include "render/scene.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orbel;

constexpr char kMissingQuery[] = "qzxj";

std::uint32_t node_count() {
  char const* env = std::getenv("ORBEL_BENCH_APP_VIEW_NODES");
  return env ? static_cast<std::uint32_t>(std::strtoul(env, nullptr, 10)) : 1000000u;
}

struct Fixture {
  fs::path dir;
  store::DatasetHandle dataset;
  std::vector<std::string> names;
  std::uint64_t bytes = 0;
  ~Fixture() {
    if (!dir.empty()) fs::remove_all(dir);
  }
};

Fixture& fixture() {
  static Fixture f = [] {
    Fixture out;
    std::string tmpl = (fs::temp_directory_path() / "orbel-app-view-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    out.dir = tmpl;
    store::EntitySchema nodes, edges;
    nodes.fields.push_back({"name", store::PropType::of(store::PropKind::Utf8), true});
    auto b = store::new_dataset_builder(out.dir / "bundle", "bench", true, nodes, edges, true);
    if (!b) std::abort();
    core::Xoshiro256 rng(core::item_seed(74, 0));
    std::uint32_t const n = node_count();
    out.names.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      std::string name;
      std::size_t const len = 6 + rng.next() % 14;
      for (std::size_t k = 0; k < len; ++k) name.push_back(static_cast<char>('a' + rng.next() % 20));  // a..t
      out.bytes += name.size();
      std::string const id = std::to_string(i);
      store::PropValue const cell(store::PropValue::Str{name});
      if (!store::push_node_row(*b, store::IdRef{std::string_view(id)}, std::span(&cell, 1))) std::abort();
      out.names.push_back(std::move(name));
    }
    std::vector<std::uint32_t> src, dst;
    auto root =
        store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 34));
    if (!root) std::abort();
    auto ds = store::open_dataset(*root);
    if (!ds) std::abort();
    out.dataset = *ds;
    return out;
  }();
  return f;
}

// A state showing a packet of every node with every label known.
std::unique_ptr<app::AppState> viewing_state() {
  app::AppStateOptions options;
  options.program = fs::path("/nonexistent/bin/Orbel");
  auto state = std::make_unique<app::AppState>(std::move(options));
  auto const& f = fixture();
  app::Workspace ws;
  ws.epoch = app::next_workspace_epoch();
  ws.dataset = f.dataset;
  ws.scene = std::make_shared<render::Scene const>();
  ws.style_columns = std::make_shared<render::StyleMapping const>();
  ws.camera_fitted = true;
  ws.style.label_field = "name";
  auto packet = std::make_shared<render::VisiblePacket>();
  packet->node_ids.resize(f.dataset->node_count());
  for (std::uint32_t v = 0; v < packet->node_ids.size(); ++v) {
    packet->node_ids[v] = v;
    ws.labels.emplace(v, std::nullopt);
  }
  ws.packet = std::move(packet);
  state->workspace = std::move(ws);
  app::settle_view(*state);  // the first view is recorded once
  return state;
}

void BM_SettleAndLabels(benchmark::State& st) {
  auto state = viewing_state();
  for (auto _ : st) {
    benchmark::DoNotOptimize(app::settle_view(*state));
    app::request_labels(*state);
  }
}
BENCHMARK(BM_SettleAndLabels)->Unit(benchmark::kMicrosecond);

// The settle check alone (a snapshot and its comparison).
void BM_SettleView(benchmark::State& st) {
  auto state = viewing_state();
  for (auto _ : st) benchmark::DoNotOptimize(app::settle_view(*state));
}
BENCHMARK(BM_SettleView)->Unit(benchmark::kMicrosecond);

void BM_PacketPass(benchmark::State& st) {
  std::vector<std::uint32_t> ids(fixture().dataset->node_count());
  for (std::uint32_t v = 0; v < ids.size(); ++v) ids[v] = v;
  for (auto _ : st) {
    std::uint64_t sum = 0;
    for (auto v : ids) sum += v;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PacketPass)->Unit(benchmark::kMicrosecond);

void BM_SearchColumn(benchmark::State& st) {
  auto const& f = fixture();
  for (auto _ : st) {
    auto hits = app::search_property_column(*f.dataset, 0, kMissingQuery, app::kSearchHitLimit, nullptr);
    if (!hits || !hits->empty()) st.SkipWithError("the search failed or matched");
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * f.bytes));
}
BENCHMARK(BM_SearchColumn)->Unit(benchmark::kMillisecond);

// GNU grep over the same values; the fastest of three runs, in seconds.
double grep_seconds() {
  auto const& f = fixture();
  auto const file = f.dir / "names.txt";
  {
    std::ofstream out(file);
    for (auto const& name : f.names) out << name << '\n';
  }
  std::string const cmd = fmt::format("grep -F -i -c {} '{}' > /dev/null", kMissingQuery, file.string());
  double best = 0;
  for (int i = 0; i < 3; ++i) {
    auto const t0 = std::chrono::steady_clock::now();
    int const rc = std::system(cmd.c_str());
    double const s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0 && rc != 256) return 0;  // 1 (no line matched) is the expected answer
    if (i == 0 || s < best) best = s;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char const* grep = std::getenv("ORBEL_BENCH_APP_VIEW_GREP");
  if (!(grep && std::string(grep) == "0"))
    if (double const s = grep_seconds(); s > 0) orbel::bench::register_measured("grep_F_i_c", s);
  orbel::bench::RatioReporter reporter({{"BM_SettleAndLabels", "BM_PacketPass"}, {"BM_SearchColumn", "grep_F_i_c"}},
                                       [] {
                                         auto const& f = fixture();
                                         fmt::print("{} nodes, {:.1f} MB of names\n", f.dataset->node_count(),
                                                    static_cast<double>(f.bytes) / 1e6);
                                       });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
