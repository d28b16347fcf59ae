// Opening a bundle in the desktop program, stage by stage, on a generated
// bundle (ORBEL_BENCH_NODES nodes, default 1,000,000, and ten times as many
// edges) with one stored layout slot, each beside a baseline of the same run:
// - open, the UI-thread part of an opened dataset (degrees and the 240-bin
//   edge-time histogram; and the whole install), load layout with its scene,
//   style and a full-window packet, beside one sequential pass over the
//   mapped offsets (the memory floor; aim: UI part within 3x and under 50 ms);
// - the settle check plus the label refresh per wake-up with a packet of
//   every node (aim: under 0.5 ms), beside one empty job-channel drain;
// - the search job's scan of the ASCII label column, in bytes per second,
//   beside GNU grep -F -i -c over the same values dumped to a file (aim: at
//   least grep's throughput);
// - with DISPLAY set: Orbel from start to its first drawn packet (the
//   screenshot, which waits for it) on the same bundle.
// The bundle is kept in $TMPDIR between runs (one per node count).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/jobs/layout_jobs.hpp"
#include "app/jobs/view_jobs.hpp"
#include "app/lists/state_lists.hpp"
#include "app/state/labels.hpp"
#include "app/state/open.hpp"
#include "app/state/view_diff.hpp"
#include "core/random.hpp"
#include "gen/attributes.hpp"
#include "gen/bundle.hpp"
#include "render/columns.hpp"
#include "render/filter.hpp"
#include "render/visible_packet.hpp"
#include "ratio_reporter.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace {

using namespace orbel;
namespace fs = std::filesystem;

std::uint64_t bench_nodes() {
  if (char const* v = std::getenv("ORBEL_BENCH_NODES"); v && *v)
    return std::max<std::uint64_t>(std::strtoull(v, nullptr, 10), 100);
  return 1'000'000;
}

gen::GeneratorParams generator() {
  gen::GeneratorParams p;
  p.topology = gen::Topology::Temporal;
  p.nodes = bench_nodes();
  p.edges = 10 * p.nodes;
  p.seed = 7;
  return p;
}

fs::path work_dir() {
  char const* tmp = std::getenv("TMPDIR");
  return fs::path(tmp && *tmp ? tmp : "/tmp") / fmt::format("orbel-app-open-bench-{}", bench_nodes());
}

// The bundle with one stored slot of random positions; built once.
struct Fixture {
  store::DatasetHandle dataset;
  std::shared_ptr<render::Scene const> scene;
  std::shared_ptr<render::StyleMapping const> mapping;
  fs::path labels_file;
  std::uint64_t label_bytes = 0;

  static Fixture& get() {
    static Fixture f = make();
    return f;
  }

  static Fixture make() {
    Fixture f;
    fs::path const dir = work_dir();
    fs::path const bundle = dir / "bundle.orbel";
    auto opened = store::open_dataset(bundle);
    if (!opened || !store::read_active_slot(**opened)) {
      fs::remove_all(dir);
      fs::create_directories(dir);
      fmt::print(stderr, "building {} ...\n", bundle.string());
      auto built =
          gen::write_generated_bundle(generator(), bundle, core::MemoryBudget(core::default_memory_limit_bytes()));
      if (!built) throw std::runtime_error(built.error().display());
      opened = store::open_dataset(bundle);
      if (!opened) throw std::runtime_error(opened.error().display());
      std::vector<std::array<float, 2>> positions((*opened)->node_count());
      core::Xoshiro256 rng(11);
      for (auto& p : positions)
        p = {static_cast<float>(rng.unit() * 1000), static_cast<float>(rng.unit() * 1000)};
      auto slot = store::import_layout_positions(**opened, std::move(positions), "bench", "bench");
      if (!slot) throw std::runtime_error(slot.error().display());
      if (auto s = store::save_layout_slot(**opened, *slot); !s) throw std::runtime_error(s.error().display());
    }
    f.dataset = *opened;
    f.labels_file = dir / "labels.txt";
    {
      std::ofstream out(f.labels_file, std::ios::binary | std::ios::trunc);
      gen::GeneratedProperties g;
      for (std::uint64_t i = 0; i < f.dataset->node_count(); ++i) {
        gen::draw_properties(generator(), i, true, g);
        out << g.label << '\n';
        f.label_bytes += g.label.size();
      }
    }
    auto slot = store::load_layout_slot(*f.dataset, "bench");
    if (!slot) throw std::runtime_error(slot.error().display());
    auto positions = std::make_shared<render::Positions const>(std::move(slot->positions));
    auto scene = render::build_scene(f.dataset, positions, 1);
    if (!scene) throw std::runtime_error(scene.error().display());
    f.scene = std::make_shared<render::Scene const>(std::move(*scene));
    auto mapping = render::map_style(*f.scene, 1, render::Style{});
    if (!mapping) throw std::runtime_error(mapping.error().display());
    f.mapping = std::make_shared<render::StyleMapping const>(std::move(*mapping));
    return f;
  }
};

