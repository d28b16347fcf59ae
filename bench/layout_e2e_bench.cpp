// The layout entry end to end on random geometric graphs: a 20,000-node graph
// of mean degree 10 and a 1,000,000-node graph with about 3,000,000 edges.
// Each algorithm's wall time and the process's peak resident memory are
// printed with one quality figure, neighbourhood preservation: the mean
// Jaccard index of each sampled node's graph neighbours and its k nearest
// layout neighbours (k = its degree). Baselines measured in the same run:
// the multilevel run's time (ratios of the others to it) and the score of the
// random start placement (a floor any layout should beat by far).
//
// The multilevel layout also runs with the GPU force solver when a headless
// GL context can be made (llvmpipe without a GPU; levels of 10,000 nodes or
// more go there), with one line per GPU level: iterations, dispatches and
// read-backs per iteration and host milliseconds per iteration.
//
// The graphs are generated here: points uniform in the unit square joined
// when closer than r, found through a grid of cell size r: 20,000 and
// 100,000 nodes of mean degree 10 and 1,000,000 of mean degree 6. Set
// ORBEL_BENCH_LARGE=0 to run the 20,000-node graph only.

#include <sys/resource.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "core/random.hpp"
#include "gpu/context.hpp"
#include "gpu/layout_engines.hpp"
#include "layout/entry.hpp"
#include "layout/start.hpp"
#include "plain_bundle.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace {

namespace fs = std::filesystem;
using orbel::layout::Point;

struct Edges {
  std::vector<std::uint32_t> src, dst;
};

Edges random_geometric(std::uint32_t n, double mean_degree, std::uint64_t seed) {
  double const r = std::sqrt(mean_degree / (M_PI * n));
  orbel::core::Xoshiro256 rng(seed);
  std::vector<std::array<double, 2>> p(n);
  for (auto& q : p) q = {static_cast<double>(rng.next() >> 11) * 0x1.0p-53, static_cast<double>(rng.next() >> 11) * 0x1.0p-53};
  auto const side = static_cast<std::uint32_t>(std::max(1.0, std::floor(1.0 / r)));
  auto cell = [&](double v) { return std::min(side - 1, static_cast<std::uint32_t>(v * side)); };
  std::vector<std::uint64_t> start(std::size_t(side) * side + 1, 0);
  for (auto const& q : p) ++start[std::size_t(cell(q[1])) * side + cell(q[0]) + 1];
  for (std::size_t c = 0; c + 1 < start.size(); ++c) start[c + 1] += start[c];
  std::vector<std::uint32_t> order(n);
  {
    std::vector<std::uint64_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t i = 0; i < n; ++i) order[fill[std::size_t(cell(p[i][1])) * side + cell(p[i][0])]++] = i;
  }
  Edges e;
  for (std::uint32_t i = 0; i < n; ++i) {
    int const cx = static_cast<int>(cell(p[i][0])), cy = static_cast<int>(cell(p[i][1]));
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        int const x = cx + dx, y = cy + dy;
        if (x < 0 || y < 0 || x >= int(side) || y >= int(side)) continue;
        std::size_t const c = std::size_t(y) * side + std::size_t(x);
        for (auto k = start[c]; k < start[c + 1]; ++k) {
          std::uint32_t const j = order[k];
          if (j <= i) continue;
          double const ddx = p[i][0] - p[j][0], ddy = p[i][1] - p[j][1];
          if (ddx * ddx + ddy * ddy < r * r) e.src.push_back(i), e.dst.push_back(j);
        }
      }
  }
  return e;
}

orbel::store::DatasetHandle build(fs::path const& dest, std::uint32_t n, Edges const& e) {
  return orbel::bench::integer_id_bundle(dest, n, e.src, e.dst, false);
}

// Mean Jaccard of graph neighbours and the k nearest layout neighbours over
// up to `samples` nodes of degree ≥ 1 (k nearest found through a grid).
double neighbourhood_preservation(orbel::store::Dataset const& ds, std::vector<Point> const& pos, std::size_t samples) {
  std::size_t const n = pos.size();
  auto const& sym = ds.sym();
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (auto const& p : pos) x0 = std::min(x0, p[0]), y0 = std::min(y0, p[1]), x1 = std::max(x1, p[0]), y1 = std::max(y1, p[1]);
  auto const side = static_cast<std::uint32_t>(std::max(1.0, std::sqrt(static_cast<double>(n) / 4)));
  float const w = std::max(x1 - x0, 1e-9f) / static_cast<float>(side), h = std::max(y1 - y0, 1e-9f) / static_cast<float>(side);
  auto cx = [&](float x) { return std::min<int>(int(side) - 1, std::max(0, int((x - x0) / w))); };
  auto cy = [&](float y) { return std::min<int>(int(side) - 1, std::max(0, int((y - y0) / h))); };
  std::vector<std::vector<std::uint32_t>> grid(std::size_t(side) * side);
  for (std::uint32_t i = 0; i < n; ++i) grid[std::size_t(cy(pos[i][1])) * side + cx(pos[i][0])].push_back(i);
  orbel::core::Xoshiro256 rng(7);
  double sum = 0;
  std::size_t counted = 0;
  std::vector<std::pair<float, std::uint32_t>> cand;
  for (std::size_t s = 0; s < samples * 4 && counted < samples; ++s) {
    auto const v = static_cast<std::uint32_t>(rng.next() % n);
    std::size_t const k = sym.off[v + 1] - sym.off[v];
    if (k == 0) continue;
    int const gx = cx(pos[v][0]), gy = cy(pos[v][1]);
    for (int ring = 0;; ++ring) {
      cand.clear();
      for (int y = gy - ring; y <= gy + ring; ++y)
        for (int x = gx - ring; x <= gx + ring; ++x) {
          if (x < 0 || y < 0 || x >= int(side) || y >= int(side)) continue;
          for (auto u : grid[std::size_t(y) * side + std::size_t(x)])
            if (u != v) cand.push_back({std::hypot(pos[u][0] - pos[v][0], pos[u][1] - pos[v][1]), u});
        }
      float const reach = static_cast<float>(ring) * std::min(w, h);
      if (cand.size() >= k) {
        std::nth_element(cand.begin(), cand.begin() + static_cast<std::ptrdiff_t>(k - 1), cand.end());
        if (cand[k - 1].first <= reach || ring > int(side)) break;
      } else if (ring > int(side)) {
        break;
      }
    }
    std::unordered_set<std::uint32_t> near;
    for (std::size_t i = 0; i < std::min(k, cand.size()); ++i) near.insert(cand[i].second);
    std::size_t both = 0;
    for (auto e = sym.off[v]; e < sym.off[v + 1]; ++e) both += near.count(sym.nbr[e]);
    sum += static_cast<double>(both) / static_cast<double>(2 * k - both);
    ++counted;
  }
  return counted ? sum / static_cast<double>(counted) : 0.0;
}

