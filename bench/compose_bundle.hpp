#pragma once
// The generated bundle the composition benchmarks draw from.

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "compose/fingerprints.hpp"
#include "compose/prepare.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "gen/bundle.hpp"
#include "gen/params.hpp"
#include "render/style.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "store/layout/slots.hpp"
#include "thread_counts.hpp"

namespace orbel::bench {

namespace fs = std::filesystem;

[[noreturn]] inline void die(std::string const& what) {
  fmt::print(stderr, "{}\n", what);
  std::exit(1);
}

// A generated bundle (communities of 16, so many node pairs carry several
// edges) with a layout slot "main" of uniform positions; built once per
// folder and size.
inline orbel::store::DatasetHandle bench_bundle(fs::path const& dir, std::string_view stem, std::uint64_t n,
                                                std::uint64_t m) {
  const fs::path root = dir / fmt::format("{}-{}-{}", stem, n, m);
  if (!fs::exists(root / "derived/layout/main/positions.f32")) {
    fmt::print("writing {} ...\n", root.string());
    orbel::gen::GeneratorParams params;
    params.nodes = n;
    params.edges = m;
    params.seed = 59;
    params.community_size = 16;
    if (auto b = orbel::gen::write_generated_bundle(params, root); !b) die("bundle: " + b.error().display());
    auto ds = orbel::store::open_dataset(root);
    if (!ds) die("open: " + ds.error().display());
    std::vector<std::array<float, 2>> positions(n);
    orbel::core::parallel_pieces(n, std::max<std::uint64_t>(1, n >> 20), [&](std::size_t p, std::size_t a,
                                                                              std::size_t b) {
      orbel::core::Xoshiro256 rng(orbel::core::item_seed(59, p));
      for (std::size_t i = a; i < b; ++i)
        positions[i] = {static_cast<float>(rng.unit() * 1000), static_cast<float>(rng.unit() * 1000)};
    });
    auto slot = orbel::store::import_layout_positions(**ds, std::move(positions), "main", "bench");
    if (!slot) die("layout: " + slot.error().display());
    if (auto st = orbel::store::save_layout_slot(**ds, *slot); !st) die("layout: " + st.error().display());
  }
  auto ds = orbel::store::open_dataset(root);
  if (!ds) die("open: " + ds.error().display());
  return *ds;
}

// A count from an environment variable (its first value), else `fallback`.
inline std::uint64_t setting(char const* variable, std::uint64_t fallback) {
  auto v = thread_counts(variable, std::to_string(fallback));
  return v.empty() ? fallback : v.front();
}

// The process's peak resident memory so far, in MiB.
inline double peak_rss_mb() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Fills `c` with the default-style composition of a bench bundle's "main"
// layout (fingerprints included) and returns its prepared scene; ends the
// benchmark when preparing fails.
inline auto default_prepared_scene(orbel::store::DatasetHandle const& dataset, orbel::viewmodel::Composition& c) {
  c = {};
  c.schema = 1;
  c.name = "bench";
  c.dataset_id = dataset->manifest().dataset_id;
  c.layout = "main";
  c.style = orbel::render::default_style();
  orbel::compose::refresh_fingerprints(c, *dataset);
  auto prepared = orbel::compose::prepare_scene(dataset, c, nullptr, {});
  if (!prepared) die("prepare: " + prepared.error().display());
  return *prepared;
}

}  // namespace orbel::bench
