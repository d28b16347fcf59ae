// The statistics of a numeric colour mapping beside numpy's on the same values.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/random.hpp"
#include "layout/test_bundle.hpp"
#include "peer_run.hpp"
#include "render/columns.hpp"
#include "render/scene.hpp"
#include "render/source.hpp"

namespace orbel::render {
namespace {

// Reading stops at the first token that is not a number, so stray text among the peer's numbers
// gives a short vector and a failed check.
std::vector<double> read_numbers(std::string const& text) {
  std::vector<double> out;
  std::istringstream in(text);
  for (double x; in >> x;) out.push_back(x);
  return out;
}

// fmt prints the shortest text that reads back as the same double, so the peer works on the same
// values and exact comparison is fair.
std::string lines(std::vector<double> const& v) {
  std::string s;
  for (double x : v) s += fmt::format("{}\n", x);
  return s;
}

TEST(ValueStatsNumpyPeer, HistogramEqualsNumpyHistogram) {
  if (auto why = testing::python_module_missing("numpy"); !why.empty()) GTEST_SKIP() << why;
  core::Xoshiro256 rng(7);
  for (std::size_t n : {2u, 50u, 1000u, 20000u}) {
    // Values inside the bins, never on an inner edge; the extremes are the
    // outer edges themselves.
    double const lo = -3.5, hi = 120.25, w = (hi - lo) / 48;
    // Both extremes come first, so even n = 2 spans the whole range. Later values lie 0.1 to 0.9
    // of the way into a bin, too far from an edge for rounding to move them.
    std::vector<double> v{lo, hi};
    while (v.size() < n) v.push_back(lo + (std::floor(rng.unit() * 48) + 0.1 + 0.8 * rng.unit()) * w);
    auto out = testing::run_peer("/usr/bin/python3", "histogram_numpy.py", lines(v));
    ASSERT_TRUE(out) << "the numpy peer failed";
    std::vector<double> const peer = read_numbers(*out);
    ValueStats const stats = value_stats(v);
    ASSERT_EQ(peer.size(), kHistogramBins);
    for (std::size_t b = 0; b < kHistogramBins; ++b) EXPECT_EQ(double(stats.hist[b]), peer[b]) << "n " << n << " bin " << b;
  }
}

using MappingNumpyPeer = layout::testing::TempBundles;

TEST_F(MappingNumpyPeer, QuantileLegendEqualsPercentileLower) {
  if (auto why = testing::python_module_missing("numpy"); !why.empty()) GTEST_SKIP() << why;
  core::Xoshiro256 rng(3);
  std::uint32_t const n = 9999;
  std::vector<double> v(n);
  // Cutting to tenths makes many duplicates near 1, where the values are densest, so percentiles
  // fall inside runs of equal values.
  for (double& x : v) x = std::floor(std::exp(6.0 * rng.unit()) * 10.0) / 10.0;
  auto ds = bundle(n, {}, v);
  Positions pos(n);
  for (std::uint32_t i = 0; i < n; ++i) pos[i] = {float(i % 100), float(i / 100)};
  auto scene = build_scene(ds, std::make_shared<const Positions>(std::move(pos)), 1);
  ASSERT_TRUE(scene);
  Style style = default_style();
  style.color.source = MappingSource::property("rank");
  style.color.scale = ScaleKind::Quantile;
  auto m = map_style(*scene, 1, style);
  ASSERT_TRUE(m) << m.error().display();
  ASSERT_TRUE(m->legend.quantiles);
  auto out = testing::run_peer("/usr/bin/python3", "percentile_numpy.py", lines(v));
  ASSERT_TRUE(out) << "the numpy peer failed";
  // Exact equality works as long as both sides pick elements of the data and do not interpolate
  // between them.
  EXPECT_EQ(*m->legend.quantiles, read_numbers(*out));
}

}  // namespace
}  // namespace orbel::render
