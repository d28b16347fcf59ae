#include "analysis/graph_view.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "core/pool.hpp"

namespace orbel::analysis {

using core::CoreError;
using core::Result;

namespace {

constexpr std::size_t kMaskWordGrain = 1024;  // 65,536 edges per piece at least

// The tests of one selection against one dataset's role arrays, resolved once
// so that the per-edge work is a table lookup and two comparisons.
struct EdgeTests {
  std::optional<std::span<const std::uint16_t>> etype;
  std::vector<std::uint8_t> type_selected;  // one flag per declared type code
  std::optional<std::span<const std::int64_t>> t0;
  std::optional<std::span<const std::int64_t>> t1;
  std::int64_t from = 0, to = 0;
  std::optional<std::span<const float>> weight;
  float min_weight = 0;

  bool keeps(std::size_t e) const {
    if (etype) {
      std::uint16_t const code = (*etype)[e];
      // 65535 (no type) and any code past the declared names, which only a
      // damaged bundle holds, are not selected.
      if (code >= type_selected.size() || !type_selected[code]) return false;
    }
    if (t0) {
      std::int64_t const start = (*t0)[e];
      if (start == kNoTime) return false;
      std::int64_t end = start;
      if (t1 && (*t1)[e] != kNoTime) end = (*t1)[e];
      if (!(end >= from && start < to)) return false;
    }
    if (weight) {
      float const w = (*weight)[e];
      if (std::isnan(w) || w < min_weight) return false;
    }
    return true;
  }
};

}  // namespace

core::Status check_node_index(std::uint64_t node, std::uint64_t node_count) {
  if (node < node_count) return {};
  return std::unexpected(CoreError::validation(fmt::format("node {} is out of range ({} nodes)", node, node_count)));
}

Result<std::optional<BitSet>> build_edge_mask(EdgeSelector const& selection, GraphArrays const& arrays) {
  if (selection.empty()) return std::optional<BitSet>{};
  EdgeTests tests;
  if (selection.types) {
    if (!arrays.type_names || !arrays.etype) {
      return std::unexpected(
          CoreError::validation("edge types were selected, but this dataset declares no type role"));
    }
    auto const& names = *arrays.type_names;
    tests.type_selected.assign(names.size(), 0);
    for (auto const& wanted : *selection.types) {
      auto it = std::find(names.begin(), names.end(), wanted);
      if (it == names.end()) {
        return std::unexpected(CoreError::validation(fmt::format("unknown edge type `{}`", wanted)));
      }
      tests.type_selected[static_cast<std::size_t>(it - names.begin())] = 1;
    }
    tests.etype = arrays.etype;
  }
  if (selection.window) {
    if (!arrays.t0) {
      return std::unexpected(
          CoreError::validation("a time window was selected, but this dataset declares no time role"));
    }
    tests.t0 = arrays.t0;
    tests.t1 = arrays.t1;
    tests.from = selection.window->first;
    tests.to = selection.window->second;
  }
  if (selection.min_weight) {
    if (!arrays.weight) {
      return std::unexpected(
          CoreError::validation("a minimum weight was selected, but this dataset declares no weight role"));
    }
    tests.weight = arrays.weight;
    tests.min_weight = *selection.min_weight;
  }

  BitSet mask = bitset_with_len(arrays.edge_count);
  std::size_t const m = arrays.edge_count;
  core::parallel_for(0, mask.words.size(), kMaskWordGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t w = lo; w < hi; ++w) {
      std::uint64_t word = 0;
      std::size_t const base = w * 64;
      std::size_t const end = std::min<std::size_t>(64, m - base);
      for (std::size_t i = 0; i < end; ++i) {
        if (tests.keeps(base + i)) word |= std::uint64_t{1} << i;
      }
      mask.words[w] = word;
    }
  });
  return std::optional<BitSet>(std::move(mask));
}

Result<GraphView> build_full_view(GraphArrays const& arrays, EdgeSelector selection) {
  auto mask = build_edge_mask(selection, arrays);
  if (!mask) return std::unexpected(std::move(mask).error());
  GraphView view;
  view.selection = std::move(selection);
  view.label = kFullGraphLabel;
  view.edge_mask = std::move(*mask);
  view.arrays = arrays;
  return view;
}

Result<GraphView> view_with_scope(GraphView view, BitSet node_mask, std::string label) {
  std::uint64_t const n = view.arrays.node_count;
  if (node_mask.len != n) {
    // Name the first member past the node count when there is one; a mask
    // that is merely too short or carries zero padding gets the plain count.
    for (std::uint64_t w = n / 64; w < node_mask.words.size(); ++w) {
      std::uint64_t bits = node_mask.words[w];
      if (w == n / 64 && n % 64 != 0) bits &= ~((std::uint64_t{1} << (n % 64)) - 1);
      if (bits != 0) return std::unexpected(check_node_index(w * 64 + std::countr_zero(bits), n).error());
    }
    return std::unexpected(CoreError::validation(
        fmt::format("scope mask has {} bits for {} nodes", node_mask.len, n)));
  }
  view.node_mask = std::move(node_mask);
  view.label = std::move(label);
  return view;
}

}  // namespace orbel::analysis
