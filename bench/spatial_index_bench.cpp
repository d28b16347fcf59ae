// The node quadtree against Boost.Geometry's packed R-tree on the same points
// in the same run: building (ours with 5 edges per node assigned to cells,
// theirs from the whole range of points, which packs it), then counting and
// collecting the nodes of view-sized rectangles holding about 0.1 %, 1 %,
// 10 % and 50 % of the nodes. A parallel sort of the n (code, id) keys is the
// floor of the build. Times and peak heap bytes are printed as ratios.
// Positions are uniform, or clustered with 80 % of the edges inside a cluster.
//
//   spatial_index_bench [--benchmark_filter=...]
//   ORBEL_BENCH_SPATIAL_NODES=1000000,10000000   node counts
//
// Boost's half is compiled only where CMake finds the Boost headers
// (libboost-dev, scripts/install-peers.sh).

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include "core/pool.hpp"
#include "core/random.hpp"
#include "ratio_reporter.hpp"
#include "render/spatial.hpp"
#include "thread_counts.hpp"

#if ORBEL_HAVE_BOOST_GEOMETRY
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#endif

// ---- Heap accounting: current and peak bytes of every allocation in the process.
namespace {
std::atomic<std::int64_t> g_heap_now{0};
std::atomic<std::int64_t> g_heap_peak{0};

void* counted_alloc(std::size_t size, std::size_t align) {
  void* p = align <= alignof(std::max_align_t) ? std::malloc(size) : std::aligned_alloc(align, (size + align - 1) / align * align);
  if (!p) throw std::bad_alloc();
  auto const now = g_heap_now.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                   static_cast<std::int64_t>(malloc_usable_size(p));
  auto peak = g_heap_peak.load();
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void counted_free(void* p) {
  if (!p) return;
  g_heap_now.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n, alignof(std::max_align_t)); }
void* operator new[](std::size_t n) { return counted_alloc(n, alignof(std::max_align_t)); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

namespace {

using orbel::render::Point;
using orbel::render::Rect;
namespace render = orbel::render;

std::vector<std::size_t> sizes() {
  return orbel::bench::thread_counts("ORBEL_BENCH_SPATIAL_NODES", "1000000,10000000");
}

// Bytes the heap grew by at its peak while `work` ran, beyond what it held before.
template <class F>
std::int64_t peak_growth(F&& work) {
  std::int64_t const before = g_heap_now.load();
  g_heap_peak.store(before);
  work();
  return g_heap_peak.load() - before;
}

struct Input {
  std::vector<Point> pos;
  std::vector<std::uint32_t> src, dst;
  std::vector<std::uint64_t> unsorted_keys;  // (code, id) as the build forms them
  std::shared_ptr<const render::SpatialIndex> index;  // what the queries read
  // Per fraction of the nodes: 16 rectangles holding about that many.
  std::map<double, std::vector<Rect>> rects;
};

constexpr double kFractions[] = {0.001, 0.01, 0.1, 0.5};
constexpr std::size_t kEdgesPerNode = 5;
constexpr std::size_t kRectsPerFraction = 16;

Input make_input(std::size_t n, bool clustered) {
  orbel::core::Xoshiro256 rng(clustered ? 77 : 42);
  Input in;
  in.pos.resize(n);
  std::size_t const clusters = std::max<std::size_t>(1, n / 1000);
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // node range of each cluster
  if (!clustered) {
    for (auto& p : in.pos) p = {static_cast<float>(1000 * rng.unit()), static_cast<float>(1000 * rng.unit())};
  } else {
    // Gaussian clusters of varied spread at uniform centres; ids contiguous per cluster.
    for (std::size_t c = 0; c < clusters; ++c) {
      std::size_t const lo = n * c / clusters, hi = n * (c + 1) / clusters;
      spans.emplace_back(lo, hi);
      double const cx = 1000 * rng.unit(), cy = 1000 * rng.unit(), sigma = 0.5 + 8 * rng.unit();
      for (std::size_t i = lo; i < hi; ++i) {
        double const r = sigma * std::sqrt(-2 * std::log(1 - rng.unit())), a = 2 * std::numbers::pi * rng.unit();
        in.pos[i] = {static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a))};
      }
    }
  }
  std::size_t const m = n * kEdgesPerNode;
  in.src.resize(m);
  in.dst.resize(m);
  for (std::size_t e = 0; e < m; ++e) {
    auto const a = static_cast<std::uint32_t>(e / kEdgesPerNode);
    in.src[e] = a;
    if (clustered && rng.unit() < 0.8) {
      // The cluster holding a: the last span starting at or before it.
      auto const it = std::upper_bound(spans.begin(), spans.end(), std::size_t{a},
                                       [](std::size_t v, auto const& span) { return v < span.first; });
      auto const [lo, hi] = *(it - 1);
      in.dst[e] = static_cast<std::uint32_t>(lo + rng.below(hi - lo));
    } else {
      in.dst[e] = static_cast<std::uint32_t>(rng.below(n));
    }
  }
  // The floor's input: the keys the build sorts, in node order.
  in.index = std::make_shared<const render::SpatialIndex>(render::build_spatial_index(in.pos, in.src, in.dst));
  render::SpatialIndex const& index = *in.index;
  in.unsorted_keys.resize(n);
  for (std::size_t i = 0; i < n; ++i) in.unsorted_keys[i] = (std::uint64_t{index.codes[i]} << 32) | i;

  // Square rectangles at random node positions, sized by bisection to hold
  // about the wanted share of the nodes.
  for (double f : kFractions) {
    for (std::size_t k = 0; k < kRectsPerFraction; ++k) {
      Point const c = in.pos[rng.below(n)];
      double lo = 0, hi = 3000;
      for (int step = 0; step < 30; ++step) {
        double const half = (lo + hi) / 2;
        Rect const r{static_cast<float>(c[0] - half), static_cast<float>(c[1] - half), static_cast<float>(c[0] + half),
                     static_cast<float>(c[1] + half)};
        (render::count_visible_nodes(index, r, in.pos) < f * n ? lo : hi) = half;
      }
      in.rects[f].push_back({static_cast<float>(c[0] - hi), static_cast<float>(c[1] - hi),
                             static_cast<float>(c[0] + hi), static_cast<float>(c[1] + hi)});
    }
  }
  return in;
}

std::map<std::string, double> g_peak_mib;  // by benchmark name

std::string label(std::size_t n, bool clustered) { return fmt::format("{}/{}", n, clustered ? "clustered" : "uniform"); }

void register_ours(std::string const& what, Input const* in, std::vector<std::pair<std::string, std::string>>& pairs) {
  auto const build = fmt::format("ours_build/{}", what), floor = fmt::format("sort_floor/{}", what);
  benchmark::RegisterBenchmark(build.c_str(), [in, build](benchmark::State& state) {
    std::int64_t peak = 0;
    for (auto _ : state) {
      peak = peak_growth([&] { benchmark::DoNotOptimize(render::build_spatial_index(in->pos, in->src, in->dst)); });
    }
    g_peak_mib[build] = peak / 1048576.0;
    state.counters["peak_MiB"] = peak / 1048576.0;
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark(floor.c_str(), [in](benchmark::State& state) {
    std::vector<std::uint64_t> keys;
    for (auto _ : state) {
      state.PauseTiming();
      keys = in->unsorted_keys;
      state.ResumeTiming();
      orbel::core::parallel_sort(keys.begin(), keys.end());
      benchmark::DoNotOptimize(keys.data());
    }
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  pairs.emplace_back(build, floor);

  auto const index = in->index;
  for (double f : kFractions) {
    auto const count = fmt::format("ours_count/{}/{}", what, f), collect = fmt::format("ours_collect/{}/{}", what, f);
    benchmark::RegisterBenchmark(count.c_str(), [in, index, f](benchmark::State& state) {
      for (auto _ : state)
        for (Rect const& r : in->rects.at(f)) benchmark::DoNotOptimize(render::count_visible_nodes(*index, r, in->pos));
    })->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark(collect.c_str(), [in, index, f](benchmark::State& state) {
      std::vector<std::uint32_t> out;
      for (auto _ : state) {
        for (Rect const& r : in->rects.at(f)) {
          out.clear();
          render::collect_nodes_in_rect(*index, r, in->pos, out);
          benchmark::DoNotOptimize(out.data());
        }
      }
    })->Unit(benchmark::kMicrosecond)->UseRealTime();
  }
}

#if ORBEL_HAVE_BOOST_GEOMETRY
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BPoint = bg::model::point<float, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
using BValue = std::pair<BPoint, std::uint32_t>;
using BTree = bgi::rtree<BValue, bgi::rstar<16>>;

// Hands every value a query finds to `take`, without storing it.
template <class F>
struct TakeIterator {
  using iterator_category = std::output_iterator_tag;
  using value_type = void;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = void;
  F take;
  TakeIterator& operator*() { return *this; }
  TakeIterator& operator=(BValue const& v) {
    take(v);
    return *this;
  }
  TakeIterator& operator++() { return *this; }
  TakeIterator operator++(int) { return *this; }
};
template <class F>
TakeIterator(F) -> TakeIterator<F>;

BBox box_of(Rect const& r) { return BBox(BPoint(r[0], r[1]), BPoint(r[2], r[3])); }

void register_boost(std::string const& what, Input const* in, std::vector<std::pair<std::string, std::string>>& pairs) {
  // The value list is the R-tree's input form, made once outside the timing
  // (ours reads the positions as they are).
  auto values = std::make_shared<std::vector<BValue>>();
  values->reserve(in->pos.size());
  for (std::size_t i = 0; i < in->pos.size(); ++i)
    values->emplace_back(BPoint(in->pos[i][0], in->pos[i][1]), static_cast<std::uint32_t>(i));
  auto const build = fmt::format("boost_build/{}", what);
  benchmark::RegisterBenchmark(build.c_str(), [values, build](benchmark::State& state) {
    std::int64_t peak = 0;
    for (auto _ : state) {
      peak = peak_growth([&] {
        BTree tree(values->begin(), values->end());  // the range constructor packs
        benchmark::DoNotOptimize(tree.size());
      });
    }
    g_peak_mib[build] = peak / 1048576.0;
    state.counters["peak_MiB"] = peak / 1048576.0;
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  pairs.emplace_back(fmt::format("ours_build/{}", what), build);

  auto tree = std::make_shared<BTree>(values->begin(), values->end());
  for (double f : kFractions) {
    auto const count = fmt::format("boost_count/{}/{}", what, f), collect = fmt::format("boost_collect/{}/{}", what, f);
    benchmark::RegisterBenchmark(count.c_str(), [in, tree, f](benchmark::State& state) {
      for (auto _ : state) {
        for (Rect const& r : in->rects.at(f)) {
          std::uint64_t n = 0;
          tree->query(bgi::intersects(box_of(r)), TakeIterator{[&n](BValue const&) { ++n; }});
          benchmark::DoNotOptimize(n);
        }
      }
    })->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark(collect.c_str(), [in, tree, f](benchmark::State& state) {
      std::vector<std::uint32_t> out;
      for (auto _ : state) {
        for (Rect const& r : in->rects.at(f)) {
          out.clear();
          tree->query(bgi::intersects(box_of(r)), TakeIterator{[&out](BValue const& v) { out.push_back(v.second); }});
          benchmark::DoNotOptimize(out.data());
        }
      }
    })->Unit(benchmark::kMicrosecond)->UseRealTime();
    pairs.emplace_back(fmt::format("ours_count/{}/{}", what, f), count);
    pairs.emplace_back(fmt::format("ours_collect/{}/{}", what, f), collect);
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  orbel::core::init_global_pool();
  std::vector<std::unique_ptr<Input>> inputs;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t n : sizes()) {
    for (bool clustered : {false, true}) {
      inputs.push_back(std::make_unique<Input>(make_input(n, clustered)));
      std::string const what = label(n, clustered);
      register_ours(what, inputs.back().get(), pairs);
#if ORBEL_HAVE_BOOST_GEOMETRY
      register_boost(what, inputs.back().get(), pairs);
#endif
    }
  }
#if !ORBEL_HAVE_BOOST_GEOMETRY
  fmt::print("Boost.Geometry headers were not found at configure time (libboost-dev, scripts/install-peers.sh): "
             "only the sort floor is measured beside ours\n");
#endif
  orbel::bench::RatioReporter reporter(pairs, [] {
    fmt::print("\ntime ratios on {} threads (aims at 10^7 nodes: ours_build <= 0.5 x boost_build, "
               "ours_count <= 0.1 x boost_count, ours_collect <= 1 x boost_collect)\n",
               orbel::core::thread_count());
    fmt::print("peak heap growth of the builds:\n");
    for (auto const& [name, mib] : g_peak_mib) {
      fmt::print("  {:<36} {:>9.1f} MiB", name, mib);
      if (name.starts_with("ours_build/")) {
        auto theirs = g_peak_mib.find("boost_build/" + name.substr(11));
        if (theirs != g_peak_mib.end() && theirs->second > 0) fmt::print("   {:.2f} x boost", mib / theirs->second);
      }
      fmt::print("\n");
    }
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
