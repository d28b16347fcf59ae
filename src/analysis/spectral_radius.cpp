// The spectral radius by Collatz–Wielandt brackets per strongly connected
// block (see the header for why blocks and why brackets).

#include "analysis/spectral_radius.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/components.hpp"
#include "analysis/rank_helpers.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

// Brackets the radius of all strongly connected blocks together and reports the largest lower and
// the largest upper bound. Row sums give the first upper bounds; each round then multiplies the
// iterate by the shifted blocks in parallel, gathers the ratios per block in a serial pass,
// tightens both bounds and rescales the iterate. The entry of a block in upper also marks it as
// live: once it is 0, the block takes no part in later rounds.
constexpr std::size_t kNodeGrain = 4096;

// Σ weight·z over v's row, counting only the edges inside v's block.
double block_row(GraphView const& view, std::optional<std::vector<double>> const& weights,
                 std::vector<std::uint32_t> const& block, std::span<const double> z, std::uint32_t v) {
  double sum = 0;
  auto add = [&](NeighbourIter walk) {
    while (auto step = walk.next())
      if (block[step->node] == block[v]) sum += z[step->node] * edge_weight(weights, step->edge);
  };
  add(view_in_neighbours(view, v));
  // An undirected edge stored as a→b shows up in b's in list and in a's out list, so both lists
  // are needed for a symmetric row.
  if (!view.arrays.directed) add(view_out_neighbours(view, v));
  return sum;
}

}  // namespace

core::Result<SpectralRadius> spectral_radius(GraphView const& view, std::optional<std::vector<double>> const& weights,
                                             double tolerance, std::uint32_t max_products,
                                             core::CancelFlag const* cancel) {
  ORBEL_TRY(auto const components, strong_components(view, cancel));
  auto const& block = components.labels;
  std::size_t const n = block.size();
  std::size_t const blocks = components.count();
  auto const in_view = [&](std::size_t v) { return block[v] != kNoComponent; };

  // The row sums inside each block bound its radius from above.
  std::vector<double> const ones(n, 1.0);
  std::vector<double> row_sum(n, 0.0);
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v)
      if (in_view(v)) row_sum[v] = block_row(view, weights, block, ones, static_cast<std::uint32_t>(v));
  });
  std::vector<double> upper(blocks, 0.0), lower(blocks, 0.0);
  for (std::size_t v = 0; v < n; ++v)
    if (in_view(v)) upper[block[v]] = std::max(upper[block[v]], row_sum[v]);

  SpectralRadius out;
  // The two maxima may come from different blocks: brackets [2, 3] and [1, 5] give [2, 5], which
  // still holds the largest radius.
  auto const bracket = [&] {
    out.lower = *std::max_element(lower.begin(), lower.end());
    out.upper = *std::max_element(upper.begin(), upper.end());
    out.resolved = out.upper - out.lower <= tolerance * out.upper;
  };
  // bracket dereferences max_element, so a view without blocks must leave before the first call.
  if (blocks == 0) {
    out.resolved = true;
    return out;
  }
  // Without edges inside blocks every upper bound is 0, the test reads 0 <= 0, and no product is
  // taken.
  bracket();
  if (out.resolved) return out;

  // A block whose row sums all vanish is the zero matrix: its radius is 0.
  std::vector<double> x(n, 0.0), y(n, 0.0);
  for (std::size_t v = 0; v < n; ++v)
    if (in_view(v) && upper[block[v]] > 0) x[v] = 1;
  std::vector<double> shift(blocks), low(blocks), high(blocks), top(blocks);
  std::vector<std::uint8_t> underflow(blocks);
  while (!out.resolved && out.products < max_products) {
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    // Fixed before the product, because the same shift must be subtracted after upper has changed.
    // Two nodes with row sums 1 and 4 have eigenvalues ±2; the shift of 1 makes them 3 and −1, so
    // the iterate settles. Their bracket goes from [1, 4] to [1.6, 2.5] in two products.
    for (std::size_t b = 0; b < blocks; ++b) shift[b] = upper[b] / 4;
    core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t v = lo; v < hi; ++v)
        y[v] = in_view(v) && upper[block[v]] > 0
                   ? block_row(view, weights, block, x, static_cast<std::uint32_t>(v)) + shift[block[v]] * x[v]
                   : 0.0;
    });
    ++out.products;
    std::fill(low.begin(), low.end(), std::numeric_limits<double>::infinity());
    std::fill(high.begin(), high.end(), 0.0);
    std::fill(top.begin(), top.end(), 0.0);
    std::fill(underflow.begin(), underflow.end(), std::uint8_t{0});
    for (std::size_t v = 0; v < n; ++v) {
      if (!in_view(v) || upper[block[v]] == 0) continue;
      auto const b = block[v];
      // A ratio needs xᵢ > 0; an entry lost to underflow leaves the block's
      // bracket as it was.
      if (!(x[v] > 0) || !std::isfinite(y[v])) {
        // The left-out row might hold the extreme ratio, so the remaining rows alone would bound
        // nothing.
        underflow[b] = 1;
        continue;
      }
      double const r = y[v] / x[v];
      low[b] = std::min(low[b], r);
      high[b] = std::max(high[b], r);
      top[b] = std::max(top[b], y[v]);
    }
    for (std::size_t b = 0; b < blocks; ++b) {
      if (upper[b] == 0 || underflow[b]) continue;
      // Taking the min and max with the old bounds means that a round can only narrow the bracket.
      upper[b] = std::min(upper[b], std::max(high[b] - shift[b], 0.0));
      lower[b] = std::max(lower[b], low[b] - shift[b]);
    }
    // Scaling each block by its own largest entry keeps the iterate from growing without limit;
    // ratios do not depend on the scale.
    for (std::size_t v = 0; v < n; ++v)
      x[v] = in_view(v) && upper[block[v]] > 0 && top[block[v]] > 0 ? y[v] / top[block[v]] : 0.0;
    bracket();
  }
  return out;
}

}  // namespace orbel::analysis