// The whole bundle in a 1632 x 918 window, nodes budget for every node.
render::PacketRequest full_view(render::Scene const& scene, std::uint64_t budget) {
  render::PacketRequest r;
  auto const& b = scene.bounds;
  r.center = {(double(b[0]) + b[2]) / 2, (double(b[1]) + b[3]) / 2};
  r.viewport = {1632, 918};
  r.zoom = 0.92 * std::min(1632.0 / std::max(b[2] - b[0], 0.001f), 918.0 / std::max(b[3] - b[1], 0.001f));
  r.node_budget = r.edge_budget = r.agg_budget = budget;
  r.edge_fill = 60.0;
  r.node_px = 4.0f;
  r.hub_collapse_px = 24.0f;
  return r;
}

void BM_OffsetsPass(benchmark::State& state) {
  auto const& d = *Fixture::get().dataset;
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::uint64_t v : d.out_rows().off) sum += v;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_OffsetsPass)->Unit(benchmark::kMillisecond);

void BM_Open(benchmark::State& state) {
  auto const root = Fixture::get().dataset->root();
  for (auto _ : state) {
    auto d = store::open_dataset(root);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

void BM_OpenedUiPart(benchmark::State& state) {
  auto const& d = *Fixture::get().dataset;
  for (auto _ : state) {
    auto degrees = app::lists::node_total_degrees(d.out_rows().off, d.in_rows().off);
    auto histogram = render::edge_activity_histogram(d, app::kTimeHistogramBins);
    benchmark::DoNotOptimize(degrees);
    benchmark::DoNotOptimize(histogram);
  }
}
BENCHMARK(BM_OpenedUiPart)->Unit(benchmark::kMillisecond);

app::AppStateOptions quiet_state() {
  app::AppStateOptions o;
  o.program = fs::path("/nonexistent/Orbel");
  return o;
}

// The whole install of an opened dataset, jobs it starts left unstarted.
void BM_OpenedInstall(benchmark::State& state) {
  auto dataset = Fixture::get().dataset;
  app::AppState s(quiet_state());
  s.prefs.record_sessions = false;
  s.job_list.set_spawner([](std::string, std::function<void()>, app::FaultHandler) { return core::Status{}; });
  for (auto _ : state) {
    app::apply_dataset_opened(s, dataset, nullptr);
    state.PauseTiming();
    while (s.result_rx.try_receive()) {
    }
    s.notices.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenedInstall)->Unit(benchmark::kMillisecond);

void BM_LoadLayout(benchmark::State& state) {
  auto dataset = Fixture::get().dataset;
  auto [tx, rx] = core::make_queue<app::JobMsg>();
  for (auto _ : state) {
    app::JobContext context{tx, core::new_job_handle("load layout"), "load layout"};
    auto msg = app::load_layout_body(context, app::LoadLayoutRequest{1, "bench", dataset, 2, 1});
    if (!msg) state.SkipWithError(msg.error().display().c_str());
    benchmark::DoNotOptimize(msg);
  }
}
BENCHMARK(BM_LoadLayout)->Unit(benchmark::kMillisecond);

void BM_Style(benchmark::State& state) {
  auto const& f = Fixture::get();
  for (auto _ : state) {
    auto mapping = render::map_style(*f.scene, 2, render::Style{});
    benchmark::DoNotOptimize(mapping);
  }
}
BENCHMARK(BM_Style)->Unit(benchmark::kMillisecond);

void BM_Packet(benchmark::State& state) {
  auto const& f = Fixture::get();
  auto const request = full_view(*f.scene, 1'000'000);
  for (auto _ : state) {
    auto packet = render::build_visible_packet(*f.scene, *f.mapping, request);
    benchmark::DoNotOptimize(packet);
  }
}
BENCHMARK(BM_Packet)->Unit(benchmark::kMillisecond);

void BM_EmptyDrain(benchmark::State& state) {
  app::AppState s(quiet_state());
  for (auto _ : state) benchmark::DoNotOptimize(app::poll_job_results(s));
}
BENCHMARK(BM_EmptyDrain)->Unit(benchmark::kMicrosecond);

// One wake-up's settle check and label refresh over a packet of every node.
void BM_SettleAndLabels(benchmark::State& state) {
  auto const& f = Fixture::get();
  app::AppState s(quiet_state());
  s.prefs.record_sessions = false;
  s.canvas_size = s.window_size = {1632, 918};
  s.job_list.set_spawner([](std::string, std::function<void()>, app::FaultHandler) { return core::Status{}; });
  app::apply_dataset_opened(s, f.dataset, nullptr);
  while (s.result_rx.try_receive()) {
  }
  auto& ws = *s.workspace;
  ws.scene = f.scene;
  ws.style_columns = f.mapping;
  auto request = full_view(*f.scene, f.dataset->node_count());
  request.label_limit = 400;
  ws.packet =
      std::make_shared<render::VisiblePacket const>(render::build_visible_packet(*f.scene, *f.mapping, request));
  ws.camera = render::Camera{request.center, request.zoom};
  ws.camera_fitted = true;
  state.counters["packet_nodes"] = static_cast<double>(ws.packet->node_ids.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::settle_view(s));
    app::request_labels(s);
  }
}
BENCHMARK(BM_SettleAndLabels)->Unit(benchmark::kMicrosecond);

void BM_SearchScan(benchmark::State& state) {
  auto const& f = Fixture::get();
  for (auto _ : state) {
    auto rows = app::search_property_column(*f.dataset, 0, "zqxj", app::kSearchHitLimit, nullptr);
    if (!rows) state.SkipWithError(rows.error().display().c_str());
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.label_bytes));
}
BENCHMARK(BM_SearchScan)->Unit(benchmark::kMillisecond);

double seconds_of(std::string const& command) {
  auto const t0 = std::chrono::steady_clock::now();
  int const status = std::system(command.c_str());
  auto const t1 = std::chrono::steady_clock::now();
  if (status == -1) return -1;
  return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto& f = Fixture::get();
  // The peer scans the same values; its exit status 1 (no line matched) is
  // its normal answer here.
  double const grep = seconds_of(fmt::format("grep -F -i -c zqxj '{}' > /dev/null", f.labels_file.string()));
  if (grep > 0) bench::register_measured("grep_F_i_c", grep);
  if (char const* display = std::getenv("DISPLAY"); display && *display) {
    fs::path const shot = work_dir() / "first-packet.png";
    double const first = seconds_of(fmt::format(
        "HOME='{0}' XDG_CONFIG_HOME='{0}/config' XDG_STATE_HOME='{0}/state' ORBEL_SCREENSHOT='{1}' "
        "ORBEL_SCREENSHOT_AFTER=0 ORBEL_SCREENSHOT_EXIT=1 '{2}' '{3}' > /dev/null 2>&1",
        (work_dir() / "home").string(), shot.string(), ORBEL_APP_BIN, f.dataset->root().string()));
    if (first > 0 && fs::exists(shot)) bench::register_measured("orbel_start_to_first_packet", first);
  }
  bench::RatioReporter reporter({{"BM_OpenedUiPart", "BM_OffsetsPass"},
                                 {"BM_OpenedInstall", "BM_OffsetsPass"},
                                 {"BM_Open", "BM_OffsetsPass"},
                                 {"BM_LoadLayout", "BM_OffsetsPass"},
                                 {"BM_Style", "BM_OffsetsPass"},
                                 {"BM_Packet", "BM_OffsetsPass"},
                                 {"BM_SettleAndLabels", "BM_EmptyDrain"},
                                 {"BM_SearchScan", "grep_F_i_c"}},
                                [&] {
                                  fmt::print("{} nodes, {} edges; label column {} bytes\n", f.dataset->node_count(),
                                             f.dataset->edge_count(), f.label_bytes);
                                  fmt::print("aims: OpenedUiPart <= 3x OffsetsPass and < 50 ms; SettleAndLabels "
                                             "< 0.5 ms; SearchScan <= 1x grep_F_i_c\n");
                                });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
