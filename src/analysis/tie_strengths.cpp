/*
 * Fetches the edge weights for weighted runs and checks that they can serve as tie strengths.
 * Loading decides from the declared weight role whether the weights suit at all and widens them,
 * but does not look at single values. The check is a separate call that scans the visible edges in
 * parallel and turns the lowest offending row into an error message. A caller therefore has to
 * make both calls before it relies on the numbers.
 */
#include "analysis/tie_strengths.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "analysis/top_nodes.hpp"
#include "core/pool.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kEdgeGrain = 65'536;

std::vector<double> widen(std::span<const float> weights) {
  std::vector<double> out(weights.size());
  core::parallel_for(0, weights.size(), kEdgeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t e = lo; e < hi; ++e) out[e] = static_cast<double>(weights[e]);
  });
  return out;
}

}  // namespace

std::string_view weight_kind_title(store::WeightKind kind) {
  switch (kind) {
    case store::WeightKind::Count: return "Count";
    case store::WeightKind::Similarity: return "Similarity";
    case store::WeightKind::Strength: return "Strength";
    case store::WeightKind::Distance: return "Distance";
    case store::WeightKind::Cost: return "Cost";
  }
  // Reached only by a value outside the enumeration, since the switch returns for each kind it
  // names.
  return "Strength";
}

core::Result<std::optional<std::vector<double>>> load_tie_strengths(GraphView const& view, bool weighted) {
  if (!weighted) return std::optional<std::vector<double>>{};
  auto const none = [] {
    return std::unexpected(core::CoreError::validation("weighted=true needs a weight role; this dataset declares none"));
  };
  // A caller's own arrays carry no role, so there is no kind to refuse and the presence of the
  // array decides.
  if (!view.dataset) {
    if (!view.arrays.weight) return none();
    return std::optional<std::vector<double>>(widen(*view.arrays.weight));
  }
  auto const& role = view.dataset->manifest().edge_semantics.weight;
  auto const weights = view.dataset->weight();
  // Both the declared role and the stored array are needed; either one alone gets the same refusal
  // as neither.
  if (!role || !weights) return none();
  // In a distance or a cost a larger number means a weaker tie, so using it as a strength would
  // turn the meaning round.
  if (role->kind == store::WeightKind::Distance || role->kind == store::WeightKind::Cost) {
    return std::unexpected(core::CoreError::validation(
        fmt::format("the weight role `{}` is a {}, not a tie strength; it cannot weight a random walk", role->field,
                    weight_kind_title(role->kind))));
  }
  return std::optional<std::vector<double>>(widen(*weights));
}

namespace {

bool bad_tie_strength(double w) { return std::isnan(w) || w < 0 || std::isinf(w); }

template <class T>
std::optional<std::size_t> first_bad(GraphView const& view, std::span<const T> weights) {
  // Bounds the scan by the shorter of the two lengths, so neither the weights nor the view's edges
  // are read past their end.
  std::size_t const m = std::min<std::size_t>(weights.size(), view.arrays.edge_count);
  bool const masked = view.edge_mask || view.node_mask;
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::atomic<std::size_t> first{kNone};
  core::parallel_for(0, m, kEdgeGrain, [&](std::size_t lo, std::size_t hi) {
    // A piece stops once it reaches a row at or above the lowest found so far. That loses nothing,
    // because `first` only ever goes down. If one piece has recorded row 70,000, another still
    // scans its rows below that.
    for (std::size_t e = lo; e < hi && e < first.load(std::memory_order_relaxed); ++e) {
      if (!bad_tie_strength(static_cast<double>(weights[e])) ||
          (masked && !view_edge_visible(view, static_cast<std::uint32_t>(e))))
        continue;
      // Keep the smallest row any piece found.
      std::size_t seen = first.load(std::memory_order_relaxed);
      // A failed exchange reloads `seen`, so the loop ends either when `e` is stored or when
      // another piece has stored a lower row.
      while (e < seen && !first.compare_exchange_weak(seen, e, std::memory_order_relaxed)) {
      }
      // Later rows of this piece are higher, so they cannot improve the answer.
      break;
    }
  });
  if (first.load() == kNone) return std::nullopt;
  return first.load();
}

template <class T>
core::Status check(GraphView const& view, std::span<const T> weights) {
  auto const bad = first_bad(view, weights);
  if (!bad) return {};
  double const w = static_cast<double>(weights[*bad]);
  std::string const value = std::isnan(w) ? std::string("missing") : fmt::format("{}", w);
  // The row is the bundle's own numbering; the ends' IDs find the edge in
  // the file it came from, whatever its format.
  std::string ends;
  // The weights are bounded by the edge count, not by these arrays, so the ends are named only
  // when both arrays reach the row.
  if (*bad < view.arrays.src.size() && *bad < view.arrays.dst.size())
    ends = fmt::format(", {} {} {} {}", view.arrays.directed ? "from" : "between",
                       view_node_id_text(view, view.arrays.src[*bad]), view.arrays.directed ? "to" : "and",
                       view_node_id_text(view, view.arrays.dst[*bad]));
  return std::unexpected(core::CoreError::validation(fmt::format(
      "edge row {} (weight {}{}): tie strengths must be finite and non-negative", *bad, value, ends)));
}

}  // namespace

std::optional<std::size_t> first_bad_tie_strength(GraphView const& view, std::span<const double> weights) {
  return first_bad(view, weights);
}

core::Status check_tie_strengths(GraphView const& view, std::span<const double> weights) { return check(view, weights); }
core::Status check_tie_strengths(GraphView const& view, std::span<const float> weights) { return check(view, weights); }

}  // namespace orbel::analysis