double peak_rss_gib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) * 1024.0 / (1024.0 * 1024.0 * 1024.0);
}

// Levels from this size go to the GPU: the largest component of the
// 20,000-node graph is a little smaller than the graph.
constexpr std::size_t kGpuMinNodes = 10000;

// Multilevel with the GPU force solver, beside the CPU run's `cpu_seconds`.
void run_gpu_multilevel(orbel::store::Dataset const& ds, double cpu_seconds) {
  auto ctx = orbel::gpu::create_headless_gpu_context();
  if (!ctx) return fmt::print("  multilevel gpu: no GPU context: {}\n", ctx.error().display());
  auto tc = orbel::gpu::GpuThreadContext::make(*ctx);
  if (!tc) return fmt::print("  multilevel gpu: {}\n", tc.error().display());
  auto engines = orbel::gpu::new_gpu_layout_engines(*tc, kGpuMinNodes);
  if (!engines) return fmt::print("  multilevel gpu: {}\n", engines.error().display());
  orbel::layout::LayoutHooks hooks;
  hooks.gpu = engines->get();
  auto const params = orbel::store::layout_params_for_algorithm(orbel::store::AlgorithmId::Multilevel);
  auto const t0 = std::chrono::steady_clock::now();
  auto r = orbel::layout::run_layout(ds, params, hooks);
  double const secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!r) return fmt::print("  multilevel gpu: failed: {}\n", r.error().display());
  fmt::print("  {:<16} {:>8.2f}s  x{:.2f} of multilevel  peak RSS {:.2f} GiB  np {:.3f}\n", "multilevel gpu", secs,
             cpu_seconds > 0 ? secs / cpu_seconds : 0.0, peak_rss_gib(), neighbourhood_preservation(ds, r->positions, 2000));
  for (auto const& l : (*engines)->solver().solve_stats()) {
    double const it = std::max<double>(l.iterations, 1);
    fmt::print("    gpu level of {:>8} nodes: {:>4} iterations, {:>6.1f} dispatches and {:>5.2f} read-backs per iteration, "
               "{:>8.2f} ms host time per iteration\n",
               l.nodes, l.iterations, static_cast<double>(l.work.dispatches) / it,
               static_cast<double>(l.work.read_backs) / it, 1e3 * l.seconds / it);
  }
}

void run_graph(fs::path const& dir, std::string const& label, std::uint32_t n, double mean_degree) {
  Edges const e = random_geometric(n, mean_degree, 11);
  auto ds = build(dir / label, n, e);
  fmt::print("{}: {} nodes, {} edges\n", label, n, e.src.size());
  std::vector<Point> const start = orbel::layout::random_disc_positions(1, 1.0f, n);
  fmt::print("  {:<16} np {:.3f}\n", "random (floor)", neighbourhood_preservation(*ds, start, 2000));
  double base = 0;
  for (auto id : {orbel::store::AlgorithmId::Multilevel, orbel::store::AlgorithmId::SnapTfdp,
                  orbel::store::AlgorithmId::GraphNe}) {
    auto params = orbel::store::layout_params_for_algorithm(id);
    if (auto* s = params.algorithm.as_snap()) s->epochs = 0;  // automatic
    auto const t0 = std::chrono::steady_clock::now();
    auto r = orbel::layout::run_layout(*ds, params, orbel::layout::LayoutHooks{});
    double const secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!r) {
      fmt::print("  {:<16} failed: {}\n", orbel::store::algorithm_id_name(id), r.error().display());
      continue;
    }
    if (base == 0) base = secs;
    fmt::print("  {:<16} {:>8.2f}s  x{:.2f} of multilevel  peak RSS {:.2f} GiB  np {:.3f}\n",
               orbel::store::algorithm_id_name(id), secs, secs / base, peak_rss_gib(),
               neighbourhood_preservation(*ds, r->positions, 2000));
  }
  run_gpu_multilevel(*ds, base);
}

}  // namespace

int main() {
  std::string tmpl = (fs::temp_directory_path() / "orbel-layout-e2e-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  fs::path const dir = tmpl;
  try {
    run_graph(dir, "rgg-20k", 20000, 10.0);
    char const* large = std::getenv("ORBEL_BENCH_LARGE");
    if (!large || std::string(large) != "0") {
      run_graph(dir, "rgg-100k", 100000, 10.0);
      run_graph(dir, "rgg-1m", 1000000, 6.0);
    }
  } catch (std::exception const& e) {
    fmt::print(stderr, "{}\n", e.what());
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
